/*
 * Checks the conversion of CESU-8 character values into host buffers: text encodings, raw bytes,
 * numbers, dates and times. Most tests go through one fixture whose `convert` fills the buffer
 * with 0x77, runs the converter and leaves the return code, buffer bytes and indicator to be
 * compared, so a byte that should not have been written shows up. Failures are matched by error
 * number. Two tests enter through the general database-to-host functions instead, to cover length
 * prefixes, nulls and dispatch, and the last one exercises the byte/character position arithmetic
 * without a buffer.
 */
#include "Interfaces/TROBIX/impl/conversion/StringOutputConverter.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/ConversionErrorNumber.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using testsupport::conversionErrorOf;

// High half ED A0 BD (U+D83D), then low half ED B8 80 (U+DE00): six bytes here, four in UTF-8, and
// two characters for a read position.
const std::string kGrinning = "\xED\xA0\xBD\xED\xB8\x80";  // U+1F600 in CESU-8

// `options` and `indicator` keep their values between `convert` calls of one test, so a test that
// sets a read position or a flag must set it back before a call that should not see it.
class StringConverterTest : public ::testing::Test {
 protected:
  StringConverterTest() {
    host.data = buffer;
    host.indicator = &indicator;
  }
  // The 0x77 fill marks bytes the converter left alone. `length` goes to the converter unchecked,
  // so a byte count must stay within the 80-byte buffer; for packed decimals it carries the number
  // format instead.
  TROBIX_Retcode convert(const std::string& value, TROBIX_HostType type, TROBIX_Length length) {
    std::memset(buffer, 0x77, sizeof buffer);
    host.length = length;
    return StringOutputConverter<11>::convert(type, reinterpret_cast<const unsigned char*>(value.data()),
                                              static_cast<TROBIX_Length>(value.size()), host, options);
  }
  // Takes an explicit count because results hold zero bytes, at which a C string would end.
  std::string bytes(std::size_t n) const { return std::string(reinterpret_cast<const char*>(buffer), n); }

  unsigned char buffer[80];
  TROBIX_Length indicator = 0;
  DataConversion::HostValue host;
  DataConversion::ConversionOptions options;
};

// The indicator reports the length of the whole value in the host encoding, without the
// terminator, even when the text is cut.
TEST_F(StringConverterTest, CharacterHostTypesCutToTheBuffer) {
  struct Case {
    const char* value;
    TROBIX_HostType type;
    bool terminate;
    TROBIX_Length length;
    // A `std::string` built with an explicit length where the bytes hold zeros; a bare literal
    // would stop at the first one.
    std::string expected;
    TROBIX_Length indicator;
    TROBIX_Retcode rc;
  };
  // With terminated UCS-2 and 5 bytes, 5 / 2 gives two units, one of them the terminator: only "a"
  // fits and the fifth byte keeps its 0x77. A terminated two-byte UTF-8 buffer has room for one
  // byte, too little for C3 A9, so that byte is zeroed. The BINARY row asks for a terminator too,
  // yet gets none.
  const Case cases[] = {
      {"ab", TROBIX_HOSTTYPE_UCS2_BE, true, 4, std::string("\0a\0\0", 4), 4, TROBIX_DATA_TRUNC},
      {"ab", TROBIX_HOSTTYPE_UCS2_BE, true, 5, std::string("\0a\0\0\x77", 5), 4, TROBIX_DATA_TRUNC},
      {"ab", TROBIX_HOSTTYPE_UCS2_BE, true, 6, std::string("\0a\0b\0\0", 6), 4, TROBIX_OK},
      {"ab", TROBIX_HOSTTYPE_UCS2_BE, false, 3, std::string("\0a\x77", 3), 4, TROBIX_DATA_TRUNC},
      {"ab", TROBIX_HOSTTYPE_UCS2_LE, false, 4, std::string("a\0b\0", 4), 4, TROBIX_OK},
      {"\xC3\xA9", TROBIX_HOSTTYPE_UTF8, true, 2, std::string("\0\x77", 2), 2, TROBIX_DATA_TRUNC},
      {"\xC3\xA9", TROBIX_HOSTTYPE_UTF8, true, 3, std::string("\xC3\xA9\0", 3), 2, TROBIX_OK},
      {"\xC3\xA9", TROBIX_HOSTTYPE_UTF8, true, 0, "\x77", 2, TROBIX_DATA_TRUNC},
      {"\xED\xA0\xBD\xED\xB8\x80", TROBIX_HOSTTYPE_UTF8, false, 8, "\xF0\x9F\x98\x80", 4, TROBIX_OK},
      {"\xED\xA0\xBD\xED\xB8\x80", TROBIX_HOSTTYPE_CESU8, false, 8, "\xED\xA0\xBD\xED\xB8\x80", 6, TROBIX_OK},
      {"\xED\xA0\xBD\xED\xB8\x80", TROBIX_HOSTTYPE_UCS4_BE, false, 8, std::string("\0\x01\xF6\0", 4), 4, TROBIX_OK},
      {"ab", TROBIX_HOSTTYPE_UCS4_LE, false, 3, "\x77", 8, TROBIX_DATA_TRUNC},
      {"\xC3\x9F", TROBIX_HOSTTYPE_ASCII, false, 4, "\xDF", 1, TROBIX_OK},
      {"abc", TROBIX_HOSTTYPE_ASCII, true, 3, std::string("ab\0", 3), 3, TROBIX_DATA_TRUNC},
      {"abc", TROBIX_HOSTTYPE_BINARY, true, 2, "ab\x77", 3, TROBIX_DATA_TRUNC},
  };
  for (const Case& c : cases) {
    options.terminateString = c.terminate;
    EXPECT_EQ(c.rc, convert(c.value, c.type, c.length)) << c.value << " into " << c.type << "/" << c.length;
    // Only as many bytes as the row lists are compared, so a trailing 0x77 in a row is what proves
    // that the write stopped there.
    EXPECT_EQ(c.expected, bytes(c.expected.size())) << c.value << " into " << c.type << "/" << c.length;
    EXPECT_EQ(c.indicator, indicator) << c.value << " into " << c.type << "/" << c.length;
  }
}

