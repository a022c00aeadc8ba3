// GCC 12 at -O2 with the sanitizers reports that std::regex's compiler may
// use the std::function of a state uninitialized; it does not. Whether the
// report comes depends on how much else a file inlines, so std::regex is
// compiled in this file alone, with that warning off.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "tests/support/text_match.h"

#include <regex>

namespace trasbas::support {

bool matchesWhole(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

}  // namespace trasbas::support
