// Multi-byte characters and character entities: input bytes against the calls they give.
#include <string>

#include "markup/markup_support.h"

namespace tq::test {
namespace {

using namespace std::string_literals;

// Feeds short byte strings to the loaded filter and compares the calls it makes, as lines of text,
// with lists written by hand. Most tests are tables: a row's bytes go through ExpectDecodes, which
// reads them as a document of their own in one buffer and in short host reads, so no state passes
// from row to row. One test builds its documents instead, setting each sequence at varying
// distances from the start and the end of the input. The last test repeats some of the inputs with
// text output off, where tags are the only thing left that gives calls before the end break.
TEST(MultiByte, SequencesGiveTheirSixteenBitValue) {
  // The value is the low bits of the lead byte followed by six bits of each continuation byte,
  // whatever its top bits are. C3 A9 gives 3 << 6 | 0x29 = 0xE9, and C3 with the letter A (0x41)
  // gives 0xC0 | 0x01 = 0xC1. E2 with < and p gives 0x2000 | 0x3C << 6 | 0x30 = 0x2F30. A literal
  // is split where a hex digit follows an escape, since "\xC3AB" would be read as one escape.
  const DecodeCase cases[] = {
      {"two bytes, and the next element begins right after them", "\xC3\xA9x",
       Cat({Char(0xE9), Chars("x"), End()})},
      {"two bytes as the last bytes of the file", "\xC3\xA9", Cat({Char(0xE9), End()})},
      {"three bytes", "\xE2\x82\xAC", Cat({Char(0x20AC), End()})},
      {"three bytes, another", "\xE4\xB8\xAD!", Cat({Char(0x4E2D), Chars("!"), End()})},
      {"a byte-order mark is an ordinary character",
       "\xEF\xBB\xBF"
       "a",
       Cat({Char(0xFEFF), Chars("a"), End()})},
      {"overlong forms are not rejected", "\xC0\x80", Cat({Char(0x0), End()})},
      {"surrogate values are sent as they come out", "\xED\xA0\x80", Cat({Char(0xD800), End()})},
      {"the largest three-byte value", "\xEF\xBF\xBF", Cat({Char(0xFFFF), End()})},
      {"continuation bytes are not tested: A is taken as one",
       "\xC3"
       "AB",
       Cat({Char(0xC1), Chars("B"), End()})},
      {"a tag is used up as continuation bytes; its > comes out", "\xE2<p>",
       Cat({Char(0x2F30), Chars(">"), End()})},
      {"a line end taken as a continuation byte gives no break", "\xC3\nz",
       Cat({Char(0xCA), Chars("z"), End()})},
      {"the byte after a two-byte sequence goes back to the loop, here a tag", "\xC3\xA9</p>",
       Cat({Char(0xE9), Para(), End()})},
      {"the byte after a two-byte sequence goes back to the loop, here a line end",
       "\xC3\xA9\n\xC3\xA9", Cat({Char(0xE9), Para(), Char(0xE9), End()})},
  };
  // Host reads of 1 byte put a buffer end between a lead byte and its continuation bytes, so these
  // rows also require that a half-read character survives a refill.
  ExpectDecodes(cases);
}

// The number of leading one bits in the lead byte is the length of the sequence: F0 has four, FF
// has eight. Nothing is sent for such a sequence, since a value this long does not fit the sixteen
// bits of SO_CHAR.
TEST(MultiByte, LongerSequencesArePassedOverWhole) {
  // The z after a sequence checks the count from both sides: skipping one byte too few lets the
  // last digit out as text, one too many swallows the z.
  const DecodeCase cases[] = {
      {"four bytes", "\xF0\x9F\x98\x80z", Cat({Chars("z"), End()})},
      {"four bytes, whatever the continuation bytes are", "\xF0\n<&z", Cat({Chars("z"), End()})},
      {"five bytes",
       "\xF8"
       "1234z",
       Cat({Chars("z"), End()})},
      {"six bytes",
       "\xFC"
       "12345z",
       Cat({Chars("z"), End()})},
      {"seven bytes",
       "\xFE"
       "123456z",
       Cat({Chars("z"), End()})},
      {"eight bytes",
       "\xFF"
       "1234567z",
       Cat({Chars("z"), End()})},
      {"four bytes at the end of the file", "a\xF0\x9F\x98\x80", Cat({Chars("a"), End()})},
  };
  // The eight-byte row is longer than a host read of 7 bytes: the first read ends after the 6, and
  // the skip has to go on into the next one to take the 7.
  ExpectDecodes(cases);
}

// Bytes that begin no character, and sequences that the input cuts off.
TEST(MultiByte, LeadBytesThatBeginNoCharacter) {
  // Inputs with a NUL need the s suffix. Without it the string would be built from a char pointer
  // and end at the NUL, so a row such as the NUL before a tag would test an empty document.
  const DecodeCase cases[] = {
      {"a continuation byte is passed over alone; the bytes after it are read as usual",
       "\x80"
       "AB",
       Cat({Chars("AB"), End()})},
      {"the highest continuation byte, followed by a line end", "\xBF\nA",
       Cat({Para(), Chars("A"), End()})},
      {"a continuation byte before a tag leaves the tag whole", "\xA9</p>", Cat({Para(), End()})},
      {"a continuation byte before a two-byte character", "\x80\xC3\xA9", Cat({Char(0xE9), End()})},
      {"a continuation byte before an entity leaves the entity whole", "\x80&lt;x",
       Cat({Char(0x3C), Chars("x"), End()})},
      {"a continuation byte before a carriage return", "\x90\rx", Cat({Para(), Chars("x"), End()})},
      {"two continuation bytes in a row, then a tag", "\x80\xBF</p>", Cat({Para(), End()})},
      {"a NUL before an entity", "\0&amp;"s, Cat({Char(0x26), End()})},
      {"a NUL before a line feed", "\0\nx"s, Cat({Para(), Chars("x"), End()})},
      {"a NUL is passed over alone", "a\0b"s, Cat({Chars("ab"), End()})},
      {"a NUL before a tag leaves the tag whole", "\0</p>x"s, Cat({Para(), Chars("x"), End()})},
      {"a NUL as the last byte", "a\0"s, Cat({Chars("a"), End()})},
      {"two-byte lead as the last byte: nothing is sent", "a\xC3", Cat({Chars("a"), End()})},
      {"three-byte lead as the last byte: nothing is sent", "a\xE2", Cat({Chars("a"), End()})},
      {"three-byte sequence cut after its second byte: nothing is sent", "a\xE2\x82",
       Cat({Chars("a"), End()})},
      {"a cut-off sequence at the end of a line of text", "ab\n\xE4\xB8",
       Cat({Chars("ab"), Para(), End()})},
      {"four-byte sequence cut off: nothing is sent", "a\xF0\x9F", Cat({Chars("a"), End()})},
  };
  // With 1-byte reads a buffer ends after every byte, but only the end of the input may cut a
  // sequence off. The end break must still come after a sequence that was dropped.
  ExpectDecodes(cases);
}

// The first letter after the & picks the entity, and for a the second one decides between amp and
// apos; the remaining bytes are only counted. In &lXYQ the l gives 0x3C, X and Y stand in for t
// and the semicolon, and Q is text again. Any other byte after the & is sent as a character
// itself, which is why AT&T loses only its &.
TEST(Entity, TheFiveEntitiesAndWhatIsNotOne) {
  const DecodeCase cases[] = {
      {"less-than; it never begins a tag", "&lt;p>", Cat({Char(0x3C), Chars("p>"), End()})},
      {"greater-than", "&gt;", Cat({Char(0x3E), End()})},
      {"ampersand", "&amp;", Cat({Char(0x26), End()})},
      {"apostrophe", "&apos;", Cat({Char(0x27), End()})},
      {"quotation mark", "&quot;", Cat({Char(0x22), End()})},
      {"a & after & is the character; the rest is plain text", "&&lt;",
       Cat({Char(0x26), Chars("lt;"), End()})},
      {"a & that begins no entity vanishes", "AT&T", Cat({Chars("ATT"), End()})},
      {"numeric references are not decoded", "&#65;", Cat({Chars("#65;"), End()})},
      {"entity letters are compared in lower case only", "&Amp;", Cat({Chars("Amp;"), End()})},
      {"the bytes after the letters are skipped by count, not compared: lt", "&lXYQ",
       Cat({Char(0x3C), Chars("Q"), End()})},
      {"gt", "&gXYQ", Cat({Char(0x3E), Chars("Q"), End()})},
      {"amp: a, m and two more", "&amXYQ", Cat({Char(0x26), Chars("Q"), End()})},
      {"apos: a, any byte but m, and three more", "&aXYZWQ", Cat({Char(0x27), Chars("Q"), End()})},
      {"quot: q and four more", "&qWXYZQ", Cat({Char(0x22), Chars("Q"), End()})},
      {"a line end skipped as the last byte of &lt gives no break", "&lt\nx",
       Cat({Char(0x3C), Chars("x"), End()})},
      {"line ends skipped inside &quot give no break", "&q\n\r\n\rx",
       Cat({Char(0x22), Chars("x"), End()})},
      {"a < skipped inside an entity begins no tag; the > after it is plain", "&l<p>x",
       Cat({Char(0x3C), Chars(">x"), End()})},
      {"& and a line feed: the line feed as a character, no break", "&\nx",
       Cat({Char(0x0A), Chars("x"), End()})},
      {"& and a carriage return", "&\rx", Cat({Char(0x0D), Chars("x"), End()})},
      {"& and a tab: the tab as a character", "&\t", Cat({Char(0x09), End()})},
      {"& and a multi-byte character: its lead byte as a character, the rest to the loop",
       "&\xC3\xA9x", Cat({Char(0xC3), Chars("x"), End()})},
      {"& and a NUL: the NUL as a character", "&\0x"s, Cat({Char(0x0), Chars("x"), End()})},
      {"& and </p>: the < as a character, the rest as text, no break", "&</p>",
       Cat({Char(0x3C), Chars("/p>"), End()})},
      {"an entity cut off by the end of the input", "&quo", Cat({Char(0x22), End()})},
      {"& as the last byte: nothing is sent", "x&", Cat({Chars("x"), End()})},
      {"& alone", "&", End()},
  };
  // An entity cut off by the end of the input still gives its character, as &quo does, because the
  // letters read so far have settled it. A cut-off multi-byte sequence gives nothing.
  ExpectDecodes(cases);
}

// A sequence or an entity that has all its bytes buffered, six from its first on, is decoded where
// the run of plain characters finds it; one nearer the end of the buffer, or read in short host
// reads, by the byte-wise decoders. Each row stands after 0 to 3 plain characters (every step of
// the run) and before 0 to 6 more (so that its first byte lies on either side of the six), and
// reads in one buffer and in host reads of 1 and 7 bytes: the calls must be the same every way.
TEST(MultiByte, BufferedCharactersReadAsTheBytewiseDecodersReadThem) {
  // Each row must be complete by its own byte count. A lone C3 could not stand here: it would take
  // the first digit placed after it as a continuation byte, and would give nothing when no digit
  // follows, so no single list of calls would fit.
  const struct {
    const char* shows;
    std::string bytes;
    // Without the end break, which is added once the surrounding characters are known; an empty
    // list means that the bytes are passed over.
    Lines calls;
  } rows[] = {
      {"two bytes", "\xC3\xA9", Char(0xE9)},
      {"the lowest two-byte lead, overlong", "\xC0\x80", Char(0x0)},
      {"the highest two-byte lead", "\xDF\xBF", Char(0x7FF)},
      {"the lowest three-byte lead", "\xE0\xA0\x80", Char(0x800)},
      {"three bytes", "\xE2\x82\xAC", Char(0x20AC)},
      {"a surrogate value", "\xED\xA0\x80", Char(0xD800)},
      {"the highest three-byte lead", "\xEF\xBF\xBF", Char(0xFFFF)},
      {"a continuation byte is not tested",
       "\xC3"
       "A",
       Char(0xC1)},
      {"a tag's bytes taken as continuation bytes", "\xE2<p", Char(0x2F30)},
      {"a line feed taken as a continuation byte", "\xC3\n", Char(0xCA)},
      {"a NUL taken as a continuation byte", "\xC3\0"s, Char(0xC0)},
      {"&lt;", "&lt;", Char(0x3C)},
      {"&gt;", "&gt;", Char(0x3E)},
      {"&amp;", "&amp;", Char(0x26)},
      {"&apos;", "&apos;", Char(0x27)},
      {"&quot;", "&quot;", Char(0x22)},
      {"lt by count", "&lXY", Char(0x3C)},
      {"amp by count", "&amXY", Char(0x26)},
      {"apos by count: a, not m, and three more", "&aXYZW", Char(0x27)},
      {"apos whose third letter is m", "&apmXY", Char(0x27)},
      {"quot by count", "&qWXYZ", Char(0x22)},
      {"& and &", "&&", Char(0x26)},
      {"& and a capital", "&A", Char(0x41)},
      {"& and a line feed", "&\n", Char(0x0A)},
      {"& and a lead byte", "&\xC3", Char(0xC3)},
      {"& and a NUL", "&\0"s, Char(0x0)},
      {"& and a <", "&<", Char(0x3C)},
      {"one after another", "\xC3\xA9\xE2\x82\xAC&lt;&amp;\xC3\xB6&apos;",
       Cat({Char(0xE9), Char(0x20AC), Char(0x3C), Char(0x26), Char(0xF6), Char(0x27)})},
      {"before a line end", "\xC3\xA9\r\n", Cat({Char(0xE9), Para(), Para()})},
      {"before a tag", "&gt;</p>", Cat({Char(0x3E), Para()})},
      {"four bytes pass over whole", "\xF0\x9F\x98\x80", {}},
      {"eight bytes pass over whole",
       "\xFF"
       "1234567",
       {}},
      {"a continuation byte alone", "\x80", {}},
      {"the highest continuation byte alone", "\xBF", {}},
      {"a NUL alone", "\0"s, {}},
  };
  // Six characters after are enough to cross the limit for the shortest rows. C3 A9 with three
  // after it has five bytes left from its lead on, and with four it has six; a lone NUL needs five
  // after it.
  const std::string before = "abc", after = "012345";
  for (const auto& row : rows) {
    // Both loops include the full size, so the whole of each string is used too: 4 leads by 7
    // tails by 3 ways of reading make 84 documents a row.
    for (size_t lead = 0; lead <= before.size(); ++lead) {
      for (size_t tail = 0; tail <= after.size(); ++tail) {
        const std::string b = before.substr(0, lead), t = after.substr(0, tail);
        // Built once, outside the loop over the host reads, so the ways of reading are held to the
        // same list. An empty lead or tail adds no lines.
        const Lines expected = Cat({Chars(b), row.calls, Chars(t), End()});
        for (const HostReads& reads : kHostReads) {
          EXPECT_EQ(DecodeWith(b + row.bytes + t, reads.readLimit), expected)
              << row.shows << ", after " << lead << " and before " << tail << " plain characters, "
              << reads.name;
        }
      }
    }
  }
}

// With the text output flag clear, a & or a byte 0 or 128..255 is passed over alone: no decoder
// is called, so no byte after it is taken in. Tags still act.
TEST(TextOutputOff, DecodersAreNotCalled) {
  // The same bytes act differently with text output on: in C3 followed by </p>, the < would be
  // taken as a continuation byte, giving 0xFC and no break. The rows ending in ten digits keep
  // more than six bytes buffered from the & or lead byte on, where the buffered decoding would
  // otherwise apply.
  const DecodeCase cases[] = {
      {"characters, entities and line ends give nothing", "A\xC3\xA9&lt;\xE2\x82\xAC\r\n\t", End()},
      {"a & does not take the < after it", "&</p>", Cat({Para(), End()})},
      {"a two-byte lead does not take the < after it", "\xC3</p>", Cat({Para(), End()})},
      {"a three-byte lead does not take the < after it", "\xE2</p>", Cat({Para(), End()})},
      {"a four-byte lead does not take the bytes after it", "\xF0</p>", Cat({Para(), End()})},
      {"a NUL does not take the < after it", "\0</p>"s, Cat({Para(), End()})},
      {"nor with bytes buffered after it: a &", "a&</p>0123456789", Cat({Para(), End()})},
      {"a two-byte lead", "a\xC3</p>0123456789", Cat({Para(), End()})},
      {"a three-byte lead", "a\xE2</p>0123456789", Cat({Para(), End()})},
  };
  ExpectDecodes(cases, /*textOutput=*/false);
}

}  // namespace
}  // namespace tq::test