// Three errors are told apart: 200402 for a sound character above U+00FF going to ASCII, 200405
// for a sequence that runs past the value's end, and 200406 for bytes that form no valid
// character.
TEST_F(StringConverterTest, MalformedTextThrows) {
  EXPECT_EQ(200402, conversionErrorOf(options, [&] { convert("\xE2\x82\xAC", TROBIX_HOSTTYPE_ASCII, 8); }));
  EXPECT_EQ(200406, conversionErrorOf(options, [&] {
              convert("a\xED\xB8\x80", TROBIX_HOSTTYPE_ASCII, 8);
            }));  // lone low
  EXPECT_EQ(200406, conversionErrorOf(options, [&] { convert("a\x80", TROBIX_HOSTTYPE_ASCII, 8); }));
  // C3 announces two bytes and only one is left, so this is too short rather than corrupted.
  EXPECT_EQ(200405, conversionErrorOf(options, [&] { convert("a\xC3", TROBIX_HOSTTYPE_ASCII, 8); }));
  EXPECT_EQ(200406, conversionErrorOf(options, [&] { convert("\xED\xB8\x80", TROBIX_HOSTTYPE_UTF8, 8); }));
  // After the high half, ED does start a three-byte sequence, but six bytes are needed and the
  // value has four: too short, not a broken pair.
  EXPECT_EQ(200405, conversionErrorOf(options, [&] { convert("\xED\xA0\xBD\xED", TROBIX_HOSTTYPE_UTF8, 8); }));
  // Valid as UTF-8, but CESU-8 has no four-byte sequences; such a character must come as two
  // halves.
  EXPECT_EQ(200406, conversionErrorOf(options, [&] { convert("\xF0\x9F\x98\x80", TROBIX_HOSTTYPE_UCS2_BE, 8); }));
  // The two-byte buffer is full after "a", yet the walk goes on to the end to compute the total
  // length, and so finds the cut sequence behind it.
  EXPECT_EQ(200405, conversionErrorOf(options, [&] { convert("ab\xE2\x82", TROBIX_HOSTTYPE_UCS2_LE, 2); }));
  // UCS-2 has a unit for half of a pair, but half a pair alone is no
  // character: at the end, before a letter, past the buffer, a low half.
  EXPECT_EQ(200406, conversionErrorOf(options, [&] { convert("a\xED\xA0\x80", TROBIX_HOSTTYPE_UCS2_LE, 8); }));
  // The literal is split before "a" because a hex escape takes every hex digit that follows:
  // "\x80a" would be read as one escape.
  EXPECT_EQ(200406, conversionErrorOf(options, [&] { convert("\xED\xA0\x80" "a", TROBIX_HOSTTYPE_UCS2_BE, 8); }));
  // The first high half is followed by another high half, so it stands alone although a complete
  // pair comes after it. It also lies beyond the two units that fit.
  EXPECT_EQ(200406, conversionErrorOf(options, [&] {
              convert("abcd\xED\xA0\x80\xED\xA0\x80\xED\xB0\x80", TROBIX_HOSTTYPE_UCS2_BE, 4);
            }));
  EXPECT_EQ(200406, conversionErrorOf(options, [&] { convert("a\xED\xB0\x80" "b", TROBIX_HOSTTYPE_UCS2_LE, 8); }));
}

