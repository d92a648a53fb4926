/*
 * Feeds raw DOUBLE and REAL bytes to the converters and checks the three things a caller sees: the
 * return code, the bytes left in the host buffer and the indicator. The fixture owns the buffer,
 * the indicator and the options, and its convert helper prepares them again before each value, so
 * one test can run many conversions in a row. Error cases go through conversionErrorOf, which
 * yields the number of the error a call raised. The last test puts a decimal-comma locale in force
 * and sends numbers both ways, to text and from text, to show that neither direction follows it.
 */
#include "Interfaces/TROBIX/impl/conversion/FloatOutputConverter.hpp"

#include <cfloat>
#include <clocale>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/StringOutputConverter.hpp"
#include "testsupport/ConversionErrorNumber.hpp"
#include "viz/base/impl/locale/locale_named_test_support.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using testsupport::conversionErrorOf;

// The host value points into the fixture itself, so buffer and indicator show the result of the
// latest conversion until the next one starts.
class FloatConverterTest : public ::testing::Test {
 protected:
  FloatConverterTest() {
    host.data = buffer;
    host.indicator = &indicator;
  }
  TROBIX_Retcode fromDouble(double v, TROBIX_HostType type, TROBIX_Length length = 32) {
    return convert<DoubleOutputConverter<7>>(v, type, length);
  }
  TROBIX_Retcode fromReal(float v, TROBIX_HostType type, TROBIX_Length length = 32) {
    return convert<RealOutputConverter<6>>(v, type, length);
  }
  // The buffer is filled with 0x77 before each call, which lets a test prove that a failed
  // conversion wrote nothing. The value goes in as its own memory bytes, which match the wire's
  // little-endian form on a little-endian machine. The indicator is not reset and keeps its last
  // value if a call leaves it alone.
  template <class Converter, class V>
  TROBIX_Retcode convert(V v, TROBIX_HostType type, TROBIX_Length length) {
    unsigned char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    std::memset(buffer, 0x77, sizeof buffer);
    host.length = length;
    return Converter::convert(type, bytes, sizeof v, host, options);
  }
  // Copies instead of casting the pointer: the buffer is a plain byte array with no promise of
  // alignment for T.
  template <class T>
  T stored() const {
    T v;
    std::memcpy(&v, buffer, sizeof v);
    return v;
  }
  std::string bytes(std::size_t n) const { return std::string(reinterpret_cast<const char*>(buffer), n); }

  unsigned char buffer[64];
  TROBIX_Length indicator = 0;
  DataConversion::HostValue host;
  DataConversion::ConversionOptions options;
};

