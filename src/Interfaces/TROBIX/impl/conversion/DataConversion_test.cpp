/*
 * Checks the way from wire value to host buffer: whether a type code reaches a converter or a
 * translator, how a failure is recorded, and how far a piecewise read advances. The dispatch tests
 * share a fixture that joins a buffer, an indicator and an item, and they lend a failure record to
 * single calls. Broad cases run from tables of fixed expectations. The piecewise tests count the
 * advance straight after a conversion and with the same options, since the count reads what that
 * conversion left behind.
 */
#include "Interfaces/TROBIX/impl/conversion/DataConversion.hpp"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/ConversionErrors.hpp"
#include "Interfaces/TROBIX/impl/conversion/ConverterMap.hpp"
#include "Interfaces/TROBIX/impl/conversion/IntegerTranslators.hpp"
#include "Interfaces/TROBIX/impl/conversion/ValueMetaData.hpp"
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

// The failure a conversion reports; fails the test when it succeeds.
template <class F>
DataConversion::ConversionError failureOf(ConversionOptions& options, F f) {
  // `f` has to convert with the same `options` object, by reference, or the record lent here never
  // reaches the conversion.
  DataConversion::ConversionError failure;
  options.error = &failure;
  const TROBIX_Retcode rc = f();
  // The record is a local that is returned by value, so the pointer to it must not outlive this
  // call.
  options.error = nullptr;
  // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which a function with
  // a result cannot do.
  EXPECT_TRUE(rc == TROBIX_NOT_OK || rc == TROBIX_OVERFLOW) << rc;
  EXPECT_TRUE(failure.failed()) << "no failure reported";
  EXPECT_EQ(rc, failure.getReturnCode());
  return failure;
}

// The return code follows from the error code alone: the numeric overflow gives TROBIX_OVERFLOW,
// the general failure TROBIX_NOT_OK, with or without a record to fill.
TEST(ConversionFailed, OverflowAlwaysReportsOverflow) {
  DataConversion::ConversionError e;
  ConversionOptions options;
  options.error = &e;
  EXPECT_EQ(TROBIX_OVERFLOW, conversionFailed(options, Conversion__ERR_NUMERIC_OVERFLOW(), "128"));
  EXPECT_EQ(TROBIX_OVERFLOW, e.getReturnCode());
  EXPECT_STREQ("128", e.getValue());
  EXPECT_EQ(200403, e.error_no());
  // A fresh record, so that the null value text below comes from this call and not from a record
  // that already holds "128".
  DataConversion::ConversionError other;
  options.error = &other;
  EXPECT_EQ(TROBIX_NOT_OK, conversionFailed(options, Conversion__ERR_CONVERSION_FAILED()));
  EXPECT_EQ(TROBIX_NOT_OK, other.getReturnCode());
  EXPECT_EQ(nullptr, other.getValue());
  // Without a record the result is the same.
  options.error = nullptr;
  EXPECT_EQ(TROBIX_OVERFLOW, conversionFailed(options, Conversion__ERR_NUMERIC_OVERFLOW(), "128"));
  EXPECT_EQ(TROBIX_NOT_OK, conversionFailed(options, Conversion__ERR_CONVERSION_FAILED()));
}

// The record keeps the text in an array of 65 characters, 64 for the value and one for the
// terminator. Of 100 characters the first 64 stay.
TEST(ConversionFailed, ValueTextKeepsAtMost64Characters) {
  ConversionOptions options;
  const std::string hundred(100, 'x');
  DataConversion::ConversionError longer;
  options.error = &longer;
  EXPECT_EQ(TROBIX_NOT_OK, conversionFailed(options, Conversion__ERR_CONVERSION_FAILED(), hundred.c_str()));
  EXPECT_EQ(std::string(64, 'x'), longer.getValue());
  // The boundary: 64 characters fit whole, so a limit that was off by one would lose the last `y`.
  const std::string exact(64, 'y');
  DataConversion::ConversionError whole;
  options.error = &whole;
  EXPECT_EQ(TROBIX_NOT_OK, conversionFailed(options, Conversion__ERR_CONVERSION_FAILED(), exact.c_str()));
  EXPECT_EQ(exact, whole.getValue());
}

// Pins the numbers behind the error functions, because the tests below compare with the bare
// numbers, such as 200400 and 200412.
TEST(ConversionFailed, ErrorCodesAndNames) {
  EXPECT_EQ(200400, Conversion__ERR_CONVERSION_FAILED().error_no());
  EXPECT_EQ(200412, Conversion__ERR_CONVERSION_NOT_SUPPORTED().error_no());
  EXPECT_EQ(200415, Conversion__ERR_DATAOFFSET_UNSUPPORTED().error_no());
  EXPECT_STREQ("Too few bytes for CESU-8 character read from database",
               Conversion__ERR_CHARACTER_DATA_TOO_SHORT().message());
}

