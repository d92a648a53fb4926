/*
 * Checks the text each trace formatter writes by inserting one value into a fresh string stream
 * and comparing the result with text written out by hand. Most tests walk a table of cases through
 * the traced helper, and a scoped trace or a streamed code names the failing row where the text
 * alone would not. String sources are copied to exactly sized heap blocks, so that reading too far
 * can be detected. Two tests leave that pattern: one changes the process time zone and puts it
 * back, the other keeps a stream of its own to set a number base.
 */
#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"

#include <stdlib.h>

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/ios_base.hpp"
#include "viz/base/sstream.hpp"

namespace TROBIX {
namespace {

// What one insertion writes.
template <class V>
std::string traced(const V& value) {
  viz::basic_ostringstream<char, viz::char_traits<char>> os(viz::allocator::global_allocator());
  os << value;
  // The copy ends at the first zero character, so a formatter that wrote a zero byte would show up
  // here as shortened text.
  return std::string(os.c_str());
}

// Built from a range, so zero bytes count: bytes({0x00, 0x41}) has two characters, where a literal
// passed as a C string would end before the first.
std::string bytes(std::initializer_list<unsigned char> b) { return std::string(b.begin(), b.end()); }

TEST(TraceFormatters, Strings) {
  // Each source is given with an explicit length unless it is "-".
  struct Case {
    const char* name;
    TROBIX_StringEncoding encoding;
    // A std::string rather than a C string, because UCS2 sources contain zero bytes that belong to
    // the text.
    std::string text;
    bool sized;
    std::size_t maxlength;
    std::string expected;
  };
  // Worked example for "cesu8 pair": ED A0 BD is D83D and ED B8 80 is DE00, which join to 10000 +
  // (3D << 10) + 200 = 1F600, in UTF-8 F0 9F 98 80. UCS2 does not join pairs, so D83D alone comes
  // out as its own three bytes. A malformed CESU8 sequence ends the output without an ellipsis;
  // the ellipsis stands only for text cut by maxlength, which counts characters and not bytes.
  const Case cases[] = {
      {"utf8 whole despite maxlength", TROBIX_StringEncodingType::UTF8, "abcdefghij", true, 5, "abcdefghij"},
      {"utf8 terminated", TROBIX_StringEncodingType::UTF8, "caf\xC3\xA9", false, 0, "caf\xC3\xA9"},
      {"ascii cut with ellipsis", TROBIX_StringEncodingType::Ascii, "abcdefghij", true, 5, "abcde..."},
      {"ascii exact maxlength", TROBIX_StringEncodingType::Ascii, "abcde", true, 5, "abcde"},
      {"ascii maxlength 0", TROBIX_StringEncodingType::Ascii, "abcdefghij", true, 0, "abcdefghij"},
      {"ascii latin-1", TROBIX_StringEncodingType::Ascii, bytes({'x', 0xE9}), true, 0, bytes({'x', 0xC3, 0xA9})},
      {"ascii terminated", TROBIX_StringEncodingType::Ascii, "abc", false, 0, "abc"},
      {"ascii sized stops at size", TROBIX_StringEncodingType::Ascii, "abcdef", true, 0, "abcdef"},
      {"ucs2 big endian", TROBIX_StringEncodingType::UCS2, bytes({0x00, 0x41, 0x20, 0xAC}), true, 0,
       bytes({'A', 0xE2, 0x82, 0xAC})},
      {"ucs2 little endian", TROBIX_StringEncodingType::UCS2Swapped, bytes({0x41, 0x00, 0xE9, 0x00}), true, 0,
       bytes({'A', 0xC3, 0xA9})},
      {"ucs2 odd last byte ends", TROBIX_StringEncodingType::UCS2, bytes({0x00, 0x41, 0x00}), true, 0, "A"},
      {"ucs2 surrogates one by one", TROBIX_StringEncodingType::UCS2, bytes({0xD8, 0x3D}), true, 0,
       bytes({0xED, 0xA0, 0xBD})},
      {"ucs2 maxlength", TROBIX_StringEncodingType::UCS2, bytes({0, 'a', 0, 'b', 0, 'c'}), true, 2, "ab..."},
      {"cesu8 pair", TROBIX_StringEncodingType::CESU8, bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), true, 0,
       bytes({0xF0, 0x9F, 0x98, 0x80})},
      {"cesu8 two-byte", TROBIX_StringEncodingType::CESU8, bytes({'a', 0xC3, 0xA9}), true, 0, bytes({'a', 0xC3, 0xA9})},
      {"cesu8 lone low surrogate ends", TROBIX_StringEncodingType::CESU8, bytes({'a', 0xED, 0xB8, 0x80, 'b'}), true, 0,
       "a"},
      {"cesu8 high without low ends", TROBIX_StringEncodingType::CESU8, bytes({'a', 0xED, 0xA0, 0xBD, 'b'}), true, 0,
       "a"},
      {"cesu8 high at the end ends", TROBIX_StringEncodingType::CESU8, bytes({'a', 0xED, 0xA0, 0xBD}), true, 0, "a"},
      {"cesu8 cut sequence ends", TROBIX_StringEncodingType::CESU8, bytes({'a', 0xE2, 0x82}), true, 0, "a"},
      {"cesu8 stray continuation ends", TROBIX_StringEncodingType::CESU8, bytes({'a', 0x82, 'b'}), true, 0, "a"},
      {"cesu8 bad continuation ends", TROBIX_StringEncodingType::CESU8, bytes({'a', 0xC3, 'b'}), true, 0, "a"},
      {"cesu8 terminator inside sequence ends", TROBIX_StringEncodingType::CESU8, bytes({'a', 0xE2}), false, 0, "a"},
      {"cesu8 pair counts as one", TROBIX_StringEncodingType::CESU8,
       bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 'x'}), true, 1, bytes({0xF0, 0x9F, 0x98, 0x80, '.', '.', '.'})},
      {"utf16 unsupported", TROBIX_StringEncodingType::UTF16BE, "ab", true, 0, "*** UNSUPPORTED ENCODING(6) ***"},
      {"ucs4 unsupported", TROBIX_StringEncodingType::UCS4LE, "ab", true, 0, "*** UNSUPPORTED ENCODING(9) ***"},
      {"unknown unsupported", TROBIX_StringEncodingType::Unknown, "ab", true, 0, "*** UNSUPPORTED ENCODING(0) ***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy on the heap without a terminator when sized, so ASan sees any over-read.
    std::string storage = c.text;
    // The zero is then the last byte of the block. For 'a', E2 it stands where the first
    // continuation byte belongs, and a reader that skipped ahead to the second one would leave the
    // block.
    if (!c.sized) storage.push_back('\0');
    std::unique_ptr<char[]> heap(new char[storage.size()]);
    std::memcpy(heap.get(), storage.data(), storage.size());
    // The constructor without a length stores the type's own marker for zero-terminated text,
    // which is -1 here and -3 in the interface type below.
    traceencodedstring internal = c.sized ? traceencodedstring(c.encoding, heap.get(), c.text.size())
                                          : traceencodedstring(c.encoding, heap.get());
    internal.setlength(c.maxlength);
    EXPECT_EQ(c.expected, traced(internal));
    // The two types agree except for Ascii: the internal one converts E9 to C3 A9 and obeys
    // maxlength, the interface one does neither. Ascii for the latter has its own test.
    if (c.encoding != TROBIX_StringEncodingType::Ascii) {
      trobix_traceencodedstring external =
          c.sized ? trobix_traceencodedstring(c.encoding, heap.get(), static_cast<TROBIX_Length>(c.text.size()))
                  : trobix_traceencodedstring(c.encoding, heap.get());
      external.setlength(c.maxlength);
      EXPECT_EQ(c.expected, traced(external));
    }
  }
}

