#include "Interfaces/TROBIX/impl/connection/SessionSettings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace {

struct SchemaTextCase {
  std::string text;
  bool accepted;
};

// The caller's text goes into "SET SCHEMA " unchanged, so only one whole
// identifier may pass: anything more could end the statement or start
// another one.
TEST(SessionSettings, SchemaTextIsOneIdentifierShorterThan128Bytes) {
  const SchemaTextCase cases[] = {
      {"MYSCHEMA", true},
      {"my_Schema$1#", true},  // lower case stays as written: the server applies its own rules
      {"_", true},
      {"\xC3\xA4rger", true},
      {"\"My Schema\"", true},
      {"\"a\"\"b\"", true},
      {"\"\"\"\"", true},  // a quoted name of one quote
      {std::string(127, 'S'), true},
      {std::string(128, 'S'), false},  // too long for the server
      {"\"" + std::string(125, 'Q') + "\"", true},
      {"\"" + std::string(126, 'Q') + "\"", false},  // the quotes count
      {"", false},
      {"a b", false},
      {"a-b", false},
      {"a.b", false},
      {"S;DROP TABLE T", false},
      {"1ABC", false},
      {"--x", false},
      {"/*x*/", false},
      {"a'b", false},
      {std::string("a\0b", 3), false},
      {std::string("\"a\0b\"", 5), false},
      {"\"a\"b\"", false},  // an undoubled inner quote ends the identifier early
      {"\"ab", false},
      {"ab\"", false},
      {"\"", false},
      {"\"\"", false},
      {"\"\"\"", false},
      {"\"a\" \"b\"", false},
  };
  for (const SchemaTextCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.accepted, isSendableSchemaText(c.text.data(), c.text.size()));
  }
}

struct SchemaStatementCase {
  bool reported;  // named by a reply, else given as the CURRENTSCHEMA property
  std::string schema;
  bool sendable;
  std::string statement;
};

// The text is what reaches the server: a reported name must come back
// exactly, so it is quoted; the caller's text is SQL and is never touched.
TEST(SessionSettings, SchemaStatementQuotesOnlyReportedNames) {
  const SchemaStatementCase cases[] = {
      {true, "Mixed Case", true, "SET SCHEMA \"Mixed Case\""},
      {true, "say \"hi\"", true, "SET SCHEMA \"say \"\"hi\"\"\""},
      {true, "a;DROP TABLE T", true, "SET SCHEMA \"a;DROP TABLE T\""},
      {true, std::string(127, 'R'), true, "SET SCHEMA \"" + std::string(127, 'R') + "\""},
      // A reported name is restored whatever its length; the caller's text
      // keeps its bound.
      {true, std::string(128, 'R'), true, "SET SCHEMA \"" + std::string(128, 'R') + "\""},
      {false, std::string(127, 'C'), true, "SET SCHEMA " + std::string(127, 'C')},
      {false, std::string(128, 'C'), false, ""},
      {false, "lower", true, "SET SCHEMA lower"},
      {false, "\"My \"\"S\"\"\"", true, "SET SCHEMA \"My \"\"S\"\"\""},
      {false, "a b", false, ""},
  };
  viz::allocator& allocator = viz::allocator::global_allocator();
  for (const SchemaStatementCase& c : cases) {
    SCOPED_TRACE(c.schema);
    SessionSettings session(allocator);
    if (c.reported) {
      session.takeReportedSchema(reinterpret_cast<const unsigned char*>(c.schema.data()),
                                 static_cast<unsigned>(c.schema.size()));
    } else {
      ConnectProperties properties(allocator);
      properties.put("CURRENTSCHEMA", c.schema.c_str());
      session.readCurrentSchema(properties);
    }
    ASSERT_EQ(c.sendable, session.isCurrentSchemaSendable());
    if (!c.sendable) continue;
    viz::string sql("SET SCHEMA ", allocator);
    session.appendCurrentSchema(sql);
    EXPECT_EQ(c.statement, std::string(sql.c_str(), sql.size()));
  }
}

TEST(SessionSettings, ReplyWithoutNameLeavesNoSchema) {
  viz::allocator& allocator = viz::allocator::global_allocator();
  ConnectProperties properties(allocator);
  properties.put("CURRENTSCHEMA", "S1");
  SessionSettings session(allocator);
  session.readCurrentSchema(properties);
  ASSERT_FALSE(session.isCurrentSchemaEmpty());
  session.takeReportedSchema(nullptr, 0);
  EXPECT_TRUE(session.isCurrentSchemaEmpty());
  EXPECT_TRUE(session.isCurrentSchemaSendable());
}

}  // namespace
}  // namespace TROBIX
