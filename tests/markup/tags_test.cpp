// Tags and fields: the attribute reader, closing forms, the tag reader's limits, the field number
// and the tag position, and the save data that steers them.
#include <string>

#include "markup/markup_support.h"

namespace tq::test {
namespace {

using namespace std::string_literals;

// The middle argument is the field number, fixed at 0 here, so kTo and kCc fit only documents
// where no `<end_tag>` came before the field. Cases with later fields build their own Begin, as
// the second of three fields does with number 1.
const Lines kTo = Begin(0x1366A, 0, 0x1366A);
const Lines kCc = Begin(0x1366B, 0, 0x1366B);

// Filler that brings a name or value to an exact length, so a case can sit just below, at or past
// a limit: 30 bytes for a tag name, 45 for an attribute name, 64 characters for an attribute
// value.
std::string Repeat(char c, size_t n) { return std::string(n, c); }

// The number moves on at `<end_tag>`, not at `<begin_tag>`, and the reader does no pairing of the
// two. That is why an `<end_tag>` with no field open still uses up a number, and why two fields
// opened in a row share one.
TEST(Fields, OpenAndClose) {
  // In the case of the closing forms, `</begin_tag ...>` and `</end_tag>` come first and the plain
  // `<end_tag>` after them still reports 0: a number used up by either form would show there as 1.
  // In the unknown type case the field is missing, but its `<end_tag>` is sent all the same, so a
  // host can get a field end without a begin.
  const DecodeCase cases[] = {
      {"a field with its codes and number", "<begin_tag type=\"MAIL_SUBJECT\">Hi<end_tag>",
       Cat({Begin(0x1366D, 0, 0x1366D), Chars("Hi"), FieldEnd(0), End()})},
      {"leadCode and markCode differ", "<begin_tag type=\"MAIL_PRIORITY\">",
       Cat({Begin(0x14E8D, 0, 0x136A9), End()})},
      {"three fields number 0, 1, 2",
       "<begin_tag type=\"MAIL_TO\">a<end_tag><begin_tag type=\"MAIL_CC\">b<end_tag>"
       "<begin_tag type=\"MAIL_BCC\">c<end_tag>",
       Cat({kTo, Chars("a"), FieldEnd(0), Begin(0x1366B, 1, 0x1366B), Chars("b"), FieldEnd(1),
            Begin(0x1366C, 2, 0x1366C), Chars("c"), FieldEnd(2), End()})},
      {"<end_tag> without a begin_tag still closes and counts", "<end_tag><end_tag>",
       Cat({FieldEnd(0), FieldEnd(1), End()})},
      {"two begin_tags without <end_tag> between carry the same number",
       "<begin_tag type=\"MAIL_TO\"><begin_tag type=\"MAIL_CC\"><end_tag>",
       Cat({kTo, kCc, FieldEnd(0), End()})},
      {"an unknown type opens nothing; <end_tag> acts as usual",
       "<begin_tag type=\"UNKNOWN\">x<end_tag>", Cat({Chars("x"), FieldEnd(0), End()})},
      {"text between fields is text", "a\n<begin_tag type=\"MAIL_TO\">b<end_tag>\nc",
       Cat({Chars("a"), Para(), kTo, Chars("b"), FieldEnd(0), Para(), Chars("c"), End()})},
      {"<end_tag/> closes a field", "<end_tag/>x", Cat({FieldEnd(0), Chars("x"), End()})},
      {"<end_tag> with attributes closes a field", "<end_tag foo=\"bar\">x",
       Cat({FieldEnd(0), Chars("x"), End()})},
      {"closing forms of the field tags give nothing and do not count",
       "</begin_tag type=\"MAIL_TO\"></end_tag><end_tag>", Cat({FieldEnd(0), End()})},
      {"a begin_tag without attributes opens nothing", "<begin_tag>x", Cat({Chars("x"), End()})},
      {"<begin_tag/>", "<begin_tag/>x", Cat({Chars("x"), End()})},
      {"an attribute without =", "<begin_tag type>x", Cat({Chars("x"), End()})},
      {"an attribute without a value", "<begin_tag type=>x", Cat({Chars("x"), End()})},
      {"a / ends the tag name; the attributes follow it", "<begin_tag/type=\"MAIL_TO\">",
       Cat({kTo, End()})},
  };
  ExpectDecodes(cases);
}

TEST(Attributes, QuotesAndWhiteSpace) {
  // White space is dropped only while an attribute name is being collected. So `t y p e` becomes
  // `type`, and `foo type` becomes `footype`, which matches nothing. Once the `=` is read, the
  // very next byte must be a quote; a space there fails the attribute and the rest of the tag is
  // passed over. The `s` suffix on the NUL case matters: a plain literal turned into a std::string
  // would end at the NUL and lose the `x="MAIL_TO">` behind it.
  const DecodeCase cases[] = {
      {"apostrophes", "<begin_tag type='MAIL_TO'>x", Cat({kTo, Chars("x"), End()})},
      {"either quote closes: double then apostrophe", "<begin_tag type=\"MAIL_TO'>x",
       Cat({kTo, Chars("x"), End()})},
      {"either quote closes: apostrophe then double", "<begin_tag type='MAIL_TO\">x",
       Cat({kTo, Chars("x"), End()})},
      {"space before the =", "<begin_tag type =\"MAIL_TO\">", Cat({kTo, End()})},
      {"spaces inside the name are dropped", "<begin_tag t y p e=\"MAIL_TO\">", Cat({kTo, End()})},
      {"a line feed after the tag name gives no break", "<begin_tag\ntype=\"MAIL_TO\">x",
       Cat({kTo, Chars("x"), End()})},
      {"tabs and line ends around the name give no break", "<begin_tag\r\n\ttype\r\n=\"MAIL_TO\">",
       Cat({kTo, End()})},
      {"a line end inside another value gives no break",
       "<begin_tag x=\"a\r\nb\" type=\"MAIL_TO\">", Cat({kTo, End()})},
      {"a space after the = fails; the tag ends at its own >", "<begin_tag type= \"MAIL_TO\">x",
       Cat({Chars("x"), End()})},
      {"spaces around the = fail", "<begin_tag type = \"MAIL_TO\">x", Cat({Chars("x"), End()})},
      {"an attribute without = runs into the next name", "<begin_tag foo type=\"MAIL_TO\">x",
       Cat({Chars("x"), End()})},
      {"the first type attribute decides: CC",
       "<begin_tag id=\"7\" type=\"MAIL_CC\" type=\"MAIL_BCC\">", Cat({kCc, End()})},
      {"the first type attribute decides: an unknown type",
       "<begin_tag type=\"XYZ\" type=\"MAIL_CC\">", End()},
      {"attributes after the type attribute are never looked at", "<begin_tag type=\"MAIL_TO\" x=>",
       Cat({kTo, End()})},
      {"a NUL in an attribute name hides the rest of it", "<begin_tag type\0x=\"MAIL_TO\">"s,
       Cat({kTo, End()})},
  };
  ExpectDecodes(cases);
}

// Each byte means something different in a tag name, an attribute name and an attribute value.
// A closing p shows where a tag name ended (a break only for the name "p"); the MAIL_TO field
// shows whether an attribute name or value was read as written.
TEST(Tags, CharacterClassesOfEachPlace) {
  // How to read the results: a byte stored in a tag name turns `p` into some other name, so the
  // Para is missing and only `y` comes out; a byte stored in an attribute name or in the type
  // value makes the match fail, so kTo is missing. Space, tab, line feed and carriage return end a
  // tag name but are dropped from an attribute name, while vertical tab and form feed are stored
  // in both. `/` ends a tag name and the attribute list but is plain data in a value. A raw `>`
  // ends all three places.
  const DecodeCase cases[] = {
      // In a tag name.
      {"tag name: a space ends it", "</p x>y", Cat({Para(), Chars("y"), End()})},
      {"tag name: a line feed ends it", "</p\n>y", Cat({Para(), Chars("y"), End()})},
      {"tag name: a carriage return ends it", "</p\r>y", Cat({Para(), Chars("y"), End()})},
      {"tag name: a tab ends it", "</p\tx>y", Cat({Para(), Chars("y"), End()})},
      {"tag name: a vertical tab is stored", "</p\v>y", Cat({Chars("y"), End()})},
      {"tag name: another control byte is stored", "</p\x01 x>y", Cat({Chars("y"), End()})},
      {"tag name: a control byte after a NUL is passed over with the name",
       std::string("</p\0\x01 x>y", 9), Cat({Para(), Chars("y"), End()})},
      {"tag name: a form feed is stored", "</p\f>y", Cat({Chars("y"), End()})},
      {"tag name: = is stored", "</p=1>y", Cat({Chars("y"), End()})},
      {"tag name: a double quote is stored", "</p\">y", Cat({Chars("y"), End()})},
      {"tag name: an apostrophe is stored", "</p'>y", Cat({Chars("y"), End()})},
      {"tag name: & is stored, no entity is decoded", "</p&>y", Cat({Chars("y"), End()})},
      {"tag name: a byte above 127 is stored", "</p\xC3\xA9>y", Cat({Chars("y"), End()})},
      {"tag name: the > is pushed back and ends the tag", "</p>>y",
       Cat({Para(), Chars(">y"), End()})},
      // In an attribute name.
      {"attribute name: a vertical tab is stored, not dropped", "<begin_tag \vtype=\"MAIL_TO\">y",
       Cat({Chars("y"), End()})},
      {"attribute name: a form feed is stored", "<begin_tag type\f=\"MAIL_TO\">y",
       Cat({Chars("y"), End()})},
      {"attribute name: a quote is stored", "<begin_tag t'ype=\"MAIL_TO\">y",
       Cat({Chars("y"), End()})},
      {"attribute name: & is stored, no entity is decoded", "<begin_tag &type=\"MAIL_TO\">y",
       Cat({Chars("y"), End()})},
      {"attribute name: / ends the list and the rest of the tag is passed over",
       "<begin_tag type/=\"MAIL_TO\">y", Cat({Chars("y"), End()})},
      {"attribute name: > ends the list and is pushed back, so it ends the tag",
       "<begin_tag ty>pe=\"MAIL_TO\">", Cat({Chars("pe=\"MAIL_TO\">"), End()})},
      {"after the =: > is pushed back and ends the tag", "<begin_tag type=>\"y\">",
       Cat({Chars("\"y\">"), End()})},
      {"after the =: a byte other than a quote opens no value", "<begin_tag type=x\"MAIL_TO\">y",
       Cat({Chars("y"), End()})},
      // In an attribute value.
      {"value: a space is stored", "<begin_tag type=\"MAIL_TO \">y", Cat({Chars("y"), End()})},
      {"value: a tab is stored", "<begin_tag type=\"\tMAIL_TO\">y", Cat({Chars("y"), End()})},
      {"value: a line feed is stored", "<begin_tag type=\"MAIL_TO\n\">y", Cat({Chars("y"), End()})},
      {"value: a vertical tab is stored", "<begin_tag type=\"MAIL_TO\v\">y",
       Cat({Chars("y"), End()})},
      {"value: white space does not end another value",
       "<begin_tag x=\"a b\tc\" type=\"MAIL_TO\">y", Cat({kTo, Chars("y"), End()})},
      {"value: / and = do not end it", "<begin_tag x=\"a/b=c\" type=\"MAIL_TO\">y",
       Cat({kTo, Chars("y"), End()})},
      {"value: a byte above 127 is stored undecoded", "<begin_tag x=\"\xC3\" type=\"MAIL_TO\">y",
       Cat({kTo, Chars("y"), End()})},
      {"value: an apostrophe ends a double-quoted value", "<begin_tag type=\"MAIL_TO'x\">y",
       Cat({kTo, Chars("y"), End()})},
  };
  ExpectDecodes(cases);
}

TEST(Attributes, ValuesEntitiesAndTheTagEnd) {
  const DecodeCase cases[] = {
      {"a > inside the first value ends the list; the rest comes out as text",
       "<begin_tag x=\"a>b\" type=\"MAIL_TO\">", Cat({Chars("b\" type=\"MAIL_TO\">"), End()})},
      {"a > inside a value after the type attribute ends the tag there",
       "<begin_tag type=\"MAIL_TO\" x=\"a>b\">", Cat({kTo, Chars("b\">"), End()})},
      {"a quote from an entity belongs to the value", "<begin_tag x=\"a&quot;b\" type=\"MAIL_TO\">",
       Cat({kTo, End()})},
      {"an apostrophe from an entity belongs to the value",
       "<begin_tag x='a&apos;b' type=\"MAIL_TO\">", Cat({kTo, End()})},
      {"a > from an entity belongs to the value", "<begin_tag x=\"a&gt;b\" type=\"MAIL_TO\">",
       Cat({kTo, End()})},
      {"& before the closing quote takes the quote as its character",
       "<begin_tag type=\"MAIL_TO&\">x", Cat({Chars("x"), End()})},
      {"an entity's letters, taken by count, may run past a >",
       "<begin_tag x=\"&g>ab\" type=\"MAIL_TO\">y", Cat({kTo, Chars("y"), End()})},
      {"an entity after the type attribute is passed over with the rest of the tag",
       "<begin_tag type=\"MAIL_TO\" &amp;>y", Cat({kTo, Chars("y"), End()})},
      {"a value cut off by the end of the input", "<begin_tag type=\"MAIL_TO", End()},
      {"the input ends right after the closing quote: the field opens",
       "<begin_tag type=\"MAIL_TO\"", Cat({kTo, End()})},
      {"the input ends right after a & in the value", "<begin_tag type=\"MAIL_TO&", End()},
      {"the input ends right after the =", "<begin_tag type=", End()},
      {"the input ends inside an attribute name", "<begin_tag ty", End()},
  };
  ExpectDecodes(cases);
}

// MAX_ATTR_NAME 45 stored bytes, MAX_ATTR_VALUE 64 characters.
TEST(Attributes, Limits) {
  const std::string to = " type=\"MAIL_TO\">";
  const DecodeCase cases[] = {
      {"a name of 44 bytes still takes its =", "<begin_tag " + Repeat('a', 44) + "=\"v\"" + to,
       Cat({kTo, End()})},
      {"after 45 bytes the name is complete: the = stands where the quote must be",
       "<begin_tag " + Repeat('a', 45) + "=\"v\"" + to + "x", Cat({Chars("x"), End()})},
      {"dropped white space does not count towards the 45",
       "<begin_tag " + Repeat('a', 40) + "  \t\n  " + Repeat('a', 4) + "=\"v\"" + to,
       Cat({kTo, End()})},
      {"a 45-byte name is followed by its opening quote directly",
       "<begin_tag type\0"s + Repeat('x', 40) + "\"MAIL_TO\">", Cat({kTo, End()})},
      {"at 44 bytes the quote is still part of the name",
       "<begin_tag type\0"s + Repeat('x', 39) + "\"MAIL_TO\">", End()},
      {"a value of 64 characters, then its closing quote",
       "<begin_tag x=\"" + Repeat('v', 64) + "\"" + to, Cat({kTo, End()})},
      {"a value of 70 characters is cut, the rest passed over through its quote",
       "<begin_tag x=\"" + Repeat('v', 70) + "\"" + to, Cat({kTo, End()})},
      {"63 characters and &quot;: the entity's quote is the 64th, the rest is passed over",
       "<begin_tag x=\"" + Repeat('v', 63) + "&quot;more\"" + to, Cat({kTo, End()})},
      {"no entity is decoded while the rest is passed over",
       "<begin_tag x=\"" + Repeat('v', 64) + "&\"" + to, Cat({kTo, End()})},
      {"a > while the rest is passed over is left to end the tag",
       "<begin_tag x=\"" + Repeat('v', 70) + ">b<end_tag>", Cat({Chars("b"), FieldEnd(0), End()})},
      {"a type value of 64 characters whose NUL hides the rest, then a raw >: the field opens",
       "<begin_tag type=\"MAIL_TO\0"s + Repeat('x', 56) + ">z", Cat({kTo, Chars("z"), End()})},
      {"63 characters and a raw >: the value is cut off",
       "<begin_tag type=\"MAIL_TO\0"s + Repeat('x', 55) + ">z", Cat({Chars("z"), End()})},
      {"a type value of 64 characters opens nothing",
       "<begin_tag type=\"MAIL_TO" + Repeat('X', 57) + "\">x", Cat({Chars("x"), End()})},
      {"a type value of 100 characters opens nothing",
       "<begin_tag type=\"" + Repeat('M', 100) + "\">x", Cat({Chars("x"), End()})},
  };
  ExpectDecodes(cases);
}

TEST(Tags, ClosingFormsAndMalformedTags) {
  // In `a < b<end_tag>c<end_tag>` the space after the `<` ends an empty name, and the tag then
  // runs on to the `>` of the first `<end_tag>`. What remains is `a ` and `c`, and the second
  // `<end_tag>` gets number 0. Names are matched with their case and only up to their first NUL. A
  // name cut off by the end of the input still acts, so `</p` breaks and `<end_tag` closes a
  // field, unlike an attribute value cut off there.
  const DecodeCase cases[] = {
      {"<p> gives nothing, </p> a break", "<p>Hello</p>", Cat({Chars("Hello"), Para(), End()})},
      {"</p > ", "</p >x", Cat({Para(), Chars("x"), End()})},
      {"</p/>", "</p/>x", Cat({Para(), Chars("x"), End()})},
      {"</p and a tab", "</p\t>x", Cat({Para(), Chars("x"), End()})},
      {"</ p> has an empty name", "</ p>x", Cat({Chars("x"), End()})},
      {"<p/> is an opening p", "<p/>x", Cat({Chars("x"), End()})},
      {"<P> and </P>", "<P>a</P>", Cat({Chars("a"), End()})},
      {"a closing p whose name goes on after a NUL", "</p\0abc>x"s,
       Cat({Para(), Chars("x"), End()})},
      {"a tag name ends at its first NUL, not a later one", "</p\0a\0b>x"s,
       Cat({Para(), Chars("x"), End()})},
      {"a > inside quotes ends the tag", "</p x=\"a>b\">", Cat({Para(), Chars("b\">"), End()})},
      {"a line end inside </p> gives no break of its own", "</p\r\n>x",
       Cat({Para(), Chars("x"), End()})},
      {"line ends inside an unknown tag give no break", "<q\na\rb\n>x", Cat({Chars("x"), End()})},
      {"<<p>: the name is <p", "<<p>x", Cat({Chars("x"), End()})},
      {"a < in running text swallows through the next >, an <end_tag> included",
       "a < b<end_tag>c<end_tag>", Cat({Chars("a c"), FieldEnd(0), End()})},
      {"< as the last byte", "x<", Cat({Chars("x"), End()})},
      {"</ as the last bytes", "x</", Cat({Chars("x"), End()})},
      {"only the byte right after the < can be the closing mark", "< /p>x",
       Cat({Chars("x"), End()})},
      {"a second / ends an empty name", "<//p>x", Cat({Chars("x"), End()})},
      {"an opening p with the closing mark after its name", "<p/>x</p>",
       Cat({Chars("x"), Para(), End()})},
      {"the input ends inside the name of </p: the break is made", "</p", Cat({Para(), End()})},
      {"the input ends after <end_tag without its >", "<end_tag", Cat({FieldEnd(0), End()})},
      {"a tag name of 30 bytes matches nothing", "<" + Repeat('p', 30) + ">x",
       Cat({Chars("x"), End()})},
      {"a long tag name is passed over whole", "</" + Repeat('p', 40) + " y=\"1\">x",
       Cat({Chars("x"), End()})},
      {"a long tag name cut at 30 does not carry on into the attributes",
       "<" + Repeat('a', 30) + "begin_tag type=\"MAIL_TO\">x", Cat({Chars("x"), End()})},
  };
  ExpectDecodes(cases);
}

// Tags as documents usually spell them are known by their first bytes when sixteen or more follow
// the `<` in the buffer; each row is followed by such a tail. The spellings and their near misses
// must read as any other tag does (the same rows without the tail, and in short host reads, reach
// the scans and the byte-wise reader).
TEST(Tags, UsualSpellingsReadAsAnyOther) {
  const std::string tail = "0123456789abcdefghij";
  const Lines rest = Cat({Chars(tail), End()});
  const struct {
    const char* shows;
    std::string tag;
    Lines calls;  // before the tail
  } rows[] = {
      {.shows = "<p>", .tag = "<p>", .calls = {}},
      {.shows = "</p>", .tag = "</p>", .calls = Para()},
      {.shows = "<end_tag>", .tag = "<end_tag>", .calls = FieldEnd(0)},
      {.shows = "a begin_tag", .tag = "<begin_tag type=\"MAIL_TO\">", .calls = kTo},
      {.shows = "apostrophes", .tag = "<begin_tag type='MAIL_CC'>", .calls = kCc},
      {.shows = "mixed quotes", .tag = "<begin_tag type=\"MAIL_TO'>", .calls = kTo},
      {.shows = "the longest type name",
       .tag = "<begin_tag type=\"MAIL_ORIGINATOR_DELIVERY_REPORT_REQUESTED\">",
       .calls = Begin(0x14E9A, 0, 0x1368C)},
      {.shows = "an unknown type", .tag = "<begin_tag type=\"MAIL_T\">", .calls = {}},
      {.shows = "a NUL in the value hides the rest",
       .tag = "<begin_tag type=\"MAIL_TO\0xy\">"s,
       .calls = kTo},
      {.shows = "a value of 62 bytes",
       .tag = "<begin_tag type=\"" + Repeat('M', 62) + "\">",
       .calls = {}},
      {.shows = "a value of 63 bytes",
       .tag = "<begin_tag type=\"" + Repeat('M', 63) + "\">",
       .calls = {}},
      {.shows = "a NUL after 7 bytes of a value of 63",
       .tag = "<begin_tag type=\"MAIL_TO\0"s + Repeat('x', 55) + "\">",
       .calls = kTo},
      {.shows = "another attribute after the type",
       .tag = "<begin_tag type=\"MAIL_TO\" x=\"1\">",
       .calls = kTo},
      {.shows = "an entity in the value", .tag = "<begin_tag type=\"MAIL_&#84;O\">", .calls = {}},
      {.shows = "a & before the closing quote takes the quote",
       .tag = "<begin_tag type=\"MAIL_TO&\">",
       .calls = {}},
      {.shows = "a > in the value ends the tag there",
       .tag = "<begin_tag type=\"MAIL>TO\">",
       .calls = Chars("TO\">")},
      {.shows = "<pre>", .tag = "<pre>", .calls = {}},
      {.shows = "<p/>", .tag = "<p/>", .calls = {}},
      {.shows = "</p/>", .tag = "</p/>", .calls = Para()},
      {.shows = "</pre>", .tag = "</pre>", .calls = {}},
      {.shows = "<end_tag/>", .tag = "<end_tag/>", .calls = FieldEnd(0)},
      {.shows = "<end_tags>", .tag = "<end_tags>", .calls = {}},
      {.shows = "<begin_tag type=> without a quote", .tag = "<begin_tag type=>", .calls = {}},
      {.shows = "<begin_tag typo=\"MAIL_TO\">", .tag = "<begin_tag typo=\"MAIL_TO\">", .calls = {}},
  };
  std::vector<DecodeCase> cases;
  for (const auto& row : rows) {
    cases.push_back({row.shows, row.tag + tail, Cat({row.calls, rest})});
    cases.push_back({row.shows, row.tag, Cat({row.calls, End()})});
  }
  ExpectDecodes(cases);
}

TEST(Tags, TagsActWithTextOutputOff) {
  // The single Para comes from `</p>`: the line feed after `A` and the carriage return at the end,
  // which are breaks while text output is on, are silent here. In the second case `&T` starts no
  // entity; the `&` falls away and the `T` is kept, so `MAIL_&TO` still matches MAIL_TO.
  const DecodeCase cases[] = {
      {"fields open and close, </p> breaks, nothing else is sent",
       "A\n<begin_tag type=\"MAIL_TO\">B\xC3\xA9<end_tag></p>&lt;\r",
       Cat({kTo, FieldEnd(0), Para(), End()})},
      {"attribute values decode their entities all the same",
       "<begin_tag x=\"&quot;\" type=\"MAIL_&TO\">", Cat({kTo, End()})},
  };
  ExpectDecodes(cases, /*textOutput=*/false);
}

// tagPos after the read: where the reader stood once the name was read. Each document holds one
// tag and then only text.
TEST(Tags, TagPositionAfterTheName) {
  struct PosCase {
    const char* shows;
    std::string input;
    int32_t tagPos;
  };
  const PosCase cases[] = {
      {"just after the space that ended the name", "<begin_tag type=\"MAIL_TO\">", 11},
      {"the > that ended the name, pushed back: <p>", "<p>ab", 2},
      {"</p>", "</p>ab", 3},
      {"<end_tag>", "<end_tag>", 8},
      {"just after the / that ended the name", "<p/>", 3},
      {"an unknown name sets it all the same", "<unknown x=\"1\">", 9},
      {"an empty name after </", "</ p>", 3},
      {"just after the 30th byte of a long name", "<" + Repeat('a', 40) + " x>", 31},
      {"a 30-byte name that the > follows", "<" + Repeat('a', 30) + ">", 31},
      {"the end of the input after <", "<", 1},
      {"a tag later in the file", "ab\ncd<p>", 7},
  };
  for (const PosCase& c : cases) {
    for (const HostReads& reads : kHostReads) {
      testkit::FaultyFile file(c.input);
      file.faults.readLimit = reads.readLimit;
      const auto doc = host::ReadDocument(LoadedFilter(), file.file());
      ASSERT_TRUE(doc.ok) << doc.error;
      EXPECT_EQ(doc.chunks.back().saved.tagPos, c.tagPos) << c.shows << ", " << reads.name;
    }
  }
}

// What the host sees from inside its routines: the tag position is set before a tag's first
// call, and the field number has already advanced inside SO_FIELDEND.
TEST(Tags, StateSeenFromInsideTheRoutines) {
  // Offsets behind the expected lines: `</p` ends at 5; the first `<end_tag>` starts at 6, so its
  // name ends at 14; `<begin_tag ` starts at 15 and ends at 26; the last two `<end_tag>` start at
  // 41 and 50, giving 49 and 58.
  Session s("ab</p><end_tag><begin_tag type=\"MAIL_TO\"><end_tag><end_tag>");
  std::vector<std::string> seen;
  s.recorder.onCall = [&](const host::OutputCall& c) {
    if (c.id == SO_READSTART || c.id == SO_CHAR) return;
    // Fetched inside the callback on purpose: after the read only the final state would be left to
    // look at.
    const PstfSaveData d = s.Data();
    seen.push_back(host::Describe(c) + " | tagPos " + std::to_string(d.tagPos) + " fieldNo " +
                   std::to_string(d.fieldNo));
  };
  s.ReadToEnd();
  // In the SO_FIELDEND lines the number in the call is one behind the saved one: the call carries
  // the number of the field being closed, the save data that of the next. The final BREAK_END
  // still shows 58, as no tag comes after the last `<end_tag>`.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "SO_BREAK 1 0 | tagPos 5 fieldNo 0",
                      "SO_FIELDEND 0x290004 0 | tagPos 14 fieldNo 1",
                      "SO_LEADCODE 0x1366A | tagPos 26 fieldNo 1",
                      "SO_LEADMARK 1 | tagPos 26 fieldNo 1",
                      "SO_FIELDBEGIN 0x290004 1 0x1366A | tagPos 26 fieldNo 1",
                      "SO_FIELDEND 0x290004 1 | tagPos 49 fieldNo 2",
                      "SO_FIELDEND 0x290004 2 | tagPos 58 fieldNo 3",
                      "SO_BREAK 2 0 | tagPos 58 fieldNo 3",
                  }));
  EXPECT_EQ(s.Data().fieldNo, 3u);
}

