// Documents of one kind of element each, for what each kind costs: a run of seven plain
// characters and then one element of the kind, again and again. `plain` has an eighth plain
// character in its place, so the difference between a kind and `plain` is what its element costs
// beyond a plain character; `line_end_varied` has line ends after runs of varied length. And the
// count of each kind in a document, for sharing out what a mixed corpus costs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tq::bench {

inline constexpr std::array<const char*, 9> kElementKinds = {
    "plain",      "line_end", "tab",   "entity",         "two_byte",
    "three_byte", "tag",      "field", "line_end_varied"};

// The document of `kind` (one of kElementKinds), `bytes` long or a little longer; empty for a kind
// that is none of them.
std::string ElementDocument(const std::string& kind, size_t bytes);

// How many elements of each kind a document holds, by their first byte as the read loop sees it:
// plain characters, line ends, tabs, entities, two- and three-byte sequences, longer ones (and
// bytes that begin none), tags.
struct ElementCounts {
  uint64_t plain = 0, lineEnd = 0, tab = 0, entity = 0, twoByte = 0, threeByte = 0, other = 0,
           tag = 0;
};
ElementCounts CountElements(const std::string& document);

}  // namespace tq::bench
