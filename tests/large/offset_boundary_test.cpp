// One VwStreamRead that goes on past the 4 GiB boundary of a generated file. The bytes depend on
// the whole 64-bit offset, so a reader that wrapped its offset to 32 bits, or lost or repeated a
// buffer at the boundary, delivers characters that differ from those expected at that offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "support/filter_fixture.h"
#include "tq/host/host_file.h"
#include "tq/host/instance.h"
#include "tq/testkit/faulty_file.h"
#include "tq/testkit/standin_switches.h"

namespace {

using tq::host::Instance;
using tq::testkit::FileOp;

constexpr int64_t k4G = int64_t{1} << 32;

// A line end every 997 bytes, letters elsewhere; the upper half of the offset shifts the letters,
// so offset o and o + 4 GiB never carry the same letter.
uint8_t ByteAt(int64_t o) {
  if (o % 997 == 996) return '\n';
  return static_cast<uint8_t>('a' + (o % 26 + 7 * (o >> 32)) % 26);
}

// Bytes laid over the letters at one offset: a tag, which makes no output, so the characters after
// it go on from the offset after it; or a line end.
struct Overlay {
  int64_t at = -1;
  std::string bytes;
  bool silent = false;

  bool Covers(int64_t o) const { return o >= at && o < at + static_cast<int64_t>(bytes.size()); }
};

void Fill(int64_t offset, uint8_t* out, uint32_t length, void* context) {
  const Overlay& over = *static_cast<const Overlay*>(context);
  for (uint32_t i = 0; i < length; ++i) {
    const int64_t o = offset + i;
    out[i] = over.Covers(o) ? static_cast<uint8_t>(over.bytes[o - over.at]) : ByteAt(o);
  }
}

// Follows the document offset by offset and keeps the first disagreement and the characters next
// to the boundary, so a failure says where reading went wrong.
struct Follower {
  int64_t next = 0;  // the offset the next character or line end should come from
  Overlay over;
  int64_t stopAt = -1;  // the line end at this offset answers 1, ending the read
  int64_t firstWrong = -1;
  std::string nearBoundary;  // what came from 4 GiB - 8 to 4 GiB + 8
  int ends = 0;
  int64_t endAt = -1;

  void Take(uint8_t byte) {
    if (over.silent && next == over.at) next += static_cast<int64_t>(over.bytes.size());
    const uint8_t expected =
        over.Covers(next) ? static_cast<uint8_t>(over.bytes[next - over.at]) : ByteAt(next);
    if (firstWrong < 0 && byte != expected) firstWrong = next;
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
    if (f->next - 1 == f->stopAt) return 1;
  } else {
    ++f->ends;
    f->endAt = f->next;
  }
  // One call reads everything; once a character was wrong, the rest is of no interest, and a
  // stop keeps a reader that went back to the start from reading gigabytes.
  return f->firstWrong < 0 ? 0 : 1;
}

// An instance whose characters and breaks go to `follower`, open over `file` and set to begin its
// reading at `start` through the saved position; null after a reported failure.
std::unique_ptr<Instance> FollowFrom(Follower* follower, HostFile* file, int64_t start) {
  std::string error;
  const auto user = reinterpret_cast<uintptr_t>(follower);
  auto instance = Instance::Create(tq::test::LoadedFilter(), nullptr, &error, user);
  if (instance == nullptr) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  instance->SetRoutine(SO_CHAR, reinterpret_cast<SoRoutine>(&OnChar));
  instance->SetRoutine(SO_BREAK, reinterpret_cast<SoRoutine>(&OnBreak));
  instance->SetUser(user, 0);
  if (instance->Open(file) != 0) {
    ADD_FAILURE() << "VwStreamOpen failed";
    return nullptr;
  }
  PstfSaveData save = instance->GetData();
  save.pos = static_cast<int32_t>(static_cast<uint32_t>(start));
  instance->SetData(save);
  return instance;
}

struct BoundaryCase {
  const char* name;
  int64_t start;   // where the read begins: below 4 GiB, given through the saved position
  int64_t length;  // the file's length: beyond 4 GiB
  uint32_t bufferKb = 2;
  int64_t tellSkew =
      0;  // a host whose Tell64 is off makes the reader position with Seek64 each time
  // Offsets of the last byte of a buffer beyond 4 GiB: a `<begin_tag ` whose space is that byte
  // (the attributes are then read from the position just past the buffer), and a line end that
  // ends the first read there (the next read begins just past the buffer).
  int64_t tagSpaceAt = -1;
  int64_t stopAt = -1;
  // A host with no 64-bit routines: it can be followed past 4 GiB only as it reads on.
  bool no64 = false;

  // Printed by name: GoogleTest's fallback dumps the raw bytes, padding included, which memcheck
  // reports as uninitialised reads.
  friend void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }
};

class OffsetBoundary : public testing::TestWithParam<BoundaryCase> {};

