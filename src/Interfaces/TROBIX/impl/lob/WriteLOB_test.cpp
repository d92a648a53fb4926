/*
 * Checks the exact bytes that WriteLOB puts into request parts, together with its return codes and
 * its finished state. The tests build a real part over a small buffer, let the writer add to it
 * and compare the buffer with a byte list. Execute requests take two steps, the field in the row
 * and then the data behind the committed rows, while WriteLOB requests take self-contained
 * entries. Buffer sizes are chosen to hit the limits where a field, a header or a character no
 * longer fits.
 */
#include "Interfaces/TROBIX/impl/lob/WriteLOB.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/FakeTraceCapture.hpp"
#include "testsupport/FakeTranslatorItem.hpp"

namespace TROBIX {
namespace {

using namespace Communication::Protocol;
using Communication::Protocol::testing::Bytes;
using Communication::Protocol::testing::PartBuffer;
using testsupport::FakeTranslatorItem;

// Host memory that the writers only point to, so it has static lifetime; some tests use it merely
// as a valid address.
const unsigned char kBlobData[] = {0x01, 0x02, 0x03};

// Both rows are committed before any data is written, because the data area starts behind the last
// row. Two fields of 10 bytes put the BLOB's data at 20, and its 3 bytes put the CLOB's data at
// 23.
TEST(WriteLOB, ExecuteFieldsAndTheirDataAfterTheRows) {
  FakeTranslatorItem item;
  PartBuffer buffer(64, PartKind_Parameters);
  ParametersPart part(buffer.raw());
  TROBIX_Length blobLength = 3;
  WriteLOB blob(1, 1, TypeCode_BLOB, TROBIX_HOSTTYPE_BINARY, kBlobData, 3, &blobLength, false, 0);
  ASSERT_EQ(TROBIX_OK, blob.putExecuteDescriptor(part, item));
  ASSERT_EQ(PI_OK, part.commitCurrentRow());
  const unsigned char text[] = "\xC3\xA9";  // U+00E9 in UTF-8, CESU-8 alike
  // The size of 3 includes the zero byte. With no indicator and terminate set, the value ends
  // before that byte, which gives the length of 2 expected below.
  WriteLOB clob(1, 2, TypeCode_CLOB, TROBIX_HOSTTYPE_UTF8, text, sizeof text, nullptr, true, 0);
  ASSERT_EQ(TROBIX_OK, clob.putExecuteDescriptor(part, item));
  ASSERT_EQ(PI_OK, part.commitCurrentRow());
  ASSERT_EQ(TROBIX_OK, blob.transferStream(part, item, true));
  ASSERT_EQ(TROBIX_OK, clob.transferStream(part, item, true));
  const Bytes expected = {
      // row 1: the BLOB, announced as 25
      0x19,                    // type code CLOB
      0x06,                    // options: data included, last data
      0x03, 0x00, 0x00, 0x00,  // length 3
      0x14, 0x00, 0x00, 0x00,  // position 20: after both rows
      // row 2: the CLOB
      0x19,                    // type code CLOB
      0x06,                    // options: data included, last data
      0x02, 0x00, 0x00, 0x00,  // length 2
      0x17, 0x00, 0x00, 0x00,  // position 23: after the BLOB's data
      // the data
      0x01, 0x02, 0x03,  // BLOB
      0xC3, 0xA9,        // CLOB in CESU-8
  };
  EXPECT_EQ(expected, buffer.data());
  EXPECT_TRUE(blob.isFinished());
  EXPECT_TRUE(clob.isFinished());
}

// A LOB row that moves to a request of its own, 4 bytes nearer the part's
// start, with and without data written behind it: the field and the
// position of that data follow, and later data continues the value there.
TEST(WriteLOB, AnExecuteFieldMovesWithItsRow) {
  // The key row takes bytes 0 to 3 and the LOB row bytes 4 to 15, so data written behind it starts
  // at 16. Moved by 4 bytes, the field's position must read 12, which is 0x0C.
  const unsigned char data[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  const unsigned char kKey[] = {0xAA, 0xAA, 0xAA, 0xAA};
  const unsigned char kRow[] = {0xBB, 0xBB};
  for (const bool withData : {true, false}) {
    SCOPED_TRACE(withData ? "data behind the row" : "no data yet");
    FakeTranslatorItem item;
    PartBuffer before(64, PartKind_Parameters);
    ParametersPart part(before.raw());
    ASSERT_EQ(PI_OK, part.addRawData(kKey, sizeof kKey));
    ASSERT_EQ(PI_OK, part.commitCurrentRow());
    ASSERT_EQ(PI_OK, part.addRawData(kRow, sizeof kRow));
    TROBIX_Length length = withData ? 3 : 0;
    WriteLOB blob(1, 2, TypeCode_BLOB, TROBIX_HOSTTYPE_BINARY, data, 3, &length, false, 0);
    ASSERT_EQ(TROBIX_OK, blob.putExecuteDescriptor(part, item));
    ASSERT_EQ(PI_OK, part.commitCurrentRow());
    if (withData) {
      // Not closed here, so the options stay 2 and the value can still take the piece that
      // follows.
      ASSERT_EQ(TROBIX_OK, blob.transferStream(part, item, false));
    }
    // The row and its data, from byte 4 on, into a part of their own.
    PartBuffer after(64, PartKind_Parameters);
    ParametersPart moved(after.raw());
    const Bytes written = before.data();
    const Bytes row(written.begin() + 4, written.end());
    ASSERT_EQ(PI_OK, moved.addRawData(row.data(), static_cast<unsigned>(row.size())));
    ASSERT_EQ(PI_OK, moved.commitCurrentRow());
    // The part hands out its data as const, but the move has to rewrite the position inside the
    // field. Without data the position is still 0 and must stay 0 rather than become -4.
    blob.moveExecuteField(const_cast<unsigned char*>(moved.getReadData()), 4);
    const Bytes field = withData ? Bytes{0xBB, 0xBB, 0x19, 0x02, 0x03, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
                                         0x01, 0x02, 0x03}
                                 : Bytes{0xBB, 0xBB, 0x19, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(field, after.data());
    // The last piece continues the value in its new place.
    TROBIX_Length rest = 2;
    ASSERT_EQ(TROBIX_OK, blob.setData(data + 3, &rest, 2, false, item));
    ASSERT_EQ(TROBIX_OK, blob.transferStream(moved, item, true));
    // With earlier data the length grows from 3 to 5 and the position stays 12. Without it, the
    // first append sets both, and the position is again 12, right behind the 12-byte row.
    const Bytes whole = withData ? Bytes{0xBB, 0xBB, 0x19, 0x06, 0x05, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
                                         0x01, 0x02, 0x03, 0x04, 0x05}
                                 : Bytes{0xBB, 0xBB, 0x19, 0x06, 0x02, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
                                         0x04, 0x05};
    EXPECT_EQ(whole, after.data());
    EXPECT_TRUE(blob.isFinished());
  }
}

// Each case writes one field and then tries to append, always asking to close the value. Options
// become 6 only when the whole value went in; they are 2 when data remains or is left to the
// handle, and 0 when nothing was appended and the value is still open.
TEST(WriteLOB, ExecuteFieldCases) {
  struct Case {
    const char* name;
    TROBIX_HostType hosttype;
    TROBIX_Length datalength;
    bool withIndicator;
    TROBIX_Length indicator;
    unsigned partSize;  // data bytes of the part: 10 for the field, the rest free
    TROBIX_Retcode rc;
    Bytes field;  // options, length, position
    std::size_t appended;
  };
  // The two short parts leave 13 and 7 bytes behind the field, and 8 and 0 of them are used, which
  // matches free space rounded down to a multiple of 8. An indicator of -3 means zero-terminated
  // for ASCII, with the buffer length as the upper limit, but is an error for binary data.
  const Case cases[] = {
      {"empty value", TROBIX_HOSTTYPE_BINARY, 20, true, 0, 64, TROBIX_OK, {0x06, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"LOB host type waits for its handle", TROBIX_HOSTTYPE_BLOB, 20, true, 20, 64, TROBIX_OK,
       {0x02, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"binary without indicator sends its buffer", TROBIX_HOSTTYPE_BINARY, 20, false, 0, 64, TROBIX_OK,
       {0x06, 20, 0, 0, 0, 10, 0, 0, 0}, 20},
      {"13 bytes free take 8", TROBIX_HOSTTYPE_BINARY, 20, true, 20, 23, TROBIX_DATA_TRUNC,
       {0x02, 8, 0, 0, 0, 10, 0, 0, 0}, 8},
      {"no room leaves the field", TROBIX_HOSTTYPE_BINARY, 20, true, 20, 17, TROBIX_DATA_TRUNC,
       {0x00, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"terminated ASCII ends at its zero byte", TROBIX_HOSTTYPE_ASCII, 10, true, -3, 64, TROBIX_OK,
       {0x06, 4, 0, 0, 0, 10, 0, 0, 0}, 4},
      {"terminated ASCII without zero takes the buffer", TROBIX_HOSTTYPE_ASCII, 3, true, -3, 64, TROBIX_OK,
       {0x06, 3, 0, 0, 0, 10, 0, 0, 0}, 3},
      {"data at execute", TROBIX_HOSTTYPE_BINARY, 20, true, -2, 64, TROBIX_NEED_DATA,
       {0x00, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"data at execute with an offset", TROBIX_HOSTTYPE_BINARY, 20, true, -105, 64, TROBIX_NEED_DATA,
       {0x00, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"negative indicator of binary", TROBIX_HOSTTYPE_BINARY, 20, true, -3, 64, TROBIX_NOT_OK,
       {0x00, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
  };
  // Twenty bytes plus the literal's own zero, so the cases with a length of 20 stay inside the
  // array; the embedded zero at index 4 ends the terminated ASCII case.
  const unsigned char host[] = "abcd\0fghijklmnopqrst";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTranslatorItem item;
    PartBuffer buffer(c.partSize, PartKind_Parameters);
    ParametersPart part(buffer.raw());
    TROBIX_Length indicator = c.indicator;
    WriteLOB lob(3, 1, TypeCode_BLOB, c.hosttype, host, c.datalength, c.withIndicator ? &indicator : nullptr, false, 0);
    ASSERT_EQ(TROBIX_OK, lob.putExecuteDescriptor(part, item));
    ASSERT_EQ(PI_OK, part.commitCurrentRow());
    EXPECT_EQ(c.rc, lob.transferStream(part, item, true));
    const Bytes data = buffer.data();
    // Must hold before the indexing below, which relies on at least the 10 field bytes being
    // there.
    ASSERT_EQ(10 + c.appended, data.size());
    EXPECT_EQ(0x19, data[0]);
    EXPECT_EQ(c.field, Bytes(data.begin() + 1, data.begin() + 10));
    EXPECT_EQ(Bytes(host, host + c.appended), Bytes(data.begin() + 10, data.end()));
    if (c.rc == TROBIX_NOT_OK) {
      // The number in the message is the column passed to the constructor, 3, not the row.
      EXPECT_STREQ("Invalid length or indicator value for parameter (3)", item.firstMessage());
    }
  }
}

TEST(WriteLOB, ExecuteFieldNeedsTenBytesAndAClosedField) {
  FakeTranslatorItem item;
  // One byte short of the field. The failed attempt must leave no bytes behind, and the same
  // writer can then be tried on another part.
  PartBuffer small(9, PartKind_Parameters);
  ParametersPart part(small.raw());
  WriteLOB lob(1, 1, TypeCode_NCLOB, TROBIX_HOSTTYPE_UTF8, kBlobData, 3, nullptr, false, 0);
  EXPECT_EQ(TROBIX_BUFFER_FULL, lob.putExecuteDescriptor(part, item));
  EXPECT_EQ(0u, small.data().size());
  PartBuffer open(64, PartKind_Parameters);
  ParametersPart openpart(open.raw());
  // Leaves a parameter field open, which is the state that putExecuteDescriptor must refuse.
  ASSERT_EQ(PI_OK, openpart.addParameter(TypeCode_INT, 0, false, false));
  EXPECT_EQ(TROBIX_NOT_OK, lob.putExecuteDescriptor(openpart, item));
  EXPECT_STREQ("Invalid request packet structure", item.firstMessage());
  TROBIX_Length null = -1;
  WriteLOB nullLob(1, 1, TypeCode_BLOB, TROBIX_HOSTTYPE_BINARY, nullptr, 0, &null, false, 0);
  EXPECT_TRUE(nullLob.isNull());
  EXPECT_TRUE(nullLob.isFinished());
  // Succeeds on the 9-byte part that was too small above, because a NULL value writes no field.
  EXPECT_EQ(TROBIX_OK, nullLob.putExecuteDescriptor(part, item));
}

// A LOB that the server named, in WriteLOB mode.
void named(WriteLOB& lob, unsigned char fill) {
  // One repeated byte makes the locator easy to find in the first 8 bytes of an entry, and a
  // different fill tells two LOBs in one part apart.
  unsigned char locator[8];
  std::memset(locator, fill, sizeof locator);
  lob.setLocatorID(LocatorID(locator, 1));
  lob.setInWriteLOB();
}

// The first entry takes 21 header bytes and 2 data bytes, so the second starts at offset 23 with
// no padding. The second value is empty, yet it still needs an entry, since only an entry can
// carry the last-data option to the server.
TEST(WriteLOB, TwoEntriesBackToBackAndAnEmptyLastPiece) {
  FakeTranslatorItem item;
  PartBuffer buffer(128, PartKind_WriteLOBRequest);
  WriteLOBRequestPart part(buffer.raw());
  TROBIX_Length two = 2;
  WriteLOB first(1, 1, TypeCode_BLOB, TROBIX_HOSTTYPE_BINARY, kBlobData, 2, &two, false, 0);
  named(first, 0xAA);
  TROBIX_Length zero = 0;
  WriteLOB second(2, 1, TypeCode_CLOB, TROBIX_HOSTTYPE_ASCII, kBlobData, 0, &zero, false, 0);
  named(second, 0xBB);
  ASSERT_EQ(TROBIX_OK, first.transferStream(part, item, true, false));
  ASSERT_EQ(TROBIX_OK, second.transferStream(part, item, true, false));
  const Bytes expected = {
      0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,  // locator
      0x06,                                            // options: data, last data
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // write offset -1: append
      0x02, 0x00, 0x00, 0x00,                          // chunk length 2
      0x01, 0x02,                                      // data
      0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB,  // locator, right after
      0x06,                                            // options: data, last data
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // write offset -1
      0x00, 0x00, 0x00, 0x00,                          // chunk length 0: the empty last piece
  };
  EXPECT_EQ(expected, buffer.data());
  EXPECT_EQ(2, part.getArgumentCount());
  EXPECT_TRUE(first.isFinished());
  EXPECT_TRUE(second.isFinished());
  // The transfer above closed the value, so a further piece is refused although the locator is
  // still set.
  EXPECT_EQ(TROBIX_NOT_OK, first.setData(kBlobData, &two, 2, false, item));
  EXPECT_STREQ("Invalid LOB object", item.firstMessage());
}

// With call tracing on, a write states where it closes and its result.
TEST(WriteLOB, TransfersAreTraced) {
  FakeTranslatorItem item;
  PartBuffer buffer(128, PartKind_WriteLOBRequest);
  WriteLOBRequestPart part(buffer.raw());
  TROBIX_Length two = 2;
  WriteLOB lob(1, 1, TypeCode_BLOB, TROBIX_HOSTTYPE_BINARY, kBlobData, 2, &two, false, 0);
  // The capture has to exist before the transfer and stay alive until its text is read. Each line
  // is searched for on its own, so other trace lines may stand between them.
  const testsupport::FakeTraceCapture capture(item.runtime, kTraceCall);
  ASSERT_EQ(TROBIX_OK, lob.transferStream(part, item, true, false));
  const std::string trace = capture.text();
  for (const char* line : {">WriteLOB::transferStream\n", "closeonend=true\n", "<=TROBIX_OK\n"}) {
    EXPECT_NE(std::string::npos, trace.find(line)) << line << " in\n" << trace;
  }
}

// Compares two needs for room: data wants a header plus some bytes, while an empty last piece
// wants just the 21 header bytes. That is why 21 free bytes refuse data but accept the end of the
// value.
TEST(WriteLOB, EntriesStartOnlyWhereSomethingFitsBehindTheHeader) {
  struct Case {
    unsigned free;
    TROBIX_Retcode dataRc;
    std::size_t dataBytes;  // data bytes in the entry; 0 and no entry when none fits
    TROBIX_Retcode lastRc;  // an empty last piece
  };
  // The data counts match free space rounded down to a multiple of 8, less the header: 44 counts
  // as 40 and leaves 19, 24 leaves 3 and 64 leaves 43. With 21 free, 16 remain after rounding, too
  // few for a header.
  const Case cases[] = {
      {13, TROBIX_DATA_TRUNC, 0, TROBIX_DATA_TRUNC},
      {20, TROBIX_DATA_TRUNC, 0, TROBIX_DATA_TRUNC},
      {21, TROBIX_DATA_TRUNC, 0, TROBIX_OK},
      {24, TROBIX_DATA_TRUNC, 3, TROBIX_OK},
      {44, TROBIX_DATA_TRUNC, 19, TROBIX_OK},
      {64, TROBIX_DATA_TRUNC, 43, TROBIX_OK},
  };
  unsigned char host[100];
  // Each byte equals its index, so a piece taken from the wrong offset would show in the
  // comparison.
  for (int i = 0; i < 100; ++i) host[i] = static_cast<unsigned char>(i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    FakeTranslatorItem item;
    PartBuffer buffer(c.free, PartKind_WriteLOBRequest);
    WriteLOBRequestPart part(buffer.raw());
    TROBIX_Length length = 100;
    WriteLOB lob(1, 1, TypeCode_BLOB, TROBIX_HOSTTYPE_BINARY, host, 100, &length, false, 0);
    named(lob, 0x11);
    EXPECT_EQ(c.dataRc, lob.transferStream(part, item, true, false));
    const Bytes data = buffer.data();
    if (c.dataBytes == 0) {
      EXPECT_TRUE(data.empty());
      // A refused entry must not be counted either, or the part would announce more entries than
      // it holds.
      EXPECT_EQ(0, part.getArgumentCount());
    } else {
      ASSERT_EQ(21 + c.dataBytes, data.size());
      // Options are 2 although closing was asked for, because the 100 host bytes did not all fit.
      EXPECT_EQ(0x02, data[8]);
      // Looks at the low byte of the chunk length only, which is enough for counts up to 43.
      EXPECT_EQ(c.dataBytes, data[17]);
      EXPECT_EQ(Bytes(host, host + c.dataBytes), Bytes(data.begin() + 21, data.end()));
      EXPECT_EQ(1, part.getArgumentCount());
      EXPECT_EQ(static_cast<TROBIX_Length>(c.dataBytes), lob.getOffset());
    }

    PartBuffer lastBuffer(c.free, PartKind_WriteLOBRequest);
    WriteLOBRequestPart lastPart(lastBuffer.raw());
    WriteLOB last(1, 1, TypeCode_BLOB, TROBIX_HOSTTYPE_BINARY, host, 100, &length, false, 0);
    named(last, 0x22);
    // The 100 host bytes of this writer are not sent: setDataEnd writes an empty piece, so the
    // entry is a bare header. On failure the value stays unfinished.
    EXPECT_EQ(c.lastRc, last.setDataEnd(lastPart, item));
    EXPECT_EQ(c.lastRc == TROBIX_OK ? 21u : 0u, lastBuffer.data().size());
    EXPECT_EQ(c.lastRc == TROBIX_OK, last.isFinished());
  }
}

TEST(WriteLOB, CharacterPiecesConvertToCesu8AndStopOnWholeCharacters) {
  // U+1F600 from UTF-8 (4 bytes) is 6 bytes of CESU-8.
  const unsigned char text[] = {'a', 0xF0, 0x9F, 0x98, 0x80, 'b'};
  FakeTranslatorItem item;
  // After 'a', 2 of the 3 data bytes are left, too few for the 6 bytes of the next character, so
  // the append stops there and reports that more remains.
  PartBuffer buffer(24, PartKind_WriteLOBRequest);  // 3 data bytes: 'a' only
  WriteLOBRequestPart part(buffer.raw());
  TROBIX_Length length = sizeof text;
  WriteLOB lob(1, 1, TypeCode_NCLOB, TROBIX_HOSTTYPE_UTF8, text, sizeof text, &length, false, 0);
  named(lob, 0x33);
  EXPECT_EQ(TROBIX_DATA_TRUNC, lob.transferStream(part, item, true, false));
  const Bytes first = buffer.data();
  ASSERT_EQ(22u, first.size());
  EXPECT_EQ('a', first[21]);
  // The offset counts host bytes consumed, not bytes written; the two differ as soon as a
  // character changes its size in conversion.
  EXPECT_EQ(1, lob.getOffset());

  PartBuffer next(64, PartKind_WriteLOBRequest);
  WriteLOBRequestPart nextPart(next.raw());
  // The writer still points at its entry in the first part. Without this call it would try to
  // continue that entry instead of starting one in the new part.
  lob.clearDescriptorPointer();
  EXPECT_EQ(TROBIX_OK, lob.transferStream(nextPart, item, true, false));
  const Bytes rest = next.data();
  // A header of 21 bytes, 6 for the emoji and 1 for 'b'.
  ASSERT_EQ(28u, rest.size());
  EXPECT_EQ(Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 'b'}), Bytes(rest.begin() + 21, rest.end()));
  EXPECT_EQ(0x06, rest[8]);

  // A piece that ends inside a character appends nothing.
  const unsigned char cut[] = {'a', 0xC3};
  TROBIX_Length cutLength = sizeof cut;
  WriteLOB broken(2, 1, TypeCode_NCLOB, TROBIX_HOSTTYPE_UTF8, cut, sizeof cut, &cutLength, false, 0);
  named(broken, 0x44);
  PartBuffer brokenBuffer(64, PartKind_WriteLOBRequest);
  WriteLOBRequestPart brokenPart(brokenBuffer.raw());
  // A separate item, so that the first message read below comes from this transfer.
  FakeTranslatorItem brokenItem;
  EXPECT_EQ(TROBIX_NOT_OK, broken.transferStream(brokenPart, brokenItem, true, false));
  EXPECT_STREQ("Character conversion failed", brokenItem.firstMessage());
  EXPECT_TRUE(brokenBuffer.data().empty());
  EXPECT_EQ(0, brokenPart.getArgumentCount());
}

// Follows a LOB host type, whose data arrives through its handle: pieces are refused until a
// locator is set, and a transfer for the statement succeeds without writing.
TEST(WriteLOB, PiecesThroughSetDataInWriteLOBMode) {
  FakeTranslatorItem item;
  WriteLOB lob(1, 1, TypeCode_CLOB, TROBIX_HOSTTYPE_ASCII_CLOB, nullptr, 0, nullptr, false, 0);
  lob.setInWriteLOB();
  TROBIX_Length two = 2;
  EXPECT_EQ(TROBIX_NOT_OK, lob.setData(kBlobData, &two, 2, false, item));  // no locator yet
  named(lob, 0x55);
  PartBuffer buffer(128, PartKind_WriteLOBRequest);
  WriteLOBRequestPart part(buffer.raw());
  EXPECT_EQ(TROBIX_OK, lob.transferStream(part, item, false, false));  // the handle writes, not the statement
  EXPECT_TRUE(buffer.data().empty());
  // Two big-endian UCS-2 units, 4 host bytes, which convert to 2 bytes of CESU-8. The encoding
  // passed with the piece replaces the ASCII type the writer was built with.
  const unsigned char ucs2[] = {0x00, 'h', 0x00, 'i'};
  TROBIX_Length four = 4;
  ASSERT_EQ(TROBIX_OK, lob.setData(ucs2, &four, 4, false, TROBIX_StringEncodingType::UCS2, item));
  EXPECT_EQ(TROBIX_HOSTTYPE_UCS2, lob.getDataHostType());
  EXPECT_EQ(TROBIX_OK, lob.transferStream(part, item, false, true));
  // The transfer left options 2, since it was not asked to close. This call changes the byte in
  // the entry already written to 6, so it has to come while that part is still being built.
  EXPECT_EQ(TROBIX_OK, lob.setLastDataForLOBWrite());
  const Bytes data = buffer.data();
  ASSERT_EQ(23u, data.size());
  EXPECT_EQ(0x06, data[8]);
  EXPECT_EQ(2, data[17]);
  EXPECT_EQ('h', data[21]);
  EXPECT_EQ('i', data[22]);
  EXPECT_TRUE(lob.isFinished());
  // The transaction counter given at construction was 0, and only an equal counter is valid.
  EXPECT_TRUE(lob.isValidForTransaction(0));
  EXPECT_FALSE(lob.isValidForTransaction(1));
}

}  // namespace
}  // namespace TROBIX
