// The code page that a database's data is stored in, as the system's iconv
// names it ("CP850", "ISO-8859-1", "UTF-8"): what the text typed on the
// terminal becomes before it is compared with the data.

#pragma once

#include <optional>
#include <string>

namespace trasbas {

class CodePage {
 public:
  // The code page that iconv knows under the name (in any case), or nothing.
  static std::optional<CodePage> named(const std::string& name);

  // The name as it was given.
  const std::string& name() const { return name_; }
  // Whether the code page is UTF-8, whose characters are one to four bytes.
  bool isUtf8() const { return utf8_; }

 private:
  std::string name_;
  bool utf8_ = false;
};

}  // namespace trasbas