// A refused read leaves no text of the value in the buffer: the bytes it
// had converted before the refusal are zero, the rest as the caller left
// it (0x77 here).
TEST_F(StringConverterTest, ARefusedReadLeavesNoText) {
  // Each value starts with convertible text, so the converter has already written something when
  // it meets the bad sequence.
  struct Case {
    const char* value;
    TROBIX_HostType type;
    int error;
    std::string left;  // the buffer's first 8 bytes after the refusal
  };
  const std::string untouched(6, '\x77');
  // The number of zeros is what the leading text takes in the host encoding: "a" is two bytes in
  // UCS-2 and four in UCS-4, and C3 A9 stays two bytes in CESU-8.
  const Case cases[] = {
      {"ab\xE2\x82\xAC", TROBIX_HOSTTYPE_ASCII, 200402, std::string(2, '\0') + untouched},
      {"ab\xED\xB8\x80", TROBIX_HOSTTYPE_UTF8, 200406, std::string(2, '\0') + untouched},
      {"a\xED\xB0\x80" "b", TROBIX_HOSTTYPE_UCS2_LE, 200406, std::string(2, '\0') + untouched},
      {"a\xED\xB0\x80" "b", TROBIX_HOSTTYPE_UCS4_BE, 200406, std::string(4, '\0') + std::string(4, '\x77')},
      {"\xC3\xA9\x80", TROBIX_HOSTTYPE_CESU8, 200406, std::string(2, '\0') + untouched},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error, conversionErrorOf(options, [&] { convert(c.value, c.type, 8); })) << c.type;
    EXPECT_EQ(c.left, bytes(8)) << c.type;
  }
}

// A terminated UCS-4 or CESU-8 buffer without room even for the terminator
// asks for the length, as a buffer with room for the terminator alone and
// every other host type's do: a truncation with nothing written and the
// indicator set, never a failure a read loop could not take for one.
TEST_F(StringConverterTest, EncodingConversionsWithoutRoomForTheTerminatorAskForTheLength) {
  struct Case {
    TROBIX_HostType type;
    TROBIX_Length length;
    TROBIX_Length indicator;
  };
  // Lengths 0 to 3 hold no whole UCS-4 unit, so not even a terminator is written, while the
  // indicator still gives 2 characters * 4 = 8 bytes.
  const Case cases[] = {
      {TROBIX_HOSTTYPE_UCS4_LE, 0, 8}, {TROBIX_HOSTTYPE_UCS4_LE, 1, 8}, {TROBIX_HOSTTYPE_UCS4_BE, 2, 8},
      {TROBIX_HOSTTYPE_UCS4_BE, 3, 8}, {TROBIX_HOSTTYPE_CESU8, 0, 2},
  };
  options.terminateString = true;
  for (const Case& c : cases) {
    // A value that no row expects, so a match below proves that this call wrote the indicator.
    indicator = -5;
    EXPECT_EQ(TROBIX_DATA_TRUNC, convert("ab", c.type, c.length)) << c.type << "/" << c.length;
    EXPECT_EQ("\x77\x77\x77\x77", bytes(4)) << c.type << "/" << c.length;
    EXPECT_EQ(c.indicator, indicator) << c.type << "/" << c.length;
  }
  // Room for the terminator alone is a truncation.
  EXPECT_EQ(TROBIX_DATA_TRUNC, convert("ab", TROBIX_HOSTTYPE_UCS4_LE, 4));
  EXPECT_EQ(std::string(4, '\0'), bytes(4));
  EXPECT_EQ(TROBIX_DATA_TRUNC, convert("ab", TROBIX_HOSTTYPE_CESU8, 1));
  EXPECT_EQ(std::string("\0\x77", 2), bytes(2));
}

TEST_F(StringConverterTest, ReadPositionAndChoppedBlanks) {
  // Position 3 lies past the two characters of "ab", which is reported as no data rather than as
  // an empty result.
  options.readOffset = 3;
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, convert("ab", TROBIX_HOSTTYPE_ASCII, 8));
  options.readOffset = 2;
  // Position 2 is just behind the only character, but the value has two bytes, so the early check
  // of length against position lets it through. The walk then leaves nothing, and the result is an
  // empty text with TROBIX_OK.
  EXPECT_EQ(TROBIX_OK, convert("\xC3\xA9", TROBIX_HOSTTYPE_UTF8, 8));
  EXPECT_EQ(0, indicator);
  EXPECT_EQ(TROBIX_OK, convert("a\xC3\xA9", TROBIX_HOSTTYPE_UTF8, 8));
  EXPECT_EQ("\xC3\xA9", bytes(2));
  // Back to the whole value; the position set above would otherwise skip the first character of
  // every read below.
  options.readOffset = 0;
  options.chopBlanks = true;
  const TROBIX_HostType types[] = {TROBIX_HOSTTYPE_ASCII, TROBIX_HOSTTYPE_UTF8, TROBIX_HOSTTYPE_CESU8,
                                   TROBIX_HOSTTYPE_BINARY};
  for (TROBIX_HostType t : types) {
    EXPECT_EQ(TROBIX_OK, convert("ab  ", t, 8));
    EXPECT_EQ(2, indicator) << t;
    // A value of blanks alone is chopped to nothing and still succeeds, with an indicator of 0.
    EXPECT_EQ(TROBIX_OK, convert("   ", t, 8));
    EXPECT_EQ(0, indicator) << t;
  }
  // Blanks are chopped from the source bytes before encoding, so two characters remain and the
  // indicator is 2 * 2 = 4.
  EXPECT_EQ(TROBIX_OK, convert("ab  ", TROBIX_HOSTTYPE_UCS2_LE, 8));
  EXPECT_EQ(4, indicator);
}

