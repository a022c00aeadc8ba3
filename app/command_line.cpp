#include "app/command_line.h"

#include <string>
#include <string_view>

#include "credits/banner.h"
#include "platform/platform.h"
#include "select/text_ops.h"

namespace trasbas {

namespace {

constexpr int kFixedWords = 3;
constexpr int kMaxWords = kFixedWords + kMaxOptionWords;
constexpr int kMaxWantedResult = 3;
constexpr char kQuote = '"';
constexpr char kBackslash = '\\';

// The engine appends ".MST" or ".XRF" to directory + base name; a path this
// long still leaves room for the extension within a text.
constexpr int kMaxPathLength = Text::kMaxLength - 4;

constexpr std::string_view kVersion = TRASBAS_VERSION;

constexpr std::string_view kUsageLines[] = {
    "Sintaxe: TRASBAS caminho\\nome-base-IN caminho\\nome-base-OUT  ANX|CRIA",
    "               [INI=mfn-inicial] [FIM=mfn-final] [VER=n] [TAG=Tag1,tag2,..]",
    "               [CND=Formato condicao@RET (separador=,)]",
};

// The beginning of a word that is too long to show whole in a message.
std::string shown(const std::string& word) {
  constexpr size_t kShown = 40;
  return word.size() <= kShown ? word : word.substr(0, kShown) + "...";
}

// An option that a text cannot hold whole would be cut without a word, and
// the cut one read in its place: a bad call, named on the error stream.
void checkOptionLength(const std::string& option) {
  if (static_cast<int>(option.size()) <= Text::kMaxLength) return;
  errorLine("trasbas: the option \"" + shown(option) + "\" is " + std::to_string(option.size()) +
            " bytes long, more than " + std::to_string(Text::kMaxLength));
  showUsage();
}

bool containsQuote(std::string_view word) { return word.find(kQuote) != std::string_view::npos; }

// Position (1-based) of the first c in the text, 0 when there is none.
int positionOf(char c, const Text& text) {
  const size_t at = text.view().find(c);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// Takes the option that begins at words[next], joining a quoted argument
// with the words that follow it, and advances next past every word taken.
Text takeOptionArgument(const std::vector<std::string>& words, size_t& next) {
  std::string joined = words[next];
  checkOptionLength(joined);
  Text argument = upperCase(Text(words[next]));
  ++next;
  if (!argument.empty() && argument[0] == kQuote) {
    // The closing quote is looked for only in the appended words, which keep
    // the case in which they were typed.
    while (next < words.size()) {
      const std::string& word = words[next];
      ++next;
      joined += ' ';
      joined += word;
      argument += ' ';
      argument += word;
      if (containsQuote(word)) break;
    }
    checkOptionLength(joined);
    argument = substring(argument, 2, argument.length() - 2);
  }
  return argument;
}

void applyOption(const Text& argument, RunSettings& settings) {
  const Text keyword = substring(argument, 1, 3);
  // The fourth byte, normally "=", is skipped whatever it is.
  const Text value = substring(argument, 5, Text::kMaxLength);
  if (keyword == "VER") {
    settings.reportEvery = textToNumber(value).value;
  } else if (keyword == "INI") {
    settings.firstMfn = textToNumber(value).value;
  } else if (keyword == "CND") {
    const int at = positionOf('@', argument);
    // Without "@" the format is empty, so there is no condition.
    settings.conditionFormat = substring(argument, 5, at - 5);
    settings.wantedResult = substring(argument, at + 1, kMaxWantedResult);
  } else if (keyword == "FIM") {
    settings.lastMfn = textToNumber(value).value;
  } else if (keyword == "TAG") {
    parseTagList(value, settings);
  } else {
    showUsage();
  }
}

void writeUsageText() {
  showBanner("TRASBAS");
  consoleWriteLine("");
  for (std::string_view line : kUsageLines) consoleWriteLine(line);
}

// A path that names no database (empty, ending in a directory separator,
// or ending in the directory "." or "..") would give hidden files such as
// ".MST" and "..MST": a bad call, named on the error stream.
PathParts splitPathWord(const std::string& word, const char* which) {
  if (static_cast<int>(word.size()) > kMaxPathLength) showUsage();
  const size_t separator = word.find_last_of("/\\");
  const std::string last = separator == std::string::npos ? word : word.substr(separator + 1);
  const char* fault = word.empty()                  ? "\" is empty"
                      : last.empty()                ? "\" ends in a directory separator"
                      : last == "." || last == ".." ? "\" ends in a directory, not a name"
                                                    : nullptr;
  if (fault != nullptr) {
    errorLine(std::string("trasbas: the ") + which + " path \"" + word + fault +
              "; it names no database");
    showUsage();
  }
  return splitPath(Text(word));
}

}  // namespace

RunSettings parseCommandLine(const std::vector<std::string>& words) {
  const size_t count = words.size();
  if (count == 1 && words[0] == "--help") showHelp();
  if (count == 1 && words[0] == "--version") showVersion();
  if (count < kFixedWords || count > kMaxWords) showUsage();

  const Text mode = upperCase(Text(words[2]));
  if (mode != "CRIA" && mode != "ANX") showUsage();

  RunSettings settings;
  settings.createMode = mode != "ANX";
  for (size_t next = kFixedWords; next < count;) {
    const auto first = static_cast<std::ptrdiff_t>(next);
    const Text argument = takeOptionArgument(words, next);
    applyOption(argument, settings);
    settings.givenOptions.push_back(GivenOption{
        substring(argument, 1, 3),
        {words.begin() + first, words.begin() + static_cast<std::ptrdiff_t>(next)}});
  }
  settings.inputPath = words[0];
  settings.outputPath = words[1];

  const PathParts input = splitPathWord(words[0], "input");
  settings.inputDirectory = input.directory;
  settings.inputBaseName = input.baseName;
  const PathParts output = splitPathWord(words[1], "output");
  settings.outputDirectory = output.directory;
  settings.outputBaseName = output.baseName;
  return settings;
}

void showUsage() {
  writeUsageText();
  exitProgram(1);
}

void showHelp() {
  writeUsageText();
  exitProgram(0);
}

void showVersion() {
  std::string line = "trasbas ";
  line += kVersion;
  consoleWriteLine(line);
  exitProgram(0);
}

void parseTagList(const Text& value, RunSettings& settings) {
  if (textToNumber(value).failurePosition == 1) showUsage();
  settings.tagCount = 0;
  Text rest = value;
  do {
    const NumberConversion whole = textToNumber(rest);
    int32_t& entry = settings.tagList[static_cast<size_t>(settings.tagCount)];
    ++settings.tagCount;
    if (whole.failurePosition == 0) {
      entry = whole.value;
      break;
    }
    // Each byte that stops the conversion ends exactly one entry.
    const int f = whole.failurePosition;
    entry = textToNumber(substring(rest, 1, f - 1)).value;
    rest = substring(rest, f + 1, Text::kMaxLength);
  } while (!rest.empty() && settings.tagCount < kMaxTags);
}

bool tagSelected(const RunSettings& settings, int16_t tag) {
  if (settings.tagCount == 0) return true;
  for (int i = 0; i < settings.tagCount; ++i) {
    if (settings.tagList[static_cast<size_t>(i)] == static_cast<int32_t>(tag)) return true;
  }
  return false;
}

PathParts splitPath(const Text& path) {
  PathParts parts;
  Text rest = path;
  for (int at = positionOf(kBackslash, rest); at != 0; at = positionOf(kBackslash, rest)) {
    parts.directory += substring(rest, 1, at);
    rest = substring(rest, at + 1, Text::kMaxLength);
  }
  parts.baseName = rest;
  return parts;
}

}  // namespace trasbas
