/*
 * Pins the exact trace texts on a standard stream, and checks the bit layout and range test of the
 * protocol containers. Labels, fallbacks and bit-set order are compared as whole strings, so a
 * changed character fails a test.
 */
#include "api/Communication/Protocol/EnumerationsTrace.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace Communication {
namespace Protocol {
namespace {

// Keeps the argument's static type, so an enum and its wrapper class each reach their own
// operator.
template <class T>
std::string print(const T& value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

TEST(EnumerationsTrace, LabelsAndFallbacks) {
  EXPECT_EQ("EXECUTEDIRECT", print(MessageType_ExecuteDirect));
  EXPECT_EQ("XA ROLLBACK", print(MessageType_XA_Rollback));
  EXPECT_EQ("INVALID(82)", print(MessageType_DBConnectInfo));
  EXPECT_EQ("INVALID(4)", print(MessageType(MessageType_KuvoStream)));
  EXPECT_EQ("ERROR", print(SegmentKind_Error));
  EXPECT_EQ("INVALID", print(sp1sk_last_segment_kind));
  EXPECT_EQ("PROCEDURE CALL WITH RESULTSET", print(FunctionCode_DBProcedureCallWithResultSet));
  EXPECT_EQ("INVALID(25)", print(FunctionCode_Last));
  EXPECT_EQ("COLUMN RESULT", print(PartKind_ColumnResultSet));
  EXPECT_EQ("INVALID(67)", print(PartKind_DBConnectInfo));
  // 52 has no row in the part kind table; the wrapper prints its raw value.
  EXPECT_EQ("INVALID(52)", print(PartKind(static_cast<PartKindEnum>(52))));
  EXPECT_EQ("NIL", print(sp1pk_nil));
  EXPECT_EQ("COORD", print(ServiceType_Coordinator));
  EXPECT_EQ("6", print(ServiceType___reserved__6));
  EXPECT_EQ("HASH", print(PartitionMethod_Hash));
  EXPECT_EQ("UNKNOWN(7)", print(static_cast<PartitionMethodEnum>(7)));
}

TEST(EnumerationsTrace, BitSetsInTheirTraceOrder) {
  EXPECT_EQ("()", print(PartAttributes(0)));
  EXPECT_EQ("(RESULTSET_CLOSED|ROW_NOT_FOUND)", print(PartAttributes(0x18)));
  EXPECT_EQ("(FIRST_PACKET|LAST_PACKET)", print(PartAttributes(0x05)));
  // Eight bits are set but five labels appear: the others are not in the order array.
  EXPECT_EQ("(FIRST_PACKET|NEXT_PACKET|LAST_PACKET|RESULTSET_CLOSED|ROW_NOT_FOUND)", print(PartAttributes(0xFF)));
  // Bit 0x02 belongs to no listed option, so the set prints as if empty.
  EXPECT_EQ("()", print(CommandOptions(0x02)));
  EXPECT_EQ("(SELFETCH_OFF|SCROLLABLE_CURSOR|HOLD_OVER_COMMIT|EXECUTE_LOCALLY|NO_RESULTSET_CLOSE)",
            print(CommandOptions(0xFF)));
}

TEST(Containers, WireSizesAndBits) {
  DataTypeCodeSet set;
  set.insert(TypeCode_BIGINT);
  set.insert(255);
  set.insert(256);  // outside: ignored
  // 0x10 is bit 4 of byte 0. Had 256 wrapped round to 0, bit 0 would be set too and this would
  // read 0x11.
  EXPECT_EQ(0x10, set.data()[0]);
  // Code 255 lands in byte 255 / 8 = 31, bit 255 % 8 = 7.
  EXPECT_EQ(0x80, set.data()[31]);
  EXPECT_TRUE(set.contains(TypeCode_BIGINT));
  EXPECT_FALSE(set.contains(TypeCode_INT));
  FunctionCode code(FunctionCode_ItabWrite);
  EXPECT_TRUE(code.isInRange());
  // setRaw stores the out-of-range number, and isInRange is what reports it.
  code.setRaw(-3);
  EXPECT_FALSE(code.isInRange());
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
