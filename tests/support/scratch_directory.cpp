#include "tests/support/scratch_directory.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace trasbas::support {

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "trasbas-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // A test may have taken the owner's rights to the directory away.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDirectory::prefix() const { return path_.string() + "/"; }

}  // namespace trasbas::support