// gtest builds a new fixture for each test, so a translator, host length or indicator changed in
// one test does not leak into the next.
class DispatchTest : public ::testing::Test {
 protected:
  // `host` and `options` point at members of this same object. The body runs after the members are
  // constructed, so the addresses are good for the whole test.
  DispatchTest() {
    host.data = buffer;
    host.length = sizeof buffer;
    host.indicator = &indicator;
    options.citem = &item;
  }
  // Keeps only the address: the bytes must outlive the conversion. For the plain form `size`
  // counts the leading marker too, for the other forms the payload alone.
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
  // Marker 1 for "not NULL", then 7 as four little-endian bytes. The value itself is sound, so
  // only the host type can be the reason for the refusal.
  const unsigned char plain[] = {1, 7, 0, 0, 0};
  const DataConversion::ConversionError e = failureOf(options, [&] {
    return DataConversion::convertDatabaseToHostValue(TypeCode_INT, valueOf(plain, sizeof plain), TROBIX_HOSTTYPE_GUID,
                                                      host, options);
  });
  EXPECT_EQ(200412, e.error_no());
  EXPECT_EQ(TypeCode_INT, e.getSourceType());
  EXPECT_EQ(TROBIX_HOSTTYPE_GUID, e.getTargetType());
  EXPECT_EQ(TROBIX_NOT_OK, e.getReturnCode());
  // The converter wrote to the record only; this step turns it into the client error of the item.
  // The 3 comes back as the parameter number in the message, the target type as its name.
  item.error.setConversionError(item, e, 3);
  EXPECT_EQ(-10301, item.error.getErrorCode(0));  // client error 43
  EXPECT_STREQ("Invalid host type (GUID) for parameter (3)", item.firstMessage());
}

TEST_F(DispatchTest, OverflowMapsToError6WithTheValueText) {
  // The row-slot form takes the bare payload, so there is no marker and the size is 4. 128 is one
  // more than a signed byte can hold.
  const unsigned char payload[] = {0x80, 0, 0, 0};  // 128
  const DataConversion::ConversionError e = failureOf(options, [&] {
    return DataConversion::convertRowSlotDatabaseToHostValue(TypeCode_INT, valueOf(payload, 4), TROBIX_HOSTTYPE_INT1,
                                                             host, options);
  });
  EXPECT_EQ(TROBIX_OVERFLOW, e.getReturnCode());
  item.error.setConversionError(item, e, 2);
  EXPECT_EQ(-10811, item.error.getErrorCode(0));  // client error 6
  // Looks only for the quoted value, so the rest of the message may be worded differently.
  EXPECT_NE(nullptr, std::strstr(item.firstMessage(), "'128'")) << item.firstMessage();
}

TEST_F(DispatchTest, TypesWithoutConverterGoToTheTranslatorOnlyInThePlainForm) {
  BigIntTranslator big(1, columnEntry(TypeCode_BIGINT), ColumnNames(), item);
  TinyIntTranslator tiny(2, columnEntry(TypeCode_TINYINT), ColumnNames(), item);
  options.translator = &big;
  // The marker, then a low and a high word of 1 each: 0x100000001. A conversion that dropped the
  // upper half would give 1 and be noticed.
  const unsigned char bigValue[] = {1, 0x01, 0, 0, 0, 0x01, 0, 0, 0};
  EXPECT_EQ(TROBIX_OK, DataConversion::convertDatabaseToHostValue(TypeCode_BIGINT, valueOf(bigValue, 9),
                                                                  TROBIX_HOSTTYPE_INT8, host, options));
  // Copied out with memcpy because a byte buffer promises no alignment for a 64-bit integer.
  std::int64_t big64 = 0;
  std::memcpy(&big64, buffer, 8);
  EXPECT_EQ(0x100000001LL, big64);
  options.translator = &tiny;
  // 200 has the top bit of its byte set: read as a signed byte it would come out as -56, so the
  // check also shows that TINYINT is unsigned.
  const unsigned char tinyValue[] = {1, 200};
  EXPECT_EQ(TROBIX_OK, DataConversion::convertDatabaseToHostValue(TypeCode_TINYINT, valueOf(tinyValue, 2),
                                                                  TROBIX_HOSTTYPE_INT4, host, options));
  int v = 0;
  std::memcpy(&v, buffer, 4);
  EXPECT_EQ(200, v);
  const unsigned char payload[] = {200};
  // `options` still carries the TINYINT translator that just converted this value. The row-slot
  // form refuses all the same, so the refusal comes from the form and not from a lack of
  // translator.
  EXPECT_EQ(TROBIX_NOT_OK, DataConversion::convertRowSlotDatabaseToHostValue(
                               TypeCode_TINYINT, valueOf(payload, 1), TROBIX_HOSTTYPE_INT4, host, options));
  EXPECT_EQ(TROBIX_NOT_OK, DataConversion::convertColumnarDatabaseToHostValue(
                               TypeCode_BIGINT, valueOf(payload, 1), TROBIX_HOSTTYPE_INT4, host, options));
  // A translator reports its failures in the item, so an empty item shows that neither of the two
  // refusals went through one.
  EXPECT_EQ(0u, item.error.getTotalErrorCount());
}

