#include "Interfaces/TROBIX/impl/fuzz/ReplyCheck.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "testsupport/Mutations.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using statementtest::Bytes;
using statementtest::le32;
using statementtest::part;

// Header choice, piece size and setting, then the reply.
::testsupport::Input input(std::uint8_t choice, std::uint8_t piece, std::uint8_t settings, const Bytes& reply) {
  ::testsupport::Input in = {choice, piece, settings};
  in.insert(in.end(), reply.begin(), reply.end());
  return in;
}

TEST(ReplyCheckFuzz, SeedsAndMutationsKeepThePromises) {
  const Bytes id = part(P::PartKind_ResultSetID, 0, 1, Bytes{1, 0, 0, 0, 0, 0, 0, 0});
  const Bytes metadata = part(P::PartKind_ResultSetMetadata, 0, 1, statementtest::intColumn());
  const Bytes rows = part(P::PartKind_ResultSet, 0, 2, Bytes{1, 5, 0, 0, 0, 1, 6, 0, 0, 0});
  const Bytes notFound = part(P::PartKind_ResultSet, 8, 2, Bytes{1, 5, 0, 0, 0, 1, 6, 0, 0, 0});
  const Bytes locator = part(P::PartKind_WriteLOBReply, 0, 1, Bytes(8, 1));
  const Bytes unknownCount = part(127, 0, 1, le32(-2));
  const std::vector<::testsupport::Input> seeds = {
      // an update of 5 rows, read whole in pieces of 8
      input(12, 7, 0, statementtest::reply(P::FunctionCode_Update, {part(P::PartKind_RowsAffected, 0, 1, le32(5))})),
      // a query with two rows, its packet count one off (bit 0 of byte 8)
      input(8, 0, 1, statementtest::reply(P::FunctionCode_Select, {id, metadata, rows})),
      // an insert counted -4, its session id's top bit flipped
      input(0x77, 63, 0,
            statementtest::reply(P::FunctionCode_Insert, {part(P::PartKind_RowsAffected, 0, 1, le32(-4))})),
      // a query whose rows part says "row not found"
      input(12, 55, 1, statementtest::reply(P::FunctionCode_Select, {id, metadata, notFound})),
      // an insert waiting for its LOB values, without a count
      input(12, 1, 0, statementtest::reply(P::FunctionCode_Insert, {locator})),
      // an insert whose count part came as a kind no reply has
      input(12, 9, 0, statementtest::reply(P::FunctionCode_Insert, {unknownCount})),
      // the same, its LOB values still to be written
      input(12, 3, 0, statementtest::reply(P::FunctionCode_Insert, {locator, unknownCount})),
      // a DDL reply carrying a cursor
      input(12, 20, 0, statementtest::reply(P::FunctionCode_DDL, {id, metadata, rows})),
      // a query whose rows part came as a kind no reply has
      input(12, 11, 0,
            statementtest::reply(P::FunctionCode_Select,
                                 {id, metadata, part(127, 0, 2, Bytes{1, 5, 0, 0, 0, 1, 6, 0, 0, 0})})),
      // a query without its rows part
      input(12, 5, 0, statementtest::reply(P::FunctionCode_Select, {id, metadata})),
  };
  for (const ::testsupport::Input& seed : seeds) EXPECT_TRUE(fuzz::exerciseReplyCheck(seed.data(), seed.size()));
  int broken = 0;
  ::testsupport::forMutations(seeds, 300, [&](const unsigned char* data, std::size_t size) {
    if (!fuzz::exerciseReplyCheck(data, size)) ++broken;
  });
  EXPECT_EQ(0, broken);
}

}  // namespace
}  // namespace TROBIX
