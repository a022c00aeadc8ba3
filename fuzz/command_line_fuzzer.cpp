// Reads arbitrary words as the program's command line (one word a line of
// the input). Every call either gives settings within their limits or ends
// the program with the usage text and exit code 1; the "TAG=" list reader
// and the tag test hold the same on any value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "fuzz/fuzz_input.h"
#include "platform/fake_platform.h"

namespace trasbas::fuzz {

namespace {

constexpr std::string_view kLastUsageLine = "               [CND=Formato condicao@RET (separador=,)]\n";

bool noBackslash(const Text& text) { return text.view().find('\\') == std::string_view::npos; }

void checkPath(const Text& directory, const Text& baseName) {
  require(directory.empty() || directory.at(directory.length()) == '\\',
          "a directory ends with a backslash");
  require(noBackslash(baseName), "a base name holds no backslash");
  require(directory.length() + baseName.length() + 4 <= Text::kMaxLength,
          "the file names keep their extension");
}

void checkSettings(const RunSettings& s) {
  require(s.tagCount >= 0 && s.tagCount <= kMaxTags, "at most ten tags");
  require(s.wantedResult.length() <= 3, "the wanted result has at most 3 bytes");
  checkPath(s.inputDirectory, s.inputBaseName);
  checkPath(s.outputDirectory, s.outputBaseName);
  for (int t = -2; t <= 2; ++t) {
    const auto tag = static_cast<int16_t>(t * 16000);
    if (s.tagCount == 0) require(tagSelected(s, tag), "without a list every tag is copied");
  }
  for (int i = 0; i < s.tagCount; ++i) {
    const int32_t listed = s.tagList[static_cast<size_t>(i)];
    if (listed >= INT16_MIN && listed <= INT16_MAX) {
      require(tagSelected(s, static_cast<int16_t>(listed)), "a listed tag is copied");
    }
  }
}

// A command line of the one word "--help" or "--version" ends with 0.
bool asksForHelpOrVersion(const std::vector<std::string>& words) {
  return words.size() == 1 && (words[0] == "--help" || words[0] == "--version");
}

template <typename Action>
void expectSettingsOrUsage(FakePlatform& fake, Action&& action, bool helpOrVersion = false) {
  try {
    action();
  } catch (const ProgramExit& exit) {
    if (helpOrVersion) {
      require(exit.code == 0, "--help and --version end with exit code 0");
      return;
    }
    require(exit.code == 1, "a bad call ends with exit code 1");
    require(fake.console.size() >= kLastUsageLine.size() &&
                fake.console.compare(fake.console.size() - kLastUsageLine.size(),
                                     kLastUsageLine.size(), kLastUsageLine) == 0,
            "a bad call ends with the usage text");
  }
}

}  // namespace

}  // namespace trasbas::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trasbas;
  using namespace trasbas::fuzz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    FakePlatform fake;
    fake.install();
    const std::vector<std::string> words = splitWords(bytes);
    expectSettingsOrUsage(fake, [&] { checkSettings(parseCommandLine(words)); },
                          asksForHelpOrVersion(words));
  }
  {
    FakePlatform fake;
    fake.install();
    expectSettingsOrUsage(fake, [&] {
      RunSettings settings;
      parseTagList(Text(bytes), settings);
      checkSettings(settings);
    });
  }
  return 0;
}
