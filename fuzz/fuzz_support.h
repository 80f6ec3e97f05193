// What every fuzz target shares: the filter, loaded once through the dynamic loader, and a check
// that aborts with a message, so libFuzzer and the replay main both report it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tq/host/filter.h"
#include "tq/host/output.h"

namespace tq::fuzz {

inline const host::Filter& FuzzFilter() {
  static const host::Filter* filter = [] {
    std::string error;
    auto f = host::Filter::Load(host::Filter::DefaultPath(), &error);
    if (!f) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    return f.release();
  }();
  return *filter;
}

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Prints two call lists side by side up to the first difference, then fails.
inline void CheckSameCalls(const std::vector<host::OutputCall>& a,
                           const std::vector<host::OutputCall>& b, const char* what) {
  if (a == b) return;
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  std::fprintf(stderr, "%s: %zu and %zu calls, first difference at %zu: %s | %s\n", what, a.size(),
               b.size(), i, i < a.size() ? host::Describe(a[i]).c_str() : "(none)",
               i < b.size() ? host::Describe(b[i]).c_str() : "(none)");
  Fail(what);
}

}  // namespace tq::fuzz
