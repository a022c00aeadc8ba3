// A fresh empty directory for one test on the real file system, under the
// system's temporary directory: the file tests and the end-to-end tests that
// run the built program each work in one. It is removed with everything in
// it when the object goes.

#pragma once

#include <filesystem>
#include <string>

namespace trasbas::support {

class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The directory as a name prefix, ending with '/'.
  std::string prefix() const;

 private:
  std::filesystem::path path_;
};

}  // namespace trasbas::support
