// Loading a filter library through the dynamic loader and resolving every name it must export.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "tq_pstf.h"

namespace tq::host {

// Every export of the filter, resolved by name.
struct FilterExports {
  VwGetRtnsFn VwGetRtns;
  VwAllocProcFn VwAllocProc;
  VwFreeProcFn VwFreeProc;
  VwLocalUpFn VwLocalUp;
  VwLocalDownFn VwLocalDown;
  VwSetUserFn VwSetUser;
  VwSetSoRtnFn VwSetSoRtn;
  VwGetDataFn VwGetData;
  VwSetDataFn VwSetData;
  void (*VwStreamReadRecord)(void);
  int32_t (*VwDoSpecial)(void);
  void (*VwGetSectionDataFunc)(void);
  void (*VwSetSectionDataFunc)(void);
  int32_t (*SODummy)(void);
  VwGetInfoFn VwGetInfo;
  VwStreamOpenFn VwStreamOpen;
  VwStreamTellFn VwStreamTell;
  VwStreamSeekFn VwStreamSeek;
  VwStreamCloseFn VwStreamClose;
  VwStreamSectionFn VwStreamSection;
  VwStreamReadFn VwStreamRead;
  PstfInitBlock* PSTFInit;
  PstfOverlayId* VwPstfOverlayId;
  const char** version;
};

// The names above, in the order of FilterExports: 21 functions, then 3 data objects.
extern const std::array<const char*, 24> kExportNames;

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