TEST(TraceFormatters, InterfaceAsciiIsWrittenUnchangedAndNullAsNull) {
  // The limit of 1 must have no effect and E9 must stay a single byte. The literal is split
  // because "\xE9b" would be read as one longer hexadecimal escape.
  EXPECT_EQ(bytes({'a', 0xE9, 'b'}),
            traced(trobix_traceencodedstring(TROBIX_StringEncodingType::Ascii, "a\xE9" "b", 3).setlength(1)));
  EXPECT_EQ("abc", traced(trobix_traceencodedstring(TROBIX_StringEncodingType::Ascii, "abc")));
  // The null pointer has to be noticed before the length of 4 is used.
  EXPECT_EQ("(null)", traced(traceencodedstring(TROBIX_StringEncodingType::UCS2, nullptr, 4)));
  EXPECT_EQ("(null)", traced(trobix_traceencodedstring(TROBIX_StringEncodingType::UTF8, nullptr)));
  // -1 marks zero-terminated text in the internal type, but here only -3 does, so -1 is reported
  // as an invalid length.
  EXPECT_EQ("*** INVALID LENGTH(-1) ***", traced(trobix_traceencodedstring(TROBIX_StringEncodingType::UTF8, "x", -1)));
}

TEST(TraceFormatters, LongConversionGoesThroughTheBlockWhole) {
  std::string text(1000, 'x');
  // One character that grows to two bytes makes the output 1001 bytes for 1000 of input, so code
  // that mixed up the two lengths would lose the last 'x'.
  text[0] = static_cast<char>(0xE9);
  std::string expected = bytes({0xC3, 0xA9}) + std::string(999, 'x');
  EXPECT_EQ(expected, traced(traceencodedstring(TROBIX_StringEncodingType::Ascii, text.data(), text.size())));
}

