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
      {"SELECT 'Hello1' FROM T", "SELECT 'Hello1' FROM T"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, masked(c.text)) << c.text;
    std::string upper(c.text);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(upper.find("PASSWORD") != std::string::npos, carriesSecret(c.text, std::strlen(c.text))) << c.text;
  }
}

// Statements that take a secret without the word PASSWORD before it, and
// comments where a value is looked for: each secret is masked, each comment
// stays as written and is never taken for the value.
TEST(SqlTextMask, EveryLiteralOfASecretBearingStatementIsMaskedWhereverCommentsStand) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"ALTER USER U PASSWORD -- c\n Secret1", "ALTER USER U PASSWORD -- c\n ***"},
      {"ALTER USER U PASSWORD /*PASSWORD*/ Secret1", "ALTER USER U PASSWORD /*PASSWORD*/ ***"},
      {"ALTER USER U PASSWORD/* a */=/* b */Secret1 NO FORCE_FIRST_PASSWORD_CHANGE",
       "ALTER USER U PASSWORD/* a */=/* b */*** NO FORCE_FIRST_PASSWORD_CHANGE"},
      {"ALTER USER U PASSWORD -- one\n-- two\n\"Se cret\"", "ALTER USER U PASSWORD -- one\n-- two\n***"},
      {"ALTER USER U /* it's */ PASSWORD Secret1", "ALTER USER U /* it's */ PASSWORD ***"},
      {"ALTER USER U -- it's\n PASSWORD Secret1", "ALTER USER U -- it's\n PASSWORD ***"},
      {"ALTER USER U PASSWORD -- unended", "ALTER USER U PASSWORD -- unended"},
      {"ALTER USER U PASSWORD /* unended", "ALTER USER U PASSWORD /* unended"},
      {"ALTER PSE P SET OWN CERTIFICATE '-----BEGIN PRIVATE KEY-----\nMIIEv\n-----END PRIVATE KEY-----'",
       "ALTER PSE P SET OWN CERTIFICATE ***"},
      {"alter pse p add certificate /* c */ 'x'", "alter pse p add certificate /* c */ ***"},
      {"CREATE CREDENTIAL FOR COMPONENT 'C' PURPOSE 'P' TYPE 'PASSWORD' USING 'user=u;password=x'",
       "CREATE CREDENTIAL FOR COMPONENT *** PURPOSE *** TYPE *** USING ***"},
      {"ALTER SYSTEM SET ENCRYPTION ROOT KEY 'c2VjcmV0' -- why\n", "ALTER SYSTEM SET ENCRYPTION ROOT KEY *** -- why\n"},
      {"ALTER SYSTEM APPLICATION ENCRYPTION CREATE NEW ROOT KEY WITH ALGORITHM 'AES-256-CBC' SECRET 'x'",
       "ALTER SYSTEM APPLICATION ENCRYPTION CREATE NEW ROOT KEY WITH ALGORITHM *** SECRET ***"},
      {"CREATE USER U IDENTIFIED BY 'x'", "CREATE USER U IDENTIFIED BY ***"},
      // A quoted name spelled PASSWORD is never the keyword; a name spelled so stands before it.
      {"CREATE USER \"PASSWORD\" PASSWORD \"Zq46G\"", "CREATE USER \"PASSWORD\" PASSWORD ***"},
      {"ALTER USER \"PASSWORD\" PASSWORD Zq26A", "ALTER USER \"PASSWORD\" PASSWORD ***"},
      {"CREATE USER PASSWORD PASSWORD Zq40A", "CREATE USER PASSWORD PASSWORD ***"},
      {"CREATE USER PASSWORD /* c */ PASSWORD -- d\n Zq41A", "CREATE USER PASSWORD /* c */ PASSWORD -- d\n ***"},
      {"ALTER USER U PASSWORD PASSWORD", "ALTER USER U PASSWORD ***"},
      {"ALTER USER \"PASSWORD\" PASSWORD ?", "ALTER USER \"PASSWORD\" PASSWORD ?"},
      // A "--" comment ends at a carriage return too.
      {"ALTER USER U PASSWORD -- c\r Zq16P", "ALTER USER U PASSWORD -- c\r ***"},
      {"ALTER USER U PASSWORD -- c\r\n Zq17P", "ALTER USER U PASSWORD -- c\r\n ***"},
      // IDENTIFIED BY takes its value as PASSWORD does, quoted or not.
      {"CREATE USER U IDENTIFIED BY Zq7G", "CREATE USER U IDENTIFIED BY ***"},
      {"create user u identified /* c */ by \"Zq 8G\" VALID", "create user u identified /* c */ by *** VALID"},
      {"CREATE USER U IDENTIFIED BY ?", "CREATE USER U IDENTIFIED BY ?"},
      {"CREATE USER U IDENTIFIED EXTERNALLY AS 'u@R'", "CREATE USER U IDENTIFIED EXTERNALLY AS ***"},
      // A literal's "--" or "/*" opens no comment.
      {"ALTER PSE P SET OWN CERTIFICATE 'a--b' , 'c/*d'", "ALTER PSE P SET OWN CERTIFICATE *** , ***"},
      // Every blank the server reads between words separates them here too:
      // a vertical tab or a form feed before the value, or between IDENTIFIED
      // and BY, hides no secret (a vertical tab once did). Other control
      // characters and bytes above 0x7F are no blanks.
      {"CREATE USER U IDENTIFIED\vBY Zq51V", "CREATE USER U IDENTIFIED\vBY ***"},
      {"CREATE USER U IDENTIFIED\fBY Zq52F", "CREATE USER U IDENTIFIED\fBY ***"},
      {"ALTER USER U PASSWORD\vZq53V NO FORCE_FIRST_PASSWORD_CHANGE",
       "ALTER USER U PASSWORD\v*** NO FORCE_FIRST_PASSWORD_CHANGE"},
      {"ALTER USER U PASSWORD\v=\v\"Zq 54\"", "ALTER USER U PASSWORD\v=\v***"},
      {"ALTER USER U PASSWORD Zq55V\vNO FORCE_FIRST_PASSWORD_CHANGE",
       "ALTER USER U PASSWORD ***\vNO FORCE_FIRST_PASSWORD_CHANGE"},
      {"CREATE USER PASSWORD\vPASSWORD\vZq56V", "CREATE USER PASSWORD\vPASSWORD\v***"},
      {"ALTER USER U PASSWORD Zq57\x01V", "ALTER USER U PASSWORD ***"},
      {"ALTER USER U PASSWORD Zq58\xA0V", "ALTER USER U PASSWORD ***"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, masked(c.text)) << c.text;
    EXPECT_TRUE(carriesSecret(c.text, std::strlen(c.text))) << c.text;
  }
  // A text without those words keeps its strings and comments.
  const std::string plain = "SELECT 'x' /* y */ FROM T -- z";
  EXPECT_FALSE(carriesSecret(plain.data(), plain.size()));
  EXPECT_EQ(plain, masked(plain));
}

TEST(SqlTextMask, TheWordIsFoundInAnyCaseAndOnlyWithinTheLength) {
  EXPECT_TRUE(carriesSecret("x PaSsWoRd y", 12));
  EXPECT_TRUE(carriesSecret("USER_PASSWORD", 13));
  EXPECT_FALSE(carriesSecret("PASSWOR", 7));
  EXPECT_FALSE(carriesSecret("PASSWORD", 7));  // the last letter lies beyond the length
  EXPECT_FALSE(carriesSecret(nullptr, 8));
  EXPECT_FALSE(carriesSecret("PASSW\0RD", 8));
  // A literal that runs past the length is cut there, not read beyond it.
  const char text[] = "ALTER USER U PASSWORD Secret1";
  ASSERT_TRUE(carriesSecret(text, sizeof text - 1));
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
