#include "platform/code_page.h"

#include <iconv.h>
#include <strings.h>

namespace trasbas {

namespace {

bool namesUtf8(const std::string& name) {
  return strcasecmp(name.c_str(), "UTF-8") == 0 || strcasecmp(name.c_str(), "UTF8") == 0;
}

}  // namespace

std::optional<CodePage> CodePage::named(const std::string& name) {
  // iconv takes options after "//" ("//TRANSLIT"), which would change what
  // a conversion gives: a code page's name holds none.
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  const iconv_t convert = ::iconv_open(name.c_str(), "UTF-8");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's own failure value
  if (convert == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  ::iconv_close(convert);
  CodePage page;
  page.name_ = name;
  page.utf8_ = namesUtf8(name);
  return page;
}

}  // namespace trasbas