// Reads a value piece by piece as a result set does and joins the pieces.
// (A UTF-8 buffer must hold the longest character and the terminator.)
TEST_F(StringConverterTest, PiecewiseReadsDeliverEveryCharacterOnce) {
  // Seven characters by read position, since each surrogate pair counts as two: a, two halves, b,
  // é, two halves.
  const std::string value = "a" + kGrinning + "b\xC3\xA9" + kGrinning;
  struct Case {
    TROBIX_HostType type;
    TROBIX_Length length;
    int unit;
    std::string expected;
  };
  // Four UCS-2 bytes leave one unit beside the terminator, so both pairs are split between reads.
  // Five CESU-8 bytes leave room for four: the first piece is "a" plus a high half, and the second
  // opens with the low half.
  const Case cases[] = {
      {TROBIX_HOSTTYPE_UTF8, 5, 1, "a\xF0\x9F\x98\x80" "b\xC3\xA9\xF0\x9F\x98\x80"},
      {TROBIX_HOSTTYPE_UTF8, 6, 1, "a\xF0\x9F\x98\x80" "b\xC3\xA9\xF0\x9F\x98\x80"},
      {TROBIX_HOSTTYPE_UCS2_BE, 4, 2,
       std::string("\0a\xD8\x3D\xDE\x00\0b\0\xE9\xD8\x3D\xDE\x00", 14)},
      {TROBIX_HOSTTYPE_CESU8, 5, 1, value},
  };
  options.terminateString = true;
  for (const Case& c : cases) {
    std::string joined;
    TROBIX_Length position = 1;
    // The limit ends the loop should the position stop advancing; the joined text then fails the
    // comparison. Seven pieces are the most any row needs.
    for (int round = 0; round < 20; ++round) {
      options.readOffset = position;
      const TROBIX_Retcode rc = convert(value, c.type, c.length);
      if (rc == TROBIX_NO_DATA_FOUND) break;
      ASSERT_TRUE(rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC);
      const bool truncated = rc == TROBIX_DATA_TRUNC;
      const TROBIX_Length terminator = c.unit;
      // On a cut piece the indicator gives the length of everything left from the position, not of
      // the piece, so the piece's size comes from the buffer.
      const TROBIX_Length delivered = truncated ? c.length - terminator : indicator;
      std::string piece = bytes(static_cast<std::size_t>(delivered));
      // A cut piece is padded with zeros after its last whole character. With room for 4 UTF-8
      // bytes the first piece is "a" and three zeros, as the four-byte character does not fit
      // behind it. Cutting at the first zero works because the value holds no U+0000.
      if (c.unit == 1 && truncated) piece = piece.substr(0, std::strlen(piece.c_str()));
      if (c.unit == 2) piece.resize(piece.size() - piece.size() % 2);
      joined += piece;
      // The position moves by characters, not by bytes: "a" and a high half are four CESU-8 bytes
      // but advance it by two.
      position += DataConversion::getHostValueDataLength(c.type, host, options, truncated);
      if (!truncated) break;
    }
    EXPECT_EQ(c.expected, joined) << "host type " << c.type << ", " << c.length << " bytes";
  }
}

