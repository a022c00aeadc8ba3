/*
 * Asks about a write lock over the whole file, since that conflicts with shared and exclusive
 * locks alike; nothing is locked by asking.
 */
#include "tests/support/lock_probe.h"

#include <fcntl.h>
#include <unistd.h>

namespace trasbas::support {

int lockMetOn(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const int result = ::fcntl(fd, F_OFD_GETLK, &probe);
  ::close(fd);
  return result == 0 ? probe.l_type : -1;
}

}  // namespace trasbas::support
