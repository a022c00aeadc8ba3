// The program's run-time error numbers for the operating system's errors.

#pragma once

#include "platform/exit_codes.h"

namespace trasbas {

// Maps an errno value of a failed file or console operation to the program's
// run-time error number.
ExitCode errorNumberFor(int error, bool writing);

}  // namespace trasbas