TEST_F(FloatConverterTest, IntegersKeepTheirLimitsAndReportDroppedFractions) {
  // The fraction is cut toward zero, not rounded: 126.9 gives 126 and -1.5 gives -1, both with the
  // truncation code.
  EXPECT_EQ(TROBIX_DATA_TRUNC, fromDouble(126.9, TROBIX_HOSTTYPE_INT1));
  EXPECT_EQ(126, stored<std::int8_t>());
  EXPECT_EQ(TROBIX_OK, fromDouble(127.0, TROBIX_HOSTTYPE_INT1));
  EXPECT_EQ(TROBIX_DATA_TRUNC, fromDouble(-1.5, TROBIX_HOSTTYPE_INT4));
  EXPECT_EQ(-1, stored<std::int32_t>());
  // Negative zero compares equal to zero, so it passes the lower limit of the unsigned types.
  EXPECT_EQ(TROBIX_OK, fromDouble(-0.0, TROBIX_HOSTTYPE_UINT4));
  EXPECT_EQ(TROBIX_OK, fromDouble(-0.0, TROBIX_HOSTTYPE_UINT8));
  EXPECT_EQ(0u, stored<std::uint64_t>());
  // The largest double below 2^63 is 2^63 - 1024, and the largest below 2^64 is 2^64 - 2048. Both
  // must still convert without loss.
  EXPECT_EQ(TROBIX_OK, fromDouble(9.2233720368547748e18, TROBIX_HOSTTYPE_INT8));
  EXPECT_EQ(9223372036854774784LL, stored<std::int64_t>());
  EXPECT_EQ(TROBIX_OK, fromDouble(1.8446744073709550e19, TROBIX_HOSTTYPE_UINT8));
  EXPECT_EQ(18446744073709549568ULL, stored<std::uint64_t>());
  // -2^63 is a power of two, so a float holds it exactly, and it is the lowest value allowed.
  EXPECT_EQ(TROBIX_OK, fromReal(-9223372036854775808.0f, TROBIX_HOSTTYPE_INT8));
  EXPECT_EQ(INT64_MIN, stored<std::int64_t>());
  struct Overflow {
    double v;
    TROBIX_HostType type;
    const char* text;
  };
  // The range is tested before the fraction is cut: 127.5 overflows INT1 although its whole part
  // 127 would fit, and -0.5 overflows UINT4 although it would become 0. The text is the value as
  // the error reports it, with six significant digits.
  const Overflow overflows[] = {
      {127.5, TROBIX_HOSTTYPE_INT1, "127.5"},       {128.0, TROBIX_HOSTTYPE_INT1, "128"},
      {-0.5, TROBIX_HOSTTYPE_UINT4, "-0.5"},        {9223372036854775808.0, TROBIX_HOSTTYPE_INT8, "9.22337E+18"},
      {18446744073709551616.0, TROBIX_HOSTTYPE_UINT8, "1.84467E+19"},
      {NAN, TROBIX_HOSTTYPE_INT4, "NAN"},
  };
  for (const Overflow& o : overflows) {
    DataConversion::ConversionError e;
    // The error object lives for one turn of the loop, so the pointer in the shared options is
    // cleared again right after the call.
    options.error = &e;
    EXPECT_EQ(TROBIX_OVERFLOW, fromDouble(o.v, o.type)) << o.text;
    options.error = nullptr;
    EXPECT_EQ(TROBIX_OVERFLOW, e.getReturnCode());
    EXPECT_STREQ(o.text, e.getValue());
    // An overflow leaves the host buffer as it was.
    EXPECT_EQ(0x77, buffer[0]);
  }
  // These floats lie exactly one above the integer limits. A float cannot hold 2^31 - 1 and rounds
  // it to 2^31, so a range test done in float would let 2147483648 through.
  EXPECT_EQ(200403, conversionErrorOf(options, [&] { fromReal(2147483648.0f, TROBIX_HOSTTYPE_INT4); }));
  EXPECT_EQ(200403, conversionErrorOf(options, [&] { fromReal(4294967296.0f, TROBIX_HOSTTYPE_UINT4); }));
  EXPECT_EQ(200403, conversionErrorOf(options, [&] { fromReal(18446744073709551616.0f, TROBIX_HOSTTYPE_UINT8); }));
}

TEST_F(FloatConverterTest, EveryFloatConverts) {
  EXPECT_EQ(TROBIX_OK, fromDouble(FLT_MAX, TROBIX_HOSTTYPE_FLOAT));
  EXPECT_EQ(FLT_MAX, stored<float>());
  EXPECT_EQ(TROBIX_OK, fromDouble(FLT_MIN, TROBIX_HOSTTYPE_FLOAT));
  EXPECT_EQ(FLT_MIN, stored<float>());
  // 1.0e-30 has no exact float, yet the result is TROBIX_OK: rounding to the nearest float is not
  // reported as truncation.
  EXPECT_EQ(TROBIX_OK, fromDouble(1.0e-30, TROBIX_HOSTTYPE_FLOAT));
  // The smallest float above zero is about 1.4e-45. 1e-46 is less than half of that and becomes 0,
  // which counts as a lost value.
  EXPECT_EQ(TROBIX_DATA_TRUNC, fromDouble(1e-46, TROBIX_HOSTTYPE_FLOAT));
  EXPECT_EQ(0.0f, stored<float>());
  // FLT_MAX is about 3.4028e38, so 3.5e38 lies just beyond it.
  EXPECT_EQ(200403, conversionErrorOf(options, [&] { fromDouble(3.5e38, TROBIX_HOSTTYPE_FLOAT); }));
  EXPECT_EQ(200403, conversionErrorOf(options, [&] { fromDouble(INFINITY, TROBIX_HOSTTYPE_FLOAT); }));
  EXPECT_EQ(TROBIX_OK, fromReal(0.5f, TROBIX_HOSTTYPE_DOUBLE));
  EXPECT_EQ(0.5, stored<double>());
}

