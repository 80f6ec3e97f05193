// One VwStreamRead that goes on past the 4 GiB boundary of a generated file. The bytes depend on
// the whole 64-bit offset, so a reader that wrapped its offset to 32 bits, or lost or repeated a
// buffer at the boundary, delivers characters that differ from those expected at that offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/filter_fixture.h"
#include "tq/host/host_file.h"
#include "tq/host/instance.h"
#include "tq/host/standin.h"

namespace {

using tq::host::FileOp;
using tq::host::GeneratedFile;
using tq::host::Instance;

constexpr int64_t k4G = int64_t{1} << 32;

// A line end every 997 bytes, letters elsewhere; the upper half of the offset shifts the letters,
// so offset o and o + 4 GiB never carry the same letter.
uint8_t ByteAt(int64_t o) {
  if (o % 997 == 996) return '\n';
  return static_cast<uint8_t>('a' + (o % 26 + 7 * (o >> 32)) % 26);
}

void Fill(int64_t offset, uint8_t* out, uint32_t length, void* /*context*/) {
  for (uint32_t i = 0; i < length; ++i) out[i] = ByteAt(offset + i);
}

// Follows the document offset by offset and keeps the first disagreement and the characters next
// to the boundary, so a failure says where reading went wrong.
struct Follower {
  int64_t next = 0;  // the offset the next character or line end should come from
  int64_t firstWrong = -1;
  std::string nearBoundary;  // what came from 4 GiB - 8 to 4 GiB + 8
  int ends = 0;
  int64_t endAt = -1;

  void Take(uint8_t byte) {
    if (firstWrong < 0 && byte != ByteAt(next)) firstWrong = next;
    if (next >= k4G - 8 && next < k4G + 8) nearBoundary += static_cast<char>(byte);
    ++next;
  }
};

Follower* Of(uintptr_t user1) { return reinterpret_cast<Follower*>(user1); }

void OnChar(uint16_t ch, uintptr_t user1, uintptr_t) {
  Follower* f = Of(user1);
  if (ch > 0xFF) {
    if (f->firstWrong < 0) f->firstWrong = f->next;
    return;
  }
  f->Take(static_cast<uint8_t>(ch));
}

int32_t OnBreak(int32_t kind, int32_t, uintptr_t user1, uintptr_t) {
  Follower* f = Of(user1);
  if (kind == BREAK_PARA) {
    f->Take('\n');
  } else {
    ++f->ends;
    f->endAt = f->next;
  }
  // One call reads everything; once a character was wrong, the rest is of no interest, and a
  // stop keeps a reader that went back to the start from reading gigabytes.
  return f->firstWrong < 0 ? 0 : 1;
}

struct BoundaryCase {
  const char* name;
  int64_t start;   // where the read begins: below 4 GiB, given through the saved position
  int64_t length;  // the file's length: beyond 4 GiB
  uint32_t bufferKb;
  int64_t tellSkew;  // a host whose Tell64 is off makes the reader position with Seek64 each time
};

class OffsetBoundary : public testing::TestWithParam<BoundaryCase> {};

TEST_P(OffsetBoundary, CharactersAroundFourGiBComeFromTheirOffsets) {
  const BoundaryCase& c = GetParam();
  GeneratedFile file(c.length, &Fill, nullptr);
  file.faults.tellSkew = c.tellSkew;
  TqUtilSetReadBufferKb(c.bufferKb);

  Follower follower;
  follower.next = c.start;
  std::string error;
  auto instance = Instance::Create(tq::test::LoadedFilter(), nullptr, &error,
                                   reinterpret_cast<uintptr_t>(&follower));
  ASSERT_NE(instance, nullptr) << error;
  instance->SetRoutine(SO_CHAR, reinterpret_cast<SoRoutine>(&OnChar));
  instance->SetRoutine(SO_BREAK, reinterpret_cast<SoRoutine>(&OnBreak));
  instance->SetUser(reinterpret_cast<uintptr_t>(&follower), 0);
  ASSERT_EQ(instance->Open(file.file()), 0);

  PstfSaveData save = instance->GetData();
  save.pos = static_cast<int32_t>(static_cast<uint32_t>(c.start));
  instance->SetData(save);
  file.recording = true;
  instance->Read();

  std::string expectedNear;
  for (int64_t o = k4G - 8; o < k4G + 8 && o < c.length; ++o)
    expectedNear += static_cast<char>(ByteAt(o));
  EXPECT_EQ(follower.nearBoundary, expectedNear);
  ASSERT_EQ(follower.firstWrong, -1) << "first wrong character at offset " << follower.firstWrong;
  EXPECT_EQ(follower.ends, 1);
  EXPECT_EQ(follower.endAt, c.length) << "the document ended early or ran on";
  EXPECT_EQ(file.position(), c.length);
  // The saved position is the file's length modulo 2^32, as positions are exchanged.
  EXPECT_EQ(static_cast<uint32_t>(instance->GetData().pos), static_cast<uint32_t>(c.length));

  // The only 32-bit seek is the one that goes to the saved position; every later positioning,
  // beyond 4 GiB above all, goes through Seek64 and never to a wrapped offset.
  bool seek64Past = false;
  for (const auto& call : file.calls) {
    if (call.op == FileOp::Seek) {
      EXPECT_EQ(call.arg, c.start) << "32-bit seek";
    }
    if (call.op == FileOp::Seek64 && call.arg >= k4G) {
      seek64Past = true;
    }
  }
  if (c.tellSkew != 0) {
    EXPECT_TRUE(seek64Past) << "no Seek64 beyond 4 GiB";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Large, OffsetBoundary,
    testing::Values(
        BoundaryCase{"buffer_ends_on_the_boundary", k4G - (512 << 10), k4G + (512 << 10), 2, 0},
        BoundaryCase{"boundary_inside_a_buffer", k4G - 1000 * 1000 - 3, k4G + 777777, 2, 0},
        BoundaryCase{"large_buffer_across_the_boundary", k4G - (1 << 20) - 5, k4G + (3 << 20), 64,
                     0},
        BoundaryCase{"every_refill_seeks_with_Seek64", k4G - 300001, k4G + 300001, 2, 1},
        BoundaryCase{"file_ends_one_byte_past", k4G - 4096, k4G + 1, 2, 0}),
    [](const testing::TestParamInfo<BoundaryCase>& p) { return std::string(p.param.name); });

}  // namespace
