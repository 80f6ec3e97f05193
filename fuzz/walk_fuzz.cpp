// Arbitrary bytes through the document layer, as every client that shows a document reads them.
// The first byte chooses how; the rest is the document.
//   byte 0: bit 0 text output off; bits 2-4 the read buffer (1, 2, 3 or 64 KB, or the filter's
//           own)
// Promises checked: the read ends; every call's element is found in the bytes before the position
// the filter gives at the call (none unplaced), which holds only while the layer's walk over the
// bytes no call accounts for ends every tag where the filter ends it; the offset of each field,
// end_tag and </p> is that of a <, and of a line end's break its byte; every note lies inside
// the document; the same events and notes when each read stops at a break, which cuts the
// walk's runs elsewhere; and the fields, text, breaks and body paragraphs the same with notes and
// without, the layer's two ways through the calls.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tq/host/document.h"
#include "tq/testkit/standin_switches.h"
#include "tq/host/stream_file.h"

namespace {

using namespace tq;

// The events without their offsets, and the offsets apart.
struct Events final : host::DocumentHandler {
  std::string shape;
  std::vector<std::pair<char, int64_t>> marks;  // 'b' field begin, 'e' end_tag, 'n' break
  std::vector<int64_t> notes;
  std::string noted;  // every note, whole

  void FieldBegin(const host::FieldStart& f) override {
    shape += "[" + std::to_string(f.number) + ":";
    marks.emplace_back('b', f.offset);
  }
  void Text(std::string_view utf8) override { shape += utf8; }
  void FieldEnd(const host::FieldStop& f) override {
    shape += "]";
    if (f.byEndTag) marks.emplace_back('e', f.offset);
  }
  void Break(int64_t offset) override {
    shape += "|";
    marks.emplace_back('n', offset);
  }
  void BodyParagraphEnd(int64_t) override { shape += "#"; }
  void OnNote(const host::Note& n) override {
    notes.push_back(n.offset);
    noted += std::to_string(n.offset) + " " + host::NoteKindName(n.kind) + " " + n.message + "\n";
  }
};

const uint32_t kBufferKb[] = {1, 2, 3, 64};

host::DocumentSummary Read(const std::string& bytes, const host::DocumentOptions& options,
                           Events& events) {
  auto file = host::StreamFile::FromBytes(bytes);
  const host::DocumentSummary s = host::StreamDocument(fuzz::FuzzFilter(), *file, events, options);
  fuzz::Check(s.ok, "the document is read to its end");
  fuzz::Check(s.bytes == static_cast<int64_t>(bytes.size()), "the whole document is read");
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t how = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const unsigned buffer = (how >> 2) & 7;
  testkit::ReadBufferOption option;  // unavailable unless set
  if (buffer < 4) option.Set(kBufferKb[buffer]);

  host::DocumentOptions options;
  options.textOutput = (how & 1) == 0;
  options.maxNotes = UINT32_MAX;
  Events noted;
  const host::DocumentSummary s = Read(bytes, options, noted);
  fuzz::Check(s.unplaced == 0, "every call's element is where the walk over the bytes says");
  for (const auto& [kind, offset] : noted.marks) {
    fuzz::Check(offset >= 0 && offset < static_cast<int64_t>(bytes.size()),
                "a tag's or a line end's offset lies in the document");
    const char b = bytes[static_cast<size_t>(offset)];
    fuzz::Check(b == '<' || (kind == 'n' && (b == '\n' || b == '\r')),
                "a field, an end_tag and a </p> are at their <, a line end at its byte");
  }
  for (const int64_t at : noted.notes) {
    fuzz::Check(at >= 0 && at <= static_cast<int64_t>(bytes.size()), "a note lies in the document");
  }

  options.chunked = true;
  Events chunked;
  fuzz::Check(Read(bytes, options, chunked).unplaced == 0, "none unplaced, read by chunks");
  fuzz::Check(
      chunked.shape == noted.shape && chunked.marks == noted.marks && chunked.noted == noted.noted,
      "the same events and notes, read by chunks");

  options.chunked = false;
  options.notes = false;
  Events plain;
  Read(bytes, options, plain);
  fuzz::Check(plain.shape == noted.shape,
              "the same fields, text, breaks and paragraphs with notes and without");
  return 0;
}
