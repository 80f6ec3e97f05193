// Which fields an output shows: the field types, by their names in the type table, and the body.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tq_pstf.h"

namespace pstf::convert {

// The name that stands for the document's text outside fields in a list of fields.
inline constexpr std::string_view kBodyName = "body";
// The name of csv's column of the time its message's Date header would give.
inline constexpr std::string_view kDateName = "date";
// The names of csv's columns of the ids its message's Message-ID, In-Reply-To and References
// would hold.
inline constexpr std::string_view kMessageIdName = "message_id";
inline constexpr std::string_view kInReplyToName = "in_reply_to";
inline constexpr std::string_view kReferencesName = "references";
// The columns of csv alone: made of what the fields give, not a field's text.
inline constexpr std::string_view kTableOnlyNames[] = {kDateName, kMessageIdName, kInReplyToName,
                                                       kReferencesName};

struct FieldChoice {
  bool everything = true;            // no list given: every field and the body
  std::vector<std::string> columns;  // the list in its order: type names and possibly "body"

  bool ShowsType(std::string_view type) const;
  bool ShowsBody() const;
  // The first name of kTableOnlyNames in the list, or empty.
  std::string_view TableOnlyName() const;
};

// Why a list of fields was refused: an empty name in it, or a name that is no type of the table.
struct FieldListError {
  bool emptyName = false;
  std::string unknownName;  // when not emptyName
};

// Reads a comma-separated list of type names of `init`'s table (a name that ends with a space
// may be given without it), "body" and the names of kTableOnlyNames. On an unknown or empty
// name, nullopt and `error` says which.
std::optional<FieldChoice> ParseFieldList(std::string_view list, const PstfInitBlock& init,
                                          FieldListError* error);

// The columns a table has when no list is given: the common header fields, the date and the
// body.
FieldChoice DefaultTableColumns();

// Every row of `init`'s type table in use: name, a tab, leadCode, a tab, markCode, in hex.
std::string ListFieldTypes(const PstfInitBlock& init);

}  // namespace pstf::convert
