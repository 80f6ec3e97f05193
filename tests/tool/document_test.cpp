// The document layer: events with their offsets, and a note for each thing the filter passes over
// without a call, found from the interface's positions and the file's own bytes.
#include "tq/host/document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "document_trace.h"
#include "support/filter_fixture.h"

namespace tq::host {
namespace {

struct Case {
  const char* what;
  std::string input;
  std::vector<std::string> events;
};

const std::vector<Case> kCases = {
    {"a field, a paragraph, offsets of their marks",
     "<begin_tag type=\"MAIL_TO\">Ann<end_tag>\n<p>Hi</p>",
     {"begin 0 MAIL_TO @0", "text Ann", "end 0 @29", "break @38", "text Hi", "break @44"}},
    {"unknown type: its text outside fields, its end_tag no stray end",
     "x<begin_tag type=\"MAIL_NOPE\">v<end_tag>\n",
     {"text x", "note unknown-field-type @1", "text v", "break @39"}},
    {"begin_tag without a type",
     "<begin_tag id=\"1\">v<end_tag>",
     {"note unknown-field-type @0", "text v"}},
    {"stray end", "ab<end_tag>c", {"text ab", "note stray-field-end @2", "text c"}},
    {"field left open",
     "<begin_tag type=\"MAIL_CC\">open",
     {"begin 0 MAIL_CC @0", "text open", "note field-left-open @0", "end 0 open @30"}},
    {"field begun in a field",
     "<begin_tag type=\"MAIL_TO\">a<begin_tag type=\"MAIL_CC\">b<end_tag>",
     {"begin 0 MAIL_TO @0", "text a", "note field-in-field @27", "end 0 open @27",
      "begin 0 MAIL_CC @27", "text b", "end 0 @54"}},
    {"four-byte sequence", "a\xF0\x9F\x98\x80z", {"text a", "note beyond-bmp @1", "text z"}},
    {"lone continuation byte and NUL",
     std::string("a\x80\x00z", 4),
     {"text a", "note invalid-utf8 @1", "note invalid-utf8 @2", "text z"}},
    {"bad continuation read as a character",
     "\xC3"
     "A!",
     {"note invalid-utf8 @0", "text \xC3\x81!"}},
    {"a lone surrogate", "\xED\xA0\x80.", {"text \xEF\xBF\xBD", "note invalid-utf8 @0", "text ."}},
    {"a surrogate pair spells its character",
     "\xED\xA0\xBD\xED\xB8\x80",
     {"text \xF0\x9F\x98\x80"}},
    {"sequence cut by the end", "ok\xE2\x82", {"text ok", "note invalid-utf8 @2"}},
    {"not an entity", "A&T", {"text A", "note not-an-entity @1", "text T"}},
    {"entity letters that spell nothing", "&lx;", {"note not-an-entity @0", "text <"}},
    {"& at the end", "x&", {"text x", "note not-an-entity @1"}},
    {"entities and multi-byte characters are clean",
     "&lt;&gt;&amp;&apos;&quot;\xC3\xA9\xE2\x82\xAC",
     {"text <>&'\"\xC3\xA9\xE2\x82\xAC"}},
    {"byte-order mark", "\xEF\xBB\xBFhi", {"note byte-order-mark @0", "text \xEF\xBB\xBFhi"}},
    {"tags of the markup, tabs and CR LF give no notes",
     "<p>\ta</p>\r\n<p y='>'>b",
     {"text a", "break @5", "break @9", "break @10", "text '>b"}},
    {"a break from </p> with a line end in its name", "</p\n>x", {"break @0", "text x"}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class DocumentCase : public testing::TestWithParam<Case> {};

TEST_P(DocumentCase, EventsAndNotes) {
  const Case& c = GetParam();
  EXPECT_EQ(Read(c.input).lines, c.events) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, DocumentCase, testing::ValuesIn(kCases));

TEST(Document, NotesNameWhatTheUserMustLookFor) {
  const Trace t = Read("<begin_tag type=\"MAIL_N\\OPE\xC3\">v<end_tag>");
  ASSERT_EQ(t.notes.size(), 1u);
  EXPECT_EQ(t.notes[0].message,
            "field type \"MAIL_N\\\\OPE\\xC3\" is not known to the filter: no field opens, its "
            "text reads as text outside fields");
}

TEST(Document, NotesPastTheCapAreCounted) {
  DocumentOptions options;
  options.maxNotes = 3;
  DocumentSummary summary;
  const Trace t = Read(std::string(10, '\x80'), options, &summary);
  EXPECT_EQ(t.notes.size(), 3u);
  EXPECT_EQ(summary.notes, 10u);
}

// Bytes that leave the window before the next call are still walked: a long run of tabs between an
// unknown begin_tag and the next character.
TEST(Document, PassedOverBytesLongerThanTheWindow) {
  const std::string input = "<begin_tag type=\"X\">" + std::string(3 << 20, '\t') + "\x80z";
  DocumentSummary summary;
  const Trace t = Read(input, {}, &summary, true);
  const std::vector<std::string> want = {"note unknown-field-type @0",
                                         "note invalid-utf8 @" + std::to_string(20 + (3 << 20)),
                                         "text z"};
  EXPECT_EQ(t.lines, want);
  EXPECT_EQ(summary.bytes, static_cast<int64_t>(input.size()));
}

// A file that grows while it is read (the filter reads on into what was added): the note comes at
// the end, at the length the file had when it was opened.
TEST(Document, SizeChangedWhileRead) {
  std::unique_ptr<FILE, int (*)(FILE*)> temporary(std::tmpfile(), &std::fclose);
  const std::string first = "first line\n";
  ASSERT_EQ(std::fwrite(first.data(), 1, first.size(), temporary.get()), first.size());
  std::fflush(temporary.get());
  auto file = StreamFile::FromDescriptor(fileno(temporary.get()), false);

  struct Growing final : Trace {
    FILE* f;
    bool grown = false;
    void Break(int64_t offset) override {
      Trace::Break(offset);
      if (grown) return;
      grown = true;
      std::fputs("written while read\n", f);
      std::fflush(f);
    }
  } trace;
  trace.f = temporary.get();
  const DocumentSummary s = StreamDocument(test::LoadedFilter(), *file, trace);
  ASSERT_TRUE(s.ok);
  ASSERT_EQ(trace.notes.size(), 1u);
  EXPECT_EQ(trace.notes[0].kind, NoteKind::SizeChanged);
  EXPECT_EQ(trace.notes[0].offset, 11);
  EXPECT_EQ(trace.notes[0].message,
            "the file's size changed while it was read: 11 bytes at the start, 30 at the end, 30 "
            "read");
}

// A read cancelled from inside (as another thread would): the filter's next Read fails, so the
// document ends a buffer after the cancel however long the file is, and the summary says why.
TEST(Document, CancelledReadEndsAtTheNextRead) {
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += "line " + std::to_string(i) + "\n";
  std::unique_ptr<FILE, int (*)(FILE*)> temporary(std::tmpfile(), &std::fclose);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), temporary.get()), bytes.size());
  std::fflush(temporary.get());
  auto file = StreamFile::FromDescriptor(fileno(temporary.get()), false);

