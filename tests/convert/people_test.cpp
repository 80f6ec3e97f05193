// Fields' text split into the people it names, the way mail exports write them, and the sender
// of a message found among the fields that can name one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/mail_people.h"
#include "convert/mail_sender.h"

namespace pstf::convert {
namespace {

// Checks how a field's text is split into people, which strings count as a mail address, how From,
// Sender and envelope are chosen, and how notes on fields are worded. The split rows pair a text
// with the exact people expected, in order, and the test compares them one by one. The sender rows
// go through Gather, which runs MAIL_FROM through the same SplitPeople before DeriveSenders sees
// the result, so a change in splitting can fail those rows too. The tests share constants and
// helpers but no changing state.
struct Expected {
  std::string name;
  std::string address;  // empty: a name alone
  // Stays No in rows that expect an address; a row that expects none has to give the reason here.
  NameOnly why = NameOnly::No;
  bool controls = false;  // control characters in its name were written as spaces
};

struct SplitCase {
  const char* what;
  std::string text;
  std::vector<Expected> people;
};

// GoogleTest finds this by the type's namespace and prints the row's label with a failure; without
// it the parameter would show as raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.what; }

class SplitPeopleTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitPeopleTest, NamesEveryPerson) {
  const SplitCase& c = GetParam();
  const std::vector<Person> got = SplitPeople(c.text);
  // Stops the test on a wrong count, since the loop below indexes both lists by the same number.
  ASSERT_EQ(got.size(), c.people.size()) << c.text;
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].box.name, c.people[i].name);
    EXPECT_EQ(got[i].box.address, c.people[i].address);
    EXPECT_EQ(got[i].nameOnly, c.people[i].why);
    EXPECT_EQ(got[i].controlsInName, c.people[i].controls);
  }
}

constexpr auto kNoAddress = NameOnly::NoAddress;
constexpr auto kNotAnAddress = NameOnly::NotAnAddress;
constexpr auto kDecoded = NameOnly::ReadersDecode;
constexpr auto kUnclosed = NameOnly::QuotesUnclosed;
// Holds no at sign, so it can never read as an address. Bare, it is kept whole as the name; in
// brackets after "Jane Doe" it is dropped and only that name stays. Both give NotAnAddress, not
// NoAddress.
const std::string kDn = "/O=ORG/OU=EXCHANGE ADMINISTRATIVE GROUP/CN=RECIPIENTS/CN=JDOE";