TEST_F(FloatConverterTest, Text) {
  struct Case {
    double v;
    const char* text;
  };
  // The cases sit around the switch between the two notations. 1e15 and 1e-15 are on the limits
  // and take the exponent form, while 2e-15 is just inside and is written with 15 decimals.
  // Trailing zeros go, and so does a bare point, so 2.0 gives "2".
  const Case cases[] = {{123.456, "123.456000000000003"}, {1e15, "1E+15"}, {1e-15, "1E-15"},
                        {2e-15, "0.000000000000002"},     {0.0, "0"},       {2.0, "2"},
                        {-0.1, "-0.1"}};
  for (const Case& c : cases) {
    EXPECT_EQ(TROBIX_OK, fromDouble(c.v, TROBIX_HOSTTYPE_ASCII));
    EXPECT_EQ(std::string(c.text), bytes(std::strlen(c.text)));
    EXPECT_EQ(static_cast<TROBIX_Length>(std::strlen(c.text)), indicator);
  }
  // The float nearest to 0.1 is shown with its own digits, not as "0.1": two characters and 15
  // decimals make the 17 compared here.
  EXPECT_EQ(TROBIX_OK, fromReal(0.1f, TROBIX_HOSTTYPE_ASCII));
  EXPECT_EQ("0.100000001490116", bytes(17));
  // Four bytes hold three characters and the terminator. The indicator still tells the full
  // length, 19 for "123.456000000000003", so a caller can see how much room the text needs.
  options.terminateString = true;
  EXPECT_EQ(TROBIX_DATA_TRUNC, fromDouble(123.456, TROBIX_HOSTTYPE_ASCII, 4));
  EXPECT_EQ(std::string("123\0", 4), bytes(4));
  EXPECT_EQ(19, indicator);
}

TEST_F(FloatConverterTest, PackedFormatsCutAndReportLostDigits) {
  // The length carries precision 5 and scale 2. Five digits and the sign fill three bytes: 1.999
  // is cut to 001.99 and packed as 00 19 9C, with C for plus and D for minus.
  EXPECT_EQ(TROBIX_DATA_TRUNC, fromDouble(1.999, TROBIX_HOSTTYPE_DECIMAL, 0x40000502));
  EXPECT_EQ(std::string("\x00\x19\x9C", 3), bytes(3));
  EXPECT_EQ(TROBIX_OK, fromDouble(-2.5, TROBIX_HOSTTYPE_DECIMAL, 0x40000502));
  EXPECT_EQ(std::string("\x00\x25\x0D", 3), bytes(3));
  // With two of five digits behind the point, three are left in front, and 1234 needs four.
  EXPECT_EQ(200403, conversionErrorOf(options, [&] { fromDouble(1234.0, TROBIX_HOSTTYPE_DECIMAL, 0x40000502); }));
  // The binary 0.1 is 0.1000000000000000055..., its float 0.100000001490...:
  // cut at the scale, with the digits cut reported.
  EXPECT_EQ(TROBIX_DATA_TRUNC, fromDouble(0.1, TROBIX_HOSTTYPE_QIV_PACKED_8_3, 8));
  EXPECT_EQ(std::string("\0\0\0\0\0\0\x10\x0C", 8), bytes(8));
  // 0.125 is exact in binary and ends at the third decimal, so nothing is cut and no truncation is
  // reported.
  EXPECT_EQ(TROBIX_OK, fromDouble(0.125, TROBIX_HOSTTYPE_QIV_PACKED_8_3, 8));
  EXPECT_EQ(std::string("\0\0\0\0\0\0\x12\x5C", 8), bytes(8));
  EXPECT_EQ(TROBIX_DATA_TRUNC, fromReal(0.1f, TROBIX_HOSTTYPE_QIV_PACKED_8_3, 8));
  EXPECT_EQ(std::string("\0\0\0\0\0\0\x10\x0C", 8), bytes(8));
  EXPECT_EQ(200410, conversionErrorOf(options, [&] { fromDouble(0.1, TROBIX_HOSTTYPE_QIV_PACKED_8_3, 7); }));
  EXPECT_EQ(200403, conversionErrorOf(options, [&] { fromDouble(NAN, TROBIX_HOSTTYPE_DECIMAL, 0x40000502); }));
}

