/*
 * Tests the conversion of wire values into host buffers from the outside: the exception that
 * carries a failure, the choice of converter in the plain, row-slot and columnar forms, and the
 * count of how far a piecewise read advanced. The dispatch tests share a fixture that ties buffer,
 * indicator and options together, and pass caught exceptions on to the item's error object to see
 * which client error and message result. The length tests need no conversion; they lay out a
 * buffer as one would have left it and only count.
 */
#include "Interfaces/TROBIX/Conversion/impl/DataConversion.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/Conversion/impl/OutputConversionException.hpp"
#include "Interfaces/TROBIX/impl/conversion/IntegerTranslators.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using DataConversion::ConversionOptions;
using DataConversion::DatabaseValue;
using DataConversion::HostValue;
using testsupport::columnEntry;
using testsupport::FakeTranslatorItem;

// The exception a call throws; fails the test when it returns.
template <class F>
OutputConversionException thrownBy(F f) {
  // Returns a copy, so that a test can examine the exception after the handler has ended. An
  // exception of another type is not caught here and fails the test through the framework.
  try {
    f();
  } catch (OutputConversionException& e) {
    e.mark_processed();
    return e;
  }
  // ADD_FAILURE records the failure but does not leave the function, so a value must still be
  // returned; the caller's checks then run on this placeholder.
  ADD_FAILURE() << "no exception";
  return OutputConversionException(__FILE__, __LINE__, Conversion__ERR_CONVERSION_FAILED(), nullptr, TROBIX_NOT_OK);
}

TEST(OutputConversionException, OverflowAlwaysReportsOverflow) {
  // The overflow error replaces the return code passed in: NOT_OK goes in, OVERFLOW comes out. The
  // second exception shows that another error keeps the code it was given, and that a null value
  // text stays null.
  const OutputConversionException e(__FILE__, __LINE__, Conversion__ERR_NUMERIC_OVERFLOW(), "128", TROBIX_NOT_OK);
  EXPECT_EQ(TROBIX_OVERFLOW, e.getReturnCode());
  EXPECT_STREQ("128", e.getValue());
  EXPECT_EQ(200403, e.error_no());
  const OutputConversionException other(__FILE__, __LINE__, Conversion__ERR_CONVERSION_FAILED(), nullptr,
                                        TROBIX_NOT_OK);
  EXPECT_EQ(TROBIX_NOT_OK, other.getReturnCode());
  EXPECT_EQ(nullptr, other.getValue());
}

TEST(OutputConversionException, ValueTextKeepsAtMost64Characters) {
  // 100 characters are cut to 64, and exactly 64 are kept whole, so the terminator does not cost a
  // character of the text.
  const std::string hundred(100, 'x');
  const OutputConversionException longer(__FILE__, __LINE__, Conversion__ERR_CONVERSION_FAILED(), hundred.c_str(),
                                         TROBIX_NOT_OK);
  EXPECT_EQ(std::string(64, 'x'), longer.getValue());
  const std::string exact(64, 'y');
  const OutputConversionException whole(__FILE__, __LINE__, Conversion__ERR_CONVERSION_FAILED(), exact.c_str(),
                                        TROBIX_NOT_OK);
  EXPECT_EQ(exact, whole.getValue());
}

TEST(OutputConversionException, ErrorCodesAndNames) {
  EXPECT_EQ(200400, Conversion__ERR_CONVERSION_FAILED().error_no());
  EXPECT_EQ(200412, Conversion__ERR_CONVERSION_NOT_SUPPORTED().error_no());
  EXPECT_EQ(200415, Conversion__ERR_DATAOFFSET_UNSUPPORTED().error_no());
  EXPECT_STREQ("Too few bytes for CESU-8 character read from database",
               Conversion__ERR_CHARACTER_DATA_TOO_SHORT().message());
}

// Each test gets a fresh fixture with a zeroed buffer and an indicator of 0. `host` and `options`
// point into the fixture itself, and valueOf only borrows the bytes it is given, so these must
// outlive the call.
class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() {
    host.data = buffer;
    host.length = sizeof buffer;
    host.indicator = &indicator;
    options.citem = &item;
  }
  DatabaseValue valueOf(const unsigned char* bytes, TROBIX_Length size) {
    DatabaseValue v;
    v.data = bytes;
    v.size = size;
    return v;
  }

  FakeTranslatorItem item;
  unsigned char buffer[32] = {};
  TROBIX_Length indicator = 0;
  HostValue host;
  ConversionOptions options;
};

