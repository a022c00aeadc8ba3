// Checks shared by the tests that cut a run off, fill its disk or feed it
// damaged input: generating an input with the project's database tool, and
// comparing an output database with the output of an uninterrupted run and
// with what an independent reader makes of it.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/database_check.h"
#include "tests/support/run_program.h"

namespace trasbas::support {

// Makes directory/base.MST and .XRF with `count` generated records
// (trasbas-mkdb --generate).
void generateDatabase(const std::string& directory, const std::string& base, int32_t count,
                      uint64_t seed);

// The MFNs of the input's active records, in order.
std::vector<int32_t> activeMfns(const DatabaseView& input);

// Expects `output` to be a valid written database (holes only among
// `allowedHoles`) whose every record is, byte for byte and at the same
// place, the record of the same MFN in `reference`.
void expectPrefixOf(const DatabaseView& output, const DatabaseView& reference,
                    const std::vector<int32_t>& allowedHoles, const std::string& what);

// Expects the active records of `output`, in order, to equal those of
// `reference` in content (their MFNs may differ after a hole).
void expectSameRecords(const DatabaseView& output, const DatabaseView& reference,
                       const std::string& what);

// The command that a stopped run's last line names after "to go on: ", or
// "" when its error stream has no such line.
std::string goOnCommand(const std::string& err);
// Runs that command as the shell reads it, in the directory, "trasbas"
// being the built program.
ProgramRun runGoOnCommand(const std::string& command, const std::string& directory);

// Expects the independent reader to read directory/base (directory ends
// with '/') record for record as `view` gives it. Without the reader the
// check is skipped, except under CI, where that is a failure.
void expectIndependentReaderAgrees(const std::string& directory, const std::string& base,
                                   const DatabaseView& view, const std::string& what);

}  // namespace trasbas::support
