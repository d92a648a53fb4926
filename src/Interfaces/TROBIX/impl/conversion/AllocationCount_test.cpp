// Every conversion of the hot path runs without touching the heap: the
// global allocation functions of this test executable count their calls.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/DataConversion.hpp"
#include "Interfaces/TROBIX/impl/conversion/ValueMetaData.hpp"
#include "testsupport/HeapAllocationCount.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;

// The counter is read just before and just after each conversion, so building the strings and the
// table of cases stays outside what is measured.
TEST(AllocationCount, ConversionsAllocateNothing) {
  const long start = ::testsupport::heapAllocations();
  // If the counter stood still, the equalities below would pass without showing anything. This
  // allocation has to move it first.
  delete new std::string(100, 'x');
  ASSERT_LT(start, ::testsupport::heapAllocations()) << "the counter must see allocations";
  struct Case {
    DataTypeCodeEnum type;
    std::string value;
    TROBIX_HostType hostType;
  };
  std::string decimal(16, '\0');
  decimal[0] = 0x39;  // 12345E-2
  decimal[15] = 0x30;
  decimal[14] = 0x3C;
  std::string longdate(8, '\0');
  longdate[0] = 1;
  const double d = 123.456;
  const std::string dbl(reinterpret_cast<const char*>(&d), 8);
  // The INT literals contain zero bytes, so their length 5 is given explicitly. The NVARCHAR
  // literals start with a length that counts bytes, not characters: ab, C3 A9 and cd make 6. They
  // are split because a hex escape takes in the hex digits that follow it, and \x06ab would be
  // read as one escape.
  const Case cases[] = {
      {TypeCode_INT, std::string("\x01\x2A\0\0\0", 5), TROBIX_HOSTTYPE_INT8},
      {TypeCode_INT, std::string("\x01\x2A\0\0\0", 5), TROBIX_HOSTTYPE_ASCII},
      {TypeCode_DECIMAL, decimal, TROBIX_HOSTTYPE_ASCII},
      {TypeCode_DECIMAL, decimal, TROBIX_HOSTTYPE_DOUBLE},
      {TypeCode_DOUBLE, dbl, TROBIX_HOSTTYPE_ASCII},
      {TypeCode_DOUBLE, dbl, TROBIX_HOSTTYPE_DECIMAL},
      {TypeCode_NVARCHAR, "\x06" "ab\xC3\xA9" "cd", TROBIX_HOSTTYPE_UTF8},
      {TypeCode_NVARCHAR, "\x06" "ab\xC3\xA9" "cd", TROBIX_HOSTTYPE_UCS2_LE},
      {TypeCode_NVARCHAR, "\x03" "-42", TROBIX_HOSTTYPE_INT4},
      {TypeCode_BOOLEAN, "\x02", TROBIX_HOSTTYPE_ASCII},
  };
  const ValueMetaData column(TypeCode_DECIMAL, 18, 2, false);
  unsigned char buffer[64];
  TROBIX_Length indicator = 0;
  DataConversion::HostValue host;
  host.data = buffer;
  host.indicator = &indicator;
  DataConversion::ConversionOptions options;
  options.valueMetaData = &column;
  options.terminateString = true;
  for (const Case& c : cases) {
    DataConversion::DatabaseValue value;
    value.data = reinterpret_cast<const unsigned char*>(c.value.data());
    value.size = static_cast<TROBIX_Length>(c.value.size());
    host.length = c.hostType == TROBIX_HOSTTYPE_DECIMAL ? 0x40000502 : static_cast<TROBIX_Length>(sizeof buffer);
    const long before = ::testsupport::heapAllocations();
    // The decimal and double values are bare, 16 and 8 bytes, and go to the columnar entry. The
    // INT values carry a byte in front of their four and the NVARCHAR values a length byte, which
    // the plain entry reads.
    const TROBIX_Retcode rc =
        c.type == TypeCode_DOUBLE || c.type == TypeCode_DECIMAL
            ? DataConversion::convertColumnarDatabaseToHostValue(c.type, value, c.hostType, host, options)
            : DataConversion::convertDatabaseToHostValue(c.type, value, c.hostType, host, options);
    EXPECT_EQ(before, ::testsupport::heapAllocations()) << "type " << c.type << " into " << c.hostType;
    // Truncation is accepted but an error is not: a call that gave up early could keep the count
    // steady without converting.
    EXPECT_TRUE(rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) << "type " << c.type << " into " << c.hostType;
  }
  DataConversion::DatabaseValue value;
  value.data = reinterpret_cast<const unsigned char*>(longdate.data());
  value.size = 8;
  host.length = 16;
  // Here the EXPECT_EQ around the call lies inside the measured window too, so its passing path
  // must not allocate either.
  const long before = ::testsupport::heapAllocations();
  EXPECT_EQ(TROBIX_OK, DataConversion::convertColumnarDatabaseToHostValue(TypeCode_LONGDATE, value,
                                                                          TROBIX_HOSTTYPE_ODBCTIMESTAMP, host, options));
  EXPECT_EQ(before, ::testsupport::heapAllocations());
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
