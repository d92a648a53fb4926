/*
 * Checks, without a server, how a connection takes in the connect options of a logon reply and how
 * it picks its primary session. Reply parts are built as bytes in memory, and the sessions are
 * objects that no test opens. A test pairs client properties with a reply, has the first fixture
 * run both through evaluateConnectOptions, and reads the outcome from the connection's features,
 * settings, distribution mode and error list. The second fixture adds a set of sessions and
 * watches the transaction record, which names the primary. Within a test the loops reuse one
 * connection, so each round has to reset what it depends on.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionEnlistment.hpp"
#include "Interfaces/TROBIX/impl/topology/Location.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/FakeTraceCapture.hpp"
#include "testsupport/PartBytes.hpp"

namespace TROBIX {
namespace {

using testsupport::boolOption;
using testsupport::Bytes;
using testsupport::intOption;

// An option left out of the list is absent from the reply, which is not the same as one sent as 0
// or false. A missing distribution mode leaves the reconnect flag alone, for example, while mode 0
// sets it for a client that asked for CONNECTION.
Bytes connectOptions(const std::vector<Bytes>& options) { return testsupport::optionsPart(42, options); }

const Bytes kConnectionID7 = intOption(1, 7);
// Goes into most anchor replies here: without it the evaluation adds an error entry and returns
// TROBIX_SUCCESS_WITH_INFO, which would hide what the test is after.
const Bytes kCompleteArray = boolOption(2, true);
Bytes mode(int m) { return intOption(15, m); }

class ConnectOptions : public testsupport::ConnectionFixture {
 protected:
  // The session gets no location manager and system index 0. That is enough because the evaluation
  // reads only the reply bytes and stores its results in the session and the connection.
  ConnectOptions() {
    viz::smart_ptr<Location> target;
    const char* host = "h";
    new (target, allocator) Location(host, host + 1, 1, allocator);
    new (session, allocator) PhysicalConnection(1, connection, nullptr, 0, target, runtime, allocator);
  }

  // Checks the given properties, then evaluates `part` for the anchor.
  TROBIX_Retcode evaluate(Bytes part, bool& forceReconnect, const std::vector<std::pair<const char*, const char*>>&
                                                                   properties = {}) {
    // The order matters: the properties must be in place before they are checked and turned into
    // flags, because the evaluation compares the server's distribution mode with the one the
    // connection holds by then. Clearing the errors lets a looping test find its own entry at
    // index 0.
    connection->init(true, true, true);
    connection->clearError();
    for (const auto& p : properties) connection->getProperties().put(p.first, p.second);
    connection->checkProperties();
    connection->setFlagsFromConnectionProperties(false);
    // The view below points into these bytes and does not own them, so they are kept in the
    // fixture and not in a temporary.
    m_part = std::move(part);
    // Empty bytes become a null part, which the evaluation sees as a reply without valid connect
    // options.
    Communication::Protocol::ConnectOptionsPart view(
        m_part.empty() ? nullptr : reinterpret_cast<Communication::Protocol::RawPart*>(m_part.data()));
    return connection->evaluateConnectOptions(session, view, forceReconnect, true);
  }

  viz::smart_ptr<PhysicalConnection> session;
  Bytes m_part;
};

// A reconnect is forced when the server's mode lacks a bit of the client's mode, tested as (server
// & client) == client. Whatever the outcome, the server's mode replaces the client's, so a client
// that asked for OFF still ends with the mode the server sent.
TEST_F(ConnectOptions, DistributionModeDecidesTheReconnect) {
  struct Case {
    const char* client;
    int server;
    bool forced;
    DistributionMode result;
  };
  // Server mode 3 has both the statement and the connection bit and so covers every client mode
  // paired with it. Mode 2 has no connection bit, so CONNECTION reconnects. The unknown 9 is read
  // as OFF, which covers nothing that STATEMENT asks for.
  const Case cases[] = {
      {"STATEMENT", 1, true, DISTRIBUTION_CONNECTION},
      {"STATEMENT", 3, false, DISTRIBUTION_STATEMENT_CONNECTION},
      {"OFF", 3, false, DISTRIBUTION_STATEMENT_CONNECTION},
      {"STATEMENT_ONLY", 3, false, DISTRIBUTION_STATEMENT_CONNECTION},
      {"CONNECTION", 2, true, DISTRIBUTION_STATEMENT_ONLY},
      {"CONNECTION", 0, true, DISTRIBUTION_OFF},
      {"STATEMENT", 9, true, DISTRIBUTION_OFF},  // unknown mode from the server
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.client) + " / " + std::to_string(c.server));
    // Starts as the opposite of the expected value, so the case passes only if the evaluation
    // really writes the flag.
    bool forced = !c.forced;
    EXPECT_EQ(TROBIX_OK, evaluate(connectOptions({kConnectionID7, kCompleteArray, mode(c.server)}), forced,
                                  {{"DISTRIBUTION", c.client}}));
    EXPECT_EQ(c.forced, forced);
    EXPECT_EQ(c.result, connection->getDistributionMode());
    EXPECT_FALSE(connection->features().isDistributionWithoutServerSupport());
    EXPECT_EQ(7, session->getServerConnectionID());
  }
}

TEST_F(ConnectOptions, NoDistributionOptionMeansOffWithoutReconnect) {
  // Without the option the evaluation never touches the caller's flag, so both starting values
  // must come back unchanged.
  for (bool before : {false, true}) {
    bool forced = before;
    EXPECT_EQ(TROBIX_OK, evaluate(connectOptions({kCompleteArray}), forced));
    EXPECT_EQ(before, forced);
    EXPECT_EQ(DISTRIBUTION_OFF, connection->getDistributionMode());
    EXPECT_TRUE(connection->features().isDistributionWithoutServerSupport());
    // The id starts at -1 in the evaluation and is stored even when the reply names none.
    EXPECT_EQ(-1, session->getServerConnectionID());
  }
}

// The requested level is cut to its low 8 bits, so 260 counts as 4: an engine at 3 refuses it and
// one at 4 accepts it. Levels up to 2 are not compared at all, which is why a request for 2 passes
// against an engine at 0.
TEST_F(ConnectOptions, RequestedDataFormatAgainstTheEngine) {
  struct Case {
    const char* requested;
    int engine;
    TROBIX_Retcode rc;
    const char* message;
  };
  const Case cases[] = {
      {"4", 4, TROBIX_OK, nullptr},
      {"4", 3, TROBIX_NOT_OK, "Maximum supported data format 3 is less than client requested 4"},
      {"2", 0, TROBIX_OK, nullptr},
      {"260", 3, TROBIX_NOT_OK, "Maximum supported data format 3 is less than client requested 4"},
      {"260", 4, TROBIX_OK, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    bool forced = false;
    EXPECT_EQ(c.rc, evaluate(connectOptions({kCompleteArray, intOption(16, c.engine), intOption(23, c.engine)}),
                             forced, {{"DATAFORMATSUPPORT", c.requested}}));
    if (c.message != nullptr) {
      EXPECT_EQ(-10709, connection->error().getErrorCode(0));
      EXPECT_STREQ(c.message, connection->error().getErrorText(0));
    } else {
      EXPECT_EQ(0u, connection->error().getTotalErrorCount());
      EXPECT_EQ(c.engine, connection->features().getDataFormatVersion());
    }
  }
}

// The same connection takes a sparse reply first and a generous one second, which shows that the
// flags follow the latest reply.
TEST_F(ConnectOptions, FeatureFlags) {
  bool forced = false;
  EXPECT_EQ(TROBIX_OK, evaluate(connectOptions({kCompleteArray, boolOption(24, true)}), forced));
  EXPECT_FALSE(connection->features().getKuvoItabParameter());  // no Bdx, no itab
  EXPECT_EQ(32767, connection->features().getMaxNumberOfRecordsInBatch());
  EXPECT_FALSE(connection->features().isServerBigEndian());

  EXPECT_EQ(TROBIX_OK, evaluate(connectOptions({kCompleteArray, boolOption(31, true), boolOption(24, true),
                                                boolOption(4, true), boolOption(21, true), boolOption(13, true),
                                                boolOption(28, true), boolOption(30, true), boolOption(37, true),
                                                intOption(34, 0), boolOption(18, false)}),
                                forced));
  EXPECT_TRUE(connection->features().isBdxEnabled());
  EXPECT_TRUE(connection->features().getKuvoItabParameter());
  EXPECT_EQ(2147483647, connection->features().getMaxNumberOfRecordsInBatch());
  EXPECT_TRUE(connection->features().getIgnoreUnknownParts());
  EXPECT_TRUE(connection->features().getKuvoVarcharMode());
  EXPECT_TRUE(connection->features().isClientInfoNullValueSupported());
  EXPECT_TRUE(connection->features().isPrepareNonTransactional());
  EXPECT_TRUE(connection->features().getImplicitLobStreaming());
  EXPECT_TRUE(connection->features().isServerBigEndian());
  // When the reply does not grant batch splitting, the evaluation switches the client's own
  // setting off.
  EXPECT_FALSE(connection->settings().getSplitBatchCommands());
}

// The connect lines of a reply granting everything, in the order readers of
// older traces know them: the format grants, then (after the distribution
// step) batch splitting and the transaction status, then BDX and the rest.
TEST_F(ConnectOptions, TheTraceNamesTheGrantsInItsFixedOrder) {
  // Mode 3 covers the STATEMENT request below. A smaller mode would force a reconnect, which is a
  // case with trace lines of its own.
  const Bytes everything = connectOptions(
      {kConnectionID7, kCompleteArray, intOption(16, 4), intOption(23, 4), boolOption(4, true), boolOption(21, true),
       boolOption(13, true), mode(3), boolOption(18, true), boolOption(31, true), boolOption(24, true),
       boolOption(27, true), boolOption(28, true), boolOption(30, true), boolOption(37, true), intOption(34, 0)});
  std::string trace;
  {
    const testsupport::FakeTraceCapture capture(runtime, kTraceSql);
    bool forced = false;
    ASSERT_EQ(TROBIX_OK, evaluate(everything, forced, {{"DISTRIBUTION", "STATEMENT"}, {"SCROLLABLERESULT", "1"}}));
    trace = testsupport::FakeTraceCapture::text();
  }
  // What comes before is the session's own description.
  const std::size_t from = trace.find("ENGINE DATA FORMAT VERSION");
  // Has to stop the test here, since substr throws when it is given npos as its start.
  ASSERT_NE(std::string::npos, from) << trace;
  EXPECT_EQ(
      "ENGINE DATA FORMAT VERSION: 4\n"
      "LARGE BULK OPERATIONS SUPPORTED\n"
      "SERVER IGNORES UNKNOWN SEGMENT PARTS\n"
      "KUVO VARCHAR MODE ENABLED\n"
      "BATCH COMMAND SPLIT ENABLED\n"
      "TRANSACTION STATUS DETECTED BY FLAGS AND FUNCTION CODE (READ TRANS)\n"
      "BDX SUPPORTED\n"
      "KUVO ITAB AS PARAMETER SUPPORTED\n"
      "SCROLLABLE RESULT SET SUPPORTED\n"
      "SERVER CAN HANDLE NULL VALUES FOR CLIENT INFO\n"
      "PREPARE DOES NOT START TRANSACTION\n"
      "IMPLICIT LOB STREAMING SUPPORTED\n"
      "SERVER IS BIG ENDIAN\n"
      "DISTRIBUTION: 3\n",
      trace.substr(from));
}

// A refused scrollable result is no error: the evaluation still returns TROBIX_OK and only the
// setting goes off. The second reply grants it, and the same request then holds.
TEST_F(ConnectOptions, ScrollableResultRefusedByTheServer) {
  bool forced = false;
  EXPECT_EQ(TROBIX_OK, evaluate(connectOptions({kCompleteArray}), forced, {{"SCROLLABLERESULT", "1"}}));
  EXPECT_FALSE(connection->settings().getResultSetIsScrollable());
  EXPECT_EQ(TROBIX_OK, evaluate(connectOptions({kCompleteArray, boolOption(27, true)}), forced,
                                {{"SCROLLABLERESULT", "1"}}));
  EXPECT_TRUE(connection->settings().getResultSetIsScrollable());
}

// The missing grant does not end the evaluation. The entry stays in the error list, and the
// changed return code keeps the connect from reporting plain success.
TEST_F(ConnectOptions, CompleteArrayExecutionMissingIsSuccessWithInfo) {
  bool forced = false;
  EXPECT_EQ(TROBIX_SUCCESS_WITH_INFO, evaluate(connectOptions({kConnectionID7}), forced));
  EXPECT_EQ(-10003, connection->error().getErrorCode(0));
  EXPECT_STREQ("Database kernel not supported: complete array execution not enabled",
               connection->error().getErrorText(0));
}

// An anchor gets by without options, with default features and distribution off, though a
// requested data format above 2 would fail because the engine's level stays 0. A further session
// is refused, and before its server id is set, so that is still -1.
TEST_F(ConnectOptions, NoOptionsPart) {
  bool forced = false;
  EXPECT_EQ(TROBIX_OK, evaluate(Bytes(), forced));
  EXPECT_EQ(0, connection->features().getDataFormatVersion());
  EXPECT_EQ(32767, connection->features().getMaxNumberOfRecordsInBatch());
  EXPECT_EQ(DISTRIBUTION_OFF, connection->getDistributionMode());

  Communication::Protocol::ConnectOptionsPart none;
  EXPECT_EQ(TROBIX_NOT_OK, connection->evaluateConnectOptions(session, none, forced, false));
  EXPECT_EQ(-1, session->getServerConnectionID());
}

// For a further session the evaluation returns right after storing the id and passing on the mode.
// The missing array grant therefore raises nothing, and mode 1, which would force a reconnect for
// an anchor asking for STATEMENT, leaves both the flag and the connection's mode 3 as they were.
TEST_F(ConnectOptions, FurtherSessionTakesOnlyItsIdAndMode) {
  bool forced = false;
  evaluate(connectOptions({kCompleteArray, mode(3)}), forced, {{"DISTRIBUTION", "STATEMENT"}});
  Bytes further = connectOptions({intOption(1, 99), mode(1)});
  Communication::Protocol::ConnectOptionsPart view(reinterpret_cast<Communication::Protocol::RawPart*>(further.data()));
  forced = false;
  EXPECT_EQ(TROBIX_OK, connection->evaluateConnectOptions(session, view, forced, false));
  EXPECT_FALSE(forced);
  EXPECT_EQ(99, session->getServerConnectionID());
  EXPECT_EQ(DISTRIBUTION_STATEMENT_CONNECTION, connection->getDistributionMode());
}

// Sessions 1 and 2 in the set, 1 abandoned.
class PrimaryChoice : public ConnectOptions {
 protected:
  PrimaryChoice() {
    one = make(1);
    two = make(2);
    connection->getPhysicalConnections().addConnection(one);
    connection->getPhysicalConnections().addConnection(two);
    one->setAbandoned();
  }

  viz::smart_ptr<PhysicalConnection> make(ClientConnectionID id) {
    viz::smart_ptr<Location> target;
    const char* host = "h";
    new (target, allocator) Location(host, host + 1, 1, allocator);
    target->setVolumeID(static_cast<VolumeID>(id));
    viz::smart_ptr<PhysicalConnection> s;
    new (s, allocator) PhysicalConnection(id, connection, nullptr, 0, target, runtime, allocator);
    return s;
  }

  viz::smart_ptr<PhysicalConnection> one;
  viz::smart_ptr<PhysicalConnection> two;
};

// The first call finds no primary in the record, skips abandoned session 1 and records 2; the
// second returns the recorded 2. Naming 2 again is no change. Naming 1 is one, as
// updatePrimaryConnection does not look at whether a session is abandoned.
TEST_F(PrimaryChoice, PrimarySessionIsTheFirstNotAbandoned) {
  EXPECT_EQ(2, connection->getPrimaryConnection());
  EXPECT_EQ(2, connection->getPrimaryConnection());
  EXPECT_FALSE(connection->updatePrimaryConnection(2));
  EXPECT_TRUE(connection->updatePrimaryConnection(1));
  connection->evaluateRequestedFeatures(connection->getProperties());
  EXPECT_FALSE(connection->settings().isSpatialTypesSupported());
}

// A send on a primary session chosen from the set is handed the very session
// the set holds under the chosen id, so that it need not look it up again;
// one the record names already is left to the sender to look up. Sent on
// another session than the one named, a request would go out on the wrong
// session.
TEST_F(PrimaryChoice, ASendOnAPrimarySessionChosenFromTheSetIsHandedThatSession) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named);
    // Ending the record makes it name no primary, so the unnamed round has to choose from the set.
    connection->transaction().record().end();
    if (named) connection->updatePrimaryConnection(2);
    Error error(runtime.createSpinlock(allocator), allocator);
    // No session has the id -1, so finding 2 here proves that the callback ran. The null expected
    // for a named primary could not show that, being also the starting value of handed.
    ClientConnectionID sentOn = -1;
    const PhysicalConnection* handed = nullptr;
    EXPECT_TRUE(connection->sendOnPrimarySession(
        error, [&](ClientConnectionID primary, viz::smart_ptr<PhysicalConnection>& session) {
          sentOn = primary;
          handed = session.get();
        }));
    EXPECT_EQ(2, sentOn);
    EXPECT_EQ(named ? nullptr : two.get(), handed);
    EXPECT_EQ(2, connection->transaction().record().getPrimaryConnection());
  }
}

// Choosing a primary session changes it for every session of the set, the
// abandoned one and those after the chosen one too: each is owed the
// change exactly once. A primary the record names already is no change.
TEST_F(PrimaryChoice, AChoiceIsOwedToEverySessionOnceAndANamedPrimaryToNone) {
  viz::smart_ptr<PhysicalConnection> three = make(3);
  connection->getPhysicalConnections().addConnection(three);
  const viz::smart_ptr<PhysicalConnection>* const sessions[] = {&one, &two, &three};
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named);
    connection->transaction().record().end();
    if (named) connection->updatePrimaryConnection(2);
    std::uint64_t before[3];
    // The counts are taken after updatePrimaryConnection, which itself signals every session in
    // the set. Taken earlier, they would charge that change to the send.
    for (int i = 0; i < 3; ++i) before[i] = (*sessions[i])->primarySessionChangeCount();
    Error error(runtime.createSpinlock(allocator), allocator);
    EXPECT_TRUE(connection->sendOnPrimarySession(
        error,
        [](ClientConnectionID, viz::smart_ptr<PhysicalConnection> &) {}));
    EXPECT_EQ(2, connection->transaction().record().getPrimaryConnection());
    for (int i = 0; i < 3; ++i) {
      // The unnamed round adds one to each session, abandoned session 1 included, because the
      // signal goes to the whole snapshot and not just to the chosen session.
      EXPECT_EQ(before[i] + (named ? 0 : 1), (*sessions[i])->primarySessionChangeCount()) << "session " << i + 1;
    }
  }
}

}  // namespace
}  // namespace TROBIX
