#include "table_rows.h"

#include "csv_writer.h"

namespace pstf::convert {

namespace {

// The parts of the column's cell: the body, or the texts of the fields of its type. A reader
// that fails sets `failed`.
CellParts ColumnParts(const SpooledMail& mail, const std::string& column, bool& failed) {
  return [&mail, &column, &failed](const CellPart& each) {
    if (column == kBodyName) {
      SpoolReader body(mail.body());
      each(body, 0, body.size());
      failed = failed || body.failed();
      return;
    }
    const std::string* type = mail.FindType(column);
    if (!type) return;
    FieldReader fields(mail);
    for (FieldRef f; fields.Next(f);) {
      if (f.type == type) each(fields.text(), f.offset, f.length);
    }
    failed = failed || fields.text().failed();
  };
}

}  // namespace

std::string TableHeader(const FieldChoice& columns) {
  std::vector<std::string> cells{"file"};
  cells.insert(cells.end(), columns.columns.begin(), columns.columns.end());
  std::string out;
  AppendCsvRow(out, cells);
  return out;
}

bool WriteTableRow(Sink& out, const std::string& shownFile, const SpooledMail& mail,
                   const FieldChoice& columns, CellStyle style) {
  bool failed = false;
  WriteCsvCell(
      out, true,
      [&](const CellPart& each) {
        SpoolReader name(shownFile);
        each(name, 0, shownFile.size());
      },
      {}, style);
  for (const std::string& column : columns.columns) {
    WriteCsvCell(out, false, ColumnParts(mail, column, failed), kTableJoin, style);
  }
  EndCsvRow(out);
  return !failed;
}

std::vector<std::string> TableRow(const std::string& shownFile, const MailDocument& doc,
                                  const FieldChoice& columns) {
  const SpooledMail mail(doc);
  std::vector<std::string> cells{shownFile};
  bool failed = false;
  for (const std::string& column : columns.columns) {
    std::string cell;
    bool firstPart = true;
    ColumnParts(mail, column, failed)([&](SpoolReader& text, uint64_t pos, uint64_t length) {
      if (!firstPart) cell += kTableJoin;
      firstPart = false;
      cell += text.Copy(pos, length);
    });
    cells.push_back(std::move(cell));
  }
  return cells;
}

}  // namespace pstf::convert
