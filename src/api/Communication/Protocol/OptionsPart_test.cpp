/*
 * Pins the option list encoding by driving `OptionsPart<ConnectOptionsEnum>` over small buffers.
 * The bytes in kEveryType serve both as the output expected of the writers and as input for the
 * readers, which ties both directions to one layout. A table of broken lists then checks how a
 * walk ends, and further tests cover cut values, full parts, the text length limit and overwriting
 * in place. Each test builds its own buffer and view, so no cursor position carries over.
 */
#include "api/Communication/Protocol/OptionsPart.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"

namespace Communication {
namespace Protocol {
namespace {

using testing::Bytes;
using testing::PartBuffer;
using Options = OptionsPart<ConnectOptionsEnum>;

// One option of each value type, as the writers must produce them.
const Bytes kEveryType = {
    0x01, 0x03, 0x2A, 0x00, 0x00, 0x00,                          // key 1, INT, 42
    0x02, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // key 2, BIGINT, -1
    0x03, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,  // key 3, DOUBLE, 1.5
    0x04, 0x1C, 0x01,                                            // key 4, BOOLEAN, true
    0x05, 0x1D, 0x02, 0x00, 0x64, 0x65,                          // key 5, STRING, length 2, "de"
    0x06, 0x21, 0x00, 0x00,                                      // key 6, BSTRING, length 0
};

TEST(OptionsPart, WritersProduceTheEncodingByteForByte) {
  PartBuffer b(64);
  Options part(b.raw());
  EXPECT_EQ(PI_OK, part.addIntOption(static_cast<ConnectOptionsEnum>(1), 42));
  EXPECT_EQ(PI_OK, part.addBigIntOption(static_cast<ConnectOptionsEnum>(2), -1));
  EXPECT_EQ(PI_OK, part.addDoubleOption(static_cast<ConnectOptionsEnum>(3), 1.5));
  EXPECT_EQ(PI_OK, part.addBoolOption(static_cast<ConnectOptionsEnum>(4), true));
  EXPECT_EQ(PI_OK, part.addStringOption(static_cast<ConnectOptionsEnum>(5), "de", 2));
  // Null is accepted only with length 0; the option is then just its 4-byte head.
  EXPECT_EQ(PI_OK, part.addBinaryOption(static_cast<ConnectOptionsEnum>(6), static_cast<const unsigned char*>(nullptr), 0));
  EXPECT_EQ(kEveryType, b.data());
  // The generic writers leave the counting to the concrete parts.
  EXPECT_EQ(0, part.getArgumentCount());
}

TEST(OptionsPart, ReadersWalkTheSameBytes) {
  // The count must cover all six options: nextOption stops at the count even when more bytes
  // follow.
  PartBuffer b(PartKind_ConnectOptions, 6, kEveryType);
  Options part(b.raw());
  ASSERT_TRUE(part.hasCurrentOption());
  EXPECT_EQ(1, part.getOptionKey());
  EXPECT_EQ(TypeCode_INT, part.getOptionType());
  EXPECT_EQ(42, part.getOptionIntValue());
  ASSERT_EQ(PI_OK, part.nextOption());
  EXPECT_EQ(-1, part.getOptionLongValue());
  ASSERT_EQ(PI_OK, part.nextOption());
  EXPECT_EQ(1.5, part.getOptionDoubleValue());
  ASSERT_EQ(PI_OK, part.nextOption());
  EXPECT_TRUE(part.getOptionBoolValue());
  ASSERT_EQ(PI_OK, part.nextOption());
  unsigned length = 0;
  const unsigned char* text = part.getOptionStringValue(length);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ("de", std::string(reinterpret_cast<const char*>(text), length));
  ASSERT_EQ(PI_OK, part.nextOption());
  EXPECT_EQ(6, part.getOptionKey());
  // An empty value is not null: this option starts at 35 of 39 bytes, so its value pointer is the
  // end of the data. Null is kept for malformed values.
  EXPECT_NE(nullptr, part.getOptionBinaryValue(length));
  EXPECT_EQ(0u, length);
  EXPECT_EQ(PI_NO_DATA_FOUND, part.nextOption());
}

TEST(OptionsPart, FindOptionRewindsAndScans) {
  PartBuffer b(PartKind_ConnectOptions, 6, kEveryType);
  Options part(b.raw());
  ASSERT_EQ(PI_OK, part.findOption(static_cast<ConnectOptionsEnum>(4)));
  EXPECT_TRUE(part.getOptionBoolValue());
  // Key 1 lies before key 4, so this succeeds only because the search rewinds first.
  ASSERT_EQ(PI_OK, part.findOption(static_cast<ConnectOptionsEnum>(1)));
  EXPECT_EQ(42, part.getOptionIntValue());
  EXPECT_EQ(PI_NO_DATA_FOUND, part.findOption(static_cast<ConnectOptionsEnum>(9)));
}

// Each case changes one field of a valid two-option list.
struct MalformedCase {
  const char* name;
  Bytes data;
  // 64 bits wide, so that 0xFFFFFFFF fits the braces below without narrowing.
  std::int64_t count;
  PI_Retcode firstNext;
};

// In the 0xFFFFFFFF row both options are whole (6 + 2 <= 9 bytes), so only the count check can end
// that walk. In the missing tail row, 6 + 2 exceeds the 7 bytes and the cursor stays on the first
// option.
const MalformedCase kMalformed[] = {
    {"first option has type 0",
     {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x1C, 0x01}, 2, PI_NO_DATA_FOUND},
    {"string length -1",
     {0x01, 0x1D, 0xFF, 0xFF, 0x41, 0x02, 0x1C, 0x01}, 2, PI_NO_DATA_FOUND},
    {"unknown type code",
     {0x01, 0x63, 0x00, 0x00, 0x00, 0x00, 0x02, 0x1C, 0x01}, 2, PI_NOT_OK},
    {"count 0xFFFFFFFF",
     {0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x02, 0x1C, 0x01}, 0xFFFFFFFF, PI_NO_DATA_FOUND},
    {"second option missing its tail",
     {0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x02}, 2, PI_NO_DATA_FOUND},
    {"count larger than the options",
     {0x01, 0x03, 0x00, 0x00, 0x00, 0x00}, 5, PI_NO_DATA_FOUND},
};

TEST(OptionsPart, MalformedListsEndTheWalkWithoutReadingBeyondTheData) {
  for (const MalformedCase& c : kMalformed) {
    SCOPED_TRACE(c.name);
    PartBuffer b(PartKind_ConnectOptions, c.count, c.data);
    Options part(b.raw());
    EXPECT_EQ(c.firstNext, part.nextOption());
    // Whatever stands current, every getter stays inside the data.
    unsigned length = 99;
    // The getters do not check the type code, so each may be called on an option of another type.
    part.getOptionStringValue(length);
    part.getOptionLongValue();
    part.getOptionDoubleValue();
    // Looking for an absent key never loops forever nor over-reads.
    const PI_Retcode rc = part.findOption(static_cast<ConnectOptionsEnum>(77));
    // Not a single code, because the unknown type row gives PI_NOT_OK and the others
    // PI_NO_DATA_FOUND.
    EXPECT_NE(PI_OK, rc);
  }
}

TEST(OptionsPart, AStringOneLongerThanTheDataReadsAsNull) {
  PartBuffer b(PartKind_ConnectOptions, 2,
               {0x02, 0x1C, 0x01,               // key 2, BOOLEAN, true
                0x01, 0x1D, 0x02, 0x00, 0x41});  // key 1, STRING, length 2 but one byte
  Options part(b.raw());
  // Finding an option needs only its key and type bytes, so a cut value shows up first in the
  // getter.
  ASSERT_EQ(PI_OK, part.findOption(static_cast<ConnectOptionsEnum>(1)));
  unsigned length = 7;
  EXPECT_EQ(nullptr, part.getOptionStringValue(length));
  EXPECT_EQ(0u, length);
}

TEST(OptionsPart, ValuesCutShortReadAsZero) {
  // An INT option with only 2 of its 4 value bytes, the last in the part.
  PartBuffer b(PartKind_ConnectOptions, 1, {0x01, 0x03, 0x07, 0x00});
  Options part(b.raw());
  ASSERT_EQ(PI_OK, part.findOption(static_cast<ConnectOptionsEnum>(1)));
  EXPECT_EQ(0, part.getOptionIntValue());
  EXPECT_EQ(0, part.getOptionLongValue());
  unsigned length = 7;
  // Read as text, the INT bytes 07 00 are a length of 7 with 0 bytes behind them, hence null.
  EXPECT_EQ(nullptr, part.getOptionStringValue(length));
  EXPECT_EQ(0u, length);
}

TEST(OptionsPart, AFullPartKeepsNoHalfOption) {
  PartBuffer b(9);
  Options part(b.raw());
  ASSERT_EQ(PI_OK, part.addIntOption(ConnectOption_ConnectionID, 1));  // 6 of 9 bytes
  // Needs 6 bytes with 3 left; the text below needs 4 + 1 = 5.
  EXPECT_EQ(PI_BUFFER_FULL, part.addIntOption(ConnectOption_ConnectionID, 2));
  EXPECT_EQ(PI_BUFFER_FULL, part.addStringOption(ConnectOption_ClientLocale, "a", 1));
  EXPECT_EQ(6u, part.getLength());
  // 2 + 1 bytes fill the last 3 exactly, which shows that the refused options used up no room.
  EXPECT_EQ(PI_OK, part.addBoolOption(ConnectOption_BdxEnabled, false));
  EXPECT_EQ(9u, part.getLength());
}

TEST(OptionsPart, TextsLongerThanTheLengthFieldAreRefused) {
  // Room for either text, so the refusal comes from the length limit and not from a full part.
  PartBuffer b(40000);
  Options part(b.raw());
  const std::string text(32768, 'x');
  // As a signed 2-byte field, 32768 would read back as -32768.
  EXPECT_EQ(PI_NOT_OK, part.addStringOption(ConnectOption_ClientLocale, text.data(), 32768));
  EXPECT_EQ(0u, part.getLength());
  EXPECT_EQ(PI_OK, part.addStringOption(ConnectOption_ClientLocale, text.data(), 32767));
  EXPECT_EQ(4u + 32767u, part.getLength());
}

TEST(OptionsPart, SetBigIntOptionOverwritesInPlace) {
  PartBuffer b(PartKind_Profile, 6, kEveryType);
  Options part(b.raw());
  // Eight different bytes, so a wrong offset or byte order would show.
  ASSERT_EQ(PI_OK, part.setBigIntOption(static_cast<ConnectOptionsEnum>(2), 0x0102030405060708));
  Bytes expected = kEveryType;
  const std::uint8_t value[] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  // Key 2 starts at offset 6, after the 6-byte INT option, and its value 2 bytes later at 8.
  std::copy(value, value + 8, expected.begin() + 8);
  EXPECT_EQ(expected, b.data());
  EXPECT_EQ(PI_NOT_OK, part.setBigIntOption(static_cast<ConnectOptionsEnum>(1), 5));  // an INT option
  EXPECT_EQ(PI_NO_DATA_FOUND, part.setBigIntOption(static_cast<ConnectOptionsEnum>(9), 5));
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
