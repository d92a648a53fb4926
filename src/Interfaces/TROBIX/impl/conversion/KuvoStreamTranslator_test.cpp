/*
 * Checks the stream translator byte by byte: the handle image written at execute, the two callback
 * directions while the procedure runs, and the trace text. The fake callbacks share one global
 * script, which holds what they shall do and records what they were given; a test sets it, calls
 * the translator, then compares the script, the part and the item's first error message. Fixture
 * members supply a read and a write callback and a 16-byte row handle of table 4711, so a case
 * changes just what it needs. Script and error list have to be cleared between cases, since both
 * keep the state of the call before.
 */
#include "Interfaces/TROBIX/impl/conversion/KuvoStreamTranslator.hpp"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/KuvoStreamHandle.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using Communication::Protocol::testing::Bytes;
using Communication::Protocol::testing::PartBuffer;
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;

// What the fake callbacks saw and are to do; one test at a time.
struct CallbackScript {
  int calls = 0;
  // Stays 0 when the translator refuses before calling.
  int offered = 0;       // the size the read callback was offered
  int rowsOnEntry = 0;   // the rows it was asked for
  // The raw pointer is kept, not the bytes, so it may be read only while the request's buffer is
  // alive.
  const void* mask = nullptr;
  SQL_LC_StreamParm* streamParam = nullptr;
  // May be larger than the offered size or negative; the callback reports it unchanged, so a test
  // can claim an overflow without making one.
  int write = 0;         // bytes the read callback writes (0x5A each)
  int rows = 0;          // rows it reports
  // For the read callback 0 is success and 100 the end of data; for the write callback 100 is an
  // error like any other value but 0.
  int result = 0;        // what the callback returns
  Bytes received;        // what the write callback was handed
  int receivedRows = 0;
};
// Global because the callbacks are plain functions without a context argument for the test's own
// state.
CallbackScript g_script;

// Plays the application's read callback: it records its arguments first, then fills the buffer and
// reports length and rows as scripted. On entry `*rows` is the number requested, on return the
// number delivered.
int readRows(SQL_LC_StreamParm* streamParam, void* buffer, int size, int* written, int* rows, const void* mask) {
  ++g_script.calls;
  g_script.offered = size;
  g_script.rowsOnEntry = *rows;
  g_script.mask = mask;
  g_script.streamParam = streamParam;
  // The translator has to preset the length to 0, so a callback that leaves it alone reports no
  // bytes.
  EXPECT_EQ(0, *written);
  // A callback keeps to the size it was offered; the test's overflow
  // cases claim more than they write.
  const int bytes = g_script.write < size ? g_script.write : size;
  // A scripted length of -1 passes the minimum above unchanged; without this test it would become
  // a huge size_t in memset.
  if (bytes > 0) std::memset(buffer, 0x5A, static_cast<std::size_t>(bytes));
  *written = g_script.write;
  *rows = g_script.rows;
  return g_script.result;
}

// Plays the application's write callback. It copies the bytes at once, so a test can compare them
// without depending on the part's lifetime, and it takes `length` as given, with no relation to
// the row size.
int writeRows(SQL_LC_StreamParm* streamParam, const void* data, int rows, int length, const void* mask) {
  ++g_script.calls;
  g_script.streamParam = streamParam;
  g_script.mask = mask;
  g_script.receivedRows = rows;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  g_script.received.assign(p, p + length);
  return g_script.result;
}

