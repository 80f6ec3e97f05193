// A whole document read through the host library's document layer into plain records, without
// the GIL: what a Document shows to Python once it is converted. The records hold what
// `pstfdump --format json` writes, as the same layer reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tq/host/filter.h"
#include "tq/host/stream_file.h"

namespace pstf {

struct FieldRecord {
  uint32_t number = 0;
  std::optional<std::string> type;  // none: codes that no row of the type table has
  int32_t leadCode = 0;
  int32_t markCode = 0;
  int64_t offset = -1;  // of the begin_tag's <
  std::string text;     // UTF-8, a paragraph break inside the field as a line end
  bool closed = false;  // an end_tag closed it
  bool operator==(const FieldRecord&) const = default;
};

struct NoteRecord {
  int64_t offset = -1;
  std::string kind;  // the layer's stable names: "unknown-field-type", ...
  std::string message;
  bool operator==(const NoteRecord&) const = default;
};

struct DocumentData {
  int64_t bytes = 0;  // the document's length as read
  std::vector<FieldRecord> fields;
  std::vector<std::string> body;  // the text outside fields, one per paragraph that has some
  std::vector<NoteRecord> notes;
  std::vector<std::pair<std::string, uint64_t>> counts;  // in the order the tool writes them
  bool ok = false;
  std::string error;  // when not ok
};

// Whether two documents say the same: fields, body, notes, counts and length (not how they were
// read, nor from what).
bool SameContent(const DocumentData& a, const DocumentData& b);
// A hash of what SameContent compares.
size_t ContentHash(const DocumentData& d);
size_t ContentHash(const FieldRecord& f);
size_t ContentHash(const NoteRecord& n);

// Reads `file` from the start to the end of input. Needs no GIL; the file's own reader may take
// it.
DocumentData ReadDocumentData(const tq::host::Filter& filter, tq::host::StreamFile& file);

}  // namespace pstf
