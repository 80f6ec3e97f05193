// A Document in a notebook (_repr_html_): its fields with their offsets, its body, its notes with
// theirs. Every text from the document or the file's name is escaped, and so are the characters
// that would not show (controls, direction marks, zero-width marks): markup in a document shows
// as text and cannot act, and nothing it holds is hidden or reordered. The view wraps its text to
// the width it is given, keeps the line ends inside a field, and styles itself inline (notebook
// front ends may drop a <style> element).
#pragma once

#include <string>

#include "convert.h"

namespace pstf {

// The view, as UTF-8. With the GIL (the file's name is a Python object).
std::string DocumentHtml(const PyDocument& doc);

}  // namespace pstf