// The table handle as the application fills it.
SQL_LC_StreamParm makeHandle(std::uint16_t rowSize, std::uint16_t colCount, std::int32_t tableId) {
  SQL_LC_StreamParm h;
  // The image is copied from memory as it stands, so nilPointer must be zero for the eight leading
  // zero bytes in expectedImage to match.
  std::memset(&h, 0, sizeof h);
  h.KuvoTab.hKuvoTab.rowSize = rowSize;
  h.KuvoTab.hKuvoTab.colCount = colCount;
  // Four different byte values make a swapped byte order visible: in the image they stand as 04 03
  // 02 01.
  h.KuvoTab.hKuvoTab.rowCount = 0x01020304;
  h.KuvoTab.hKuvoTab.KuvoTabId = tableId;
  // Fills the whole descriptor array whatever `colCount` says. With a count of 257 the handle thus
  // claims one descriptor more than is filled here, which the refusal test uses.
  for (unsigned i = 0; i < 256; ++i) {
    QivTypeKuvoColDesc& d = h.KuvoTab.hKuvoTab.colDesc[i];
    d.inout = 1;
    // The index serves as the type, so a skipped or repeated descriptor shows up in the
    // comparison; the values are not meant to be valid types.
    d.kuvo_type = static_cast<std::uint8_t>(i);
    d.dec = 0x0203;
    d.length = 0x0405;
    d.offset = static_cast<std::uint16_t>(i * 4);
  }
  return h;
}

// The translator is built with index 2, the number that the expected error messages name. m_desc
// points into the fixture's own m_handle, so a change to the handle is seen by the next call
// through the descriptor.
class KuvoStreamTest : public ::testing::Test {
 protected:
  // Without the reset a result or call count left by one test would decide the next.
  void SetUp() override { g_script = CallbackScript(); }

  // Binds the descriptor directly: m_data is its address. Binding by address needs one more
  // pointer level and m_addrbound, which the tests concerned set themselves.
  Parameter bound(SQLStreamDesc* desc) {
    Parameter p;
    p.m_hosttype = TROBIX_HOSTTYPE_STREAM;
    p.m_data = desc;
    // sizeof does not evaluate its operand, so bound(nullptr) is valid here.
    p.m_byteslength = sizeof *desc;
    return p;
  }
  // Gives the first message recorded, or an empty string when there is none; that is how the cases
  // assert that no error was raised.
  const char* message() { return m_item.firstMessage(); }

  // Declared before m_t, whose constructor takes it; members are initialised in order of
  // declaration.
  FakeTranslatorItem m_item;
  KuvoStreamTranslator m_t{2, 0, parameterEntry(TypeCode_KUVOSTREAM, ParameterMode_input), NameBytes(), m_item};
  SQL_LC_StreamParm m_handle = makeHandle(16, 2, 4711);
  SQLStreamDesc m_desc{&readRows, &writeRows, &m_handle};
};

// The image's bytes for `colCount` descriptors of makeHandle, written out
// field by field.
Bytes expectedImage(std::uint16_t rowSize, unsigned colCount, std::int32_t tableId) {
  // Written out by hand instead of copied from the struct, so a change of member order or padding
  // fails the test. The order within each number is little-endian: table id -3 gives FD FF FF FF.
  Bytes b = {
      0, 0, 0, 0, 0, 0, 0, 0,  // nilPointer as the memory holds it
      static_cast<unsigned char>(rowSize), static_cast<unsigned char>(rowSize >> 8),  // rowSize
      static_cast<unsigned char>(colCount), static_cast<unsigned char>(colCount >> 8),  // colCount
      0x04, 0x03, 0x02, 0x01,  // rowCount
      static_cast<unsigned char>(tableId), static_cast<unsigned char>(tableId >> 8),
      static_cast<unsigned char>(tableId >> 16), static_cast<unsigned char>(tableId >> 24),  // KuvoTabId
  };
  for (unsigned i = 0; i < colCount; ++i) {
    // Eight bytes per descriptor. For i = 1 they are 01 01 03 02 05 04 04 00.
    const Bytes d = {
        0x01,                                                                     // inout
        static_cast<unsigned char>(i),                                            // kuvo_type
        0x03, 0x02,                                                               // dec
        0x05, 0x04,                                                               // length
        static_cast<unsigned char>(i * 4), static_cast<unsigned char>(i * 4 >> 8),  // offset
    };
    // Descriptors follow each other without a gap, so the image grows to 20 + 8 * colCount bytes.
    b.insert(b.end(), d.begin(), d.end());
  }
  return b;
}