// Long runs of ASCII around a two-byte character, into UTF-8 and CESU-8
// buffers of every size: whole characters only, the rest of the buffer
// zeroed when cut, and the read position advanced by what was delivered.
TEST_F(StringConverterTest, AsciiRunsAtEveryBufferSize) {
  // Kept as a list of characters so that the expected cut can be worked out per character: 20
  // ASCII characters, one of two bytes, then 16 more, 38 bytes in all. Buffers up to 45 bytes thus
  // cover both cut and complete reads.
  const std::vector<std::string> characters = [] {
    std::vector<std::string> list;
    for (char c : std::string("0123456789abcdefghij")) list.push_back(std::string(1, c));
    list.push_back("\xC3\xA9");
    for (char c : std::string("klmnopqrstuvwxyz")) list.push_back(std::string(1, c));
    return list;
  }();
  std::string value;
  for (const std::string& c : characters) value += c;
  options.terminateString = true;
  for (TROBIX_HostType type : {TROBIX_HOSTTYPE_UTF8, TROBIX_HOSTTYPE_CESU8}) {
    for (TROBIX_Length length = 0; length <= 45; ++length) {
      SCOPED_TRACE("host type " + std::to_string(type) + ", " + std::to_string(length) + " bytes");
      std::string expected;
      std::size_t whole = 0;
      bool cut = false;
      for (const std::string& c : characters) {
        // Compared as signed numbers: at length 0 the limit is -1 and nothing fits, where an
        // unsigned limit would wrap and let everything in. Once one character is refused, `cut`
        // keeps out later ones too: at length 22 the é does not fit behind 20 bytes, and "k" must
        // not take the byte left over.
        if (cut || static_cast<TROBIX_Length>(expected.size() + c.size()) > length - 1) {
          cut = true;
        } else {
          expected += c;
          ++whole;
        }
      }
      const TROBIX_Retcode rc = convert(value, type, length);
      EXPECT_EQ(cut || length == 0 ? TROBIX_DATA_TRUNC : TROBIX_OK, rc);
      EXPECT_EQ(static_cast<TROBIX_Length>(value.size()), indicator);
      if (length == 0) {
        // Without room for the terminator nothing is written at all, so the first byte keeps its
        // fill.
        EXPECT_EQ("\x77", bytes(1));
        continue;
      }
      // Cut: zeros from the last whole character up to the terminator's place.
      const std::size_t checked = cut ? std::max(static_cast<std::size_t>(length - 1), expected.size() + 1)
                                      : expected.size() + 1;
      // At length 22 this compares 21 bytes: the 20 of text and one zero where half of the é would
      // have gone.
      EXPECT_EQ(expected + std::string(checked - expected.size(), '\0'), bytes(checked));
      // Counts characters, so the é adds one although it takes two bytes.
      EXPECT_EQ(static_cast<TROBIX_Length>(whole),
                DataConversion::getHostValueDataLength(type, host, options, rc == TROBIX_DATA_TRUNC));
    }
  }
}

