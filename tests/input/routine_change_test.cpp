// A host that installs another character routine, or other user words, from inside one of its own
// routines during a read: the read loop takes both from the instance for every call, so the next
// call goes where the host said, and so do all after it. (read_loop_test.cpp makes the same
// changes at every place of a long run of plain characters.)
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "tq/host/host_file.h"
#include "tq/host/instance.h"
#include "tq/testkit/standin_switches.h"

namespace {

using tq::host::Instance;

// What each character arrived with: which of the two routines, and which user1 word.
struct Seen {
  Instance* instance = nullptr;
  uint16_t switchAfterChar = 0;  // SO_CHAR of this character makes the change; 0: never
  bool switchAtBreak = false;    // the first line end's SO_BREAK makes it
  bool switchAtFieldEnd = false;
  bool switchRoutine = false;  // the change installs the second routine instead of a new user1
  std::string marks;           // per character: its letter, then 'A' or 'B' for the routine and
                               // '1' or '2' for user1
};

Seen* gSeen = nullptr;

void CharB(uint16_t ch, uintptr_t user1, uintptr_t);

void Switch(Seen* s) {
  if (s->switchRoutine) {
    s->instance->SetRoutine(SO_CHAR, reinterpret_cast<SoRoutine>(&CharB));
  } else {
    s->instance->SetUser(2, 0);
  }
}

void Note(char routine, uint16_t ch, uintptr_t user1) {
  gSeen->marks += static_cast<char>(ch);
  gSeen->marks += routine;
  gSeen->marks += static_cast<char>('0' + user1);
}

void CharA(uint16_t ch, uintptr_t user1, uintptr_t) {
  Note('A', ch, user1);
  if (ch == gSeen->switchAfterChar) Switch(gSeen);
}

void CharB(uint16_t ch, uintptr_t user1, uintptr_t) { Note('B', ch, user1); }

int32_t Break(int32_t kind, int32_t, uintptr_t, uintptr_t) {
  if (kind == BREAK_PARA && gSeen->switchAtBreak) {
    gSeen->switchAtBreak = false;
    Switch(gSeen);
  }
  return 0;
}

void FieldEnd(int32_t, uint32_t, uintptr_t, uintptr_t) {
  if (gSeen->switchAtFieldEnd) Switch(gSeen);
}

struct ChangeCase {
  const char* name;
  const char* document;
  uint16_t switchAfterChar;
  bool atBreak;
  bool atFieldEnd;
  bool routine;
  // Each character's marks: its letter, the routine, user1.
  const char* expected;

  // Printed by name: GoogleTest's fallback dumps the raw bytes, padding included, which memcheck
  // reports as uninitialised reads.
  friend void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }
};

class RoutineChange : public testing::TestWithParam<ChangeCase> {};

TEST_P(RoutineChange, LaterCharactersGoWhereTheHostSaid) {
  const ChangeCase& c = GetParam();
  Seen seen;
  seen.switchAfterChar = c.switchAfterChar;
  seen.switchAtBreak = c.atBreak;
  seen.switchAtFieldEnd = c.atFieldEnd;
  seen.switchRoutine = c.routine;
  gSeen = &seen;

  tq::host::MemoryFile file(c.document);
  const tq::testkit::ReadBufferOption buffer(2);
  std::string error;
  auto instance = Instance::Create(tq::test::LoadedFilter(), nullptr, &error, 1);
  ASSERT_NE(instance, nullptr) << error;
  seen.instance = instance.get();
  instance->SetRoutine(SO_CHAR, reinterpret_cast<SoRoutine>(&CharA));
  instance->SetRoutine(SO_BREAK, reinterpret_cast<SoRoutine>(&Break));
  instance->SetRoutine(SO_FIELDEND, reinterpret_cast<SoRoutine>(&FieldEnd));
  instance->SetUser(1, 0);
  ASSERT_EQ(instance->Open(file.file()), 0);
  instance->Read();
  gSeen = nullptr;
  EXPECT_EQ(seen.marks, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoutineChange,
    testing::Values(ChangeCase{"user_words_from_the_break_routine", "ab\ncd", 0, true, false, false,
                               "aA1bA1cA2dA2"},
                    ChangeCase{"char_routine_from_the_break_routine", "ab\ncd", 0, true, false,
                               true, "aA1bA1cB1dB1"},
                    ChangeCase{"user_words_from_a_field_end", "ab<end_tag>cd", 0, false, true,
                               false, "aA1bA1cA2dA2"},
                    ChangeCase{"char_routine_from_a_field_end", "ab<end_tag>cd", 0, false, true,
                               true, "aA1bA1cB1dB1"},
                    ChangeCase{"user_words_from_the_char_routine", "abc\nde", 'a', false, false,
                               false, "aA1bA2cA2dA2eA2"},
                    ChangeCase{"char_routine_from_the_char_routine", "abc\nde", 'a', false, false,
                               true, "aA1bB1cB1dB1eB1"},
                    ChangeCase{"an_entity_takes_the_change_too", "ab&lt;cd", 'a', false, false,
                               false, "aA1bA2<A2cA2dA2"}),
    [](const testing::TestParamInfo<ChangeCase>& p) { return std::string(p.param.name); });

}  // namespace
