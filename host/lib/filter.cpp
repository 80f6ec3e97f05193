#include "tq/host/filter.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace tq::host {

static_assert(sizeof(FilterExports) == kExportNames.size() * sizeof(void*),
              "one pointer per export");

namespace {

// Points `slot` at the export `name`; false when the library lacks it.
template <typename Pointer>
bool Resolve(void* handle, const char* name, Pointer* slot) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) return false;
  *slot = reinterpret_cast<Pointer>(symbol);
  return true;
}

}  // namespace

std::unique_ptr<Filter> Filter::Load(const std::string& path, std::string* error) {
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    if (error) *error = path + ": cannot load filter: " + (why ? why : "unknown loader error");
    return nullptr;
  }
  FilterExports exports{};
  // Each member is resolved by its own name, so no order ties a member to a name.
#define TQ_HOST_RESOLVE(name, ...)                               \
  if (!Resolve(handle, #name, &exports.name)) {                  \
    if (error) *error = path + ": filter lacks export " + #name; \
    dlclose(handle);                                             \
    return nullptr;                                              \
  }
  TQ_PSTF_EXPORTED_FUNCTIONS(TQ_HOST_RESOLVE)
  TQ_PSTF_EXPORTED_OBJECTS(TQ_HOST_RESOLVE)
#undef TQ_HOST_RESOLVE
  return std::unique_ptr<Filter>(new Filter(handle, path, exports));
}

std::string Filter::DefaultPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "libtq_pstf.so";
  self[n] = '\0';
  std::string dir(self);
  dir.erase(dir.rfind('/'));
  // Beside the program, then the build tree's layout, then where an install puts libraries
  // (which may be a multiarch directory such as lib/x86_64-linux-gnu).
  for (const char* candidate : {"", "/../lib", "/../" TQ_HOST_INSTALL_LIBDIR}) {
    const std::string path = dir + candidate + "/libtq_pstf.so";
    if (access(path.c_str(), F_OK) == 0) return path;
  }
  return dir + "/../lib/libtq_pstf.so";
}

Filter::Filter(void* handle, std::string path, const FilterExports& exports)
    : handle_(handle), path_(std::move(path)), exports_(exports) {}

Filter::~Filter() { dlclose(handle_); }

std::array<void*, PSTF_ENTRY_TABLE_SIZE> Filter::EntryTable(uint32_t version, void* fill) const {
  std::array<void*, PSTF_ENTRY_TABLE_SIZE> table;
  table.fill(fill);
  exports_.VwGetRtns(table.data(), version);
  return table;
}

}  // namespace tq::host