TEST_F(StringConverterTest, NumbersDatesAndTimesFromText) {
  EXPECT_EQ(TROBIX_OK, convert(" 42 ", TROBIX_HOSTTYPE_INT4, 4));
  int v = 0;
  std::memcpy(&v, buffer, 4);
  EXPECT_EQ(42, v);
  // Blank text becomes integer 0 instead of an error.
  EXPECT_EQ(TROBIX_OK, convert("  ", TROBIX_HOSTTYPE_INT8, 8));
  EXPECT_EQ(std::string(8, '\0'), bytes(8));
  EXPECT_EQ(200404, conversionErrorOf(options, [&] { convert("4.2", TROBIX_HOSTTYPE_INT4, 4); }));
  // Trimmed text may have at most 63 characters. The 64 digits are therefore refused as an invalid
  // number before they are parsed, not as an overflow.
  EXPECT_EQ(200404, conversionErrorOf(options, [&] { convert(std::string(64, '1'), TROBIX_HOSTTYPE_INT8, 8); }));
  {
    DataConversion::ConversionError e;
    options.error = &e;
    // 128 is one above the INT1 maximum; the recorded error carries the offending text.
    EXPECT_EQ(TROBIX_OVERFLOW, convert("128", TROBIX_HOSTTYPE_INT1, 1));
    // `e` ends with this block, so the pointer must be cleared before the next conversion.
    options.error = nullptr;
    EXPECT_EQ(200403, e.error_no());
    EXPECT_STREQ("128", e.getValue());
  }
  EXPECT_EQ(200403, conversionErrorOf(options, [&] { convert("-1", TROBIX_HOSTTYPE_UINT4, 4); }));
  EXPECT_EQ(200403, conversionErrorOf(options, [&] { convert("-1", TROBIX_HOSTTYPE_UINT1, 1); }));
  EXPECT_EQ(200403, conversionErrorOf(options, [&] { convert("1e999", TROBIX_HOSTTYPE_DOUBLE, 8); }));

  struct Packed {
    const char* text;
    std::string expected;
    TROBIX_Retcode rc;
  };
  // Five digits, two after the point, then a sign of C for plus or D for minus. "-.5" is scaled to
  // 50 hundredths and gives 00 05 0D. "1.500" has three places, and dropping the last reports
  // truncation even though the digit is zero.
  const Packed packed[] = {{"0.05", std::string("\0\0\x5C", 3), TROBIX_OK},
                           {"123.45", "\x12\x34\x5C", TROBIX_OK},
                           {"-.5", std::string("\0\x05\x0D", 3), TROBIX_OK},
                           {"1.500", std::string("\0\x15\x0C", 3), TROBIX_DATA_TRUNC}};
  for (const Packed& p : packed) {
    EXPECT_EQ(p.rc, convert(p.text, TROBIX_HOSTTYPE_DECIMAL, 0x40000502)) << p.text;
    EXPECT_EQ(p.expected, bytes(3)) << p.text;
  }
  // The packed reader takes an optional sign, digits and a point; an exponent is invalid there.
  EXPECT_EQ(200404, conversionErrorOf(options, [&] { convert("1e5", TROBIX_HOSTTYPE_DECIMAL, 0x40000502); }));

  // Blank text gives a numeric zero with precision 38 (0x26) and sign 1.
  EXPECT_EQ(TROBIX_OK, convert("   ", TROBIX_HOSTTYPE_ODBCNUMERIC, 19));
  EXPECT_EQ(std::string("\x26\0\x01", 3) + std::string(16, '\0'), bytes(19));
  EXPECT_EQ(200410, conversionErrorOf(options, [&] { convert("1", TROBIX_HOSTTYPE_DECFLOAT_IBM, 12); }));
  // Unlike integers and ODBCNUMERIC, a decimal float has no zero for empty text: it is an invalid
  // number.
  EXPECT_EQ(200404, conversionErrorOf(options, [&] { convert("", TROBIX_HOSTTYPE_DECFLOAT_IBM, 16); }));

  // 24:00:00 and the leap second 23:59:60 are the only times accepted outside the ordinary ranges.
  const char* goodTimes[] = {"24:00:00", "23:59:60", "12:30:00"};
  for (const char* t : goodTimes) EXPECT_EQ(TROBIX_OK, convert(t, TROBIX_HOSTTYPE_ODBCTIME, 6)) << t;
  const char* badTimes[] = {"24:00:01", "12:30"};
  for (const char* t : badTimes) EXPECT_EQ(200407, conversionErrorOf(options, [&] {
              convert(t, TROBIX_HOSTTYPE_ODBCTIME, 6);
            })) << t;
  EXPECT_EQ(TROBIX_OK, convert("2000-02-29", TROBIX_HOSTTYPE_ODBCDATE, 6));
  // 1900 is no leap year, as it divides by 100 but not by 400; 2000 above does.
  const char* badDates[] = {"1900-02-29", "2023-04-31", "2023-00-10"};
  for (const char* d : badDates) EXPECT_EQ(200408, conversionErrorOf(options, [&] {
              convert(d, TROBIX_HOSTTYPE_ODBCDATE, 6);
            })) << d;
  EXPECT_EQ(TROBIX_OK, convert("2023-01-02 03:04:05.123", TROBIX_HOSTTYPE_ODBCTIMESTAMP, 16));
  SQL_TIMESTAMP_STRUCT ts{};
  std::memcpy(&ts, buffer, sizeof ts);
  // The three places are scaled to nine: 123 becomes 123000000 nanoseconds.
  EXPECT_EQ(123000000u, ts.fraction);
  EXPECT_EQ(5, ts.second);
  // 24:00:00 is good as a plain time but not inside a timestamp, the time part is required, and
  // ten fraction digits exceed the nine that nanoseconds can hold.
  const char* badStamps[] = {"2023-01-02 24:00:00", "2023-01-02", "2023-01-02 03:04:05.0000000001"};
  for (const char* s : badStamps) {
    EXPECT_EQ(200409, conversionErrorOf(options, [&] { convert(s, TROBIX_HOSTTYPE_ODBCTIMESTAMP, 16); })) << s;
  }
}

