/*
 * Turns a list of names into the columns an output shows, checking them against the type table of
 * the init block given, and prints that table. Reading of the table goes through RowsInUse and
 * RowName, which keep it inside the arrays. A parsed choice holds the table's own spelling of a
 * type name, trailing space included, so that ShowsType can compare exactly.
 */
#include "field_choice.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace pstf::convert {

namespace {

// A name may fill its array with no zero after it, so the length stops at the array's size. The
// view points into the row and is good only as long as the row is.
std::string_view RowName(const PstfTypeEntry& row) {
  return {row.name, strnlen(row.name, sizeof row.name)};
}

size_t RowsInUse(const PstfInitBlock& init) {
  return std::min<size_t>(init.types.entryCount, PSTF_TYPE_TABLE_SLOTS);
}

// The table's name that `given` stands for: the exact name first, then a name that differs
// only by trailing spaces, which a command line easily loses.
std::optional<std::string> KnownType(std::string_view given, const PstfInitBlock& init) {
  // Two passes, so that an exact name in a late row wins over a name in an earlier row that
  // matches only without its spaces.
  const size_t rows = RowsInUse(init);
  for (size_t i = 0; i < rows; ++i) {
    if (RowName(init.types.entries[i]) == given) return std::string(given);
  }
  for (size_t i = 0; i < rows; ++i) {
    std::string_view name = RowName(init.types.entries[i]);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty() && name == given) return std::string(RowName(init.types.entries[i]));
  }
  return std::nullopt;
}

}  // namespace

bool FieldChoice::ShowsType(std::string_view type) const {
  return everything || std::find(columns.begin(), columns.end(), type) != columns.end();
}

bool FieldChoice::ShowsBody() const { return ShowsType(kBodyName); }

std::string_view FieldChoice::TableOnlyName() const {
  for (const std::string& column : columns) {
    // The outer loop goes over the columns, so the list's order decides which name is first. The
    // view returned is of the constant, not of this object's strings.
    for (const std::string_view name : kTableOnlyNames) {
      if (column == name) return name;
    }
  }
  return {};
}

std::optional<FieldChoice> ParseFieldList(std::string_view list, const PstfInitBlock& init,
                                          FieldListError* error) {
  FieldChoice choice;
  // Must be off before the loop: ShowsType would otherwise say yes to every name and no column
  // would be added.
  choice.everything = false;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    // With no comma left the count is huge and substr stops at the list's end. After a trailing
    // comma start equals the list's size, which substr allows, and the last name is empty.
    const std::string_view name = list.substr(start, comma - start);
    const bool tableOnly = std::find(std::begin(kTableOnlyNames), std::end(kTableOnlyNames),
                                     name) != std::end(kTableOnlyNames);
    std::optional<std::string> known =
        name == kBodyName || tableOnly ? std::optional<std::string>(name) : KnownType(name, init);
    if (!known) {
      error->emptyName = name.empty();
      error->unknownName = name;
      return std::nullopt;
    }
    // A name given twice is one column.
    if (!choice.ShowsType(*known)) choice.columns.push_back(std::move(*known));
    if (comma == std::string_view::npos) return choice;
    start = comma + 1;
  }
}

FieldChoice DefaultTableColumns() {
  FieldChoice choice;
  choice.everything = false;
  choice.columns = {"MAIL_FROM",
                    "MAIL_TO",
                    "MAIL_CC",
                    "MAIL_SUBJECT",
                    "MAIL_SUBMIT_TIME",
                    std::string(kDateName),
                    "MAIL_INTERNET_MESSAGE_ID",
                    std::string(kBodyName)};
  return choice;
}

std::string ListFieldTypes(const PstfInitBlock& init) {
  std::string out;
  const size_t rows = RowsInUse(init);
  for (size_t i = 0; i < rows; ++i) {
    const PstfTypeEntry& row = init.types.entries[i];
    char codes[40];
    std::snprintf(codes, sizeof codes, "\t0x%" PRIX32 "\t0x%" PRIX32 "\n",
                  static_cast<uint32_t>(row.leadCode), static_cast<uint32_t>(row.markCode));
    out += RowName(row);
    out += codes;
  }
  return out;
}

}  // namespace pstf::convert
