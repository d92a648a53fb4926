/*
 * Checks the shared output routines on small hand-made inputs: length prefixes, the binary copy
 * and packed decimals. Successful calls are compared by return code, bytes and indicator. Refusals
 * run inside conversionErrorOf, which yields the error number to compare; the lambda and that
 * helper must use the same options object, since the failure is recorded there.
 */
#include "Interfaces/TROBIX/impl/conversion/OutputConverterRoutines.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/ConversionErrors.hpp"
#include "testsupport/ConversionErrorNumber.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using testsupport::conversionErrorOf;

// The payload of a plain value; fails the test when the prefix is refused.
PlainPayload payloadOf(const std::vector<unsigned char>& value, TROBIX_Length available) {
  const DataConversion::ConversionOptions options;
  // A NULL value passes this helper as well: its data is null but its size is 0, so isFailed() is
  // false.
  const PlainPayload payload = GenericTypeCodeTraits::getDataAndLengthImpl(
      value.data(), available, Conversion__ERR_STRING_LENGTH_INDICATOR(), options);
  EXPECT_FALSE(payload.isFailed());
  return payload;
}

// The error a refused prefix records; the payload must be the failed one.
int refusalOf(const std::vector<unsigned char>& value, TROBIX_Length available, const viz::error_code& code) {
  DataConversion::ConversionOptions options;
  return conversionErrorOf(options, [&] {
    EXPECT_TRUE(GenericTypeCodeTraits::getDataAndLengthImpl(value.data(), available, code, options).isFailed());
  });
}

TEST(LengthPrefix, FormsAndRefusals) {
  // Sized for the largest case, a five-byte header and 65536 payload bytes; the smaller cases
  // reuse the front of it.
  std::vector<unsigned char> value(5 + 65536, 0);
  const viz::error_code& code = Conversion__ERR_STRING_LENGTH_INDICATOR();
  // A two-byte length, low byte first: 0x012C = 300. With the three header bytes the value needs
  // 303, so 302 available bytes are one too few.
  value[0] = 0xF6;
  value[1] = 0x2C;
  value[2] = 0x01;
  EXPECT_EQ(value.data() + 3, payloadOf(value, 303).data);
  EXPECT_EQ(300, payloadOf(value, 303).size);
  EXPECT_EQ(200401, refusalOf(value, 302, code));
  // A four-byte length of 00 00 01 00, low byte first, is 65536; the payload starts after five
  // bytes.
  const unsigned char big[] = {0xF7, 0x00, 0x00, 0x01, 0x00};
  std::memcpy(value.data(), big, sizeof big);
  EXPECT_EQ(value.data() + 5, payloadOf(value, 5 + 65536).data);
  EXPECT_EQ(65536, payloadOf(value, 5 + 65536).size);
  // The prefix byte counts towards the available bytes: 10 of them leave only 9 for a payload of
  // 10.
  value[0] = 10;
  EXPECT_EQ(200401, refusalOf(value, 10, code));
  for (unsigned b = 248; b <= 254; ++b) {
    value[0] = static_cast<unsigned char>(b);
    EXPECT_EQ(200413, refusalOf(value, 100, Conversion__ERR_WRONG_LENGTH_INDICATOR())) << b;
  }
  // A single available byte is enough for NULL, as no length or payload follows the prefix.
  value[0] = 255;
  EXPECT_EQ(nullptr, payloadOf(value, 1).data);
  EXPECT_EQ(0, payloadOf(value, 1).size);
}

TEST(BinaryCopy, CutsAndChopsBlanks) {
  unsigned char buffer[8] = {};
  TROBIX_Length indicator = 0;
  DataConversion::HostValue host;
  host.data = buffer;
  host.length = 4;
  host.indicator = &indicator;
  DataConversion::ConversionOptions options;
  options.terminateString = true;  // never a terminator for binary
  // Four of six bytes fit; the indicator still reports 6, the length needed for the whole value.
  EXPECT_EQ(TROBIX_DATA_TRUNC,
            GenericOutputConverter::convertToBinary(reinterpret_cast<const unsigned char*>("abcdef"), 6, host, options));
  EXPECT_EQ("abcd", std::string(reinterpret_cast<char*>(buffer), 4));
  EXPECT_EQ(6, indicator);
  options.chopBlanks = true;
  // Four bytes would fit uncut, so the indicator of 2 shows that the blanks were removed before
  // counting.
  EXPECT_EQ(TROBIX_OK,
            GenericOutputConverter::convertToBinary(reinterpret_cast<const unsigned char*>("ab  "), 4, host, options));
  EXPECT_EQ(2, indicator);
}

