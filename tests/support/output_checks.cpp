/*
 * Generates inputs with an external tool and compares database views through GoogleTest
 * expectations. Mismatches are reported against the running test, with the caller's text in most
 * messages, whereas a failed generation throws because there is no input to go on with. The ASSERT
 * checks leave only the function they stand in, so a caller continues after them.
 */
#include "tests/support/output_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "tests/support/run_program.h"
#include "tests/support/skip.h"

namespace trasbas::support {

void generateDatabase(const std::string& directory, const std::string& base, int32_t count,
                      uint64_t seed) {
  const ProgramRun run = runProgram(
      TRASBAS_MKDB, {"--generate", std::to_string(count), "--seed", std::to_string(seed), base},
      directory);
  if (run.exitCode != 0) throw std::runtime_error("trasbas-mkdb failed: " + run.err);
}

std::vector<int32_t> activeMfns(const DatabaseView& input) {
  std::vector<int32_t> mfns;
  for (const RecordView& r : input.records) {
    if (r.status == 0) mfns.push_back(r.mfn);
  }
  return mfns;
}

// The output may stop early but may not run past the reference, hence the comparison of NXTMFN by
// less or equal.
void expectPrefixOf(const DatabaseView& output, const DatabaseView& reference,
                    const std::vector<int32_t>& allowedHoles, const std::string& what) {
  EXPECT_TRUE(output.problems.empty()) << what << "\n" << describeProblems(output);
  for (int32_t hole : output.holes) {
    EXPECT_NE(std::find(allowedHoles.begin(), allowedHoles.end(), hole), allowedHoles.end())
        << what << ": MFN " << hole << " has no pointer";
  }
  EXPECT_LE(output.nxtmfn, reference.nxtmfn) << what;
  for (const RecordView& r : output.records) {
    const RecordView* expected = reference.record(r.mfn);
    // Must stop here on a missing record, because the next check dereferences the pointer.
    ASSERT_NE(expected, nullptr) << what << ": MFN " << r.mfn << " is not in the reference";
    EXPECT_TRUE(r.sameContent(*expected) && r.place.block == expected->place.block &&
                r.place.position == expected->place.position)
        << what << ": MFN " << r.mfn << " differs from the uninterrupted copy";
  }
}

void expectSameRecords(const DatabaseView& output, const DatabaseView& reference,
                       const std::string& what) {
  const std::vector<const RecordView*> got = output.activeRecords();
  const std::vector<const RecordView*> want = reference.activeRecords();
  // Equal sizes are required before the loop, which indexes both lists with one counter.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(got[i]->sameContent(*want[i]))
        << what << ": record " << i + 1 << " (MFN " << got[i]->mfn << ", the reference's MFN "
        << want[i]->mfn << ") differs";
  }
}

// Takes the last marker in the text and reads up to the line end, or to the end of the text when
// no newline follows: "; to go on: trasbas a" gives "trasbas a".
std::string goOnCommand(const std::string& err) {
  const std::string marker = "; to go on: ";
  const size_t at = err.rfind(marker);
  if (at == std::string::npos) return "";
  const size_t end = err.find('\n', at);
  return err.substr(at + marker.size(),
                    end == std::string::npos ? std::string::npos : end - at - marker.size());
}

ProgramRun runGoOnCommand(const std::string& command, const std::string& directory) {
  const std::string binary = TRASBAS_BINARY;
  const std::string binaryDirectory = binary.substr(0, binary.rfind('/'));
  // The argument after the script becomes $0, so the directory reaches PATH without being quoted
  // into the script. Being first in PATH, it makes the built program win over an installed one.
  return runProgram("/bin/sh", {"-c", "PATH=\"$0:$PATH\"; " + command, binaryDirectory}, directory);
}

void expectIndependentReaderAgrees(const std::string& directory, const std::string& base,
                                   const DatabaseView& view, const std::string& what) {
  if (!isisReaderAvailable()) {
    if (runningUnderCi()) ADD_FAILURE() << "the independent reader is not installed";
    return;
  }
  const std::optional<IsisView> seen = readWithIsisReader(directory, base);
  ASSERT_TRUE(seen.has_value()) << what << ": the independent reader failed";
  // NXTMFN is the next MFN to give out, so a value of 11 means that the last one is 10.
  EXPECT_EQ(seen->count, view.nxtmfn - 1) << what;
  EXPECT_EQ(seen->errors, "") << what;
  for (int32_t mfn = 1; mfn < view.nxtmfn; ++mfn) {
    const RecordView* r = view.record(mfn);
    // An MFN that either side lacks counts as having no fields, so a hole matches a reader that
    // gives nothing for it.
    const Fields expected = r == nullptr ? Fields() : asIsisReaderSees(r->fieldList());
    const auto found = seen->records.find(mfn);
    const Fields got = found == seen->records.end() ? Fields() : found->second;
    EXPECT_EQ(got, expected) << what << ": MFN " << mfn;
    if (got != expected) return;  // one difference tells enough
  }
}

}  // namespace trasbas::support
