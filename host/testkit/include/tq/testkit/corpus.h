// Deterministic generated documents for benchmarks and long-stream tests: the same pseudo-random
// content written either in the filter's markup or as well-formed XML for a peer parser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tq/host/filter.h"

namespace tq::testkit {

enum class CorpusKind : uint8_t {
  Mail,   // messages: header-like fields of many types, body paragraphs, some UTF-8 and entities
  Ascii,  // plain ASCII lines, no markup
  Tags,   // short fields back to back
};

enum class Markup : uint8_t {
  Filter,  // <begin_tag type="..">..<end_tag>, <p>..</p>, CR LF line ends
  // The same content as XML: a <doc> root, <begin_tag type=".."/> and <end_tag/> as empty
  // elements, and every carriage return written as &#13; so that it survives line-end
  // normalisation.
  Xml,
};

struct CorpusOptions {
  CorpusKind kind = CorpusKind::Mail;
  size_t bytes = 4u << 20;  // at least this many bytes; whole messages or lines, so a few more
  Markup markup = Markup::Filter;
  uint64_t seed = 1;
  std::vector<std::string> typeNames;  // the field types to draw from; empty: a built-in few
};

const char* CorpusName(CorpusKind kind);

std::string MakeCorpus(const CorpusOptions& options);

// The names of the field types in the filter's exported type table, in table order.
std::vector<std::string> TypeNames(const host::Filter& filter);

}  // namespace tq::testkit