TEST_F(DispatchTest, PlainNullAnswersMinusOneAndLeavesTheBuffer) {
  // Marker 0 means NULL and is the whole value; no payload follows.
  const unsigned char plain[] = {0};
  buffer[0] = 0x77;
  EXPECT_EQ(TROBIX_OK, DataConversion::convertDatabaseToHostValue(TypeCode_INT, valueOf(plain, 1),
                                                                  TROBIX_HOSTTYPE_INT4, host, options));
  // The indicator starts at 0 in the fixture, so the -1 must have been stored by the conversion.
  EXPECT_EQ(-1, indicator);
  EXPECT_EQ(0x77, buffer[0]);
}

TEST_F(DispatchTest, ValuesShorterThanTheirTypeAreRefused) {
  // Marker and two bytes where an INT needs four. The columnar call below passes one byte of the
  // same array for a SMALLINT, which needs two.
  const unsigned char plain[] = {1, 7, 0};
  EXPECT_EQ(200400, failureOf(options, [&] {
              return DataConversion::convertDatabaseToHostValue(TypeCode_INT, valueOf(plain, sizeof plain),
                                                                TROBIX_HOSTTYPE_INT4, host, options);
            }).error_no());
  EXPECT_EQ(200400, failureOf(options, [&] {
              return DataConversion::convertColumnarDatabaseToHostValue(TypeCode_SMALLINT, valueOf(plain, 1),
                                                                        TROBIX_HOSTTYPE_INT4, host, options);
            }).error_no());
}

