// The read loop over plain bytes: characters, tabs, line ends, the end of input, the text output
// flag, and how the break routine's answers cut the document into reads.
#include <algorithm>
#include <cstring>
#include <functional>

#include "input/input_fixture.h"

namespace {

using tq::host::BreakScript;
using tq::test::InputTest;
using tq::test::Lines;

struct Chunk {
  Lines calls;
  int32_t result;
  int32_t pos;
  bool operator==(const Chunk&) const = default;
};

void PrintTo(const Chunk& c, std::ostream* os) {
  *os << "{result " << c.result << ", pos " << c.pos << ":";
  for (const std::string& l : c.calls) *os << " [" << l << "]";
  *os << "}";
}

class ReadLoop : public InputTest {
 protected:
  // `reads` calls of VwStreamRead over `bytes`, each with its calls, result and pos.
  std::vector<Chunk> ReadChunks(const std::string& bytes, BreakScript breaks, int reads) {
    OpenOver(bytes);
    rec_.breaks = std::move(breaks);
    std::vector<Chunk> chunks;
    for (int i = 0; i < reads; ++i) {
      rec_.calls.clear();
      const int32_t result = inst_->Read();
      chunks.push_back({Calls(), result, Pos()});
    }
    return chunks;
  }
};

constexpr int32_t kEnd = 0x4E44;  // the break routine's answer to BREAK_END in these tests

TEST_F(ReadLoop, OneReadTakesAllWhileBreaksAnswerZero) {
  EXPECT_EQ(ReadChunks("AB\r\nC", BreakScript::ByKind(0, kEnd), 1),
            (std::vector<Chunk>{{{"SO_READSTART 1 0", "SO_CHAR 0x41", "SO_CHAR 0x42",
                                  "SO_BREAK 1 0", "SO_BREAK 1 0", "SO_CHAR 0x43", "SO_BREAK 2 0"},
                                 kEnd,
                                 5}}));
}

struct AnswerCase {
  const char* name;
  int32_t answer;  // to every BREAK_PARA
  std::vector<Chunk> chunks;
};

// A case prints as its name: gtest would otherwise print its raw bytes, padding included.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class BreakAnswer : public ReadLoop, public testing::WithParamInterface<AnswerCase> {};

// "AB\r\nC" read three times. A stop value (low 16 bits 1 or 11) ends the read right after its
// line end and is returned whole; low bits 0xFFFF end it as the end of input would, with
// BREAK_END; anything else lets reading go on.
TEST_P(BreakAnswer, DecidesWhereEachReadEnds) {
  const AnswerCase& c = GetParam();
  EXPECT_EQ(ReadChunks("AB\r\nC", BreakScript::ByKind(c.answer, kEnd), 3), c.chunks);
}

std::vector<Chunk> Stops(int32_t answer) {
  return {{{"SO_READSTART 1 0", "SO_CHAR 0x41", "SO_CHAR 0x42", "SO_BREAK 1 0"}, answer, 3},
          {{"SO_READSTART 1 0", "SO_BREAK 1 0"}, answer, 4},
          {{"SO_READSTART 1 0", "SO_CHAR 0x43", "SO_BREAK 2 0"}, kEnd, 5}};
}

std::vector<Chunk> EndsEarly() {
  return {{{"SO_READSTART 1 0", "SO_CHAR 0x41", "SO_CHAR 0x42", "SO_BREAK 1 0", "SO_BREAK 2 0"},
           kEnd,
           3},
          {{"SO_READSTART 1 0", "SO_BREAK 1 0", "SO_BREAK 2 0"}, kEnd, 4},
          {{"SO_READSTART 1 0", "SO_CHAR 0x43", "SO_BREAK 2 0"}, kEnd, 5}};
}

std::vector<Chunk> GoesOn() {
  return {{{"SO_READSTART 1 0", "SO_CHAR 0x41", "SO_CHAR 0x42", "SO_BREAK 1 0", "SO_BREAK 1 0",
            "SO_CHAR 0x43", "SO_BREAK 2 0"},
           kEnd,
           5},
          {{"SO_READSTART 1 0", "SO_BREAK 2 0"}, kEnd, 5},
          {{"SO_READSTART 1 0", "SO_BREAK 2 0"}, kEnd, 5}};
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BreakAnswer,
    testing::Values(AnswerCase{"one", 1, Stops(1)}, AnswerCase{"eleven", 11, Stops(11)},
                    AnswerCase{"one_with_high_bits", 0x10001, Stops(0x10001)},
                    AnswerCase{"eleven_with_high_bits", static_cast<int32_t>(0xABCD000B),
                               Stops(static_cast<int32_t>(0xABCD000B))},
                    AnswerCase{"minus_one", -1, EndsEarly()},
                    AnswerCase{"ffff", 0xFFFF, EndsEarly()},
                    AnswerCase{"ffff_with_high_bits", 0x7FFFFFFF, EndsEarly()},
                    AnswerCase{"zero_with_high_bits", 0x10000, GoesOn()},
                    AnswerCase{"two", 2, GoesOn()}, AnswerCase{"ten", 10, GoesOn()},
                    AnswerCase{"twelve", 12, GoesOn()}, AnswerCase{"fffe", 0xFFFE, GoesOn()}),
    [](const testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

// A line end that follows a line end (the LF of CR LF) is taken right after the first one's break
// when it is buffered, and through the loop's top when the first ended the buffer (host reads of
// 1 byte) or when a tag came before it; each way gives every row. From inside the first call of
// the element before them the host may clear the flag or put back other save data (a tag then
// passes over its rest from there), and the line ends follow it as any element does; VwStreamTell
// from inside each line end's break names the byte after it.
enum class InCall { Nothing, ClearFlag, SeekBack };

TEST_F(ReadLoop, LineEndsAfterALineEndOrATagAreReadAsAnyElement) {
  const struct {
    const char* shows;
    std::string document;
    InCall change;
    uint16_t changeIn;          // the routine whose first call makes the change
    Lines calls;                // after SO_READSTART
    std::vector<int32_t> told;  // VwStreamTell's position at each line end's SO_BREAK 1
  } rows[] = {
      {"CR LF: two breaks",
       "a\r\nb",
       InCall::Nothing,
       SO_BREAK,
       {"SO_CHAR 0x61", "SO_BREAK 1 0", "SO_BREAK 1 0", "SO_CHAR 0x62", "SO_BREAK 2 0"},
       {2, 3}},
      {"LF CR LF CR",
       "\n\r\n\r",
       InCall::Nothing,
       SO_BREAK,
       {"SO_BREAK 1 0", "SO_BREAK 1 0", "SO_BREAK 1 0", "SO_BREAK 1 0", "SO_BREAK 2 0"},
       {1, 2, 3, 4}},
      {"CR CR LF",
       "\r\r\nx",
       InCall::Nothing,
       SO_BREAK,
       {"SO_BREAK 1 0", "SO_BREAK 1 0", "SO_BREAK 1 0", "SO_CHAR 0x78", "SO_BREAK 2 0"},
       {1, 2, 3}},
      {"a CR that ends the input",
       "a\r",
       InCall::Nothing,
       SO_BREAK,
       {"SO_CHAR 0x61", "SO_BREAK 1 0", "SO_BREAK 2 0"},
       {2}},
      {"line ends after tags, and an entity and a tab after line ends",
       "\r\n<p>\r\n&lt;\r\n\t<end_tag>\n\r\n",
       InCall::Nothing,
       SO_BREAK,
       {"SO_BREAK 1 0", "SO_BREAK 1 0", "SO_BREAK 1 0", "SO_BREAK 1 0", "SO_CHAR 0x3C",
        "SO_BREAK 1 0", "SO_BREAK 1 0", "SO_FIELDEND 0x290004 0", "SO_BREAK 1 0", "SO_BREAK 1 0",
        "SO_BREAK 1 0", "SO_BREAK 2 0"},
       {1, 2, 6, 7, 12, 13, 24, 25, 26}},
      {"the flag cleared in the CR's break: the LF gives none",
       "a\r\nb",
       InCall::ClearFlag,
       SO_BREAK,
       {"SO_CHAR 0x61", "SO_BREAK 1 0", "SO_BREAK 2 0"},
       {2}},
      {"the flag cleared in a field's end: the CR LF after it give none",
       "<end_tag>\r\nb",
       InCall::ClearFlag,
       SO_FIELDEND,
       {"SO_FIELDEND 0x290004 0", "SO_BREAK 2 0"},
       {}},
      {"the flag cleared in </p>'s break: the CR LF after it give none",
       "</p>\r\nb",
       InCall::ClearFlag,
       SO_BREAK,
       {"SO_BREAK 1 0", "SO_BREAK 2 0"},
       {}},
      {"the position put back to 0 in the CR's break: read again from there",
       "a\r\nb",
       InCall::SeekBack,
       SO_BREAK,
       {"SO_CHAR 0x61", "SO_BREAK 1 0", "SO_CHAR 0x61", "SO_BREAK 1 0", "SO_BREAK 1 0",
        "SO_CHAR 0x62", "SO_BREAK 2 0"},
       {2, 2, 3}},
      {"the position put back to 0 in a field's end: the tag's rest passed over from there",
       "a<end_tag>\r\n",
       InCall::SeekBack,
       SO_FIELDEND,
       {"SO_CHAR 0x61", "SO_FIELDEND 0x290004 0", "SO_BREAK 1 0", "SO_BREAK 1 0", "SO_BREAK 2 0"},
       {11, 12}},
  };
  for (const auto& row : rows) {
    for (const uint32_t limit : {0u, 1u}) {
      OpenOver(row.document).faults.readLimit = limit;
      rec_.breaks = BreakScript::Fixed(0);
      rec_.calls.clear();
      std::vector<int32_t> told;
      bool changed = false;
      rec_.onCall = [&](const tq::host::OutputCall& c) {
        EXPECT_EQ(inst_->Tell(), 0);
        // A line end's break, not that of </p>: the byte before the position is the line end.
        const int32_t at = Pos();
        if (c.id == SO_BREAK && c.args[0] == BREAK_PARA && at > 0 &&
            (row.document[at - 1] == '\r' || row.document[at - 1] == '\n'))
          told.push_back(at);
        if (changed || c.id != row.changeIn) return;
        changed = true;
        PstfSaveData d = inst_->GetData();
        if (row.change == InCall::ClearFlag) d.flags = 0;
        if (row.change == InCall::SeekBack) d.pos = 0;
        inst_->SetData(d);
        if (row.change == InCall::SeekBack) inst_->Seek();
      };
      inst_->Read();
      Lines want{"SO_READSTART 1 0"};
      want.insert(want.end(), row.calls.begin(), row.calls.end());
      EXPECT_EQ(Calls(), want) << row.shows << ", reads of " << limit;
      EXPECT_EQ(told, row.told) << row.shows << ", reads of " << limit;
      rec_.onCall = nullptr;
      inst_->Close();
    }
  }
}

// Reading on after the end: each read finds the end at once and makes one BREAK_END call.
TEST_F(ReadLoop, ReadsAfterTheEndGiveReadStartAndBreakEndOnly) {
  const auto chunks = ReadChunks("ab", BreakScript::PerCall({7, 8, 9}), 3);
  EXPECT_EQ(chunks[1], (Chunk{{"SO_READSTART 1 0", "SO_BREAK 2 0"}, 8, 2}));
  EXPECT_EQ(chunks[2], (Chunk{{"SO_READSTART 1 0", "SO_BREAK 2 0"}, 9, 2}));
}

TEST_F(ReadLoop, TabsGiveNothing) {
  EXPECT_EQ(ReadChunks("\ta\t\tb\t", BreakScript::Fixed(0), 1)[0].calls,
            (Lines{"SO_READSTART 1 0", "SO_CHAR 0x61", "SO_CHAR 0x62", "SO_BREAK 2 0"}));
}

// Every byte below 128 but tab, line feed, carriage return, & and < is a character of its own
// value: control bytes, DEL and > included.
TEST_F(ReadLoop, SingleByteCharactersReachTheHostUnchanged) {
  std::string bytes;
  std::u16string want;
  for (int b = 1; b < 128; ++b) {
    if (b == '\t' || b == '\n' || b == '\r' || b == '&' || b == '<') continue;
    bytes.push_back(static_cast<char>(b));
    want.push_back(static_cast<char16_t>(b));
  }
  const auto chunks = ReadChunks(bytes, BreakScript::Fixed(0), 1);
  EXPECT_EQ(rec_.Text(), want);
  EXPECT_EQ(chunks[0].calls.size(), want.size() + 2);  // and SO_READSTART, BREAK_END
  EXPECT_EQ(chunks[0].calls.back(), "SO_BREAK 2 0");
}

struct FlagCase {
  uint16_t flags;
  bool textOn;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << "flags " << c.flags; }

class TextFlag : public ReadLoop, public testing::WithParamInterface<FlagCase> {};

// Only bit 0 of flags counts. Off: no characters and no line-end breaks, while the end of input
// still gives BREAK_END.
TEST_P(TextFlag, GatesCharactersAndLineEnds) {
  OpenOver("A\tb\r\n\x01~");
  PstfSaveData d = inst_->GetData();
  d.flags = GetParam().flags;
  inst_->SetData(d);
  rec_.breaks = BreakScript::Fixed(0);
  inst_->Read();
  if (GetParam().textOn) {
    EXPECT_EQ(Calls(), (Lines{"SO_READSTART 1 0", "SO_CHAR 0x41", "SO_CHAR 0x62", "SO_BREAK 1 0",
                              "SO_BREAK 1 0", "SO_CHAR 0x1", "SO_CHAR 0x7E", "SO_BREAK 2 0"}));
  } else {
    EXPECT_EQ(Calls(), (Lines{"SO_READSTART 1 0", "SO_BREAK 2 0"}));
  }
  EXPECT_EQ(Pos(), 7);
}

INSTANTIATE_TEST_SUITE_P(Flags, TextFlag,
                         testing::Values(FlagCase{0, false}, FlagCase{0xFFFE, false},
                                         FlagCase{1, true}, FlagCase{0x8001, true}),
                         [](const testing::TestParamInfo<FlagCase>& i) {
                           return "flags" + std::to_string(i.param.flags);
                         });

class TextOffLeadByte : public ReadLoop, public testing::WithParamInterface<const char*> {};

// With text output off, an & or a byte 0 or 128 to 255 is passed over alone: the < right after it
// still begins a tag, here one whose field mark shows that it was read.
TEST_P(TextOffLeadByte, IsPassedOverAlone) {
  OpenOver(std::string(GetParam(), 1) + "<end_tag>");
  PstfSaveData d = inst_->GetData();
  d.flags = 0;
  inst_->SetData(d);
  rec_.breaks = BreakScript::Fixed(0);
  inst_->Read();
  EXPECT_EQ(Calls(), (Lines{"SO_READSTART 1 0", "SO_FIELDEND 0x290004 0", "SO_BREAK 2 0"}));
}

INSTANTIATE_TEST_SUITE_P(LeadBytes, TextOffLeadByte,
                         testing::Values("&", std::string_view("\0", 1).data(), "\x80", "\xC3",
                                         "\xE2", "\xF0", "\xFF"));

// A host may ask VwStreamTell from inside its character routine: the `pos` it puts in the save data
// must name the byte after the element that made the character, for plain characters read
// straight from the buffer as for those after a refill, an entity, a multi-byte character or a
// tag, and at every character of a long run of plain ones. Each unit's length is prime to the
// buffer's, so every element meets the buffer's end somewhere in the document.
struct TellCase {
  const char* name;
  std::string unit;
  std::vector<int32_t> ends;  // where each of the unit's characters ends, from the unit's start
};

void PrintTo(const TellCase& c, std::ostream* os) { *os << c.name; }

class TellFromCharRoutine : public ReadLoop, public testing::WithParamInterface<TellCase> {};

TEST_P(TellFromCharRoutine, NamesTheByteAfterEachCharacter) {
  const TellCase& c = GetParam();
  std::string document;
  std::vector<int32_t> expected;
  for (int32_t at = 0; document.size() < 3000; at += static_cast<int32_t>(c.unit.size())) {
    document += c.unit;
    for (int32_t end : c.ends) expected.push_back(at + end);
  }
  readBuffer_.Set(1);
  OpenOver(document);
  rec_.breaks = BreakScript::Fixed(0);
  std::vector<int32_t> seen;
  rec_.onCall = [&](const tq::host::OutputCall& call) {
    if (call.id != SO_CHAR) return;
    EXPECT_EQ(inst_->Tell(), 0);
    seen.push_back(Pos());
  };
  inst_->Read();
  EXPECT_EQ(seen, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Units, TellFromCharRoutine,
    testing::Values(TellCase{"every_kind_of_element",
                             "ab &amp; \xC3\xA9<end_tag>cx\td\n",
                             {1, 2, 3, 8, 9, 11, 21, 22, 24}},
                    TellCase{"sequences_and_entities_in_a_run",
                             "a\xC3\xA9&lt;\xE2\x82\xAC"
                             "b&quot;&gt;c&amp;\xEF\xBF\xBF&apos;dx\n",
                             {1, 3, 7, 10, 11, 17, 21, 22, 27, 30, 36, 37, 38}},
                    TellCase{"a_long_run",
                             "abcdefghijklmnopqrstuvw\n",
                             {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                              13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}}),
    [](const testing::TestParamInfo<TellCase>& i) { return std::string(i.param.name); });

// What a host changes from inside its character routine, in the middle of a run of plain
// characters, acts from the next call on: the text flag cleared, other user words, another
// character routine. The change is made at each character of the run in turn, so that it falls at
// every place of the loop that takes the run.
enum class Change { ClearTextFlag, UserWords, CharRoutine };

struct MidRunCase {
  const char* name;
  Change change;
};

void PrintTo(const MidRunCase& c, std::ostream* os) { *os << c.name; }

std::string gOtherRoutineText;

void OtherCharRoutine(uint16_t ch, uintptr_t, uintptr_t) {
  gOtherRoutineText.push_back(static_cast<char>(ch));
}

class ChangeFromCharRoutine : public ReadLoop, public testing::WithParamInterface<MidRunCase> {
 protected:
  // Reads `document` through a fresh instance whose SO_CHAR routine makes the case's change at
  // the character call `here` picks; a change of routine installs `other`.
  void ReadChangingAt(const std::string& document,
                      std::function<bool(const tq::host::OutputCall&)> here, SoRoutine other) {
    std::string error;
    inst_ = tq::host::Instance::Create(tq::test::LoadedFilter(), &rec_, &error);
    ASSERT_NE(inst_, nullptr) << error;
    rec_.calls.clear();
    OpenOver(document);
    rec_.breaks = BreakScript::Fixed(0);
    rec_.onCall = [this, here = std::move(here), other](const tq::host::OutputCall& call) {
      if (call.id != SO_CHAR || !here(call)) return;
      switch (GetParam().change) {
        case Change::ClearTextFlag: {
          PstfSaveData d = inst_->GetData();
          d.flags = 0;
          inst_->SetData(d);
          break;
        }
        case Change::UserWords: inst_->SetUser(7, 9); break;
        case Change::CharRoutine: inst_->SetRoutine(SO_CHAR, other); break;
      }
    };
    inst_->Read();
  }
};

TEST_P(ChangeFromCharRoutine, ActsFromTheNextCall) {
  const std::string document = "abcdefghijk\nxy";
  const std::string chars = "abcdefghijkxy";
  for (size_t at = 0; at < chars.size(); ++at) {
    SCOPED_TRACE("changed at " + chars.substr(at, 1));
    gOtherRoutineText.clear();
    ReadChangingAt(
        document, [&](const tq::host::OutputCall& call) { return call.args[0] == chars[at]; },
        reinterpret_cast<SoRoutine>(&OtherCharRoutine));
    if (HasFatalFailure()) return;
    const std::string sent = chars.substr(0, at + 1), rest = chars.substr(at + 1);
    // The calls up to the change: those of the document's bytes through the changed character.
    Lines want{"SO_READSTART 1 0"};
    for (size_t i = 0; i <= document.find(chars[at]); ++i) {
      want.push_back(document[i] == '\n'
                         ? "SO_BREAK 1 0"
                         : tq::host::Describe(tq::host::OutputCall{SO_CHAR, {document[i]}}));
    }
    switch (GetParam().change) {
      case Change::ClearTextFlag:
        // Nothing of the text after the change: no character and no line end.
        want.push_back("SO_BREAK 2 0");
        EXPECT_EQ(Calls(), want);
        break;
      case Change::UserWords: {
        // Every call after the change carries the new words, the one that made it the old.
        size_t changedAt = 0;
        while (changedAt < rec_.calls.size() &&
               !(rec_.calls[changedAt].id == SO_CHAR && rec_.calls[changedAt].args[0] == chars[at]))
          ++changedAt;
        ASSERT_LT(changedAt, rec_.calls.size());
        for (size_t i = 0; i < rec_.calls.size(); ++i) {
          EXPECT_EQ(rec_.calls[i].user1, i <= changedAt ? 0u : 7u) << "call " << i;
          EXPECT_EQ(rec_.calls[i].user2, i <= changedAt ? 0u : 9u) << "call " << i;
        }
        EXPECT_EQ(rec_.Text().size(), chars.size());
        break;
      }
      case Change::CharRoutine:
        // The characters after the change go to the new routine; the line end still breaks.
        const std::u16string text = rec_.Text();
        EXPECT_EQ(std::string(text.begin(), text.end()), sent);
        EXPECT_EQ(gOtherRoutineText, rest);
        EXPECT_EQ(Calls().back(), "SO_BREAK 2 0");
        break;
    }
  }
}

std::u16string gOtherRoutineWide;

void OtherWideCharRoutine(uint16_t ch, uintptr_t, uintptr_t) { gOtherRoutineWide.push_back(ch); }

// The same where sequences and entities stand among the plain characters of the run and are
// decoded there: a change made at any character acts from the next one on, whatever its kind.
TEST_P(ChangeFromCharRoutine, ActsFromTheNextCallAmongDecodedCharacters) {
  const std::string document =
      "a\xC3\xA9&lt;b\xE2\x82\xAC&amp;cd&quot;\xC3\xB6&gt;e&apos;\xEF\xBF\xBD\nxy";
  const std::u16string chars = u"a\u00E9<b\u20AC&cd\"\u00F6>e'\uFFFDxy";
  const size_t beforeLineEnd = chars.find(u'x');
  for (size_t at = 0; at < chars.size(); ++at) {
    SCOPED_TRACE("changed at character " + std::to_string(at));
    gOtherRoutineWide.clear();
    size_t seen = 0;
    ReadChangingAt(
        document, [&](const tq::host::OutputCall&) { return seen++ == at; },
        reinterpret_cast<SoRoutine>(&OtherWideCharRoutine));
    if (HasFatalFailure()) return;
    const std::u16string sent = chars.substr(0, at + 1), rest = chars.substr(at + 1);
    const Lines calls = Calls();
    const auto breaks = std::count(calls.begin(), calls.end(), "SO_BREAK 1 0");
    EXPECT_EQ(calls.back(), "SO_BREAK 2 0");
    switch (GetParam().change) {
      case Change::ClearTextFlag:
        // Nothing of the text after the change: no character, and the line end only before it.
        EXPECT_EQ(rec_.Text(), sent);
        EXPECT_EQ(breaks, at < beforeLineEnd ? 0 : 1);
        break;
      case Change::UserWords: {
        EXPECT_EQ(rec_.Text(), chars);
        size_t charCalls = 0;
        for (size_t i = 0; i < rec_.calls.size(); ++i) {
          const bool after = charCalls > at;
          if (rec_.calls[i].id == SO_CHAR) ++charCalls;
          EXPECT_EQ(rec_.calls[i].user1, after ? 7u : 0u) << "call " << i;
          EXPECT_EQ(rec_.calls[i].user2, after ? 9u : 0u) << "call " << i;
        }
        break;
      }
      case Change::CharRoutine:
        EXPECT_EQ(rec_.Text(), sent);
        EXPECT_EQ(gOtherRoutineWide, rest);
        EXPECT_EQ(breaks, 1);
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangeFromCharRoutine,
                         testing::Values(MidRunCase{"text_flag_cleared", Change::ClearTextFlag},
                                         MidRunCase{"user_words", Change::UserWords},
                                         MidRunCase{"char_routine", Change::CharRoutine}),
                         [](const testing::TestParamInfo<MidRunCase>& i) {
                           return std::string(i.param.name);
                         });

// The flag is taken afresh before each element: a host that turns it on from inside a routine
// gets the characters that follow.
TEST_F(ReadLoop, TextFlagIsTakenBeforeEachElement) {
  OpenOver("ab<end_tag>cd");
  PstfSaveData d = inst_->GetData();
  d.flags = 0;
  inst_->SetData(d);
  rec_.breaks = BreakScript::Fixed(0);
  rec_.onCall = [this](const tq::host::OutputCall& c) {
    if (c.id != SO_FIELDEND) return;
    PstfSaveData on = inst_->GetData();
    on.flags = 1;
    inst_->SetData(on);
  };
  inst_->Read();
  EXPECT_EQ(rec_.Text(), u"cd");
}

// The flag is taken before the byte is got. A host whose Read changes it (from inside the refill
// that brings an element's first byte) changes what follows that element, not the element itself.
struct RefillFlagCase {
  const char* shows;
  uint16_t before;   // flags when the read begins
  uint16_t after;    // flags the host's Read puts back while it brings the second buffer
  std::string tail;  // the second buffer
  Lines calls;
};

struct RefillFlagHost {
  tq::host::Instance* inst;
  const RefillFlagCase* c;
};

// The first buffer holds only tabs, which give nothing whatever the flag says.
constexpr uint32_t kRefillFlagBuffer = 1024;

void FillTabsThenTail(int64_t offset, uint8_t* out, uint32_t length, void* context) {
  auto* host = static_cast<RefillFlagHost*>(context);
  for (uint32_t i = 0; i < length; ++i) {
    const int64_t at = offset + i;
    out[i] =
        at < kRefillFlagBuffer ? '\t' : static_cast<uint8_t>(host->c->tail[at - kRefillFlagBuffer]);
  }
  if (offset == kRefillFlagBuffer) {
    PstfSaveData d = host->inst->GetData();
    d.flags = host->c->after;
    host->inst->SetData(d);
  }
}

TEST_F(ReadLoop, TextFlagChangedByTheHostsReadActsFromTheNextElement) {
  const RefillFlagCase cases[] = {
      {"cleared: the character that begins the buffer is still sent", 1, 0, "bc", {"SO_CHAR 0x62"}},
      {"set: the character that begins the buffer is not sent", 0, 1, "bc", {"SO_CHAR 0x63"}},
      {"cleared: the line end that begins the buffer still breaks", 1, 0, "\nc", {"SO_BREAK 1 0"}},
      {"cleared: the entity that begins the buffer is still decoded",
       1,
       0,
       "&lt;c",
       {"SO_CHAR 0x3C"}},
      {"cleared: the two-byte character that begins the buffer is still sent",
       1,
       0,
       "\xC3\xA9"
       "c",
       {"SO_CHAR 0xE9"}},
      {"set: the & that begins the buffer is passed over alone",
       0,
       1,
       "&lt;",
       {"SO_CHAR 0x6C", "SO_CHAR 0x74", "SO_CHAR 0x3B"}},
  };
  for (const RefillFlagCase& c : cases) {
    readBuffer_.Set(kRefillFlagBuffer / 1024);
    RefillFlagHost host{inst_.get(), &c};
    tq::host::GeneratedFile file(kRefillFlagBuffer + c.tail.size(), &FillTabsThenTail, &host);
    ASSERT_EQ(inst_->Open(file.file()), 0);
    PstfSaveData d = inst_->GetData();
    d.flags = c.before;
    inst_->SetData(d);
    rec_.breaks = BreakScript::Fixed(0);
    rec_.calls.clear();
    inst_->Read();
    Lines want{"SO_READSTART 1 0"};
    want.insert(want.end(), c.calls.begin(), c.calls.end());
    want.push_back("SO_BREAK 2 0");
    EXPECT_EQ(Calls(), want) << c.shows;
    inst_->Close();
  }
}

// The section start makes its two calls each time and leaves the reading position alone.
TEST_F(ReadLoop, SectionTwiceMidDocument) {
  OpenOver("AB\nCD");
  rec_.breaks = BreakScript::ByKind(1, 0);
  inst_->Read();
  Trace();
  for (int i = 0; i < 2; ++i) {
    rec_.calls.clear();
    EXPECT_EQ(inst_->Section(), 0);
    EXPECT_EQ(Calls(), (Lines{"SO_SECTIONSTART 0 0 0", "SO_STREAMCODE 0x14B00000"}));
    EXPECT_EQ(Pos(), 3);
  }
  EXPECT_EQ(Trace(), Lines{});
  rec_.calls.clear();
  inst_->Read();
  EXPECT_EQ(rec_.Text(), u"CD");
}

// Save data taken after a read and put back later makes the next read repeat what followed.
TEST_F(ReadLoop, PuttingBackSaveDataRepeatsTheReadThatFollowed) {
  OpenOver("AB\nCD\nEF");
  rec_.breaks = BreakScript::ByKind(1, 0);
  inst_->Read();
  const PstfSaveData afterFirst = inst_->GetData();
  rec_.calls.clear();
  inst_->Read();
  const Lines second = Calls();
  inst_->Read();
  inst_->Read();  // to the end: the buffer is gone, so the return goes through the host

  for (int i = 0; i < 2; ++i) {
    inst_->SetData(afterFirst);
    rec_.calls.clear();
    EXPECT_EQ(inst_->Read(), 1);
    EXPECT_EQ(Calls(), second);
    EXPECT_EQ(Pos(), 6);
  }
}

}  // namespace
