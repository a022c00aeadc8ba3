// Reads arbitrary words as the program's command line (one word a line of
// the input). Every call either gives settings within their limits or ends
// the program with one line on the error stream, the usage text and exit
// code 1, except the one word "--help" or "-h" (the help text, exit code 0)
// or "--version" or "-V" (one line, exit code 0); the "TAG=" list reader and
// the tag test hold the same on any value.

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

constexpr std::string_view kLastUsageLine =
    "               [CND=Formato condicao@RET (separador=,)]\n";
constexpr std::string_view kLastHelpLine = "See trasbas(1).\n";

bool noBackslash(const Text& text) { return text.view().find('\\') == std::string_view::npos; }

void checkPath(const Text& directory, const Text& baseName) {
  require(directory.empty() || directory.atPosition(directory.length()) == '\\',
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

// How a call that does not give settings must end.
struct ExpectedExit {
  int code;
  std::string_view ending;  // the end of the console output
};

constexpr ExpectedExit kUsage{1, kLastUsageLine};

ExpectedExit expectedExit(const std::vector<std::string>& words) {
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) return {0, kLastHelpLine};
  if (words.size() == 1 && (words[0] == "--version" || words[0] == "-V")) return {0, "\n"};
  return kUsage;
}

template <typename Action>
void expectSettingsOrUsage(FakePlatform& fake, const ExpectedExit& expected, Action&& action) {
  const int code = exitCodeOf(std::forward<Action>(action));
  if (code != -1) {
    require(code == expected.code, "the call ends with its exit code");
    require(fake.console.size() >= expected.ending.size() &&
                fake.console.compare(fake.console.size() - expected.ending.size(),
                                     expected.ending.size(), expected.ending) == 0,
            "the call ends with its text");
    // A bad call says why, in one line; the help and the version say nothing there.
    require(fake.errors.size() == (code == 1 ? 1u : 0u), "a bad call names its fault");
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
    expectSettingsOrUsage(fake, expectedExit(words),
                          [&] { checkSettings(parseCommandLine(words)); });
  }
  {
    FakePlatform fake;
    fake.install();
    expectSettingsOrUsage(fake, kUsage, [&] {
      RunSettings settings;
      parseTagList(Text(bytes), settings, "TAG=");
      checkSettings(settings);
    });
  }
  return 0;
}
