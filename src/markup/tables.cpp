// PSTFInit, built at compile time from readable rows.
#include "markup/tables.h"

namespace {

struct TagRow {
  const char* name;
  int32_t kind;
  int32_t value;
};

struct TypeRow {
  const char* name;
  int32_t leadCode;
  int32_t markCode;
};

constexpr TagRow kTagTable0[] = {
    {"p", TAG_KIND_P, -1},
    {"begin_tag", TAG_KIND_BEGIN, -1},
    {"end_tag", TAG_KIND_END, -1},
};

// Table 1 is empty (count 0), yet its slot 0 carries this entry in the exported bytes.
constexpr TagRow kTagTable1Slot0 = {"type", TAG_KIND_P, 0};

constexpr TypeRow kTypes[] = {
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
    // The trailing space is part of the name.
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

constexpr size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];
constexpr size_t kTagCount0 = sizeof kTagTable0 / sizeof kTagTable0[0];
static_assert(kTypeCount == 82, "82 field types");
static_assert(kTypeCount <= PSTF_TYPE_TABLE_SLOTS && kTagCount0 <= PSTF_TAG_TABLE_SLOTS);

constexpr size_t Length(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// Not constexpr: reaching it during constant evaluation stops the build.
void NameDoesNotFitItsField() {}

// Copies a name into its fixed field; fails to compile when the name and its NUL do not fit.
template <size_t N>
constexpr void PutName(char (&field)[N], const char* name) {
  const size_t n = Length(name);
  if (n >= N) NameDoesNotFitItsField();
  for (size_t i = 0; i < n; ++i) field[i] = name[i];
}

constexpr PstfTagEntry MakeTagEntry(const TagRow& row) {
  PstfTagEntry e{};
  e.kind = row.kind;
  PutName(e.name, row.name);
  e.value = row.value;
  return e;
}

constexpr PstfInitBlock MakeInit() {
  PstfInitBlock b{};
  for (size_t i = 0; i < kTagCount0; ++i) b.tagTables[0].entries[i] = MakeTagEntry(kTagTable0[i]);
  b.tagTables[0].entryCount = kTagCount0;
  b.tagTables[1].entries[0] = MakeTagEntry(kTagTable1Slot0);
  b.tagTables[1].entryCount = 0;
  b.one = 1;
  for (size_t i = 0; i < kTypeCount; ++i) {
    PutName(b.types.entries[i].name, kTypes[i].name);
    b.types.entries[i].leadCode = kTypes[i].leadCode;
    b.types.entries[i].markCode = kTypes[i].markCode;
  }
  b.types.entryCount = kTypeCount;
  return b;
}

constexpr PstfInitBlock kInit = MakeInit();
static_assert(kInit.types.entries[66].name[28] == ' ', "slot 66 keeps its trailing space");
static_assert(kInit.types.entries[81].leadCode == 0x14ED6, "last type row");

// The block as hosts address it. The public header asserts every stretch, table and entry at the
// offset a host relies on; these add what it leaves implied (field sizes and the reserved words),
// so a change of a record that moves any byte stops the build rather than the host.
static_assert(sizeof(PstfInitBlock::tagTables) == 2 * sizeof(PstfTagTable), "tag table 1 at 1604");
static_assert(sizeof(PstfInitBlock::gap) == 996 && sizeof(PstfInitBlock::one) == 4);
static_assert(offsetof(PstfTagTable, entries) == 0 && sizeof(PstfTagTable::entries) == 40 * 40);
static_assert(sizeof(PstfTagTable::entryCount) == 2 && offsetof(PstfTagTable, reserved) == 1602);
static_assert(offsetof(PstfTypeTable, entries) == 0 && sizeof(PstfTypeTable::entries) == 85 * 72);
static_assert(sizeof(PstfTypeTable::entryCount) == 2 && offsetof(PstfTypeTable, reserved) == 6122);
static_assert(offsetof(PstfTagEntry, kind) == 0 && sizeof(PstfTagEntry::name) == 32);
static_assert(sizeof(PstfTagEntry::value) == 4 && offsetof(PstfTypeEntry, name) == 0);
static_assert(sizeof(PstfTypeEntry::name) == 64);

// The lookups take the first equal slot, so a repeated name would leave a row unreachable; two
// rows with one leadCode would give the host two fields it cannot tell apart.
constexpr bool SameName(const char* a, const char* b) {
  size_t i = 0;
  while (a[i] != '\0' && a[i] == b[i]) ++i;
  return a[i] == b[i];
}
constexpr bool RowsDistinct() {
  for (size_t i = 0; i < kTypeCount; ++i) {
    for (size_t j = i + 1; j < kTypeCount; ++j) {
      if (SameName(kTypes[i].name, kTypes[j].name)) return false;
      if (kTypes[i].leadCode == kTypes[j].leadCode) return false;
    }
  }
  for (size_t i = 0; i < kTagCount0; ++i) {
    for (size_t j = i + 1; j < kTagCount0; ++j) {
      if (SameName(kTagTable0[i].name, kTagTable0[j].name)) return false;
    }
  }
  return true;
}
static_assert(RowsDistinct(), "every name and every leadCode once");

}  // namespace

extern "C" {
// Writable, as hosts expect, yet filled in by the compiler: no code runs to set it up.
constinit PstfInitBlock PSTFInit = kInit;
}
