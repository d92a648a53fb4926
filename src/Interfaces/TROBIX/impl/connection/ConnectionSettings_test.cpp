/*
 * Exercises a connection's session settings through the connection itself: the current schema
 * check and read-out, autocommit and SQL mode, the DDL commit mode, and the need for session
 * context. The schema tests store a property, have the connection load its flags from the
 * properties, and then query the result. The DDL mode test instead feeds hand-built part bytes to
 * updateTransactionFlags, as a server reply would. Table-driven tests reuse one connection for all
 * their rows, so each round has to set up the state it depends on.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/PartBytes.hpp"

namespace TROBIX {
namespace {

using ConnectionSettings = testsupport::ConnectionFixture;

struct SchemaCase {
  std::string schema;
  bool accepted;
};

// Which texts pass is the rule's own table (SessionSettings_test); here,
// that the connection applies it to its property and reports a refusal.
TEST_F(ConnectionSettings, CurrentSchemaIsSentOnlyAsOneIdentifier) {
  const SchemaCase cases[] = {
      {"MYSCHEMA", true},
      {"\"My Schema\"", true},
      {std::string(127, 'S'), true},
      {std::string(128, 'S'), false},  // too long for the server
      {"", false},
      {"S;DROP TABLE T", false},
      {"\"a\"b\"", false},  // an undoubled inner quote ends the identifier early
  };
  for (const SchemaCase& c : cases) {
    SCOPED_TRACE(c.schema);
    connection->getProperties().setProperty("CURRENTSCHEMA", c.schema.c_str(), TROBIX_StringEncodingType::Ascii);
    // checkCurrentSchema reads the session's schema, not the property, so the property has to be
    // loaded into the session first.
    connection->setFlagsFromConnectionProperties(false);
    // checkCurrentSchema does not clear earlier errors itself; without this, index 0 below could
    // still hold the previous row's refusal.
    connection->clearError();
    EXPECT_EQ(c.accepted ? TROBIX_OK : TROBIX_NOT_OK, connection->checkCurrentSchema());
    if (!c.accepted) {
      EXPECT_EQ(-10709, connection->error().getErrorCode(0));
      EXPECT_NE(nullptr, std::strstr(connection->error().getErrorText(0), "invalid current schema"));
    }
  }
}

// With no schema the check returns TROBIX_OK before the identifier rule is applied, and no error
// is recorded.
TEST_F(ConnectionSettings, NoSchemaGivenIsNothingToCheck) {
  connection->setFlagsFromConnectionProperties(false);
  EXPECT_EQ(TROBIX_OK, connection->checkCurrentSchema());
  EXPECT_EQ(0u, connection->error().getTotalErrorCount());
}

TEST_F(ConnectionSettings, GetCurrentSchemaConvertsIntoTheBuffer) {
  connection->getProperties().put("CURRENTSCHEMA", "ABC");
  connection->setFlagsFromConnectionProperties(false);
  char buffer[8] = {};
  TROBIX_Length length = 0;
  connection->getCurrentSchema(buffer, TROBIX_StringEncodingType::UTF8, sizeof buffer, &length);
  EXPECT_STREQ("ABC", buffer);
  EXPECT_EQ(3, length);
  // Two bytes cannot hold "ABC", yet the length still comes back as 3. getCurrentSchema returns no
  // code, so this length is how a caller learns the size it needs.
  char small[2] = {};
  connection->getCurrentSchema(small, TROBIX_StringEncodingType::UTF8, sizeof small, &length);
  EXPECT_EQ(3, length);
}

TEST_F(ConnectionSettings, SettersClearTheErrorAndSendNothing) {
  connection->error().addMemoryAllocationFailed(1);
  connection->setAutoCommit(true);
  EXPECT_TRUE(connection->getAutoCommit());
  EXPECT_EQ(0u, connection->error().getTotalErrorCount());
  // The first setter already cleared the earlier error, so a new one is planted to show that
  // setSQLMode clears it too.
  connection->error().addMemoryAllocationFailed(1);
  connection->setSQLMode(TROBIX_ORACLE);
  EXPECT_EQ(TROBIX_ORACLE, connection->getSQLMode());
  EXPECT_EQ(0u, connection->error().getTotalErrorCount());
  EXPECT_EQ(1, connection->getTransactionIsolation());
}

// A transaction-flags part (kind 64) over hand-written option bytes.
std::vector<std::uint8_t> transactionFlags(std::int16_t count, const std::vector<std::uint8_t>& options) {
  // The count is passed apart from the bytes, so a row can announce one option and supply only
  // part of it.
  return testsupport::partBytes(64, count, options);
}

TEST_F(ConnectionSettings, DDLCommitModeFromTheTransactionFlags) {
  struct Case {
    const char* name;
    std::int16_t count;
    std::vector<std::uint8_t> options;
    bool before;
    bool after;
  };
  // Key 3 carries the DDL mode and each full option takes three bytes, the last being the value:
  // {1, 28, 1, 3, 28, 1} is key 1 followed by key 3 set to on. Without key 3 the mode keeps its
  // earlier value.
  const Case cases[] = {
      {"mode off", 1, {3, 28, 0}, true, false},
      {"mode on after a commit flag", 2, {1, 28, 1, 3, 28, 1}, false, true},
      {"key absent", 1, {1, 28, 1}, true, true},
      {"empty part", 0, {}, false, false},
      {"value cut off reads as off", 1, {3, 28}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The part is built on a pointer into this vector, which must stay alive and unresized while
    // the part is in use.
    std::vector<std::uint8_t> bytes = transactionFlags(c.count, c.options);
    Communication::Protocol::TransactionFlagPart part(reinterpret_cast<Communication::Protocol::RawPart*>(bytes.data()));
    Communication::Protocol::TransactionFlagPart set(part);
    // Seed the mode the case starts from.
    std::vector<std::uint8_t> seed = transactionFlags(1, {3, 28, static_cast<std::uint8_t>(c.before)});
    Communication::Protocol::TransactionFlagPart seedPart(reinterpret_cast<Communication::Protocol::RawPart*>(seed.data()));
    connection->updateTransactionFlags(seedPart);
    // A wrong starting mode would make the final check meaningless, so this ends the whole test
    // rather than just the row.
    ASSERT_EQ(c.before, connection->getDDLAutoCommit());
    connection->updateTransactionFlags(set);
    EXPECT_EQ(c.after, connection->getDDLAutoCommit());
  }
}

TEST_F(ConnectionSettings, SessionContextByDistributionAndAssociation) {
  struct Case {
    const char* distribution;
    bool associated;
    bool expected;
  };
  const Case cases[] = {
      {"CONNECTION", false, false}, {"OFF", false, false},          {"STATEMENT", false, true},
      {"STATEMENT_ONLY", false, true}, {"CONNECTION", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distribution);
    connection->init(true, true, true);
    connection->getProperties().put("DISTRIBUTION", c.distribution);
    // Only the last row sets this property, so no later row can inherit it.
    if (c.associated) connection->getProperties().put("ASSOCIATEDCONNECTIONID", "7");
    connection->checkProperties();
    EXPECT_EQ(c.expected, connection->isSessionContextHandlingNecessary());
  }
}

}  // namespace
}  // namespace TROBIX
