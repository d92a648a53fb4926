/*
 * Checks how connect properties become connection flags. Most of the work is a table: a row gives
 * the properties to set, the entries the map must hold afterwards and an optional check on the
 * connection's getters. PropertyTable runs the rows one after another through checkProperties and
 * then setFlagsFromConnectionProperties, the order in which defaults are written before they are
 * read. The two tests after it cover what a row cannot express: a second pass in reconnect mode,
 * and the error list being cleared by getClientInfo.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "testsupport/ConnectionFixture.hpp"

namespace TROBIX {
namespace {

using Entries = std::vector<std::pair<const char*, const char*>>;
// A null pointer, so a key that must be missing differs from one that is present with the text "".
constexpr const char* kAbsent = nullptr;

// One row of the table. Keys left out of expectedMap are not looked at, and a null check means the
// row tests the map alone.
struct FlagCase {
  const char* name;
  Entries given;
  Entries expectedMap;  // kAbsent: the key must not be there; "": present and empty
  std::function<void(const Connection&)> check;
};

// Rows with outsized numbers pick values that show wrapping: 4294967297 is 2^32 + 1 and would wrap
// to 1, but 4294967295 is expected; the split threshold 4294967296 would wrap to 0, but the signed
// maximum 2147483647 is expected.
const std::vector<FlagCase>& flagCases() {
  static const std::vector<FlagCase> cases = {
      {"empty map gets the defaults written back",
       {},
       {{"RECONNECT", "1"}, {"DISTRIBUTION", "STATEMENT"}, {"COMPLETEARRAYEXECUTION", "1"},
        {"LARGENUMBEROFPARAMETERSUPPORT", "1"}, {"COMPATIBLEMETADATA", kAbsent}},
       [](const Connection& c) {
         // Follows from the DISTRIBUTION=STATEMENT that checkProperties writes into the empty map.
         EXPECT_EQ(DISTRIBUTION_STATEMENT_CONNECTION, c.getDistributionMode());
         EXPECT_EQ(ClientSettings::STRATEGY_SELECTONE, c.settings().getPartitionSelectionStrategy());
         EXPECT_EQ(0u, c.settings().getConnectTimeout());
         EXPECT_EQ(0u, c.settings().getNodeConnectTimeout());
         EXPECT_EQ('.', c.settings().getDecimalSeparator());
         // No AUTOCOMMIT is given, so this is the session's own value after init.
         EXPECT_FALSE(c.getAutoCommit());
         EXPECT_TRUE(c.settings().isNoDataFoundSimulated());
         EXPECT_TRUE(c.settings().getSplitBatchCommands());
         // True only because checkProperties put RECONNECT=1; setFlagsFromConnectionProperties by
         // itself would fall back to false.
         EXPECT_TRUE(c.getReconnect());
         EXPECT_EQ(TROBIX_INTERNAL, c.getSQLMode());
         EXPECT_FALSE(c.settings().isAssociatedWithOtherConnection());
         EXPECT_TRUE(c.getCurrentSchema().isEmpty());
       }},
      {"complete array execution is forced",
       {{"COMPLETEARRAYEXECUTION", "0"}, {"LARGENUMBEROFPARAMETERSUPPORT", "0"}},
       {{"COMPLETEARRAYEXECUTION", "1"}, {"LARGENUMBEROFPARAMETERSUPPORT", "1"}},
       nullptr},
      {"distribution off in any case", {{"DISTRIBUTION", "oFf"}}, {{"DISTRIBUTION", "oFf"}},
       [](const Connection& c) { EXPECT_EQ(DISTRIBUTION_OFF, c.getDistributionMode()); }},
      {"distribution statement in lower case", {{"DISTRIBUTION", "statement"}}, {},
       [](const Connection& c) {
         // STATEMENT selects the combined statement and connection mode; the statement-only mode
         // needs its own text, STATEMENT_ONLY.
         EXPECT_EQ(DISTRIBUTION_STATEMENT_CONNECTION, c.getDistributionMode());
       }},
      {"distribution connection", {{"DISTRIBUTION", "Connection"}}, {},
       [](const Connection& c) { EXPECT_EQ(DISTRIBUTION_CONNECTION, c.getDistributionMode()); }},
      {"distribution statement only", {{"DISTRIBUTION", "STATEMENT_ONLY"}}, {},
       [](const Connection& c) { EXPECT_EQ(DISTRIBUTION_STATEMENT_ONLY, c.getDistributionMode()); }},
      {"misspelt distribution", {{"DISTRIBUTION", "STATMENT"}}, {},
       [](const Connection& c) { EXPECT_EQ(DISTRIBUTION_OFF, c.getDistributionMode()); }},
      {"zemkalo overrides the space option",
       {{"SQLMODE", "ZEMKALO"}, {"SPACEOPTION", "1"}},
       {{"SPACEOPTION", "0"}, {"CHOPBLANKSINPUT", "1"}, {"SIMULATE_NODATAFOUND", "0"}, {"KUVOTIMEFORMAT", "1"},
        {"REPORTDECFLOATSCALE", "1"}, {"TABLEOUTPUTPARAMETERSUPPORT", "1"},
        {"DESCRIBETABLEOUTPUTPARAMETER", "1"}, {"COMPATIBLEMETADATA", "1"}},
       [](const Connection& c) {
         // The given "1" was overwritten with "0" before the settings were read.
         EXPECT_FALSE(c.settings().getSpaceOption());
         EXPECT_TRUE(c.settings().getChopBlanksOnInput());
         EXPECT_FALSE(c.settings().isNoDataFoundSimulated());
         EXPECT_TRUE(c.settings().isKuvoTimeFormat());
         // Comes from COMPATIBLEMETADATA=1, which is added here because neither that key nor
         // DATAFORMATSUPPORT was given; the next row gives "0" and gets false.
         EXPECT_TRUE(c.settings().getMapDataTypes());
         EXPECT_EQ(TROBIX_ZEMKALO, c.getSQLMode());
       }},
      {"zemkalo keeps a given compatible metadata",
       {{"SQLMODE", "ZEMKALO"}, {"COMPATIBLEMETADATA", "0"}}, {{"COMPATIBLEMETADATA", "0"}},
       [](const Connection& c) { EXPECT_FALSE(c.settings().getMapDataTypes()); }},
      {"zemkalo with a high data format disables date to character",
       {{"SQLMODE", "ZEMKALO"}, {"DATAFORMATSUPPORT", "4"}},
       {{"DISABLEDATETOCHARACTER", "1"}, {"DATAFORMATSUPPORT", "4"}, {"COMPATIBLEMETADATA", kAbsent}},
       [](const Connection& c) { EXPECT_TRUE(c.settings().getDisableKuvoTime()); }},
      {"zemkalo with a given date to character",
       {{"SQLMODE", "ZEMKALO"}, {"DATAFORMATSUPPORT", "4"}, {"DISABLEDATETOCHARACTER", "0"}},
       {{"DISABLEDATETOCHARACTER", "0"}}, nullptr},
      {"zemkalo with a low data format", {{"SQLMODE", "ZEMKALO"}, {"DATAFORMATSUPPORT", "2"}},
       {{"DISABLEDATETOCHARACTER", kAbsent}}, nullptr},
      {"zemkalo only for the exact text", {{"SQLMODE", "zemkalo"}, {"SPACEOPTION", "1"}},
       {{"SPACEOPTION", "1"}, {"TABLEOUTPUTPARAMETERSUPPORT", kAbsent}, {"COMPATIBLEMETADATA", kAbsent}},
       [](const Connection& c) {
         // The lower-case mode fails the exact comparison, so the given space option survives and
         // no ZEMKALO property is added.
         EXPECT_TRUE(c.settings().getSpaceOption());
         EXPECT_EQ(TROBIX_INTERNAL, c.getSQLMode());
       }},
      {"boolean texts", {{"AUTOCOMMIT", "yes"}, {"CHOPBLANKS", "TrUe"}, {"SCROLLABLERESULT", "on"}}, {},
       [](const Connection& c) {
         // "yes" and "TrUe" both read as true, while "on" below is not a true text and reads as
         // false.
         EXPECT_TRUE(c.getAutoCommit());
         EXPECT_TRUE(c.settings().getChopBlanks());
         EXPECT_FALSE(c.settings().getResultSetIsScrollable());
       }},
      {"reconnect given as off", {{"RECONNECT", "0"}}, {{"RECONNECT", "0"}},
       [](const Connection& c) { EXPECT_FALSE(c.getReconnect()); }},
      {"time-outs in decimal, hexadecimal and octal",
       {{"CONNECTTIMEOUT", "0x10"}, {"NODECONNECTTIMEOUT", "010"}}, {},
       [](const Connection& c) {
         // The prefix picks the base: 0x10 is 16, and 010 is octal, so 8 and not 10.
         EXPECT_EQ(16u, c.settings().getConnectTimeout());
         EXPECT_EQ(8u, c.settings().getNodeConnectTimeout());
       }},
      {"decimal time-out and an empty one", {{"CONNECTTIMEOUT", "250"}, {"NODECONNECTTIMEOUT", ""}}, {},
       [](const Connection& c) {
         EXPECT_EQ(250u, c.settings().getConnectTimeout());
         // An empty text gives 0, the same as a missing key.
         EXPECT_EQ(0u, c.settings().getNodeConnectTimeout());
       }},
      {"a time-out too large for 32 bits is held, not wrapped", {{"CONNECTTIMEOUT", "4294967297"}}, {},
       [](const Connection& c) { EXPECT_EQ(4294967295u, c.settings().getConnectTimeout()); }},
      {"two-character separator", {{"DECIMALPOINTSEPARATOR", ",;"}}, {},
       [](const Connection& c) { EXPECT_EQ(',', c.settings().getDecimalSeparator()); }},
      {"empty separator", {{"DECIMALPOINTSEPARATOR", ""}}, {},
       [](const Connection& c) { EXPECT_EQ('\0', c.settings().getDecimalSeparator()); }},
      {"strategies", {{"PARTITIONSELECTSTRATEGY", "firstfit"}}, {},
       [](const Connection& c) {
         // The strategy text is matched without regard to case.
         EXPECT_EQ(ClientSettings::STRATEGY_FIRSTFIT, c.settings().getPartitionSelectionStrategy());
       }},
      {"round robin", {{"PARTITIONSELECTSTRATEGY", "RoundRobin"}}, {},
       [](const Connection& c) {
         EXPECT_EQ(ClientSettings::STRATEGY_ROUNDROBIN, c.settings().getPartitionSelectionStrategy());
       }},
      {"other strategy text", {{"PARTITIONSELECTSTRATEGY", "BEST"}}, {},
       [](const Connection& c) {
         // Unknown text gives the same strategy as no text at all.
         EXPECT_EQ(ClientSettings::STRATEGY_SELECTONE, c.settings().getPartitionSelectionStrategy());
       }},
      {"split batch", {{"SPLITBATCHTHRESHOLD", "1000"}, {"SPLITBATCHCOMMANDS", "0"}}, {},
       [](const Connection& c) {
         EXPECT_EQ(1000, c.settings().getSplitBatchThreshold());
         EXPECT_FALSE(c.settings().getSplitBatchCommands());
       }},
      {"split threshold beyond 32 bits is held, not wrapped", {{"SPLITBATCHTHRESHOLD", "4294967296"}}, {},
       [](const Connection& c) { EXPECT_EQ(2147483647, c.settings().getSplitBatchThreshold()); }},
      {"associated connection with an empty value", {{"ASSOCIATEDCONNECTIONID", ""}}, {},
       [](const Connection& c) { EXPECT_TRUE(c.settings().isAssociatedWithOtherConnection()); }},
      {"current schema", {{"CURRENTSCHEMA", "S1"}, {"CS", "S2"}}, {},
       [](const Connection& c) { EXPECT_STREQ("S1", c.getCurrentSchema().buffer()); }},
      {"short schema key", {{"CS", "S2"}}, {},
       [](const Connection& c) { EXPECT_STREQ("S2", c.getCurrentSchema().buffer()); }},
  };
  return cases;
}

using ConnectionFlags = testsupport::ConnectionFixture;

// All rows share one connection, so the kAbsent entries hold only if init drops the properties of
// the row before.
TEST_F(ConnectionFlags, PropertyTable) {
  for (const FlagCase& row : flagCases()) {
    SCOPED_TRACE(row.name);
    connection->init(true, true, true);
    ConnectProperties& properties = connection->getProperties();
    for (const auto& entry : row.given)
      properties.setProperty(entry.first, entry.second, TROBIX_StringEncodingType::Ascii);
    // Must come before the flags are set: it fills in the defaults that the next call reads.
    connection->checkProperties();
    connection->setFlagsFromConnectionProperties(false);
    for (const auto& entry : row.expectedMap) {
      SCOPED_TRACE(entry.first);
      // Compares pointers, not text; an entry of "" goes on to the value test below.
      if (entry.second == kAbsent) {
        EXPECT_FALSE(properties.containsProperty(entry.first));
        continue;
      }
      // A missing key ends the whole test here, so the rows after it are not run; the EXPECT
      // checks let the loop go on.
      ASSERT_TRUE(properties.containsProperty(entry.first));
      const char* value = properties.getProperty(entry.first);
      // A null value is taken as empty, since a std::string cannot be built from a null pointer.
      EXPECT_EQ(std::string(entry.second), value == nullptr ? std::string() : std::string(value));
    }
    // Rows with a null check hold an empty std::function, and calling that would throw.
    if (row.check) row.check(*connection);
  }
}

// The schema is read only when the argument is false. SECOND is in the map during the reconnect
// pass, yet FIRST stays; after the key is erased, a pass with false reads the properties again and
// leaves the schema empty.
TEST_F(ConnectionFlags, ReconnectKeepsTheSchema) {
  connection->getProperties().put("CURRENTSCHEMA", "FIRST");
  connection->checkProperties();
  connection->setFlagsFromConnectionProperties(false);
  connection->getProperties().put("CURRENTSCHEMA", "SECOND");
  connection->setFlagsFromConnectionProperties(true);
  EXPECT_STREQ("FIRST", connection->getCurrentSchema().buffer());
  connection->getProperties().erase("CURRENTSCHEMA");
  connection->setFlagsFromConnectionProperties(false);
  EXPECT_TRUE(connection->getCurrentSchema().isEmpty());
}

TEST_F(ConnectionFlags, ClientInfoAccessClearsTheError) {
  // Plants an error first, so that a count of 0 afterwards shows that getClientInfo cleared it.
  connection->error().addMemoryAllocationFailed(1);
  ClientInfo* info = connection->getClientInfo();
  EXPECT_NE(nullptr, info);
  EXPECT_EQ(0u, connection->error().getTotalErrorCount());
}

}  // namespace
}  // namespace TROBIX
