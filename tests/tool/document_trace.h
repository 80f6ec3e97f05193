// What the document layer's tests read a document into: its events as one line each, and the
// notes themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "tq/host/document.h"

namespace tq::host {

// Events as one line each: `begin 0 MAIL_TO @0`, `text Ann`, `end 0 @29`, `break @38`,
// `note stray-field-end @4`.
class Trace : public DocumentHandler {
 public:
  std::vector<std::string> lines;
  std::vector<Note> notes;

  void FieldBegin(const FieldStart& f) override {
    lines.push_back("begin " + std::to_string(f.number) + " " +
                    (f.type.empty() ? "?" : std::string(f.type)) + " @" + std::to_string(f.offset));
  }
  void Text(std::string_view utf8) override {
    if (!lines.empty() && lines.back().rfind("text ", 0) == 0) {
      lines.back() += utf8;
    } else {
      lines.push_back("text " + std::string(utf8));
    }
  }
  void FieldEnd(const FieldStop& f) override {
    lines.push_back("end " + std::to_string(f.number) + (f.byEndTag ? "" : " open") + " @" +
                    std::to_string(f.offset));
  }
  void Break(int64_t offset) override { lines.push_back("break @" + std::to_string(offset)); }
  void OnNote(const Note& n) override {
    notes.push_back(n);
    lines.push_back(std::string("note ") + NoteKindName(n.kind) + " @" + std::to_string(n.offset));
  }
};

// Through memory, or with `throughFile` through a temporary file, which the adapter reads
// through its window as it reads a pipe.
inline Trace Read(const std::string& bytes, DocumentOptions options = {},
                  DocumentSummary* summary = nullptr, bool throughFile = false) {
  std::unique_ptr<FILE, int (*)(FILE*)> temporary(nullptr, &std::fclose);
  std::unique_ptr<StreamFile> file;
  if (throughFile) {
    temporary.reset(std::tmpfile());
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), temporary.get()), bytes.size());
    std::fflush(temporary.get());
    file = StreamFile::FromDescriptor(fileno(temporary.get()), false);
  } else {
    file = StreamFile::FromBytes(bytes);
  }
  Trace trace;
  const DocumentSummary s = StreamDocument(test::LoadedFilter(), *file, trace, options);
  EXPECT_TRUE(s.ok) << s.error;
  // Every call's element is where the walk over the bytes says: else offsets are guessed.
  EXPECT_EQ(s.unplaced, 0u);
  if (summary) *summary = s;
  return trace;
}

}  // namespace tq::host
