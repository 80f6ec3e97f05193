// Files read on worker threads, their output handed on in the order of the arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "convert/spool.h"
#include "convert/writer.h"

namespace pstfdump {

using pstf::convert::Spool;
using pstf::convert::Writer;

struct FileResult {
  std::string error;    // one line for standard error, or empty
  std::string remarks;  // lines for standard error that tell of no failure (conversion notes)
  uint64_t notes = 0;   // notes found in the file
  // The output, when it was written ahead of its turn: passed on whole when its turn comes, or
  // not at all.
  std::unique_ptr<Spool> waiting;
  // Why the output made ahead of its turn was not passed on (or, with `cutShort`, not all of it),
  // or empty.
  std::string withheld;
  bool cutShort = false;
};

// Runs `work(i, writer)` for every i below `count` and calls `emit(i, result)` on the calling
// thread for i = 0, 1, ... in order. With `jobs` 1 every file is read on the calling thread and
// written straight to `out`; with more, files are read on `jobs` threads into spools, each
// copied to `out` when its turn comes, just before its `emit`. A few files at most are read ahead
// of the one whose turn it is, so the spools stay few.
void RunInOrder(size_t count, unsigned jobs, Writer& out,
                const std::function<FileResult(size_t, Writer&)>& work,
                const std::function<void(size_t, FileResult&)>& emit);

}  // namespace pstfdump
