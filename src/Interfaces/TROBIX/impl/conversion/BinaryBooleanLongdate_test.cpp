/*
 * Checks the conversions of binary, boolean and LONGDATE database values into host variables
 * through the public DataConversion entry points. The fixture owns the host buffer, the indicator
 * and the options, and its helpers wrap a string of raw bytes as a database value and pass it to
 * the chosen entry. Columnar values are bare, while plain binary values start with a length byte.
 * Options set by a test stay in force for its later calls, so the order of the statements matters.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/DataConversion.hpp"
#include "Interfaces/TROBIX/impl/conversion/DateTimeEncoding.hpp"
#include "testsupport/ConversionErrorNumber.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using testsupport::conversionErrorOf;

class SmallConvertersTest : public ::testing::Test {
 protected:
  SmallConvertersTest() {
    host.data = buffer;
    host.indicator = &indicator;
  }
  using Form = TROBIX_Retcode (*)(DataTypeCodeEnum, const DataConversion::DatabaseValue&, TROBIX_HostType,
                                  const DataConversion::HostValue&, const DataConversion::ConversionOptions&);
  TROBIX_Retcode convert(Form form, DataTypeCodeEnum code, const std::string& value, TROBIX_HostType type,
                         TROBIX_Length length) {
    // Refilled before every call, so a byte that still reads 0x77 was not written by this call.
    std::memset(buffer, 0x77, sizeof buffer);
    host.length = length;
    DataConversion::DatabaseValue v;
    // Points into the caller's string without copying it; the string has to live until form
    // returns.
    v.data = reinterpret_cast<const unsigned char*>(value.data());
    v.size = static_cast<TROBIX_Length>(value.size());
    return form(code, v, type, host, options);
  }
  TROBIX_Retcode columnar(DataTypeCodeEnum code, const std::string& value, TROBIX_HostType type,
                          TROBIX_Length length) {
    return convert(DataConversion::convertColumnarDatabaseToHostValue, code, value, type, length);
  }
  TROBIX_Retcode plain(DataTypeCodeEnum code, const std::string& value, TROBIX_HostType type, TROBIX_Length length) {
    return convert(DataConversion::convertDatabaseToHostValue, code, value, type, length);
  }
  std::string bytes(std::size_t n) const { return std::string(reinterpret_cast<const char*>(buffer), n); }

  unsigned char buffer[32];
  // Unlike the buffer, it is not reset by convert: after a call that does not set it, the result
  // of an earlier call is still there.
  TROBIX_Length indicator = 0;
  DataConversion::HostValue host;
  DataConversion::ConversionOptions options;
};

TEST_F(SmallConvertersTest, BinaryRawAndHexadecimal) {
  const std::string value("\x01\x02\x03", 3);
  // Read positions count from 1. With three bytes, 2 gives the last two, 4 lies just past the end
  // and gives an empty value, and 5 finds no data.
  options.readOffset = 2;
  EXPECT_EQ(TROBIX_OK, columnar(TypeCode_VARBINARY, value, TROBIX_HOSTTYPE_BINARY, 8));
  EXPECT_EQ(std::string("\x02\x03", 2), bytes(2));
  EXPECT_EQ(2, indicator);
  options.readOffset = 4;
  EXPECT_EQ(TROBIX_OK, columnar(TypeCode_VARBINARY, value, TROBIX_HOSTTYPE_BINARY, 8));
  EXPECT_EQ(0, indicator);
  options.readOffset = 5;
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, columnar(TypeCode_VARBINARY, value, TROBIX_HOSTTYPE_BINARY, 8));
  options.readOffset = 0;
  options.terminateString = true;
  const std::string ab01("\xAB\x01", 2);
  EXPECT_EQ(TROBIX_OK, columnar(TypeCode_BINARY, ab01, TROBIX_HOSTTYPE_ASCII, 5));
  EXPECT_EQ(std::string("AB01\0", 5), bytes(5));
  EXPECT_EQ(4, indicator);
  // Hexadecimal output is cut at whole bytes: of four places one goes to the terminator, and the
  // remaining three hold just the pair AB. The indicator still reports the full 4 digits.
  EXPECT_EQ(TROBIX_DATA_TRUNC, columnar(TypeCode_BINARY, ab01, TROBIX_HOSTTYPE_ASCII, 4));
  EXPECT_EQ(std::string("AB\0", 3), bytes(3));
  EXPECT_EQ(4, host.length);  // the caller's length is kept
  EXPECT_EQ(TROBIX_DATA_TRUNC, columnar(TypeCode_BINARY, ab01, TROBIX_HOSTTYPE_ASCII, 0));
  // With length 0 not even the terminator is written.
  EXPECT_EQ(0x77, buffer[0]);
  // KUVOSTRUCT bytes arrive in a UCS-2 host unchanged, while the same bytes as BINARY are refused
  // with 200412 in the next check.
  EXPECT_EQ(TROBIX_OK, columnar(TypeCode_KUVOSTRUCT, ab01, TROBIX_HOSTTYPE_UCS2_LE, 4));
  EXPECT_EQ(ab01, bytes(2));
  EXPECT_EQ(200412, conversionErrorOf(options, [&] { columnar(TypeCode_BINARY, ab01, TROBIX_HOSTTYPE_UCS2_LE, 4); }));
  EXPECT_EQ(TROBIX_OK, plain(TypeCode_BINARY, "\xFF", TROBIX_HOSTTYPE_BINARY, 4));
  EXPECT_EQ(-1, indicator);
  EXPECT_EQ(200413, conversionErrorOf(options, [&] {
              plain(TypeCode_BINARY, "\xFA\x01\x02", TROBIX_HOSTTYPE_BINARY, 4);
            }));
  // The prefix announces five bytes but two follow, so the value's size has to limit the read.
  EXPECT_EQ(200413, conversionErrorOf(options, [&] {
              plain(TypeCode_BINARY, "\x05\x01\x02", TROBIX_HOSTTYPE_BINARY, 4);
            }));
}

TEST_F(SmallConvertersTest, BooleanAsWordsAndNumbers) {
  const std::string trueByte("\x02", 1);
  EXPECT_EQ(TROBIX_OK, columnar(TypeCode_BOOLEAN, trueByte, TROBIX_HOSTTYPE_ASCII, 8));
  EXPECT_EQ("TRUE", bytes(4));
  EXPECT_EQ(4, indicator);
  EXPECT_EQ(TROBIX_OK, plain(TypeCode_BOOLEAN, trueByte, TROBIX_HOSTTYPE_INT4, 4));
  int v = 0;
  std::memcpy(&v, buffer, 4);
  EXPECT_EQ(1, v);
  // Built with a count because the literal "\0" would convert to an empty string. d starts at 1,
  // so the 0.0 must come from the buffer.
  EXPECT_EQ(TROBIX_OK, columnar(TypeCode_BOOLEAN, std::string(1, '\0'), TROBIX_HOSTTYPE_DOUBLE, 8));
  double d = 1;
  std::memcpy(&d, buffer, 8);
  EXPECT_EQ(0.0, d);
  EXPECT_EQ(TROBIX_OK, columnar(TypeCode_BOOLEAN, "\x07", TROBIX_HOSTTYPE_UTF8, 8));
  EXPECT_EQ("UNKNOWN", bytes(7));
  // The byte 7 becomes the word UNKNOWN in text hosts and the number 2 in numeric ones, next to 0
  // for false and 1 for true.
  EXPECT_EQ(TROBIX_OK, columnar(TypeCode_BOOLEAN, "\x07", TROBIX_HOSTTYPE_INT1, 1));
  EXPECT_EQ(2, buffer[0]);
  // In the plain form the byte 1 stands for NULL, which sets the indicator to -1.
  EXPECT_EQ(TROBIX_OK, plain(TypeCode_BOOLEAN, "\x01", TROBIX_HOSTTYPE_INT4, 4));
  EXPECT_EQ(-1, indicator);
  // Applies to the word and not to the stored byte: from position 3, TRUE leaves UE.
  options.readOffset = 3;
  EXPECT_EQ(TROBIX_OK, columnar(TypeCode_BOOLEAN, trueByte, TROBIX_HOSTTYPE_ASCII, 8));
  EXPECT_EQ("UE", bytes(2));
  EXPECT_EQ(2, indicator);
  EXPECT_EQ(200412, conversionErrorOf(options, [&] {
              columnar(TypeCode_BOOLEAN, trueByte, TROBIX_HOSTTYPE_ODBCDATE, 6);
            }));
  // The row slot entry refuses a type that both other entries convert.
  EXPECT_EQ(TROBIX_NOT_OK, convert(DataConversion::convertRowSlotDatabaseToHostValue, TypeCode_BOOLEAN, trueByte,
                                   TROBIX_HOSTTYPE_INT4, 4));
}

std::string longdate(std::int64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

TEST_F(SmallConvertersTest, LongdateIntoOdbcTimestamp) {
  struct Case {
    std::int64_t value;
    int year, month, day;
    std::uint32_t fraction;
  };
  // Value 1 is midnight of 1 January of year 1, so the ticks elapsed are the value less 1. 5000000
  // ticks give a fraction of 500000000 nanoseconds, hence 100 ns a tick. The third row lies 577736
  // + 1 = 577737 days after the first, which is 15 October 1582, the first Gregorian day; dates
  // before it follow the Julian calendar.
  const Case cases[] = {
      {1, 1, 1, 1, 0},
      {DateTime::kLongdateTicksPerDay + 1, 1, 1, 2, 0},
      {577736LL * DateTime::kLongdateTicksPerDay + DateTime::kLongdateTicksPerDay + 1, 1582, 10, 15, 0},
      {5000000 + 1, 1, 1, 1, 500000000},
      // a Julian leap day converts as on the plain path
      {static_cast<std::int64_t>(DateTime::dayNumber(1500, 2, 29)) * DateTime::kLongdateTicksPerDay + 1, 1500, 2, 29,
       0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TROBIX_OK, columnar(TypeCode_LONGDATE, longdate(c.value), TROBIX_HOSTTYPE_ODBCTIMESTAMP, 16));
    SQL_TIMESTAMP_STRUCT ts{};
    // Copied out because the byte buffer does not promise the alignment of the struct.
    std::memcpy(&ts, buffer, sizeof ts);
    EXPECT_EQ(c.year, ts.year) << c.value;
    EXPECT_EQ(c.month, ts.month) << c.value;
    EXPECT_EQ(c.day, ts.day) << c.value;
    EXPECT_EQ(0, ts.hour);
    EXPECT_EQ(c.fraction, ts.fraction);
    EXPECT_EQ(16, indicator);
  }
  EXPECT_EQ(200409, conversionErrorOf(options, [&] {
              columnar(TypeCode_LONGDATE, longdate(DateTime::kLongdateNullUpper), TROBIX_HOSTTYPE_ODBCTIMESTAMP, 16);
            }));
  EXPECT_EQ(200409, conversionErrorOf(options, [&] {
              columnar(TypeCode_LONGDATE, longdate(-5), TROBIX_HOSTTYPE_ODBCTIMESTAMP, 16);
            }));
  // convert refilled the buffer for the value -5, so this shows that the refused call wrote
  // nothing to its first byte.
  EXPECT_EQ(0x77, buffer[0]);
  EXPECT_EQ(200412, conversionErrorOf(options, [&] {
              columnar(TypeCode_LONGDATE, longdate(1), TROBIX_HOSTTYPE_ODBCDATE, 16);
            }));
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
