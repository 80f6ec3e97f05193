// The csv format's rows: a column for the file, then one per chosen field type or the body.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion_notes.h"
#include "csv_writer.h"
#include "field_choice.h"
#include "mail_document.h"
#include "spool.h"

namespace pstf::convert {

// Joins the texts of a type that occurs more than once in a document, in document order.
inline constexpr std::string_view kTableJoin = "\n";

// The header row, CR LF included: "file" and the columns' names.
std::string TableHeader(const FieldChoice& columns);

// One document's row, CR LF included; `shownFile` is its name as the tool writes names. False
// when the spool could not be read back whole. The date column holds the time that the
// message's Date would give (message_date.h), as FormatIsoDate writes it, or nothing; the
// message_id column the id the message's Message-ID would hold (message_id.h), or nothing; the
// in_reply_to and references columns the ids of the document's header block
// (transport_headers.h) that the message's headers of those names would hold, a space apart.
bool WriteTableRow(Sink& out, const std::string& shownFile, const SpooledMail& mail,
                   const FieldChoice& columns, ConversionNotes* notes = nullptr,
                   CellStyle style = {});

// What the row could not carry as the fields write it: the time fields that do not read as a
// time, when the row has a date column, a message id field not in its form, when it has the
// message_id column, and what of the header block does not read, for the lines whose ids its
// columns hold.
ConversionNotes TableRowNotes(const SpooledMail& mail, const FieldChoice& columns,
                              size_t notesKept = 100);

// The cells of one document's row, for a document in memory.
std::vector<std::string> TableRow(const std::string& shownFile, const MailDocument& doc,
                                  const FieldChoice& columns);

}  // namespace pstf::convert
