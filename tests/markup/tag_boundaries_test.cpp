// A tag is read straight from the buffer when its `>` is already there, and byte by byte when it is
// not, or when an attribute value holds an entity. Whichever way a tag is read, a host must see,
// from inside every routine the tag calls, the same tag position, field number and reader
// position. These tests put the end of the buffer at every byte of each tag (through host reads
// that deliver at most N bytes) and compare what the host saw. That the calls themselves agree is
// checked for every markup case, read in one buffer and in short reads (markup_support.h).
#include <cstdlib>
#include <memory>
#include <string>

#include "markup/markup_support.h"
#include "tq/testkit/faulty_file.h"

namespace {

using namespace std::string_literals;
using tq::host::OutputCall;
using tq::test::Begin;
using tq::test::Cat;
using tq::test::Chars;
using tq::test::Decode;
using tq::test::End;
using tq::test::FieldEnd;
using tq::test::Lines;
using tq::test::Para;

// One instance over one document, opened and with its section started. A host Read delivers at
// most `readLimit` bytes (0: the whole buffer), which puts the buffer's end there.
struct ShortReadHost {
  ShortReadHost(std::string bytes, uint32_t readLimit) : file(std::move(bytes)) {
    file.faults.readLimit = readLimit;
    std::string error;
    instance = tq::host::Instance::Create(tq::test::LoadedFilter(), &recorder, &error);
    if (!instance) {
      ADD_FAILURE() << error;
      std::abort();
    }
    EXPECT_EQ(instance->Open(file.file()), 0);
    instance->Section();
  }
  tq::testkit::FaultyFile file;
  tq::host::Recorder recorder;
  std::unique_ptr<tq::host::Instance> instance;
};

// Every output call of one document with what the host sees from inside the routine: the tag
// position and field number of the save data, and the position VwStreamTell reports.
Lines Transcript(const std::string& bytes, uint32_t readLimit) {
  ShortReadHost host(bytes, readLimit);
  tq::host::Instance& instance = *host.instance;
  Lines seen;
  bool ended = false;
  host.recorder.onCall = [&](const OutputCall& c) {
    if (c.id == SO_READSTART) return;
    EXPECT_EQ(instance.Tell(), 0);
    const PstfSaveData d = instance.GetData();
    seen.push_back(tq::host::Describe(c) + " | tagPos " + std::to_string(d.tagPos) + " fieldNo " +
                   std::to_string(d.fieldNo) + " at " + std::to_string(d.pos));
    if (c.id == SO_BREAK && c.args[0] == BREAK_END) ended = true;
  };
  for (size_t n = 0; !ended && n <= bytes.size() + 1; ++n) instance.Read();
  EXPECT_TRUE(ended) << "the document never ended";
  return seen;
}

struct Case {
  const char* shows;
  std::string input;
  Lines expected;  // the calls, read in one buffer
};

const Lines kTo = Begin(0x1366A, 0, 0x1366A);
std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Each case has a tag that makes calls while the reader stands inside it or after it: a break, a
// field's end before its attributes are passed over, a field's begin after the attribute that
// named it, read from the buffer or byte by byte after an entity.
TEST(TagBoundaries, EveryTagReadsAlikeWhereverTheBufferEnds) {
  const Case cases[] = {
      {"a closing p between text", "ab</p>cd", Cat({Chars("ab"), Para(), Chars("cd"), End()})},
      {"an end_tag with an attribute after a field", "<begin_tag type=\"MAIL_TO\">x<end_tag y>z",
       Cat({kTo, Chars("x"), FieldEnd(0), Chars("z"), End()})},
      {"a > in a value after the type attribute", "<begin_tag type=\"MAIL_TO\" x=\"a>b\">",
       Cat({kTo, Chars("b\">"), End()})},
      {"an entity in an attribute before the type", "<begin_tag x=\"&amp;\" type=\"MAIL_TO\">y",
       Cat({kTo, Chars("y"), End()})},
      {"an entity whose letters, taken by count, run past the first >",
       "<begin_tag x=\"&g>ab\" type=\"MAIL_TO\">y", Cat({kTo, Chars("y"), End()})},
      {"an entity after the type attribute is passed over", "<begin_tag type=\"MAIL_TO\" &amp;>y",
       Cat({kTo, Chars("y"), End()})},
      {"an entity as the 64th character of a value: decoded, the rest passed over",
       "<begin_tag x=\"" + Repeat('a', 63) + "&quot;zz\" type=\"MAIL_TO\">", Cat({kTo, End()})},
      {"an entity after the 64th character: dropped undecoded with the rest",
       "<begin_tag x=\"" + Repeat('a', 64) + "&quot;zz\" type=\"MAIL_TO\">", Cat({kTo, End()})},
      {"an attribute name of 45 bytes: the next byte is taken as its quote",
       "<begin_tag " + Repeat('a', 45) + "\"v\" type=\"MAIL_TO\">", Cat({kTo, End()})},
      {"a type value of 64 characters whose NUL hides the rest, then a raw >",
       "<begin_tag type=\"MAIL_TO\0"s + Repeat('x', 56) + ">z", Cat({kTo, Chars("z"), End()})},
      {"the input ends inside a begin_tag after its type", "<begin_tag type=\"MAIL_TO\"",
       Cat({kTo, End()})},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Decode(c.input), c.expected) << c.shows;
    const Lines whole = Transcript(c.input, 0);
    for (uint32_t limit = 1; limit <= c.input.size(); ++limit) {
      ASSERT_EQ(Transcript(c.input, limit), whole) << c.shows << ", reads of " << limit << " bytes";
    }
  }
}

// The reader's position and the tag position from inside each routine, with each tag whole in the
// buffer: where reading byte by byte stands at that call.
TEST(TagBoundaries, PositionsSeenFromInsideTheRoutines) {
  const std::string doc = "a</p ><end_tag/><begin_tag x='1' type=\"MAIL_TO\" y>";
  EXPECT_EQ(Transcript(doc, 0), (Lines{
                                    "SO_CHAR 0x61 | tagPos 0 fieldNo 0 at 1",
                                    "SO_BREAK 1 0 | tagPos 5 fieldNo 0 at 5",
                                    "SO_FIELDEND 0x290004 0 | tagPos 15 fieldNo 1 at 15",
                                    "SO_LEADCODE 0x1366A | tagPos 27 fieldNo 1 at 47",
                                    "SO_LEADMARK 1 | tagPos 27 fieldNo 1 at 47",
                                    "SO_FIELDBEGIN 0x290004 1 0x1366A | tagPos 27 fieldNo 1 at 47",
                                    "SO_BREAK 2 0 | tagPos 27 fieldNo 1 at 50",
                                }));
}

// A host that moves the reader from inside a routine has the rest of the tag read from there, as
// byte by byte: here it moves it past the tag's `>` to the `y`, so the tag ends at the next `>`.
TEST(TagBoundaries, AReaderMovedInsideARoutineReadsOnFromThere) {
  for (uint32_t limit : {0u, 3u}) {
    ShortReadHost host("x<end_tag>y>z", limit);
    tq::host::Instance& instance = *host.instance;
    host.recorder.onCall = [&](const OutputCall& c) {
      if (c.id != SO_FIELDEND || c.args[1] != 0) return;
      PstfSaveData d = instance.GetData();
      d.pos = 10;
      instance.SetData(d);
      instance.Seek();
    };
    instance.Read();
    EXPECT_EQ(tq::test::MarkupLines(host.recorder.calls),
              Cat({Chars("x"), FieldEnd(0), Chars("z"), End()}))
        << "reads of " << limit << " bytes";
  }
}

}  // namespace
