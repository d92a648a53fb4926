// A session is told the client information by the request that goes out,
// not by one that was built and then thrown away or built again: against
// the loopback server, with prepared executes whose first build is not the
// request sent.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;

// One entry as two variable-length fields: 11 "APPLICATION", 6 "MARKER".
const Bytes kMarkerEntry = {11, 'A', 'P', 'P', 'L', 'I', 'C', 'A', 'T', 'I', 'O', 'N', 6, 'M', 'A', 'R', 'K', 'E', 'R'};

// The size of the data of a request's parameters part; 0 without one.
std::size_t parameterBytesOf(const Bytes& request) { return partDataOf(request, P::PartKind_Parameters).size(); }

TEST_F(PreparedOnServer, ClientInfoGoesOutOnceInTheRequestThatIsSent) {
  struct Attempt {
    std::string value;
    TROBIX_Length indicator;  // kLength: the value's length
    TROBIX_Retcode rc;
  };
  constexpr TROBIX_Length kLength = -1000;
  struct Case {
    const char* name;
    const char* table;
    // Executes after the client information changed; the last succeeds.
    std::vector<Attempt> attempts;
  };
  const Case cases[] = {
      // The value does not fit the connection's packet: the request is built
      // again in one of twice the size, and only that one is sent.
      {"value that needs a larger packet", "BIG", {{std::string(3000000, 'a'), kLength, TROBIX_OK}}},
      // The first request is built up to the value whose length indicator is
      // refused and never sent; the next execute's request is the one that
      // tells.
      {"request given up before it was sent",
       "REFUSED",
       {{"abc", -42, TROBIX_NOT_OK}, {"abc", kLength, TROBIX_OK}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connectOrFail();
    run((std::string("CREATE TABLE ") + c.table + " (V VARBINARY(5000000))").c_str());
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, (std::string("INSERT INTO ") + c.table + " VALUES (?)").c_str()))
        << preparedError();
    const std::size_t session = server.sessionCount() - 1;
    const std::size_t before = server.requests(session).size();
    connection->getClientInfo()->put("APPLICATION", "MARKER");

    // Bound by address: it must outlive every execute below.
    TROBIX_Length indicator = 0;
    for (const Attempt& attempt : c.attempts) {
      const TROBIX_Length length = static_cast<TROBIX_Length>(attempt.value.size());
      indicator = attempt.indicator == kLength ? length : attempt.indicator;
      ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_BINARY, const_cast<char*>(attempt.value.data()),
                                                   &indicator, length, 0, 0, false));
      EXPECT_EQ(attempt.rc, prepared->execute()) << preparedError();
    }
    // Once told, the session is owed nothing: a further execute (with the
    // value bound last) carries none.
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
    const std::string last = c.attempts.back().value;

    const std::vector<Bytes> requests = server.requests(session);
    std::vector<std::size_t> executes;
    std::vector<std::size_t> carrying;
    for (std::size_t i = before; i < requests.size(); ++i) {
      if (TestServer::messageTypeOf(requests[i]) == P::MessageType_Execute) executes.push_back(i);
      const std::size_t at = partOffsetOf(requests[i], P::PartKind_ClientInfo);
      if (at == std::string::npos) continue;
      carrying.push_back(i);
      EXPECT_EQ(1, requests[i][at + 2] | requests[i][at + 3] << 8) << "request " << i;  // one entry
      EXPECT_EQ(kMarkerEntry, partDataOf(requests[i], P::PartKind_ClientInfo)) << "request " << i;
    }
    // Only the executes that succeed reach the server.
    ASSERT_EQ(2u, executes.size());
    ASSERT_EQ(1u, carrying.size());
    EXPECT_EQ(executes[0], carrying[0]);
    // It went with the value it was built with.
    EXPECT_LE(last.size(), parameterBytesOf(requests[carrying[0]]));
    release(prepared);
    releaseStatement(*connection, direct);
    direct = nullptr;
    connection->close(false, false, false);
  }
}

}  // namespace
}  // namespace TROBIX
