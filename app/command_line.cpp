#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "credits/banner.h"
#include "platform/code_page.h"
#include "platform/number_syntax.h"
#include "platform/platform.h"
#include "platform/text_ops.h"
#include "select/condition.h"

namespace trasbas {

namespace {

constexpr int kFixedWords = 3;
constexpr int kMaxWords = kFixedWords + kMaxOptionWords;
constexpr char kQuote = '"';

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

// A bad call: the line on the error stream that says what is wrong, then
// the banner and the usage text, exit code 1.
[[noreturn]] void refuseCall(const std::string& reason) {
  warning(reason);
  showUsage();
}

// The guard against a text's silent cut: a word longer than `most` bytes
// would be cut without a word, and the cut one read in its place. A bad
// call, "<named> is <length> bytes long<how>, more than <most>".
void refuseLongerThan(const std::string& named, size_t length, int most,
                      const std::string& how = "") {
  if (length <= static_cast<size_t>(most)) return;
  refuseCall(named + " is " + std::to_string(length) + " bytes long" + how + ", more than " +
             std::to_string(most));
}

// An option that a text cannot hold whole.
void checkOptionLength(const std::string& option) {
  refuseLongerThan("the option \"" + shown(option) + "\"", option.size(), Text::kMaxLength);
}

// ---- Dash options: "--name=VALUE" or "--name", anywhere among the words,
// each at most once, besides the four options. Adding one is adding an entry
// to kDashOptions (and a field to RunSettings that its apply sets).

// A dash option: its name, whether it takes a value, what it sets, and its
// lines in --help.
struct DashOption {
  std::string_view name;       // without the dashes: "codepage"
  std::string_view valueName;  // "NAME" of "--codepage=NAME"; empty: takes no value
  // Sets the option from its value (empty for one without a value) and
  // gives what is wrong with the value, "" when nothing is.
  std::string (*apply)(const std::string& value, RunSettings& settings);
  // The lines of --help, the first naming the option; empty ones are left out.
  std::array<std::string_view, 4> help;
};

std::string applyCodePage(const std::string& value, RunSettings& settings) {
  settings.codePage = CodePage::named(value);
  return CodePage::nameFault(value);
}

std::string applyKeepMfn(const std::string& /*value*/, RunSettings& settings) {
  settings.keepMfn = true;
  return "";
}

// A name that ends in a directory (a separator, "." or "..") names no file
// that could take the map.
std::string applyMfnMap(const std::string& value, RunSettings& settings) {
  settings.mfnMap = value;
  const std::string_view last = lastComponent(value);
  if (last.empty() || last == "." || last == "..") {
    return "\"" + shown(value) + "\" names a folder, not a file";
  }
  return "";
}

constexpr DashOption kDashOptions[] = {
    {"codepage",
     "NAME",
     applyCodePage,
     {"  --codepage=NAME  the code page of INPUT's data: CP850, CP437, ISO-8859-1,",
      "             CP1252, UTF-8 or any iconv knows (default: $TRASBAS_CODEPAGE);",
      "             CND='s texts are converted to it, its letters compared in any case",
      "             example: trasbas in out CRIA --codepage=CP850 \"CND=[V24]:['ETE']@:\""}},
    {"keep-mfn",
     "",
     applyKeepMfn,
     {"  --keep-mfn   each record keeps its input MFN; the MFNs not copied are left",
      "             empty; ANX only above the output's last MFN",
      "             example: trasbas in out CRIA --keep-mfn INI=1000 FIM=1999"}},
    {"mfn-map",
     "FILE",
     applyMfnMap,
     {"  --mfn-map=FILE  a line \"input MFN<tab>output MFN\" in FILE for each record",
      "             written, FILE made anew",
      "             example: trasbas in out ANX TAG=24,69 --mfn-map=out.map"}},
};

constexpr std::string_view kDashPrefix = "--";

bool isDashWord(std::string_view word) { return word.starts_with(kDashPrefix); }

const DashOption* findDashOption(std::string_view name) {
  for (const DashOption& entry : kDashOptions) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// The name of a dash word: "codepage" of "--codepage=CP850".
std::string_view dashName(std::string_view word) {
  const std::string_view rest = word.substr(kDashPrefix.size());
  return rest.substr(0, rest.find('='));
}

// Whether the word is one of the dash options of kDashOptions.
bool isDashOption(std::string_view word) {
  return isDashWord(word) && findDashOption(dashName(word)) != nullptr;
}

// "--codepage=NAME, --keep-mfn": every dash option as --help writes it.
std::string dashOptionList() {
  std::string list;
  for (const DashOption& option : kDashOptions) {
    if (!list.empty()) list += ", ";
    list += kDashPrefix;
    list += option.name;
    if (!option.valueName.empty()) {
      list += '=';
      list += option.valueName;
    }
  }
  return list;
}

// Applies the dash words to the settings, each through its entry, or ends
// the program with a bad call that names the word.
void applyDashWords(const std::vector<std::string>& dashWords, RunSettings& settings) {
  std::vector<std::string_view> seen;
  for (const std::string& word : dashWords) {
    const std::string named = "the option \"" + shown(word) + "\"";
    const size_t equals = word.find('=');
    const std::string_view name = dashName(word);
    if (name == "help" || name == "version") {
      refuseCall(named + " stands alone: trasbas " + word.substr(0, equals));
    }
    const DashOption* option = findDashOption(name);
    if (option == nullptr) refuseCall(named + " is none of " + dashOptionList());
    if (std::find(seen.begin(), seen.end(), option->name) != seen.end()) {
      refuseCall(named + ": --" + std::string(option->name) + " is given twice");
    }
    seen.push_back(option->name);
    const bool hasValue = equals != std::string::npos;
    if (option->valueName.empty() && hasValue) refuseCall(named + " takes no value");
    const std::string value = hasValue ? word.substr(equals + 1) : std::string();
    if (!option->valueName.empty() && value.empty()) {
      refuseCall(named + ": the value is missing: --" + std::string(option->name) + "=" +
                 std::string(option->valueName));
    }
    const std::string fault = option->apply(value, settings);
    // NOLINTNEXTLINE(performance-inefficient-string-concatenation): a refusal, made once
    if (!fault.empty()) refuseCall(named + ": " + fault);
    settings.dashWords.push_back(word);
  }
}

// The code page that the environment names when no "--codepage=" did; the
// command that goes on names it itself.
void applyCodePageVariable(RunSettings& settings) {
  if (settings.codePage) return;
  const std::optional<std::string> value = environmentValue(kCodePageVariable);
  if (!value || value->empty()) return;
  const std::string fault = CodePage::nameFault(*value);
  if (!fault.empty()) {
    refuseCall(std::string("the environment variable ") + kCodePageVariable + "=\"" +
               shown(*value) + "\": " + fault);
  }
  settings.codePage = CodePage::named(*value);
  settings.dashWords.push_back("--codepage=" + *value);
}

// The words of the call split into the dash options and the rest, in their
// order. The words that a quoted option takes with it ("CND=... --x ...")
// belong to that option, as takeOptionArgument joins them.
struct SplitWords {
  std::vector<std::string> plain;
  std::vector<std::string> dash;
};

SplitWords splitDashWords(const std::vector<std::string>& words) {
  SplitWords split;
  bool quoted = false;
  for (const std::string& word : words) {
    if (quoted) {
      split.plain.push_back(word);
      quoted = word.find('"') == std::string::npos;
      continue;
    }
    if (isDashWord(word)) {
      split.dash.push_back(word);
      continue;
    }
    // The input, the output and the mode word take no words with them.
    quoted = static_cast<int>(split.plain.size()) >= kFixedWords && word.starts_with(kQuote);
    split.plain.push_back(word);
  }
  return split;
}

bool containsQuote(std::string_view word) { return word.find(kQuote) != std::string_view::npos; }

// Position (1-based) of the first c in the text, 0 when there is none.
int positionOf(char c, const Text& text) {
  const size_t at = text.view().find(c);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// One option as the command line gave it.
struct OptionArgument {
  std::string word;  // as typed, quoted words joined: what a message names
  Text upper;        // upper-cased as the option is read; appended words keep their case
  Text typed;        // the same bytes in the case they were typed
};

// Takes the option that begins at words[next], joining a quoted argument
// with the words that follow it, and advances next past every word taken.
OptionArgument takeOptionArgument(const std::vector<std::string>& words, size_t& next) {
  OptionArgument option{words[next], {}, {}};
  checkOptionLength(option.word);
  option.typed = Text(words[next]);
  option.upper = upperCase(option.typed);
  ++next;
  if (!option.upper.empty() && option.upper[0] == kQuote) {
    // The closing quote is looked for only in the appended words, which keep
    // the case in which they were typed.
    while (next < words.size()) {
      const std::string& word = words[next];
      ++next;
      option.word += ' ';
      option.word += word;
      option.upper += ' ';
      option.upper += word;
      option.typed += ' ';
      option.typed += word;
      if (containsQuote(word)) break;
    }
    checkOptionLength(option.word);
    option.upper = substring(option.upper, 2, option.upper.length() - 2);
    option.typed = substring(option.typed, 2, option.typed.length() - 2);
  }
  return option;
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Why the bytes are not a number, "" when they are one. The conversion gives
// 0 for whatever is not a whole number, so "INI=l01" or "INI=7 " would
// otherwise read as the first MFN.
std::string numberFault(std::string_view bytes) {
  if (readNumber(bytes).failurePosition == 0) return "";
  if (bytes.find_first_not_of(' ') == std::string_view::npos) return "the number is missing";
  // Appended piece by piece: g++ 12 warns wrongly about a literal added to
  // a temporary string in an optimised build.
  std::string quoted = "\"";
  quoted += shown(std::string(bytes));
  quoted += '"';
  if (numberTooLarge(bytes)) return quoted + " does not fit in 32 bits";
  return quoted + " is not a number";
}

// The value of "INI=", "FIM=" or "VER=", or a bad call that names the option.
int32_t optionNumber(const OptionArgument& option) {
  const Text value = substring(option.typed, 5, Text::kMaxLength);
  const std::string fault = numberFault(value.view());
  if (!fault.empty()) refuseCall("the option \"" + shown(option.word) + "\": " + fault);
  return textToNumber(value).value;
}

// What ends a literal of a condition: its closing quote, the end of its
// format and the separator of its items.
constexpr char kLiteralEnds[] = {'\'', ']', kFormatItemSeparator, '\0'};

// The text in the code page's bytes, or a bad call that quotes it as typed
// and names the character that the code page lacks. The condition's
// brackets, items and operators are ASCII, which every code page keeps;
// `signs` are those that a character's bytes must not hold, which would
// end a literal of the condition ("" for the wanted result).
Text inCodePage(const Text& text, const Text& typed, const char* what, const CodePage& page,
                std::string_view signs) {
  const CodePage::Conversion converted = page.fromCharset(text.view(), localeCharset(), signs);
  std::string named = what;
  named += " \"";
  named += typed.view();
  named += '"';
  if (!converted.fault.empty()) {
    refuseCall(named + ": " + converted.fault +
               (converted.holdsSign ? ", which a literal cannot hold" : ""));
  }
  refuseLongerThan(named, converted.bytes.size(), Text::kMaxLength,
                   std::string(" in code page ") + page.name());
  return Text(converted.bytes);
}

void applyOption(const OptionArgument& option, RunSettings& settings) {
  const Text& argument = option.upper;
  const Text keyword = substring(argument, 1, 3);
  // The fourth byte, normally "=", is skipped whatever it is.
  if (keyword == "VER") {
    settings.reportEvery = optionNumber(option);
  } else if (keyword == "INI") {
    settings.firstMfn = optionNumber(option);
  } else if (keyword == "CND") {
    const int at = positionOf('@', argument);
    // Without "@" the format would be empty, so every record would be copied.
    if (at == 0) {
      refuseCall("the option \"" + shown(option.word) + "\": no \"@\" before the wanted result");
    }
    settings.conditionFormat = substring(argument, 5, at - 5);
    settings.wantedResult = substring(argument, at + 1, Text::kMaxLength);
    const Text typedFormat = substring(option.typed, 5, at - 5);
    const Text typedResult = substring(option.typed, at + 1, Text::kMaxLength);
    int wantedBytes = settings.wantedResult.length();
    if (settings.codePage) {
      settings.conditionFormat = inCodePage(settings.conditionFormat, typedFormat, "the condition",
                                            *settings.codePage, kLiteralEnds);
      settings.wantedResult = inCodePage(settings.wantedResult, typedResult, "the wanted result",
                                         *settings.codePage, "");
      wantedBytes = settings.wantedResult.length();
    }
    // A condition that cannot be read would select nothing, or the wrong
    // records, with no word. The message quotes the condition as it was
    // typed, which reads the same.
    std::string fault = conditionFault(typedFormat, typedResult, kFormatItemSeparator, wantedBytes);
    // A literal that meant to hold "@" ("['x@y.org']") was cut there: the
    // rest of the condition went to the wanted result.
    if (!fault.empty() && typedResult.view().find(']') != std::string_view::npos &&
        !conditionFault(typedFormat, Text(), kFormatItemSeparator).empty()) {
      fault += "; the condition ends at the first \"@\", which a literal cannot hold";
    }
    if (!fault.empty()) refuseCall(fault);
  } else if (keyword == "FIM") {
    settings.lastMfn = optionNumber(option);
  } else if (keyword == "TAG") {
    parseTagList(substring(option.typed, 5, Text::kMaxLength), settings, option.word);
  } else {
    refuseCall("the option \"" + shown(option.word) + "\" is none of INI=, FIM=, VER=, TAG=, CND=");
  }
}

// The word of the last option given with this keyword, "" when none is.
std::string givenWord(const RunSettings& settings, const char* keyword) {
  std::string word;
  for (const GivenOption& option : settings.givenOptions) {
    if (option.keyword != keyword) continue;
    word.clear();
    for (const std::string& w : option.words) word += (word.empty() ? "" : " ") + w;
  }
  return word;
}

// A first MFN above a last one (of 1 or more: 0 and below mean the input's
// last) makes a range that holds nothing: "CRIA" would replace the output
// by an empty database.
void refuseEmptyRange(const RunSettings& settings) {
  if (settings.lastMfn <= 0 || settings.firstMfn <= settings.lastMfn) return;
  const std::string last = givenWord(settings, "FIM");
  if (last.empty()) return;  // the default "to the end", whatever the first MFN
  refuseCall("the option \"" + shown(givenWord(settings, "INI")) + "\" is above \"" + shown(last) +
             "\": the range holds no MFN");
}

void writeUsageText() {
  showBanner("TRASBAS");
  consoleWriteLine("");
  for (std::string_view line : kUsageLines) consoleWriteLine(line);
}

// What --help adds to the usage text: each word with an example, then the
// dash options (kDashOptions), the exit codes, and where the rest is told.
constexpr std::string_view kHelpLines[] = {
    "",
    "Copies the records of the database INPUT (INPUT.MST and INPUT.XRF) into OUTPUT.",
    "Databases are named without the extension; words may be given in any case.",
    "  CRIA       create OUTPUT anew; an existing OUTPUT.MST is deleted",
    "             example: trasbas in out CRIA",
    "  ANX        append to the existing database OUTPUT",
    "             example: trasbas in out ANX",
    "  INI=mfn    first input MFN to copy (default 1)",
    "             example: trasbas in out ANX INI=100",
    "  FIM=mfn    last input MFN to copy (default and 0: the input's last)",
    "             example: trasbas in out ANX FIM=500",
    "  VER=n      a progress line every n written records (default 1); 0 none,",
    "             -10 none and no final OK, -20 none and no pause on a key",
    "             example: trasbas in out CRIA VER=100",
    "  TAG=list   copy only these tags (up to ten), each field cut to 255 bytes",
    "             example: trasbas in out CRIA TAG=10,24,69",
    "  CND=f@r    copy only the records whose condition format f gives r",
    "             example: trasbas in out CRIA \"CND=[V69]:['INDEXING']@:\"",
};

// What --help writes after the dash options.
constexpr std::string_view kHelpEndLines[] = {
    "  -h, --help     this text",
    "  -V, --version  the version",
    "Exit codes:",
    "  0          normal end (also a stop at the pause prompt or after the credits)",
    "  1          bad command line",
    "  2, 3, 4, 5 file not found, path not found, too many open files, access denied",
    "  8          ANX refused: the output does not match its control record, or",
    "             --keep-mfn would write below its NXTMFN",
    "  9          another run is using the input or the output database",
    "  10         some records were left out (damaged); all else was copied",
    "  100        a block read found less than a whole block (a damaged file)",
    "  101        a block could not be written whole (full disk, file-size limit)",
    "  106        a bad number in ATT.CFG",
    "  150-162    device error",
    "  129        stopped by SIGHUP: the terminal went away (as by Ctrl-C)",
    "  143        stopped by SIGTERM (as by Ctrl-C)",
    "  203        out of memory",
    "  255        interrupted by Ctrl-C",
    "See trasbas(1).",
};

// A path that names no database (empty, ending in a directory separator,
// or ending in the directory "." or "..") would give hidden files such as
// ".MST" and "..MST": a bad call, named on the error stream.
PathParts splitPathWord(const std::string& word, const char* which) {
  refuseLongerThan(std::string("the ") + which + " path \"" + shown(word) + "\"", word.size(),
                   kMaxPathLength);
  const std::string_view last = lastComponent(word);
  const char* fault = word.empty()                  ? "\" is empty"
                      : last.empty()                ? "\" ends in a directory separator"
                      : last == "." || last == ".." ? "\" ends in a directory, not a name"
                                                    : nullptr;
  if (fault != nullptr) {
    refuseCall(std::string("the ") + which + " path \"" + word + fault + "; it names no database");
  }
  return splitPath(Text(word));
}

}  // namespace

RunSettings parseCommandLine(const std::vector<std::string>& allWords) {
  if (allWords.size() == 1) {
    const std::string& word = allWords[0];
    if (word == "--help" || word == "-h") showHelp();
    if (word == "--version" || word == "-V") showVersion();
    if (word.starts_with('-') && !isDashOption(word)) {
      std::string fault = "\"";  // piece by piece: see numberFault
      fault += shown(word);
      fault += "\" is none of --help, -h, --version, -V";
      refuseCall(fault);
    }
  }
  RunSettings settings;
  const SplitWords split = splitDashWords(allWords);
  applyDashWords(split.dash, settings);
  applyCodePageVariable(settings);

  const std::vector<std::string>& words = split.plain;
  const size_t count = words.size();
  if (count < kFixedWords) {
    refuseCall(std::to_string(count) + (count == 1 ? " word" : " words") +
               ", too few: an input, an output and CRIA or ANX are needed");
  }
  if (count > kMaxWords) {
    refuseCall(std::to_string(count) + " words, too many: at most four options follow CRIA or ANX");
  }

  const Text mode = upperCase(Text(words[2]));
  if (mode != "CRIA" && mode != "ANX") {
    refuseCall("the mode word \"" + shown(words[2]) + "\" is neither CRIA nor ANX");
  }

  settings.createMode = mode != "ANX";
  for (size_t next = kFixedWords; next < count;) {
    const auto first = static_cast<std::ptrdiff_t>(next);
    const OptionArgument option = takeOptionArgument(words, next);
    applyOption(option, settings);
    settings.givenOptions.push_back(
        GivenOption{substring(option.upper, 1, 3),
                    {words.begin() + first, words.begin() + static_cast<std::ptrdiff_t>(next)}});
  }
  refuseEmptyRange(settings);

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
  endRun(RunEnd::finished(kExitUsage));
}

void showHelp() {
  writeUsageText();
  for (std::string_view line : kHelpLines) consoleWriteLine(line);
  consoleWriteLine("Options that begin with --, anywhere among the words, not counted among");
  consoleWriteLine("the four:");
  for (const DashOption& option : kDashOptions) {
    for (std::string_view line : option.help) {
      if (!line.empty()) consoleWriteLine(line);
    }
  }
  for (std::string_view line : kHelpEndLines) consoleWriteLine(line);
  endRun(RunEnd::finished(kExitSuccess));
}

void showVersion() {
  std::string line = "trasbas ";
  line += kVersion;
  consoleWriteLine(line);
  endRun(RunEnd::finished(kExitSuccess));
}

void parseTagList(const Text& value, RunSettings& settings, std::string_view option) {
  const std::string named = "the option \"" + shown(std::string(option)) + "\": ";
  if (value.empty()) refuseCall(named + "the tag list is empty");
  settings.tagCount = 0;
  Text rest = value;
  // One separator after the last tag is allowed: "TAG=10,".
  while (!rest.empty()) {
    if (settings.tagCount == kMaxTags) {
      refuseCall(named + "more than " + std::to_string(kMaxTags) + " tags");
    }
    const int32_t number = settings.tagCount + 1;
    const std::string tag = "tag " + std::to_string(number);
    int32_t& entry = settings.tagList[static_cast<size_t>(settings.tagCount)];
    settings.tagCount = number;
    const NumberConversion whole = textToNumber(rest);
    if (whole.failurePosition == 0) {
      entry = whole.value;
      break;
    }
    // The byte after the number that the rest begins with (its whole run of
    // digits, even one too large) separates this tag from the next. A letter
    // separates nothing: "1O" is a mistyped tag, not tag 1, so the tag runs
    // on to the end of its letters and digits.
    const std::string_view view = rest.view();
    size_t end = numberLength(view);
    if (end < view.size() && isAsciiLetter(view[end])) {
      while (end < view.size() && (isAsciiLetter(view[end]) || isAsciiDigit(view[end]))) ++end;
    }
    const std::string_view text = view.substr(0, end);
    if (text.find_first_not_of(' ') == std::string_view::npos) {
      const std::string_view after = view.substr(end);
      refuseCall(named + tag + " is missing" +
                 (after.empty() ? " at the end" : " before \"" + std::string(1, after[0]) + "\""));
    }
    const std::string fault = numberFault(text);
    // NOLINTNEXTLINE(performance-inefficient-string-concatenation): a refusal, made once
    if (!fault.empty()) refuseCall(named + tag + " " + fault);
    entry = readNumber(text).value;
    rest = substring(rest, static_cast<int>(end) + 2, Text::kMaxLength);
  }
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
