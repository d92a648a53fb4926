/*
 * Checks the order of result set ids, the trace text of both id types, and what constructors and
 * setters leave in bytes and session. The rid helper varies only the last two bytes, and traced
 * captures what the stream operators write.
 */
#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "viz/base/allocator.hpp"
#include "viz/base/sstream.hpp"

namespace TROBIX {
namespace {

template <class V>
std::string traced(const V& value) {
  viz::basic_ostringstream<char, viz::char_traits<char>> os(viz::allocator::global_allocator());
  os << value;
  return std::string(os.c_str());
}

ResultSetID rid(unsigned char b6, unsigned char b7, ClientConnectionID session) {
  const ResultSetIDType bytes = {0, 0, 0, 0, 0, 0, b6, b7};
  return ResultSetID(bytes, session);
}

TEST(ResultSetID, OrdersByUnsignedBytesThenSession) {
  struct Case {
    ResultSetID lower;
    ResultSetID higher;
  };
  const Case cases[] = {
      {rid(0x01, 0xFF, 1), rid(0x02, 0x00, 1)},  // byte 6 decides before byte 7
      {rid(0x00, 0x7F, 9), rid(0x00, 0x80, 1)},  // bytes compare unsigned
      {rid(0x00, 0x05, 2), rid(0x00, 0x05, 5)},  // equal bytes: the session
      {rid(0x00, 0x05, -1), rid(0x00, 0x05, 0)},  // sessions compare signed
  };
  // Both directions are checked, so an order that puts each of a pair before the other fails too.
  for (const Case& c : cases) {
    EXPECT_TRUE(c.lower < c.higher);
    EXPECT_FALSE(c.higher < c.lower);
  }
  // The set takes two keys as one when neither is less than the other, so the repeated (0, 5, 2)
  // leaves two keys.
  std::set<ResultSetID> keys = {rid(0, 5, 2), rid(0, 5, 5), rid(0, 5, 2)};
  EXPECT_EQ(2u, keys.size());
}

TEST(ResultSetID, TraceForms) {
  EXPECT_EQ("RESULT[000000000000012A:3]", traced(rid(0x01, 0x2A, 3)));
  EXPECT_EQ("RESULT[000000000000012A:-1]", traced(rid(0x01, 0x2A, -1)));
  // Distinct bytes at both ends show a reversed byte order, and 0xAB a swap of its two digits.
  const StatementIDType bytes = {0xAB, 0, 0, 0, 0, 0, 0x01, 0x2A};
  EXPECT_EQ("STATEMENT[AB0000000000012A:3] ", traced(StatementID(bytes, 3)));
}

TEST(ResultSetID, ConstructorsAndSessionOfStatement) {
  EXPECT_EQ(ResultSetID(), ResultSetID(0));
  ResultSetID id(7);
  EXPECT_EQ(7, id.getClientConnectionID());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(0, id.data()[i]);
  // A write through id() must show in data(), and the session change after it must leave the bytes
  // alone.
  id.id()[3] = 9;
  id.setClientConnectionID(4);
  EXPECT_EQ(9, id.data()[3]);
  EXPECT_EQ(4, id.getClientConnectionID());
  const StatementIDType some = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(0, StatementID(some, 0).getClientConnectionID());  // names no statement
  EXPECT_EQ(0, StatementID().getClientConnectionID());
}

}  // namespace
}  // namespace TROBIX