TEST_F(DispatchTest, UnservedHostTypeCarriesBothTypesAndMapsToError43) {
  // In the plain form a marker byte comes first, 1 for a value that is present, followed by the
  // little-endian integer 7. The value itself is fine; only the host type has no conversion.
  const unsigned char plain[] = {1, 7, 0, 0, 0};
  const OutputConversionException e = thrownBy([&] {
    DataConversion::convertDatabaseToHostValue(TypeCode_INT, valueOf(plain, sizeof plain), TROBIX_HOSTTYPE_GUID,
                                               host, options);
  });
  EXPECT_EQ(200412, e.error_no());
  EXPECT_EQ(TypeCode_INT, e.getSourceType());
  EXPECT_EQ(TROBIX_HOSTTYPE_GUID, e.getTargetType());
  EXPECT_EQ(TROBIX_NOT_OK, e.getReturnCode());
  // The last argument is the parameter number that appears in the message.
  item.error.setConversionError(item, e, 3);
  EXPECT_EQ(-10301, item.error.getErrorCode(0));  // client error 43
  EXPECT_STREQ("Invalid host type (GUID) for parameter (3)", item.firstMessage());
}

TEST_F(DispatchTest, OverflowMapsToError6WithTheValueText) {
  // The row-slot form has no marker byte, so the four bytes are the integer itself. 128 is one
  // more than a signed one-byte integer can hold.
  const unsigned char payload[] = {0x80, 0, 0, 0};  // 128
  const OutputConversionException e = thrownBy([&] {
    DataConversion::convertRowSlotDatabaseToHostValue(TypeCode_INT, valueOf(payload, 4), TROBIX_HOSTTYPE_INT1, host,
                                                      options);
  });
  EXPECT_EQ(TROBIX_OVERFLOW, e.getReturnCode());
  item.error.setConversionError(item, e, 2);
  EXPECT_EQ(-10811, item.error.getErrorCode(0));  // client error 6
  EXPECT_NE(nullptr, std::strstr(item.firstMessage(), "'128'")) << item.firstMessage();
}

TEST_F(DispatchTest, TypesWithoutConverterGoToTheTranslatorOnlyInThePlainForm) {
  // Each translator is built for the type it serves, and `options.translator` is switched to the
  // matching one before each plain call.
  BigIntTranslator big(1, columnEntry(TypeCode_BIGINT), ColumnNames(), item);
  TinyIntTranslator tiny(2, columnEntry(TypeCode_TINYINT), ColumnNames(), item);
  options.translator = &big;
  // A marker and eight little-endian bytes, nine in all. Both 32-bit halves are 1, so a conversion
  // that dropped the upper half would give 1 instead of 0x100000001.
  const unsigned char bigValue[] = {1, 0x01, 0, 0, 0, 0x01, 0, 0, 0};
  EXPECT_EQ(TROBIX_OK, DataConversion::convertDatabaseToHostValue(TypeCode_BIGINT, valueOf(bigValue, 9),
                                                                  TROBIX_HOSTTYPE_INT8, host, options));
  std::int64_t big64 = 0;
  std::memcpy(&big64, buffer, 8);
  EXPECT_EQ(0x100000001LL, big64);
  options.translator = &tiny;
  // 200 has its top bit set: read as a signed byte it would come out as -56, so the check for 200
  // proves that TINYINT is unsigned.
  const unsigned char tinyValue[] = {1, 200};
  EXPECT_EQ(TROBIX_OK, DataConversion::convertDatabaseToHostValue(TypeCode_TINYINT, valueOf(tinyValue, 2),
                                                                  TROBIX_HOSTTYPE_INT4, host, options));
  int v = 0;
  std::memcpy(&v, buffer, 4);
  EXPECT_EQ(200, v);
  const unsigned char payload[] = {200};
  // The translator is still set here, yet these two forms do not use it. They answer NOT_OK
  // without throwing, even for a BIGINT given just one byte, and leave no error on the item.
  EXPECT_EQ(TROBIX_NOT_OK, DataConversion::convertRowSlotDatabaseToHostValue(
                               TypeCode_TINYINT, valueOf(payload, 1), TROBIX_HOSTTYPE_INT4, host, options));
  EXPECT_EQ(TROBIX_NOT_OK, DataConversion::convertColumnarDatabaseToHostValue(
                               TypeCode_BIGINT, valueOf(payload, 1), TROBIX_HOSTTYPE_INT4, host, options));
  EXPECT_EQ(0u, item.error.getTotalErrorCount());
}

