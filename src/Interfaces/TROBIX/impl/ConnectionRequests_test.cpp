#include "Interfaces/TROBIX/impl/ConnectionRequests.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/Connection.hpp"
#include "Interfaces/TROBIX/impl/RequestPacket.hpp"
#include "testsupport/ConnectionFixture.hpp"

namespace TROBIX {
namespace {

using Bytes = std::vector<unsigned char>;

// A connection without sessions sends no session context, statement
// context or client information: the requests hold only their own parts.
class ConnectionRequestsTest : public testsupport::ConnectionFixture {
 protected:
  // The packet's bytes in use, after building with `build`.
  template <class Build>
  Bytes built(Build build, impl::Built expected = impl::Built::Ok) {
    RequestPacket packet(*connection);
    EXPECT_EQ(TROBIX_OK, connection->getRequestPacket(packet, connection->error(), 0));
    EXPECT_EQ(expected, build(packet));
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(packet.GetRawPacket());
    const Bytes bytes(raw, raw + 32 + packet.getVarPartLength());
    impl::returnRequestBuffer(*connection, packet);
    return bytes;
  }

  // The packet header of a packet whose var part holds `length` bytes in a
  // buffer of the session packet size (1 MiB without sessions).
  static Bytes header(std::uint8_t length) {
    return {
        0, 0, 0, 0, 0, 0, 0, 0,  // session id
        0, 0, 0, 0,              // packet count
        length, 0, 0, 0,         // var-part length
        0xE0, 0xFF, 0x0F, 0x00,  // var-part size: 1 MiB - 32
        1, 0,                    // one segment
        0, 0,                    // options, filler
        0, 0, 0, 0, 0, 0, 0, 0,  // filler
    };
  }
};

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ConnectionRequestsTest, CommitCarriesOneCountedHoldCursorOption) {
  const Bytes expected = cat(header(0x30), {
      0x30, 0, 0, 0,           // segment length 48
      0, 0, 0, 0,              // offset
      1, 0,                    // one part
      1, 0,                    // segment number
      1,                       // request segment
      67,                      // Commit
      0,                       // autocommit off: the commit is this request
      0,                       // command options
      0, 0, 0, 0, 0, 0, 0, 0,  // filler
      43,                      // CommitOptions
      0,                       // attributes
      1, 0,                    // one option
      0, 0, 0, 0,              // big argument count
      3, 0, 0, 0,              // 3 bytes
      0xB8, 0xFF, 0x0F, 0x00,  // size left after the header: 1 MiB - 32 - 24 - 16
      0x01, 0x1C, 0x00,        // hold cursor over commit, BOOLEAN, false
      0, 0, 0, 0, 0,           // padding
  });
  connection->setAutoCommit(true);  // the request never asks for autocommit
  EXPECT_EQ(expected, built([&](RequestPacket& p) { return impl::addCommitSegment(p, *connection, 0); }));
}

TEST_F(ConnectionRequestsTest, RollbackHasNoPart) {
  const Bytes expected = cat(header(0x18), {
      0x18, 0, 0, 0, 0, 0, 0, 0,  // length 24, offset
      0, 0, 1, 0,                 // no part, segment 1
      1, 68, 0, 0,                // request, Rollback, autocommit off, options
      0, 0, 0, 0, 0, 0, 0, 0,
  });
  connection->setAutoCommit(true);
  EXPECT_EQ(expected, built([&](RequestPacket& p) { return impl::addRollbackSegment(p, *connection, 0); }));
}

TEST_F(ConnectionRequestsTest, ReleasesCarryTheIdAndTheConnectionsAutocommit) {
  const Bytes id = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  struct Case {
    const char* what;
    std::uint8_t messageType;
    std::uint8_t partKind;
  };
  const Case kCases[] = {{"drop statement id", 70, 10}, {"close result set", 69, 13}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Bytes expected = cat(cat(header(0x30), {
        0x30, 0, 0, 0, 0, 0, 0, 0,  // length 48, offset
        1, 0, 1, 0,                 // one part, segment 1
        1, c.messageType, 1, 0,     // request, type, autocommit on, options
        0, 0, 0, 0, 0, 0, 0, 0,
        c.partKind, 0, 1, 0,        // kind, attributes, one id
        0, 0, 0, 0,
        8, 0, 0, 0,                 // 8 bytes
        0xB8, 0xFF, 0x0F, 0x00,
    }), id);
    connection->setAutoCommit(true);
    StatementID statement;
    ResultSetID resultset;
    for (int i = 0; i < 8; ++i) statement.m_statementid[i] = resultset.m_resultsetid[i] = id[i];
    EXPECT_EQ(expected, built([&](RequestPacket& p) {
      return c.messageType == 70 ? impl::addDropStatementSegment(p, *connection, statement)
                                 : impl::addCloseResultSetSegment(p, *connection, resultset);
    }));
  }
}

TEST_F(ConnectionRequestsTest, InternalSqlIsSentUnconvertedAndWholeOrNotAtAll) {
  const Bytes expected = cat(header(0x30), {
      0x30, 0, 0, 0, 0, 0, 0, 0,
      1, 0, 1, 0,
      1, 2, 0, 0,                    // ExecuteDirect, autocommit off
      0, 0, 0, 0, 0, 0, 0, 0,
      3, 0, 1, 0, 0, 0, 0, 0,        // Command, one argument
      5, 0, 0, 0, 0xB8, 0xFF, 0x0F, 0x00,
      'S', 'E', 'T', ' ', 'X', 0, 0, 0,
  });
  EXPECT_EQ(expected, built([&](RequestPacket& p) { return impl::addExecuteDirectSegment(p, *connection, "SET X", 0); }));

  // One byte more than the part can take: no empty command goes out.
  const std::string tooLong(0xFFFB8 + 1, 'x');
  built([&](RequestPacket& p) { return impl::addExecuteDirectSegment(p, *connection, tooLong.c_str(), 0); },
        impl::Built::NoPart);
  const std::string fits(0xFFFB8, 'x');
  built([&](RequestPacket& p) { return impl::addExecuteDirectSegment(p, *connection, fits.c_str(), 0); });
}

}  // namespace
}  // namespace TROBIX