// The column counts 28 and 29 are neighbours on the two sides of the prefix change: 20 + 8 * 28 =
// 244 fits one length byte (F4), 20 + 8 * 29 = 252 needs F6 followed by FC 00. With no columns the
// bare header of 20 bytes (14) remains.
TEST_F(KuvoStreamTest, HandleImageOnEitherSideOfTheOneBytePrefix) {
  const struct {
    std::uint16_t colCount;
    Bytes head;  // type code and length prefix
  } cases[] = {
      {28, {0x30, 0xF4}},        // 244 bytes: one length byte
      {29, {0x30, 0xF6, 0xFC, 0x00}},  // 252 bytes: 0xF6 and two
      {0, {0x30, 0x14}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colCount);
    SQL_LC_StreamParm h = makeHandle(9, c.colCount, -3);
    // The write callback alone is enough; the translator asks for at least one of the two.
    SQLStreamDesc desc{nullptr, &writeRows, &h};
    // The largest case takes 1 + 3 + 252 = 256 bytes, so room plays no part here.
    PartBuffer buffer(400);
    ParametersPart part(buffer.raw());
    ASSERT_EQ(TROBIX_OK, m_t.translateKuvoStreamInput(part, m_item, &desc, nullptr, 0)) << message();
    Bytes expected = c.head;
    const Bytes image = expectedImage(9, c.colCount, -3);
    expected.insert(expected.end(), image.begin(), image.end());
    // The part is fresh, so the field starts at the write position and m_rowOffset is its full
    // length.
    const unsigned char* start = part.getWriteData();
    EXPECT_EQ(expected, Bytes(start, start + part.m_rowOffset));
    // Zero means that no field is left open, so the next parameter can be added.
    EXPECT_EQ(0u, part.m_fieldsize);
    // Row size 9 rounds up to 16, read back from the state kept by the call above.
    EXPECT_EQ(16u, m_t.getAlignedStreamRowSize());
  }
}

// The result is (rowSize / 8 + 1) * 8, so an exact multiple moves on to the next one: 8 gives 16,
// while 7 gives 8. The largest size gives (8191 + 1) * 8 = 65536, which no longer fits 16 bits.
TEST_F(KuvoStreamTest, AlignedRowSize) {
  const struct {
    std::uint16_t rowSize;
    unsigned aligned;
  } cases[] = {{0, 8}, {1, 8}, {7, 8}, {8, 16}, {9, 16}, {15, 16}, {16, 24}, {17, 24}, {65535, 65536}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rowSize);
    m_handle.KuvoTab.hKuvoTab.rowSize = c.rowSize;
    PartBuffer buffer(100);
    ParametersPart part(buffer.raw());
    ASSERT_EQ(TROBIX_OK, m_t.translateKuvoStreamInput(part, m_item, &m_desc, nullptr, 0));
    EXPECT_EQ(c.aligned, m_t.getAlignedStreamRowSize());
  }
}