// A minus sign behind any white space the C library would skip is still a
// negative number: refused for every unsigned width, never wrapped; the
// signed widths and the white space that was accepted stay as they were.
TEST_F(StringConverterTest, SignsBehindVerticalTabsAndFormFeeds) {
  const int overflow = 200403;
  const int invalid = 200404;
  // Vertical tab and form feed are not trimmed from the text but skipped later by the integer
  // reader. Hence "\v" alone is an invalid number where blanks give 0, and "\f7\v" fails on its
  // trailing character. The byte A0 is not white space in either step.
  const struct {
    const char* text;
    TROBIX_HostType type;
    TROBIX_Length length;
    int error;  // 0: stored
    // Read back as signed, so the largest UINT8 value, with all 64 bits set, is expected as -1.
    long long expected;
  } cases[] = {
      {"\v-5", TROBIX_HOSTTYPE_UINT1, 1, overflow, 0},
      {"\v-5", TROBIX_HOSTTYPE_UINT2, 2, overflow, 0},
      {"\v-5", TROBIX_HOSTTYPE_UINT4, 4, overflow, 0},
      {"\v-5", TROBIX_HOSTTYPE_UINT8, 8, overflow, 0},
      {"\f-5", TROBIX_HOSTTYPE_UINT8, 8, overflow, 0},
      {"\f-5", TROBIX_HOSTTYPE_UINT1, 1, overflow, 0},
      {" \v-0", TROBIX_HOSTTYPE_UINT8, 8, overflow, 0},
      {"-0", TROBIX_HOSTTYPE_UINT8, 8, overflow, 0},
      {"-0", TROBIX_HOSTTYPE_UINT4, 4, overflow, 0},
      {"-0", TROBIX_HOSTTYPE_UINT2, 2, overflow, 0},
      {" -0", TROBIX_HOSTTYPE_UINT1, 1, overflow, 0},
      {"-0", TROBIX_HOSTTYPE_INT2, 2, 0, 0},
      {"\t\f\v -18446744073709551615", TROBIX_HOSTTYPE_UINT8, 8, overflow, 0},
      {"\v+5", TROBIX_HOSTTYPE_UINT8, 8, 0, 5},
      {"\f7\v", TROBIX_HOSTTYPE_UINT4, 4, invalid, 0},
      {"\v\f18446744073709551615", TROBIX_HOSTTYPE_UINT8, 8, 0, -1},
      {"\v-5", TROBIX_HOSTTYPE_INT1, 1, 0, -5},
      {"\f-9223372036854775808", TROBIX_HOSTTYPE_INT8, 8, 0, std::numeric_limits<long long>::min()},
      {"\v", TROBIX_HOSTTYPE_UINT4, 4, invalid, 0},
      {"\v-", TROBIX_HOSTTYPE_INT4, 4, invalid, 0},
      {"\xA0-5", TROBIX_HOSTTYPE_UINT8, 8, invalid, 0},
      {"\xA0" "5", TROBIX_HOSTTYPE_INT4, 4, invalid, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" into " << c.type);
    if (c.error != 0) {
      EXPECT_EQ(c.error, conversionErrorOf(options, [&] { convert(c.text, c.type, c.length); }));
      // A refused number leaves the host value untouched, as it is copied out only after every
      // check has passed.
      EXPECT_EQ(std::string(static_cast<std::size_t>(c.length), '\x77'), bytes(static_cast<std::size_t>(c.length)));
      continue;
    }
    EXPECT_EQ(TROBIX_OK, convert(c.text, c.type, c.length));
    long long v = 0;
    std::memcpy(&v, buffer, static_cast<std::size_t>(c.length));  // little-endian host
    const int unused = 64 - 8 * static_cast<int>(c.length);  // sign-extend the narrow widths
    // For one byte FB the shift by 56 brings its top bit to the sign position, and the signed
    // shift back fills with it, giving -5. The left shift is done unsigned because shifting a
    // negative signed number left is not portable.
    v = static_cast<long long>(static_cast<unsigned long long>(v) << unused) >> unused;
    EXPECT_EQ(c.expected, v);
  }
}

// A structure is written whole or not at all: one byte less than its size is an error, not a
// truncation.
TEST_F(StringConverterTest, StructuresIntoShortBuffersWriteNothing) {
  struct Case {
    DataTypeCodeEnum type;
    std::string value;  // plain layout
    TROBIX_HostType hostType;
    TROBIX_Length size;
  };
  std::string longdate(8, '\0');
  longdate[0] = 1;
  // The text values start with their length byte, 0x13 for the 19 characters of the timestamp. The
  // LONGDATE value is eight bare bytes, so it goes through the columnar function below.
  const Case cases[] = {
      {TypeCode_NVARCHAR, "\x13" "2023-01-02 03:04:05", TROBIX_HOSTTYPE_ODBCTIMESTAMP, 16},
      {TypeCode_NVARCHAR, "\x0A" "2023-01-02", TROBIX_HOSTTYPE_ODBCDATE, 6},
      {TypeCode_NVARCHAR, "\x08" "03:04:05", TROBIX_HOSTTYPE_ODBCTIME, 6},
      {TypeCode_NVARCHAR, "\x02" "42", TROBIX_HOSTTYPE_ODBCNUMERIC, 19},
      {TypeCode_INT, std::string("\x01\x2A\0\0\0", 5), TROBIX_HOSTTYPE_ODBCNUMERIC, 19},
      {TypeCode_LONGDATE, longdate, TROBIX_HOSTTYPE_ODBCTIMESTAMP, 16},
  };
  for (const Case& c : cases) {
    DataConversion::DatabaseValue value;
    value.data = reinterpret_cast<const unsigned char*>(c.value.data());
    value.size = static_cast<TROBIX_Length>(c.value.size());
    const auto form = c.type == TypeCode_LONGDATE ? DataConversion::convertColumnarDatabaseToHostValue
                                                  : DataConversion::convertDatabaseToHostValue;
    // The exact size must succeed first; that ties the failure below to the one missing byte.
    host.length = c.size;
    std::memset(buffer, 0x77, sizeof buffer);
    EXPECT_TRUE(form(c.type, value, c.hostType, host, options) == TROBIX_OK) << c.hostType;
    host.length = c.size - 1;
    std::memset(buffer, 0x77, sizeof buffer);
    // Must survive the refused call, which shows that the size is checked before the indicator is
    // set.
    indicator = 99;
    EXPECT_EQ(200410, conversionErrorOf(options, [&] {
                form(c.type, value, c.hostType, host, options);
              })) << c.hostType;
    EXPECT_EQ(std::string(static_cast<std::size_t>(c.size), '\x77'), bytes(static_cast<std::size_t>(c.size)));
    EXPECT_EQ(99, indicator);
  }
}

