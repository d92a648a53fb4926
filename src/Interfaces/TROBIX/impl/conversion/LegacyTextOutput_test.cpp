/*
 * Runs legacy timestamp, date and time values through the text output methods in six host
 * encodings and compares every byte of the buffer. A table lists the cases in characters, and the
 * loop scales them to bytes for each encoding. The helper builds fresh translators per call, picks
 * one by column and encoding number, and returns the code, buffer and indicator. Filler bytes and
 * a preset indicator reveal writes that should not have happened. A second test covers buffer
 * sizes for the digits-only date.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/ShellTranslators.hpp"
#include "testsupport/EncodedText.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using Bytes = std::vector<unsigned char>;
using testsupport::encode;
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;

// The order must match the `all` array in read(), which is indexed by these values.
enum Column { Timestamp, Date, Time, EvalDate, EvalTime };

// 2024-01-15 12:30:45.123 as the 8-byte image; the 4-byte DATE and TIME
// values of the EvalType translators are its halves.
const unsigned char kValue[] = {0xE8, 0x87, 0x00, 0x0F, 0x8C, 0x1E, 0x43, 0xB0};

struct Output {
  TROBIX_Retcode rc;
  Bytes buffer;  // the bytes the call wrote, up to the buffer's end
  TROBIX_Length indicator;
};

class LegacyTextOutputTest : public ::testing::Test {
 protected:
  // Encodings as the input side numbers them; 4 (UTF-8) is the ASCII text.
  Output read(Column c, bool kuvo, int n, TROBIX_Length length, bool terminate) {
    // Set before the translators are built: they take the item in their constructors, and the
    // output code tests their own member, not the item.
    m_item.kuvotimeformat = kuvo;
    m_item.error.clear();
    TimestampTranslator ts{1, 1, parameterEntry(TypeCode_TIMESTAMP), NameBytes(), m_item};
    DateTranslator date{2, 2, parameterEntry(TypeCode_DATE), NameBytes(), m_item};
    TimeTranslator time{3, 3, parameterEntry(TypeCode_TIME), NameBytes(), m_item};
    EvalTypeDateTranslator evaldate{4, 4, parameterEntry(TypeCode_DATE), NameBytes(), m_item};
    EvalTypeTimeTranslator evaltime{5, 5, parameterEntry(TypeCode_TIME), NameBytes(), m_item};
    const Translator* all[] = {&ts, &date, &time, &evaldate, &evaltime};
    const Translator& t = *all[c];
    // The time-only translator gets the second half, 8C 1E 43 B0; the others are given the start
    // of the image.
    const unsigned char* value = c == EvalTime ? kValue + 4 : kValue;
    // Eight guard bytes follow the stated length, which also keeps the buffer non-empty when the
    // length is 0.
    std::vector<char> buffer(static_cast<std::size_t>(length > 0 ? length : 0) + 8, '\x7F');
    // The indicator starts at -99, a value no text length can have, so an untouched indicator can
    // be recognised.
    Output out{TROBIX_OK, {}, -99};
    switch (n) {
      case 1: out.rc = t.translateAsciiOutput(value, buffer.data(), length, &out.indicator, terminate, false, m_item, nullptr); break;
      case 2: out.rc = t.translateUCS2Output(value, buffer.data(), false, length, &out.indicator, terminate, m_item); break;
      case 3: out.rc = t.translateUCS2Output(value, buffer.data(), true, length, &out.indicator, terminate, m_item); break;
      case 4: out.rc = t.translateUTF8Output(value, buffer.data(), length, &out.indicator, terminate, m_item); break;
      case 8: out.rc = t.translateUCS4BEOutput(value, buffer.data(), length, &out.indicator, terminate, m_item); break;
      default: out.rc = t.translateUCS4LEOutput(value, buffer.data(), length, &out.indicator, terminate, m_item); break;
    }
    // The guard bytes behind the buffer stay untouched.
    for (std::size_t i = static_cast<std::size_t>(length > 0 ? length : 0); i < buffer.size(); ++i)
      EXPECT_EQ('\x7F', buffer[i]);
    // Drops the guard bytes, so the result has exactly the stated length.
    out.buffer.assign(buffer.begin(), buffer.begin() + (length > 0 ? length : 0));
    return out;
  }

  FakeTranslatorItem m_item;
};

struct TextCase {
  Column column;
  bool kuvo;
  int chars;  // buffer length in characters
  bool terminate;
  const char32_t* written;  // the characters written, terminator included; nullptr: refused
  int indicator;  // in characters
  TROBIX_Retcode rc;
};

// Every case in every encoding: the text, its terminator, the indicator in
// bytes and the truncation report.
TEST_F(LegacyTextOutputTest, ValuesAsText) {
  // The second row shows truncation with a terminator: of 29 characters nine fit in a buffer of
  // ten, and the indicator stays 29. With no room at all, as in the third row, not even the
  // terminator is written.
  const TextCase cases[] = {
      {Timestamp, false, 40, true, U"2024-01-15 12:30:45.123000000\0", 29, TROBIX_OK},
      {Timestamp, false, 10, true, U"2024-01-1\0", 29, TROBIX_DATA_TRUNC},
      {Timestamp, false, 0, true, U"", 29, TROBIX_DATA_TRUNC},
      {Timestamp, true, 8, false, U"20240115", 8, TROBIX_OK},
      {Timestamp, true, 14, false, U"20240115123045", 14, TROBIX_OK},
      {Timestamp, true, 6, false, U"123045", 6, TROBIX_OK},
      {Timestamp, true, 6, true, U"12304\0", 6, TROBIX_DATA_TRUNC},
      {Timestamp, true, 30, true, U"20240115123045123000000\0", 23, TROBIX_OK},
      {Date, false, 11, true, U"2024-01-15\0", 10, TROBIX_OK},
      {Date, false, 10, true, U"2024-01-1\0", 10, TROBIX_DATA_TRUNC},
      {Date, true, 8, false, U"20240115", 8, TROBIX_OK},
      {Date, true, 7, false, nullptr, 0, TROBIX_NOT_OK},
      {EvalDate, false, 10, false, U"2024-01-15", 10, TROBIX_OK},
      {Time, false, 9, true, U"12:30:45\0", 8, TROBIX_OK},
      {Time, false, 4, false, U"12:3", 8, TROBIX_DATA_TRUNC},
      {Time, true, 6, false, U"123045", 6, TROBIX_OK},
      {Time, true, 7, false, nullptr, 0, TROBIX_NOT_OK},
      {Time, true, 5, false, nullptr, 0, TROBIX_NOT_OK},
      {EvalTime, false, 9, true, U"12:30:45\0", 8, TROBIX_OK},
  };
  for (const TextCase& c : cases) {
    for (int n : {1, 2, 3, 4, 8, 9}) {
      // Bytes per character: 1 for encodings 1 and 4, 2 for 2 and 3, and 4 for 8 and 9.
      const int w = n == 1 || n == 4 ? 1 : n == 2 || n == 3 ? 2 : 4;
      // The subtraction gives the row's index, which works because `c` is a reference into the
      // array, not a copy.
      const std::string where = "encoding " + std::to_string(n) + ", case " + std::to_string(&c - cases);
      const Output out = read(c.column, c.kuvo, n, c.chars * w, c.terminate);
      EXPECT_EQ(c.rc, out.rc) << where;
      if (c.written == nullptr) {
        // The date and the time have separate error codes; in this table no timestamp row is
        // refused.
        EXPECT_EQ(c.column == Date ? -10411 : -10412, m_item.error.getErrorCode(0)) << where;
        EXPECT_EQ(-99, out.indicator) << where;
        EXPECT_EQ(std::vector<unsigned char>(out.buffer.size(), 0x7F), out.buffer) << where;
        continue;
      }
      EXPECT_EQ(c.indicator * w, out.indicator) << where;
      // Construction from a C string stops at the first zero, so a terminator written in the
      // literal is lost and has to be added again below.
      std::u32string text(c.written);
      if (c.terminate && c.chars > 0) text.push_back(0);  // the literal's \0 ends the C string
      // UTF-8 is encoded as ASCII, since the text has no characters outside it.
      Bytes expected = encode(n == 4 ? 1 : n, text);
      // Beyond the written text the buffer must still hold its filler.
      expected.resize(out.buffer.size(), 0x7F);
      EXPECT_EQ(expected, out.buffer) << where;
    }
  }
}

// Only UCS-2 takes a longer buffer for the date's digits.
TEST_F(LegacyTextOutputTest, KuvoDateBufferSizes) {
  // Ten UCS-2 characters, two more than the eight digits need; the next call has exactly eight.
  EXPECT_EQ(TROBIX_OK, read(Date, true, 2, 20, false).rc);
  EXPECT_EQ(TROBIX_OK, read(Date, true, 3, 16, false).rc);
  // Nine characters, one too many for UCS-4, and likewise for ASCII in the next call.
  EXPECT_EQ(TROBIX_NOT_OK, read(Date, true, 8, 36, false).rc);
  EXPECT_EQ(TROBIX_NOT_OK, read(Date, true, 1, 9, false).rc);
  // read() clears the errors first, so this message comes from the last call; the 2 is the index
  // the date translator was built with.
  EXPECT_STREQ("Illegal DATE value for parameter/column (2)", m_item.firstMessage());
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
