// The trace line of one parameter value, against lines written out by hand
// under the header
// "INDEX TYPE       AT LENGTH        INDICATOR     DATA".
#include "Interfaces/TROBIX/impl/statement/ParameterTrace.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "viz/base/allocator.hpp"
#include "viz/base/sstream.hpp"

namespace TROBIX {
namespace {

// The record is formatted by its stream operator into a stream on the global allocator. The text
// is copied into the returned string before the stream, and the buffer c_str points to, goes away.
std::string line(const TraceParameterData& record) {
  viz::basic_ostringstream<char, viz::char_traits<char>> os(viz::allocator::global_allocator());
  os << record;
  return os.c_str();
}

std::int32_t g_int = 42;
// Two rows bound column-wise, each with its own entry in g_intIndicators. Row 1 must pick -8, so a
// trace that ignored the row number would show 7 instead.
std::int32_t g_ints[2] = {7, -8};
TROBIX_Length g_intIndicators[2] = {4, 4};
std::int64_t g_int8 = -9000000000LL;
// The x bytes after the zero are there to be seen if the trace ran on to the buffer length of 10
// instead of stopping at the terminator.
char g_text[10] = {'a', 'b', 'c', 0, 'x', 'x', 'x', 'x', 'x', 'x'};
// No terminator follows these eight characters, so a trace of them has to be bounded by a length:
// 5 from kOutText's buffer, or 3 from the indicator given with the putData piece.
char g_hello[8] = {'h', 'e', 'l', 'l', 'o', 'w', 'o', 'r'};
// Each byte has a zero half, so a hex dump that dropped leading zeros would give AB0C instead of
// 0AB00C.
unsigned char g_bytes[3] = {0x0A, 0xB0, 0x0C};
// Packed decimal with one digit per half byte and the sign in the last one: 00000123456 and C. The
// trace shows these half bytes as they are and places no decimal point.
unsigned char g_decimal[6] = {0x00, 0x00, 0x01, 0x23, 0x45, 0x6C};
SQL_DATE_STRUCT g_date = {2024, 2, 3};
SQL_TIMESTAMP_STRUCT g_stamp = {1999, 12, 31, 23, 59, 58, 123456789};
double g_double = 2.5;
// Two characters, a zero unit and one stray byte. kUcs2 covers the first 6 bytes, so its
// terminator lies inside the buffer. kUcs2Odd covers 3 bytes, which is one whole unit and half of
// the next.
unsigned char g_ucs2[7] = {'h', 0, 'i', 0, 0, 0, 'x'};

TROBIX_Length g_four = 4;
TROBIX_Length g_three = 3;
// Negative indicators are codes, not lengths. This one is traced as NTS, and the text then ends at
// its zero unit.
TROBIX_Length g_nts = -3;
TROBIX_Length g_null = -1;
TROBIX_Length g_dae = -2;
// A length announced for data at execute is coded as -100 minus the length, so -105 is traced as
// 5. No data follows in the line, because the value is not in the buffer yet.
TROBIX_Length g_announced = -105;
// A negative value that is none of the known codes. The trace shows the number and a marker and
// must not take it for a length.
TROBIX_Length g_invalid = -4;
TROBIX_Length g_twenty = 20;
// Precision and scale are packed into the low bytes: 10 * 256 + 2 is traced as (10, 2).
TROBIX_Length g_decimalCode = 0x40000000 + 10 * 256 + 2;
TROBIX_Length g_lobcopy = -8;

// The parameters are given the addresses of the variables above, not their values. Changing one of
// those variables changes each line that uses it: g_int serves kInt, kNull and kInvalid, and g_nts
// three text parameters.
const Parameter kInt(TROBIX_HOSTTYPE_INT4, false, &g_int, &g_four, 0, 0, false);
const Parameter kInts(TROBIX_HOSTTYPE_INT4, false, g_ints, g_intIndicators, 0, 0, false);
const Parameter kInt8NoIndicator(TROBIX_HOSTTYPE_INT8, false, &g_int8, nullptr, 0, 0, false);
const Parameter kNts(TROBIX_HOSTTYPE_ASCII, true, g_text, &g_nts, 10, 0, false);
const Parameter kNull(TROBIX_HOSTTYPE_INT4, false, &g_int, &g_null, 0, 0, false);
const Parameter kDae(TROBIX_HOSTTYPE_ASCII, false, g_text, &g_dae, 10, 0, false);
const Parameter kAnnounced(TROBIX_HOSTTYPE_ASCII, false, g_text, &g_announced, 10, 0, false);
const Parameter kInvalid(TROBIX_HOSTTYPE_INT4, false, &g_int, &g_invalid, 0, 0, false);
const Parameter kBinary(TROBIX_HOSTTYPE_BINARY, false, g_bytes, &g_three, 3, 0, false);
// The same code is passed as the indicator and as the buffer length. The line still shows a length
// of 6, the bytes that 10 digits and a sign half byte need: 11 halves, rounded up to 6 bytes.
const Parameter kDecimal(TROBIX_HOSTTYPE_DECIMAL, false, g_decimal, &g_decimalCode, g_decimalCode, 0, false);
const Parameter kDate(TROBIX_HOSTTYPE_ODBCDATE, false, &g_date, nullptr, 0, 0, false);
const Parameter kStamp(TROBIX_HOSTTYPE_ODBCTIMESTAMP, false, &g_stamp, nullptr, 0, 0, false);
const Parameter kDouble(TROBIX_HOSTTYPE_DOUBLE, false, &g_double, nullptr, 0, 0, false);
// The indicator reports 20 bytes but the buffer holds 5. The trace must stop at the buffer's 5
// bytes, which gives 'hello'.
const Parameter kOutText(TROBIX_HOSTTYPE_ASCII, false, g_hello, &g_twenty, 5, 0, false);
// The final 10 in the expected line is the value of the first byte of g_bytes, 0x0A, written as a
// number.
const Parameter kLobCopy(TROBIX_HOSTTYPE_UINT1, false, g_bytes, &g_lobcopy, 0, 0, false);
const Parameter kNotSet;
const Parameter kUcs2(TROBIX_HOSTTYPE_UCS2_LE, true, g_ucs2, &g_nts, 6, 0, false);
// Odd buffer length: the unit cut by its end is not read.
const Parameter kUcs2Odd(TROBIX_HOSTTYPE_UCS2_LE, true, g_ucs2, &g_nts, 3, 0, false);

struct LineCase {
  const char* name;
  TraceParameterData record;
  const char* expected;
};

// The arguments of a record are the index, the parameter, the return code and whether it is an
// input. Two more arguments select either a row and its binding type, or the data and indicator of
// one piece that replace the bound ones. The return code decides what an output line shows: data
// with a truncation mark, N/A after a failure, or no data where no indicator allows a length
// check. The column widths and trailing blanks in the expected lines are part of the check.
TEST(ParameterTrace, LinesOfInputAndOutputValues) {
  const LineCase cases[] = {
      {"int", TraceParameterData(1, &kInt, TROBIX_OK, true),
       "1     INT4          4             4             42"},
      {"row 1 of a column-wise array", TraceParameterData(2, &kInts, TROBIX_OK, true, 1, 0),
       "2     INT4          4             4             -8"},
      {"no indicator", TraceParameterData(3, &kInt8NoIndicator, TROBIX_OK, true),
       "3     INT8          8             NULL POINTER  -9000000000"},
      {"terminated text", TraceParameterData(4, &kNts, TROBIX_OK, true),
       "4     ASCII       T 10            NTS           'abc'"},
      {"null", TraceParameterData(5, &kNull, TROBIX_OK, true), "5     INT4          4             NULL"},
      {"data at execute", TraceParameterData(6, &kDae, TROBIX_OK, true),
       "6     ASCII         10            DATA AT EXEC"},
      {"announced length", TraceParameterData(7, &kAnnounced, TROBIX_OK, true),
       "7     ASCII         10            5            "},
      {"invalid indicator", TraceParameterData(8, &kInvalid, TROBIX_OK, true),
       "8     INT4          4             -4            ***INVALID INDICATOR***"},
      {"binary", TraceParameterData(9, &kBinary, TROBIX_OK, true),
       "9     BINARY        3             3             0AB00C"},
      {"decimal", TraceParameterData(10, &kDecimal, TROBIX_OK, true),
       "10    DECIMAL       6             (10, 2)       PDEC(length=6,val=00000123456C)"},
      {"date", TraceParameterData(11, &kDate, TROBIX_OK, true),
       "11    DATE          6             NULL POINTER  2024-02-03"},
      {"timestamp", TraceParameterData(12, &kStamp, TROBIX_OK, true),
       "12    TIMESTAMP     16            NULL POINTER  1999-12-31 23:59:58.123456789"},
      {"double", TraceParameterData(13, &kDouble, TROBIX_OK, true),
       "13    DOUBLE        8             NULL POINTER  2.5"},
      {"truncated output", TraceParameterData(14, &kOutText, TROBIX_DATA_TRUNC, false),
       "14    ASCII         5             20            'hello' *** TRUNCATED ***"},
      {"failed output", TraceParameterData(15, &kOutText, TROBIX_NOT_OK, false),
       "15    ASCII         5             N/A          "},
      {"output without indicator", TraceParameterData(16, &kDate, TROBIX_OVERFLOW, false),
       "16    DATE          6             NULL POINTER  *** OVERFLOW *** *** NO DATA TRACE (NO INDICATOR FOR LENGTH "
       "CHECK) ***"},
      {"a piece of putData", TraceParameterData(17, &kNts, TROBIX_OK, true, g_hello, &g_three),
       "17    ASCII       T 10            3             'hel'"},
      {"LOB copy", TraceParameterData(18, &kLobCopy, TROBIX_OK, true), "18    UINT1         1             LOB COPY 10"},
      {"not set", TraceParameterData(19, &kNotSet, TROBIX_OK, true), "19    *** NOT SET *** "},
      {"masked", TraceParameterData(20, &kNts, TROBIX_OK, true).mask(true), "20    ASCII       T 10            ***"},
      {"terminated UCS-2", TraceParameterData(21, &kUcs2, TROBIX_OK, true),
       "21    UCS2 (LE)   T 6             NTS           'hi'"},
      {"terminator beyond an odd buffer", TraceParameterData(22, &kUcs2Odd, TROBIX_OK, true),
       "22    UCS2 (LE)   T 3             NTS           'h'"},
  };
  // A mismatch is reported with the case's name and the loop goes on, so one run shows every line
  // that differs.
  for (const LineCase& c : cases) EXPECT_EQ(c.expected, line(c.record)) << c.name;
}

// The word is looked for anywhere in the text and in either case, so PASSWORDS, MYPASSWORD and
// PASSWORD_HASH count as well. Hiding a harmless value is accepted here. The letters must be
// adjacent, though: "PASS, WORD" does not match.
TEST(ParameterTrace, StatementsThatNameAPasswordHaveSecretValues) {
  const struct {
    const char* text;
    bool secret;
  } cases[] = {
      {"ALTER USER U PASSWORD ?", true},
      {"insert into accounts (name, password) values (?, ?)", true},
      {"UPDATE A SET \"Password\"=?", true},
      {"password", true},
      {"SELECT * FROM PASSWORDS WHERE ID = ?", true},
      {"UPDATE T SET MYPASSWORD = ?", true},
      {"UPDATE USERS SET USER_PASSWORD = ? WHERE ID = ?", true},
      {"INSERT INTO T (PASSWORD_HASH) VALUES (?)", true},
      // Statements that take a secret without the word PASSWORD.
      {"ALTER PSE P SET OWN CERTIFICATE ?", true},
      {"CREATE CREDENTIAL FOR COMPONENT ? PURPOSE ? TYPE ? USING ?", true},
      {"ALTER SYSTEM SET ENCRYPTION ROOT KEY ?", true},
      {"INSERT INTO T VALUES (?)", false},
      {"SELECT PASS, WORD FROM T WHERE ID = ?", false},
      {"PASSWOR", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.secret, isSecretStatementText(c.text, std::char_traits<char>::length(c.text))) << c.text;
  }
  // Only the given length counts.
  EXPECT_FALSE(isSecretStatementText("PASSWORD", 7));
}

// The text in each encoding, each unit written out by hand.
std::string encoded(const std::string& ascii, TROBIX_StringEncoding encoding) {
  std::string out;
  for (char c : ascii) {
    switch (encoding) {
      // For ASCII characters the high byte is zero, so both little-endian encodings give the same
      // bytes: 'A' becomes 0x41 0x00. The braces build a string of two characters, the zero
      // included.
      case TROBIX_StringEncodingType::UCS2LE:
      case TROBIX_StringEncodingType::UTF16LE: out += std::string{c, '\0'}; break;
      case TROBIX_StringEncodingType::UCS2BE: out += std::string{'\0', c}; break;
      // ASCII, UTF-8 and CESU-8 all write an ASCII character as its own single byte.
      default: out += c; break;
    }
  }
  return out;
}

// The copy made from c_str ends at the first zero byte. UCS-2 text written through unconverted
// would therefore come back cut short and fail the comparison.
std::string sqlLine(const TracedSqlText& text) {
  viz::basic_ostringstream<char, viz::char_traits<char>> os(viz::allocator::global_allocator());
  os << text;
  return os.c_str();
}

// The SQL text is written converted, its password literals masked, in every
// encoding a statement takes; a text without the word is written unchanged.
TEST(ParameterTrace, SqlTextsAreWrittenWithTheirPasswordLiteralsMasked) {
  // The first text has an unquoted password, masked up to the next blank. The second has a doubled
  // quote that must not end the literal early, and shows that a literal elsewhere in the statement
  // is masked too. The third lacks the word and keeps its literal.
  const struct {
    const char* text;
    const char* traced;
  } kTexts[] = {
      {"ALTER USER U PASSWORD Secret1 NO X", "ALTER USER U PASSWORD *** NO X"},
      {"UPDATE T SET PASSWORD = 'it''s' WHERE N = 'u'", "UPDATE T SET PASSWORD = *** WHERE N = ***"},
      {"SELECT 'Hello1' FROM T", "SELECT 'Hello1' FROM T"},
  };
  for (TROBIX_StringEncoding encoding :
       {TROBIX_StringEncodingType::Ascii, TROBIX_StringEncodingType::UTF8, TROBIX_StringEncodingType::CESU8,
        TROBIX_StringEncodingType::UCS2LE, TROBIX_StringEncodingType::UCS2BE}) {
    for (const auto& t : kTexts) {
      const std::string text = encoded(t.text, encoding);
      EXPECT_EQ(t.traced, sqlLine(TracedSqlText{encoding, text.data(), text.size()}))
          << t.text << " in encoding " << static_cast<int>(encoding);
      // A caller's text ended by a zero unit.
      const std::string terminated = text + encoded(std::string(1, '\0'), encoding);
      TracedSqlText out{};
      // With a length of -3 the end has to be found by whole units. In UCS-2 each ASCII character
      // already contains a zero byte, so a search by bytes would stop within the first character.
      const TracedSqlText* traced = tracedSql(encoding, terminated.data(), -3, out);
      // This has to be an assertion that ends the test, since the next check dereferences the
      // pointer.
      ASSERT_NE(nullptr, traced);
      EXPECT_EQ(t.traced, sqlLine(*traced)) << t.text << " in encoding " << static_cast<int>(encoding);
    }
  }
  // A unit beyond ASCII continues a name: "\u00E9PASSWORD" is no keyword.
  const std::string wide = std::string("\xE9\0", 2) + encoded("PASSWORD Secret1", TROBIX_StringEncodingType::UCS2LE);
  // The unit 0x00E9 becomes the two UTF-8 bytes C3 A9, and Secret1 stays readable. Masking thus
  // needs PASSWORD as a word of its own, unlike isSecretStatementText, which accepts it inside a
  // longer name.
  EXPECT_EQ("\xC3\xA9PASSWORD Secret1",
            sqlLine(TracedSqlText{TROBIX_StringEncodingType::UCS2LE, wide.data(), wide.size()}));
  // A byte past the last whole unit is no character: after a mask, after
  // text or alone, it is not written.
  const struct {
    const char* text;
    const char* traced;
  } kOddTexts[] = {
      {"ALTER USER U PASSWORD Secret1", "ALTER USER U PASSWORD ***"},
      {"ALTER USER U PASSWORD Secret1 NO X", "ALTER USER U PASSWORD *** NO X"},
      {"", ""},
  };
  for (const auto& t : kOddTexts) {
    // One stray byte is an ASCII letter and the other is not, so neither a plain copy nor a
    // replacement character can slip through. With the empty text the stray byte is the whole
    // input.
    for (const char* last : {"A", "\xFF"}) {
      const std::string odd = encoded(t.text, TROBIX_StringEncodingType::UCS2LE) + last;
      EXPECT_EQ(t.traced, sqlLine(TracedSqlText{TROBIX_StringEncodingType::UCS2LE, odd.data(), odd.size()}))
          << t.text << " + " << static_cast<int>(static_cast<unsigned char>(*last));
    }
  }
  // The trace writes no text of an encoding it does not convert.
  const std::string utf16 = encoded("ALTER USER U PASSWORD Secret1", TROBIX_StringEncodingType::UTF16LE);
  // For this text the bytes equal those of UCS2LE, so only the encoding value leads to the
  // refusal. The 7 is that value as a number.
  EXPECT_EQ("*** UNSUPPORTED ENCODING(7) ***",
            sqlLine(TracedSqlText{TROBIX_StringEncodingType::UTF16LE, utf16.data(), utf16.size()}));
  TracedSqlText out{};
  // A negative length other than the terminator code yields no text at all.
  EXPECT_EQ(nullptr, tracedSql(TROBIX_StringEncodingType::UTF8, "x", -1, out));
}

}  // namespace
}  // namespace TROBIX
