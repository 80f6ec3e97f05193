/*
 * Finds, loads and keeps filter libraries, and reads the type names out of a loaded one. FilterFor
 * turns a Python argument into a path, and LoadFilter looks that path up in a process-wide map,
 * loading the library on a miss. An empty path stands for the one DefaultFilterPath finds.
 */
#include "filter_cache.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace pstf {

std::string DefaultFilterPath() {
  Dl_info self{};
  std::string dir = ".";
  // The function's own address tells which shared object holds it, and so the directory to search
  // from.
  if (dladdr(reinterpret_cast<void*>(&DefaultFilterPath), &self) != 0 &&
      self.dli_fname != nullptr) {
    dir = self.dli_fname;
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  }
  std::string path;
  for (const char* relative :
       {".", PSTF_FILTER_FROM_BUILD_MODULE, PSTF_FILTER_FROM_INSTALLED_MODULE}) {
    path = dir + "/" + relative + "/libtq_pstf.so";
    if (access(path.c_str(), F_OK) == 0) {
      // Links are resolved where possible; if that fails, the path as found is used.
      char* real = realpath(path.c_str(), nullptr);
      if (real != nullptr) {
        path = real;
        free(real);
      }
      break;
    }
  }
  return path;
}

const tq::host::Filter& LoadFilter(const std::string& path) {
  static std::mutex mutex;
  // Never unloaded: Filter objects are handed out by reference to readers on any thread.
  static auto* loaded = new std::map<std::string, std::unique_ptr<tq::host::Filter>>;
  const std::string key = path.empty() ? DefaultFilterPath() : path;
  // Held through the load, so two threads asking for one path cannot load it twice. A failed load
  // leaves no entry, and the next call tries again.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = loaded->find(key);
  if (it != loaded->end()) return *it->second;
  std::string error;
  std::unique_ptr<tq::host::Filter> filter = tq::host::Filter::Load(key, &error);
  if (!filter) throw FilterLoadError(error);
  return *loaded->emplace(key, std::move(filter)).first->second;
}

std::vector<std::string> TypeNames(const tq::host::Filter& filter) {
  const PstfTypeTable& types = filter.exports().PSTFInit->types;
  const size_t count = std::min<size_t>(types.entryCount, PSTF_TYPE_TABLE_SLOTS);
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    const PstfTypeEntry& row = types.entries[i];
    // A name that fills its whole array has no terminating zero, hence the bounded length.
    names.emplace_back(row.name, strnlen(row.name, sizeof row.name));
  }
  return names;
}

const tq::host::Filter& FilterFor(const pybind11::object& filter) {
  namespace py = pybind11;
  if (filter.is_none()) return LoadFilter("");
  py::module_ os = py::module_::import("os");
  return LoadFilter(os.attr("fsencode")(os.attr("fspath")(filter)).cast<std::string>());
}

}  // namespace pstf
