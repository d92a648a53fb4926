// The scripted stream turns as bytes: what a client reads from a turn's
// reply, written out by hand.
#include "StreamScripts.hpp"

#include <gtest/gtest.h>

#include "TestServerFixture.hpp"

namespace TestServer {
namespace {

TEST(StreamScripts, ATurnReplyCarriesItsRequestsAndRows) {
  StreamTurn turn;
  StreamRequest read;
  read.tableId = 7;
  read.rows = -2;
  read.mask = {0xAB, 0xCD};
  StreamRequest write;
  write.kind = StreamRequest::Kind::Write;
  write.tableId = 8;
  write.rows = 40000;
  write.data = {1, 2, 3};
  turn.requests = {read, write};
  const Bytes reply = streamTurnReply(turn, 5, 3);
  const Bytes expected = cat(cat(cat(
      // segment: length 24 + 3 x 24, offset 0, 3 parts, number 1, reply, options 0, function code 21
      Bytes{0x60, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 0, 2, 0, 21, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      // read request: kind 25, RESET (-2) in the 16-bit count, length 6, then table id 7 and the mask
      Bytes{25, 0, 0xFE, 0xFF, 0, 0, 0, 0, 6, 0, 0, 0}),
      Bytes{8, 0, 0, 0, 7, 0, 0, 0, 0xAB, 0xCD, 0, 0}),
      cat(
          // write request: kind 26, count 1, length 4, table id 8
          Bytes{26, 0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0},
          // its rows: kind 58, 40000 rows in the 32-bit count, length 3
          Bytes{58, 0, 0xFF, 0xFF, 0x40, 0x9C, 0, 0, 3, 0, 0, 0, 8, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0}));
  ASSERT_EQ(32 + expected.size(), reply.size());
  // The buffer sizes of the parts are the server's own business.
  Bytes segment(reply.begin() + 32, reply.end());
  for (std::size_t part : {24u, 48u, 72u}) {
    for (std::size_t b = 12; b < 16; ++b) segment[part + b] = expected[part + b];
  }
  EXPECT_EQ(expected, segment);
}

TEST(StreamScripts, AnItabWriteReplyNamesThePositionAsTheFaultSays) {
  const Bytes reply = itabWriteReply(KuvoScript::ItabAsk::TwoEntries, 3, 5, 1);
  // Its itab parameter part names position 3 twice.
  const Bytes tail(reply.end() - 24, reply.end());
  EXPECT_EQ((Bytes{24, 0, 2, 0, 0, 0, 0, 0, 8, 0, 0, 0}), Bytes(tail.begin(), tail.begin() + 12));
  EXPECT_EQ((Bytes{3, 0, 0, 0, 3, 0, 0, 0}), Bytes(tail.begin() + 16, tail.end()));
}

}  // namespace
}  // namespace TestServer
