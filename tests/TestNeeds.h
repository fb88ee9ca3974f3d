// What a test needs from its machine. A helper program or library that
// scripts/setup.sh installs may be missing on a developer's machine, where
// the test is skipped; under CI (the environment's CI set, and not "false"
// or "0") it is always there, so its absence fails the test: a CI run never
// passes with such tests left out.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace kw::test {

inline bool UnderCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != 0 && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0;
}

}  // namespace kw::test

// Ends the test when cond is false: skipped with what as the reason, or
// failed under CI.
#define KW_NEED(cond, what)                                                   \
  do {                                                                        \
    if (!(cond)) {                                                            \
      if (::kw::test::UnderCI()) GTEST_FAIL() << what << " (required in CI)"; \
      GTEST_SKIP() << what;                                                   \
    }                                                                         \
  } while (0)