// The read loop takes the text output flag afresh before each element, so a host that changes
// it from inside a routine changes what follows at once; tags act whatever it is.
TEST(Tags, TextOutputFlagChangedFromInsideARoutine) {
  // The first field end clears the flag, so `b`, the two-byte character, the entity and the line
  // feed all pass unsent. The second `<end_tag>` acts although the flag is off, and its callback
  // sets the flag again in time for `c`.
  Session s("a<end_tag>b\xC3\xA9&lt;\n<end_tag>c");
  s.recorder.onCall = [&](const host::OutputCall& c) {
    if (c.id != SO_FIELDEND) return;
    // Starting from the current save data keeps the reader position and the field number that has
    // already advanced; only the flags differ when it is written back.
    PstfSaveData d = s.Data();
    // args[1] is the field number of the call: 0 for the first `<end_tag>`, 1 for the second.
    d.flags = c.args[1] == 0 ? 0 : PSTF_FLAG_TEXT_OUTPUT;
    s.SetData(d);
  };
  s.ReadToEnd();
  EXPECT_EQ(s.Output(), Cat({Chars("a"), FieldEnd(0), FieldEnd(1), Chars("c"), End()}));
}

TEST(Tags, FieldNumberRestoredThroughTheSaveData) {
  Session s("<begin_tag type=\"MAIL_TO\"><end_tag><end_tag>");
  PstfSaveData d = s.Data();
  // The largest 32-bit value, to show the wrap: the field and its first `<end_tag>` carry
  // 0xFFFFFFFF, adding one gives 0 for the second `<end_tag>`, and 1 is left at the end.
  d.fieldNo = 0xFFFFFFFFu;
  s.SetData(d);
  s.ReadToEnd();
  EXPECT_EQ(s.Output(),
            Cat({Begin(0x1366A, 0xFFFFFFFFu, 0x1366A), FieldEnd(0xFFFFFFFFu), FieldEnd(0), End()}));
  EXPECT_EQ(s.Data().fieldNo, 1u);
}

