/*
 * Sorts errno values into run-time error numbers with one stateless switch, which failSystem uses
 * for failed file calls.
 */
#include "platform/posix_errors.h"

#include <cerrno>

#include "platform/platform.h"

namespace trasbas {

ExitCode errorNumberFor(int error, bool writing) {
  switch (error) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return kErrorAccessDenied;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case ENOMEM:
      return kErrorOutOfMemory;
    case ENOSPC:
    // Arrives as an errno only because PosixFiles ignores SIGXFSZ, which would otherwise end the
    // program.
    case EFBIG:
    case EDQUOT:
      return kErrorShortWrite;
    case EROFS:
      return kErrorWriteProtected;
    // The one case where the direction of the transfer decides.
    case EIO:
      return writing ? kErrorWriteFault : kErrorReadFault;
    case ENXIO:
    case ENODEV:
      return kErrorDriveNotReady;
    // Any value not listed, 0 included.
    default:
      return kErrorGeneralFailure;
  }
}

}  // namespace trasbas
