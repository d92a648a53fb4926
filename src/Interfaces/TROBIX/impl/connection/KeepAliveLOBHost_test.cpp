#include "Interfaces/TROBIX/impl/connection/KeepAliveLOBHost.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/KeepAliveLOB.hpp"

namespace TROBIX {
namespace {

// The descriptor of a BLOB of 9 bytes that brought no data, locator
// 00..00 <locator>.
std::vector<unsigned char> descriptor(unsigned char locator) {
  return {1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0,
          0, 0, 0, 0, 0, 0, 0, locator, 0, 0, 0, 0};
}

const unsigned char kFirst[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const unsigned char kSecond[8] = {8, 7, 6, 5, 4, 3, 2, 1};

// A connection without sessions: a cursor it is told to drop has nothing
// to drop on the server.
class KeepAliveLOBHostTest : public testsupport::ConnectionFixture {
 protected:
  LOB* keep(unsigned char locator, const ResultSetID& resultset) {
    const auto d = descriptor(locator);
    return testsupport::keepAliveLOB(*connection, d.data(), Communication::Protocol::TypeCode_BLOB, 1, resultset,
                                     TROBIX_HOSTTYPE_BLOB);
  }
  KeepAliveLOBHost& host() { return connection->keepAliveLOBs(); }

  const ResultSetID first{kFirst, 1};
  const ResultSetID second{kSecond, 1};
};

// Without a kept LOB the caller drops the cursor at once; with one open
// the cursor waits, and the LOB stays readable past its result set.
TEST_F(KeepAliveLOBHostTest, AResultSetsCursorWaitsForItsOpenLOBs) {
  EXPECT_TRUE(host().closeResultSetDropsCursor(second));
  LOB* lob = keep(1, first);
  ASSERT_NE(nullptr, lob);
  EXPECT_FALSE(host().closeResultSetDropsCursor(first));
  EXPECT_TRUE(host().checkLOB(lob));
  EXPECT_EQ(9, lob->getLength());
}

}  // namespace
}  // namespace TROBIX
