/*
 * Checks the metadata and partition parts byte by byte. Each of the three formats has a constant
 * with its expected bytes: the writers must produce exactly that constant, and the readers get it
 * in a buffer of their own, so an error common to writer and reader cannot hide. The malformed
 * cases patch or shorten a copy of a constant. Their offsets are positions in that constant, so a
 * change to it means working them out again.
 */
#include "api/Communication/Protocol/MetadataParts.hpp"

#include <gtest/gtest.h>

#include <string>

#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"

namespace Communication {
namespace Protocol {
namespace {

using testing::Bytes;
using testing::PartBuffer;

// Turns the outcome of a name getter into one string, so a single EXPECT_EQ checks both return
// code and text. A failure comes back as the code in angle brackets, for example 100 for
// PI_NO_DATA_FOUND.
template <class Reader>
std::string readName(Reader reader) {
  const unsigned char* name = nullptr;
  unsigned length = 0;
  const PI_Retcode rc = reader(name, length);
  if (rc != PI_OK) return "<" + std::to_string(rc) + ">";
  // The length has to be passed because the bytes are not zero-terminated: in the name area the
  // next name's length byte may follow directly.
  return std::string(reinterpret_cast<const char*>(name), length);
}

// Two parameters: an INT input named "P1" and a VARCHAR output without name.
const Bytes kParameterMetadata = {
    0x02,                    // options: Optional
    0x03,                    // TypeCode_INT
    0x01,                    // ParameterMode_input
    0x00,                    // filler
    0x00, 0x00, 0x00, 0x00,  // name offset 0
    0x0A, 0x00,              // length 10
    0x00, 0x00,              // frac 0
    0x00, 0x00,              // field offset 0
    0x00, 0x00,              // index in group 0
    0x01,                    // options: Mandatory
    0x0B,                    // TypeCode_NVARCHAR
    0x04,                    // ParameterMode_output
    0x00,                    // filler
    0xFF, 0xFF, 0xFF, 0xFF,  // no name
    0x20, 0x00,              // length 32
    0x02, 0x00,              // frac 2
    0x04, 0x00,              // field offset 4
    0x01, 0x00,              // index in group 1
    0x02, 'P', '1',          // name area: "P1"
};

// The 64 bytes hold both records and the name with 29 to spare, so the last refusal comes from the
// used-up records and not from lack of room.
TEST(ParameterMetadataPart, WriterProducesTheRecordsAndNames) {
  PartBuffer b(64, PartKind_ParameterMetaData);
  ParameterMetadataPart part(b.raw());
  // The count has to be set first because it fixes where the name area starts: 2 * 16 = 32. P1 is
  // stored there while the second record is still unfilled.
  part.setArgumentCount(2);
  ASSERT_EQ(PI_OK, part.addParameterMetaData(ParameterOption_Optional, TypeCode_INT, ParameterMode_input, 0, 10,
                                             "P1", 2, 0, 0));
  // A name length of 0 stores nothing and yields the offset 0xFFFFFFFF, so the data stays at 32 +
  // 3 = 35 bytes.
  ASSERT_EQ(PI_OK, part.addParameterMetaData(ParameterOption_Mandatory, TypeCode_NVARCHAR, ParameterMode_output, 2,
                                             32, "", 0, 4, 1));
  EXPECT_EQ(kParameterMetadata, b.data());
  EXPECT_EQ(PI_NOT_OK, part.addParameterMetaData(ParameterOption_Mandatory, TypeCode_INT, ParameterMode_input, 0, 4,
                                                 "", 0, 0, 0));
}

TEST(ParameterMetadataPart, ReaderParsesTheSameBytes) {
  PartBuffer b(PartKind_ParameterMetaData, 2, kParameterMetadata);
  ParameterMetadataPart part(b.raw());
  RawParameterMetaData record;
  ASSERT_EQ(PI_OK, part.getParameterMetaData(1, record));
  EXPECT_EQ(TypeCode_NVARCHAR, record.m_datatype);
  EXPECT_EQ(ParameterMode_output, record.m_parameterMode);
  EXPECT_EQ(32, record.m_length);
  EXPECT_EQ(2, record.m_frac);
  EXPECT_EQ(4, record.m_fieldOffset);
  EXPECT_EQ(1, record.m_idxInGroup);
  EXPECT_EQ("P1", readName([&](const unsigned char*& n, unsigned& l) { return part.getParameterName(0, n, l); }));
  EXPECT_EQ("<100>", readName([&](const unsigned char*& n, unsigned& l) { return part.getParameterName(1, n, l); }));
  EXPECT_EQ(PI_NO_DATA_FOUND, part.getParameterMetaData(2, record));
}

// Each case reads parameter 0 once as a record and once by name. The two results are listed apart
// because a bad name leaves the record readable, while records that do not fit make both calls
// fail.
TEST(ParameterMetadataPart, MalformedPartsAreRefused) {
  struct Case {
    const char* name;
    // Index of the byte to overwrite, or SIZE_MAX to leave the bytes alone.
    std::size_t at;
    std::uint8_t value;
    // The two huge counts fail differently: with 0xFFFFFFFF index 0 is expected to be outside the
    // count, with 0x7FFFFFFF it is inside but the records do not fit the data.
    std::int64_t count;
    // Number of leading bytes kept: 20 cuts into the second record, 32 leaves both records whole
    // and the name area empty.
    std::size_t keep;
    PI_Retcode record0;
    PI_Retcode name0;
  };
  const std::size_t all = kParameterMetadata.size();
  // Bytes 4 to 7 are the name offset of record 0, and byte 32 is the length byte of P1. An offset
  // of 3 points just past the 3-byte name area, where no length byte is left.
  const Case cases[] = {
      {"name length one too large", 32, 0x03, 2, all, PI_OK, PI_NOT_OK},
      {"name offset past the area", 4, 0x03, 2, all, PI_OK, PI_NOT_OK},
      {"name offset 0xFFFFFF00", 7, 0xFF, 2, all, PI_OK, PI_NOT_OK},
      {"count 0xFFFFFFFF", SIZE_MAX, 0, 0xFFFFFFFF, all, PI_NO_DATA_FOUND, PI_NO_DATA_FOUND},
      {"count 0x7FFFFFFF", SIZE_MAX, 0, 0x7FFFFFFF, all, PI_NOT_OK, PI_NOT_OK},
      {"second record cut short", SIZE_MAX, 0, 2, 20, PI_NOT_OK, PI_NOT_OK},
      {"name area missing", SIZE_MAX, 0, 2, 32, PI_OK, PI_NOT_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data(kParameterMetadata.begin(), kParameterMetadata.begin() + c.keep);
    if (c.at != SIZE_MAX) data[c.at] = c.value;
    PartBuffer b(PartKind_ParameterMetaData, c.count, data);
    ParameterMetadataPart part(b.raw());
    RawParameterMetaData record;
    EXPECT_EQ(c.record0, part.getParameterMetaData(0, record));
    const unsigned char* name = nullptr;
    unsigned length = 0;
    EXPECT_EQ(c.name0, part.getParameterName(0, name, length));
  }
}

// Two columns of one table: the table and schema names are stored once, and
// a display name equal to its column name is shared.
const Bytes kResultSetMetadata = {
    0x01,                    // options: Mandatory
    0x03,                    // TypeCode_INT
    0x00, 0x00,              // frac 0
    0x0A, 0x00,              // length 10
    0x00, 0x00,              // field offset 0
    0x00, 0x00, 0x00, 0x00,  // table name at 0
    0x03, 0x00, 0x00, 0x00,  // schema name at 3
    0x07, 0x00, 0x00, 0x00,  // column name at 7
    0x07, 0x00, 0x00, 0x00,  // display name: the column name again
    0x02,                    // options: Optional
    0x1D,                    // TypeCode_STRING
    0x00, 0x00,              // frac 0
    0x14, 0x00,              // length 20
    0x04, 0x00,              // field offset 4
    0x00, 0x00, 0x00, 0x00,  // table name: the first one
    0x03, 0x00, 0x00, 0x00,  // schema name: the first one
    0x0A, 0x00, 0x00, 0x00,  // column name at 10
    0x0D, 0x00, 0x00, 0x00,  // display name at 13
    0x02, 'T', '1',          // name area, 0: "T1"
    0x03, 'S', 'Y', 'S',     // 3: "SYS"
    0x02, 'I', 'D',          // 7: "ID"
    0x02, 'N', 'M',          // 10: "NM"
    0x04, 'N', 'A', 'M', 'E',  // 13: "NAME"
};

// The first column fills the first 10 bytes of the name area: T1 at 0, SYS at 3 and ID at 7, with
// the display name reusing 7.
TEST(ResultSetMetaDataPart, TwoColumnsOfOneTableShareItsName) {
  PartBuffer b(80, PartKind_ResultSetMetadata);
  ResultSetMetaDataPart part(b.raw());
  part.setArgumentCount(2);
  ASSERT_EQ(PI_OK, part.addOutputColumnMetaData(ParameterOption_Mandatory, TypeCode_INT, 0, 10, "T1", 2, "SYS", 3,
                                                "ID", 2, "ID", 2, 0));
  // T1 and SYS equal the last names of their kind, so only NM and NAME are added, at 7 + 3 = 10
  // and 10 + 3 = 13.
  ASSERT_EQ(PI_OK, part.addOutputColumnMetaData(ParameterOption_Optional, TypeCode_STRING, 0, 20, "T1", 2, "SYS", 3,
                                                "NM", 2, "NAME", 4, 4));
  EXPECT_EQ(kResultSetMetadata, b.data());
}

TEST(ResultSetMetaDataPart, ReaderParsesTheSameBytes) {
  PartBuffer b(PartKind_ResultSetMetadata, 2, kResultSetMetadata);
  ResultSetMetaDataPart part(b.raw());
  RawResultSetMetaData record;
  ASSERT_EQ(PI_OK, part.getColumnMetaData(1, record));
  EXPECT_EQ(TypeCode_STRING, record.m_datatype);
  EXPECT_EQ(20, record.m_length);
  EXPECT_EQ(4, record.m_fieldOffset);
  auto name = [&](PI_Retcode (ResultSetMetaDataPart::*reader)(int, const unsigned char*&, unsigned&) const, int i) {
    return readName([&](const unsigned char*& n, unsigned& l) { return (part.*reader)(i, n, l); });
  };
  EXPECT_EQ("T1", name(&ResultSetMetaDataPart::getTableName, 1));
  EXPECT_EQ("SYS", name(&ResultSetMetaDataPart::getSchemaName, 1));
  EXPECT_EQ("ID", name(&ResultSetMetaDataPart::getColumnName, 0));
  EXPECT_EQ("ID", name(&ResultSetMetaDataPart::getColumnDisplayName, 0));
  EXPECT_EQ("NAME", name(&ResultSetMetaDataPart::getColumnDisplayName, 1));
}

TEST(ResultSetMetaDataPart, MalformedNamesAreRefused) {
  Bytes data = kResultSetMetadata;
  // Said outright, GCC's -O3 also stops warning of a write before the data.
  ASSERT_GE(data.size(), 5u);
  // The length byte of NAME lies at 48 + 13 = 61, which is 66 - 5.
  data[data.size() - 5] = 0x05;  // "NAME" claims one byte more than there is
  PartBuffer b(PartKind_ResultSetMetadata, 2, data);
  ResultSetMetaDataPart part(b.raw());
  const unsigned char* name = nullptr;
  unsigned length = 0;
  EXPECT_EQ(PI_NOT_OK, part.getColumnDisplayName(1, name, length));
  // Names are checked one at a time: NM at offset 10 ends before the damaged byte and stays
  // readable.
  EXPECT_EQ(PI_OK, part.getColumnName(1, name, length));
}

// One record takes 24 bytes, leaving 5 for names. T1, S and C need 3 + 2 + 2 = 7, so the call must
// fail and leave the data empty.
TEST(ResultSetMetaDataPart, NamesThatDoNotFitAreRefusedWhole) {
  PartBuffer b(24 + 5, PartKind_ResultSetMetadata);
  ResultSetMetaDataPart part(b.raw());
  part.setArgumentCount(1);
  EXPECT_EQ(PI_BUFFER_FULL, part.addOutputColumnMetaData(ParameterOption_Mandatory, TypeCode_INT, 0, 10, "T1", 2,
                                                         "S", 1, "C", 1, "", 0, 0));
  EXPECT_EQ(0u, part.getLength());
  // Without the schema name, 3 + 2 = 5 bytes fit exactly. Success also shows that the refused call
  // did not use up the only record, which would give PI_NOT_OK here.
  EXPECT_EQ(PI_OK, part.addOutputColumnMetaData(ParameterOption_Mandatory, TypeCode_INT, 0, 10, "T1", 2, "", 0, "C",
                                                1, "", 0, 0));
}

TEST(ReplySegment, AddResultSetMetaDataPartSetsTheColumnCount) {
  Bytes bytes(32 + 24 + 16 + 24 * 2, 0);
  ReplyPacket packet(reinterpret_cast<RawPacket*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  packet.Init(1, 1);
  ReplySegment segment = packet.AddSegment(false);
  // Three records need 72 bytes, but the buffer was sized for two, which take 48. The refusal must
  // leave the segment usable, as the next call adds a smaller part to it.
  EXPECT_FALSE(segment.addResultSetMetaDataPart(3).isValid());
  ResultSetMetaDataPart part = segment.addResultSetMetaDataPart(2);
  ASSERT_TRUE(part.isValid());
  EXPECT_EQ(2, part.getArgumentCount());
  EXPECT_EQ(PartKind_ResultSetMetadata, part.getPartKind());
}

// Partition information: hash over one parameter, two partitions.
const Bytes kPartitionInformation = {
    0x02,                                      // PartitionMethod_Hash
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // reserved
    0x01, 0x00, 0x00, 0x00,                    // one parameter
    0x02, 0x00, 0x00, 0x00,                    // two partitions
    0x03, 0x00, 0x00, 0x00,                    // parameter index 3
    0x01,                                      // PartitionParameterFunction_Year
    0x1D,                                      // attribute type STRING
    0x00, 0x00,                                // reserved
    0x01, 0x00, 0x00, 0x00,                    // partition 1
    0x05, 0x00, 0x00, 0x00,                    // on volume 5
    0x02, 0x00, 0x00, 0x00,                    // partition 2
    0xFE, 0xFF, 0xFF, 0xFF,                    // on volume 0xFFFFFFFE
};

TEST(PartitionInformationPart, WriterAndReaderAgreeWithTheBytes) {
  PartBuffer b(48, PartKind_PartitionInformation);
  PartitionInformationPart writer(b.raw());
  ASSERT_EQ(PI_OK, writer.setPartitionInformation(PartitionMethod_Hash, 1, 2));
  ASSERT_EQ(PI_OK, writer.addParameterInfo(3, PartitionParameterFunction_Year, TypeCode_STRING));
  ASSERT_EQ(PI_OK, writer.addPartitionAssignment(1, 5));
  // A volume above the signed 32-bit range checks that the value comes through as unsigned.
  ASSERT_EQ(PI_OK, writer.addPartitionAssignment(2, 0xFFFFFFFE));
  EXPECT_EQ(kPartitionInformation, b.data());

  PartBuffer r(PartKind_PartitionInformation, 1, kPartitionInformation);
  PartitionInformationPart part(r.raw());
  PartitionInformationData header;
  ASSERT_EQ(PI_OK, part.getPartitionInformation(header));
  EXPECT_EQ(PartitionMethod_Hash, header.partitionMethod);
  PartitionParameterInfo parameter;
  ASSERT_EQ(PI_OK, part.getParameterInfo(0, parameter));
  EXPECT_EQ(3, parameter.parameterIndex);
  EXPECT_EQ(PartitionParameterFunction_Year, parameter.parameterFunction);
  PartitionAssignmentInfo assignment;
  ASSERT_EQ(PI_OK, part.getPartitionAssignment(1, assignment));
  EXPECT_EQ(2u, assignment.partitionNumber);
  EXPECT_EQ(0xFFFFFFFEu, assignment.volumeid);
  // Indexes start at 0 for both kinds of record, so 2 and 1 are the first ones outside the
  // announced counts.
  EXPECT_EQ(PI_NO_DATA_FOUND, part.getPartitionAssignment(2, assignment));
  EXPECT_EQ(PI_NO_DATA_FOUND, part.getParameterInfo(1, parameter));
}

// The announced records fill the data exactly: 16 + 8 + 2 * 8 = 40 bytes. One more record of
// either kind would need 48, and dropping the last byte leaves 39.
TEST(PartitionInformationPart, CountsBeyondTheDataAreRefused) {
  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
    std::size_t keep;
  };
  // Byte 8 is the low byte of numParameters. Bytes 12 to 15 are numPartitions, low byte first, so
  // 0xFF in byte 15 gives 0xFF000002.
  const Case cases[] = {
      {"partitions one too many", 12, 0x03, kPartitionInformation.size()},
      {"parameters one too many", 8, 0x02, kPartitionInformation.size()},
      {"partitions 0xFF000002", 15, 0xFF, kPartitionInformation.size()},
      {"last assignment cut short", SIZE_MAX, 0, kPartitionInformation.size() - 1},
      {"header cut short", SIZE_MAX, 0, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data(kPartitionInformation.begin(), kPartitionInformation.begin() + c.keep);
    if (c.at != SIZE_MAX) data[c.at] = c.value;
    PartBuffer b(PartKind_PartitionInformation, 1, data);
    PartitionInformationPart part(b.raw());
    PartitionInformationData header;
    PartitionAssignmentInfo assignment;
    PartitionParameterInfo parameter;
    EXPECT_EQ(PI_NOT_OK, part.getPartitionInformation(header));
    // Record 0 may itself lie within the data, as when only the last assignment is cut. The call
    // must still fail, because the whole announced layout has to fit.
    EXPECT_EQ(PI_NOT_OK, part.getPartitionAssignment(0, assignment));
    EXPECT_EQ(PI_NOT_OK, part.getParameterInfo(0, parameter));
  }
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
