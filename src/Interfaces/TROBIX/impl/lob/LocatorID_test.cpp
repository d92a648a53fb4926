/*
 * Checks how a LocatorID, eight locator bytes plus a client connection number, is printed, tested
 * for nil, compared and assigned, using shared constant byte arrays as input.
 */
#include "Interfaces/TROBIX/impl/lob/LocatorID.hpp"

#include <gtest/gtest.h>

#include <string>

#include "viz/base/allocator.hpp"
#include "viz/base/sstream.hpp"

namespace TROBIX {
namespace {

// Returns a std::string copy because the stream's buffer does not outlive this call.
std::string traced(const LocatorID& id) {
  viz::basic_ostringstream<char, viz::char_traits<char>> os(viz::allocator::global_allocator());
  os << id;
  return std::string(os.c_str());
}

const unsigned char kBytes[8] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0xAB};
const unsigned char kZero[8] = {};

TEST(LocatorID, TraceSpellsLocatorThenConnectionIdLeastSignificantFirst) {
  EXPECT_EQ("LOCATOR[00000000000012AB03000000:3]", traced(LocatorID(kBytes, 3)));
  EXPECT_EQ("LOCATOR[000000000000000000000000:0]", traced(LocatorID()));
  // As a 32-bit value, -2 is 0xFFFFFFFE; lowest byte first that prints FEFFFFFF, while the part
  // after the colon stays signed decimal.
  EXPECT_EQ("LOCATOR[0000000000000000FEFFFFFF:-2]", traced(LocatorID(-2)));
  const unsigned char high[8] = {0xFF, 0x01, 0x80, 0x7F, 0x10, 0x20, 0x30, 0x40};
  EXPECT_EQ("LOCATOR[FF01807F1020304001020304:67305985]", traced(LocatorID(high, 0x04030201)));
}

TEST(LocatorID, NilLooksAtTheLocatorBytesOnly) {
  EXPECT_TRUE(LocatorID().isNil());
  EXPECT_TRUE(LocatorID(7).isNil());
  EXPECT_TRUE(LocatorID(kZero, 9).isNil());
  EXPECT_FALSE(LocatorID(kBytes, 0).isNil());
  // Only the eighth byte is set, so a nil test that stopped early would fail here.
  unsigned char last[8] = {};
  last[7] = 1;
  EXPECT_FALSE(LocatorID(last, 0).isNil());
}

TEST(LocatorID, EqualityTakesBytesAndConnection) {
  EXPECT_EQ(LocatorID(kBytes, 3), LocatorID(kBytes, 3));
  EXPECT_NE(LocatorID(kBytes, 3), LocatorID(kBytes, 4));
  EXPECT_NE(LocatorID(kBytes, 3), LocatorID(kZero, 3));
  // This comparison takes bytes alone, so connection 3 plays no part.
  EXPECT_TRUE(LocatorID(kBytes, 3).equals(kBytes));
  EXPECT_FALSE(LocatorID(kBytes, 3).equals(kZero));

  LocatorID copy;
  copy = LocatorID(kBytes, 5);
  EXPECT_EQ(5, copy.getClientConnectionID());
  // Writing through this accessor must change what data() returns, leaving the other bytes as
  // assigned.
  copy.asLocatorIDType()[0] = 0x99;
  EXPECT_EQ(0x99, copy.data()[0]);
  EXPECT_EQ(0xAB, copy.data()[7]);
}

}  // namespace
}  // namespace TROBIX
