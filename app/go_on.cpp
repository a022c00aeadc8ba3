#include "app/go_on.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/text_ops.h"

namespace trasbas {

namespace {

// Bytes that a shell takes literally wherever they stand in a word.
bool plainByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_-./:=,+@%").find(c) != std::string_view::npos;
}

bool allPlain(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), plainByte);
}

// Whether printf gives the byte: a control character, which a terminal acts
// on, or a byte of no whole UTF-8 sequence, which a terminal in UTF-8 shows
// as a replacement character, so that what is copied from it is not the byte.
std::vector<bool> escapedBytes(std::string_view bytes) {
  const std::vector<ShownByte> kinds = shownBytes(bytes);
  std::vector<bool> escaped(kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) escaped[i] = kinds[i] != ShownByte::kKept;
  return escaped;
}

bool anyEscaped(std::string_view bytes) {
  const std::vector<bool> escaped = escapedBytes(bytes);
  return std::find(escaped.begin(), escaped.end(), true) != escaped.end();
}

std::string singleQuoted(std::string_view word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The bytes as a format of printf inside single quotes, which prints them:
// an escaped byte (escapedBytes), and the four that printf, the quotes or
// bash's history expansion in double quotes would take ("\", "%", "'",
// "!"), as a backslash and three octal digits; every other byte as it is.
std::string printfFormat(std::string_view bytes) {
  const std::vector<bool> escaped = escapedBytes(bytes);
  std::string format;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (escaped[i] || std::string_view("\\%'!").find(c) != std::string_view::npos) {
      const auto b = static_cast<unsigned char>(c);
      format += '\\';
      format += static_cast<char>('0' + (b >> 6));
      format += static_cast<char>('0' + ((b >> 3) & 7));
      format += static_cast<char>('0' + (b & 7));
    } else {
      format += c;
    }
  }
  return format;
}

// The word as the eval of the command reads it: as it is, or in single
// quotes, which keep every byte.
std::string evalWord(const std::string& word) { return allPlain(word) ? word : singleQuoted(word); }

// The program's word in the command, or in the text that eval reads: an
// "=" would make a word of plain bytes an assignment.
std::string programWord(const std::string& name, bool forEval) {
  if (name.find('=') != std::string::npos && (forEval || !anyEscaped(name))) {
    return singleQuoted(name);
  }
  return forEval ? evalWord(name) : shellWord(name);
}

// One option as the command carries it: its keyword and its words.
struct CarriedOption {
  Text keyword;
  std::vector<std::string> words;
};

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

// Each quoted option of several words as one word: the bytes between its
// quotes, as the command line reads them, with the words joined by a blank.
// The command line upper-cases only the first word of a quoted option, and
// an unquoted one whole: a condition whose later words hold a small letter
// cannot be one word, and keeps its words.
void joinQuotedWords(std::vector<CarriedOption>& options) {
  for (CarriedOption& option : options) {
    if (option.words.size() < 2) continue;
    const std::string all = joined(option.words);
    const std::string inner = all.substr(1, all.size() - 2);
    std::string upper = upperCase(Text(option.words.front())).str();
    for (size_t k = 1; k < option.words.size(); ++k) upper += ' ' + option.words[k];
    upper = upper.substr(1, upper.size() - 2);
    if (option.keyword != "CND" || upperCase(Text(inner)).str() == upper) option.words = {inner};
  }
}

std::vector<CarriedOption> carriedOptions(const RunSettings& settings) {
  const std::vector<GivenOption>& given = settings.givenOptions;
  std::vector<CarriedOption> options;
  for (size_t i = 0; i < given.size(); ++i) {
    const bool overridden =
        std::any_of(given.begin() + static_cast<std::ptrdiff_t>(i) + 1, given.end(),
                    [&](const GivenOption& later) { return later.keyword == given[i].keyword; });
    if (given[i].keyword != "INI" && !overridden) {
      options.push_back(CarriedOption{given[i].keyword, given[i].words});
    }
  }
  const auto words = [&options] {
    size_t count = 1;  // INI=
    for (const CarriedOption& option : options) count += option.words.size();
    return count;
  };
  if (words() > kMaxOptionWords) {
    std::erase_if(options, [](const CarriedOption& option) { return option.keyword == "VER"; });
  }
  if (words() > kMaxOptionWords) joinQuotedWords(options);
  return options;
}

}  // namespace

std::string shellWord(const std::string& word) {
  if (allPlain(word)) return word;
  if (!anyEscaped(word)) return singleQuoted(word);
  return "\"$(printf '" + printfFormat(word) + "')\"";
}

GoOnCommand goOnCommand(const RunSettings& settings, std::string_view program) {
  const std::string input = (settings.inputDirectory + settings.inputBaseName).str();
  const std::string output = (settings.outputDirectory + settings.outputBaseName).str();
  const std::vector<CarriedOption> options = carriedOptions(settings);
  std::vector<std::string> tailWords;
  for (const CarriedOption& option : options) {
    tailWords.insert(tailWords.end(), option.words.begin(), option.words.end());
  }
  const std::string name =
      program.find('/') != std::string_view::npos ? std::string(program) : "trasbas";
  const auto endsLine = [](const std::string& word) { return word.ends_with('\n'); };
  const bool forEval = endsLine(name) || endsLine(input) || endsLine(output) ||
                       std::any_of(tailWords.begin(), tailWords.end(), endsLine);
  const auto quoted = [forEval](const std::string& word) {
    return forEval ? evalWord(word) : shellWord(word);
  };
  // Appended piece by piece: g++ 12 warns wrongly about a literal added to
  // a temporary string in an optimised build.
  std::string head = programWord(name, forEval);
  head += ' ';
  head += quoted(input);
  head += ' ';
  head += quoted(output);
  head += " ANX";
  // The dash options before the others: after a quoted option they might
  // be taken for its words.
  for (const std::string& word : settings.dashWords) {
    head += ' ';
    head += quoted(word);
  }
  head += " INI=";
  std::string tail;
  for (const std::string& word : tailWords) {
    tail += ' ';
    tail += quoted(word);
  }
  if (!forEval) return GoOnCommand{head, tail};
  GoOnCommand command;
  command.head = "eval \"$(printf '";
  command.head += printfFormat(head);
  command.tail = printfFormat(tail);
  command.tail += "')\"";
  return command;
}

}  // namespace trasbas