INSTANTIATE_TEST_SUITE_P(
    ExportForms, SplitPeopleTest,
    testing::Values(
        SplitCase{"an address alone",
                  "records@harrowgate-logistics.example",
                  {{"", "records@harrowgate-logistics.example"}}},
        SplitCase{"a name and an address",
                  "Aegean Crossings Travel <bookings@aegean-crossings.example>",
                  {{"Aegean Crossings Travel", "bookings@aegean-crossings.example"}}},
        SplitCase{"parentheses in a name",
                  "陈静 (Chen Jing) <chen.jing@h.example>",
                  {{"陈静 (Chen Jing)", "chen.jing@h.example"}}},
        SplitCase{"a semicolon list",
                  "Øystein Brekke <o.b@h.example>; Marisol Quintana <m.q@h.example>",
                  {{"Øystein Brekke", "o.b@h.example"}, {"Marisol Quintana", "m.q@h.example"}}},
        SplitCase{"a comma after the last",
                  "a@x.example, b@x.example,",
                  {{"", "a@x.example"}, {"", "b@x.example"}}},
        SplitCase{"Last, First before its address",
                  "Doe, Jane <j.doe@example.org>",
                  {{"Doe, Jane", "j.doe@example.org"}}},
        SplitCase{"Last, First people in a comma list",
                  "Doe, Jane <j.doe@example.org>, Roe, Richard <r.roe@example.org>",
                  {{"Doe, Jane", "j.doe@example.org"}, {"Roe, Richard", "r.roe@example.org"}}},
        SplitCase{"Last, First people in a semicolon list",
                  "Doe, Jane <j.doe@example.org>;Roe, Richard;",
                  {{"Doe, Jane", "j.doe@example.org"}, {"Roe, Richard", "", kNoAddress}}},
        SplitCase{
            "double quotes", "\"Doe, Jane\" <jane@x.example>", {{"Doe, Jane", "jane@x.example"}}},
        SplitCase{"escapes in double quotes",
                  "\"say \\\"hi\\\"\" <q@x.example>",
                  {{"say \"hi\"", "q@x.example"}}},
        SplitCase{"single quotes",
                  "'Siobhán O'Neill' <s.oneill@x.example>",
                  {{"Siobhán O'Neill", "s.oneill@x.example"}}},
        SplitCase{"an address then its name in parentheses",
                  "j.doe@example.org (Jane Doe), r.roe@example.org (Roe, Richard)",
                  {{"Jane Doe", "j.doe@example.org"}, {"Roe, Richard", "r.roe@example.org"}}},
        SplitCase{
            "an address in brackets alone", "<j.doe@example.org>", {{"", "j.doe@example.org"}}},
        SplitCase{"a display name that is the address",
                  "j.doe@example.org <j.doe@example.org>",
                  {{"j.doe@example.org", "j.doe@example.org"}}},
        SplitCase{"a name alone", "Zoë Müller", {{"Zoë Müller", "", kNoAddress}}},
        SplitCase{
            "Last, First alone is one name", "Müller, Zoë", {{"Müller, Zoë", "", kNoAddress}}},
        SplitCase{"a directory name", kDn, {{kDn, "", kNotAnAddress}}},
        SplitCase{"a directory name in brackets",
                  "Jane Doe <" + kDn + ">",
                  {{"Jane Doe", "", kNotAnAddress}}},
        SplitCase{"addresses beyond ASCII",
                  "Jürgen Groß <jürgen@exämple.de>; eleni@παράδειγμα.ελ",
                  {{"Jürgen Groß", "jürgen@exämple.de"}, {"", "eleni@παράδειγμα.ελ"}}},
        SplitCase{"line ends separate people",
                  "a@h.example\nBcc: victim@example.org\n",
                  {{"", "a@h.example"}, {"Bcc: victim@example.org", "", kNotAnAddress}}},
        SplitCase{"a name and an address with no separator",
                  "a@x.example, Just A Name",
                  {{"", "a@x.example"}, {"Just A Name", "", kNoAddress}}},
        SplitCase{"two bracketed addresses with no separator",
                  "A <a@x.example> B <b@x.example>",
                  {{"A", "a@x.example"}, {"B", "b@x.example"}}},
        SplitCase{"text after the brackets joins the name",
                  "Name <a@x.example> (Sales)",
                  {{"Name (Sales)", "a@x.example"}}},
        SplitCase{"no address in the brackets",
                  "not an address <nobody>",
                  {{"not an address", "", kNotAnAddress}}},
        SplitCase{"an encoded-word look-alike in the domain",
                  "ceo@=?utf-8?q?bank=2Eexample?=",
                  {{"ceo@=?utf-8?q?bank=2Eexample?=", "", kDecoded}}},
        SplitCase{"an encoded-word look-alike in brackets",
                  "Boss <=?utf-8?q?alice?=@corp.example>",
                  {{"Boss", "", kDecoded}}},
        SplitCase{"brackets that do not close take no other person",
                  "a@x.example; <<nobody>>; b@x.example",
                  {{"", "a@x.example"}, {"<<nobody>>", "", kUnclosed}, {"", "b@x.example"}}},
        SplitCase{"a quote that does not close keeps its address",
                  "\"Doe, Jane <j.doe@example.org>",
                  {{"\"Doe, Jane", "j.doe@example.org"}}},
        SplitCase{"an opening bracket alone", "<a@x.example", {{"<a@x.example", "", kUnclosed}}},
        SplitCase{"two at signs", "a@@x.example", {{"a@@x.example", "", kNotAnAddress}}},
        SplitCase{"two dots", "a..b@x.example", {{"a..b@x.example", "", kNotAnAddress}}},
        SplitCase{"control characters in names",
                  "\"Doe\tJane\" <j.doe@example.org>; \"Roe\n\rRichard\"",
                  {{"Doe Jane", "j.doe@example.org", NameOnly::No, true},
                   {"Roe Richard", "", kNoAddress, true}}},
        SplitCase{"quotes around nothing",
                  "\"\"; ''",
                  {{"\"\"", "", kNoAddress}, {"''", "", kNoAddress}}},
        SplitCase{"duplicates stay",
                  "a@x.example; a@x.example",
                  {{"", "a@x.example"}, {"", "a@x.example"}}},
        SplitCase{"nothing but separators and blanks", " ; ,\n ", {}}, SplitCase{"empty", "", {}}),
    [](const testing::TestParamInfo<SplitCase>& param) {
      // Test names may hold only letters, digits and underscores, so "Last, First alone is one
      // name" becomes Last__First_alone_is_one_name. They must also be unique, so two labels may
      // not differ in punctuation alone.
      std::string name;
      for (const char c : std::string(param.param.what)) name += std::isalnum(c) ? c : '_';
      return name;
    });

