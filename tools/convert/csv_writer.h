// Rows of a comma-separated table as the common format for such tables defines them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "spool.h"

namespace pstf::convert {

// A cell's text in parts, which the cell joins with a separator of its own: `each` is given
// every part in order, as a range of a reader.
using CellPart = std::function<void(SpoolReader& text, uint64_t pos, uint64_t length)>;
using CellParts = std::function<void(const CellPart& each)>;

// How a cell is written.
struct CellStyle {
  // A cell that begins with what a spreadsheet takes for the start of a formula (=, +, -, @) or
  // with a control character (TAB, CR and LF among them, DEL, a C1 control) gets a ' before it,
  // which a spreadsheet reads as "text follows" and does not show. Off, a cell holds the text
  // exactly.
  bool spreadsheetSafe = false;
};

// Writes one cell, after a comma unless it is the row's first. A cell that holds a comma, a
// double quote, a CR or a LF, or begins or ends with a space, is put in double quotes with its
// own quotes doubled. `parts` is gone through twice: to see what the cell holds, then to write it.
void WriteCsvCell(Sink& out, bool first, const CellParts& parts, std::string_view join,
                  CellStyle style = {});
// Ends the row: CR LF.
void EndCsvRow(Sink& out);

// Appends one row of cells in memory, CR LF included.
void AppendCsvRow(std::string& out, const std::vector<std::string>& cells);

}  // namespace pstf::convert