TEST(PackedDecimal, DigitsIntoTheDescribedFormat) {
  unsigned char buffer[8];
  TROBIX_Length indicator = 0;
  DataConversion::HostValue host;
  host.data = buffer;
  host.indicator = &indicator;
  struct Case {
    std::vector<unsigned char> digits;
    int exponent;
    bool negative;
    TROBIX_Length descriptor;
    // Built with an explicit length where the bytes begin with 0x00, since a plain literal would
    // end there.
    std::string expected;
    TROBIX_Retcode rc;
  };
  // In order: 123.45 fills precision 5, scale 2 exactly; -7.5 in precision 4, scale 1 gets a
  // leading pad nibble and the sign D; 1.234 at scale 2 loses its last digit and reports
  // truncation.
  const Case cases[] = {
      {{1, 2, 3, 4, 5}, -2, false, 0x40000502, "\x12\x34\x5C", TROBIX_OK},
      {{7, 5}, -1, true, 0x40000401, std::string("\x00\x07\x5D", 3), TROBIX_OK},
      {{1, 2, 3, 4}, -3, false, 0x40000502, std::string("\x00\x12\x3C", 3), TROBIX_DATA_TRUNC},
  };
  DataConversion::ConversionOptions options;
  for (const Case& c : cases) {
    // A non-zero fill exposes bytes the routine fails to clear before it ORs the digits in.
    std::memset(buffer, 0x77, sizeof buffer);
    // The descriptor travels in the length here, so the count that the previous case left in the
    // indicator plays no part.
    host.length = c.descriptor;
    PackedDecimalFormat f;
    EXPECT_EQ(TROBIX_OK, GenericOutputConverter::checkIndicatorAndLength(host.length, host.indicator, f, options));
    EXPECT_EQ(c.rc, GenericOutputConverter::translateDecimalOutputData(c.digits.data(), c.digits.size(), c.exponent,
                                                                       c.negative, host, f, false, options));
    EXPECT_EQ(c.expected, std::string(reinterpret_cast<char*>(buffer), c.expected.size()));
    EXPECT_EQ(static_cast<TROBIX_Length>(c.expected.size()), indicator);
  }
  const unsigned char digits[] = {1, 2, 3, 4, 5};
  PackedDecimalFormat f5;
  f5.precision = 5;
  f5.scale = 2;
  f5.outputLength = 3;
  std::memset(buffer, 0x77, sizeof buffer);
  // 1234.5 has four integer digits, but precision 5, scale 2 has room for three. The fill byte
  // checked afterwards shows that the overflow was found before writing.
  EXPECT_EQ(200403, conversionErrorOf(options, [&] {
              return GenericOutputConverter::translateDecimalOutputData(digits, 5, -1, false, host, f5, false, options);
            }));
  EXPECT_EQ(0x77, buffer[0]);
}

TEST(PackedDecimal, DescriptorChecks) {
  TROBIX_Length indicator = 0;
  DataConversion::ConversionOptions options;
  PackedDecimalFormat f;
  // Neither the length 5 nor the indicator 0 carries the marker; a null indicator must give the
  // same error.
  EXPECT_EQ(200411, conversionErrorOf(options, [&] {
              return GenericOutputConverter::checkIndicatorAndLength(5, &indicator, f, options);
            }));
  EXPECT_EQ(200411, conversionErrorOf(options, [&] {
              return GenericOutputConverter::checkIndicatorAndLength(5, nullptr, f, options);
            }));
  // Precision 10, scale 0 packs into (10 + 2) / 2 = 6 bytes, so a buffer of 5 is refused and one
  // of 9 accepted.
  indicator = 0x40000A00;
  EXPECT_EQ(200410, conversionErrorOf(options, [&] {
              return GenericOutputConverter::checkIndicatorAndLength(5, &indicator, f, options);
            }));
  EXPECT_EQ(TROBIX_OK, GenericOutputConverter::checkIndicatorAndLength(9, &indicator, f, options));
  EXPECT_EQ(10, f.precision);
  // With the descriptor in the indicator, the output length is the whole buffer of 9 and not the
  // packed 6.
  EXPECT_EQ(9, f.outputLength);
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