TEST_F(FloatConverterTest, DecimalTargetsOfDoubleOnly) {
  // A decimal float target must be 8 or 16 bytes long; 12 is refused before the value matters.
  EXPECT_EQ(200414, conversionErrorOf(options, [&] { fromDouble(1.0, TROBIX_HOSTTYPE_DECFLOAT_IBM, 12); }));
  EXPECT_EQ(TROBIX_OK, fromDouble(1.0, TROBIX_HOSTTYPE_DECFLOAT_INTEL, 16));
  EXPECT_EQ(16, indicator);
  // For a DOUBLE the NaN itself is the error, while a REAL is refused for this host type even with
  // the plain value 1.
  EXPECT_EQ(200404, conversionErrorOf(options, [&] { fromDouble(NAN, TROBIX_HOSTTYPE_ODBCNUMERIC, 19); }));
  EXPECT_EQ(200412, conversionErrorOf(options, [&] { fromReal(1.0f, TROBIX_HOSTTYPE_ODBCNUMERIC, 19); }));
}

TEST_F(FloatConverterTest, DispatchOfPlainDoubleAndReal) {
  const unsigned char nullDouble[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  DataConversion::DatabaseValue v;
  v.data = nullDouble;
  v.size = 8;
  host.length = 8;
  EXPECT_EQ(TROBIX_OK,
            DataConversion::convertDatabaseToHostValue(TypeCode_DOUBLE, v, TROBIX_HOSTTYPE_DOUBLE, host, options));
  EXPECT_EQ(-1, indicator);
  // Plain REAL values go to their translator, here none: refused.
  EXPECT_EQ(200400, conversionErrorOf(options, [&] {
              DataConversion::convertDatabaseToHostValue(TypeCode_REAL, v, TROBIX_HOSTTYPE_DOUBLE, host, options);
            }));
  // The columnar path does not read 0xFF bytes as NULL for a REAL: they form a NaN, which arrives
  // as a NaN double.
  EXPECT_EQ(TROBIX_OK, DataConversion::convertColumnarDatabaseToHostValue(TypeCode_REAL, v, TROBIX_HOSTTYPE_DOUBLE,
                                                                          host, options));
  EXPECT_TRUE(std::isnan(stored<double>()));
}

// The C library keeps the search path of a named locale it loaded from
// LOCPATH (built by __argz_add_sep) for good: a leak of its own, not ours.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:__argz_add_sep\n";
}

// Puts a locale in force on this thread for one scope, as a host program's
// setlocale does for its threads: the C library's number texts follow it
// alike.
class HostLocale {
 public:
  // newlocale gives null when the system lacks the locale. Then the thread's locale is left alone
  // and set() stays false.
  explicit HostLocale(const char* name) : m_locale(newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr))) {
    if (m_locale != static_cast<locale_t>(nullptr)) m_before = uselocale(m_locale);
    m_set = m_before != static_cast<locale_t>(nullptr);
  }
  ~HostLocale() {
    // The order matters: a locale must no longer be in use on the thread when it is freed.
    if (m_set) (void)uselocale(m_before);  // the locale in force before: always valid
    if (m_locale != static_cast<locale_t>(nullptr)) freelocale(m_locale);
  }
  // A copy would restore and free the same locale a second time.
  HostLocale(const HostLocale&) = delete;
  HostLocale& operator=(const HostLocale&) = delete;
  bool set() const { return m_set; }

 private:
  locale_t m_locale;
  locale_t m_before = static_cast<locale_t>(nullptr);
  bool m_set = false;
};

