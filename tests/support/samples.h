// Finding and copying the sample databases that other ISIS software wrote:
// they are not part of the project, so the tests that read them look for
// them where the environment or the build says and copy them before use.

#pragma once

#include <filesystem>
#include <string>

namespace trasbas::support {

// Where the sample databases are, one directory each: TRASBAS_SAMPLES_DIR
// in the environment, else the place the build was configured with.
std::string samplesDirectory();

// The text with its ASCII letters in lower case (to match file endings
// whatever their case).
std::string lowerCase(std::string s);

// The sample's master and cross-reference file, copied into the directory
// under their own names and made writable (as a user's copy would be); the
// result is the base name.
std::string copySample(const std::filesystem::path& sample, const std::string& directory);

}  // namespace trasbas::support
