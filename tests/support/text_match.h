// Matching a whole text against a regular expression, for the tests that
// check lines with numbers in them that vary from run to run. std::regex is
// compiled in text_match.cpp alone (see there).

#pragma once

#include <string>

namespace trasbas::support {

// Whether the whole of `text` matches the (ECMAScript) regular expression
// `pattern`.
bool matchesWhole(const std::string& text, const std::string& pattern);

}  // namespace trasbas::support
