/*
 * Locates the sample databases and copies one into a test's directory. Endings are compared
 * through lowerCase, so a file ending in .MST is picked too, while its copy keeps the spelling of
 * its name.
 */
#include "tests/support/samples.h"

#include <cctype>
#include <cstdlib>

namespace trasbas::support {

namespace fs = std::filesystem;

std::string samplesDirectory() {
  const char* fromEnvironment = std::getenv("TRASBAS_SAMPLES_DIR");
  return fromEnvironment != nullptr ? fromEnvironment : TRASBAS_SAMPLES_DIR;
}

std::string lowerCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string copySample(const fs::path& sample, const std::string& directory) {
  std::string base;
  for (const auto& entry : fs::directory_iterator(sample)) {
    const std::string extension = lowerCase(entry.path().extension().string());
    if (extension != ".mst" && extension != ".xrf") continue;
    const fs::path target = fs::path(directory) / entry.path().filename();
    fs::copy_file(entry.path(), target);
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    // Only the .mst file sets the base name; a sample without one gives an empty result.
    if (extension == ".mst") base = entry.path().stem().string();
  }
  return base;
}

}  // namespace trasbas::support
