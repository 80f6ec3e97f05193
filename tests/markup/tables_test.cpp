// The exported markup tables, byte for byte, and the lookups over them as tags exercise them.
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "markup/markup_support.h"
#include "support/raw_instance.h"

namespace tq::test {
namespace {

struct TypeRow {
  const char* name;
  uint32_t leadCode;
  uint32_t markCode;
};

// The 82 field types in slot order.
constexpr TypeRow kTypeRows[] = {
    {"MAIL_TO", 0x1366A, 0x1366A},
    {"MAIL_SUBJECT", 0x1366D, 0x1366D},
    {"MAIL_CC", 0x1366B, 0x1366B},
    {"MAIL_BCC", 0x1366C, 0x1366C},
    {"MAIL_IMPORTANCE", 0x13672, 0x13672},
    {"MAIL_SENSITIVITY", 0x13673, 0x13673},
    {"MAIL_MSGFLAG", 0x1366E, 0x1366E},
    {"MAIL_ALTERNATE_RECIPIENT_ALLOWED", 0x14E8C, 0x13685},
    {"MAIL_PRIORITY", 0x14E8D, 0x136A9},
    {"MAIL_CLIENT_SUBMIT_TIME", 0x14E8E, 0x13686},
    {"MAIL_CREATION_TIME", 0x14E8F, 0x13687},
    {"MAIL_LAST_MODIFICATION_TIME", 0x1367D, 0x13681},
    {"MAIL_SUBMIT_TIME", 0x13683, 0x13683},
    {"MAIL_CONVERSATION_INDEX", 0x14E92, 0x13688},
    {"MAIL_CONVERSATION_TOPIC", 0x14E93, 0x13689},
    {"MAIL_CC_ME", 0x13684, 0x13684},
    {"MAIL_RECEIVED", 0x1367F, 0x1367F},
    {"MAIL_FLAGSTS", 0x1366F, 0x1366F},
    {"MAIL_SIZE", 0x13680, 0x13680},
    {"MAIL_SUBMISSION_ID", 0x14E98, 0x1368A},
    {"MAIL_MESSAGE_CLASS", 0x14E99, 0x1368B},
    {"MAIL_ORIGINATOR_DELIVERY_REPORT_REQUESTED", 0x14E9A, 0x1368C},
    {"MAIL_READ_RECEIPT_REQUESTED", 0x14E9B, 0x1368D},
    {"MAIL_RCVD_REPRESENTING_ADDRTYPE", 0x14E9C, 0x1368E},
    {"MAIL_RCVD_REPRESENTING_EMAIL_ADDRESS", 0x14E9D, 0x1368F},
    {"MAIL_RCVD_REPRESENTING_ENTRYID", 0x14E9E, 0x13690},
    {"MAIL_RCVD_REPRESENTING_NAME", 0x14E9F, 0x13691},
    {"MAIL_RCVD_REPRESENTING_SEARCH_KEY", 0x14EA0, 0x13692},
    {"MAIL_RECEIVED_BY_ADDRTYPE", 0x14EA1, 0x13693},
    {"MAIL_RECEIVED_BY_EMAIL_ADDRESS", 0x14EA2, 0x13694},
    {"MAIL_RECEIVED_BY_ENTRYID", 0x14EA3, 0x13695},
    {"MAIL_RECEIVED_BY_NAME", 0x14EA4, 0x13696},
    {"MAIL_RECEIVED_BY_SEARCH_KEY", 0x14EA5, 0x13697},
    {"MAIL_RTF_IN_SYNC", 0x14EA6, 0x13698},
    {"MAIL_RTF_SYNC_BODY_COUNT", 0x14EA7, 0x13699},
    {"MAIL_RTF_SYNC_BODY_CRC", 0x14EA8, 0x1369A},
    {"MAIL_RTF_SYNC_BODY_TAG", 0x14EA9, 0x1369B},
    {"MAIL_RTF_SYNC_PREFIX_COUNT", 0x14EAA, 0x1369C},
    {"MAIL_RTF_SYNC_TRAILING_COUNT", 0x14EAB, 0x1369D},
    {"MAIL_SEARCH_KEY", 0x14EAC, 0x1369E},
    {"MAIL_SENDER_ADDRTYPE", 0x14EAD, 0x1369F},
    {"MAIL_SENDER_EMAIL_ADDRESS", 0x14EAE, 0x136A5},
    {"MAIL_SENDER_ENTRYID", 0x14EAF, 0x136A6},
    {"MAIL_SENDER_NAME", 0x14EB0, 0x136A2},
    {"MAIL_SENDER_SEARCH_KEY", 0x14EB1, 0x136A3},
    {"MAIL_SENT_REPRESENTING_ADDRTYPE", 0x14EB2, 0x136A4},
    {"MAIL_SENT_REPRESENTING_EMAIL_ADDRESS", 0x14EB3, 0x136A5},
    {"MAIL_SENT_REPRESENTING_ENTRYID", 0x14EB4, 0x136A6},
    {"MAIL_FROM", 0x1367C, 0x1367C},
    {"MAIL_SENT_REPRESENTING_SEARCH_KEY", 0x14EB6, 0x136A7},
    {"MAIL_TRANSPORT_MESSAGE_HEADERS", 0x14EB7, 0x136A8},
    {"MAIL_AUTO_FORWARDED", 0x14EB8, 0x136AA},
    {"MAIL_DEFERRED_DELIVERY_TIME", 0x14EB9, 0x136AB},
    {"MAIL_EXPIRY_TIME", 0x14EBA, 0x136AC},
    {"MAIL_LATEST_DELIVERY_TIME", 0x14EBB, 0x136AD},
    {"MAIL_RECIPIENT_REASSIGNMENT_PROHIBITED", 0x14EBC, 0x136AE},
    {"MAIL_REPLY_TIME", 0x14EBD, 0x136AF},
    {"MAIL_REPORT_TAG", 0x14EBE, 0x136B0},
    {"MAIL_RESPONSE_REQUESTED", 0x14EBF, 0x136B1},
    {"MAIL_REPLY_REQUESTED", 0x14EC0, 0x136B2},
    {"MAIL_DELETE_AFTER_SUBMIT", 0x14EC1, 0x136B3},
    {"MAIL_MESSAGE_LOCALE_ID", 0x14EC2, 0x136B4},
    {"MAIL_CREATOR_NAME", 0x14EC3, 0x136B5},
    {"MAIL_CREATOR_ENTRYID", 0x14EC4, 0x136B6},
    {"MAIL_LAST_MODIFIER_NAME", 0x14EC5, 0x136B7},
    {"MAIL_LAST_MODIFIER_ENTRYID", 0x14EC6, 0x136B8},
    {"MAIL_INTERNET_ARTICLE_NUMBER ", 0x14EC7, 0x136B9},
    {"MAIL_NT_SECURITY_DESCRIPTOR", 0x14EC8, 0x136BA},
    {"MAIL_TRUST_SENDER", 0x14EC9, 0x136BB},
    {"MAIL_INTERNET_MESSAGE_ID", 0x14ECA, 0x136BC},
    {"MAIL_ATTR_HIDDEN", 0x14ECB, 0x136BD},
    {"MAIL_ATTR_SYSTEM", 0x14ECC, 0x136BE},
    {"MAIL_ATTR_READONLY", 0x14ECD, 0x136BF},
    {"MAIL_INTERNET_CPID", 0x14ECE, 0x136C0},
    {"MAIL_MESSAGE_CODEPAGE", 0x14ECF, 0x136C1},
    {"MAIL_SENDER_FLAGS", 0x14ED0, 0x136C2},
    {"MAIL_SENT_REPRESENTING_FLAGS", 0x14ED1, 0x136C3},
    {"MAIL_RCVD_BY_FLAGS", 0x14ED2, 0x136C4},
    {"MAIL_RCVD_REPRESENTING_FLAGS", 0x14ED3, 0x136C5},
    {"MAIL_INET_MAIL_OVERRIDE_FORMAT", 0x14ED4, 0x136C6},
    {"MAIL_MSG_EDITOR_FORMAT", 0x14ED5, 0x136C7},
    {"MAIL_PROFILE_CONNECT_FLAGS", 0x14ED6, 0x136C8},
};
static_assert(sizeof kTypeRows / sizeof kTypeRows[0] == 82);

// Layout of the block, as offsets.
constexpr size_t kBlockSize = 10332;
constexpr size_t kTagTableSize = 1604;
constexpr size_t kTagEntrySize = 40;
constexpr size_t kTagCountAt = 1600;
constexpr size_t kOneAt = 4204;
constexpr size_t kTypeTableAt = 4208;
constexpr size_t kTypeEntrySize = 72;
constexpr size_t kTypeCountAt = kTypeTableAt + 6120;

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutName(std::vector<uint8_t>& b, size_t at, const char* name) {
  std::memcpy(&b[at], name, std::strlen(name));
}
void PutTag(std::vector<uint8_t>& b, size_t table, size_t slot, uint32_t kind, const char* name,
            int32_t value) {
  const size_t at = table * kTagTableSize + slot * kTagEntrySize;
  Put32(b, at, kind);
  PutName(b, at + 4, name);
  Put32(b, at + 36, static_cast<uint32_t>(value));
}

std::vector<uint8_t> ExpectedBlock() {
  std::vector<uint8_t> b(kBlockSize, 0);
  PutTag(b, 0, 0, 1, "p", -1);
  PutTag(b, 0, 1, 2, "begin_tag", -1);
  PutTag(b, 0, 2, 3, "end_tag", -1);
  Put16(b, kTagCountAt, 3);
  PutTag(b, 1, 0, 1, "type", 0);
  Put16(b, kTagTableSize + kTagCountAt, 0);
  Put32(b, kOneAt, 1);
  size_t slot = 0;
  for (const TypeRow& row : kTypeRows) {
    const size_t at = kTypeTableAt + slot++ * kTypeEntrySize;
    PutName(b, at, row.name);
    Put32(b, at + 64, row.leadCode);
    Put32(b, at + 68, row.markCode);
  }
  Put16(b, kTypeCountAt, 82);
  return b;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kGlobalsPadded = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kGlobalsPadded = true;
#else
constexpr bool kGlobalsPadded = false;
#endif
#else
constexpr bool kGlobalsPadded = false;
#endif

const uint8_t* ExportedBlock() {
  return reinterpret_cast<const uint8_t*>(LoadedFilter().exports().PSTFInit);
}

TEST(MarkupTables, ExportedBlockEqualsTheLayoutByteForByte) {
  const std::vector<uint8_t> expected = ExpectedBlock();
  const uint8_t* actual = ExportedBlock();
  size_t differing = 0;
  for (size_t i = 0; i < kBlockSize; ++i) {
    if (actual[i] != expected[i] && differing++ < 20) {
      ADD_FAILURE() << "PSTFInit byte " << i << ": 0x" << std::hex << int{actual[i]}
                    << ", expected 0x" << int{expected[i]};
    }
  }
  EXPECT_EQ(differing, 0u);
}

// A few places of the block written out as the bytes a host reads there, apart from the
// builder above: counts, the value 1, the -1 of a tag value, a name's NUL padding, the last row.
TEST(MarkupTables, BytesAtKnownOffsets) {
  struct Run {
    const char* shows;
    size_t at;
    std::vector<uint8_t> bytes;
  };
  const Run runs[] = {
      {"tag table 0, slot 0: kind 1, then \"p\" and its padding", 0, {1, 0, 0, 0, 'p', 0, 0, 0}},
      {"tag table 0, slot 0: value -1", 36, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"tag table 0, slot 2: kind 3 and \"end_tag\"",
       80,
       {3, 0, 0, 0, 'e', 'n', 'd', '_', 't', 'a', 'g', 0}},
      {"tag table 0, slot 3 is free", 120, std::vector<uint8_t>(40, 0)},
      {"tag table 0: count 3 and two zero bytes", 1600, {3, 0, 0, 0}},
      {"tag table 1, slot 0: kind 1, \"type\"", 1604, {1, 0, 0, 0, 't', 'y', 'p', 'e', 0}},
      {"tag table 1, slot 0: value 0; slot 1 free", 1640, std::vector<uint8_t>(44, 0)},
      {"tag table 1: count 0", 3204, {0, 0, 0, 0}},
      {"the zero stretch up to the value 1", 3208, std::vector<uint8_t>(996, 0)},
      {"the value 1, then the first type name",
       4204,
       {1, 0, 0, 0, 'M', 'A', 'I', 'L', '_', 'T', 'O', 0}},
      {"slot 0: leadCode and markCode",
       4208 + 64,
       {0x6A, 0x36, 0x01, 0x00, 0x6A, 0x36, 0x01, 0x00}},
      {"slot 66 ends its name with a space", 4208 + 66 * 72 + 27, {'R', ' ', 0}},
      {"slot 81: leadCode and markCode",
       4208 + 81 * 72 + 64,
       {0xD6, 0x4E, 0x01, 0x00, 0xC8, 0x36, 0x01, 0x00}},
      {"slots 82 to 84 are free", 4208 + 82 * 72, std::vector<uint8_t>(3 * 72, 0)},
      {"type table: count 82 and two zero bytes, the end of the block", 10328, {82, 0, 0, 0}},
  };
  const uint8_t* actual = ExportedBlock();
  for (const Run& r : runs) {
    ASSERT_LE(r.at + r.bytes.size(), kBlockSize) << r.shows;
    EXPECT_EQ(std::vector<uint8_t>(actual + r.at, actual + r.at + r.bytes.size()), r.bytes)
        << r.shows;
  }
}

TEST(MarkupTables, ExportedSymbolHasTheBlockSize) {
  Dl_info info{};
  ElfW(Sym)* sym = nullptr;
  ASSERT_NE(dladdr1(ExportedBlock(), &info, reinterpret_cast<void**>(&sym), RTLD_DL_SYMENT), 0);
  ASSERT_NE(sym, nullptr);
  EXPECT_STREQ(info.dli_sname, "PSTFInit");
  // AddressSanitizer pads each global with a redzone that the symbol's size counts.
  if (kGlobalsPadded) {
    EXPECT_GE(sym->st_size, kBlockSize);
  } else {
    EXPECT_EQ(sym->st_size, kBlockSize);
  }
  EXPECT_EQ(ELF64_ST_TYPE(sym->st_info), STT_OBJECT);
}

std::string BeginTag(const std::string& type) { return "<begin_tag type=\"" + type + "\">"; }

// Every row, reached through a begin_tag: the lookup finds the row by its name and the three
// calls carry its codes.
TEST(TypeLookup, EveryRowOpensItsFieldWithItsCodes) {
  for (const TypeRow& row : kTypeRows) {
    EXPECT_EQ(Decode(BeginTag(row.name)), Cat({Begin(row.leadCode, 0, row.markCode), End()}))
        << row.name;
  }
}

TEST(TypeLookup, NamesAreComparedAsExactBytes) {
  using namespace std::string_literals;
  const DecodeCase cases[] = {
      {"the last slot in use", BeginTag("MAIL_PROFILE_CONNECT_FLAGS"),
       Cat({Begin(0x14ED6, 0, 0x136C8), End()})},
      {"slot 66 with its trailing space", BeginTag("MAIL_INTERNET_ARTICLE_NUMBER "),
       Cat({Begin(0x14EC7, 0, 0x136B9), End()})},
      {"slot 66 without its trailing space matches nothing",
       BeginTag("MAIL_INTERNET_ARTICLE_NUMBER"), End()},
      {"slots 41 and 46 share a markCode but not a leadCode: 41",
       BeginTag("MAIL_SENDER_EMAIL_ADDRESS"), Cat({Begin(0x14EAE, 0, 0x136A5), End()})},
      {"46", BeginTag("MAIL_SENT_REPRESENTING_EMAIL_ADDRESS"),
       Cat({Begin(0x14EB3, 0, 0x136A5), End()})},
      {"slots 42 and 47 share a markCode: 42", BeginTag("MAIL_SENDER_ENTRYID"),
       Cat({Begin(0x14EAF, 0, 0x136A6), End()})},
      {"47", BeginTag("MAIL_SENT_REPRESENTING_ENTRYID"), Cat({Begin(0x14EB4, 0, 0x136A6), End()})},
      {"a name that an earlier name begins with is not taken for it: MAIL_CC_ME, not MAIL_CC",
       BeginTag("MAIL_CC_ME"), Cat({Begin(0x13684, 0, 0x13684), End()})},
      {"and the shorter name is not taken for the longer one", BeginTag("MAIL_CC"),
       Cat({Begin(0x1366B, 0, 0x1366B), End()})},
      {"case counts", BeginTag("mail_to"), End()},
      {"case counts in any letter", BeginTag("MAIL_To"), End()},
      {"no trimming of a trailing space", BeginTag("MAIL_TO "), End()},
      {"no trimming of a leading space", BeginTag(" MAIL_TO"), End()},
      {"a prefix of a name matches nothing", BeginTag("MAIL_"), End()},
      {"a name with more after it matches nothing", BeginTag("MAIL_TOX"), End()},
      {"the empty name matches nothing", BeginTag(""), End()},
      {"a NUL ends the value for the comparison", BeginTag("MAIL_TO\0junk"s),
       Cat({Begin(0x1366A, 0, 0x1366A), End()})},
      {"entities are decoded in the value before the lookup", BeginTag("MAIL_&TO"),
       Cat({Begin(0x1366A, 0, 0x1366A), End()})},
  };
  ExpectDecodes(cases);
}

TEST(TagLookup, NamesAreComparedAsExactBytes) {
  using namespace std::string_literals;
  const DecodeCase cases[] = {
      {"the three names", "</p><begin_tag type=\"MAIL_TO\"><end_tag>",
       Cat({Para(), Begin(0x1366A, 0, 0x1366A), FieldEnd(0), End()})},
      {"p in capitals", "</P>x", Cat({Chars("x"), End()})},
      {"begin_tag in capitals", "<BEGIN_TAG type=\"MAIL_TO\">", End()},
      {"end_tag in capitals", "<End_tag>", End()},
      {"the first five letters of begin_tag", "<begin type=\"MAIL_TO\">", End()},
      {"begin_tag with more letters", "<begin_tags type=\"MAIL_TO\">", End()},
      {"p with more letters", "</pp>", End()},
      {"end_tag less its last letter", "<end_ta>", End()},
      {"a NUL ends the name for the comparison", "</p\0zz>"s, Cat({Para(), End()})},
      {"an empty name", "</>x", Cat({Chars("x"), End()})},
  };
  ExpectDecodes(cases);
}

// The lookups read the exported block afresh at every tag, and take the first equal slot. These
// tests change the block through the exported object and put it back afterwards.
class ChangedTables : public ::testing::Test {
 protected:
  void SetUp() override { std::memcpy(saved_, block(), sizeof saved_); }
  void TearDown() override {
    std::memcpy(block(), saved_, sizeof saved_);
    EXPECT_EQ(std::memcmp(ExportedBlock(), ExpectedBlock().data(), kBlockSize), 0);
  }
  static PstfInitBlock* block() { return LoadedFilter().exports().PSTFInit; }

 private:
  uint8_t saved_[kBlockSize];
};

TEST_F(ChangedTables, TypeLookupTakesTheFirstEqualSlot) {
  // Slot 0 renamed to the name of slot 2: slot 0 is found first.
  std::strcpy(block()->types.entries[0].name, "MAIL_CC");
  EXPECT_EQ(Decode(BeginTag("MAIL_CC")), Cat({Begin(0x1366A, 0, 0x1366A), End()}));
  EXPECT_EQ(Decode(BeginTag("MAIL_TO")), End());
}

TEST_F(ChangedTables, TagLookupTakesTheFirstEqualSlot) {
  // Slot 0 (kind p) renamed end_tag: </end_tag> now ends a paragraph, <end_tag> closes nothing.
  std::strcpy(block()->tagTables[0].entries[0].name, "end_tag");
  EXPECT_EQ(Decode("<end_tag></end_tag>"), Cat({Para(), End()}));
}

// The tags a writer of documents usually spells, `<p>`, `</p>` and `<end_tag>`, are known by their
// bytes when sixteen follow in the buffer, yet what each does still comes from the kind of the
// entry its name finds. Each row is read with such a tail and without it (the scans and the
// byte-wise reader), in one buffer and in short host reads.
TEST_F(ChangedTables, TheUsualSpellingsActAsTheirEntriesSay) {
  auto& tags = block()->tagTables[0].entries;  // p, begin_tag, end_tag
  const std::string tail = "0123456789abcdefghij";
  const struct {
    const char* shows;
    size_t slot;
    int32_t kind;
    std::string tag;
    Lines calls;
  } rows[] = {
      {"p made an end_tag: <p> ends a field", 0, TAG_KIND_END, "<p>", FieldEnd(0)},
      {"p made an end_tag: </p> does nothing", 0, TAG_KIND_END, "</p>", {}},
      {"p made a begin_tag: <p> has no type, so opens nothing", 0, TAG_KIND_BEGIN, "<p>", {}},
      {"p made a begin_tag: </p> does nothing", 0, TAG_KIND_BEGIN, "</p>", {}},
      {"p of an unknown kind", 0, 9, "</p>", {}},
      {"end_tag made a p: <end_tag> does nothing", 2, TAG_KIND_P, "<end_tag>", {}},
      {"end_tag made a p: </end_tag> breaks", 2, TAG_KIND_P, "</end_tag>", Para()},
      {"end_tag made a begin_tag: nothing", 2, TAG_KIND_BEGIN, "<end_tag>", {}},
      {"end_tag of kind 0", 2, 0, "<end_tag>", {}},
  };
  for (const auto& row : rows) {
    const int32_t kind = tags[row.slot].kind;
    tags[row.slot].kind = row.kind;
    const DecodeCase cases[] = {
        {row.shows, row.tag + tail, Cat({row.calls, Chars(tail), End()})},
        {row.shows, row.tag + "x", Cat({row.calls, Chars("x"), End()})},
    };
    ExpectDecodes(cases);
    tags[row.slot].kind = kind;
  }
}

// The known begin_tag spelling too is looked up, by the two words of its name: what it does comes
// from the first slot in use whose name equals `begin_tag` up to a NUL, and from that slot's kind.
// Each row is read as the known spelling, as one that the scans read (a space before the `>`), and
// as the closing spelling, each with the tail and without it, in one buffer and in short host
// reads.
TEST_F(ChangedTables, TheBeginTagSpellingActsAsItsEntrySays) {
  using namespace std::string_literals;
  auto& table = block()->tagTables[0];  // p, begin_tag, end_tag
  const std::string tail = "0123456789abcdefghij";
  const Lines opens = Begin(0x1366A, 0, 0x1366A);  // MAIL_TO
  const struct {
    const char* shows;
    size_t slot;
    std::string name;  // put in the slot when not empty
    int32_t kind;      // given to the slot when not -1
    uint16_t count;    // the table's slots in use when not 0
    Lines opening, closing;
  } rows[] = {
      {.shows = "as shipped",
       .slot = 1,
       .name = "",
       .kind = -1,
       .count = 0,
       .opening = opens,
       .closing = {}},
      {.shows = "made an end_tag: ends a field",
       .slot = 1,
       .name = "",
       .kind = TAG_KIND_END,
       .count = 0,
       .opening = FieldEnd(0),
       .closing = {}},
      {.shows = "made a p: the closing one breaks",
       .slot = 1,
       .name = "",
       .kind = TAG_KIND_P,
       .count = 0,
       .opening = {},
       .closing = Para()},
      {.shows = "of kind 0",
       .slot = 1,
       .name = "",
       .kind = 0,
       .count = 0,
       .opening = {},
       .closing = {}},
      {.shows = "of an unknown kind",
       .slot = 1,
       .name = "",
       .kind = 9,
       .count = 0,
       .opening = {},
       .closing = {}},
      {.shows = "renamed in its last byte",
       .slot = 1,
       .name = "begin_tah",
       .kind = -1,
       .count = 0,
       .opening = {},
       .closing = {}},
      {.shows = "renamed to its first eight bytes",
       .slot = 1,
       .name = "begin_ta",
       .kind = -1,
       .count = 0,
       .opening = {},
       .closing = {}},
      {.shows = "renamed one byte longer",
       .slot = 1,
       .name = "begin_tags",
       .kind = -1,
       .count = 0,
       .opening = {},
       .closing = {}},
      {.shows = "its field going on past a NUL",
       .slot = 1,
       .name = "begin_tag\0zz"s,
       .kind = -1,
       .count = 0,
       .opening = opens,
       .closing = {}},
      {.shows = "out of the slots in use",
       .slot = 1,
       .name = "",
       .kind = -1,
       .count = 1,
       .opening = {},
       .closing = {}},
      {.shows = "moved ahead as an end_tag: the first slot wins",
       .slot = 0,
       .name = "begin_tag",
       .kind = TAG_KIND_END,
       .count = 0,
       .opening = FieldEnd(0),
       .closing = {}},
      {.shows = "in the last slot in use",
       .slot = 1,
       .name = "",
       .kind = -1,
       .count = 2,
       .opening = opens,
       .closing = {}},
  };
  for (const auto& row : rows) {
    PstfTagEntry& entry = table.entries[row.slot];
    const PstfTagEntry kept = entry;
    const uint16_t count = table.entryCount;
    if (!row.name.empty()) {
      std::memset(entry.name, 0, sizeof entry.name);
      std::memcpy(entry.name, row.name.data(), row.name.size());
    }
    if (row.kind != -1) entry.kind = row.kind;
    if (row.count != 0) table.entryCount = row.count;
    const std::string spellings[][2] = {
        {"<begin_tag type=\"MAIL_TO\">", "known"},
        {"<begin_tag type=\"MAIL_TO\" >", "scanned"},
    };
    for (const auto& [tag, how] : spellings) {
      const std::string shows = std::string(row.shows) + ", " + how;
      const std::string closingShows = shows + ", closing";
      const std::string closing = "</" + tag.substr(1);
      const DecodeCase cases[] = {
          {shows.c_str(), tag + tail, Cat({row.opening, Chars(tail), End()})},
          {shows.c_str(), tag + "x", Cat({row.opening, Chars("x"), End()})},
          {closingShows.c_str(), closing + tail, Cat({row.closing, Chars(tail), End()})},
          {closingShows.c_str(), closing + "x", Cat({row.closing, Chars("x"), End()})},
      };
      ExpectDecodes(cases);
    }
    entry = kept;
    table.entryCount = count;
  }
}

TEST_F(ChangedTables, LookupsSearchOnlyTheSlotsInUse) {
  block()->types.entryCount = 1;
  block()->tagTables[0].entryCount = 2;
  EXPECT_EQ(Decode(BeginTag("MAIL_TO") + BeginTag("MAIL_SUBJECT") + "<end_tag>"),
            Cat({Begin(0x1366A, 0, 0x1366A), End()}));
}

// Names of every length the value can carry, each in slot 8 behind near misses that agree with it
// in all but one place: its ending, its start, a byte in between, one byte more or less, and one
// whose field goes on past a NUL with the name's own last byte. Each slot has codes of its own;
// every name is found in the first slot that holds it up to a NUL.
TEST_F(ChangedTables, EveryNameLengthPassesItsNearMisses) {
  constexpr size_t kSlots = 9;
  auto& entries = block()->types.entries;
  for (size_t length = 1; length <= 63; ++length) {
    std::string name(length, 'a');
    for (size_t i = 0; i < length; ++i) name[i] = static_cast<char>('a' + (i * 7 + length) % 26);
    auto changed = [&](size_t at) {
      std::string n = name;
      n[at] = '#';
      return n;
    };
    std::vector<std::string> looked = {changed(length - 1), changed(0), changed(length / 2),
                                       name + "#", name.substr(0, length - 1)};
    std::memset(entries, 0, kSlots * sizeof entries[0]);
    for (size_t slot = 0; slot < kSlots; ++slot) {
      entries[slot].leadCode = static_cast<int32_t>(0x100 + slot);
      entries[slot].markCode = static_cast<int32_t>(0x200 + slot);
    }
    for (size_t slot = 0; slot < 5; ++slot) {
      std::memcpy(entries[slot].name, looked[slot].data(), looked[slot].size());
    }
    std::memcpy(entries[5].name, name.data(), length - 1);  // then a NUL and the last byte
    entries[5].name[length] = name[length - 1];
    std::memcpy(entries[8].name, name.data(), length);

    looked.push_back(name);
    for (const std::string& n : looked) {
      if (n.empty()) continue;
      size_t first = kSlots;
      for (size_t slot = 0; slot < kSlots && first == kSlots; ++slot) {
        if (std::strncmp(entries[slot].name, n.c_str(), sizeof entries[slot].name) == 0) {
          first = slot;
        }
      }
      ASSERT_LT(first, kSlots) << n;
      const auto code = static_cast<uint32_t>(first);
      EXPECT_EQ(Decode(BeginTag(n)), Cat({Begin(0x100 + code, 0, 0x200 + code), End()}))
          << "length " << length << ": \"" << n << "\"";
    }
  }
}

// The tag reader's limits, at the byte where they cut: only an entry as long as the limit shows
// whether a name was stored whole or cut one byte early or late.
TEST_F(ChangedTables, TagNamesAreCutAfterThirtyBytes) {
  const std::string a30(30, 'a');
  std::strcpy(block()->tagTables[0].entries[0].name, a30.c_str());  // kind p
  const DecodeCase cases[] = {
      {"29 bytes: no match", "</" + a30.substr(1) + ">x", Cat({Chars("x"), End()})},
      {"30 bytes: the entry", "</" + a30 + ">x", Cat({Para(), Chars("x"), End()})},
      {"31 bytes are cut to 30, and the rest is passed over", "</" + a30 + "a>x",
       Cat({Para(), Chars("x"), End()})},
      {"30 bytes and more letters", "</" + a30 + "bcd efg>x", Cat({Para(), Chars("x"), End()})},
  };
  ExpectDecodes(cases);

  // A 31-byte entry fits its field but is never reached.
  std::strcpy(block()->tagTables[0].entries[0].name, (a30 + "a").c_str());
  EXPECT_EQ(Decode("</" + a30 + "a>x"), Cat({Chars("x"), End()}));
}

TEST_F(ChangedTables, TypeValuesAreCutAfterSixtyFourCharacters) {
  const std::string x63(63, 'X');
  std::strcpy(block()->types.entries[0].name, x63.c_str());  // with the codes of MAIL_TO
  const Lines to = Cat({Begin(0x1366A, 0, 0x1366A), End()});
  const DecodeCase cases[] = {
      {"63 characters: the entry", BeginTag(x63), to},
      {"64 characters: no match", BeginTag(x63 + "Y"), End()},
      {"70 characters: cut at 64, no match", BeginTag(x63 + "YYYYYYY"), End()},
      {"63 characters and a raw >: the list ends before the value is complete",
       "<begin_tag type=\"" + x63 + ">", End()},
      {"62 characters and an entity as the 63rd", BeginTag(x63.substr(1) + "&amp;"), End()},
  };
  ExpectDecodes(cases);

  // The 63rd character may come from an entity.
  std::strcpy(block()->types.entries[0].name, (x63.substr(1) + "&").c_str());
  EXPECT_EQ(Decode(BeginTag(x63.substr(1) + "&amp;")), to);
}

// A host may rewrite the block. A count above a table's slots searches the slots and no further,
// and a name field without a NUL ends at the field's end: nothing outside PSTFInit is read (the
// sanitizer build would report it).
TEST_F(ChangedTables, RewrittenBlocksAreReadWithinTheirFields) {
  block()->tagTables[0].entryCount = 0xFFFF;
  block()->tagTables[1].entryCount = 0xFFFF;
  block()->types.entryCount = 0xFFFF;
  EXPECT_EQ(Decode("<zz>a" + BeginTag("NOPE") + BeginTag("MAIL_PROFILE_CONNECT_FLAGS") + "</p>"),
            Cat({Chars("a"), Begin(0x14ED6, 0, 0x136C8), Para(), End()}));
  {
    // Table 1 with its count raised: its slot 0 (kind p, "type") becomes reachable.
    Session s("</type>x<zz>y</p>");
    PstfSaveData d = s.Data();
    d.tagTable = 1;
    s.SetData(d);
    s.ReadToEnd();
    EXPECT_EQ(s.Output(), Cat({Para(), Chars("xy"), End()}));
  }

  const std::string x64(64, 'X');
  std::memcpy(block()->types.entries[0].name, x64.data(), 64);
  EXPECT_EQ(Decode(BeginTag(x64)), Cat({Begin(0x1366A, 0, 0x1366A), End()}));
  EXPECT_EQ(Decode(BeginTag(x64.substr(1) + "Y")), End());
  // The value is cut at 64 as well, so a longer run of the same letters reaches the entry too.
  EXPECT_EQ(Decode(BeginTag(x64 + "XX")), Cat({Begin(0x1366A, 0, 0x1366A), End()}));
}

// The same tag bytes read twice follow what the block holds at each reading: nothing of it is kept
// from one tag to the next. Here the host rewrites it from inside a routine, between two equal tags
// of one buffer, and again before it puts back a saved state to read the document once more.
TEST_F(ChangedTables, TheSameTagBytesFollowARewriteBetweenTwoReadings) {
  const std::string doc = BeginTag("MAIL_TO") + "</p>" + BeginTag("MAIL_TO");
  Session s(doc);
  s.recorder.breaks = tq::host::BreakScript::ByKind(1, 0);
  bool rewritten = false;
  s.recorder.onCall = [&](const tq::host::OutputCall& c) {
    if (c.id != SO_FIELDBEGIN || rewritten) return;
    // MAIL_TO now names slot 1, with the codes of MAIL_SUBJECT.
    std::strcpy(block()->types.entries[0].name, "MAIL_XX");
    std::strcpy(block()->types.entries[1].name, "MAIL_TO");
    rewritten = true;
  };
  const PstfSaveData start = s.Data();
  const Lines subject = Begin(0x1366D, 0, 0x1366D);
  s.ReadToEnd();
  EXPECT_EQ(s.Output(), Cat({Begin(0x1366A, 0, 0x1366A), Para(), subject, End()}));

  // p renamed: the </p> read again gives no break.
  std::strcpy(block()->tagTables[0].entries[0].name, "q");
  s.recorder.calls.clear();
  s.SetData(start);
  s.ReadToEnd();
  EXPECT_EQ(s.Output(), Cat({subject, subject, End()}));
}

// tagValue takes the value of the entry that the name matched, for opening and closing forms
// alike, before the tag's first output call; a name that matches nothing leaves it.
TEST_F(ChangedTables, TagValueIsTheMatchedEntrysValue) {
  block()->tagTables[0].entries[0].value = 100;  // p
  block()->tagTables[0].entries[1].value = 200;  // begin_tag
  block()->tagTables[0].entries[2].value = 300;  // end_tag
  Session s("<p>a<zz>b</begin_tag>c<begin_tag type=\"MAIL_TO\"><end_tag>d</p>e</P>f");
  std::vector<std::string> seen;
  s.recorder.onCall = [&](const host::OutputCall& c) {
    if (c.id == SO_READSTART || c.id == SO_LEADMARK || c.id == SO_FIELDBEGIN) return;
    seen.push_back(host::Describe(c) + " | " + std::to_string(DataOf(s.Proc()).tagValue));
  };
  s.ReadToEnd();
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "SO_CHAR 0x61 | 100",
                      "SO_CHAR 0x62 | 100",
                      "SO_CHAR 0x63 | 200",
                      "SO_LEADCODE 0x1366A | 200",
                      "SO_FIELDEND 0x290004 0 | 300",
                      "SO_CHAR 0x64 | 300",
                      "SO_BREAK 1 0 | 100",
                      "SO_CHAR 0x65 | 100",
                      "SO_CHAR 0x66 | 100",
                      "SO_BREAK 2 0 | 100",
                  }));
}

}  // namespace
}  // namespace tq::test