TEST(IsMailAddress, TakesWhatReadersReadBackAsTheSameAddress) {
  // A domain needs no dot, and letters beyond ASCII pass on both sides. The row of symbols has "="
  // and "?" apart, with "^" between them; side by side they would open an encoded word, which is
  // why "a=?@b" is among the refused.
  for (const char* good : {"a@b", "Ana.Lima+q3@Corp.Example", "jürgen@exämple.de",
                           "!#$%&'*+-/=^?_`{|}~@x.example", "misaki@例え.jp"}) {
    EXPECT_TRUE(IsMailAddress(good)) << good;
  }
  // 64 + 1 + 190 = 255 bytes of plain letters around one at sign, so nothing but length can make
  // it fail.
  const std::string tooLong = std::string(64, 'a') + "@" + std::string(190, 'b');
  // Quoted local parts and bracketed IP domains are refused although mail syntax knows them. The
  // escapes stand for characters a reader cannot see or tell from a blank, then for bytes that are
  // not UTF-8: 0xff never occurs in it, and 0xc3 needs a second byte that the at sign is not.
  for (const std::string& bad : std::vector<std::string>{"",
                                                         "a",
                                                         "@b",
                                                         "a@",
                                                         "a b@c",
                                                         "a@b..c",
                                                         ".a@b",
                                                         "a@b.",
                                                         "\"a\"@b",
                                                         "a@[1.2.3.4]",
                                                         "ceo@=?utf-8?q?bank=2Eexample?=",
                                                         "=?utf-8?q?alice?=@corp.example",
                                                         "a=?@b",
                                                         "zero\u200bwidth@x.example",
                                                         "rtl\u202eoverride@x.example",
                                                         "bom\ufeff@x.example",
                                                         "nbsp\u00a0@x.example",
                                                         "c1\u0085@x.example",
                                                         "ideographic\u3000space@x.example",
                                                         "bad\xff@x.example",
                                                         "cut\xc3@x.example",
                                                         tooLong}) {
    EXPECT_FALSE(IsMailAddress(bad)) << bad;
  }
}

struct SenderCase {
  const char* what;
  std::vector<std::pair<const char*, const char*>> fields;  // MAIL_FROM, or the other types
  // A fourth form, "(fields)", means that From stays as the MAIL_FROM fields give it, with no
  // mailbox derived in its place.
  const char* from;    // "name <address>", "name :;", or "nobody"
  const char* sender;  // "name <address>" or "" for none
  const char* envelope;
  size_t notes;
};