TEST_P(OffsetBoundary, CharactersAroundFourGiBComeFromTheirOffsets) {
  const BoundaryCase& c = GetParam();
  Follower follower;
  follower.next = c.start;
  if (c.tagSpaceAt >= 0) follower.over = Overlay{c.tagSpaceAt - 10, "<begin_tag >", true};
  if (c.stopAt >= 0) follower.over = Overlay{c.stopAt, "\n", false};
  follower.stopAt = c.stopAt;
  tq::testkit::FaultyFile file(c.length, &Fill, &follower.over);
  file.faults.tellSkew = c.tellSkew;
  file.faults.no64 = c.no64;
  const tq::testkit::ReadBufferOption buffer(c.bufferKb);

  auto instance = FollowFrom(&follower, file.file(), c.start);
  ASSERT_NE(instance, nullptr);
  file.recording = true;
  for (int reads = 0; reads < 3 && follower.ends == 0; ++reads) instance->Read();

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

  // 32-bit seeks go only to the saved position and to the places a read goes on from (whose
  // 32-bit offsets wrap); reading itself beyond 4 GiB is positioned with Seek64.
  bool seek64Past = false;
  for (const auto& call : file.calls) {
    if (call.op == FileOp::Seek) {
      EXPECT_TRUE(call.arg == c.start || call.arg == static_cast<uint32_t>(c.stopAt + 1) ||
                  call.arg == static_cast<uint32_t>(c.tagSpaceAt + 1))
          << "32-bit seek to " << call.arg;
    }
    if (call.op == FileOp::Seek64 && call.arg >= k4G) {
      seek64Past = true;
    }
  }
  // A host left at a wrapped 32-bit offset is brought to the true one with Seek64; one without
  // 64-bit routines is never sent to a wrapped offset beyond 4 GiB, so it needs none.
  if (!c.no64 && (c.tellSkew != 0 || c.tagSpaceAt >= 0 || c.stopAt >= 0)) {
    EXPECT_TRUE(seek64Past) << "no Seek64 beyond 4 GiB";
  }
}

// A read that begins 100 buffers of 2 KB below 4 GiB, in a file 200 buffers beyond it: the last
// byte of its 150th buffer lies beyond 4 GiB.
constexpr int64_t kAcross = k4G - 2048 * 100;
constexpr int64_t kAcrossLength = k4G + 2048 * 200;
constexpr int64_t kLastOfABuffer = kAcross + 2048 * 150 - 1;

INSTANTIATE_TEST_SUITE_P(
    Large, OffsetBoundary,
    testing::Values(BoundaryCase{.name = "buffer_ends_on_the_boundary",
                                 .start = k4G - (512 << 10),
                                 .length = k4G + (512 << 10)},
                    BoundaryCase{.name = "boundary_inside_a_buffer",
                                 .start = k4G - 1000 * 1000 - 3,
                                 .length = k4G + 777777},
                    BoundaryCase{.name = "large_buffer_across_the_boundary",
                                 .start = k4G - (1 << 20) - 5,
                                 .length = k4G + (3 << 20),
                                 .bufferKb = 64},
                    BoundaryCase{.name = "every_refill_seeks_with_Seek64",
                                 .start = k4G - 300001,
                                 .length = k4G + 300001,
                                 .tellSkew = 1},
                    BoundaryCase{
                        .name = "file_ends_one_byte_past", .start = k4G - 4096, .length = k4G + 1},
                    BoundaryCase{.name = "attributes_read_from_just_past_a_buffer",
                                 .start = kAcross,
                                 .length = kAcrossLength,
                                 .tagSpaceAt = kLastOfABuffer},
                    BoundaryCase{.name = "next_read_begins_just_past_a_buffer",
                                 .start = kAcross,
                                 .length = kAcrossLength,
                                 .stopAt = kLastOfABuffer},
                    BoundaryCase{.name = "no_64_bit_routines_read_on",
                                 .start = k4G - 300001,
                                 .length = k4G + 300001,
                                 .no64 = true},
                    BoundaryCase{.name = "no_64_bit_routines_attributes_just_past_a_buffer",
                                 .start = kAcross,
                                 .length = kAcrossLength,
                                 .tagSpaceAt = kLastOfABuffer,
                                 .no64 = true},
                    BoundaryCase{.name = "no_64_bit_routines_next_read_just_past_a_buffer",
                                 .start = kAcross,
                                 .length = kAcrossLength,
                                 .stopAt = kLastOfABuffer,
                                 .no64 = true}),
    [](const testing::TestParamInfo<BoundaryCase>& p) { return std::string(p.param.name); });

// A host with no 64-bit routines whose tell never agrees, so that every refill needs a seek: below
// 4 GiB the 32-bit Seek serves, beyond it no seek can be expressed. The read ends there with
// BREAK_END, as at a failing host, and so does every read after it; no read goes on from a
// wrapped offset, where the file's first bytes lie, and none runs on for ever.
TEST(NarrowHostPastFourGiB, EndsWhereASeekCannotBeExpressed) {
  Follower follower;
  follower.next = k4G - 4096;
  tq::testkit::FaultyFile file(k4G + 4096, &Fill, &follower.over);
  file.faults.no64 = true;
  file.faults.tellSkew = 1;
  const tq::testkit::ReadBufferOption buffer(2);
  auto instance = FollowFrom(&follower, file.file(), k4G - 4096);
  ASSERT_NE(instance, nullptr);

  file.recording = true;
  instance->Read();
  EXPECT_EQ(follower.firstWrong, -1) << "first wrong character at offset " << follower.firstWrong;
  EXPECT_EQ(follower.ends, 1);
  EXPECT_EQ(follower.endAt, k4G) << "the read should end where the host must seek past 4 GiB";
  for (int again = 2; again <= 3; ++again) {
    instance->Read();
    EXPECT_EQ(follower.ends, again);
    EXPECT_EQ(follower.next, k4G) << "a later read delivered characters";
  }
  // The host's position, followed through the record: a later read's 32-bit seek to the saved
  // position goes to the wrapped offset, but no Read may follow it there.
  int64_t at = k4G - 4096;
  for (const auto& call : file.calls) {
    if (call.op == FileOp::Seek && call.result == 0) at = call.arg;
    if (call.op != FileOp::Read) continue;
    EXPECT_GE(at, k4G - 4096) << "a Read from offset " << at;
    at += call.answer;
  }
  EXPECT_LT(file.calls.size(), 64u) << "the reads kept asking the host";
}

}  // namespace
