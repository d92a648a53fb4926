#include "Interfaces/TROBIX/impl/statement/StatementCursorHost.hpp"

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"
#include "testsupport/ConnectionFixture.hpp"

namespace TROBIX {
namespace {

using statementtest::Bytes;
using statementtest::CapturingStatement;
namespace P = Communication::Protocol;

class StatementCursorHostTest : public testsupport::ConnectionFixture {
 protected:
  Bytes sendFetch(P::MessageTypeEnum command, std::int64_t size, std::int64_t offset) {
    CapturingStatement statement(*connection);
    const ResultSetIDType id = {1, 2, 3, 4, 5, 6, 7, 8};
    const FetchRequest request = {command, ResultSetID(id, 0), size, offset};
    RequestPacket packet(statement);
    EXPECT_EQ(TROBIX_OK, connection->getRequestPacket(packet, statement.error(), 0));
    EXPECT_TRUE(buildFetchRequest(statement, packet, request, 0, statement.error()));
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(packet.GetRawPacket());
    return Bytes(raw, raw + 32 + packet.getVarPartLength());
  }

  // Packet and segment header of a fetch request of `segmentlength` bytes
  // with `parts` parts, as the connection builds it without a session.
  static Bytes headers(std::uint8_t command, std::uint8_t segmentlength, std::uint8_t parts) {
    return {
        0, 0, 0, 0, 0, 0, 0, 0,  // session id
        0, 0, 0, 0,              // packet count
        segmentlength, 0, 0, 0,  // var part length
        0xE0, 0xFF, 0x0F, 0,     // var part size 1048576 - 32
        1, 0,                    // one segment
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        segmentlength, 0, 0, 0,  // segment length
        0, 0, 0, 0,              // offset
        parts, 0,                // parts
        1, 0,                    // segment number
        1,                       // request segment
        command,                 // message type
        0,                       // no autocommit
        0,                       // no command options
        0, 0, 0, 0, 0, 0, 0, 0,
    };
  }

  static Bytes idAndSize(std::uint32_t sizeroom, std::uint8_t size0) {
    return {
        13, 0, 1, 0, 0, 0, 0, 0,  // result-set id, one argument
        8, 0, 0, 0,               // 8 bytes
        0xB8, 0xFF, 0x0F, 0,      // room: the rest of the packet
        1, 2, 3, 4, 5, 6, 7, 8,   // the id as it came
        45, 0, 1, 0, 0, 0, 0, 0,  // fetch size, one argument
        4, 0, 0, 0,               // 4 bytes
        static_cast<std::uint8_t>(sizeroom), static_cast<std::uint8_t>(sizeroom >> 8),
        static_cast<std::uint8_t>(sizeroom >> 16), 0,
        size0, 0, 0, 0, 0, 0, 0, 0,  // the size, padded to 8
    };
  }
};

TEST_F(StatementCursorHostTest, FetchNextCarriesIdThenSize) {
  Bytes expected = headers(71, 72, 2);
  const Bytes parts = idAndSize(0x0FFFA0, 100);
  expected.insert(expected.end(), parts.begin(), parts.end());
  EXPECT_EQ(expected, sendFetch(P::MessageType_FetchNext, 100, 0));
}

TEST_F(StatementCursorHostTest, FetchAbsoluteAddsThePositionAndCutsTheSizeTo32Bits) {
  Bytes expected = headers(72, 72 + 32, 3);
  const Bytes parts = idAndSize(0x0FFFA0, 5);
  expected.insert(expected.end(), parts.begin(), parts.end());
  const Bytes position = {
      44, 0, 1, 0, 0, 0, 0, 0,  // fetch options, one option
      10, 0, 0, 0,              // 10 bytes
      0x88, 0xFF, 0x0F, 0,      // room
      1, 4,                     // position, BIGINT
      0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // -3
      0, 0, 0, 0, 0, 0,  // padding
  };
  expected.insert(expected.end(), position.begin(), position.end());
  EXPECT_EQ(expected, sendFetch(P::MessageType_FetchAbsolute, (std::int64_t{1} << 32) + 5, -3));
}

}  // namespace
}  // namespace TROBIX