// Tag table 1 is empty, and numbers from 2 on name no table: every tag passes without output.
TEST(Tags, EmptyTagTablesPassEveryTagSilently) {
  // The line feed after the last tag is the source of the one Para expected below; the `</p>`
  // gives none, since no name matches. It also serves as the last byte when tagPos is worked out
  // from the size.
  const std::string doc = "<p>a</p><type>b</type><begin_tag type=\"MAIL_TO\">c<end_tag>\n";
  for (uint16_t table : {uint16_t{1}, uint16_t{2}, uint16_t{3}, uint16_t{0xFFFF}}) {
    Session s(doc);
    PstfSaveData d = s.Data();
    d.tagTable = table;
    s.SetData(d);
    s.ReadToEnd();
    EXPECT_EQ(s.Output(), Cat({Chars("abc"), Para(), End()})) << "tag table " << table;
    // Still 0 although an `<end_tag>` was passed: a tag that matches nothing doesn't count.
    EXPECT_EQ(s.Data().fieldNo, 0u) << "tag table " << table;
    // The tag position is set for unmatched names too. The last `>` is at size - 2, just before
    // the line feed, and it was pushed back when it ended the name, so tagPos is its own offset.
    EXPECT_EQ(s.Data().tagPos, static_cast<int32_t>(doc.size()) - 2) << "tag table " << table;
    // A number that names no table is kept as the host gave it, not reset to a valid one.
    EXPECT_EQ(s.Data().tagTable, table);
  }
}

