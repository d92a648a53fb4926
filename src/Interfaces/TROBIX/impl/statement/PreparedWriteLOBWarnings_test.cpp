// The warnings beside the replies of a single row whose LOB value goes on
// in WriteLOB requests after its execute: each WriteLOB round trip starts
// the statement's error list anew, and none of the warnings may go with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"

namespace TROBIX {
namespace preparedtest {
namespace {

class PreparedWriteLOBWarnings : public PreparedOnServer {};

// Every reply that succeeds warns: the execute's and each WriteLOB reply's
// warning reaches the caller once, and the call reports success with
// information; the row is stored whole.
TEST_F(PreparedWriteLOBWarnings, EachReplysWarningReachesTheCallerOnce) {
  connectOrFail();
  const int kWarning = 1347;
  const std::size_t packet = connection->getPacketSize();
  const struct Case {
    const char* name;
    std::size_t size;
  } kCases[] = {
      {"one WriteLOB request", packet + 100},
      {"several WriteLOB requests", 2 * packet + packet / 2},
  };
  for (const bool autocommit : {true, false}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (autocommit ? ", autocommit" : ", committed after"));
      connection->setAutoCommit(autocommit);
      run("CREATE TABLE W (A INT, C CLOB)");
      ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO W VALUES (?, ?)")) << preparedError();
      int id = 7;
      ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &id, nullptr, 0, 0, 0, false));
      std::string text(c.size, 'q');
      TROBIX_Length indicator = static_cast<TROBIX_Length>(text.size());
      ASSERT_EQ(TROBIX_OK,
                prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, &text[0], &indicator, indicator, 0, 0, false));
      const std::size_t requests = server.requests(0).size();
      const std::size_t executes = sentOfType(P::MessageType_Execute);
      const std::size_t writes = sentOfType(P::MessageType_WriteLOB);
      TestServer::Hooks hooks;
      hooks.warning = true;
      server.setHooks(hooks);
      const TROBIX_Retcode rc = prepared->execute();
      server.setHooks(TestServer::Hooks());
      const std::size_t sentWrites = sentOfType(P::MessageType_WriteLOB) - writes;
      EXPECT_EQ(1u, sentOfType(P::MessageType_Execute) - executes);
      EXPECT_LT(0u, sentWrites);
      // No other request went that could have warned.
      EXPECT_EQ(1 + sentWrites, server.requests(0).size() - requests);
      EXPECT_EQ(TROBIX_SUCCESS_WITH_INFO, rc) << preparedError();
      EXPECT_EQ(std::vector<int>(1 + sentWrites, kWarning), errorCodesOf(prepared->error())) << preparedError();
      if (!autocommit) {
        ASSERT_EQ(TROBIX_OK, connection->commit()) << errorText();
      }
      const std::string count = "SELECT COUNT(*) FROM W WHERE A = 7 AND LENGTH(C) = " + std::to_string(c.size);
      run(count.c_str());
      EXPECT_EQ(std::vector<int>{1}, intColumn(*direct));
      run("DROP TABLE W");
    }
  }
}

}  // namespace
}  // namespace preparedtest
}  // namespace TROBIX