// The sender fields of a case as the message writer gathers them.
SenderFields Gather(const SenderCase& c) {
  SenderFields f;
  // Numbers the fields 0, 1, 2 in row order as their offsets; a MAIL_FROM uses up a number too.
  int64_t at = 0;
  // A type that no branch below knows is skipped without a failure, so a new field type in a row
  // needs its own branch here.
  for (const auto& [type, text] : c.fields) {
    // Copied into a string so that == compares characters; on two char pointers it would compare
    // addresses.
    const std::string t = type;
    const FieldValue v{text, at++};
    if (t == "MAIL_FROM") {
      for (const Person& p : SplitPeople(text)) {
        if (!f.firstFrom) f.firstFrom = p;
        if (!f.firstFromAddress && !p.box.address.empty()) f.firstFromAddress = p.box.address;
        ++f.fromPeople;
      }
    } else if (t == "MAIL_SENT_REPRESENTING_EMAIL_ADDRESS") {
      f.representingAddress = v;
    } else if (t == "MAIL_SENT_REPRESENTING_ADDRTYPE") {
      f.representingType = v;
    } else if (t == "MAIL_SENDER_NAME") {
      f.senderName = v;
    } else if (t == "MAIL_SENDER_EMAIL_ADDRESS") {
      f.senderAddress = v;
    } else if (t == "MAIL_SENDER_ADDRTYPE") {
      f.senderType = v;
    }
  }
  return f;
}

std::string Shown(const Mailbox& box) {
  return box.address.empty() ? box.name + " :;" : box.name + " <" + box.address + ">";
}

TEST(DeriveSenders, FromEveryFieldThatNamesASender) {
  const SenderCase cases[] = {
      {"MAIL_FROM as it is", {{"MAIL_FROM", "a@x.example"}}, "(fields)", "", "a@x.example", 0},
      {"a name in MAIL_FROM takes the represented sender's address",
       {{"MAIL_FROM", "Jane Doe"}, {"MAIL_SENT_REPRESENTING_EMAIL_ADDRESS", "j@x.example"}},
       "Jane Doe <j@x.example>",
       "",
       "j@x.example",
       0},
      {"not when that address is of another kind",
       {{"MAIL_FROM", "Jane Doe"},
        {"MAIL_SENT_REPRESENTING_EMAIL_ADDRESS", "/O=ORG/CN=JDOE"},
        {"MAIL_SENT_REPRESENTING_ADDRTYPE", "EX"}},
       "(fields)",
       "",
       "MAILER-DAEMON",
       0},
      {"or the sending agent's address where the agent has that name",
       {{"MAIL_FROM", "Jane Doe"},
        {"MAIL_SENDER_NAME", "Jane Doe"},
        {"MAIL_SENDER_EMAIL_ADDRESS", "j@x.example"},
        {"MAIL_SENDER_ADDRTYPE", "smtp"}},
       "Jane Doe <j@x.example>",
       "",
       "j@x.example",
       0},
      {"the represented sender alone",
       {{"MAIL_SENT_REPRESENTING_ADDRTYPE", "SMTP"},
        {"MAIL_SENT_REPRESENTING_EMAIL_ADDRESS", " <j@x.example> "}},
       " <j@x.example>",
       "",
       "j@x.example",
       0},
      {"the represented sender, named by the agent that is the same mailbox",
       {{"MAIL_SENT_REPRESENTING_EMAIL_ADDRESS", "J@x.example"},
        {"MAIL_SENDER_NAME", "Jane Doe"},
        {"MAIL_SENDER_EMAIL_ADDRESS", "j@X.example"}},
       "Jane Doe <J@x.example>",
       "",
       "J@x.example",
       0},
      {"a represented sender of another kind is a name",
       {{"MAIL_SENT_REPRESENTING_EMAIL_ADDRESS", "/O=ORG/CN=JDOE"},
        {"MAIL_SENT_REPRESENTING_ADDRTYPE", "EX"}},
       "/O=ORG/CN=JDOE :;",
       "",
       "MAILER-DAEMON",
       1},
      {"the sending agent alone",
       {{"MAIL_SENDER_NAME", "Jane Doe"}, {"MAIL_SENDER_EMAIL_ADDRESS", "j@x.example"}},
       "Jane Doe <j@x.example>",
       "",
       "j@x.example",
       0},
      {"the sending agent of another kind",
       {{"MAIL_SENDER_NAME", "Jane Doe"},
        {"MAIL_SENDER_EMAIL_ADDRESS", "/O=ORG/CN=JDOE"},
        {"MAIL_SENDER_ADDRTYPE", "EX"}},
       "Jane Doe :;",
       "",
       "MAILER-DAEMON",
       1},
      {"the sending agent's address alone",
       {{"MAIL_SENDER_EMAIL_ADDRESS", "j@x.example"}},
       " <j@x.example>",
       "",
       "j@x.example",
       0},
      {"Sender where the agent differs from From",
       {{"MAIL_FROM", "f@x.example"},
        {"MAIL_SENDER_NAME", "Office"},
        {"MAIL_SENDER_EMAIL_ADDRESS", "office@x.example"}},
       "(fields)",
       "Office <office@x.example>",
       "f@x.example",
       0},
      {"no Sender that repeats From",
       {{"MAIL_FROM", "F <f@x.example>"}, {"MAIL_SENDER_EMAIL_ADDRESS", "F@X.example"}},
       "(fields)",
       "",
       "f@x.example",
       0},
      {"no Sender of an address that is none",
       {{"MAIL_FROM", "f@x.example"},
        {"MAIL_SENDER_EMAIL_ADDRESS", "office@=?utf-8?q?x=2Eexample?="}},
       "(fields)",
       "",
       "f@x.example",
       1},
      {"Sender of a name alone in From",
       {{"MAIL_FROM", "Team"}, {"MAIL_SENDER_EMAIL_ADDRESS", "office@x.example"}},
       "(fields)",
       " <office@x.example>",
       "office@x.example",
       0},
      {"nothing names a sender",
       {{"MAIL_SENDER_ADDRTYPE", "SMTP"}},
       "nobody",
       "",
       "MAILER-DAEMON",
       0},
  };
  for (const SenderCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, because count() would otherwise add up over the table.
    ConversionNotes notes;
    const Senders s = DeriveSenders(Gather(c), notes);
    // The two flags are asked before s.from is shown, as that mailbox is what a case expects only
    // when neither is set.
    const std::string from = s.nobody ? "nobody" : s.fromFields ? "(fields)" : Shown(s.from);
    EXPECT_EQ(from, c.from);
    EXPECT_EQ(s.sender ? Shown(*s.sender) : "", c.sender);
    EXPECT_EQ(s.envelope, c.envelope);
    EXPECT_EQ(notes.count(), c.notes);
  }
}

