#include "Interfaces/TROBIX/impl/connection/ConnectionRequests.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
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
  static Bytes header(std::uint32_t length) {
    return {
        0, 0, 0, 0, 0, 0, 0, 0,  // session id
        0, 0, 0, 0,              // packet count
        static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
        static_cast<unsigned char>(length >> 16), 0,  // var-part length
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

TEST_F(ConnectionRequestsTest, XaStartHasNoPartAndTheConnectionsAutocommit) {
  for (const bool autocommit : {false, true}) {
    SCOPED_TRACE(autocommit);
    const Bytes expected = cat(header(0x18), {
        0x18, 0, 0, 0, 0, 0, 0, 0,               // length 24, offset
        0, 0, 1, 0,                              // no part, segment 1
        1, 5, static_cast<unsigned char>(autocommit), 0,  // request, XA start, autocommit, options
        0, 0, 0, 0, 0, 0, 0, 0,
    });
    connection->setAutoCommit(autocommit);
    EXPECT_EQ(expected, built([&](RequestPacket& p) { return impl::addXaStartSegment(p, *connection, 0); }));
  }
}

// The token as one variable-length field in each length form: one byte up
// to 245, then 246 and two bytes, from 65536 on 247 and four bytes. The part
// counts no argument.
TEST_F(ConnectionRequestsTest, XaJoinCarriesTheTokenAsOneVariableField) {
  struct Case {
    std::uint32_t size;
    Bytes indicator;
    Bytes partLength;    // 4 bytes: indicator and token
    std::uint32_t segment;  // 24 + 16 + part length padded to 8
    std::size_t padding;
  };
  const Case kCases[] = {
      {16, {0x10}, {0x11, 0, 0, 0}, 64, 7},  // the longest token held inline
      {17, {0x11}, {0x12, 0, 0, 0}, 64, 6},  // the shortest held on the heap
      {245, {0xF5}, {0xF6, 0, 0, 0}, 288, 2},
      {246, {0xF6, 0xF6, 0x00}, {0xF9, 0, 0, 0}, 296, 7},
      {300, {0xF6, 0x2C, 0x01}, {0x2F, 0x01, 0, 0}, 344, 1},
      {65536, {0xF7, 0x00, 0x00, 0x01, 0x00}, {0x05, 0x00, 0x01, 0}, 65584, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    Bytes token(c.size);
    for (std::size_t i = 0; i < token.size(); ++i) token[i] = static_cast<unsigned char>(0xA0 + i);
    Bytes expected = cat(header(c.segment), {
        static_cast<unsigned char>(c.segment), static_cast<unsigned char>(c.segment >> 8),
        static_cast<unsigned char>(c.segment >> 16), 0,  // segment length
        0, 0, 0, 0,                                       // offset
        1, 0, 1, 0,                                       // one part, segment 1
        1, 6, 0, 0,                                       // request, XA join, autocommit off, options
        0, 0, 0, 0, 0, 0, 0, 0,
        11, 0, 0, 0,                                      // TransactionID, attributes, no argument
        0, 0, 0, 0,                                       // big argument count
    });
    expected = cat(cat(cat(cat(expected, c.partLength), {0xB8, 0xFF, 0x0F, 0x00}), c.indicator), token);
    expected.resize(expected.size() + c.padding, 0);
    connection->setAutoCommit(false);
    EXPECT_EQ(expected, built([&](RequestPacket& p) {
      return impl::addXaJoinSegment(p, *connection, 0, token.data(), c.size);
    }));
  }
}

}  // namespace
}  // namespace TROBIX
