/*
 * Checks the direct value readers, which turn one database value of a given type into one host
 * type, against bytes written out by hand and against the general conversion. Table rows of
 * ReadCase drive the tests: readerRead runs the reader for a row, generally runs the general
 * conversion on the same input, and the test compares buffer, indicator and move of the read
 * position. A second table holds values a reader must refuse without writing, and a last one the
 * type pairs for which no reader is found. Buffers start with a fill byte, so a stray write shows
 * up.
 */
#include "Interfaces/TROBIX/impl/conversion/ValueReaders.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/DataConversion.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/lob/TranslatorFactory.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using Bytes = std::vector<unsigned char>;

// Fills the buffers before a read. A byte that still holds it afterwards counts as not written,
// which is how the tests see both writes past the value and writes by a refused read.
constexpr unsigned char kUntouched = 0x55;

// One read: the database bytes and how the caller asks for them, then what must come out. The same
// row feeds the reader and the general conversion, so both get equal buffer sizes and flags.
struct ReadCase {
  const char* name;
  int type;
  TROBIX_HostType host;
  Bytes value;  // plain layout, written out by hand
  // Serves both as the number of bytes allocated and as the length told to the reader, so a write
  // beyond the stated length also leaves the vector.
  TROBIX_Length size;
  bool terminate;
  bool chop;
  Bytes expected;  // the buffer's first bytes after the read; the rest stays untouched
  // The length of the value without a terminator, or -1 for a null: "abc" read with a terminator
  // fills four bytes but reports 3.
  TROBIX_Length indicator;
  // How far the read position moves, not the bytes delivered: 0 for numbers, dates and nulls, and
  // one more than the length for text, so "abc" gives 4 and an empty text 1.
  TROBIX_Length advance;
};

// The low `n` bytes of `v`, lowest first: le(577737, 4) is 0x8D0C9 and gives C9 D0 08 00. `n` must
// not exceed 8, as a shift by 64 or more bits is undefined.
Bytes le(std::uint64_t v, std::size_t n) {
  Bytes out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  return out;
}

// 12.50 as the wire's decimal: coefficient 1250, exponent -2 (biased 6174).
const Bytes kDecimal = {0xE2, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0x30};
// 2024-02-29 13:14:15.1234567 as LONGDATE ticks: 100 ns steps from the
// start of 0001-01-01 (the Julian calendar's days before its reform), plus 1.
const Bytes kLongdate = {0x08, 0x44, 0xDE, 0xA8, 0xBA, 0x3A, 0xDC, 0x08};

// Copies the bytes out instead of casting the pointer, because a byte buffer is not a timestamp
// object and reading it through a cast would break the aliasing rules.
SQL_TIMESTAMP_STRUCT stampOf(const unsigned char* bytes) {
  SQL_TIMESTAMP_STRUCT ts;
  std::memcpy(&ts, bytes, sizeof ts);
  return ts;
}

// The general conversion of `c`'s value and the read position it leaves
// after a first read whose position goes on; the buffer starts untouched.
struct General {
  Bytes buffer;
  TROBIX_Length indicator = 0;
  // Starts as a failure, so the early return without a translator also fails the callers' check
  // for TROBIX_OK.
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  TROBIX_Length advance = 0;
};