TEST(ConversionNotes, QuoteTheFieldShortAndSayWhy) {
  // Keeps at most two notes; the third below is counted only.
  ConversionNotes notes(2);
  // The blank at the end of the type is deliberate: the message expected below has the colon right
  // after the name.
  notes.Add(40, "MAIL_INTERNET_ARTICLE_NUMBER ", "x", "is not a number");
  // 59 bytes of "a" and the two of "ä" make 61, one over the 60 allowed, so the quote ends after
  // the 59.
  notes.Add(7, "MAIL_TO", std::string(59, 'a') + "ä" + std::string(10, 'b'), "has no address");
  // Offset 9 lies before 40, yet this note is the one not kept: the places go by order of adding,
  // not by offset.
  notes.Add(9, "MAIL_CC", "c", "counted, not kept");
  // Needed before the checks by index, since the notes were added as 40, then 7.
  notes.SortByOffset();
  ASSERT_EQ(notes.kept().size(), 2u);
  EXPECT_EQ(notes.count(), 3u);
  EXPECT_EQ(notes.kept()[0].offset, 7);
  // Cut before the character that would pass 60 bytes, not inside it.
  EXPECT_EQ(notes.kept()[0].message, "MAIL_TO: \"" + std::string(59, 'a') + "...\" has no address");
  EXPECT_EQ(notes.kept()[1].message, "MAIL_INTERNET_ARTICLE_NUMBER: \"x\" is not a number");
}

}  // namespace
}  // namespace pstf::convert
