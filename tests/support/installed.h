// Tests that need something installed on the machine (a virtual X server, an offscreen GL device).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace vexfx::test {

// CI=true: the machine was set up from tools/packages.txt, so everything the tests need is there.
inline bool onCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace vexfx::test

// Skips the test when `available` is false, except under CI=true, where the missing resource is a
// failure: a machine set up for the tests that silently runs fewer of them is a fault of its own.
#define VEXFX_REQUIRE_INSTALLED(available, what)                                   \
  do {                                                                             \
    if (!(available)) {                                                            \
      if (::vexfx::test::onCi()) FAIL() << (what) << " (a failure under CI=true)"; \
      GTEST_SKIP() << (what);                                                      \
    }                                                                              \
  } while (false)
