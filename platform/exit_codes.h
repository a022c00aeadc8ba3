// The program's exit codes, every one of them: the ends of a run of its own
// (success, a bad command line, a refusal), the run-time error numbers
// (the operating system's file codes where it has one), the stops by the
// system and the break. The
// exit-code tables of README.md and doc/trasbas.1 list the same codes; a
// test compares them with kExitCodes.

#pragma once

namespace trasbas {

enum ExitCode : int {
  kExitSuccess = 0,  // also a stop at the pause prompt and the end of the credits screen
  kExitUsage = 1,    // bad command line: the banner and the usage text shown
  // Run-time errors: "Runtime error <code> at <operation> <file>.".
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  // A "CRIA" whose output would be the input database itself: the creation
  // would delete or empty the input's files.
  kExitOutputIsInput = kErrorAccessDenied,
  // An "ANX" onto an output database whose control record does not match
  // its files.
  kExitOutputInconsistent = 8,
  // A database's master file locked by another run (exclusively, or at all
  // when this run would write it); the run changes nothing.
  kExitInUse = 9,
  // A run that left records of its range out, each with a warning (a
  // damaged record, or a pointer at or past the input's NXTMFN), and copied
  // all else.
  kExitRecordsLeftOut = 10,
  kErrorShortRead = 100,
  kErrorShortWrite = 101,
  kErrorInvalidNumber = 106,
  // The device errors: 150 plus the device's own code.
  kErrorWriteProtected = 150,
  kErrorDriveNotReady = 152,
  kErrorWriteFault = 160,
  kErrorReadFault = 161,
  kErrorGeneralFailure = 162,
  // A run that the system stopped, 128 + the signal's number: the terminal
  // or session went away (SIGHUP), a stop was asked for (SIGTERM).
  kExitHungUp = 129,
  kExitTerminated = 143,
  kErrorOutOfMemory = 203,
  // A run that Ctrl-C ended.
  kBreakExitCode = 255,
};

// Every code above once, in increasing order.
inline constexpr ExitCode kExitCodes[] = {
    kExitSuccess,           kExitUsage,          kErrorFileNotFound,      kErrorPathNotFound,
    kErrorTooManyOpenFiles, kErrorAccessDenied,  kExitOutputInconsistent, kExitInUse,
    kExitRecordsLeftOut,    kErrorShortRead,     kErrorShortWrite,        kErrorInvalidNumber,
    kErrorWriteProtected,   kErrorDriveNotReady, kErrorWriteFault,        kErrorReadFault,
    kErrorGeneralFailure,   kExitHungUp,         kExitTerminated,         kErrorOutOfMemory,
    kBreakExitCode,
};

}  // namespace trasbas
