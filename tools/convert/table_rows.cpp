#include "table_rows.h"

#include <algorithm>
#include <optional>

#include "csv_writer.h"
#include "message_date.h"
#include "message_id.h"
#include "transport_headers.h"

namespace pstf::convert {

namespace {

bool HasColumn(const FieldChoice& columns, std::string_view name) {
  return std::find(columns.columns.begin(), columns.columns.end(), name) != columns.columns.end();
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

// The cells made of what the fields say rather than of a field's text, for the columns that
// have them.
struct MadeCells {
  std::string date;
  std::string messageId, inReplyTo, references;  // the ids, as the message's headers would hold

  const std::string* Of(std::string_view column) const {
    if (column == kDateName) return &date;
    if (column == kMessageIdName) return &messageId;
    if (column == kInReplyToName) return &inReplyTo;
    if (column == kReferencesName) return &references;
    return nullptr;
  }
};

// The ids of the message's headers: those of the document's header block, from its first field of
// that type whether it is a column or not, and the message id as eml chooses it from the message
// id fields and that block, as the date is from every time field. `notes` hears what the columns
// asked for could not carry.
void ThreadCells(const SpooledMail& mail, const FieldChoice& columns, MadeCells& made,
                 ConversionNotes* notes, bool& failed) {
  const bool messageId = HasColumn(columns, kMessageIdName);
  const bool inReplyTo = HasColumn(columns, kInReplyToName);
  const bool references = HasColumn(columns, kReferencesName);
  if (!messageId && !inReplyTo && !references) return;
  MessageIdChoice idChoice;
  std::optional<ThreadIds> block;
  int64_t blockAt = -1;
  FieldReader fields(mail);
  for (FieldRef f; fields.Next(f);) {
    if (messageId && *f.type == kMessageIdType) {
      idChoice.SeeField(fields.Text(f), f.at, notes);
    } else if (!block && *f.type == kTransportHeadersType) {
      block = ReadTransportHeaders(fields.text(), f.offset, f.length);
      blockAt = f.at;
      if (!messageId) break;
    }
  }
  failed = failed || fields.text().failed();
  if (messageId) made.messageId = idChoice.Id(block ? &*block : nullptr).value_or("");
  if (!block) return;
  if (notes) {
    // Of the block's lines, those whose ids a cell holds; the block as a whole with them.
    std::vector<ThreadLine> about;
    if (messageId && idChoice.FromBlock()) about.push_back(ThreadLine::MessageId);
    if (inReplyTo) about.push_back(ThreadLine::InReplyTo);
    if (references) about.push_back(ThreadLine::References);
    if (!about.empty()) about.push_back(ThreadLine::Block);
    AddThreadNotes(*block, about, blockAt, *notes);
  }
  made.inReplyTo = JoinIds(block->inReplyTo);
  made.references = JoinIds(block->references);
}

MadeCells MakeCells(const SpooledMail& mail, const FieldChoice& columns, ConversionNotes* notes,
                    bool& failed) {
  MadeCells made;
  if (HasColumn(columns, kDateName)) made.date = DateCell(mail, notes, failed);
  ThreadCells(mail, columns, made, notes, failed);
  return made;
}

// The parts of the column's cell: the body, a made cell, or the texts of the fields of its type.
// A reader that fails sets `failed`.
CellParts ColumnParts(const SpooledMail& mail, const std::string& column, const MadeCells& made,
                      bool& failed) {
  return [&mail, &column, &made, &failed](const CellPart& each) {
    if (const std::string* cell = made.Of(column)) {
      SpoolReader text(*cell);
      each(text, 0, cell->size());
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
                   const FieldChoice& columns, ConversionNotes* notes, CellStyle style) {
  bool failed = false;
  const MadeCells made = MakeCells(mail, columns, notes, failed);
  WriteCsvCell(
      out, true,
      [&](const CellPart& each) {
        SpoolReader name(shownFile);
        each(name, 0, shownFile.size());
      },
      {}, style);
  for (const std::string& column : columns.columns) {
    WriteCsvCell(out, false, ColumnParts(mail, column, made, failed), kTableJoin, style);
  }
  EndCsvRow(out);
  return !failed;
}

std::vector<std::string> TableRow(const std::string& shownFile, const MailDocument& doc,
                                  const FieldChoice& columns) {
  const SpooledMail mail(doc);
  std::vector<std::string> cells{shownFile};
  bool failed = false;
  const MadeCells made = MakeCells(mail, columns, nullptr, failed);
  for (const std::string& column : columns.columns) {
    std::string cell;
    bool firstPart = true;
    ColumnParts(mail, column, made, failed)([&](SpoolReader& text, uint64_t pos, uint64_t length) {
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
  MakeCells(mail, columns, &notes, failed);
  notes.SortByOffset();
  return notes;
}

}  // namespace pstf::convert
