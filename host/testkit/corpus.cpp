/*
 * Generates repeatable test documents of about a requested size, as mail messages, lines of ASCII
 * words or dense runs of tags. Writer draws its choices from one seeded Random and appends each
 * piece to two strings at once, one in the filter's markup and one in XML. No draw depends on the
 * markup, so the same options give the same content in both. TypeNames reads a filter's own type
 * table, whose names can serve as the field types.
 */
#include "tq/testkit/corpus.h"

#include <cstring>

namespace tq::testkit {

namespace {

// xorshift64*: small, fast and the same on every machine.
struct Random {
  // Must not be 0, because the shifts and xors would then yield 0 forever.
  uint64_t state;
  uint64_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
  }
  // n must not be 0, as it is the divisor.
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  bool OneIn(size_t n) { return Below(n) == 0; }
};

// Mostly ASCII, with two- and three-byte UTF-8 words mixed in.
constexpr const char* kWords[] = {
    "the",      "of",       "and",      "meeting", "report",    "please",   "review",
    "attached", "schedule", "project",  "budget",  "thanks",    "regards",  "tomorrow",
    "agenda",   "update",   "customer", "invoice", "draft",     "final",    "notes",
    "quarter",  "team",     "office",   "call",    "week",      "deadline", "question",
    "Grüße",    "Müller",   "café",     "naïve",   "Übersicht", "Zürich",   "señor",
    "Ελληνικά", "Привет",   "façade",   "€",       "—",         "日本語",   "報告",
    "Ökonomie", "años",     "crème",    "½",       "→",         "✓",        "Straße"};
// 49 words. The first 28 must stay pure ASCII, since Words picks from that range by number.
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

constexpr const char* kAsciiWords[] = {
    "lorem",  "ipsum", "dolor",   "sit",    "amet",       "consectetur", "adipiscing", "elit",
    "sed",    "do",    "eiusmod", "tempor", "incididunt", "ut",          "labore",     "et",
    "dolore", "magna", "aliqua",  "enim",   "ad",         "minim",       "veniam",     "quis"};
constexpr size_t kAsciiCount = sizeof kAsciiWords / sizeof kAsciiWords[0];

// Address draws from these with the literal counts 8 and 3, so a change in length must be made
// there too.
constexpr const char* kNames[] = {"Anna Berg",   "Jürgen Müller", "Li Wei",        "Zoë Martin",
                                  "Omar Haddad", "Élodie Roux",   "Sven Ødegaard", "Kai Tanaka"};
constexpr const char* kHosts[] = {"example.org", "mail.example.com", "corp.example.net"};

constexpr const char* kFewTypes[] = {"MAIL_FROM",    "MAIL_TO",       "MAIL_CC",
                                     "MAIL_SUBJECT", "MAIL_PRIORITY", "MAIL_CLIENT_SUBMIT_TIME"};

// Builds one document and gives it away: Run moves the finished string out, so it is meant to be
// called once. The options are held by reference and must outlive the writer.
class Writer {
 public:
  // Seed 0 starts the generator at state 1 thanks to the added 1. Without type names the short
  // built-in list steps in, so types_ has something to draw from.
  Writer(const CorpusOptions& o) : o_(o), rng_{o.seed * 0x9E3779B97F4A7C15ull + 1} {
    if (o_.typeNames.empty())
      types_.assign(std::begin(kFewTypes), std::end(kFewTypes));
    else
      types_ = o_.typeNames;
  }

  // Both markups are written side by side, so that the XML holds the same content as the
  // document in the filter's markup, whose size decides where to stop.
  std::string Run() {
    xml_ += "<doc>";
    // The size is checked between whole units, so the result may run past o_.bytes by part of a
    // message or line, but no tag is cut. With 0 bytes the loop does not run, and the XML is just
    // <doc></doc>.
    while (out_.size() < o_.bytes) {
      switch (o_.kind) {
        case CorpusKind::Mail: Message(); break;
        case CorpusKind::Ascii: AsciiLine(); break;
        case CorpusKind::Tags: TagLine(); break;
      }
    }
    xml_ += "</doc>";
    return std::move(Xml() ? xml_ : out_);
  }

 private:
  bool Xml() const { return o_.markup == Markup::Xml; }
  void Put(const std::string& s) {
    out_ += s;
    xml_ += s;
  }
  void Put(char c) {
    out_ += c;
    xml_ += c;
  }
  void CrLf() {
    out_ += "\r\n";
    // An XML parser turns a literal CR LF into LF alone, so the CR is written as a character
    // reference to survive.
    xml_ += "&#13;\n";
  }
  void Begin(const std::string& type) {
    Put("<begin_tag type=\"" + type + "\"");
    out_ += ">";
    // In XML both the begin and the end tag are empty elements, so fields need not nest to be well
    // formed.
    xml_ += "/>";
  }
  void End() {
    out_ += "<end_tag>";
    xml_ += "<end_tag/>";
  }
  void Number(uint64_t n) { Put(std::to_string(n)); }
  void Two(uint64_t n) {
    // Last two digits with a leading zero: 7 gives 07.
    Put(static_cast<char>('0' + n / 10 % 10));
    Put(static_cast<char>('0' + n % 10));
  }

