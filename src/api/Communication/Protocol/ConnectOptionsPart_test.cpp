/*
 * Checks how ConnectOptionsPart reads and writes options, using a PartBuffer that owns the bytes
 * and a part laid over it through raw(). The reader tests hand over a part kind, an option count
 * and the option bytes, then compare what the getters answer, including for absent, unknown and
 * cut-short options. The writer tests start from an empty buffer of a given size and compare the
 * bytes, the count and the length afterwards. In the data each option is an id byte, a type byte
 * and a value, with integers and lengths stored lowest byte first.
 */
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"

#include <gtest/gtest.h>

#include <string>

#include "api/Communication/Protocol/PartTestSupport.hpp"

namespace Communication {
namespace Protocol {
namespace {

using testing::Bytes;
using testing::PartBuffer;

// A connect options part as a server might send it.
const Bytes kServerOptions = {
    0x01, 0x03, 0x39, 0x30, 0x00, 0x00,        // ConnectionID, INT, 12345
    0x0C, 0x03, 0x04, 0x00, 0x00, 0x00,        // DataFormatVersion, INT, 4
    0x17, 0x03, 0x06, 0x00, 0x00, 0x00,        // DataFormatVersion2, INT, 6
    0x03, 0x1D, 0x05, 0x00, 'e', 'n', '_', 'U', 'S',  // ClientLocale, STRING, "en_US"
    0x0F, 0x03, 0x03, 0x00, 0x00, 0x00,        // ClientDistributionMode, INT, Statement_Connection
    0x12, 0x1C, 0x01,                          // SplitBatchCommands, BOOLEAN, true
    0x1F, 0x1C, 0x00,                          // BdxEnabled, BOOLEAN, false
    0x22, 0x03, 0x00, 0x00, 0x00, 0x00,        // Endianness, INT, big endian
};

TEST(ConnectOptionsPart, ReadsTheServersOptions) {
  PartBuffer b(PartKind_ConnectOptions, 8, kServerOptions);
  ConnectOptionsPart part(b.raw());
  int id = 0;
  EXPECT_EQ(PI_OK, part.getConnectionID(id));
  EXPECT_EQ(12345, id);
  // The data holds no such option, so the absence shows in the return code and not in a special id
  // value.
  EXPECT_EQ(PI_NO_DATA_FOUND, part.getAssociatedConnectionID(id));
  // Both format options are present, with 4 and 6, and the second one wins.
  EXPECT_EQ(6, part.getDataFormat());
  EXPECT_EQ(0, part.getEngineDataFormat());
  unsigned length = 0;
  const char* locale = part.getClientLocale(length);
  ASSERT_NE(nullptr, locale);
  // The text has no terminator on the wire: the byte after "en_US" is already the id of the next
  // option. The string must therefore be built from the pointer and the length together.
  EXPECT_EQ("en_US", std::string(locale, length));
  EXPECT_EQ(nullptr, part.getOSUser(length));
  EXPECT_EQ(DistributionMode_Statement_Connection, part.getClientDistributionMode());
  EXPECT_TRUE(part.getSplitBatchCommands());
  EXPECT_FALSE(part.getBdxEnabled());
  EXPECT_FALSE(part.getCompleteArrayExecution());
  // This 0 comes from the stored option, because an absent one reads as 1 in the next test.
  EXPECT_EQ(0, part.getEndiannes());
}

TEST(ConnectOptionsPart, AbsentOptionsGiveTheirDefaults) {
  PartBuffer b(PartKind_ConnectOptions, 0, {});
  ConnectOptionsPart part(b.raw());
  EXPECT_EQ(1, part.getEndiannes());
  EXPECT_EQ(0, part.getDataFormat());
  EXPECT_EQ(DistributionMode_Off, part.getClientDistributionMode());
  DataTypeCodeSet set;
  // The set is filled beforehand to show that a missing option returns false and leaves the
  // caller's set as it was.
  set.insert(7);
  EXPECT_FALSE(part.getColumnWiseResultSetSupport(set));
  EXPECT_TRUE(set.contains(7));
}

TEST(ConnectOptionsPart, DataFormatPrefersANonZeroVersion2) {
  struct Case {
    Bytes data;
    int expected;
  };
  const Case cases[] = {
      {{0x0C, 0x03, 0x04, 0x00, 0x00, 0x00,   // DataFormatVersion 4
        0x17, 0x03, 0x00, 0x00, 0x00, 0x00},  // DataFormatVersion2 0
       4},
      {{0x0C, 0x03, 0x04, 0x00, 0x00, 0x00,   // DataFormatVersion 4
        0x17, 0x03, 0x06, 0x00, 0x00, 0x00},  // DataFormatVersion2 6
       6},
      {{0x0C, 0x03, 0x04, 0x00, 0x00, 0x00,   // DataFormatVersion 4
        0x01, 0x63, 0x00,                     // an unknown type ends the scan
        0x17, 0x03, 0x06, 0x00, 0x00, 0x00},  // never reached
       4},
  };
  for (const Case& c : cases) {
    // The count of 3 fits the last row. The first two rows hold only two options, so there the
    // reader has to stop at the end of the data, before the count is used up.
    PartBuffer b(PartKind_ConnectOptions, 3, c.data);
    EXPECT_EQ(c.expected, ConnectOptionsPart(b.raw()).getDataFormat());
  }
}

TEST(ConnectOptionsPart, MatchDataFormatVersion) {
  struct Case {
    int engine, client, expected;
  };
  // In these rows a client version from 4 to 7 comes back unchanged, even above the engine's:
  // engine 5 with client 7 gives 7. Client versions from -1 to 3 give 1. Client 9 gives the
  // engine's 6 in one row, but 1 when the engine is at 9 too. The result is therefore not simply
  // the smaller of the two.
  const Case cases[] = {{7, 3, 1}, {5, 7, 7}, {7, 2, 1}, {6, 9, 6}, {9, 9, 1}, {7, 0, 1},
                        {7, -1, 1}, {7, 1, 1}, {3, 4, 4}, {7, 5, 5}, {7, 6, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    EXPECT_EQ(c.expected, ConnectOptionsPart::matchDataFormatVersion(static_cast<DataFormatVersionEnum>(c.engine),
                                                                     static_cast<DataFormatVersionEnum>(c.client)));
  }
}

TEST(ConnectOptionsPart, TypeSetOfFortyBytesCopiesOnly32) {
  Bytes data = {0x1A, 0x21, 0x28, 0x00};  // ColumnarResultSet, BSTRING, length 40
  for (int i = 0; i < 40; ++i) data.push_back(0xFF);
  PartBuffer b(PartKind_ConnectOptions, 1, data);
  ConnectOptionsPart part(b.raw());
  DataTypeCodeSet set;
  ASSERT_TRUE(part.getColumnWiseResultSetSupport(set));
  // All 256 codes are present, so the first 32 bytes were taken in full. The other 8 have no place
  // in the 32-byte set and would overrun it if they were copied.
  for (int code = 0; code < 256; ++code) EXPECT_TRUE(set.contains(code));
}

TEST(ConnectOptionsPart, TypeSetCutShortIsFoundButEmpty) {
  PartBuffer b(PartKind_ConnectOptions, 1, {0x21, 0x21, 0x20, 0x00, 0xFF, 0xFF});  // 32 announced, 2 present
  ConnectOptionsPart part(b.raw());
  DataTypeCodeSet set;
  // Code 3 is inserted first so that the test can tell a cleared set from an untouched one. Code 0
  // would be present if the two 0xFF bytes had been copied, so a short value yields no members at
  // all.
  set.insert(3);
  EXPECT_TRUE(part.getRowSlotImageResultSupport(set));
  EXPECT_FALSE(set.contains(3));
  EXPECT_FALSE(set.contains(0));
}

TEST(ConnectOptionsPart, WritersCountEachOptionAndWriteTheReadersTypes) {
  PartBuffer b(128);
  ConnectOptionsPart part(b.raw());
  DataTypeCodeSet set;
  set.insert(3);
  set.insert(29);
  ASSERT_EQ(PI_OK, part.addClientDistributionMode(DistributionMode_Statement));
  ASSERT_EQ(PI_OK, part.addColumnWiseResultSupport(set));
  ASSERT_EQ(PI_OK, part.addOSUser("bo", 2));
  ASSERT_EQ(PI_OK, part.addSplitBatchCommands(true));
  // Code n sits in bit n % 8 of byte n / 8. Code 3 gives 0x08 in byte 0, and code 29 gives bit 5
  // of byte 3, which is 0x20. The 28 zero bytes added below fill the bitmap up to its announced
  // 32.
  Bytes expected = {
      0x0F, 0x03, 0x02, 0x00, 0x00, 0x00,  // ClientDistributionMode, INT, Statement
      0x1A, 0x21, 0x20, 0x00,              // ColumnarResultSet, BSTRING, length 32
      0x08, 0x00, 0x00, 0x20,              // bits 3 and 29
  };
  expected.insert(expected.end(), 28, 0x00);
  const Bytes tail = {
      0x20, 0x1D, 0x02, 0x00, 'b', 'o',  // OSUser, STRING, "bo"
      0x12, 0x1C, 0x01,                  // SplitBatchCommands, BOOLEAN, true
  };
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(expected, b.data());
  EXPECT_EQ(4, part.getArgumentCount());
  // Reading through the same part shows that the writer's id, type and length are the ones the
  // getter looks for.
  DataTypeCodeSet back;
  ASSERT_TRUE(part.getColumnWiseResultSetSupport(back));
  EXPECT_TRUE(back.contains(29));
  EXPECT_FALSE(back.contains(4));
}

TEST(ConnectOptionsPart, AFullPartIsNotCounted) {
  // An integer option takes six bytes, two for id and type and four for the value, so five are one
  // too few. Count and length must both stay 0, or a reader would find a partial option.
  PartBuffer b(5);
  ConnectOptionsPart part(b.raw());
  EXPECT_EQ(PI_BUFFER_FULL, part.addConnectionID(1));
  EXPECT_EQ(0, part.getArgumentCount());
  EXPECT_EQ(0u, part.getLength());
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
