// The line a run that left records out ends with: how many, the first ten
// of their MFNs in order, the rest counted, and how many were copied.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/copy_run.h"

namespace trasbas {
namespace {

TEST(CopyRunSummaryTest, NamesAtMostTenMfnsAndCountsTheRest) {
  const auto mfnsFrom = [](int32_t first, int32_t count) {
    std::vector<int32_t> mfns;
    mfns.reserve(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) mfns.push_back(first + k);
    return mfns;
  };
  struct Case {
    std::vector<int32_t> leftOut;
    int64_t copied;
    std::string line;
  } cases[] = {
      {{49}, 86, "1 record left out (MFN 49); 86 copied"},
      {{49, 52, 60}, 86, "3 records left out (MFNs 49, 52, 60); 86 copied"},
      {mfnsFrom(1, 10), 0, "10 records left out (MFNs 1, 2, 3, 4, 5, 6, 7, 8, 9, 10); 0 copied"},
      {mfnsFrom(1, 11), 1,
       "11 records left out (MFNs 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 1 more); 1 copied"},
      {mfnsFrom(100, 51), 99,
       "51 records left out (MFNs 100, 101, 102, 103, 104, 105, 106, 107, 108, 109 and 41 more); "
       "99 copied"},
  };
  for (const Case& c : cases) {
    RunTally tally;
    tally.copied = c.copied;
    for (const int32_t mfn : c.leftOut) tally.noteLeftOut(mfn);
    EXPECT_EQ(tally.leftOut, static_cast<int64_t>(c.leftOut.size()));
    EXPECT_EQ(leftOutSummary(tally), c.line);
  }
}

}  // namespace
}  // namespace trasbas