// Little-endian bytes of `v`, as a columnar payload holds them.
template <class T>
std::string bytesOf(T v) {
  // Copies the bytes as they lie in memory, so they are little-endian where the host is. The
  // explicit size keeps the zero bytes, at which a C string would end.
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// A failure deep inside a converter (a structure that does not fit, a
// packed format without descriptor, a value without decimal form, too many
// digits) is what the conversion returns and records, with nothing written.
TEST_F(DispatchTest, FailuresInsideTheConvertersReachTheCaller) {
  // A 128-bit decimal with the coefficient 7 in its low word. The biased exponent sits from bit 49
  // of the high word, and 6176 there stands for ten to the power 0, so the value is 7.
  const std::uint64_t seven[2] = {7, std::uint64_t{6176} << 49};
  const std::string decimal7(reinterpret_cast<const char*>(seven), sizeof seven);
  const std::string int7 = bytesOf<std::int32_t>(7);
  const std::string nan = bytesOf(std::numeric_limits<double>::quiet_NaN());
  constexpr TROBIX_Length kNumeric = sizeof(SQL_NUMERIC_STRUCT);
  constexpr TROBIX_Length kTimestamp = sizeof(SQL_TIMESTAMP_STRUCT);
  struct Case {
    const char* name;
    DataTypeCodeEnum type;
    std::string payload;
    TROBIX_HostType hostType;
    // For a structure or a buffer the room in bytes. For the packed format it may instead be a
    // descriptor of precision and scale, and a plain 5 is none.
    TROBIX_Length length;
    // 99 is a mark that a stray write would change. The rows for a missing descriptor pass 0
    // instead, because the descriptor may stand in the indicator as well.
    TROBIX_Length indicator;  // as the caller passes it; a failure leaves it
    int error;
    TROBIX_Retcode rc;
  };
  // Payloads are bare, as the columnar form takes them: the text "12" is just two bytes. In the
  // last row the low bytes 0x05 and 0x02 of the length are precision 5 and scale 2, which leaves
  // three integer digits for the eleven of 1e10.
  const Case cases[] = {
      // A structure one byte short of its size.
      {"INT numeric", TypeCode_INT, int7, TROBIX_HOSTTYPE_ODBCNUMERIC, kNumeric - 1, 99, 200410, TROBIX_NOT_OK},
      {"SMALLINT numeric", TypeCode_SMALLINT, bytesOf<std::int16_t>(7), TROBIX_HOSTTYPE_ODBCNUMERIC, kNumeric - 1, 99,
       200410, TROBIX_NOT_OK},
      {"BOOLEAN numeric", TypeCode_BOOLEAN, "\x02", TROBIX_HOSTTYPE_ODBCNUMERIC, kNumeric - 1, 99, 200410,
       TROBIX_NOT_OK},
      {"DOUBLE numeric", TypeCode_DOUBLE, bytesOf(1.5), TROBIX_HOSTTYPE_ODBCNUMERIC, kNumeric - 1, 99, 200410,
       TROBIX_NOT_OK},
      {"DECIMAL numeric", TypeCode_DECIMAL, decimal7, TROBIX_HOSTTYPE_ODBCNUMERIC, kNumeric - 1, 99, 200410,
       TROBIX_NOT_OK},
      {"text numeric", TypeCode_NVARCHAR, "12", TROBIX_HOSTTYPE_ODBCNUMERIC, kNumeric - 1, 99, 200410, TROBIX_NOT_OK},
      {"text date", TypeCode_NVARCHAR, "2024-01-02", TROBIX_HOSTTYPE_ODBCDATE, sizeof(SQL_DATE_STRUCT) - 1, 99,
       200410, TROBIX_NOT_OK},
      {"text time", TypeCode_NVARCHAR, "12:00:00", TROBIX_HOSTTYPE_ODBCTIME, sizeof(SQL_TIME_STRUCT) - 1, 99, 200410,
       TROBIX_NOT_OK},
      {"text timestamp", TypeCode_NVARCHAR, "2024-01-02 03:04:05", TROBIX_HOSTTYPE_ODBCTIMESTAMP, kTimestamp - 1, 99,
       200410, TROBIX_NOT_OK},
      {"LONGDATE timestamp", TypeCode_LONGDATE, bytesOf<std::int64_t>(638400000000000001LL),
       TROBIX_HOSTTYPE_ODBCTIMESTAMP, kTimestamp - 1, 99, 200410, TROBIX_NOT_OK},
      // Packed DECIMAL with a descriptor in neither its length nor its indicator.
      {"INT packed", TypeCode_INT, int7, TROBIX_HOSTTYPE_DECIMAL, 5, 0, 200411, TROBIX_NOT_OK},
      {"BOOLEAN packed", TypeCode_BOOLEAN, "\x02", TROBIX_HOSTTYPE_DECIMAL, 5, 0, 200411, TROBIX_NOT_OK},
      {"DOUBLE packed", TypeCode_DOUBLE, bytesOf(1.5), TROBIX_HOSTTYPE_DECIMAL, 5, 0, 200411, TROBIX_NOT_OK},
      {"DECIMAL packed", TypeCode_DECIMAL, decimal7, TROBIX_HOSTTYPE_DECIMAL, 5, 0, 200411, TROBIX_NOT_OK},
      {"text packed", TypeCode_NVARCHAR, "12", TROBIX_HOSTTYPE_DECIMAL, 5, 0, 200411, TROBIX_NOT_OK},
      // A NaN has no decimal value.
      {"NaN decfloat", TypeCode_DOUBLE, nan, TROBIX_HOSTTYPE_DECFLOAT_IBM, 16, 99, 200404, TROBIX_NOT_OK},
      {"NaN numeric", TypeCode_DOUBLE, nan, TROBIX_HOSTTYPE_ODBCNUMERIC, kNumeric, 99, 200404, TROBIX_NOT_OK},
      // Eleven integer digits into DECIMAL(5, 2).
      {"DOUBLE packed overflow", TypeCode_DOUBLE, bytesOf(1e10), TROBIX_HOSTTYPE_DECIMAL, 0x40000502, 99, 200403,
       TROBIX_OVERFLOW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled anew for each row, so that a stray write is blamed on the row that made it.
    std::memset(buffer, 0x77, sizeof buffer);
    indicator = c.indicator;
    host.length = c.length;
    const DataConversion::ConversionError e = failureOf(options, [&] {
      return DataConversion::convertColumnarDatabaseToHostValue(
          c.type, valueOf(reinterpret_cast<const unsigned char*>(c.payload.data()),
                          static_cast<TROBIX_Length>(c.payload.size())),
          c.hostType, host, options);
    });
    EXPECT_EQ(c.error, e.error_no());
    EXPECT_EQ(c.rc, e.getReturnCode());
    // The code that finds the failure leaves the types open in the record. These two checks show
    // that they were filled in before the conversion returned.
    EXPECT_EQ(c.type, e.getSourceType());
    EXPECT_EQ(c.hostType, e.getTargetType());
    // Compares the full 32 bytes and not just `c.length` of them, so a write past the announced
    // room shows up too.
    EXPECT_EQ(std::string(sizeof buffer, '\x77'), std::string(reinterpret_cast<const char*>(buffer), sizeof buffer));
    EXPECT_EQ(c.indicator, indicator);
  }
}

// The plain form of a type without converter needs the column's translator.
TEST_F(DispatchTest, PlainValueWithoutTranslatorFailsWithBothTypes) {
  // A complete BIGINT of 1: marker and eight bytes. The fixture supplies the item but no
  // translator, and that alone is enough to make the plain form fail.
  const unsigned char plain[] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
  const DataConversion::ConversionError e = failureOf(options, [&] {
    return DataConversion::convertDatabaseToHostValue(TypeCode_BIGINT, valueOf(plain, sizeof plain),
                                                      TROBIX_HOSTTYPE_INT8, host, options);
  });
  EXPECT_EQ(200400, e.error_no());
  EXPECT_EQ(TypeCode_BIGINT, e.getSourceType());
  EXPECT_EQ(TROBIX_HOSTTYPE_INT8, e.getTargetType());
}

// Each form converts exactly the types the map gives it a converter for: a
// host type no converter serves (GUID) tells a served type (its converter
// refuses the host type) from an unserved one (the translator's turn in the
// plain form, a silent TROBIX_NOT_OK in the others).
TEST_F(DispatchTest, EachFormServesTheTypesOfTheMap) {
  // Not NULL and long enough for every type's plain and image layouts.
  unsigned char bytes[32];
  std::memset(bytes, 2, sizeof bytes);
  const DatabaseValue value = valueOf(bytes, sizeof bytes);
  struct Form {
    ConversionForm form;
    // The three forms share one signature, so one loop can drive them through this pointer.
    TROBIX_Retcode (*convert)(DataTypeCodeEnum, const DatabaseValue&, TROBIX_HostType, const HostValue&,
                              const ConversionOptions&);
  };
  const Form forms[] = {
      {ConversionForm::Plain, DataConversion::convertDatabaseToHostValue},
      {ConversionForm::RowSlot, DataConversion::convertRowSlotDatabaseToHostValue},
      {ConversionForm::Columnar, DataConversion::convertColumnarDatabaseToHostValue},
  };
  for (const Form& f : forms) {
    // Runs over the whole range of a byte and not a list of known types, so a type that gains a
    // converter in the map is checked here without a change to the test.
    for (int code = 0; code <= 0xFF; ++code) {
      SCOPED_TRACE(static_cast<int>(f.form));
      SCOPED_TRACE(code);
      const DataTypeCodeEnum type = static_cast<DataTypeCodeEnum>(code);
      // A new record for each code: one that had failed before would keep the types of that
      // failure, and failed() would stay true for the silent case.
      DataConversion::ConversionError e;
      options.error = &e;
      const TROBIX_Retcode rc = f.convert(type, value, TROBIX_HOSTTYPE_GUID, host, options);
      // Detached at once, because the record ends with this round and one branch below leaves the
      // round early.
      options.error = nullptr;
      EXPECT_EQ(TROBIX_NOT_OK, rc);
      // The map gives the expected side. The return code is TROBIX_NOT_OK in each case, so only
      // the record tells a served type from an unserved one.
      if (outputConverterOf(code, f.form) != OutputConverterKind::None) {
        EXPECT_EQ(200412, e.error_no());  // ERR_CONVERSION_NOT_SUPPORTED
      } else if (f.form == ConversionForm::Plain) {
        EXPECT_EQ(200400, e.error_no());  // ERR_CONVERSION_FAILED: no translator to take it
      } else {
        EXPECT_FALSE(e.failed());
        // Nothing was recorded, so the types in the record were never set and must not be read.
        continue;
      }
      EXPECT_EQ(type, e.getSourceType());
      EXPECT_EQ(TROBIX_HOSTTYPE_GUID, e.getTargetType());
    }
  }
  // The fixture's item is set throughout, yet the plain form without translator reports in the
  // record and leaves the item alone.
  EXPECT_EQ(0u, item.error.getTotalErrorCount());
}

// A record passed on to later conversions describes its failure, not theirs.
TEST_F(DispatchTest, ARecordKeepsTheTypesOfItsFailure) {
  DataConversion::ConversionError e;
  options.error = &e;
  const unsigned char payload[] = {0x80, 0, 0, 0};  // 128
  EXPECT_EQ(TROBIX_OVERFLOW, DataConversion::convertRowSlotDatabaseToHostValue(
                                 TypeCode_INT, valueOf(payload, 4), TROBIX_HOSTTYPE_INT1, host, options));
  // TINYINT has no converter, so this refusal records nothing. It must not put its own types on
  // the overflow that the record already holds.
  EXPECT_EQ(TROBIX_NOT_OK, DataConversion::convertRowSlotDatabaseToHostValue(
                               TypeCode_TINYINT, valueOf(payload, 1), TROBIX_HOSTTYPE_INT4, host, options));
  // The same 128 fits a four-byte integer. A success does not clear the record either, so failed()
  // alone says nothing about the latest conversion when a record is reused.
  EXPECT_EQ(TROBIX_OK, DataConversion::convertRowSlotDatabaseToHostValue(TypeCode_INT, valueOf(payload, 4),
                                                                         TROBIX_HOSTTYPE_INT4, host, options));
  EXPECT_EQ(200403, e.error_no());
  EXPECT_EQ(TypeCode_INT, e.getSourceType());
  EXPECT_EQ(TROBIX_HOSTTYPE_INT1, e.getTargetType());
  EXPECT_STREQ("128", e.getValue());
}

// Counts from the buffer alone. For UTF-8 the two bytes of U+00E9 are one unit, so with "abc" the
// result is 4. Ten bytes of UCS-2 are five units, and the terminator of a cut piece takes one,
// which leaves 4. A single byte holds no whole unit and gives 0.
TEST(HostValueDataLength, CountsInTheUnitsOfTheHostBuffer) {
  struct Case {
    TROBIX_HostType type;
    std::string bytes;
    // `indicator` is what the conversion would have left: the full length, which exceeds `length`
    // when the piece was cut, or -1 for NULL.
    TROBIX_Length length, indicator;
    bool terminate, truncated;
    TROBIX_Length expected;
  };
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
    // Pads the sample with zero bytes up to the host length. The one-byte "terminator only" row
    // becomes two zero bytes this way.
    data.resize(static_cast<std::size_t>(c.length));
    TROBIX_Length indicator = c.indicator;
    HostValue host;
    host.data = &data[0];
    host.length = c.length;
    host.indicator = &indicator;
    // `delivered` and `valueMetaData` stay null, so nothing takes precedence over counting the
    // buffer.
    ConversionOptions options;
    options.terminateString = c.terminate;
    EXPECT_EQ(c.expected, DataConversion::getHostValueDataLength(c.type, host, options, c.truncated))
        << "host type " << c.type << ", " << c.length << " bytes";
  }
}

// One piece at a read position, byte by byte: what lands in a buffer
// filled with 0x77 before, the indicator and how far the read advances.
TEST(HostValueDataLength, PiecesOfTextWithZerosAndOfBinaryValues) {
  struct Case {
    DataTypeCodeEnum source;
    std::string payload;
    TROBIX_HostType type;
    bool terminate;
    // `position` starts at 1 and counts in the unit of the advance: UTF-16 code units for text,
    // source bytes for binary columns, even when they are read as hexadecimal digits.
    TROBIX_Length length, position;
    // One step past the last byte is still a success with nothing left; only a step further there
    // is no data. Two raw bytes read from 3 give TROBIX_OK and indicator 0, read from 4
    // TROBIX_NO_DATA_FOUND.
    TROBIX_Retcode rc;
    // The expected start of the buffer. Where it runs past `length`, the trailing 0x77 shows that
    // the conversion stopped at the end of its room.
    std::string bytes;
    // The indicator is the length from the read position to the end, not that of the piece. Three
    // binary bytes are six hexadecimal digits. A room of four with a terminator has place for
    // three digits, but only the whole pair "AB" is written, so the advance is 1.
    TROBIX_Length indicator, advance;
  };
  // The size is given because the text holds a zero byte. The literal is split before `c` because
  // a hexadecimal escape takes in all the hex digits that follow it.
  const std::string text("ab\0\xE2\x82\xAC" "c", 7);  // a b U+0000 U+20AC c
  // In the first row the terminator leaves four of five bytes. a, b and U+0000 take three, and
  // U+20AC needs three more, so the piece ends there with an advance of 3. The third row is its
  // continuation at 1 + 3 = 4: four bytes remain, fit, and count two units.
  const Case cases[] = {
      // Every whole character that fits is delivered, U+0000 as any other;
      // the rest of a cut room is zeroed, the byte past it left untouched.
      {TypeCode_NVARCHAR, text, TROBIX_HOSTTYPE_UTF8, true, 5, 1, TROBIX_DATA_TRUNC, std::string("ab\0\0\x77", 5), 7,
       3},
      {TypeCode_NVARCHAR, text, TROBIX_HOSTTYPE_UTF8, true, 5, 3, TROBIX_DATA_TRUNC,
       std::string("\0\xE2\x82\xAC\0", 5), 5, 2},
      {TypeCode_NVARCHAR, text, TROBIX_HOSTTYPE_UTF8, true, 5, 4, TROBIX_OK, std::string("\xE2\x82\xAC" "c\0", 5), 4,
       2},
      {TypeCode_NVARCHAR, std::string("\0\xED\xA0\xBD\xED\xB8\x80", 7), TROBIX_HOSTTYPE_CESU8, true, 4, 1,
       TROBIX_DATA_TRUNC, std::string("\0\0\0\x77", 4), 7, 1},
      {TypeCode_NVARCHAR, std::string("a\0bcdefg", 8), TROBIX_HOSTTYPE_UTF8, true, 6, 1, TROBIX_DATA_TRUNC,
       std::string("a\0bcd\0\x77", 7), 8, 5},
      {TypeCode_NVARCHAR, std::string("a\0bcdefg", 8), TROBIX_HOSTTYPE_CESU8, true, 6, 1, TROBIX_DATA_TRUNC,
       std::string("a\0bcd\0\x77", 7), 8, 5},
      // A rest that starts with U+0000 makes progress in the smallest rooms.
      {TypeCode_NVARCHAR, std::string("a\0\xC3\xA9", 4), TROBIX_HOSTTYPE_UTF8, true, 2, 2, TROBIX_DATA_TRUNC,
       std::string("\0\0\x77", 3), 3, 1},
      {TypeCode_NVARCHAR, std::string("a\0\xC3\xA9", 4), TROBIX_HOSTTYPE_UTF8, true, 3, 2, TROBIX_DATA_TRUNC,
       std::string("\0\0\x77\x77", 4), 3, 1},
      {TypeCode_NVARCHAR, std::string("a\0\xC3\xA9", 4), TROBIX_HOSTTYPE_CESU8, true, 2, 2, TROBIX_DATA_TRUNC,
       std::string("\0\0\x77", 3), 3, 1},
      {TypeCode_NVARCHAR, std::string("a\0\xC3\xA9", 4), TROBIX_HOSTTYPE_CESU8, true, 3, 2, TROBIX_DATA_TRUNC,
       std::string("\0\0\x77\x77", 4), 3, 1},
      {TypeCode_NVARCHAR, std::string("a\0\0", 3), TROBIX_HOSTTYPE_UTF8, true, 2, 2, TROBIX_DATA_TRUNC,
       std::string("\0\0\x77", 3), 2, 1},
      {TypeCode_NVARCHAR, std::string("a\0\0", 3), TROBIX_HOSTTYPE_UTF8, true, 3, 2, TROBIX_OK,
       std::string("\0\0\0\x77", 4), 2, 2},
      // Without a terminator the rest of the room is zeroed too.
      {TypeCode_NVARCHAR, std::string("\0\xC3\xA9\0", 4), TROBIX_HOSTTYPE_UTF8, false, 3, 1, TROBIX_DATA_TRUNC,
       std::string("\0\xC3\xA9", 3), 4, 2},
      {TypeCode_NVARCHAR, std::string("\0\xC3\xA9\0", 4), TROBIX_HOSTTYPE_UTF8, false, 3, 3, TROBIX_OK,
       std::string("\0\x77", 2), 1, 1},
      {TypeCode_NVARCHAR, "a\xE2\x82\xAC", TROBIX_HOSTTYPE_UTF8, false, 3, 1, TROBIX_DATA_TRUNC,
       std::string("a\0\0\x77", 4), 4, 1},
      // Hexadecimal text advances by source bytes.
      {TypeCode_VARBINARY, "\xAB\x01\xCD", TROBIX_HOSTTYPE_ASCII, true, 4, 1, TROBIX_DATA_TRUNC,
       std::string("AB\0\x77", 4), 6, 1},
      {TypeCode_VARBINARY, "\xAB\x01\xCD", TROBIX_HOSTTYPE_ASCII, true, 4, 2, TROBIX_DATA_TRUNC,
       std::string("01\0\x77", 4), 4, 1},
      {TypeCode_VARBINARY, "\xAB\x01\xCD", TROBIX_HOSTTYPE_ASCII, true, 4, 3, TROBIX_OK, std::string("CD\0\x77", 4), 2,
       1},
      {TypeCode_BINARY, "\xAB\x01\xCD", TROBIX_HOSTTYPE_ASCII, false, 5, 1, TROBIX_DATA_TRUNC, "AB01\x77", 6, 2},
      // The raw bytes of text advance by bytes, a character cut anywhere.
      {TypeCode_NVARCHAR, "\xC3\xA9", TROBIX_HOSTTYPE_BINARY, false, 1, 1, TROBIX_DATA_TRUNC, "\xC3", 2, 1},
      {TypeCode_NVARCHAR, "\xC3\xA9", TROBIX_HOSTTYPE_BINARY, true, 1, 2, TROBIX_OK, "\xA9", 1, 1},
      {TypeCode_NVARCHAR, "\xC3\xA9", TROBIX_HOSTTYPE_BINARY, false, 1, 3, TROBIX_OK, "\x77", 0, 0},
      {TypeCode_NVARCHAR, "\xC3\xA9", TROBIX_HOSTTYPE_BINARY, false, 1, 4, TROBIX_NO_DATA_FOUND, "\x77", -5, 0},
      // KUVOSTRUCT bytes into UCS-2 buffers are raw bytes too.
      {TypeCode_KUVOSTRUCT, "\x01\x02\x03", TROBIX_HOSTTYPE_UCS2_LE, true, 2, 1, TROBIX_DATA_TRUNC, "\x01\x02", 3, 2},
      {TypeCode_KUVOSTRUCT, "\x01\x02\x03", TROBIX_HOSTTYPE_UCS2_LE, true, 2, 3, TROBIX_OK, "\x03\x77", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("source " + std::to_string(c.source) + " into " + std::to_string(c.type) + ", " +
                 std::to_string(c.length) + " bytes from " + std::to_string(c.position));
    // Tells the count below which type the column has. Without it, hexadecimal text could not be
    // known as binary and counted by half its digits.
    const ValueMetaData column(static_cast<std::uint8_t>(c.source), 100, 0, true);
    unsigned char buffer[16];
    std::memset(buffer, 0x77, sizeof buffer);
    // Neither a length nor the -1 of NULL, so the row without data can show that the indicator was
    // left alone.
    TROBIX_Length indicator = -5;
    HostValue host;
    host.data = buffer;
    host.length = c.length;
    host.indicator = &indicator;
    ConversionOptions options;
    options.terminateString = c.terminate;
    options.readOffset = c.position;
    options.valueMetaData = &column;
    TROBIX_Length delivered = -1;
    options.delivered = &delivered;
    DatabaseValue value;
    value.data = reinterpret_cast<const unsigned char*>(c.payload.data());
    value.size = static_cast<TROBIX_Length>(c.payload.size());
    EXPECT_EQ(c.rc, DataConversion::convertColumnarDatabaseToHostValue(c.source, value, c.type, host, options));
    EXPECT_EQ(c.bytes, std::string(reinterpret_cast<const char*>(buffer), c.bytes.size()));
    EXPECT_EQ(c.indicator, indicator);
    // A read past the end delivered no piece, so there is no advance to ask for.
    if (c.rc == TROBIX_NO_DATA_FOUND) continue;
    EXPECT_EQ(c.advance, DataConversion::getHostValueDataLength(c.type, host, options, c.rc == TROBIX_DATA_TRUNC));
  }
}

// Text of characters of every length, a pair and zero bytes read piece by
// piece into CESU-8: the read ends and the pieces, joined by the fall of
// the indicator, give the value. Bytes that are no CESU-8 (0xFE and 0xFF,
// old six-byte forms, continuation bytes out of place) end the read at once:
// refused, nothing delivered.
TEST(HostValueDataLength, CesuTextWithFfBytesIsReadInPiecesToItsEnd) {
  // The invalid bytes start right after the first character, so the very first read already meets
  // them.
  const std::string refused("a\xC3\xFF\xFF\x80\x80\x80\x80\xBF\0\xFE\x81\x82\x83\x84\x85" "bc\0", 19);
  {
    unsigned char buffer[8] = {};
    TROBIX_Length indicator = 0;
    HostValue host;
    host.data = buffer;
    host.length = sizeof buffer;
    host.indicator = &indicator;
    ConversionOptions options;
    options.readOffset = 1;
    DatabaseValue value;
    value.data = reinterpret_cast<const unsigned char*>(refused.data());
    value.size = static_cast<TROBIX_Length>(refused.size());
    EXPECT_EQ(TROBIX_NOT_OK, DataConversion::convertColumnarDatabaseToHostValue(TypeCode_NVARCHAR, value,
                                                                                 TROBIX_HOSTTYPE_CESU8, host, options));
  }
  // Without the literal's own terminator these are 16 bytes; the size of 17 takes it in, so the
  // value ends in two zero bytes. That is ten UTF-16 code units, the pair counting two.
  const std::string payload("a\xC3\xA9\xE2\x82\xAC\0\xED\xA0\xBD\xED\xB8\x80" "bc\0", 17);
  // Six bytes are the least that hold a surrogate pair in CESU-8. Each further length cuts the
  // text at other places.
  for (TROBIX_Length length = 6; length <= 10; ++length) {
    for (bool terminate : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + " bytes" + (terminate ? ", terminated" : ""));
      if (terminate && length == 6) continue;  // no room for a six-byte sequence
      // Exactly as large as the announced room, so a write past the room also leaves the
      // allocation.
      std::vector<unsigned char> buffer(static_cast<std::size_t>(length));
      TROBIX_Length indicator = 0;
      HostValue host;
      host.data = buffer.data();
      host.length = length;
      host.indicator = &indicator;
      TROBIX_Length delivered = -1;
      ConversionOptions options;
      options.terminateString = terminate;
      options.delivered = &delivered;
      DatabaseValue value;
      value.data = reinterpret_cast<const unsigned char*>(payload.data());
      value.size = static_cast<TROBIX_Length>(payload.size());
      std::string joined;
      // The last cut piece, kept back because its buffer alone does not say how many of its bytes
      // are text. The next read tells, and -1 in `pendingIndicator` means that no piece is
      // waiting.
      std::string pending;
      TROBIX_Length pendingIndicator = -1;
      TROBIX_Length position = 1;
      bool done = false;
      // The value has ten code units and each round must advance by at least one, so 40 rounds are
      // ample; the limit only stops a read that would not end.
      for (int round = 0; round < 40 && !done; ++round) {
        options.readOffset = position;
        const TROBIX_Retcode rc = DataConversion::convertColumnarDatabaseToHostValue(
            TypeCode_NVARCHAR, value, TROBIX_HOSTTYPE_CESU8, host, options);
        ASSERT_TRUE(rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) << rc << " at position " << position;
        // The indicator counts the bytes left from the read position, so its fall between two
        // reads is what the earlier piece delivered. With six bytes and no terminator the first
        // piece is a, U+00E9 and U+20AC. The indicator goes from 17 to 11, and six bytes are taken
        // from `pending`.
        if (pendingIndicator != -1) {
          // Must hold before the subtraction: a negative difference would become a huge count in
          // the cast and take the whole buffer, zeroed rest included.
          ASSERT_GT(pendingIndicator, indicator) << "no progress at position " << position;
          joined += pending.substr(0, static_cast<std::size_t>(pendingIndicator - indicator));
        }
        // Asked before the next conversion, which overwrites the buffer, the indicator and
        // `delivered`.
        const TROBIX_Length advance =
            DataConversion::getHostValueDataLength(TROBIX_HOSTTYPE_CESU8, host, options, rc == TROBIX_DATA_TRUNC);
        // The last piece has no successor to measure it by. Its indicator is the exact number of
        // bytes written, without the terminator.
        if (rc == TROBIX_OK) {
          joined += std::string(buffer.begin(), buffer.begin() + indicator);
          done = true;
          break;
        }
        // An advance of 0 would repeat the same read until the round limit and hide where it got
        // stuck.
        ASSERT_GT(advance, 0) << "stalled at position " << position;
        // A copy, since the next round writes into the same buffer.
        pending.assign(buffer.begin(), buffer.end());
        pendingIndicator = indicator;
        // The advance is in code units, as the position is. After the six bytes of the example it
        // is 3, so the next read starts at 4, on U+0000.
        position += advance;
      }
      EXPECT_TRUE(done) << "the read did not end";
      // Compares bytes and not characters, so a zero byte lost or doubled at the seam of two
      // pieces is found as well.
      EXPECT_EQ(payload, joined);
    }
  }
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
