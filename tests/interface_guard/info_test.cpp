// VwGetInfo, VwPstfOverlayId and version, as a host sees them through the dynamic loader.
#include <array>
#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "support/filter_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

const tq::host::FilterExports& Exports() { return tq::test::LoadedFilter().exports(); }

Bytes Le16(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// One query, made twice: over an area of 0x00 bytes and over one of 0xFF bytes. A byte that the
// filter writes differs from at least one of the two fills whatever its value, so `written` is
// exactly the set of bytes touched, and `bytes` their values (from the first run). The area lies
// inside a larger block whose leading bytes catch a write in front of it.
struct Answer {
  int32_t result = 0;
  Bytes bytes;                       // the leading bytes written, up to the last one touched
  std::vector<size_t> writtenAfter;  // offsets touched beyond a gap, if any (none expected)
  bool writtenBefore = false;        // a byte in front of the area was touched
};

constexpr size_t kGuard = 16;
constexpr size_t kAreaSize = 64;

Answer Query(uint32_t item) {
  std::array<uint8_t, kGuard + kAreaSize> zeroBlock;
  std::array<uint8_t, kGuard + kAreaSize> oneBlock;
  zeroBlock.fill(0x00);
  oneBlock.fill(0xFF);
  const uint8_t* zeros = zeroBlock.data() + kGuard;
  const uint8_t* ones = oneBlock.data() + kGuard;
  Answer answer;
  answer.result = Exports().VwGetInfo(zeroBlock.data() + kGuard, item);
  const int32_t second = Exports().VwGetInfo(oneBlock.data() + kGuard, item);
  EXPECT_EQ(second, answer.result) << "item " << item << " answered differently the second time";
  for (size_t i = 0; i < kGuard; ++i) {
    if (zeroBlock[i] != 0x00 || oneBlock[i] != 0xFF) answer.writtenBefore = true;
  }
  size_t extent = 0;
  while (extent < kAreaSize && (zeros[extent] != 0x00 || ones[extent] != 0xFF)) ++extent;
  answer.bytes.assign(zeros, zeros + extent);
  for (size_t i = extent; i < kAreaSize; ++i) {
    if (zeros[i] != 0x00 || ones[i] != 0xFF) answer.writtenAfter.push_back(i);
  }
  for (size_t i = 0; i < extent; ++i) {
    EXPECT_EQ(zeros[i], ones[i]) << "item " << item << " byte " << i << " depends on the area";
  }
  return answer;
}

struct InfoCase {
  uint32_t item;
  int32_t result;
  Bytes written;  // exactly the bytes written at the start of the area
  const char* what;
};

TEST(VwGetInfo, AnswersEachItemWithExactlyItsBytes) {
  const std::vector<InfoCase> cases = {
      {0, 0, {}, "item 0 is not answered and writes nothing"},
      {1, 1, Le16(sizeof(PstfSaveData)), "size of the save data"},
      {2, 1, Le16(PSTF_DATA_SIZE), "size of the working data"},
      {3, 1, Le16(sizeof(PstfInitBlock)), "size of PSTFInit"},
      {4, 1, Le16(400), "constant 400"},
      {5, 1, Le16(440), "constant 440"},
      {6, 1, Le16(1), "constant 1"},
      {7, 1, Le16(PSTF_FORMAT_ID), "format id"},
      {10, 1, Le16(0), "16-bit zero"},
      {11, 1, Le16(0), "16-bit zero"},
      {12, 1, Le32(0x12345678u), "32-bit constant, little-endian"},
      {13, 1, Le32(0), "32-bit zero"},
      {14, 0, {}, "first item past the last"},
      {15, 0, {}, "past the last"},
      {255, 0, {}, "past the last, low byte only"},
      {256, 0, {}, "a second byte that is not 0"},
      {257, 0, {}, "256 + 1 is not item 1"},
      {65535, 0, {}, "largest 16-bit item"},
      {0x10000, 0, {}, "only the low 16 bits count: item 0"},
      {0x10001, 1, Le16(sizeof(PstfSaveData)), "only the low 16 bits count: item 1"},
      {0x1000C, 1, Le32(0x12345678u), "only the low 16 bits count: item 12"},
      {0x8000000Eu, 0, {}, "only the low 16 bits count: item 14"},
      {0xFFFFFFFFu, 0, {}, "only the low 16 bits count: item 65535"},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "item 0x" << std::hex << c.item << ": " << c.what);
    const Answer a = Query(c.item);
    EXPECT_EQ(a.result, c.result);
    EXPECT_EQ(a.bytes, c.written);
    EXPECT_TRUE(a.writtenAfter.empty()) << "bytes touched past the answer";
    EXPECT_FALSE(a.writtenBefore) << "bytes touched in front of the area";
  }
}

