#include "table_rows.h"

#include <algorithm>

#include "csv_writer.h"
#include "message_date.h"

namespace pstf::convert {

namespace {

bool HasDateColumn(const FieldChoice& columns) {
  return std::find(columns.columns.begin(), columns.columns.end(), kDateName) !=
         columns.columns.end();
}

// The date cell, from every field (the columns chosen or not), as the message's Date is.
std::string DateCell(const SpooledMail& mail, ConversionNotes* notes, bool& failed) {
  DateChoice date;
  FieldReader fields(mail);
  for (FieldRef f; fields.Next(f);) {
    if (DateSourceRank(*f.type) >= 0) date.See(*f.type, fields.Text(f), f.at, notes);
  }
  failed = failed || fields.text().failed();
  return date.date() ? FormatIsoDate(*date.date()) : std::string();
}

// The parts of the column's cell: the body, the date, or the texts of the fields of its type. A
// reader that fails sets `failed`.
CellParts ColumnParts(const SpooledMail& mail, const std::string& column, const std::string& date,
                      bool& failed) {
  return [&mail, &column, &date, &failed](const CellPart& each) {
    if (column == kDateName) {
      SpoolReader text(date);
      each(text, 0, date.size());
      return;
    }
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
                   const FieldChoice& columns, ConversionNotes* notes) {
  bool failed = false;
  const std::string date = HasDateColumn(columns) ? DateCell(mail, notes, failed) : std::string();
  WriteCsvCell(out, true,
               [&](const CellPart& each) {
                 SpoolReader name(shownFile);
                 each(name, 0, shownFile.size());
               },
               {});
  for (const std::string& column : columns.columns) {
    WriteCsvCell(out, false, ColumnParts(mail, column, date, failed), kTableJoin);
  }
  EndCsvRow(out);
  return !failed;
}

std::vector<std::string> TableRow(const std::string& shownFile, const MailDocument& doc,
                                  const FieldChoice& columns) {
  const SpooledMail mail(doc);
  std::vector<std::string> cells{shownFile};
  bool failed = false;
  const std::string date = HasDateColumn(columns) ? DateCell(mail, nullptr, failed) : std::string();
  for (const std::string& column : columns.columns) {
    std::string cell;
    bool firstPart = true;
    ColumnParts(mail, column, date, failed)([&](SpoolReader& text, uint64_t pos, uint64_t length) {
      if (!firstPart) cell += kTableJoin;
      firstPart = false;
      cell += text.Copy(pos, length);
    });
    cells.push_back(std::move(cell));
  }
  return cells;
}

ConversionNotes TableRowNotes(const SpooledMail& mail, const FieldChoice& columns,
                              size_t notesKept) {
  ConversionNotes notes(notesKept);
  bool failed = false;
  if (HasDateColumn(columns)) DateCell(mail, &notes, failed);
  notes.SortByOffset();
  return notes;
}

}  // namespace pstf::convert
