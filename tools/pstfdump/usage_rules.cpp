#include "usage_rules.h"

#include <algorithm>

namespace pstfdump {

namespace {

bool Reads(const Source& s) {
  return s.kind == Source::Kind::StandardInput || s.kind == Source::Kind::ListOnStandardInput;
}

bool Has(const Options& o, Source::Kind kind) {
  return std::any_of(o.sources.begin(), o.sources.end(),
                     [&](const Source& s) { return s.kind == kind; });
}

// The sentence when the rule refuses `o`, else empty.
using Rule = std::string (*)(const Options& o);

// In the order they are tried: the first that refuses says why.
constexpr Rule kRules[] = {
    // Standard input can be read once: a second use would quietly give an empty document.
    {[](const Options& o) -> std::string {
      return std::count_if(o.sources.begin(), o.sources.end(), Reads) > 1
                 ? "- (standard input) given more than once"
                 : "";
    }},
    {[](const Options& o) -> std::string {
      return o.sources.empty() && !o.version && !o.listFields && !o.recursive ? "no FILE given"
                                                                              : "";
    }},
    {[](const Options& o) -> std::string {
      return o.nulSeparated && !Has(o, Source::Kind::List) &&
                     !Has(o, Source::Kind::ListOnStandardInput)
                 ? "-0 belongs with --files-from"
                 : "";
    }},
    {[](const Options& o) -> std::string {
      return o.force && o.outputDir.empty() ? "--force belongs with -o" : "";
    }},
    {[](const Options& o) -> std::string {
      return o.check && !o.outputDir.empty()
                 ? "--check writes its lines to standard output, not to -o"
                 : "";
    }},
};

}  // namespace

std::string UselessOrClashing(const Options& options) {
  for (const Rule rule : kRules) {
    if (std::string why = rule(options); !why.empty()) return why;
  }
  return {};
}

std::string UselessForFiles(const Options& options, size_t files) {
  // Messages one after another are no longer messages apart: that is what mbox is for.
  if (options.format == Format::Eml && options.outputDir.empty() && files > 1) {
    return "--format eml writes one message per FILE: give one, or -o DIR, or use mbox";
  }
  return {};
}

}  // namespace pstfdump
