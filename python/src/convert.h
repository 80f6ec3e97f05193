// The Python face of a read document: Document, Field and Note, made from the plain records.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include "document_read.h"
#include "tq/host/filter.h"

namespace pstf {

// A read document. Its lists are made on first use, so a read that only asks for a few fields
// makes no Python object for the others.
struct PyDocument {
  DocumentData data;
  pybind11::object file;                       // the source's name as given
  const tq::host::Filter* filter = nullptr;    // the one that read it; null once unpickled
  pybind11::object fields, paragraphs, notes;  // None until first asked for
  std::optional<size_t> hash;                  // ContentHash, once asked for
};

void BindDocument(pybind11::module_& m);

// The Document for a read's records, its source's name and the filter that read it. With the GIL.
pybind11::object NewDocument(DocumentData&& data, pybind11::object file,
                             const tq::host::Filter& filter);

// Text that the module made itself (always UTF-8) or took from the filter's tables (maybe not),
// as str; bytes that are not UTF-8 become U+FFFD.
pybind11::str Utf8(const std::string& text);

}  // namespace pstf
