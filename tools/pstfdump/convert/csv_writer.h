// Rows of a comma-separated table as the common format for such tables defines them.
#pragma once

#include <string>
#include <vector>

namespace pstfdump {

// Appends one row ended by CR LF. A cell that holds a comma, a double quote, a CR or a LF, or
// begins or ends with a space, is put in double quotes with its own quotes doubled.
void AppendCsvRow(std::string& out, const std::vector<std::string>& cells);

}  // namespace pstfdump