// Each case leaves the part as it was, whether the call fails with an error or just lacks room. A
// full part records no message, because the caller is expected to tell it by the return code.
TEST_F(KuvoStreamTest, InputRefusals) {
  // 257 is one above the 256 descriptors that the handle has. Its image would take 20 + 8 * 257 =
  // 2076 bytes, so the part of 4000 bytes in the table rules out lack of room as the cause.
  SQL_LC_StreamParm tooWide = makeHandle(16, 257, 1);
  SQLStreamDesc noHandle{&readRows, nullptr, nullptr};
  // Has a valid table handle, so the missing callbacks are the only reason left to refuse.
  SQLStreamDesc noCallback{nullptr, nullptr, &m_handle};
  SQLStreamDesc wide{&readRows, nullptr, &tooWide};
  const struct {
    const char* name;
    SQLStreamDesc* desc;
    bool openField;
    unsigned partSize;
    TROBIX_Retcode rc;
    const char* message;
  } cases[] = {
      {"no descriptor", nullptr, false, 100, TROBIX_NOT_OK,
       "Invalid use of null pointer for stream handle in parameter (2)"},
      {"no table handle", &noHandle, false, 100, TROBIX_NOT_OK,
       "Invalid use of null pointer in stream parameter field of stream descriptor for parameter/column (2)"},
      {"no callback", &noCallback, false, 100, TROBIX_NOT_OK, "No callback function supplied for stream parameter 2."},
      {"a value in progress", &m_desc, true, 100, TROBIX_NOT_OK,
       "Conversion of parameter/column (2) from data type KUVO STREAM to KUVOSTREAM failed"},
      {"more descriptors than the handle holds", &wide, false, 4000, TROBIX_NOT_OK,
       "Conversion of parameter/column (2) from data type KUVO STREAM to KUVOSTREAM failed"},
      {"a full part", &m_desc, false, 37, TROBIX_BUFFER_FULL, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // message() returns the first error, so one left from the case before would hide this one.
    m_item.error.clear();
    PartBuffer buffer(c.partSize);
    ParametersPart part(buffer.raw());
    unsigned rowOffset = 0;
    if (c.openField) {
      // Starts a value without finishing it, which leaves the part in the middle of a field; the
      // offset is taken afterwards, as the state that the refusal must keep.
      ASSERT_EQ(PI_OK, part.addParameter(TypeCode_VARCHAR1, 3, false, false));
      rowOffset = part.m_rowOffset;
    }
    // Taken for both kinds of case, so the checks below compare with the state just before the
    // call. In the full-part case two columns need 1 + 1 + 36 = 38 bytes, one more than the 37
    // there are.
    const unsigned fieldsize = part.m_fieldsize;
    EXPECT_EQ(c.rc, m_t.translateKuvoStreamInput(part, m_item, c.desc, nullptr, 0));
    EXPECT_STREQ(c.message, message());
    EXPECT_EQ(rowOffset, part.m_rowOffset);
    EXPECT_EQ(fieldsize, part.m_fieldsize);
  }
  // A null descriptor forgets the row size of the execute before.
  PartBuffer buffer(100);
  // The kept size goes from 16 (aligned 24) to 0 (aligned 8), although the second call fails.
  ParametersPart part(buffer.raw());
  ASSERT_EQ(TROBIX_OK, m_t.translateKuvoStreamInput(part, m_item, &m_desc, nullptr, 0));
  EXPECT_EQ(24u, m_t.getAlignedStreamRowSize());
  EXPECT_EQ(TROBIX_NOT_OK, m_t.translateKuvoStreamInput(part, m_item, nullptr, nullptr, 0));
  EXPECT_EQ(8u, m_t.getAlignedStreamRowSize());
}

// A read request of `rows` rows with `mask`.
PartBuffer readRequest(std::int32_t tableId, std::int64_t rows, const Bytes& mask = {}) {
  // The table id goes first, low byte first: 4711 becomes 67 12 00 00. The column mask follows
  // directly; with an empty one the part ends here and the callback gets a null mask.
  Bytes data = {static_cast<unsigned char>(tableId), static_cast<unsigned char>(tableId >> 8),
                static_cast<unsigned char>(tableId >> 16), static_cast<unsigned char>(tableId >> 24)};
  data.insert(data.end(), mask.begin(), mask.end());
  return PartBuffer(PartKind_Kuvo_IStream, rows, data);
}

// The part has 100 bytes and 40 are reserved, so the callback is offered 60 in each case. Exactly
// 60 passes and 61 fails, and the overflow check comes before the callback's result: 61 bytes with
// result 100 is an overflow, not the end of data.
TEST_F(KuvoStreamTest, ReadCallbackFillsThePart) {
  const struct {
    const char* name;
    int write;
    int rows;
    int result;
    std::size_t reserved;
    TROBIX_Retcode rc;
    const char* message;
  } cases[] = {
      {"exactly the room", 60, 3, 0, 40, TROBIX_OK, ""},
      {"end of data", 60, 3, 100, 40, TROBIX_OK, ""},
      {"one byte more", 61, 3, 0, 40, TROBIX_NOT_OK,
       "Input stream callback buffer overflow for table id 4711, allowed 60, written 61 bytes."},
      {"one byte more at the end", 61, 3, 100, 40, TROBIX_NOT_OK,
       "Input stream callback buffer overflow for table id 4711, allowed 60, written 61 bytes."},
      {"a negative length", -1, 0, 0, 40, TROBIX_NOT_OK,
       "Input stream callback buffer overflow for table id 4711, allowed 60, written -1 bytes."},
      {"callback error", 10, 1, -2, 40, TROBIX_NOT_OK, "Stream parameter (2), error (-2) in read procedure"},
      {"callback error of its own", 0, 0, 7, 40, TROBIX_NOT_OK, "Stream parameter (2), error (7) in read procedure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_script = CallbackScript();
    g_script.write = c.write;
    g_script.rows = c.rows;
    g_script.result = c.result;
    m_item.error.clear();
    PartBuffer answer(100, PartKind_StreamData);
    StreamDataPart part(answer.raw());
    PartBuffer request = readRequest(4711, 3);
    const KuvoStreamHandle handle{Part(request.raw())};
    EXPECT_EQ(c.rc, m_t.putKuvoStream(part, bound(&m_desc), m_item, handle, c.reserved));
    EXPECT_STREQ(c.message, message());
    // The callback runs once even where the call fails: these errors are found from what it
    // returned.
    EXPECT_EQ(1, g_script.calls);
    EXPECT_EQ(60, g_script.offered);
    EXPECT_EQ(3, g_script.rowsOnEntry);
    EXPECT_EQ(nullptr, g_script.mask);
    EXPECT_EQ(&m_handle, g_script.streamParam);
    if (c.rc == TROBIX_OK) {
      EXPECT_EQ(Bytes(60, 0x5A), answer.data());
      EXPECT_EQ(3, part.getArgumentCount());
      // Only result 100 marks the part as last; with 0 the same bytes leave the mark unset.
      EXPECT_EQ(c.result == 100, part.isLastPart());
    } else {
      // The callback may already have written into the buffer, but the part's length is not raised
      // on failure, so none of it counts as data.
      EXPECT_EQ(Bytes(), answer.data());
      EXPECT_FALSE(part.isLastPart());
    }
  }
}

TEST_F(KuvoStreamTest, ReadRowCountsAndEdges) {
  // The end of data with no rows: an empty part marked last.
  g_script.result = 100;
  PartBuffer empty(64, PartKind_StreamData);
  StreamDataPart emptyPart(empty.raw());
  // The mask bytes follow the table id, and the requested count is RESET, which is -2 and must
  // reach the callback unchanged.
  PartBuffer request = readRequest(4711, KuvoStreamHandle::RESET, {0xA1, 0xA2});
  KuvoStreamHandle reset{Part(request.raw())};
  ASSERT_EQ(TROBIX_OK, m_t.putKuvoStream(emptyPart, bound(&m_desc), m_item, reset, 0));
  EXPECT_EQ(-2, g_script.rowsOnEntry);
  // The callback gets the mask itself, without the table id before it.
  EXPECT_EQ(0, std::memcmp(g_script.mask, "\xA1\xA2", 2));
  EXPECT_EQ(0, empty.smallCount());
  EXPECT_EQ(0u, emptyPart.getLength());
  EXPECT_TRUE(emptyPart.isLastPart());

  // Rows beyond the 16-bit field.
  g_script = CallbackScript();
  // No bytes are written, only a count is reported: 40000 exceeds 32767, so the 16-bit field holds
  // -1 and the 32-bit one the real number.
  g_script.rows = 40000;
  PartBuffer many(64, PartKind_StreamData);
  StreamDataPart manyPart(many.raw());
  ASSERT_EQ(TROBIX_OK, m_t.putKuvoStream(manyPart, bound(&m_desc), m_item, reset, 0));
  EXPECT_EQ(-1, many.smallCount());
  EXPECT_EQ(40000, many.bigCount());

  // A reservation beyond the free space: no callback, error 83 with the
  // negative allowance.
  g_script = CallbackScript();
  PartBuffer tight(64, PartKind_StreamData);
  StreamDataPart tightPart(tight.raw());
  // 64 free bytes less 65 reserved gives -1. The difference must be taken as signed; unsigned it
  // would wrap to a huge offer.
  EXPECT_EQ(TROBIX_NOT_OK, m_t.putKuvoStream(tightPart, bound(&m_desc), m_item, reset, 65));
  EXPECT_EQ(0, g_script.calls);
  EXPECT_STREQ("Input stream callback buffer overflow for table id 4711, allowed -1, written 0 bytes.", message());
  EXPECT_EQ(0u, tightPart.getLength());
}

// Each descriptor lacks just the callback for the direction under test, so its presence for the
// other direction must not satisfy the check.
TEST_F(KuvoStreamTest, MissingCallbacksAndDescriptors) {
  SQLStreamDesc writeOnly{nullptr, &writeRows, &m_handle};
  SQLStreamDesc readOnly{&readRows, nullptr, &m_handle};
  PartBuffer buffer(64, PartKind_StreamData);
  StreamDataPart part(buffer.raw());
  const KuvoStreamHandle handle;
  int kuvo_rc = 17;
  EXPECT_EQ(TROBIX_NOT_OK, m_t.putKuvoStream(part, bound(&writeOnly), m_item, handle, 0));
  EXPECT_STREQ("Stream parameter (2) is not an input parameter (callback missing)", message());
  m_item.error.clear();
  EXPECT_EQ(TROBIX_NOT_OK, m_t.getKuvoStream(part, bound(&readOnly), m_item, handle, kuvo_rc));
  EXPECT_STREQ("Stream parameter (2) is not an output parameter (callback missing)", message());
  // 17 is a marker no callback returned: a refused request leaves the caller's value untouched.
  EXPECT_EQ(17, kuvo_rc);
  m_item.error.clear();
  EXPECT_EQ(TROBIX_NOT_OK, m_t.getKuvoStream(part, bound(nullptr), m_item, handle, kuvo_rc));
  EXPECT_STREQ("Invalid use of null pointer for stream handle in parameter (2)", message());
  EXPECT_EQ(0, g_script.calls);
}

// Here m_data holds the address of a pointer to the descriptor, and both directions have to follow
// the additional level before they look for callbacks.
TEST_F(KuvoStreamTest, BoundByAddress) {
  SQLStreamDesc* pointer = &m_desc;
  Parameter p;
  p.m_hosttype = TROBIX_HOSTTYPE_STREAM;
  p.m_data = &pointer;
  p.m_addrbound = true;
  g_script.write = 4;
  g_script.rows = 1;
  PartBuffer buffer(64, PartKind_StreamData);
  StreamDataPart part(buffer.raw());
  ASSERT_EQ(TROBIX_OK, m_t.putKuvoStream(part, p, m_item, KuvoStreamHandle(), 0)) << message();
  EXPECT_EQ(Bytes(4, 0x5A), buffer.data());

  PartBuffer rows(PartKind_StreamData, 2, {1, 2, 3});
  StreamDataPart rowsPart(rows.raw());
  // Starts at 17, so the 0 checked below must have been set by the call.
  int kuvo_rc = 17;
  ASSERT_EQ(TROBIX_OK, m_t.getKuvoStream(rowsPart, p, m_item, KuvoStreamHandle(), kuvo_rc)) << message();
  EXPECT_EQ(0, kuvo_rc);
  EXPECT_EQ(Bytes({1, 2, 3}), g_script.received);
}

// `kuvo_rc` carries the callback's own result, even a failing one, or 100 when there were no rows
// and it was not called. A count of -2 is not "no rows": it is passed on with the data. 40000
// checks that the count is read from the wide field.
TEST_F(KuvoStreamTest, WriteCallbackTakesTheRows) {
  const struct {
    const char* name;
    std::int64_t rows;
    int result;
    TROBIX_Retcode rc;
    int calls;
    int kuvo_rc;
    const char* message;
  } cases[] = {
      {"rows", 2, 0, TROBIX_OK, 1, 0, ""},
      {"rows above the 16-bit field", 40000, 0, TROBIX_OK, 1, 0, ""},
      {"RESET", -2, 0, TROBIX_OK, 1, 0, ""},
      {"no rows: no call", 0, 0, TROBIX_OK, 0, 100, ""},
      {"the write callback may not say no more data", 2, 100, TROBIX_NOT_OK, 1, 100,
       "Stream parameter (2), error in write procedure"},
      {"a failing write callback", 2, -2, TROBIX_NOT_OK, 1, -2, "Stream parameter (2), error in write procedure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_script = CallbackScript();
    g_script.result = c.result;
    m_item.error.clear();
    PartBuffer rows(PartKind_StreamData, c.rows, {9, 8, 7, 6, 5});
    StreamDataPart part(rows.raw());
    // The first four bytes are table id 0x1267 = 4711, the fifth is a mask of one byte.
    PartBuffer request(PartKind_Kuvo_OStream, 1, {0x67, 0x12, 0, 0, 0xEE});
    const KuvoStreamHandle handle{Part(request.raw())};
    int kuvo_rc = 17;
    EXPECT_EQ(c.rc, m_t.getKuvoStream(part, bound(&m_desc), m_item, handle, kuvo_rc));
    EXPECT_STREQ(c.message, message());
    EXPECT_EQ(c.calls, g_script.calls);
    EXPECT_EQ(c.kuvo_rc, kuvo_rc);
    // In the case without rows the script holds nothing to compare.
    if (c.calls == 1) {
      EXPECT_EQ(c.rows, g_script.receivedRows);
      EXPECT_EQ(Bytes({9, 8, 7, 6, 5}), g_script.received);
      ASSERT_NE(nullptr, g_script.mask);
      EXPECT_EQ(0xEE, *static_cast<const unsigned char*>(g_script.mask));
      EXPECT_EQ(&m_handle, g_script.streamParam);
    }
  }
}

// The statement binds the descriptor; the input dispatch hands it over.
TEST_F(KuvoStreamTest, BoundStreamReachesTheImageWriter) {
  // One column makes the image 20 + 8 = 28 bytes, hence the prefix 1C after the type code.
  SQL_LC_StreamParm h = makeHandle(9, 1, 5);
  SQLStreamDesc desc{&readRows, nullptr, &h};
  SQLStreamDesc* pointer = &desc;
  Parameter byAddress = bound(nullptr);
  byAddress.m_data = &pointer;
  byAddress.m_addrbound = true;
  Bytes expected = {0x30, 0x1C};
  const Bytes image = expectedImage(9, 1, 5);
  expected.insert(expected.end(), image.begin(), image.end());
  // Both ways of binding must give the same bytes, as the extra pointer is resolved before the
  // image is written.
  for (Parameter p : {bound(&desc), byAddress}) {
    PartBuffer buffer(100);
    ParametersPart part(buffer.raw());
    ASSERT_EQ(TROBIX_OK, m_t.translateInput(part, p, m_item, 0, 0, 64)) << message();
    const unsigned char* start = part.getWriteData();
    EXPECT_EQ(expected, Bytes(start, start + part.m_rowOffset));
  }
}

std::mutex g_linesMutex;
std::string g_trace;
// Collects the trace in one string, taking `length` bytes without relying on a terminator; the
// lock keeps appends from different threads apart.
void recordLine(const char* text, std::size_t length) {
  std::lock_guard<std::mutex> guard(g_linesMutex);
  g_trace.append(text, length);
}

// Four requests run in a row, and their lines are searched in the joined text, so order is not
// checked. The two directions can be told apart by their labels: the write side has a space before
// the colon.
TEST_F(KuvoStreamTest, SqlTraceShowsTheCallbacks) {
  m_item.runtime.setExternalTracewriter(&recordLine);
  m_item.runtime.flags = 0x10;
  // Called after each change of `flags` in this test, so that the new setting takes effect.
  refreshTraceFlags(m_item.runtime);
  g_trace.clear();
  g_script.write = 4;
  g_script.rows = 2;
  g_script.result = 100;
  PartBuffer answer(64, PartKind_StreamData);
  StreamDataPart part(answer.raw());
  ASSERT_EQ(TROBIX_OK, m_t.putKuvoStream(part, bound(&m_desc), m_item, KuvoStreamHandle(), 0));
  g_script.result = 7;
  EXPECT_EQ(TROBIX_NOT_OK, m_t.putKuvoStream(part, bound(&m_desc), m_item, KuvoStreamHandle(), 0));
  // The script's result is still 7 here; the call succeeds because no rows means no callback.
  PartBuffer none(PartKind_StreamData, 0, {});
  StreamDataPart nonePart(none.raw());
  int kuvo_rc = 0;
  ASSERT_EQ(TROBIX_OK, m_t.getKuvoStream(nonePart, bound(&m_desc), m_item, KuvoStreamHandle(), kuvo_rc));
  g_script.result = 3;
  PartBuffer rows(PartKind_StreamData, 1, {1});
  StreamDataPart rowsPart(rows.raw());
  EXPECT_EQ(TROBIX_NOT_OK, m_t.getKuvoStream(rowsPart, bound(&m_desc), m_item, KuvoStreamHandle(), kuvo_rc));
  // Turns tracing off before the text is examined.
  m_item.runtime.flags = 0;
  refreshTraceFlags(m_item.runtime);
  for (const char* line : {"STREAM LENGTH: 4\n", "STREAM ROWS: 2\n", "CALLBACK RETURNED: NO MORE DATA\n",
                           "CALLBACK RETURNED: UNKNOWN ERROR(7)\n", "STREAM ROWS   : 0\n", "STREAM LENGTH : 0\n",
                           "NO CALL TO WRITE PROC: (NO MORE DATA)\n", "STREAM ROWS   : 1\n",
                           "CALLBACK RETURNED: UNKNOWN RESULT(3)\n"}) {
    EXPECT_NE(std::string::npos, g_trace.find(line)) << line << g_trace;
  }
}

// The id's top byte is 84, so the value is negative as a signed 32-bit number and must keep its
// bits. The mask is what follows the four id bytes: 6 - 4 = 2.
TEST(KuvoStreamHandleTest, ReadsTheRequestPart) {
  PartBuffer plain(PartKind_Kuvo_IStream, 40000, {0x01, 0x02, 0x03, 0x84, 0xAA, 0xBB});
  const KuvoStreamHandle h{Part(plain.raw())};
  EXPECT_EQ(static_cast<std::int32_t>(0x84030201u), h.getKuvoTabID());
  EXPECT_EQ(40000, h.getRequestedRows());
  EXPECT_EQ(2, h.getMaskLength());
  ASSERT_NE(nullptr, h.getMask());
  EXPECT_EQ(0xAA, h.getMask()[0]);
  EXPECT_EQ(0xBB, h.getMask()[1]);
  EXPECT_TRUE(h.maskFits());
  EXPECT_EQ(nullptr, h.getTranslator());

  // Two bytes are too few for a table id: it reads as 0 and there is no mask, while the row count,
  // held outside the data, stays usable.
  PartBuffer shortPart(PartKind_Kuvo_IStream, KuvoStreamHandle::RESET, {0x05, 0x06});
  const KuvoStreamHandle s{Part(shortPart.raw())};
  EXPECT_EQ(0, s.getKuvoTabID());
  EXPECT_EQ(KuvoStreamHandle::RESET, s.getRequestedRows());
  EXPECT_EQ(nullptr, s.getMask());

  // A mask past the handle's room is cut on copying and marked.
  Bytes data = {7, 0, 0, 0};
  data.insert(data.end(), 129, 0x33);
  PartBuffer wide(PartKind_Kuvo_IStream, 1, data);
  const KuvoStreamHandle w{Part(wide.raw())};
  // The full length is still reported, so a caller must ask maskFits before relying on that many
  // bytes in a copy.
  EXPECT_EQ(129, w.getMaskLength());
  EXPECT_FALSE(w.maskFits());
  EXPECT_EQ(7, w.getKuvoTabID());
  KuvoStreamHandle copy = w;
  // Index 127 is the 128th mask byte and must survive the cut.
  EXPECT_EQ(0x33, copy.getMask()[127]);
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