TEST_F(StringConverterTest, DispatchOfCharacterTypes) {
  const unsigned char plain[] = {2, 'a', 'b'};
  DataConversion::DatabaseValue value;
  value.data = plain;
  value.size = sizeof plain;
  DataConversion::ConversionError failure;
  options.error = &failure;
  // GUID is no target for character values, so the converter falls to its unsupported-conversion
  // error, which records the source and target type codes.
  EXPECT_EQ(TROBIX_NOT_OK,
            DataConversion::convertDatabaseToHostValue(TypeCode_NVARCHAR, value, TROBIX_HOSTTYPE_GUID, host, options));
  options.error = nullptr;
  EXPECT_EQ(200412, failure.error_no());
  EXPECT_EQ(11, failure.getSourceType());
  EXPECT_EQ(19, failure.getTargetType());
  // A length byte of 255 marks null: the call succeeds, sets the indicator to -1 and leaves the
  // buffer alone.
  const unsigned char nullValue[] = {255};
  value.data = nullValue;
  value.size = 1;
  buffer[0] = 0x77;
  host.length = 8;
  EXPECT_EQ(TROBIX_OK, DataConversion::convertDatabaseToHostValue(TypeCode_NVARCHAR, value, TROBIX_HOSTTYPE_ASCII,
                                                                  host, options));
  EXPECT_EQ(-1, indicator);
  EXPECT_EQ(0x77, buffer[0]);
  // The prefix promises five bytes where two follow, so the value is refused before any text is
  // converted.
  const unsigned char runsPast[] = {5, 'a', 'b'};
  value.data = runsPast;
  value.size = sizeof runsPast;
  EXPECT_EQ(200401, conversionErrorOf(options, [&] {
              DataConversion::convertDatabaseToHostValue(TypeCode_NVARCHAR, value, TROBIX_HOSTTYPE_ASCII, host,
                                                         options);
            }));
}

// A read position moved between the byte unit of BINARY and the character
// unit of the text host types, on hand-written CESU-8: c3 a9 74 e2 82 ac 78
// is 'ét€x'; a surrogate pair ed a0 bd ed b8 80 is two characters.
TEST(StringValuePosition, ConvertsBetweenBytesAndCharacters) {
  const std::string text("\xC3\xA9t\xE2\x82\xACx", 7);
  const std::string pair("\xED\xA0\xBD\xED\xB8\x80z", 7);
  // In the first value the characters start at bytes 1, 3, 4 and 7, so byte 5 lies inside a
  // character and does not convert. Past the end the distance is kept: characters 5 and 6 become
  // bytes 8 and 9.
  const struct Case {
    const std::string* value;
    TROBIX_Length position;
    bool inBytes;
    bool converts;
    TROBIX_Length converted;
  } cases[] = {
      {&text, 1, false, true, 1},  {&text, 2, false, true, 3},  {&text, 3, false, true, 4},
      {&text, 4, false, true, 7},  {&text, 5, false, true, 8},  {&text, 6, false, true, 9},
      {&text, 1, true, true, 1},   {&text, 2, true, false, 0},  {&text, 3, true, true, 2},
      {&text, 4, true, true, 3},   {&text, 5, true, false, 0},  {&text, 6, true, false, 0},
      {&text, 7, true, true, 4},   {&text, 8, true, true, 5},   {&text, 9, true, true, 6},
      {&pair, 2, false, true, 4},  {&pair, 3, false, true, 7},  {&pair, 4, true, true, 2},
      {&pair, 7, true, true, 3},   {&pair, 3, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + (c.inBytes ? " in bytes" : " in characters"));
    TROBIX_Length converted = -1;
    EXPECT_EQ(c.converts, convertStringValuePosition(reinterpret_cast<const unsigned char*>(c.value->data()),
                                                     static_cast<TROBIX_Length>(c.value->size()), c.position,
                                                     c.inBytes, converted));
    // On failure `converted` is not assigned, so it is compared only where a conversion is
    // expected.
    if (c.converts) {
      EXPECT_EQ(c.converted, converted);
    }
  }
  // A byte that cannot lead a character before the position.
  const unsigned char broken[] = {'a', 0x80, 'b'};
  TROBIX_Length converted = -1;
  // Position 3 requires walking over the stray 0x80 in either unit, so both directions fail.
  EXPECT_FALSE(convertStringValuePosition(broken, 3, 3, false, converted));
  EXPECT_FALSE(convertStringValuePosition(broken, 3, 3, true, converted));
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
