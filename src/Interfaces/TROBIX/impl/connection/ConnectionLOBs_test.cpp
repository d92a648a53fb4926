/*
 * Checks the LOB handles a connection keeps alive: the length they report, what closing one leaves
 * behind, and how a second reader for the same place is turned away. The tests build raw
 * descriptor bytes, turn them into handles on the fixture's connection and then question its
 * keepAliveLOBs(). Readers and handles are checked apart, because a closed handle stays known
 * after its reader is gone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/KeepAliveLOB.hpp"

namespace TROBIX {
namespace {

using Communication::Protocol::TypeCode_BLOB;
using Communication::Protocol::TypeCode_NCLOB;

// A row's descriptor of a LOB of `chars` characters in `bytes` bytes that
// brought no data, locator 00..00 <locator>.
std::vector<unsigned char> descriptor(unsigned char kind, unsigned char chars, unsigned char bytes,
                                      unsigned char locator) {
  // 32 bytes: the character count from offset 4 and the byte count from offset 12, both low byte
  // first, then the locator in offsets 20 to 27 with only its last byte set. Each count fits one
  // byte, so at most 255.
  return {kind, 0, 0, 0, chars, 0, 0, 0, 0, 0, 0, 0, bytes, 0, 0, 0, 0, 0, 0, 0,
          0,    0, 0, 0, 0,     0, 0, locator, 0, 0, 0, 0};
}

class ConnectionLOBsTest : public testsupport::ConnectionFixture {
 protected:
  LOB* keep(unsigned char locator, TROBIX_HostType hosttype, const ResultSetID& resultset) {
    // 5 characters in 9 bytes: the counts differ, so a length given in the wrong unit shows.
    const auto d = descriptor(3, 5, 9, locator);
    return testsupport::keepAliveLOB(*connection, d.data(), TypeCode_NCLOB, 1, resultset, hosttype);
  }
  // Declared before cursor, which is built from it: members are initialized in the order of
  // declaration.
  const unsigned char id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const ResultSetID cursor{id, 1};
};

TEST_F(ConnectionLOBsTest, LengthInTheUnitOfTheHostType) {
  struct Case {
    TROBIX_HostType hosttype;
    TROBIX_Length length;
  };
  const Case cases[] = {
      {TROBIX_HOSTTYPE_BLOB, 9},       {TROBIX_HOSTTYPE_ASCII_LOB, 5}, {TROBIX_HOSTTYPE_UTF8_LOB, 5},
      {TROBIX_HOSTTYPE_UCS2_LOB, 5},   {TROBIX_HOSTTYPE_UCS2_SWAPPED_LOB, 5},
      {TROBIX_HOSTTYPE_CESU8_CLOB, 5}, {TROBIX_HOSTTYPE_UTF16_BE_CLOB, -1},
  };
  unsigned char locator = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hosttype);
    LOB* lob = keep(++locator, c.hosttype, cursor);
    ASSERT_NE(nullptr, lob);
    EXPECT_TRUE(lob->isKeepAlive());
    EXPECT_EQ(c.length, lob->getLength());
  }
}

TEST_F(ConnectionLOBsTest, AClosedHandleStaysRegisteredWithoutItsReader) {
  LOB* lob = keep(1, TROBIX_HOSTTYPE_UTF8_LOB, cursor);
  ASSERT_NE(nullptr, lob);
  EXPECT_EQ(1u, connection->keepAliveLOBs().getReadLOBCount());
  EXPECT_EQ(TROBIX_OK, lob->close());
  EXPECT_EQ(0u, connection->keepAliveLOBs().getReadLOBCount());
  EXPECT_TRUE(connection->keepAliveLOBs().checkLOB(lob));
  // The host itself: the reader is gone, and a stranger is refused quietly.
  EXPECT_EQ(-1, connection->keepAliveLOBs().getLength(lob));
  EXPECT_EQ(-10318, connection->error().getErrorCode());
  // Drops the -10318 just provoked, so that the count of 0 below speaks for the stranger's calls
  // alone.
  connection->clearError();
  LOB* stranger = reinterpret_cast<LOB*>(0x1000);  // never dereferenced
  char buffer[4];
  TROBIX_Length length = 0;
  TROBIX_Length position = 1;
  EXPECT_EQ(TROBIX_NOT_OK, connection->keepAliveLOBs().getData(stranger, buffer, &length, 4, &position, false, true));
  EXPECT_EQ(TROBIX_NOT_OK, connection->keepAliveLOBs().closeLOB(stranger));
  EXPECT_EQ(0u, connection->error().getTotalErrorCount());
  EXPECT_EQ(TROBIX_NOT_OK, connection->keepAliveLOBs().setKeepAlive(true, nullptr, nullptr, false));
}

TEST_F(ConnectionLOBsTest, ASecondReaderOfOneIndexIsRefusedAndNothingIsTaken) {
  LOB* lob = keep(1, TROBIX_HOSTTYPE_BLOB, cursor);
  ASSERT_NE(nullptr, lob);
  testsupport::FakeTranslatorItem item(connection->getAllocator());
  // Locator 2, while the first LOB has 1: the refusal below cannot come from equal locators, only
  // from the row and cursor the clones share with it.
  const auto d = descriptor(1, 9, 9, 2);
  ReadLOB inrow(1, 1, TypeCode_BLOB, d.data(), 1, true, item);
  ReadLOB* twin = inrow.cloneForKeepAlive(lob->getRow(), item, cursor);
  LOB source(1, 1, TROBIX_HOSTTYPE_BLOB, true, inrow.getLocatorID(), *connection);
  LOB* handle = source.cloneForKeepAlive(lob->getRow(), connection, connection->error(), false);
  EXPECT_EQ(TROBIX_NOT_OK, connection->keepAliveLOBs().registerLOB(twin, handle, cursor, connection->error()));
  EXPECT_FALSE(connection->keepAliveLOBs().checkLOB(handle));
  EXPECT_EQ(1u, connection->keepAliveLOBs().getReadLOBCount());
  // The refused registration took neither object, so the test still owns both and must free them
  // itself.
  viz::destroy(twin, item.getAllocator());
  handle->destroy();
}

}  // namespace
}  // namespace TROBIX