TEST(TraceFormatters, Hex) {
  const unsigned char data[] = {0x00, 0x0F, 0xA5, 0xFF};
  EXPECT_EQ("", traced(tracehex(data, 0)));
  EXPECT_EQ("000FA5FF", traced(tracehex(data, 4)));
  // 300 bytes give 600 digits. The two digits of 5A differ, so a swapped or dropped digit anywhere
  // changes the text.
  const std::string big(300, '\x5A');
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "5A";
  EXPECT_EQ(expected, traced(tracehex(big.data(), big.size())));
}

TEST(TraceFormatters, Pointer) {
  int object = 0;
  // The address differs from run to run, so its text is taken from the stream itself and only the
  // brackets are fixed.
  const std::string inner = traced(static_cast<const void*>(&object));
  EXPECT_EQ("[" + inner + "]", traced(tracepointer(&object)));
  EXPECT_NE(std::string::npos, inner.find("x"));
}

// One dump line as written out by hand: offset, bytes, characters.
std::string dumpLine(std::size_t padding, const char* offset, const char* hex, const char* chars) {
  std::string line(padding, ' ');
  std::string body = std::string(offset) + "|" + hex;
  // Seven offset characters, a bar and 16 * 3 - 1 = 47 characters of hex make 55. A full row fills
  // this exactly; a shorter one is padded so that the next bar keeps its column.
  body.resize(55, ' ');
  body += "|";
  body += chars;
  // 55 + 1 for the bar + 16 characters = 72, again padded for a short row.
  body.resize(72, ' ');
  body += "|";
  // Seven blanks follow the last bar, so each line is 80 characters wide, not counting the padding
  // in front and the line end.
  body.resize(80, ' ');
  return line + body + "\n";
}

