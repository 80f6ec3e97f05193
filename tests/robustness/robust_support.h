// Shared pieces of the robustness tests: sample documents that hold every kind of element, and a
// host loop that reads a document to its end however many reads a fault costs.
#pragma once

#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "tq/host/host_file.h"
#include "tq/host/instance.h"
#include "tq/host/output.h"

namespace tq::test {

struct SampleDocument {
  const char* name;
  std::string bytes;
};

inline void PrintTo(const SampleDocument& d, std::ostream* os) { *os << d.name; }

// Each document mixes plain text and line ends with one family of multi-byte elements, so a fault
// at any byte lands inside or between elements of that family.
inline std::vector<SampleDocument> SampleDocuments() {
  return {
      {"Fields",
       "<begin_tag type=\"MAIL_SUBJECT\">Quarterly &amp; more<end_tag>\n"
       "<begin_tag type=\"MAIL_FROM\">Zo\xC3\xAB<end_tag>\n<p>Hello all,</p><p>Bye.</p>\n"},
      {"TagTails",
       "<begin_tag type='MAIL_CC' x=\"1\">a<end_tag foo=\"bar\">b</p >c</p/><end_tag/>\r\n"},
      {"Entities", "&lt;&gt;&amp;&apos;&quot;&x&\n&Amp;&#65;\n"},
      {"Utf8",
       "\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80\xC0\x80\xED\xA0\x80\x80z\xFF"
       "abcdefg\n\xC3"},
      {"Attributes",
       "<begin_tag id=\"7\" type=\"MAIL_CC\" type=\"MAIL_BCC\">x<end_tag>"
       "<begin_tag x=\"a&quot;b\" type=\"MAIL_TO\">y<end_tag><begin_tag type= \"MAIL_TO\">"
       "<begin_tag t y p e=\"MAIL_TO\">z<end_tag>"
       "<begin_tag v=\"0123456789012345678901234567890123456789012345678901234567890123456789\" "
       "type=\"MAIL_TO\">w<end_tag>\n"},
      {"Unfinished", "text<begin_tag type=\"MAIL_TO\""},
  };
}

inline std::vector<std::string> Lines(const std::vector<host::OutputCall>& calls) {
  return host::Describe(calls);
}

// The index of the last SO_BREAK from `first` on, or -1.
inline long LastBreak(const std::vector<host::OutputCall>& calls, size_t first) {
  for (size_t i = calls.size(); i > first; --i) {
    if (calls[i - 1].id == SO_BREAK) return static_cast<long>(i - 1);
  }
  return -1;
}

}  // namespace tq::test
