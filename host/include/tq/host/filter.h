// Loading a filter library through the dynamic loader and resolving every name it must export.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "tq_pstf.h"

namespace tq::host {

// Every export of the filter, resolved by name: a pointer to each function and data object, each
// member named and typed by the header's own list of exports.
struct FilterExports {
#define TQ_HOST_FUNCTION_MEMBER(name, result, parameters) name##Fn name;
#define TQ_HOST_OBJECT_MEMBER(name, type) type* name;
  TQ_PSTF_EXPORTED_FUNCTIONS(TQ_HOST_FUNCTION_MEMBER)
  TQ_PSTF_EXPORTED_OBJECTS(TQ_HOST_OBJECT_MEMBER)
#undef TQ_HOST_FUNCTION_MEMBER
#undef TQ_HOST_OBJECT_MEMBER
};

// The names of the exports: the functions, then the data objects.
#define TQ_HOST_EXPORT_NAME(name, ...) #name,
inline constexpr std::array kExportNames = {TQ_PSTF_EXPORTED_FUNCTIONS(TQ_HOST_EXPORT_NAME)
                                                TQ_PSTF_EXPORTED_OBJECTS(TQ_HOST_EXPORT_NAME)};
#undef TQ_HOST_EXPORT_NAME

class Filter {
 public:
  // Loads the library at `path` and resolves every export. On failure returns null and sets
  // `error` to one line naming the library and the reason (the loader's, or the missing name).
  static std::unique_ptr<Filter> Load(const std::string& path, std::string* error);

  // The filter that ships beside the running program: `<dir>/libtq_pstf.so` or
  // `<dir>/../lib/libtq_pstf.so`, where <dir> holds the executable.
  static std::string DefaultPath();

  ~Filter();
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  const FilterExports& exports() const { return exports_; }
  const std::string& path() const { return path_; }

  // The entry table as VwGetRtns fills it for `version`, over a table prefilled with `fill`.
  std::array<void*, PSTF_ENTRY_TABLE_SIZE> EntryTable(uint32_t version, void* fill = nullptr) const;

 private:
  Filter(void* handle, std::string path, const FilterExports& exports);
  void* handle_;
  std::string path_;
  FilterExports exports_;
};

}  // namespace tq::host