// A program that set a decimal-comma locale reads and writes the wire's "."
// and the same decimals: no conversion follows the process's locale.
TEST_F(FloatConverterTest, ValuesIgnoreTheHostLocale) {
  ASSERT_TRUE(viz::testing_locale::namedLocaleAvailable("de_DE.UTF-8"));
  const HostLocale german("de_DE.UTF-8");
  ASSERT_TRUE(german.set());
  char probe[16];
  (void)std::snprintf(probe, sizeof probe, "%.1f", 1.5);  // the locale is in force
  // Without this probe the test could pass under a locale that still writes a point and would
  // prove nothing.
  ASSERT_STREQ("1,5", probe);

  const struct {
    bool real;
    double value;
    const char* text;
  } texts[] = {{false, 1.5, "1.5"},        {true, 1.5, "1.5"},         {false, -0.1, "-0.1"},
               {true, 0.25, "0.25"},       {false, 1e15, "1E+15"},     {false, 1.25e-20, "1.25E-20"},
               {true, -1048576.0, "-1048576"},    {false, 123456.5, "123456.5"}};
  for (const auto& c : texts) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TROBIX_OK, c.real ? fromReal(static_cast<float>(c.value), TROBIX_HOSTTYPE_ASCII, 64)
                                : fromDouble(c.value, TROBIX_HOSTTYPE_ASCII, 64));
    EXPECT_EQ(c.text, bytes(static_cast<std::size_t>(indicator)));
  }
  // DECIMAL(10,3): 0000001.500
  const std::string onePointFive("\x00\x00\x00\x01\x50\x0C", 6);
  EXPECT_EQ(TROBIX_OK, fromDouble(1.5, TROBIX_HOSTTYPE_DECIMAL, 0x40000A03));
  EXPECT_EQ(onePointFive, bytes(6));
  EXPECT_EQ(TROBIX_OK, fromReal(1.5f, TROBIX_HOSTTYPE_DECIMAL, 0x40000A03));
  EXPECT_EQ(onePointFive, bytes(6));

  // Each value is exact in a float too, so the same list serves both targets. The hexadecimal form
  // 0x1.8p1 is 1.5 times 2, which is 3.
  const struct {
    const char* text;
    double value;
  } numbers[] = {{"1.5", 1.5}, {" -2.25", -2.25}, {"+1e3", 1000.0}, {"0x1.8p1", 3.0}, {"-0.0625", -0.0625}};
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.text);
    const std::string text(c.text);
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const auto size = static_cast<TROBIX_Length>(text.size());
    host.length = 8;
    EXPECT_EQ(TROBIX_OK, StringOutputConverter<11>::convert(TROBIX_HOSTTYPE_DOUBLE, data, size, host, options));
    EXPECT_EQ(c.value, stored<double>());
    host.length = 4;
    EXPECT_EQ(TROBIX_OK, StringOutputConverter<11>::convert(TROBIX_HOSTTYPE_FLOAT, data, size, host, options));
    EXPECT_EQ(static_cast<float>(c.value), stored<float>());
  }
  // "1,5" is a number to a parser that follows the German locale, so its refusal shows that the
  // locale is ignored. The others have trailing characters, two signs or an exponent without
  // digits.
  for (const char* text : {"1,5", "1.5x", "--1", "+-1", "1e"}) {
    SCOPED_TRACE(text);
    const std::string t(text);
    host.length = 8;
    EXPECT_EQ(200404, conversionErrorOf(options, [&] {
                (void)StringOutputConverter<11>::convert(TROBIX_HOSTTYPE_DOUBLE,
                                                         reinterpret_cast<const unsigned char*>(t.data()),
                                                         static_cast<TROBIX_Length>(t.size()), host, options);
              }));
  }
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
