// Skipping a test that cannot run on this machine. Under CI (CI=true in the
// environment) the set-up installs everything the tests need, so there a
// test that would skip for something missing fails instead: nothing goes
// untested unseen. The sample databases are the one exception: they are not
// part of the project, and the tests that read them skip without them, under
// CI too.

#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace trasbas::support {

// True when the environment says CI=true.
inline bool runningUnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace trasbas::support

// Skips the test, giving `what` as the reason, unless `condition` holds;
// under CI fails it instead. In a test's body or its fixture's SetUp.
#define REQUIRE_OR_SKIP(condition, what)                          \
  do {                                                            \
    if (!(condition)) {                                           \
      if (::trasbas::support::runningUnderCi()) FAIL() << (what); \
      GTEST_SKIP() << (what);                                     \
    }                                                             \
  } while (false)

// Skips the test, giving `what` as the reason, unless `condition` (the
// sample databases are there) holds; under CI too.
#define SKIP_WITHOUT_SAMPLES(condition, what) \
  do {                                        \
    if (!(condition)) GTEST_SKIP() << (what); \
  } while (false)
