/*
 * Feeds bound parameter values through the partition key hashing and compares each outcome with a
 * reference hash of the text the key should have, or expects no result for values that have no
 * such text. The rendered text is not inspected itself: a wrong, missing or extra character shows
 * up as a different lookup2 value. A table of host type, column and expected text drives
 * ParseInfo::computeHash, and two further tests cover integers by digit count and the step from
 * row to row in bound arrays. The last test checks the length functions in Conversion directly,
 * because a text's bytes can be read only once its length is known.
 */
#include "Interfaces/TROBIX/impl/topology/PartitionKeyText.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/conversion/ValueMetaData.hpp"
#include "Interfaces/TROBIX/impl/statement/ParseInfo.hpp"
#include "testsupport/Lookup2Reference.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace {

using testsupport::lookup2;

// Must differ from the indicators the tables use for real, among them -1, -2, -3 and -5. The tests
// turn it into a null indicator pointer, so the number itself does not reach the code under test.
constexpr TROBIX_Length kNoIndicator = -1000;  // the binding has no indicator array

// Copies the object's memory as it lies, so a value has the host's own byte order, just as an
// application's bound variable would. T has to be trivially copyable, since memcpy runs no
// constructor.
template <typename T>
std::string bytesOf(T value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(&bytes[0], &value, sizeof value);
  return bytes;
}

// A DECIMAL(p, q) length code as buffer lengths and indicators carry it.
constexpr TROBIX_Length decimalCode(unsigned p, unsigned q) { return 0x40000000 + 256 * p + q; }

// The six 16-bit fields and the 32-bit fraction make 16 bytes, the buffer length given in the
// table. The casts do not check ranges, which lets rows pass a year of -5 or a second of 65535.
// The fraction counts billionths of a second: 100 becomes .0000001 in a text with seven decimals.
std::string timestamp(int y, int mo, int d, int h, int mi, int s, std::uint32_t fraction) {
  SQL_TIMESTAMP_STRUCT ts{static_cast<std::int16_t>(y), static_cast<std::uint16_t>(mo), static_cast<std::uint16_t>(d),
                          static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(mi), static_cast<std::uint16_t>(s),
                          fraction};
  return bytesOf(ts);
}

// Three 16-bit fields, six bytes in all, with no time of day; the timestamp texts expected for
// such a value end in 00:00:00.
std::string date(int y, int mo, int d) {
  SQL_DATE_STRUCT value{static_cast<std::int16_t>(y), static_cast<std::uint16_t>(mo), static_cast<std::uint16_t>(d)};
  return bytesOf(value);
}

// "12" as UCS-2 of the given byte order.
std::string ucs2(const std::string& ascii, bool le) {
  // Works for ASCII input alone, because the high byte of each unit is written as zero. "42"
  // becomes 34 00 32 00 in little-endian order and 00 34 00 32 in big-endian order. Indicators in
  // the table count these bytes, not characters, so " 42" needs an indicator of 6.
  std::string out;
  for (char c : ascii) {
    out += le ? c : '\0';
    out += le ? '\0' : c;
  }
  return out;
}