// The break that </p> makes decides, through its whole result, whether the read goes on; the
// tag has been read through its > first.
TEST(Tags, TheBreakOfAClosingParagraphSteersTheRead) {
  struct BreakCase {
    const char* shows;
    // What the host's break routine returns for the break of `</p>`. Its low 16 bits decide: 0
    // goes on, 0xFFFF acts as the end of input, and the other values tried here stop the read.
    int32_t answer;
    // Also sets how many reads the loop below makes: a second one takes place only where two
    // results are listed.
    std::vector<int32_t> results;  // of each VwStreamRead
    int32_t firstPos;              // pos after the first VwStreamRead
  };
  // `ab</p>` is 6 bytes, so 6 means the read ended after the tag's `>` and before `cd`; 8 is the
  // whole document. 0x70001 has 1 in its low 16 bits and so stops, yet comes back with its high
  // bits intact. 0x10000 has 0 there, and the one read carries on to the end.
  const BreakCase cases[] = {
      {"1 stops the read just past the >", 1, {1, 0}, 6},
      {"11 stops it too", 11, {11, 0}, 6},
      {"a stop value is returned whole", 0x70001, {0x70001, 0}, 6},
      {"0xFFFF ends the read as the end of input does, after the >", 0xFFFF, {0, 0}, 6},
      {"a value whose low 16 bits are 0 goes on", 0x10000, {0}, 8},
  };
  for (const BreakCase& c : cases) {
    Session s("ab</p>cd");
    s.recorder.breaks = host::BreakScript::ByKind(c.answer, 0);
    const int32_t first = s.Read();
    // Checked before the second read, which moves the position on to the end.
    EXPECT_EQ(s.Data().pos, c.firstPos) << c.shows;
    std::vector<int32_t> results{first};
    if (c.results.size() > 1) results.push_back(s.Read());
    EXPECT_EQ(results, c.results) << c.shows;
    // With 0xFFFF the first read sends BREAK_END right after the paragraph break, and the next
    // read still delivers `cd` with an end of its own. Both reads return 0, so this extra End is
    // what tells the case apart from a plain run.
    const Lines expected = c.answer == 0xFFFF
                               ? Cat({Chars("ab"), Para(), End(), Chars("cd"), End()})
                               : Cat({Chars("ab"), Para(), Chars("cd"), End()});
    EXPECT_EQ(s.Output(), expected) << c.shows;
    // However the first read ended, the document is finished at its full length, so no byte after
    // the tag is skipped or left over.
    EXPECT_EQ(s.Data().pos, 8) << c.shows;
  }
}

}  // namespace
}  // namespace tq::test