// Builds a translator for the type, converts, finishes nulls and moves the position, in that
// order, so that the result can be held against what the reader does in a single call. `preset` is
// what the indicator holds on entry.
General generally(const ReadCase& c, TROBIX_Length preset) {
  testsupport::FakeTranslatorItem item;
  // Chopping is set on the item before the translator is made from it, and again in the options
  // below, so the two agree.
  item.chopblanks = c.chop;
  Translator* translator = makeTranslator(1, testsupport::columnEntry(static_cast<std::uint8_t>(c.type), 20),
                                              ColumnNames(), item, item.error);
  General g;
  if (translator == nullptr) {
    // ADD_FAILURE instead of an ASSERT macro: those return without a value and can't be used in a
    // function that returns a General.
    ADD_FAILURE() << "no translator for type " << c.type;
    return g;
  }
  g.buffer.assign(static_cast<std::size_t>(c.size), kUntouched);
  g.indicator = preset;
  DataConversion::ConversionOptions options;
  options.terminateString = c.terminate;
  options.chopBlanks = c.chop;
  // Read positions count from 1, so this is a first read; `position` below starts at the same
  // place.
  options.readOffset = 1;
  options.translator = translator;
  options.citem = &item;
  options.valueMetaData = translator;
  // The conversion gets the address through the options, and advanceReadOffset is later given the
  // value, so the conversion has to run first.
  TROBIX_Length delivered = -1;
  options.delivered = &delivered;
  DataConversion::DatabaseValue value;
  value.data = c.value.data();
  value.size = static_cast<TROBIX_Length>(c.value.size());
  DataConversion::HostValue host;
  host.data = g.buffer.data();
  host.length = c.size;
  host.indicator = &g.indicator;
  g.rc = DataConversion::convertDatabaseToHostValue(translator->getDataType(), value, c.host, host, options);
  // As the result set's conversion finishes it: a NULL read as terminated
  // text is an empty text.
  ResultSet::terminateNull(g.rc, c.host, g.buffer.data(), c.size, &g.indicator, c.terminate);
  TROBIX_Length position = 1;
  // After another return code the position stays at 1, and the advance comes out as 0.
  if (g.rc == TROBIX_OK) {
    ResultSet::advanceReadOffset(*translator, g.rc, c.host, g.buffer.data(), c.size, &g.indicator, c.terminate,
                                 delivered, position);
  }
  // Turns the 1-based position into a distance: "abc" read whole is expected to end at position 5,
  // an advance of 4.
  g.advance = position - 1;
  // Goes back to the item's allocator, and only after the last use of the translator above. The
  // early return has nothing to destroy.
  Translator::destroy(translator, item.getAllocator());
  return g;
}

// The reader of `c`'s pair run on its value into `buffer`, the indicator
// preset to `indicator`.
bool readerRead(const ReadCase& c, Bytes& buffer, TROBIX_Length& indicator, TROBIX_Length& advance) {
  const ValueReader reader = valueReaderOf(c.type, c.host);
  // Reports a missing reader by itself. The test of refused values expects false, so the false
  // returned below for a null reader would otherwise pass there as a refusal.
  EXPECT_NE(nullptr, reader);
  // Replaces the whole content, so nothing from an earlier read is left to be mistaken for output.
  buffer.assign(static_cast<std::size_t>(c.size), kUntouched);
  return reader != nullptr &&
         reader(c.value.data(), c.value.size(), {buffer.data(), c.size, &indicator, c.terminate, c.chop}, advance);
}

