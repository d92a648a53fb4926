#include "Interfaces/TROBIX/impl/statement/Statement.hpp"

#include <stdlib.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace TROBIX {
namespace {

// A locale of its own for the case: the C library's own locales call no
// byte above 0x7F a blank, so this one, built for the test from en_US with
// the no-break space (0xA0 in Latin-1) added to the blanks, plays the
// program whose LC_CTYPE does.
const char kNoBreakBlankLocale[] =
    "comment_char %\nescape_char /\n"
    "LC_CTYPE\ncopy \"i18n\"\nspace <U00A0>\nEND LC_CTYPE\n";
const char* const kCategories[] = {"LC_IDENTIFICATION", "LC_COLLATE", "LC_MONETARY", "LC_NUMERIC",
                                   "LC_TIME",           "LC_MESSAGES", "LC_PAPER",   "LC_NAME",
                                   "LC_ADDRESS",        "LC_TELEPHONE", "LC_MEASUREMENT"};

// Builds the locale into a directory of its own, points LOCPATH there and
// sets LC_CTYPE to it; everything is put back and removed at the end.
class NoBreakBlankCtype {
 public:
  NoBreakBlankCtype() : m_saved(std::setlocale(LC_CTYPE, nullptr)) {
    const char* path = std::getenv("LOCPATH");
    m_hadPath = path != nullptr;
    if (m_hadPath) m_savedPath = path;
    char dir[] = "/tmp/trobix-ctype-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    m_dir = dir;
    const std::string source = m_dir + "/nbsp";
    std::FILE* f = std::fopen(source.c_str(), "w");
    if (f == nullptr) return;
    std::string text = kNoBreakBlankLocale;
    for (const char* category : kCategories) text += std::string(category) + "\ncopy \"en_US\"\nEND " + category + "\n";
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written) return;
    const std::string command =
        "localedef -i " + source + " -f ISO-8859-1 " + m_dir + "/xx_NB.ISO-8859-1 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || setenv("LOCPATH", m_dir.c_str(), 1) != 0) return;
    m_set = std::setlocale(LC_CTYPE, "xx_NB.ISO-8859-1") != nullptr;
  }
  ~NoBreakBlankCtype() {
    (void)std::setlocale(LC_CTYPE, m_saved.c_str());  // a name setlocale gave: it is taken back
    if (m_hadPath) {
      (void)setenv("LOCPATH", m_savedPath.c_str(), 1);  // the value was there before: setenv only copies it
    } else {
      (void)unsetenv("LOCPATH");  // a valid name: it cannot fail
    }
    std::error_code ignored;  // a directory left in /tmp is no reason to fail a test
    if (!m_dir.empty()) (void)std::filesystem::remove_all(m_dir, ignored);
  }
  NoBreakBlankCtype(const NoBreakBlankCtype&) = delete;
  NoBreakBlankCtype& operator=(const NoBreakBlankCtype&) = delete;
  bool set() const { return m_set; }

 private:
  const std::string m_saved;
  std::string m_savedPath;
  bool m_hadPath = false;
  std::string m_dir;
  bool m_set = false;
};

// Whether a text starts with a query reads its leading blanks by the C
// locale's rule, whatever LC_CTYPE the program set: under a locale that
// calls the no-break space a blank, a text led by one would be a query in
// such a program and none in another.
TEST(QueryText, LeadingBlanksDoNotFollowTheProgramsLocale) {
  NoBreakBlankCtype ctype;
  ASSERT_TRUE(ctype.set()) << "localedef could not build the test's locale";
  // The locale does what the case needs: 0xA0 is a blank to it.
  ASSERT_NE(0, std::isspace(0xA0));
  using E = TROBIX_StringEncodingType;
  struct Case {
    const char* name;
    std::string text;
    TROBIX_StringEncoding encoding;
  };
  const Case cases[] = {
      {"UTF-8 no-break space", std::string("\xC2\xA0SELECT 1"), E::UTF8},
      {"ASCII byte 0xA0", std::string("\xA0SELECT 1"), E::Ascii},
      {"UCS-2 big endian U+00A0", std::string("\x00\xA0\x00S\x00" "E\x00L\x00" "E\x00" "C\x00T", 14), E::UCS2BE},
      {"UCS-2 little endian U+00A0", std::string("\xA0\x00S\x00" "E\x00L\x00" "E\x00" "C\x00T\x00", 14), E::UCS2LE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Statement::isQuery(c.text.data(), c.text.size(), c.encoding));
  }
  // Every code up to 0xFF leads a query exactly when the C locale calls it
  // a blank (or it is the opening parenthesis).
  for (unsigned code = 1; code <= 0xFF; ++code) {
    std::string utf8;
    if (code < 0x80) {
      utf8 += static_cast<char>(code);
    } else {
      utf8 += static_cast<char>(0xC0 | code >> 6);
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
    utf8 += "SELECT 1";
    const bool blank = code == ' ' || (code >= 0x09 && code <= 0x0D) || code == '(';
    EXPECT_EQ(blank, Statement::isQuery(utf8.data(), utf8.size(), E::UTF8)) << std::hex << code;
  }
}

}  // namespace
}  // namespace TROBIX