  struct Cancelling final : DocumentHandler {
    StreamFile* file;
    uint64_t breaks = 0;
    void Break(int64_t) override {
      if (++breaks == 10) file->Cancel();
    }
  } handler;
  handler.file = file.get();
  const DocumentSummary s = StreamDocument(test::LoadedFilter(), *file, handler);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.error, std::string("read failed: ") + std::strerror(ECANCELED));
  EXPECT_EQ(file->readError(), ECANCELED);
  EXPECT_LT(s.bytes, 1 << 20) << "read on past the cancel";
  EXPECT_LT(handler.breaks, 200000u);
  HostFile* f = file->file();
  uint8_t byte = 0;
  uint32_t got = 0;
  ASSERT_EQ(f->Seek(f, HOSTFILE_SEEK_SET, 0), 0);
  EXPECT_NE(f->Read(f, &byte, 1, &got), 0) << "a read from the window after the cancel";
}

// A pipe read through the window: a position still held reads again, one that has left it fails
// the read (and says why), and the input is never held whole.
TEST(StreamFileTest, PipeGoesBackOnlyWithinItsWindow) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string bytes(3 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  std::thread writer([&] {
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(fds[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(fds[1]);
  });
  auto file = StreamFile::FromDescriptor(fds[0], true);
  HostFile* f = file->file();
  std::vector<uint8_t> buffer(1 << 20);
  uint32_t got = 0;
  // A pipe gives short counts: read on until 2 MiB have come.
  for (uint32_t taken = 0; taken < (2u << 20); taken += got) {
    ASSERT_EQ(f->Read(f, buffer.data(), std::min<uint32_t>(1u << 20, (2u << 20) - taken), &got), 0);
    ASSERT_GT(got, 0u);
    ASSERT_EQ(std::string(buffer.begin(), buffer.begin() + got), bytes.substr(taken, got));
  }
  // Back by 1000 bytes: still in the window.
  ASSERT_EQ(f->Seek64(f, HOSTFILE_SEEK_SET, (2 << 20) - 1000), 0);
  ASSERT_EQ(f->Read(f, buffer.data(), 10, &got), 0);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 10), bytes.substr((2 << 20) - 1000, 10));
  // Back to the start: gone, so the read there fails.
  ASSERT_EQ(f->Seek(f, HOSTFILE_SEEK_SET, 0), 0);
  EXPECT_NE(f->Read(f, buffer.data(), 10, &got), 0);
  EXPECT_EQ(file->readError(), ESPIPE);
  // Forward past what has been read: it reads on to there.
  ASSERT_EQ(f->Seek64(f, HOSTFILE_SEEK_SET, 3 << 20), 0);
  ASSERT_EQ(f->Read(f, buffer.data(), 10, &got), 0);
  EXPECT_EQ(got, 0u);
  writer.join();
  EXPECT_EQ(file->bytesTaken(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(file->size(), -1);
}

// A Read of a pipe gives what has come, without waiting for the writer to fill the buffer: the
// reader of a slow pipe sees each piece's output as soon as it is written.
TEST(StreamFileTest, PipeGivesWhatHasComeAsAShortCount) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  std::promise<void> firstReadDone;
  std::thread writer([&, done = firstReadDone.get_future()] {
    // A Read that waits for more than has come is answered after a while, so that it ends
    // with the wrong count rather than hangs.
    done.wait_for(std::chrono::seconds(2));
    EXPECT_EQ(write(fds[1], "def", 3), 3);
    close(fds[1]);
  });
  auto file = StreamFile::FromDescriptor(fds[0], true);
  HostFile* f = file->file();
  uint8_t buffer[2048];
  uint32_t got = 0;
  ASSERT_EQ(f->Read(f, buffer, sizeof buffer, &got), 0);
  firstReadDone.set_value();
  EXPECT_EQ(std::string(buffer, buffer + got), "abc");
  // Back within what was given, then on: the rest comes, then the end.
  ASSERT_EQ(f->Seek(f, HOSTFILE_SEEK_SET, 1), 0);
  std::string rest;
  for (got = 1; got != 0;) {
    ASSERT_EQ(f->Read(f, buffer, sizeof buffer, &got), 0);
    rest.append(buffer, buffer + got);
  }
  writer.join();
  EXPECT_EQ(rest, "bcdef");
}

TEST(Document, TextOutputOffStillNotesFields) {
  DocumentOptions options;
  options.textOutput = false;
  const Trace t = Read("\x80<begin_tag type=\"NOPE\">a<end_tag><end_tag>", options);
  const std::vector<std::string> want = {"note unknown-field-type @1", "note stray-field-end @34"};
  EXPECT_EQ(t.lines, want);
}

// Without notes the same fields, text and breaks come, with no offsets, and nothing is noted.
TEST(Document, WithoutNotes) {
  DocumentOptions options;
  options.notes = false;
  DocumentSummary summary;
  const Trace t = Read("\x80<begin_tag type=\"MAIL_TO\">a&x<end_tag>\n<end_tag>b\xED\xA0\x80",
                       options, &summary);
  const std::vector<std::string> want = {"begin 0 MAIL_TO @-1", "text ax", "end 0 @-1", "break @-1",
                                         "text b\xEF\xBF\xBD"};
  EXPECT_EQ(t.lines, want);
  EXPECT_EQ(summary.notes, 0u);
  EXPECT_EQ(summary.bytes, 53);
  EXPECT_EQ(summary.fieldEnds, 2u);

  // Nor any text: the rest is the same, the characters still counted.
  options.text = false;
  DocumentSummary without;
  const Trace bare = Read("<begin_tag type=\"MAIL_TO\">a\xC3\xA9<end_tag>\nb", options, &without);
  const std::vector<std::string> fields = {"begin 0 MAIL_TO @-1", "end 0 @-1", "break @-1"};
  EXPECT_EQ(bare.lines, fields);
  EXPECT_EQ(without.characters, 3u);
}

TEST(Document, ChunkedReadsGiveTheSameEvents) {
  const std::string input = "a\r\nb<begin_tag type=\"MAIL_TO\">c\nd<end_tag>\xF0\x9F\x98\x80\n";
  DocumentOptions chunked;
  chunked.chunked = true;
  DocumentSummary one, many;
  const Trace a = Read(input, {}, &one);
  const Trace b = Read(input, chunked, &many);
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(one.reads, 1u);
  EXPECT_EQ(many.reads, 5u);
  EXPECT_EQ(many.breaks, 4u);
}

}  // namespace
}  // namespace tq::host
