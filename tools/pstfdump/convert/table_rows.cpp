#include "table_rows.h"

#include "csv_writer.h"

namespace pstfdump {

std::string TableHeader(const FieldChoice& columns) {
  std::vector<std::string> cells{"file"};
  cells.insert(cells.end(), columns.columns.begin(), columns.columns.end());
  std::string out;
  AppendCsvRow(out, cells);
  return out;
}

std::vector<std::string> TableRow(const std::string& shownFile, const MailDocument& doc,
                                  const FieldChoice& columns) {
  std::vector<std::string> cells{shownFile};
  for (const std::string& column : columns.columns) {
    if (column == kBodyName) {
      cells.push_back(doc.body);
      continue;
    }
    std::string cell;
    bool first = true;
    for (const MailField& f : doc.fields) {
      if (f.type != column) continue;
      if (!first) cell += kTableJoin;
      cell += f.text;
      first = false;
    }
    cells.push_back(std::move(cell));
  }
  return cells;
}

}  // namespace pstfdump
