// What every markup test shares: expected output written as the lines Describe gives, cases as
// documents with the calls they must give, read in one buffer and in short host reads so that both
// tag readers are reached, and a session over one in-memory document for tests that steer the
// instance between or inside calls. The tests live in tq::test beside these.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/filter_fixture.h"
#include "tq/host/host_file.h"
#include "tq/host/instance.h"
#include "tq/host/output.h"
#include "tq/host/session.h"
#include "tq/testkit/call_filter.h"
#include "tq/testkit/faulty_file.h"

namespace tq::test {

using Lines = std::vector<std::string>;

// The calls a document yields, as Describe lines, without the section start, the stream code and
// the read starts: what the markup decoding is responsible for.
inline Lines MarkupLines(std::span<const host::OutputCall> calls) {
  return host::Describe(testkit::WithoutReadStarts(calls, {.sectionStart = true}));
}

inline std::string Hex(const char* prefix, uint32_t v) {
  char s[64];
  std::snprintf(s, sizeof s, "%s0x%X", prefix, v);
  return s;
}

inline Lines Char(uint16_t ch) { return {Hex("SO_CHAR ", ch)}; }
inline Lines Chars(std::string_view ascii) {
  Lines lines;
  for (unsigned char c : ascii) lines.push_back(Hex("SO_CHAR ", c));
  return lines;
}
inline Lines Para() { return {"SO_BREAK 1 0"}; }
inline Lines End() { return {"SO_BREAK 2 0"}; }
// The three calls that open a field.
inline Lines Begin(uint32_t leadCode, uint32_t fieldNo, uint32_t markCode) {
  return {Hex("SO_LEADCODE ", leadCode), "SO_LEADMARK 1",
          Hex(("SO_FIELDBEGIN 0x290004 " + std::to_string(fieldNo) + " ").c_str(), markCode)};
}
inline Lines FieldEnd(uint32_t fieldNo) {
  return {"SO_FIELDEND 0x290004 " + std::to_string(fieldNo)};
}
inline Lines Cat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// How the host delivers a document. In one buffer each tag lies whole, its `>` is there, and the
// buffer scan reads it; Reads of 1 and of 7 bytes end the buffer inside nearly every tag, and the
// byte-wise reader reads it. The two must agree byte for byte, so every case is read all three
// ways.
struct HostReads {
  uint32_t readLimit;  // the most bytes one host Read delivers; 0: the whole buffer
  const char* name;
};
inline constexpr HostReads kHostReads[] = {
    {0, "read in one buffer"},
    {1, "read in host reads of 1 byte"},
    {7, "read in host reads of 7 bytes"},
};

// The output of a document read with a break routine that always answers 0.
inline Lines DecodeWith(const std::string& bytes, uint32_t readLimit, bool textOutput = true) {
  testkit::FaultyFile file(bytes);
  file.faults.readLimit = readLimit;
  host::ReadOptions options;
  options.textOutput = textOutput;
  const host::Document doc = host::ReadDocument(LoadedFilter(), file.file(), std::move(options));
  EXPECT_TRUE(doc.ok) << doc.error;
  return MarkupLines(doc.calls);
}

// The output of a document read in one buffer, which its short host reads must give as well.
inline Lines Decode(const std::string& bytes, bool textOutput = true) {
  const Lines whole = DecodeWith(bytes, 0, textOutput);
  for (const HostReads& reads : kHostReads) {
    if (reads.readLimit == 0) continue;
    EXPECT_EQ(DecodeWith(bytes, reads.readLimit, textOutput), whole)
        << testing::PrintToString(bytes) << " " << reads.name;
  }
  return whole;
}

// A document, the calls it must give (as MarkupLines gives them) and a line on what the case shows.
struct DecodeCase {
  const char* shows;
  std::string input;
  Lines expected;
};

// Each case read in each of the host's ways, its calls against the expected ones, naming the case
// and the way that differ.
inline void ExpectDecodes(std::span<const DecodeCase> cases, bool textOutput = true) {
  for (const DecodeCase& c : cases) {
    for (const HostReads& reads : kHostReads) {
      EXPECT_EQ(DecodeWith(c.input, reads.readLimit, textOutput), c.expected)
          << c.shows << ", " << reads.name;
    }
  }
}

// One instance over one document held in memory, opened and with its section started.
class Session {
 public:
  explicit Session(std::string bytes) : file_(std::move(bytes)) {
    std::string error;
    instance_ = host::Instance::Create(LoadedFilter(), &recorder, &error);
    if (!instance_) {
      ADD_FAILURE() << error;
      std::abort();
    }
    EXPECT_EQ(instance_->Open(file_.file()), 0);
    instance_->Section();
  }

  int32_t Read() { return instance_->Read(); }
  // Reads until a call has made the BREAK_END break; gives the result of each call.
  std::vector<int32_t> ReadToEnd() {
    host::ReadsToEnd reads = host::ReadToEnd(*instance_, recorder, 100000);
    if (!reads.ended) ADD_FAILURE() << "the document never ended";
    return std::move(reads.results);
  }
  PstfSaveData Data() const { return instance_->GetData(); }
  void SetData(const PstfSaveData& data) { instance_->SetData(data); }
  Lines Output() const { return MarkupLines(recorder.calls); }
  // For what only the instance's memory shows (tagValue); see support/raw_instance.h.
  const PstfProc* Proc() const { return instance_->proc(); }

  host::Recorder recorder;

 private:
  host::MemoryFile file_;
  std::unique_ptr<host::Instance> instance_;
};

}  // namespace tq::test
