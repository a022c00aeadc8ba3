#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/text_printer.h"

namespace trasbas {
namespace {

CodePage page(const char* name) {
  const std::optional<CodePage> named = CodePage::named(name);
  EXPECT_TRUE(named.has_value()) << name;
  return named.value_or(*CodePage::named("UTF-8"));
}

TEST(CodePageTest, ANameIsOneThatIconvKnowsAndThatKeepsAscii) {
  for (const char* name :
       {"CP850", "cp850", "CP437", "ISO-8859-1", "latin1", "CP1252", "UTF-8", "utf8"}) {
    EXPECT_EQ(CodePage::nameFault(name), "") << name;
    ASSERT_TRUE(CodePage::named(name).has_value()) << name;
    EXPECT_EQ(CodePage::named(name)->name(), name);
  }
  EXPECT_TRUE(CodePage::named("utf8")->isUtf8());
  EXPECT_FALSE(CodePage::named("CP850")->isUtf8());
  const struct Case {
    const char* name;
    const char* fault;
  } cases[] = {
      {"CP999999", "iconv knows no code page \"CP999999\" (iconv -l lists those it knows)"},
      {"", "iconv knows no code page \"\" (iconv -l lists those it knows)"},
      {"CP850//TRANSLIT",
       "iconv knows no code page \"CP850//TRANSLIT\" (iconv -l lists those it knows)"},
      {"UTF-16", "the code page \"UTF-16\" does not keep ASCII as it is, as a database's does"},
      {"EBCDIC-US",
       "the code page \"EBCDIC-US\" does not keep ASCII as it is, as a database's does"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodePage::nameFault(c.name), c.fault) << c.name;
    EXPECT_FALSE(CodePage::named(c.name).has_value()) << c.name;
  }
}

// Typed text becomes the code page's bytes; ASCII stays as it is.
TEST(CodePageTest, TypedTextIsConvertedFromTheLocalesCharacterSet) {
  const struct Case {
    const char* page;
    const char* charset;
    std::string typed;
    std::string bytes;
  } cases[] = {
      {"CP850", "UTF-8", "[V24]:['récent']",
       "[V24]:['r\x82"
       "cent']"},
      {"CP850", "UTF-8", "ÉÇÑ", "\x90\x80\xA5"},
      {"CP437", "UTF-8", "ñ", "\xA4"},
      {"ISO-8859-1", "UTF-8", "économie",
       "\xE9"
       "conomie"},
      {"CP1252", "UTF-8", "€", "\x80"},
      {"UTF-8", "UTF-8", "чуство", "чуство"},
      {"CP850", "ISO-8859-1",
       "r\xE9"
       "cent",
       "r\x82"
       "cent"},
      {"UTF-8", "ISO-8859-1", "\xE9", "é"},
      // Without a locale (the C locale's ASCII) UTF-8 is taken as such.
      {"CP850", "ANSI_X3.4-1968", "é", "\x82"},
      {"CP850", "UTF-8", "[V1]:['ABC']", "[V1]:['ABC']"},
  };
  for (const Case& c : cases) {
    const CodePage::Conversion converted = page(c.page).fromCharset(c.typed, c.charset);
    EXPECT_EQ(converted.fault, "") << c.typed;
    EXPECT_EQ(converted.bytes, c.bytes) << c.page << " " << c.typed;
  }
  const struct Fault {
    const char* page;
    const char* charset;
    std::string typed;
    std::string fault;
  } faults[] = {
      {"CP850", "UTF-8", "['10 €']", "the character \"€\" is not in code page CP850"},
      {"ISO-8859-1", "UTF-8", "Честно", "the character \"Ч\" is not in code page ISO-8859-1"},
      {"CP437", "ISO-8859-1", "\xBE", "the character \"\xBE\" is not in code page CP437"},
      {"CP850", "UTF-8",
       "r\x82"
       "cent",
       "it is not text in the terminal's character set UTF-8 (the locale that LC_ALL, LC_CTYPE "
       "or LANG names)"},
      {"CP850", "ANSI_X3.4-1968",
       "r\x82"
       "cent",
       "it is not text in the terminal's character set ANSI_X3.4-1968 (the locale that LC_ALL, "
       "LC_CTYPE or LANG names)"},
  };
  for (const Fault& f : faults) {
    const CodePage::Conversion converted = page(f.page).fromCharset(f.typed, f.charset);
    EXPECT_EQ(converted.fault, f.fault) << f.typed;
    EXPECT_EQ(converted.bytes, "") << f.typed;
  }
}

// Every letter of the code page that has a capital in it is upper-cased,
// besides a to z; other bytes stay.
TEST(CodePageTest, UpperCasingKnowsTheCodePagesLetters) {
  const struct Case {
    const char* page;
    std::string text;
    std::string upper;
  } cases[] = {
      {"CP850",
       "r\x82"
       "cent \x87\xA4\x81",
       "R\x90"
       "CENT \x80\xA5\x9A"},                                           // récent çñü
      {"CP850", "\x90\xB5", "\x90\xB5"},                               // É and Á stay
      {"CP437", "\x82\x87\xA4", "\x90\x80\xA5"},                       // é ç ñ (437 has no Á)
      {"CP437", "\xA0", "\xA0"},                                       // á: 437 has no Á
      {"ISO-8859-1", "\xE9\xE7\xF1\xFF\xDF", "\xC9\xC7\xD1\xFF\xDF"},  // ÿ and ß have none in it
      {"CP1252", "\xFF\x9C", "\x9F\x8C"},                              // ÿ œ: Ÿ Œ
      {"UTF-8", "récent чуство", "RÉCENT ЧУСТВО"},
      {"UTF-8", "a\xC3", "A\xC3"},  // a byte that begins no whole character stays
      {"UTF-8",
       "\xFF"
       "b",
       "\xFF"
       "B"},
      {"CP850", "aBc-1%", "ABC-1%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page(c.page).upperCase(Text(c.text)), Text(c.upper)) << c.page << " " << c.text;
  }
}

// A UTF-8 text cut at 255 bytes loses the bytes of the character the cut
// split, and only those; other code pages keep every byte.
TEST(CodePageTest, AUtf8CutLosesTheCharacterItSplit) {
  const std::string a253(253, 'a');
  const struct Case {
    std::string text;
    std::string whole;
  } cases[] = {
      {a253 + "é", a253 + "é"},
      {a253 + "\xC3", a253},
      {std::string(252, 'a') + "\xE2\x82", std::string(252, 'a')},
      {std::string(251, 'a') + "\xF0\x9F\x98", std::string(251, 'a')},
      {std::string(251, 'a') + "\xF0\x9F\x98\x80", std::string(251, 'a') + "\xF0\x9F\x98\x80"},
      {a253 + "\x80\x80", a253 + "\x80\x80"},  // no character begins there: the bytes stay
      {"", ""},
  };
  const CodePage utf8 = page("UTF-8");
  for (const Case& c : cases) {
    EXPECT_EQ(utf8.wholeCharacters(Text(c.text)), Text(c.whole)) << c.text.size();
  }
  EXPECT_EQ(page("CP850").wholeCharacters(Text(a253 + "\xC3")), Text(a253 + "\xC3"));
}

}  // namespace
}  // namespace trasbas
