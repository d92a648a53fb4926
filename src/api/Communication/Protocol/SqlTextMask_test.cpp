#include "api/Communication/Protocol/SqlTextMask.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace Communication {
namespace Protocol {
namespace {

std::string masked(const std::string& text) {
  std::string out;
  writeMaskedSql(text.data(), text.size(), [&](const char* piece, std::size_t size) { out.append(piece, size); });
  return out;
}

TEST(SqlTextMask, EveryPasswordLiteralIsMasked) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"ALTER USER U PASSWORD Secret1", "ALTER USER U PASSWORD ***"},
      {"alter user u password Secret1 NO FORCE_FIRST_PASSWORD_CHANGE",
       "alter user u password *** NO FORCE_FIRST_PASSWORD_CHANGE"},
      {"CREATE USER U PASSWORD \"Se cret\" VALID", "CREATE USER U PASSWORD *** VALID"},
      {"CREATE USER U PASSWORD \"Se\"\"cret\"", "CREATE USER U PASSWORD ***"},
      {"UPDATE T SET PASSWORD='it''s', B=1", "UPDATE T SET PASSWORD=***, B=1"},
      {"UPDATE T SET \"PASSWORD\" = 'x y'", "UPDATE T SET \"PASSWORD\" = ***"},
      {"ALTER USER U PASSWORD\n\tSecret1;", "ALTER USER U PASSWORD\n\t***;"},
      {"CONNECT U PASSWORD 'unclosed", "CONNECT U PASSWORD ***"},
      {"ALTER USER A PASSWORD One1 ; ALTER USER B PASSWORD Two2",
       "ALTER USER A PASSWORD *** ; ALTER USER B PASSWORD ***"},
      {"CALL P(PASSWORD Secret1)", "CALL P(PASSWORD ***)"},
      // Every string of a text that names a password is masked, wherever it stands.
      {"INSERT INTO T (NAME, PASSWORD) VALUES ('U', 'x,y')", "INSERT INTO T (NAME, PASSWORD) VALUES (***, ***)"},
      {"UPDATE T SET USER_PASSWORD = 'x' WHERE N = 'it''s'", "UPDATE T SET USER_PASSWORD = *** WHERE N = ***"},
      // Quoted names are no literal, and a quote inside one opens none.
      {"SELECT \"it's\", PASSWORD_HASH FROM \"T\" WHERE A = 'x'",
       "SELECT \"it's\", PASSWORD_HASH FROM \"T\" WHERE A = ***"},
      {"SELECT 'PASSWORD x' FROM T", "SELECT *** FROM T"},
      // Markers are no literal: the bound value is masked where it is traced.
      {"ALTER USER U PASSWORD ?", "ALTER USER U PASSWORD ?"},
      {"UPDATE T SET PASSWORD = :pw", "UPDATE T SET PASSWORD = :pw"},
      // Longer names and a text that ends at the word hold no literal.
      {"SELECT USER_PASSWORD FROM T", "SELECT USER_PASSWORD FROM T"},
      {"SELECT PASSWORD_HASH, X FROM T", "SELECT PASSWORD_HASH, X FROM T"},
      {"SELECT X FROM PASSWORD", "SELECT X FROM PASSWORD"},
      {"SELECT 1 FROM DUMMY", "SELECT 1 FROM DUMMY"},
      // Without the word no string is touched.
      {"SELECT 'Secret1' FROM T", "SELECT 'Secret1' FROM T"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, masked(c.text)) << c.text;
    std::string upper(c.text);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(upper.find("PASSWORD") != std::string::npos, namesPassword(c.text, std::strlen(c.text))) << c.text;
  }
}

TEST(SqlTextMask, TheWordIsFoundInAnyCaseAndOnlyWithinTheLength) {
  EXPECT_TRUE(namesPassword("x PaSsWoRd y", 12));
  EXPECT_TRUE(namesPassword("USER_PASSWORD", 13));
  EXPECT_FALSE(namesPassword("PASSWOR", 7));
  EXPECT_FALSE(namesPassword("PASSWORD", 7));  // the last letter lies beyond the length
  EXPECT_FALSE(namesPassword(nullptr, 8));
  EXPECT_FALSE(namesPassword("PASSW\0RD", 8));
  // A literal that runs past the length is cut there, not read beyond it.
  const char text[] = "ALTER USER U PASSWORD Secret1";
  ASSERT_TRUE(namesPassword(text, sizeof text - 1));
  std::size_t begin = 0;
  std::size_t end = 0;
  ASSERT_TRUE(nextSecretLiteral(text, sizeof text - 4, 0, begin, end));
  EXPECT_EQ(22u, begin);
  EXPECT_EQ(sizeof text - 4, end);
  EXPECT_FALSE(nextSecretLiteral(text, sizeof text - 1, end + 1, begin, end));
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