// Every value a reader takes reads as the general conversion reads it: the
// same bytes (written out here by hand), indicator and move of the read
// position.
TEST(ValueReaders, TakeValuesAsTheGeneralConversionReadsThem) {
  // -2 in eight bytes. The wire value has four, FE FF FF FF, so the reader has to extend the sign.
  const Bytes kMinus2 = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Integers widen by their own signedness: the smallint D4 FE is -300 and is filled up with FF,
  // while the tinyint C8 is 200 and is filled up with 0. The negative subnormal real, 0x80000001,
  // is -2^-149; as a double its exponent field is 1023 - 149 = 874, or 0x36A, which with the sign
  // gives the leading bytes B6 A0. An empty `expected` means that no byte may be written, as for
  // nulls; the terminated null text is different, as it gets a single 0.
  const ReadCase cases[] = {
      {"int", TypeCode_INT, TROBIX_HOSTTYPE_INT8, {0x01, 0x2A, 0, 0, 0}, 8, false, false, le(42, 8), 8, 0},
      {"negative int", TypeCode_INT, TROBIX_HOSTTYPE_INT8, {0x01, 0xFE, 0xFF, 0xFF, 0xFF}, 8, false, false,
       kMinus2, 8, 0},
      {"null int", TypeCode_INT, TROBIX_HOSTTYPE_INT8, {0x00}, 8, false, false, {}, -1, 0},
      {"smallint", TypeCode_SMALLINT, TROBIX_HOSTTYPE_INT8, {0x01, 0xD4, 0xFE}, 8, false, false,
       {0xD4, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8, 0},
      {"tinyint", TypeCode_TINYINT, TROBIX_HOSTTYPE_INT8, {0x01, 0xC8}, 8, false, false, le(200, 8), 8, 0},
      {"null tinyint", TypeCode_TINYINT, TROBIX_HOSTTYPE_INT8, {0x00}, 8, false, false, {}, -1, 0},
      {"bigint", TypeCode_BIGINT, TROBIX_HOSTTYPE_INT8, {0x01, 0, 0, 0, 0, 0, 0, 0, 0x80}, 8, false, false,
       {0, 0, 0, 0, 0, 0, 0, 0x80}, 8, 0},
      {"null bigint", TypeCode_BIGINT, TROBIX_HOSTTYPE_INT8, {0x00}, 8, false, false, {}, -1, 0},
      {"double", TypeCode_DOUBLE, TROBIX_HOSTTYPE_DOUBLE, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, 8, false, false,
       {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, 8, 0},
      {"null double", TypeCode_DOUBLE, TROBIX_HOSTTYPE_DOUBLE, Bytes(8, 0xFF), 8, false, false, {}, -1, 0},
      {"decimal", TypeCode_DECIMAL, TROBIX_HOSTTYPE_DECFLOAT_INTEL, kDecimal, 16, false, false, kDecimal, 16, 0},
      {"decimal, wide buffer", TypeCode_DECIMAL, TROBIX_HOSTTYPE_DECFLOAT_INTEL, kDecimal, 20, false, false, kDecimal,
       16, 0},
      {"null decimal", TypeCode_DECIMAL, TROBIX_HOSTTYPE_DECFLOAT_INTEL,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x70}, 16, false, false, {}, -1, 0},
      {"text", TypeCode_VARCHAR1, TROBIX_HOSTTYPE_UTF8, {3, 'a', 'b', 'c'}, 8, false, false, {'a', 'b', 'c'}, 3, 4},
      {"terminated text", TypeCode_VARCHAR1, TROBIX_HOSTTYPE_UTF8, {3, 'a', 'b', 'c'}, 4, true, false,
       {'a', 'b', 'c', 0}, 3, 4},
      {"chopped text", TypeCode_VARCHAR1, TROBIX_HOSTTYPE_UTF8, {4, 'a', 'b', ' ', ' '}, 8, false, true, {'a', 'b'},
       2, 3},
      {"blanks kept", TypeCode_VARCHAR1, TROBIX_HOSTTYPE_UTF8, {3, 'a', ' ', ' '}, 8, false, false, {'a', ' ', ' '},
       3, 4},
      {"empty text", TypeCode_VARCHAR1, TROBIX_HOSTTYPE_UTF8, {0}, 4, true, false, {0}, 0, 1},
      {"null text", TypeCode_VARCHAR1, TROBIX_HOSTTYPE_UTF8, {0xFF}, 4, true, false, {0}, -1, 0},
      {"longer national text", TypeCode_NVARCHAR, TROBIX_HOSTTYPE_UTF8,
       {17, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 'g'}, 17, false, false,
       {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 'g'}, 17, 18},
      // Text as its bytes: whatever they hold, no terminator, a position in bytes.
      {"text bytes", TypeCode_NVARCHAR, TROBIX_HOSTTYPE_BINARY, {4, 'a', 0xC3, 0xA9, 0xFF}, 8, false, false,
       {'a', 0xC3, 0xA9, 0xFF}, 4, 5},
      {"text bytes, not terminated", TypeCode_VARCHAR1, TROBIX_HOSTTYPE_BINARY, {2, 'a', 0xED}, 2, true, false,
       {'a', 0xED}, 2, 3},
      {"chopped text bytes", TypeCode_NVARCHAR, TROBIX_HOSTTYPE_BINARY, {4, 0xE2, 0x82, 0xAC, ' '}, 8, false, true,
       {0xE2, 0x82, 0xAC}, 3, 4},
      {"text bytes of a long prefix", TypeCode_NVARCHAR, TROBIX_HOSTTYPE_BINARY, {246, 3, 0, 'x', 0xC3, 0xA9}, 8,
       false, false, {'x', 0xC3, 0xA9}, 3, 4},
      {"empty text bytes", TypeCode_NVARCHAR, TROBIX_HOSTTYPE_BINARY, {0}, 4, true, false, {}, 0, 1},
      {"null text bytes", TypeCode_NVARCHAR, TROBIX_HOSTTYPE_BINARY, {0xFF}, 4, false, false, {}, -1, 0},
      {"timestamp", TypeCode_LONGDATE, TROBIX_HOSTTYPE_ODBCTIMESTAMP, kLongdate, 16, false, false, {}, 16, 0},
      {"null timestamp", TypeCode_LONGDATE, TROBIX_HOSTTYPE_ODBCTIMESTAMP, Bytes(8, 0), 16, false, false, {}, -1, 0},
      // 1.5f widened; the smallest subnormal float keeps its value.
      {"real", TypeCode_REAL, TROBIX_HOSTTYPE_DOUBLE, {0, 0, 0xC0, 0x3F}, 8, false, false,
       {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, 8, 0},
      {"negative subnormal real", TypeCode_REAL, TROBIX_HOSTTYPE_DOUBLE, {1, 0, 0, 0x80}, 8, false, false,
       {0, 0, 0, 0, 0, 0, 0xA0, 0xB6}, 8, 0},
      {"null real", TypeCode_REAL, TROBIX_HOSTTYPE_DOUBLE, Bytes(4, 0xFF), 8, false, false, {}, -1, 0},
      // 2024-02-29: day 738946 counted from 0001-01-01 as day 0, plus 1.
      {"daydate", TypeCode_DAYDATE, TROBIX_HOSTTYPE_ODBCDATE, {0x83, 0x46, 0x0B, 0x00}, 6, false, false,
       {0xE8, 0x07, 2, 0, 29, 0}, 6, 0},
      // 1582-10-04, the Julian calendar's last day, is day 577736.
      {"julian daydate", TypeCode_DAYDATE, TROBIX_HOSTTYPE_ODBCDATE, le(577737, 4), 6, false, false,
       {0x2E, 0x06, 10, 0, 4, 0}, 6, 0},
      {"null daydate", TypeCode_DAYDATE, TROBIX_HOSTTYPE_ODBCDATE, Bytes(4, 0), 6, false, false, {}, -1, 0},
      {"null daydate, upper mark", TypeCode_DAYDATE, TROBIX_HOSTTYPE_ODBCDATE, le(3652062, 4), 6, false, false, {},
       -1, 0},
      // 13:14:15 is second 47655, plus 1.
      {"secondtime", TypeCode_SECONDTIME, TROBIX_HOSTTYPE_ODBCTIME, {0x28, 0xBA, 0, 0}, 6, false, false,
       {13, 0, 14, 0, 15, 0}, 6, 0},
      {"null secondtime", TypeCode_SECONDTIME, TROBIX_HOSTTYPE_ODBCTIME, Bytes(4, 0), 6, false, false, {}, -1, 0},
      {"null secondtime, upper mark", TypeCode_SECONDTIME, TROBIX_HOSTTYPE_ODBCTIME, le(86402, 4), 6, false, false,
       {}, -1, 0},
  };
  for (const ReadCase& c : cases) {
    // Adds the case name to failures, since the checks below are the same lines for all rows.
    SCOPED_TRACE(c.name);
    Bytes buffer;
    TROBIX_Length indicator = 0;
    // No row expects -7, so a reader that takes the value but forgets to set the advance fails,
    // even where 0 is expected.
    TROBIX_Length advance = -7;
    // Ends the test at the first refused value, because the buffer, indicator and advance mean
    // nothing after a refusal.
    ASSERT_TRUE(readerRead(c, buffer, indicator, advance));
    EXPECT_EQ(c.indicator, indicator);
    EXPECT_EQ(c.advance, advance);
    // The timestamp row has no expected bytes and is checked field by field. The null timestamp
    // has indicator -1, so it takes the other branch, which demands an untouched buffer.
    if (c.type == TypeCode_LONGDATE && c.indicator == 16) {
      const SQL_TIMESTAMP_STRUCT ts = stampOf(buffer.data());
      EXPECT_EQ(2024, ts.year);
      EXPECT_EQ(2, ts.month);
      EXPECT_EQ(29, ts.day);
      EXPECT_EQ(13, ts.hour);
      EXPECT_EQ(14, ts.minute);
      EXPECT_EQ(15, ts.second);
      // The fraction counts nanoseconds: .1234567 s is 1234567 steps of 100 ns.
      EXPECT_EQ(123456700u, ts.fraction);
    } else {
      Bytes expected = c.expected;
      // Pads up to the buffer's size with the fill byte. The decimal in a 20-byte buffer thus
      // expects its 16 bytes followed by four of 0x55.
      expected.resize(buffer.size(), kUntouched);
      EXPECT_EQ(expected, buffer);
    }
    // The same row through the general conversion. Together with the hand-written bytes this
    // catches an error that both paths share as well as a difference between them.
    const General g = generally(c, 0);
    // Nulls must come back as TROBIX_OK too; the -1 in the indicator is what tells them apart.
    EXPECT_EQ(TROBIX_OK, g.rc);
    EXPECT_EQ(g.buffer, buffer);
    EXPECT_EQ(g.indicator, indicator);
    EXPECT_EQ(g.advance, advance);
  }
}

// What a reader leaves alone it does not touch: the general conversion then
// reads it (and fails, cuts or converts as it does).
TEST(ValueReaders, LeaveOtherValuesUntouched) {
  // The last three columns are fillers that the loop does not read. Several rows sit right at a
  // limit: "abc" with a terminator needs 4 bytes and has 3, and a prefix of 5 is followed by two
  // bytes. The long run has eight ASCII bytes before the first other one, so looking at the first
  // eight alone would wrongly accept it.
  const ReadCase cases[] = {
      {"text beyond ASCII", TypeCode_VARCHAR1, TROBIX_HOSTTYPE_UTF8, {3, 'a', 0xC3, 0xBC}, 8, false, false, {}, 0, 0},
      {"text beyond ASCII in a long run", TypeCode_VARCHAR1, TROBIX_HOSTTYPE_UTF8,
       {10, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xC3, 0xBC}, 16, false, false, {}, 0, 0},
      {"text cut", TypeCode_VARCHAR1, TROBIX_HOSTTYPE_UTF8, {6, 'a', 'b', 'c', 'd', 'e', 'f'}, 4, false, false, {},
       0, 0},
      {"no room for the terminator", TypeCode_VARCHAR1, TROBIX_HOSTTYPE_UTF8, {3, 'a', 'b', 'c'}, 3, true, false, {},
       0, 0},
      {"long prefix", TypeCode_VARCHAR1, TROBIX_HOSTTYPE_UTF8, {246, 3, 0, 'a', 'b', 'c'}, 8, false, false, {}, 0, 0},
      {"prefix past the value", TypeCode_VARCHAR1, TROBIX_HOSTTYPE_UTF8, {5, 'a', 'b'}, 8, false, false, {}, 0, 0},
      {"text bytes cut", TypeCode_NVARCHAR, TROBIX_HOSTTYPE_BINARY, {4, 'a', 'b', 'c', 'd'}, 3, false, false, {}, 0,
       0},
      {"text bytes of a four-byte length", TypeCode_NVARCHAR, TROBIX_HOSTTYPE_BINARY, {247, 1, 0, 0, 0, 'a'}, 8, false,
       false, {}, 0, 0},
      {"long prefix past the text bytes", TypeCode_NVARCHAR, TROBIX_HOSTTYPE_BINARY, {246, 9, 0, 'a'}, 16, false,
       false, {}, 0, 0},
      {"long prefix cut", TypeCode_NVARCHAR, TROBIX_HOSTTYPE_BINARY, {246, 9}, 16, false, false, {}, 0, 0},
      {"short int", TypeCode_INT, TROBIX_HOSTTYPE_INT8, {0x01, 1, 2, 3}, 8, false, false, {}, 0, 0},
      {"short double", TypeCode_DOUBLE, TROBIX_HOSTTYPE_DOUBLE, Bytes(7, 0), 8, false, false, {}, 0, 0},
      {"decimal into 8 bytes", TypeCode_DECIMAL, TROBIX_HOSTTYPE_DECFLOAT_INTEL, kDecimal, 8, false, false, {}, 0, 0},
      {"decimal into 12 bytes", TypeCode_DECIMAL, TROBIX_HOSTTYPE_DECFLOAT_INTEL, kDecimal, 12, false, false, {}, 0,
       0},
      {"terminated timestamp", TypeCode_LONGDATE, TROBIX_HOSTTYPE_ODBCTIMESTAMP, kLongdate, 16, true, false, {}, 0, 0},
      {"short real", TypeCode_REAL, TROBIX_HOSTTYPE_DOUBLE, Bytes(3, 0), 8, false, false, {}, 0, 0},
      {"short daydate", TypeCode_DAYDATE, TROBIX_HOSTTYPE_ODBCDATE, Bytes(3, 1), 6, false, false, {}, 0, 0},
      {"short secondtime", TypeCode_SECONDTIME, TROBIX_HOSTTYPE_ODBCTIME, Bytes(3, 1), 6, false, false, {}, 0, 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes buffer;
    TROBIX_Length indicator = 0;
    TROBIX_Length advance = -7;
    EXPECT_FALSE(readerRead(c, buffer, indicator, advance));
    // The whole buffer is compared, so a reader has to settle whether it can take the value before
    // it writes. Copying "abcd" until the room ran out and then refusing would fail here.
    EXPECT_EQ(Bytes(buffer.size(), kUntouched), buffer);
    // Still the 0 set above: a refusal must not report a length or a null.
    EXPECT_EQ(0, indicator);
  }
  // The indicator is output only: one that holds -6 on entry is written as
  // any other, by the reader and by the general conversion alike.
  const ReadCase outputOnly[] = {
      {"timestamp", TypeCode_LONGDATE, TROBIX_HOSTTYPE_ODBCTIMESTAMP, kLongdate, 16, false, false, {}, 16, 0},
      {"bigint", TypeCode_BIGINT, TROBIX_HOSTTYPE_INT8, {0x01, 1, 0, 0, 0, 0, 0, 0, 0}, 8, false, false,
       {1, 0, 0, 0, 0, 0, 0, 0}, 8, 0},
      {"tinyint", TypeCode_TINYINT, TROBIX_HOSTTYPE_INT8, {0x01, 0xFF}, 8, false, false,
       {0xFF, 0, 0, 0, 0, 0, 0, 0}, 8, 0},
      {"null tinyint", TypeCode_TINYINT, TROBIX_HOSTTYPE_INT8, {0x00}, 8, false, false, {}, -1, 0},
      {"real", TypeCode_REAL, TROBIX_HOSTTYPE_DOUBLE, {0, 0, 0xC0, 0x3F}, 8, false, false,
       {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, 8, 0},
      {"null real", TypeCode_REAL, TROBIX_HOSTTYPE_DOUBLE, Bytes(4, 0xFF), 8, false, false, {}, -1, 0},
      {"daydate", TypeCode_DAYDATE, TROBIX_HOSTTYPE_ODBCDATE, {0x83, 0x46, 0x0B, 0x00}, 6, false, false,
       {0xE8, 0x07, 2, 0, 29, 0}, 6, 0},
      {"secondtime", TypeCode_SECONDTIME, TROBIX_HOSTTYPE_ODBCTIME, {0x28, 0xBA, 0, 0}, 6, false, false,
       {13, 0, 14, 0, 15, 0}, 6, 0},
  };
  for (const ReadCase& c : outputOnly) {
    SCOPED_TRACE(c.name);
    Bytes buffer;
    // Neither a length nor the null mark that these rows expect, so an indicator left as it was
    // can't pass.
    TROBIX_Length indicator = -6;
    TROBIX_Length advance = 0;
    EXPECT_TRUE(readerRead(c, buffer, indicator, advance));
    EXPECT_EQ(c.indicator, indicator);
    // The timestamp row leaves its expected bytes empty; its buffer is checked below against the
    // general conversion.
    if (c.type != TypeCode_LONGDATE) {
      Bytes expected = c.expected;
      expected.resize(buffer.size(), kUntouched);
      EXPECT_EQ(expected, buffer);
    }
    // Presets the general conversion's indicator to the same -6, so both paths start from equal
    // input.
    const General g = generally(c, -6);
    EXPECT_EQ(TROBIX_OK, g.rc);
    EXPECT_EQ(c.indicator, g.indicator);
    EXPECT_EQ(buffer, g.buffer);
  }
}

// The lookup goes by the exact pair, not by type or host type alone: REAL has a reader as a double
// but not as an eight-byte integer, and INT has one as INT8 but not as INT4. A new reader for a
// pair listed here has to take it off the list.
TEST(ValueReaders, OnlyTheirPairsHaveOne) {
  const struct {
    int type;
    TROBIX_HostType host;
  } none[] = {
      {TypeCode_INT, TROBIX_HOSTTYPE_DOUBLE},        {TypeCode_INT, TROBIX_HOSTTYPE_INT4},
      {TypeCode_TINYINT, TROBIX_HOSTTYPE_INT4},      {TypeCode_BIGINT, TROBIX_HOSTTYPE_UINT8},
      {TypeCode_REAL, TROBIX_HOSTTYPE_INT8},         {TypeCode_DECIMAL, TROBIX_HOSTTYPE_ASCII},
      {TypeCode_VARCHAR1, TROBIX_HOSTTYPE_UCS2_LE},  {TypeCode_VARCHAR1, TROBIX_HOSTTYPE_CESU8},
      {TypeCode_VARBINARY, TROBIX_HOSTTYPE_UTF8},    {TypeCode_LONGDATE, TROBIX_HOSTTYPE_ODBCDATE},
      {TypeCode_TIMESTAMP, TROBIX_HOSTTYPE_ODBCTIMESTAMP}, {TypeCode_VARBINARY, TROBIX_HOSTTYPE_BINARY},
      {TypeCode_DATE, TROBIX_HOSTTYPE_ODBCDATE},           {TypeCode_DAYDATE, TROBIX_HOSTTYPE_ODBCTIMESTAMP},
      {TypeCode_SECONDTIME, TROBIX_HOSTTYPE_ODBCTIMESTAMP}, {TypeCode_TIME, TROBIX_HOSTTYPE_ODBCTIME},
      {TypeCode_SECONDTIME, TROBIX_HOSTTYPE_ODBCDATE},
  };
  for (const auto& pair : none) {
    // The pair is streamed into the message because these rows have no name to trace.
    EXPECT_EQ(nullptr, valueReaderOf(pair.type, pair.host)) << pair.type << " as " << pair.host;
  }
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