// A host that passes no area gets no answer, for every item that would otherwise be written.
TEST(VwGetInfo, NullAreaAnswersNoItem) {
  for (uint32_t item = 0; item <= PSTF_INFO_LAST_ITEM + 1; ++item) {
    EXPECT_EQ(Exports().VwGetInfo(nullptr, item), 0) << "item " << item;
  }
}

TEST(VwGetInfo, SizesMatchThePublicLayouts) {
  // The host sizes its copies of these records from items 1 to 3.
  EXPECT_EQ(Query(1).bytes, Le16(16));
  EXPECT_EQ(Query(2).bytes, Le16(40));
  EXPECT_EQ(Query(3).bytes, Le16(10332));
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The build date and time: a fixed length with the NUL, in the compiler's forms. A single-digit
// day has a space in front: "Aug  5 2018".
TEST(VwGetInfo, BuildDateAndTimeHaveTheirFixedForms) {
  const struct {
    uint32_t item;
    size_t size;  // with the NUL
    const char* form;
  } cases[] = {
      {PSTF_INFO_BUILD_DATE, 12,
       "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ( [1-9]|[12][0-9]|3[01]) [0-9]{4}"},
      {PSTF_INFO_BUILD_TIME, 9, "([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    const Answer a = Query(c.item);
    EXPECT_EQ(a.result, 1);
    EXPECT_TRUE(a.writtenAfter.empty());
    EXPECT_FALSE(a.writtenBefore);
    ASSERT_EQ(a.bytes.size(), c.size) << Text(a.bytes);
    EXPECT_EQ(a.bytes[c.size - 1], 0) << "the answer ends in a NUL";
    const std::string text = Text(a.bytes).substr(0, c.size - 1);
    EXPECT_TRUE(std::regex_match(text, std::regex(c.form))) << '"' << text << '"';
  }
}

TEST(VwGetInfo, BuildDateAndTimeAreTheSameAtEveryCall) {
  const Bytes date = Query(PSTF_INFO_BUILD_DATE).bytes;
  const Bytes time = Query(PSTF_INFO_BUILD_TIME).bytes;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Query(PSTF_INFO_BUILD_DATE).bytes, date);
    EXPECT_EQ(Query(PSTF_INFO_BUILD_TIME).bytes, time);
  }
}

TEST(VwPstfOverlayId, HoldsFormatIdAndNulPaddedName) {
  Bytes expected = {0x15, 0x05};  // 1301, little-endian
  for (char c : std::string("xPST Fields File")) expected.push_back(static_cast<uint8_t>(c));
  expected.resize(PSTF_OVERLAY_ID_SIZE, 0);
  ASSERT_EQ(expected.size(), 36u);
  const auto* raw = reinterpret_cast<const uint8_t*>(Exports().VwPstfOverlayId);
  EXPECT_EQ(Bytes(raw, raw + PSTF_OVERLAY_ID_SIZE), expected);
}

TEST(VwPstfOverlayId, Item7IsItsFirstTwoBytes) {
  const auto* raw = reinterpret_cast<const uint8_t*>(Exports().VwPstfOverlayId);
  EXPECT_EQ(Query(PSTF_INFO_FORMAT_ID).bytes, Bytes(raw, raw + 2));
}

// Item 7 reads the object at the time of the call: a host that patches the exported id sees the
// patched value, not one fixed when the filter was built.
TEST(VwPstfOverlayId, Item7FollowsTheObjectAtTheTimeOfTheCall) {
  PstfOverlayId* id = Exports().VwPstfOverlayId;
  const uint16_t original = id->formatId;
  struct Restore {
    PstfOverlayId* id;
    uint16_t value;
    ~Restore() { id->formatId = value; }
  } restore{id, original};
  for (uint16_t patched : {uint16_t{0x1234}, uint16_t{0}, uint16_t{0xFFFF}}) {
    id->formatId = patched;
    const Answer a = Query(PSTF_INFO_FORMAT_ID);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.bytes, Le16(patched));
  }
}

TEST(Version, PointsAtANulBeforeTheMarker) {
  const char* at = *Exports().version;
  ASSERT_NE(at, nullptr);
  EXPECT_STREQ(at, "") << "read as a string, version is empty";
  static constexpr char kBlock[] = "\0QLT_VER=8.5.4.7.1808200001";
  static_assert(sizeof kBlock == 28, "NUL, 26-character marker, its NUL");
  EXPECT_EQ(std::string(at, sizeof kBlock), std::string(kBlock, sizeof kBlock));
  EXPECT_EQ(std::strlen(at + 1), 26u);
}

}  // namespace
