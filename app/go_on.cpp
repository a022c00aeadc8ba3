#include "app/go_on.h"

#include <algorithm>
#include <string_view>

namespace trasbas {

std::string shellWord(const std::string& word) {
  const auto plain = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-./:=,+@%").find(static_cast<char>(c)) != std::string_view::npos;
  };
  const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
  if (!word.empty() && std::all_of(word.begin(), word.end(), plain)) return word;
  if (std::none_of(word.begin(), word.end(), control)) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  std::string quoted = "$'";
  for (const char c : word) {
    const auto b = static_cast<unsigned char>(c);
    if (control(b)) {
      constexpr char kHex[] = "0123456789abcdef";
      quoted += {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
    } else {
      if (c == '\\' || c == '\'') quoted += '\\';
      quoted += c;
    }
  }
  return quoted + "'";
}

GoOnCommand goOnCommand(const RunSettings& settings) {
  size_t words = 1;
  for (const GivenOption& option : settings.givenOptions) {
    if (option.keyword != "INI") words += option.words.size();
  }
  const bool dropVer = words > kMaxOptionWords;
  // Appended piece by piece: g++ 12 warns wrongly about a literal added to
  // a temporary string in an optimised build.
  GoOnCommand command;
  command.head = "trasbas ";
  command.head += shellWord((settings.inputDirectory + settings.inputBaseName).str());
  command.head += ' ';
  command.head += shellWord((settings.outputDirectory + settings.outputBaseName).str());
  command.head += " ANX INI=";
  for (const GivenOption& option : settings.givenOptions) {
    if (option.keyword == "INI" || (dropVer && option.keyword == "VER")) continue;
    for (const std::string& word : option.words) {
      command.tail += ' ';
      command.tail += shellWord(word);
    }
  }
  return command;
}

}  // namespace trasbas