// One row describes both sides of a check: the first fields build the bound value, the middle ones
// the column and the key, and the last two the expected outcome. Rows use positional
// initialization, so a field inserted or moved here shifts the meaning of the values in the table.
struct KeyCase {
  const char* name;
  TROBIX_HostType type;
  std::string value;
  TROBIX_Length indicator;  // kNoIndicator: none; else, for text, usually the byte count
  // A byte count, except for packed decimals, where it holds a decimalCode like the indicator:
  // decimalCode(5, 1) is 0x40000000 + 1281, for five digits with one decimal. A packed row whose
  // indicator is a plain 3, or announces 30 digits where the buffer has 4, is expected to give no
  // text.
  TROBIX_Length buflen;
  char attribute;
  int length;    // the column's precision
  // 32767 stands for a column without a fixed scale: the integer 7 then gives "7", while the text
  // "12" gives none. A scale equal to the precision, 10 and 10, gives none for an integer either.
  int fraction;  // the column's scale
  // Drops trailing blanks of character keys, so "AB  " is hashed as "AB" when set and with its
  // blanks when not. Number texts do not depend on it: " 42 " gives "42" with the flag off.
  bool trimming;
  // 0 hashes the whole value, 1 the year and 2 the month of a date. The month has no leading zero,
  // so 2024-05-06 gives "5". The value 3 is a function without a rendering, and that row expects
  // none.
  int function;
  const char* text;  // the text the server hashes; null: none, the row is not routed
  // Needed where the expected text contains a zero byte: for 00 FF 10 strlen would stop at once
  // and compare with the hash of an empty text. As the last member with a default, it can be left
  // out of the other rows.
  std::size_t textLength = 0;  // for texts with zero bytes; 0: strlen
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values with zero bytes are built with an explicit size, as a bare literal would end at the first
// zero. In packed decimals each half byte is a digit and the last one is the sign: 01 23 4C is
// 1234, 01 23 4D is -1234, and a sign of 9 gives no text. With one decimal, 12 34 5C is 1234.5 and
// becomes "1234.500" on a column of scale 3.
std::vector<KeyCase> keyCases() {
  // Lies above U+FFFF, so CESU-8 writes it as two surrogates of three bytes each. U+1F600 splits
  // into D83D and DE00, which become ED A0 BD and ED B8 80: four input bytes turn into six hashed
  // ones.
  const std::string utf8Grin = "\xF0\x9F\x98\x80";  // U+1F600
  // The expected texts are canonical, so that equal keys written differently hash alike. Numbers
  // are filled up to the column's scale (7 gives "7.00" at scale 2), leading zeros and a plus go,
  // and a negative zero loses its sign. Digits that do not fit the scale are not rounded away:
  // 12.345 at scale 2 gives none. Dates, in contrast, are cut: .987654321 becomes .9876543 with
  // seven decimals and vanishes for a seconds column.
  return {
      // Integer host values.
      {"UINT8 max", TROBIX_HOSTTYPE_UINT8, bytesOf(std::uint64_t{18446744073709551615u}), kNoIndicator, 8, 'I', 19, 0,
       false, 0, "18446744073709551615"},
      {"INT8 min", TROBIX_HOSTTYPE_INT8, bytesOf(std::int64_t{INT64_MIN}), kNoIndicator, 8, 'I', 19, 0, false, 0,
       "-9223372036854775808"},
      {"INT1 -1", TROBIX_HOSTTYPE_INT1, bytesOf(std::int8_t{-1}), 1, 1, 'I', 3, 0, false, 0, "-1"},
      {"UINT1 255", TROBIX_HOSTTYPE_UINT1, bytesOf(std::uint8_t{255}), kNoIndicator, 1, 'I', 3, 0, false, 0, "255"},
      {"INT2 7 FIXED(10,2)", TROBIX_HOSTTYPE_INT2, bytesOf(std::int16_t{7}), kNoIndicator, 2, 'B', 10, 2, false, 0,
       "7.00"},
      {"INT2 -7 FIXED(10,2)", TROBIX_HOSTTYPE_INT2, bytesOf(std::int16_t{-7}), kNoIndicator, 2, 'B', 10, 2, false, 0,
       "-7.00"},
      {"INT2 7 FIXED(10,0)", TROBIX_HOSTTYPE_INT2, bytesOf(std::int16_t{7}), kNoIndicator, 2, 'B', 10, 0, false, 0, "7"},
      {"INT2 7 floating FIXED", TROBIX_HOSTTYPE_INT2, bytesOf(std::int16_t{7}), kNoIndicator, 2, 'B', 10, 32767, false,
       0, "7"},
      {"INT2 7 fraction = length", TROBIX_HOSTTYPE_INT2, bytesOf(std::int16_t{7}), kNoIndicator, 2, 'B', 10, 10, false,
       0, nullptr},
      {"INT2 7 fraction beyond any column", TROBIX_HOSTTYPE_INT2, bytesOf(std::int16_t{7}), kNoIndicator, 2, 'B', 30000,
       20000, false, 0, nullptr},
      {"INT4 7 FIXED(38,36)", TROBIX_HOSTTYPE_INT4, bytesOf(std::int32_t{7}), kNoIndicator, 4, 'B', 38, 36, false, 0,
       "7.000000000000000000000000000000000000"},
      {"INT8 on a FLOAT column", TROBIX_HOSTTYPE_INT8, bytesOf(std::int64_t{7}), kNoIndicator, 8, 'F', 0, 0, false, 0,
       nullptr},
      {"INT4 on a FLOAT column", TROBIX_HOSTTYPE_INT4, bytesOf(std::int32_t{-70}), kNoIndicator, 4, 'F', 0, 0, false,
       0, "-70"},
      {"UINT4 on a STRING column", TROBIX_HOSTTYPE_UINT4, bytesOf(std::uint32_t{4000000000u}), kNoIndicator, 4, 'S',
       10, 0, false, 0, "4000000000"},
      // Doubles.
      {"DOUBLE 3.0", TROBIX_HOSTTYPE_DOUBLE, bytesOf(3.0), kNoIndicator, 8, 'I', 10, 0, false, 0, "3"},
      {"DOUBLE -0.0", TROBIX_HOSTTYPE_DOUBLE, bytesOf(-0.0), kNoIndicator, 8, 'I', 10, 0, false, 0, "0"},
      {"DOUBLE 3.5", TROBIX_HOSTTYPE_DOUBLE, bytesOf(3.5), kNoIndicator, 8, 'I', 10, 0, false, 0, nullptr},
      {"DOUBLE 3e10", TROBIX_HOSTTYPE_DOUBLE, bytesOf(3.0e10), kNoIndicator, 8, 'I', 10, 0, false, 0, nullptr},
      {"DOUBLE NaN", TROBIX_HOSTTYPE_DOUBLE, bytesOf(kNaN), kNoIndicator, 8, 'I', 10, 0, false, 0, nullptr},
      {"DOUBLE 3.0 FIXED(10,2)", TROBIX_HOSTTYPE_DOUBLE, bytesOf(3.0), kNoIndicator, 8, 'B', 10, 2, false, 0, nullptr},
      {"DOUBLE 3.0 FIXED(10,0)", TROBIX_HOSTTYPE_DOUBLE, bytesOf(3.0), kNoIndicator, 8, 'B', 10, 0, false, 0, "3"},
      {"DOUBLE 3.0 STRING", TROBIX_HOSTTYPE_DOUBLE, bytesOf(3.0), kNoIndicator, 8, 'S', 10, 0, false, 0, "3"},
      // Integer text: canonical, or none.
      {"ASCII ' 42 '", TROBIX_HOSTTYPE_ASCII, " 42 ", 4, 10, 'I', 10, 0, false, 0, "42"},
      {"ASCII tab 42 LF", TROBIX_HOSTTYPE_ASCII, "\t42\n", 4, 10, 'I', 10, 0, false, 0, "42"},
      {"ASCII '4 2'", TROBIX_HOSTTYPE_ASCII, "4 2", 3, 10, 'I', 10, 0, false, 0, nullptr},
      {"ASCII '1-2'", TROBIX_HOSTTYPE_ASCII, "1-2", 3, 10, 'I', 10, 0, false, 0, nullptr},
      {"ASCII '--1'", TROBIX_HOSTTYPE_ASCII, "--1", 3, 10, 'I', 10, 0, false, 0, nullptr},
      {"ASCII '+7'", TROBIX_HOSTTYPE_ASCII, "+7", 2, 10, 'I', 10, 0, false, 0, "7"},
      {"ASCII '007'", TROBIX_HOSTTYPE_ASCII, "007", 3, 10, 'I', 10, 0, false, 0, "7"},
      {"ASCII '-007'", TROBIX_HOSTTYPE_ASCII, "-007", 4, 10, 'I', 10, 0, false, 0, "-7"},
      {"ASCII '-0'", TROBIX_HOSTTYPE_ASCII, "-0", 2, 10, 'I', 10, 0, false, 0, "0"},
      {"ASCII '-'", TROBIX_HOSTTYPE_ASCII, "-", 1, 10, 'I', 10, 0, false, 0, nullptr},
      {"ASCII '12.0' on INT", TROBIX_HOSTTYPE_ASCII, "12.0", 4, 10, 'I', 10, 0, false, 0, nullptr},
      {"ASCII empty", TROBIX_HOSTTYPE_ASCII, "", 0, 10, 'I', 10, 0, false, 0, nullptr},
      {"ASCII blanks", TROBIX_HOSTTYPE_ASCII, "   ", 3, 10, 'I', 10, 0, false, 0, nullptr},
      {"ASCII zero-terminated", TROBIX_HOSTTYPE_ASCII, std::string("42\0" "9", 4), -3, 4, 'I', 10, 0, false, 0, "42"},
      {"CESU-8 text on INT", TROBIX_HOSTTYPE_CESU8, "-15", 3, 10, 'I', 10, 0, false, 0, "-15"},
      {"UCS-2 BE ' 42'", TROBIX_HOSTTYPE_UCS2_BE, ucs2(" 42", false), 6, 10, 'I', 10, 0, false, 0, "42"},
      {"UCS-2 LE '-7 '", TROBIX_HOSTTYPE_UCS2_LE, ucs2("-7 ", true), 6, 10, 'I', 10, 0, false, 0, "-7"},
      {"UCS-2 LE digit with a high byte", TROBIX_HOSTTYPE_UCS2_LE, std::string("1\0" "2\x01", 4), 4, 10, 'I', 10, 0,
       false, 0, nullptr},
      // Decimal text.
      {"ASCII 12.5 FIXED(10,2)", TROBIX_HOSTTYPE_ASCII, "12.5", 4, 10, 'B', 10, 2, false, 0, "12.50"},
      {"ASCII .5 FIXED(10,2)", TROBIX_HOSTTYPE_ASCII, ".5", 2, 10, 'B', 10, 2, false, 0, "0.50"},
      {"ASCII -.5 FIXED(10,2)", TROBIX_HOSTTYPE_ASCII, "-.5", 3, 10, 'B', 10, 2, false, 0, "-0.50"},
      {"ASCII -0.00 FIXED(10,2)", TROBIX_HOSTTYPE_ASCII, "-0.00", 5, 10, 'B', 10, 2, false, 0, "0.00"},
      {"ASCII +012 FIXED(10,2)", TROBIX_HOSTTYPE_ASCII, "+012", 4, 10, 'B', 10, 2, false, 0, "12.00"},
      {"ASCII 12. FIXED(10,2)", TROBIX_HOSTTYPE_ASCII, "12.", 3, 10, 'B', 10, 2, false, 0, "12.00"},
      {"ASCII 12.345 FIXED(10,2)", TROBIX_HOSTTYPE_ASCII, "12.345", 6, 10, 'B', 10, 2, false, 0, nullptr},
      {"ASCII 1a FIXED(10,2)", TROBIX_HOSTTYPE_ASCII, "1a", 2, 10, 'B', 10, 2, false, 0, nullptr},
      {"ASCII . FIXED(10,2)", TROBIX_HOSTTYPE_ASCII, ".", 1, 10, 'B', 10, 2, false, 0, nullptr},
      {"ASCII 12 FIXED(10,0)", TROBIX_HOSTTYPE_ASCII, "12", 2, 10, 'B', 10, 0, false, 0, "12"},
      {"ASCII 12 floating FIXED", TROBIX_HOSTTYPE_ASCII, "12", 2, 10, 'B', 10, 32767, false, 0, nullptr},
      {"UCS-2 BE 1.5 FIXED(10,2)", TROBIX_HOSTTYPE_UCS2_BE, ucs2("1.5", false), 6, 10, 'B', 10, 2, false, 0, "1.50"},
      {"UCS-2 LE 1.5 FIXED(10,3)", TROBIX_HOSTTYPE_UCS2_LE, ucs2("1.5", true), 6, 10, 'B', 10, 3, false, 0, "1.500"},
      // Packed decimals.
      {"packed 01 23 4C FIXED(10,2)", TROBIX_HOSTTYPE_DECIMAL, "\x01\x23\x4C", decimalCode(4, 0), decimalCode(4, 0),
       'B', 10, 2, false, 0, "1234.00"},
      {"packed 01 23 4C INT", TROBIX_HOSTTYPE_DECIMAL, "\x01\x23\x4C", decimalCode(4, 0), decimalCode(4, 0), 'I', 10, 0,
       false, 0, "1234"},
      {"packed 01 23 4D INT", TROBIX_HOSTTYPE_DECIMAL, "\x01\x23\x4D", decimalCode(4, 0), decimalCode(4, 0), 'I', 10, 0,
       false, 0, "-1234"},
      {"packed 1234.5 FIXED(10,3)", TROBIX_HOSTTYPE_DECIMAL, "\x12\x34\x5C", decimalCode(5, 1), decimalCode(5, 1), 'B',
       10, 3, false, 0, "1234.500"},
      {"packed 1234.5 INT", TROBIX_HOSTTYPE_DECIMAL, "\x12\x34\x5C", decimalCode(5, 1), decimalCode(5, 1), 'I', 10, 0,
       false, 0, nullptr},
      {"packed zero FIXED(5,0)", TROBIX_HOSTTYPE_DECIMAL, std::string("\x00\x00\x0C", 3), decimalCode(5, 0),
       decimalCode(5, 0), 'B', 5, 0, false, 0, "0"},
      {"packed -0 FIXED(5,2)", TROBIX_HOSTTYPE_DECIMAL, std::string("\x00\x0D", 2), decimalCode(2, 0),
       decimalCode(2, 0), 'B', 5, 2, false, 0, "0.00"},
      {"packed scale above the column's", TROBIX_HOSTTYPE_DECIMAL, "\x12\x34\x5C", decimalCode(5, 1),
       decimalCode(5, 1), 'B', 10, 0, false, 0, nullptr},
      {"packed sign nibble 9", TROBIX_HOSTTYPE_DECIMAL, "\x01\x23\x49", decimalCode(4, 0), decimalCode(4, 0), 'I', 10,
       0, false, 0, nullptr},
      {"packed untagged indicator", TROBIX_HOSTTYPE_DECIMAL, "\x01\x23\x4C", 3, decimalCode(4, 0), 'I', 10, 0, false,
       0, nullptr},
      {"packed wider than its buffer", TROBIX_HOSTTYPE_DECIMAL, "\x01\x23\x4C", decimalCode(30, 0), decimalCode(4, 0),
       'I', 10, 0, false, 0, nullptr},
      // Character text as CESU-8.
      {"ASCII E9 STRING", TROBIX_HOSTTYPE_ASCII, "\xE9", 1, 10, 'S', 10, 0, false, 0, "\xC3\xA9"},
      {"UTF-8 C3 A9 STRING", TROBIX_HOSTTYPE_UTF8, "\xC3\xA9", 2, 10, 'S', 10, 0, false, 0, "\xC3\xA9"},
      {"UTF-8 U+1F600 TEXT", TROBIX_HOSTTYPE_UTF8, utf8Grin, 4, 10, 'V', 10, 0, false, 0,
       "\xED\xA0\xBD\xED\xB8\x80"},
      {"UTF-8 malformed", TROBIX_HOSTTYPE_UTF8, "\xC3\x28", 2, 10, 'S', 10, 0, false, 0, nullptr},
      {"UCS-2 BE AB", TROBIX_HOSTTYPE_UCS2_BE, ucs2("AB", false), 4, 10, 'C', 10, 0, false, 0, "AB"},
      {"UCS-2 LE AB", TROBIX_HOSTTYPE_UCS2_LE, ucs2("AB", true), 4, 10, 'S', 10, 0, false, 0, "AB"},
      {"UCS-2 LE e-acute", TROBIX_HOSTTYPE_UCS2_LE, std::string("\xE9\x00", 2), 2, 10, 'S', 10, 0, false, 0,
       "\xC3\xA9"},
      {"UCS-2 half a unit", TROBIX_HOSTTYPE_UCS2_LE, std::string("A\0B", 3), 3, 10, 'S', 10, 0, false, 0, nullptr},
      {"'AB  ' chopped", TROBIX_HOSTTYPE_ASCII, "AB  ", 4, 10, 'S', 10, 0, true, 0, "AB"},
      {"'AB  ' kept", TROBIX_HOSTTYPE_ASCII, "AB  ", 4, 10, 'S', 10, 0, false, 0, "AB  "},
      {"UCS-2 'AB  ' chopped", TROBIX_HOSTTYPE_UCS2_BE, ucs2("AB  ", false), 8, 10, 'S', 10, 0, true, 0, "AB"},
      {"empty STRING", TROBIX_HOSTTYPE_ASCII, "", 0, 10, 'S', 10, 0, false, 0, ""},
      {"STRING indicator -5", TROBIX_HOSTTYPE_ASCII, "AB", -5, 10, 'S', 10, 0, false, 0, nullptr},
      // Raw bytes.
      {"BINARY RAW", TROBIX_HOSTTYPE_BINARY, std::string("\x00\xFF\x10", 3), 3, 3, 'R', 3, 0, false, 0, "\x00\xFF\x10",
       3},
      {"BINARY STRING", TROBIX_HOSTTYPE_BINARY, "ab", 2, 2, 'S', 3, 0, false, 0, "ab"},
      {"BINARY zero-terminated", TROBIX_HOSTTYPE_BINARY, std::string("ab\0", 3), -3, 3, 'R', 3, 0, false, 0, nullptr},
      {"BINARY TEXT", TROBIX_HOSTTYPE_BINARY, "ab", 2, 2, 'V', 3, 0, false, 0, nullptr},
      // Dates.
      {"LONGDATE text", TROBIX_HOSTTYPE_ASCII, "2023-11-05 17:45:30.987654321", 29, 40, '@', 27, 7, false, 0,
       "2023-11-05 17:45:30.9876543"},
      {"SECONDDATE text", TROBIX_HOSTTYPE_UTF8, " 2023-11-05 17:45:30.987654321  ", 32, 40, 's', 19, 0, false, 0,
       "2023-11-05 17:45:30"},
      {"LONGDATE 20231105", TROBIX_HOSTTYPE_ASCII, "20231105", 8, 10, '@', 27, 7, false, 0,
       "2023-11-05 00:00:00.0000000"},
      {"SECONDDATE 20231105", TROBIX_HOSTTYPE_ASCII, "20231105", 8, 10, 's', 19, 0, false, 0, "2023-11-05 00:00:00"},
      {"LONGDATE 16 digits", TROBIX_HOSTTYPE_ASCII, "2024010203040599", 16, 20, '@', 27, 7, false, 0,
       "2024-01-02 03:04:05.0000000"},
      {"LONGDATE six digits", TROBIX_HOSTTYPE_ASCII, "240102", 6, 10, '@', 27, 7, false, 0, nullptr},
      {"LONGDATE seven digits", TROBIX_HOSTTYPE_ASCII, "2024010", 7, 10, '@', 27, 7, false, 0, nullptr},
      {"LONGDATE no date", TROBIX_HOSTTYPE_ASCII, "tomorrow", 8, 10, '@', 27, 7, false, 0, nullptr},
      {"UCS-2 LE LONGDATE digits", TROBIX_HOSTTYPE_UCS2_LE, ucs2("20240102", true), 16, 20, '@', 27, 7, false, 0,
       "2024-01-02 00:00:00.0000000"},
      {"UCS-2 BE SECONDDATE text", TROBIX_HOSTTYPE_UCS2_BE, ucs2("2024-01-02 03:04:05", false), 38, 40, 's', 19, 0,
       false, 0, "2024-01-02 03:04:05"},
      {"year of a text", TROBIX_HOSTTYPE_ASCII, "2024-05-06", 10, 10, '@', 27, 7, false, 1, "2024"},
      {"month of a text", TROBIX_HOSTTYPE_ASCII, "2024-05-06", 10, 10, 's', 19, 0, false, 2, "5"},
      {"unknown extraction", TROBIX_HOSTTYPE_ASCII, "2024-05-06", 10, 10, '@', 27, 7, false, 3, nullptr},
      {"ODBC TIMESTAMP LONGDATE", TROBIX_HOSTTYPE_ODBCTIMESTAMP, timestamp(2024, 5, 6, 7, 8, 9, 100), kNoIndicator, 16,
       '@', 27, 7, false, 0, "2024-05-06 07:08:09.0000001"},
      {"ODBC TIMESTAMP SECONDDATE", TROBIX_HOSTTYPE_ODBCTIMESTAMP, timestamp(2023, 11, 5, 17, 45, 30, 987654321),
       kNoIndicator, 16, 's', 19, 0, false, 0, "2023-11-05 17:45:30"},
      {"ODBC TIMESTAMP month", TROBIX_HOSTTYPE_ODBCTIMESTAMP, timestamp(2023, 11, 5, 17, 45, 30, 0), kNoIndicator, 16,
       's', 19, 0, false, 2, "11"},
      // Fields printed as they are, as "%.4d" and "%.2d" would.
      {"ODBC TIMESTAMP odd fields", TROBIX_HOSTTYPE_ODBCTIMESTAMP, timestamp(-5, 13, 99, 100, 7, 65535, 4294967295u),
       kNoIndicator, 16, '@', 27, 7, false, 0, "-0005-13-99 100:07:65535.42949672"},
      {"ODBC TIMESTAMP negative year", TROBIX_HOSTTYPE_ODBCTIMESTAMP, timestamp(-5, 1, 2, 0, 0, 0, 0), kNoIndicator,
       16, '@', 27, 7, false, 1, "-5"},
      {"ODBC DATE LONGDATE", TROBIX_HOSTTYPE_ODBCDATE, date(2024, 5, 6), kNoIndicator, 6, '@', 27, 7, false, 0,
       "2024-05-06 00:00:00.0000000"},
      {"ODBC DATE SECONDDATE", TROBIX_HOSTTYPE_ODBCDATE, date(2024, 5, 6), kNoIndicator, 6, 's', 19, 0, false, 0,
       "2024-05-06 00:00:00"},
      {"ODBC DATE year", TROBIX_HOSTTYPE_ODBCDATE, date(2024, 5, 6), kNoIndicator, 6, 's', 19, 0, false, 1, "2024"},
      // Pairs no form renders.
      {"ODBC TIME LONGDATE", TROBIX_HOSTTYPE_ODBCTIME, std::string(6, '\0'), kNoIndicator, 6, '@', 27, 7, false, 0,
       nullptr},
      {"INT4 ALPHANUM", TROBIX_HOSTTYPE_INT4, bytesOf(std::int32_t{42}), kNoIndicator, 4, 'A', 10, 0, false, 0, nullptr},
      {"INT4 DATE", TROBIX_HOSTTYPE_INT4, bytesOf(std::int32_t{42}), kNoIndicator, 4, 'D', 10, 0, false, 0, nullptr},
      {"ASCII DOUBLE column", TROBIX_HOSTTYPE_ASCII, "42", 2, 4, 'd', 10, 0, false, 0, nullptr},
  };
}

// Builds a binding, a key description and a column from each row, then checks the return value
// before the hash, because the hash means something only after success. A row that wrongly gives
// no text ends the whole test through ASSERT_TRUE; a wrong hash is reported and the loop goes on.
TEST(PartitionKeyText, EveryKeyRendersTheServersTextOrNone) {
  // The reference agrees with the published value of the empty input.
  ASSERT_EQ(0xBD49D10Du, lookup2(""));
  viz::allocator& allocator = viz::allocator::global_allocator();
  // Shared by the rows on purpose of one call after another: text left behind by one conversion
  // must not leak into the hash of the next.
  viz::string scratch(allocator);
  // The range-based loop keeps the returned vector alive until it ends. That matters because the
  // parameter below points into the row's value instead of owning a copy made here.
  for (KeyCase& c : keyCases()) {
    SCOPED_TRACE(c.name);
    TROBIX_Length indicator = c.indicator;
    // An empty value is bound as a null data pointer, so a length of zero has to be handled
    // without reading through the pointer. The indicator is passed by address from the local copy,
    // or left out altogether for kNoIndicator.
    Parameter param(c.type, false, c.value.empty() ? nullptr : &c.value[0],
                    c.indicator == kNoIndicator ? nullptr : &indicator, c.buflen, 64, false);
    Communication::Protocol::PartitionParameterInfo info{};
    info.parameterIndex = 1;
    info.attributeType = static_cast<std::uint8_t>(c.attribute);
    Conversion::ValueMetaData column;
    column.length = c.length;
    column.fraction = static_cast<Conversion::ParamFractionType>(c.fraction);
    // A start value other than zero serves two checks. After a refusal it must still be there, and
    // after success it must be gone without trace, since the expected hash depends on the text
    // alone.
    std::uint32_t hash = 0x5EED;
    const bool rendered = ParseInfo::computeHash(hash, info, param, c.trimming, 0, 0, column, c.function, scratch);
    if (c.text == nullptr) {
      EXPECT_FALSE(rendered);
      EXPECT_EQ(0x5EEDu, hash) << "an unusable value leaves the hash alone";
      continue;
    }
    ASSERT_TRUE(rendered);
    const std::string text(c.text, c.textLength != 0 ? c.textLength : std::strlen(c.text));
    EXPECT_EQ(lookup2(text), hash) << "expected the hash of \"" << text << "\"";
  }
}

// Integers are written two digits a step: every digit count, each side of
// every power of ten, and a fraction long enough to run past one hashed
// group of twelve bytes.
TEST(PartitionKeyText, IntegersOfEveryDigitCount) {
  // The extremes are listed by hand because the loop below does not reach them. INT64_MIN is the
  // delicate one: its magnitude has no positive counterpart in the same type.
  std::vector<std::int64_t> values = {INT64_MIN, INT64_MAX, INT32_MIN, INT32_MAX};
  for (std::int64_t power = 1;; power *= 10) {
    // For power 10 this adds 9, 10, 11, -10 and -9, so the change from one digit to two is crossed
    // for both signs. The first pass, with power 1, also brings in zero.
    for (std::int64_t v : {power - 1, power, power + 1, -power, -(power - 1)}) values.push_back(v);
    // Leaves before the multiplication in the loop header could overflow. INT64_MAX / 10 is about
    // 9.2e17, so 1e17 is still multiplied, and 1e18, the last power with 19 digits, is used and
    // then ends the loop.
    if (power > INT64_MAX / 10) break;
  }
  // With 15 decimals even a one-digit value makes 17 characters, more than the twelve bytes of a
  // group. With 0 the text has no decimal point at all.
  for (int fraction : {0, 2, 15}) {
    for (std::int64_t value : values) {
      std::string expected = std::to_string(value);
      if (fraction > 0) expected += "." + std::string(static_cast<std::size_t>(fraction), '0');
      SCOPED_TRACE(expected);
      std::uint32_t hash = 0;
      // Calls the integer routine directly, without the choice by host type and column in
      // ParseInfo::computeHash. A precision of 38 leaves room for the 15 decimals.
      Parameter wide(TROBIX_HOSTTYPE_INT8, false, &value, nullptr, 8, 64, false);
      ASSERT_TRUE(compute_hash_integer(hash, wide, 0, 0, 38, fraction));
      EXPECT_EQ(lookup2(expected), hash);
      // The same number must hash alike from a four-byte binding. Values outside that range are
      // skipped, which also keeps the cast below from changing them.
      if (value < INT32_MIN || value > INT32_MAX) continue;
      std::int32_t narrow = static_cast<std::int32_t>(value);
      Parameter four(TROBIX_HOSTTYPE_INT4, false, &narrow, nullptr, 4, 64, false);
      ASSERT_TRUE(compute_hash_integer(hash, four, 0, 0, 38, fraction));
      EXPECT_EQ(lookup2(expected), hash);
    }
  }
}

// Row-wise and column-wise arrays, and values bound by address, read the
// row they are asked for.
TEST(PartitionKeyText, RowsOfEveryBinding) {
  viz::string scratch(viz::allocator::global_allocator());
  Conversion::ValueMetaData column;
  column.length = 10;
  Communication::Protocol::PartitionParameterInfo info{};
  info.attributeType = 'I';
  // Values of one, two and three digits, so reading the wrong element changes the text. With a row
  // size of 0 the elements follow one another at the buffer length of four bytes.
  std::int32_t columnwise[3] = {5, 66, 777};
  Parameter ints(TROBIX_HOSTTYPE_INT4, false, columnwise, nullptr, 4, 64, false);
  // Indicator and text lie side by side, as in row-wise binding. Both addresses given to the
  // parameter belong to the first row, and passing sizeof(Row) moves both by the same distance:
  // row 2 finds the indicator 3 together with "333".
  struct Row {
    std::int64_t indicator;
    char text[8];
  } rows[3] = {{1, "1"}, {2, "22"}, {3, "333"}};
  Parameter texts(TROBIX_HOSTTYPE_ASCII, false, rows[0].text, &rows[0].indicator, 8, 64, false);
  // The final constructor argument, true, makes the data an array of pointers to texts instead of
  // the texts themselves. The lengths still form an array of their own, one per row, with 4 for
  // "-777" including its sign.
  const char* pointers[3] = {"9", "88", "-777"};
  TROBIX_Length lengths[3] = {1, 2, 4};
  Parameter byAddress(TROBIX_HOSTTYPE_ASCII, false, pointers, lengths, 8, 64, true);
  // Indexed by row first and then by binding, in the order integers, row-wise texts, texts by
  // address.
  const char* expected[3][3] = {{"5", "1", "9"}, {"66", "22", "88"}, {"777", "333", "-777"}};
  for (std::int64_t row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    std::uint32_t hash = 0;
    ASSERT_TRUE(ParseInfo::computeHash(hash, info, ints, false, row, 0, column, 0, scratch));
    EXPECT_EQ(lookup2(expected[row][0]), hash);
    ASSERT_TRUE(ParseInfo::computeHash(hash, info, texts, false, row, sizeof(Row), column, 0, scratch));
    EXPECT_EQ(lookup2(expected[row][1]), hash);
    ASSERT_TRUE(ParseInfo::computeHash(hash, info, byAddress, false, row, 0, column, 0, scratch));
    EXPECT_EQ(lookup2(expected[row][2]), hash);
  }
}

// The bytes make the ways of finding a length disagree: up to the zero there are 4, in the whole
// buffer 6, and without trailing blanks 2. An indicator of -3 searches for the zero but stays
// within the buffer, so a buffer of 3 gives 3; a buffer length of 0 sets no limit.
TEST(PartitionKeyText, TextLengthsByTheCommonRule) {
  const unsigned char text[] = {'A', 'B', ' ', ' ', 0, 'Z'};
  struct Case {
    const char* name;
    TROBIX_Length indicator;  // kNoIndicator: none
    TROBIX_Length buflen;
    // Decides between searching for the zero and taking the buffer length when there is no
    // indicator. The rows with -3 leave it false and still expect the search.
    bool terminated;
    bool padded;
    bool ok;
    TROBIX_Length length;
  } cases[] = {
      {"indicator", 3, 6, false, false, true, 3},
      {"indicator, padded", 4, 6, false, true, true, 2},
      {"terminated", -3, 6, false, false, true, 4},
      {"terminated, no zero in the buffer", -3, 3, false, false, true, 3},
      {"terminated, unlimited", -3, 0, false, false, true, 4},
      {"no indicator, terminate", kNoIndicator, 6, true, false, true, 4},
      {"no indicator, buffer", kNoIndicator, 6, false, false, true, 6},
      {"NULL", -1, 6, false, false, false, 0},
      {"data at execute", -2, 6, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TROBIX_Length indicator = c.indicator;
    // No case expects -99, so a call that reports success without setting the length is noticed.
    TROBIX_Length length = -99;
    ASSERT_EQ(c.ok, Conversion::ascii_datalength(text, c.indicator == kNoIndicator ? nullptr : &indicator, c.buflen,
                                                 length, c.terminated, c.padded));
    if (c.ok) {
      EXPECT_EQ(c.length, length);
    }
  }
  // UCS-2: blanks in the byte order of the text; a zero unit only at an even offset.
  const unsigned char le[] = {'A', 0, ' ', 0, ' ', 0, 0, 'x', 0, 0};
  // Read in the wrong order, the blank 00 20 would be U+2000 and stay in place, so the expected
  // length of 2 depends on the byte order flag. The final unit, 20 00, lies beyond the six bytes
  // the indicator covers.
  const unsigned char be[] = {0, 'A', 0, ' ', 0, ' ', ' ', 0};
  TROBIX_Length indicator = 6;
  TROBIX_Length length = 0;
  ASSERT_TRUE(Conversion::ucs2_datalength(le, &indicator, 10, length, false, true, true));
  EXPECT_EQ(2, length);
  ASSERT_TRUE(Conversion::ucs2_datalength(be, &indicator, 8, length, false, true, false));
  EXPECT_EQ(2, length);
  indicator = 7;  // cut to whole units before the blanks go
  ASSERT_TRUE(Conversion::ucs2_datalength(be, &indicator, 8, length, false, true, false));
  EXPECT_EQ(2, length);
  // Bytes 5 and 6 are both zero but belong to different units, the second blank and the unit 00
  // 78. A search by single bytes would stop there; going by whole units finds the terminator at
  // offset 8. The blanks count this time because padding is off.
  indicator = -3;
  ASSERT_TRUE(Conversion::ucs2_datalength(le, &indicator, 10, length, false, false, true));
  EXPECT_EQ(8, length);
}

}  // namespace
}  // namespace TROBIX
