// The filter under test, loaded once per test binary through the dynamic loader.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tq/host/filter.h"

namespace tq::test {

inline const host::Filter& LoadedFilter() {
  static std::unique_ptr<host::Filter> filter = [] {
    std::string error;
    auto f = host::Filter::Load(TQ_TEST_FILTER_PATH, &error);
    if (!f) {
      ADD_FAILURE() << error;
      std::abort();
    }
    return f;
  }();
  return *filter;
}

}  // namespace tq::test
