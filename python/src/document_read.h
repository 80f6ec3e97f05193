// A whole document read through the filter into plain records, without the GIL: what a Document
// shows to Python once it is converted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tq/host/filter.h"
#include "tq_pstf.h"

namespace pstf {

struct FieldRecord {
  uint32_t number = 0;
  std::optional<std::string> type;  // none: codes that no row of the type table has
  int32_t leadCode = 0;
  int32_t markCode = 0;
  std::string text;  // UTF-8
  int64_t offset = -1;
  uint64_t paragraph = 0;  // index of the paragraph the field begins in
  bool closed = false;
};

struct NoteRecord {
  int64_t offset = -1;
  std::string kind;
  std::string message;
};

struct DocumentData {
  std::vector<FieldRecord> fields;
  std::vector<std::string> paragraphs;  // UTF-8
  std::vector<NoteRecord> notes;
  std::vector<std::pair<std::string, uint64_t>> counts;  // in the order the tool writes them
  std::string error;  // set when the instance or the stream could not be had
};

// Reads `file` from the start to the end of input. Needs no GIL; the file's own routines may take
// it.
DocumentData ReadDocumentData(const tq::host::Filter& filter, HostFile* file);

}  // namespace pstf