  void Address() {
    Put(kNames[rng_.Below(8)]);
    Put(" &lt;");
    Put(static_cast<char>('a' + rng_.Below(26)));
    Put(".user");
    Number(rng_.Below(1000));
    Put("@");
    Put(kHosts[rng_.Below(3)]);
    Put("&gt;");
  }

  void Time() {
    Number(2020 + rng_.Below(6));
    Put("-");
    Two(1 + rng_.Below(12));
    Put("-");
    // Days stop at 28, so the date is valid in each month.
    Two(1 + rng_.Below(28));
    Put(" ");
    Two(rng_.Below(24));
    Put(":");
    Two(rng_.Below(60));
    Put(":");
    Two(rng_.Below(60));
  }

  void Words(size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (i != 0) Put(rng_.OneIn(40) ? "\t" : " ");
      // 80 in 100 picks come from the ASCII range and the rest from the whole table, where 21 of
      // 49 words are not ASCII. That makes about 9 in 100 words non-ASCII.
      const size_t pick = rng_.Below(100);
      if (pick < 80)
        Put(kWords[rng_.Below(28)]);  // the ASCII words
      else
        Put(kWords[rng_.Below(kWordCount)]);
      if (rng_.OneIn(60)) Put(rng_.OneIn(2) ? " &amp;" : " &quot;x&quot;");
      if (rng_.OneIn(80)) Put("&apos;s");
      if (rng_.OneIn(12)) Put(",");
    }
  }

  // The type name decides the content: addresses, subject words, a time for a name with TIME
  // anywhere in it, and otherwise a number or a few words at even odds.
  void Field(const std::string& type) {
    Begin(type);
    if (type == "MAIL_FROM" || type == "MAIL_TO" || type == "MAIL_CC" || type == "MAIL_BCC") {
      Address();
      if (rng_.OneIn(3)) {
        Put(", ");
        Address();
      }
    } else if (type == "MAIL_SUBJECT" || type == "MAIL_CONVERSATION_TOPIC") {
      if (rng_.OneIn(2)) Put("Re: ");
      Words(3 + rng_.Below(6));
    } else if (type.find("TIME") != std::string::npos) {
      Time();
    } else if (rng_.OneIn(2)) {
      Number(rng_.Next() % 100000);
    } else {
      Words(1 + rng_.Below(4));
    }
    End();
    CrLf();
  }

  void Message() {
    Field("MAIL_FROM");
    Field("MAIL_TO");
    if (rng_.OneIn(2)) Field("MAIL_CC");
    Field("MAIL_SUBJECT");
    Field("MAIL_CLIENT_SUBMIT_TIME");
    // 2 to 7 further fields of random type, which may repeat the ones above.
    const size_t extra = 2 + rng_.Below(6);
    for (size_t i = 0; i < extra; ++i) Field(types_[rng_.Below(types_.size())]);
    CrLf();
    const size_t paragraphs = 2 + rng_.Below(5);
    for (size_t i = 0; i < paragraphs; ++i) {
      Put("<p>");
      const size_t lines = 1 + rng_.Below(4);
      for (size_t l = 0; l < lines; ++l) {
        Words(6 + rng_.Below(10));
        // Line ends go between the lines of a paragraph; the last line is closed by </p>.
        if (l + 1 < lines) CrLf();
      }
      Put("</p>");
      CrLf();
    }
    CrLf();
  }

  void AsciiLine() {
    const size_t n = 6 + rng_.Below(10);
    for (size_t i = 0; i < n; ++i) {
      if (i != 0) Put(" ");
      Put(kAsciiWords[rng_.Below(kAsciiCount)]);
    }
    Put(rng_.OneIn(10) ? "." : ",");
    // A bare LF, unlike the CR LF of mail.
    Put('\n');
  }

  void TagLine() {
    const size_t n = 4 + rng_.Below(8);
    for (size_t i = 0; i < n; ++i) {
      // Each tag pair holds one or two characters, so markup far outweighs text.
      Begin(types_[rng_.Below(types_.size())]);
      Put(static_cast<char>('a' + rng_.Below(26)));
      if (rng_.OneIn(2)) Put(static_cast<char>('0' + rng_.Below(10)));
      End();
    }
    Put('\n');
  }

  const CorpusOptions& o_;
  Random rng_;
  std::vector<std::string> types_;
  std::string out_;
  std::string xml_;
};

}  // namespace

const char* CorpusName(CorpusKind kind) {
  switch (kind) {
    case CorpusKind::Mail: return "mail";
    case CorpusKind::Ascii: return "ascii";
    case CorpusKind::Tags: return "tags";
  }
  return "?";
}

std::string MakeCorpus(const CorpusOptions& options) { return Writer(options).Run(); }

std::vector<std::string> TypeNames(const host::Filter& filter) {
  const PstfTypeTable& t = filter.exports().PSTFInit->types;
  std::vector<std::string> names;
  // Clamped to the slots the table has, so a larger entryCount cannot lead past the array.
  const uint32_t n = t.entryCount < PSTF_TYPE_TABLE_SLOTS ? t.entryCount : PSTF_TYPE_TABLE_SLOTS;
  for (uint32_t i = 0; i < n; ++i) {
    const char* name = t.entries[i].name;
    // A name that fills its field may have no terminating zero, so the length is bounded by the
    // field.
    names.emplace_back(name, strnlen(name, sizeof t.entries[i].name));
  }
  return names;
}

}  // namespace tq::testkit