TEST_F(DispatchTest, PlainNullAnswersMinusOneAndLeavesTheBuffer) {
  const unsigned char plain[] = {0};
  // A nonzero pattern, because the buffer starts zeroed and a converter that wrote 0 for NULL
  // would otherwise go unnoticed.
  buffer[0] = 0x77;
  EXPECT_EQ(TROBIX_OK, DataConversion::convertDatabaseToHostValue(TypeCode_INT, valueOf(plain, 1),
                                                                  TROBIX_HOSTTYPE_INT4, host, options));
  EXPECT_EQ(-1, indicator);
  EXPECT_EQ(0x77, buffer[0]);
}

TEST_F(DispatchTest, ValuesShorterThanTheirTypeAreRefused) {
  // The marker announces an INT, but only two of its four bytes follow. The columnar call below
  // passes a single byte for a SMALLINT, which needs two. Both must be refused rather than read
  // past the end of the value.
  const unsigned char plain[] = {1, 7, 0};
  EXPECT_EQ(200400, thrownBy([&] {
              DataConversion::convertDatabaseToHostValue(TypeCode_INT, valueOf(plain, sizeof plain),
                                                         TROBIX_HOSTTYPE_INT4, host, options);
            }).error_no());
  EXPECT_EQ(200400, thrownBy([&] {
              DataConversion::convertColumnarDatabaseToHostValue(TypeCode_SMALLINT, valueOf(plain, 1),
                                                                 TROBIX_HOSTTYPE_INT4, host, options);
            }).error_no());
}

TEST(HostValueDataLength, CountsInTheUnitsOfTheHostBuffer) {
  struct Case {
    TROBIX_HostType type;
    std::string bytes;
    TROBIX_Length length, indicator;
    bool terminate, truncated;
    TROBIX_Length expected;
  };
  // "\xC3\xA9" and "abc" are separate literals because a, b and c are hexadecimal digits and would
  // be drawn into the escape. Strings with NUL bytes carry an explicit count for the same reason
  // of exactness. With a terminator, ten UCS-2 bytes hold five units and count 4; without one,
  // twelve UCS-4 bytes count 3, the U+0000 at the end included. A truncated ASCII read counts the
  // 3 bytes of the buffer, not the full length 7 in the indicator, and BINARY loses nothing to a
  // terminator.
  const Case cases[] = {
      {TROBIX_HOSTTYPE_UTF8, "\xC3\xA9" "abc", 5, 5, false, false, 4},
      {TROBIX_HOSTTYPE_UTF8, "\xF0\x9F\x98\x80" "a", 5, 5, false, false, 3},  // U+1F600 counts two
      {TROBIX_HOSTTYPE_UTF8, std::string("\0", 1), 2, 2, true, true, 0},     // only the terminator fitted
      {TROBIX_HOSTTYPE_CESU8, "\xED\xA0\xBD\xED\xB8\x80", 6, 6, false, false, 2},
      {TROBIX_HOSTTYPE_UCS2_BE, "", 1, 8, true, true, 0},
      {TROBIX_HOSTTYPE_UCS2_BE, std::string(10, 'a'), 10, 20, true, true, 4},
      {TROBIX_HOSTTYPE_UCS4_LE, "", 3, 8, false, true, 0},
      {TROBIX_HOSTTYPE_UCS4_LE, std::string("a\0\0\0b\0\0\0\0\0\0\0", 12), 12, 40, false, true, 3},
      {TROBIX_HOSTTYPE_UCS4_BE, std::string("\0\x01\xF6\x00", 4), 4, 4, false, false, 2},
      {TROBIX_HOSTTYPE_ASCII, "abc", 3, 7, false, true, 3},
      {TROBIX_HOSTTYPE_BINARY, "abc", 3, 3, true, false, 3},
      {TROBIX_HOSTTYPE_INT4, "abcd", 4, 4, false, false, 0},
      {TROBIX_HOSTTYPE_UTF8, "abc", 3, -1, false, false, 0},
  };
  for (const Case& c : cases) {
    std::string data = c.bytes;
    // Gives the buffer exactly `length` bytes, padded with zeros where the case lists fewer, so
    // &data[0] is valid for the whole stated length even when the text is empty.
    data.resize(static_cast<std::size_t>(c.length));
    TROBIX_Length indicator = c.indicator;
    HostValue host;
    host.data = &data[0];
    host.length = c.length;
    host.indicator = &indicator;
    // `delivered` stays null, so nothing is reported by a conversion and the result has to come
    // from counting the buffer.
    ConversionOptions options;
    options.terminateString = c.terminate;
    EXPECT_EQ(c.expected, DataConversion::getHostValueDataLength(c.type, host, options, c.truncated))
        << "host type " << c.type << ", " << c.length << " bytes";
  }
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
