#include "sources.h"

#include <sys/stat.h>

#include "file_list.h"
#include "walk.h"

namespace pstfdump {

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool CollectInputs(const Options& options, Inputs* inputs, std::string* error) {
  for (const Source& source : options.sources) {
    switch (source.kind) {
      case Source::Kind::StandardInput: inputs->files.push_back("-"); break;
      case Source::Kind::File: inputs->files.push_back(source.path); break;
      case Source::Kind::List:
      case Source::Kind::ListOnStandardInput: {
        const std::string list = source.kind == Source::Kind::List ? source.path : "-";
        if (!ReadFileList(list, options.nulSeparated, &inputs->files, error)) return false;
        break;
      }
      case Source::Kind::Tree:
        if (!IsDirectory(source.path)) {
          inputs->files.push_back(source.path);
          break;
        }
        inputs->roots.resize(inputs->files.size());
        if (!FindDocuments(source.path, WalkOptions{options.followLinks}, &inputs->files,
                           &inputs->passedOver, error)) {
          return false;
        }
        // -o keeps each file's path below the directory it was found under.
        inputs->roots.resize(inputs->files.size(), source.path);
        break;
    }
  }
  inputs->roots.resize(inputs->files.size());
  return true;
}

}  // namespace pstfdump