TEST(TraceFormatters, HexDump) {
  // One byte more than a row, so the largest case needs a second line holding only 0x51, 'Q'.
  unsigned char data[17];
  for (int i = 0; i < 17; ++i) data[i] = static_cast<unsigned char>(0x41 + i);
  // These three bytes probe the character column: 7F is written as it is, while 80 and 1F become
  // dots.
  data[1] = 0x7F;
  data[2] = 0x80;
  data[3] = 0x1F;
  const char* row0hex = "41 7F 80 1F 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50";
  struct Case {
    std::size_t size;
    std::size_t padding;
    std::string expected;
  };
  // Sizes on both sides of the 16-byte row, and an empty buffer, which writes nothing, not even
  // its padding. The second row's offset is hexadecimal: 10 for byte 16.
  const Case cases[] = {
      {0, 2, ""},
      {15, 0, dumpLine(0, "      0", "41 7F 80 1F 45 46 47 48 49 4A 4B 4C 4D 4E 4F", "A\x7F..EFGHIJKLMNO")},
      {16, 1, dumpLine(1, "      0", row0hex, "A\x7F..EFGHIJKLMNOP")},
      {17, 2, dumpLine(2, "      0", row0hex, "A\x7F..EFGHIJKLMNOP") + dumpLine(2, "     10", "51", "Q")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(c.expected, traced(tracebuffer(data, c.size, c.padding)));
  }
  // Offsets above 0xF use upper-case digits.
  std::string big(0x1B0, 'a');
  // 0x1B0 bytes make 27 rows, the last at offset 1A0. The line end in the searched text ties the
  // offset to the start of a row.
  const std::string dump = traced(tracebuffer(big.data(), big.size()));
  EXPECT_NE(std::string::npos, dump.find("\n    1A0|"));
}

TEST(TraceFormatters, TimeStamps) {
  internal::trace_ts unset;
  EXPECT_EQ("", traced(unset));
  internal::trace_ts ts;
  ts.isset = true;
  // The seconds in tv disagree with the calendar fields on purpose: only the microseconds come
  // from tv, filled with zeros to six digits, so 4567 gives 004567.
  ts.tv.tv_sec = 0;
  ts.tv.tv_usec = 4567;
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 are written as 2026 and 01.
  ts.tmval.tm_year = 126;
  ts.tmval.tm_mon = 0;
  ts.tmval.tm_mday = 9;
  ts.tmval.tm_hour = 7;
  ts.tmval.tm_min = 5;
  ts.tmval.tm_sec = 3;
  EXPECT_EQ("2026-01-09 07:05:03.004567", traced(ts));
}

TEST(TraceFormatters, TimeStampsTakeLocalTime) {
  const char* old = getenv("TZ");
  // Copied before setenv, which may invalidate the pointer from getenv. Afterwards old is only
  // compared with null.
  const std::string saved = old != nullptr ? old : "";
  // In this notation the sign points west: UTC+3 is three hours behind UTC, without daylight
  // saving time. That is why three hours are subtracted below.
  setenv("TZ", "UTC+3", 1);
  tzset();
  internal::trace_ts ts;
  internal::settrace_ts(ts);
  ASSERT_TRUE(ts.isset);
  const time_t seconds = ts.tv.tv_sec - 3 * 3600;
  tm expected;
  gmtime_r(&seconds, &expected);
  EXPECT_EQ(expected.tm_hour, ts.tmval.tm_hour);
  // The day is checked as well because the shift can cross midnight: 01:00 UTC is 22:00 on the day
  // before.
  EXPECT_EQ(expected.tm_mday, ts.tmval.tm_mday);
  const std::string now = traced(internal::currenttime_print());
  // 10 for the date, a blank, 8 for the time, a dot and 6 digits make 26, with the dot at index
  // 19.
  EXPECT_EQ(26u, now.size());
  EXPECT_EQ('.', now[19]);
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // Makes the C library read the restored zone, so that later tests in this process do not keep
  // the shifted one.
  tzset();
}

TEST(TraceFormatters, EveryTypeCode) {
  struct Named {
    int code;
    const char* name;
  };
  // Codes 0 to 35 have a nullable twin 128 higher, such as 3 INT and 131 INT_NULL. The codes from
  // 45 on have none, so 173 is invalid although 45 is TABLE.
  const Named named[] = {
    {0, "NULL"},
    {1, "TINYINT"},
    {2, "SMALLINT"},
    {3, "INT"},
    {4, "BIGINT"},
    {5, "DECIMAL"},
    {6, "REAL"},
    {7, "DOUBLE"},
    {8, "CHAR"},
    {9, "VARCHAR1"},
    {10, "NCHAR"},
    {11, "NVARCHAR"},
    {12, "BINARY"},
    {13, "VARBINARY"},
    {14, "DATE"},
    {15, "TIME"},
    {16, "TIMESTAMP"},
    {17, "TIME_TZ"},
    {18, "TIME_LTZ"},
    {19, "TIMESTAMP_TZ"},
    {20, "TIMESTAMP_LTZ"},
    {21, "INTERVAL_YM"},
    {22, "INTERVAL_DS"},
    {23, "ROWID"},
    {24, "UROWID"},
    {25, "CLOB"},
    {26, "NCLOB"},
    {27, "BLOB"},
    {28, "BOOLEAN"},
    {29, "STRING"},
    {30, "NSTRING"},
    {31, "LOCATOR"},
    {32, "NLOCATOR"},
    {33, "BSTRING"},
    {34, "DECIMAL_DIGIT_ARRAY"},
    {35, "VARCHAR2"},
    {45, "TABLE"},
    {51, "TEXT"},
    {52, "SHORTTEXT"},
    {53, "BINTEXT"},
    {55, "ALPHANUM"},
    {61, "LONGDATE"},
    {62, "SECONDDATE"},
    {63, "DAYDATE"},
    {64, "SECONDTIME"},
    {74, "GEOMETRY"},
    {75, "POINT"},
    {128, "NULL_NULL"},
    {129, "TINYINT_NULL"},
    {130, "SMALLINT_NULL"},
    {131, "INT_NULL"},
    {132, "BIGINT_NULL"},
    {133, "DECIMAL_NULL"},
    {134, "REAL_NULL"},
    {135, "DOUBLE_NULL"},
    {136, "CHAR_NULL"},
    {137, "VARCHAR1_NULL"},
    {138, "NCHAR_NULL"},
    {139, "NVARCHAR_NULL"},
    {140, "BINARY_NULL"},
    {141, "VARBINARY_NULL"},
    {142, "DATE_NULL"},
    {143, "TIME_NULL"},
    {144, "TIMESTAMP_NULL"},
    {145, "TIME_TZ_NULL"},
    {146, "TIME_LTZ_NULL"},
    {147, "TIMESTAMP_TZ_NULL"},
    {148, "TIMESTAMP_LTZ_NULL"},
    {149, "INTERVAL_YM_NULL"},
    {150, "INTERVAL_DS_NULL"},
    {151, "ROWID_NULL"},
    {152, "UROWID_NULL"},
    {153, "CLOB_NULL"},
    {154, "NCLOB_NULL"},
    {155, "BLOB_NULL"},
    {156, "BOOLEAN_NULL"},
    {157, "STRING_NULL"},
    {158, "NSTRING_NULL"},
    {159, "LOCATOR_NULL"},
    {160, "NLOCATOR_NULL"},
    {161, "BSTRING_NULL"},
    {162, "DECIMAL_DIGIT_ARRAY_NULL"},
    {163, "VARCHAR2_NULL"},
  };
  // Runs through every byte value, so the gaps are checked too: 36 has no row and must give
  // INVALID(36). A type added to the formatter needs a row here.
  for (int code = 0; code < 256; ++code) {
    std::string expected = "INVALID(" + std::to_string(code) + ")";
    for (const Named& n : named) {
      if (n.code == code) expected = n.name;
    }
    EXPECT_EQ(expected, traced(Communication::Protocol::DataTypeCodeType::fromByte(static_cast<std::uint8_t>(code))))
        << code;
  }
}

TEST(TraceFormatters, PartitionParameters) {
  struct Case {
    int index;
    int function;
    unsigned char type;
    const char* expected;
  };
  // The index is written unchanged, even when negative. Function 1 wraps the type in YEAR and 2 in
  // MONTH, while 0 and 5 leave the bare type name. An unknown type letter is shown by its number,
  // 'x' as 120, inside the function if there is one.
  const Case cases[] = {
      {2, 1, 'D', "2: YEAR(DATE)"},       {3, 2, 's', "3: MONTH(SECONDDATE)"}, {0, 0, '@', "0: LONGDATE"},
      {7, 0, 'M', "7: DECIMAL_FLOAT"},    {1, 0, 'u', "1: SECONDTIME"},        {1, 5, 'V', "1: TEXT"},
      {4, 1, 'x', "4: YEAR(INVALID(120))"}, {-1, 0, 0, "-1: INVALID(0)"},
  };
  for (const Case& c : cases) {
    Communication::Protocol::PartitionParameterInfo info{c.index, static_cast<std::uint8_t>(c.function), c.type, {0, 0}};
    EXPECT_EQ(c.expected, traced(info));
  }
  // letters and names run in parallel, so an entry must be added to both at the same position and
  // the loop bound of 19 raised. Case matters: 'D' is DATE and 'd' is DOUBLE.
  const char letters[] = "@ABCDEFILMRSTVdestu";
  const char* names[] = {"LONGDATE", "ALPHANUM", "FIXED", "FIXEDSTRING", "DATE", "UNITDECFLOAT", "FLOAT",
                         "INT", "SDFLOAT", "DECIMAL_FLOAT", "RAW", "STRING", "TEXT_OLD", "TEXT",
                         "DOUBLE", "DAYDATE", "SECONDDATE", "TIME", "SECONDTIME"};
  for (int i = 0; i < 19; ++i) {
    Communication::Protocol::PartitionParameterInfo info{1, 0, static_cast<std::uint8_t>(letters[i]), {0, 0}};
    EXPECT_EQ(std::string("1: ") + names[i], traced(info));
  }
}

TEST(TraceFormatters, ReturnCodes) {
  struct Case {
    int value;
    const char* expected;
  };
  // The last row holds values next to named ones (6, -1 and 101), so a range test in place of
  // exact values would fail.
  const Case cases[] = {
      {0, "TROBIX_OK"},          {1, "TROBIX_NOT_OK"},        {2, "TROBIX_DATA_TRUNC"},
      {3, "TROBIX_OVERFLOW"},    {4, "TROBIX_SUCCESS_WITH_INFO"}, {5, "TROBIX_BUFFER_FULL"},
      {99, "TROBIX_NEED_DATA"},  {100, "TROBIX_NO_DATA_FOUND"}, {-10909, "TROBIX_INVALID_OBJECT"},
      {6, "INVALID(6)"},         {-1, "INVALID(-1)"},         {101, "INVALID(101)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, traced(static_cast<TROBIX_Retcode>(c.value)));
}

TEST(TraceFormatters, NumbersFollowTheStreamBase) {
  viz::basic_ostringstream<char, viz::char_traits<char>> os(viz::allocator::global_allocator());
  // The base set on the stream stays in force for both insertions: 255 becomes ff and 200 becomes
  // c8. The digits are lower-case here, unlike those of tracehex and the dump.
  os << viz::hex << static_cast<TROBIX_Retcode>(255) << " "
     << Communication::Protocol::DataTypeCodeType::fromByte(200);
  EXPECT_STREQ("INVALID(ff) INVALID(c8)", os.c_str());
}

}  // namespace
}  // namespace TROBIX
