/*
 * Checks how a LOB column or parameter is turned into readers, writers, handles and converted
 * pieces of data. Output tests build descriptor bytes, expose them through a small row source,
 * create a reader from them and fetch through getData. Input tests bind host variables, create a
 * writer against a parameters part of chosen size and inspect the bytes that land there. Handles
 * go to a scripted LOB host reached through the translator item. The fixture destroys the readers
 * it handed out, while tests that create writers destroy them themselves.
 */
#include "Interfaces/TROBIX/impl/lob/LOBTranslator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/conversion/LOBData.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/lob/ReadLOB.hpp"
#include "Interfaces/TROBIX/impl/lob/WriteLOB.hpp"
#include "Interfaces/TROBIX/impl/lob/WriteLOBCopy.hpp"
#include "Interfaces/TROBIX/impl/conversion/ResultColumnSource.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/ScriptedLOBHost.hpp"
#include "testsupport/TestTranslator.hpp"
#include "viz/base/construct.hpp"

namespace TROBIX {

using namespace Conversion;

namespace {

namespace P = Communication::Protocol;
using P::testing::Bytes;
using P::testing::PartBuffer;
using testsupport::columnEntry;
using testsupport::parameterEntry;

// The values of one row by 1-based column.
class Row : public ResultColumnSource {
 public:
  // Only the pointers are kept, so the descriptor bytes must outlive the row.
  explicit Row(std::vector<const unsigned char*> columns) : m_columns(std::move(columns)) {}
  const unsigned char* getColumnData(int column) override {
    // A column outside the row yields null instead of an out-of-bounds read; the test with a
    // one-column row and a translator for column 3 depends on this.
    if (column < 1 || column > static_cast<int>(m_columns.size())) return nullptr;
    return m_columns[static_cast<std::size_t>(column - 1)];
  }

 private:
  std::vector<const unsigned char*> m_columns;
};

// A LOB descriptor with all of `data` included, locator 00..00 `locator`.
Bytes descriptor(unsigned char kind, const std::string& data, std::uint64_t characters, unsigned char locator = 7) {
  // The header takes 32 bytes and the data follows it directly; everything not set below stays
  // zero.
  Bytes bytes(32 + data.size(), 0);
  bytes[0] = kind;
  bytes[1] = 0x06;  // data included, last data
  // Little-endian, lowest byte first: 3 characters give 3 at index 4 and zeros up to index 11. The
  // byte length follows in the same form at index 12.
  for (int i = 0; i < 8; ++i) bytes[4 + i] = static_cast<unsigned char>(characters >> (8 * i));
  for (int i = 0; i < 8; ++i) bytes[12 + i] = static_cast<unsigned char>(data.size() >> (8 * i));
  // The locator occupies indexes 20 to 27, so only its last byte differs between descriptors.
  bytes[27] = locator;
  // The chunk length equals the whole byte length because all the data is included. A test that
  // changes one without the other gets a contradictory descriptor.
  for (int i = 0; i < 4; ++i) bytes[28 + i] = static_cast<unsigned char>(data.size() >> (8 * i));
  std::copy(data.begin(), data.end(), bytes.begin() + 32);
  return bytes;
}

// A null value is just these two bytes, with the null bit 0x01 in the second. Code must look at
// that bit before it reads lengths or a locator, which are not there.
const unsigned char kNullLOB[] = {0x02, 0x01};

// A translator item whose LOBs go to a scripted host of a connection item.
class LOBItem : public testsupport::FakeTranslatorItem {
 public:
  LOBItem(viz::allocator& allocator, ConnectionItem* item) : FakeTranslatorItem(allocator), m_item(item) {}
  // Handle input and output find the LOB host through this item.
  ConnectionItem* getLOBItem() override { return m_item; }
  // A writer created through this item belongs to transaction 5, the number the direct input test
  // passes to isValidForTransaction.
  std::int64_t getTransactionCount() const override { return 5; }

 private:
  ConnectionItem* m_item;
};

class LOBTranslatorTest : public testsupport::ConnectionFixture {
 protected:
  LOBTranslatorTest()
      : host(connection->getAllocator()), lobitem(*connection, host), item(connection->getAllocator(), &lobitem) {}
  // Takes the handles out of the host while the host and the connection's allocator still exist.
  // TearDown has already destroyed the readers by then.
  ~LOBTranslatorTest() override { host.clearLOBs(); }

  LOBTranslator column(std::uint8_t type, unsigned index = 1) {
    return LOBTranslator(index, columnEntry(type), ColumnNames(), item);
  }
  // The one index serves both as the parameter's number and as its place among the outputs; a test
  // that needs them to differ constructs the translator itself.
  LOBTranslator parameter(std::uint8_t type, unsigned index = 1) {
    return LOBTranslator(index, index, parameterEntry(type), NameBytes(), item);
  }
  // Reads through the base's dispatch, as a row set does.
  TROBIX_Retcode get(const LOBTranslator& t, ResultColumnSource* row, TROBIX_HostType type, void* buffer,
                     TROBIX_Length length, TROBIX_Length* ind, TROBIX_Length& offset, ReadLOB* readlob) {
    // The false after the type asks for no terminator, so a text read may fill the buffer to its
    // last byte.
    Parameter binding(type, false, buffer, ind, length, 0, false);
    // Starts at zero on each call and is dropped afterwards, so between calls the position lives
    // only in offset and in the reader.
    TROBIX_Length dataoffset = 0;
    return t.getData(row, buffer, ind, length, binding, offset, dataoffset, item, readlob);
  }
  // Creates a reader on session 3 and records it for TearDown. A null result is passed on
  // unrecorded, while a broken reader is recorded like any other because it still has to be
  // destroyed.
  ReadLOB* reader(const LOBTranslator& t, Row& row, std::int64_t number = 4) {
    ReadLOB* readlob = t.createReadLOB(row, 3, item, number);
    if (readlob != nullptr) readers.push_back(readlob);
    return readlob;
  }
  void TearDown() override {
    for (ReadLOB*& readlob : readers) viz::destroy(readlob, item.getAllocator());
  }

  // The declaration order matters: lobitem is built from host, and item keeps a pointer to
  // lobitem.
  testsupport::ScriptedLOBHost host;
  testsupport::ScriptedLOBItem lobitem;
  LOBItem item;
  std::vector<ReadLOB*> readers;
};

// ---- Output ----

TEST_F(LOBTranslatorTest, NullIsTheOptionBitAndTheReaderCarriesItsRow) {
  const LOBTranslator t = column(P::TypeCode_CLOB, 2);
  const Bytes value = descriptor(2, "abc", 3);
  EXPECT_TRUE(t.isNull(kNullLOB, item));
  EXPECT_FALSE(t.isNull(value.data(), item));
  Row row({kNullLOB, value.data()});
  ReadLOB* readlob = reader(t, row, 9);
  ASSERT_NE(nullptr, readlob);
  EXPECT_EQ(2, readlob->getColumn());
  EXPECT_EQ(9, readlob->getRow());
  EXPECT_EQ(3u, readlob->getCharacterSize());
  EXPECT_EQ(3, readlob->getClientConnectionID());
  // An output parameter's reader: found by its place among the outputs.
  const LOBTranslator out(5, 2, parameterEntry(P::TypeCode_BLOB, 4), NameBytes(), item);
  // The translator has parameter number 5 but place 2 among the outputs: the descriptor comes from
  // the row's second value, while the reader reports column 5.
  ReadLOB* param = reader(out, row, 1);
  ASSERT_NE(nullptr, param);
  EXPECT_EQ(1, param->getRow());
  EXPECT_EQ(5, param->getColumn());
}

TEST_F(LOBTranslatorTest, ReaderRefusedForNoValueOrAContradictoryDescriptor) {
  const LOBTranslator t = column(P::TypeCode_BLOB, 3);
  Row shortrow({kNullLOB});
  EXPECT_EQ(nullptr, reader(t, shortrow));
  // A missing value is no error: the caller gets no reader and no message.
  EXPECT_EQ(0u, item.error.getTotalErrorCount());
  // An error pending from an earlier value does not stop it.
  Bytes good = descriptor(1, "xy", 2);
  Row row({kNullLOB, kNullLOB, good.data()});
  item.error.setRuntimeError(item, TROBIX_ERR_INVALID_LOB);
  EXPECT_NE(nullptr, reader(t, row));
  // Its chunk longer than the whole value, with and without an error
  // before: it comes back broken, for the caller to end its reply's session.
  Bytes broken = descriptor(1, "xyz", 3);
  // The byte length drops to 1 while the chunk length at index 28 stays 3, so the chunk claims
  // more than the whole value holds.
  broken[12] = 1;
  broken[4] = 1;
  Row bad({kNullLOB, kNullLOB, broken.data()});
  const ReadLOB* refused = reader(t, bad);
  ASSERT_NE(nullptr, refused);
  EXPECT_TRUE(refused->isBroken());
  // With the earlier error gone, the code checked at the end can only come from this descriptor.
  item.error.clear();
  refused = reader(t, bad);
  ASSERT_NE(nullptr, refused);
  EXPECT_TRUE(refused->isBroken());
  EXPECT_EQ(-10905, item.error.getErrorCode());
}

// Each LOB host type must produce a handle of that same type, even though the column is an NCLOB
// throughout. The handle takes column, row and locator from the reader.
TEST_F(LOBTranslatorTest, HandleOutputRegistersAHandleOfTheHostType) {
  struct Case {
    TROBIX_HostType host;
    TROBIX_HostType handle;
  };
  const Case cases[] = {
      {TROBIX_HOSTTYPE_BLOB, TROBIX_HOSTTYPE_BLOB},
      {TROBIX_HOSTTYPE_ASCII_LOB, TROBIX_HOSTTYPE_ASCII_LOB},
      {TROBIX_HOSTTYPE_UTF8_LOB, TROBIX_HOSTTYPE_UTF8_LOB},
      {TROBIX_HOSTTYPE_UCS2_LOB, TROBIX_HOSTTYPE_UCS2_LOB},
      {TROBIX_HOSTTYPE_UCS2_SWAPPED_LOB, TROBIX_HOSTTYPE_UCS2_SWAPPED_LOB},
  };
  const LOBTranslator t = column(P::TypeCode_NCLOB, 4);
  const Bytes value = descriptor(3, "q", 1, 0x2A);
  Row row({kNullLOB, kNullLOB, kNullLOB, value.data()});
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.host));
    ReadLOB* readlob = reader(t, row, 12);
    LOBData lob{nullptr, nullptr};
    TROBIX_Length ind = 0;
    TROBIX_Length offset = 1;
    ASSERT_EQ(TROBIX_OK, get(t, &row, c.host, &lob, 16, &ind, offset, readlob));
    // The host variable receives a pair, the LOB and its connection item, and both are needed to
    // get back to the handle.
    const LOB* handle = LOB::named(lob.lobdata, lob.connectionitem);
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(&lobitem, lob.connectionitem);
    EXPECT_TRUE(host.checkLOB(handle));
    EXPECT_EQ(c.handle, handle->getHostType());
    EXPECT_EQ(4, handle->getColumn());
    EXPECT_EQ(12, handle->getRow());
    EXPECT_TRUE(handle->getLocatorID() == readlob->getLocatorID());
    EXPECT_EQ(0, ind);  // not written
  }
}

TEST_F(LOBTranslatorTest, KeepAliveIndicatorAsksTheHostAndReportsItsRefusal) {
  const LOBTranslator t = column(P::TypeCode_BLOB);
  const Bytes value = descriptor(1, "q", 1);
  Row row({value.data()});
  LOBData lob{nullptr, nullptr};
  // This indicator value requests keep-alive on input, so it has to be set before the fetch, and
  // it must still be there after the refusal.
  TROBIX_Length ind = -7;
  TROBIX_Length offset = 1;
  // The scripted host, as a statement's, cannot keep a LOB alive.
  EXPECT_EQ(TROBIX_NOT_OK, get(t, &row, TROBIX_HOSTTYPE_BLOB, &lob, 16, &ind, offset, reader(t, row)));
  // The handle was already registered and stored in the host variable when keep-alive was refused,
  // so the failure does not take it back.
  EXPECT_NE(nullptr, host.findLOB(lob.lobdata));
  EXPECT_EQ(-7, ind);
}

TEST_F(LOBTranslatorTest, HandleOutputWithoutALOBHostFails) {
  testsupport::FakeTranslatorItem plain(connection->getAllocator());
  const LOBTranslator t(1, columnEntry(P::TypeCode_BLOB), ColumnNames(), plain);
  const Bytes value = descriptor(1, "q", 1);
  // The first pointer starts non-null so that its clearing can be observed.
  LOBData lob{&plain, nullptr};
  EXPECT_EQ(TROBIX_NOT_OK, t.translateBinaryLOBOutput(value.data(), lob, nullptr, plain, 0, nullptr));
  // A failed output leaves both pointers null, so the application cannot mistake stale contents
  // for a handle. Refused handle input behaves differently and leaves the variable as it was.
  EXPECT_EQ(nullptr, lob.lobdata);
  EXPECT_EQ(nullptr, lob.connectionitem);
  EXPECT_EQ(-10404, plain.error.getErrorCode());
}

// Walks one 8-character value through a single reader. A positive offset names the 1-based
// character to start from, and 0 continues after the previous piece.
TEST_F(LOBTranslatorTest, PiecewiseOutputContinuesOrStartsWhereAsked) {
  const LOBTranslator t = column(P::TypeCode_CLOB);
  const Bytes value = descriptor(2, "abcdefgh", 8);
  Row row({value.data()});
  ReadLOB* readlob = reader(t, row);
  char buffer[4];
  TROBIX_Length ind = 0;
  TROBIX_Length offset = 1;
  EXPECT_EQ(TROBIX_DATA_TRUNC, get(t, &row, TROBIX_HOSTTYPE_ASCII, buffer, 3, &ind, offset, readlob));
  EXPECT_EQ("abc", std::string(buffer, 3));
  // Three characters read from position 1 move the offset to 4, the next unread character.
  EXPECT_EQ(4, offset);
  offset = 0;  // go on
  ind = 0;
  // The reader remembers where it stopped, so offset 0 delivers characters 4 to 6.
  EXPECT_EQ(TROBIX_DATA_TRUNC, get(t, &row, TROBIX_HOSTTYPE_ASCII, buffer, 3, &ind, offset, readlob));
  EXPECT_EQ("def", std::string(buffer, 3));
  offset = 5;  // the fifth character
  ind = 0;
  EXPECT_EQ(TROBIX_DATA_TRUNC, get(t, &row, TROBIX_HOSTTYPE_BINARY, buffer, 2, &ind, offset, readlob));
  EXPECT_EQ("ef", std::string(buffer, 2));
  offset = 7;
  ind = 0;
  // Characters 7 and 8 are all that is left and fit into 4 bytes, so the result is no longer a
  // truncation.
  EXPECT_EQ(TROBIX_OK, get(t, &row, TROBIX_HOSTTYPE_BINARY, buffer, 4, &ind, offset, readlob));
  EXPECT_EQ("gh", std::string(buffer, 2));
  EXPECT_EQ(-4, ind);  // a character LOB read from the middle: no total; the host puts the bytes in
  offset = 20;  // past the value
  ind = 0;
  // A start past the end is reported as no data, not as an error.
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, get(t, &row, TROBIX_HOSTTYPE_BINARY, buffer, 4, &ind, offset, readlob));
}

TEST_F(LOBTranslatorTest, PiecewiseOutputInEveryTextEncoding) {
  struct Case {
    TROBIX_HostType host;
    Bytes expected;
  };
  // "a" then U+00E9, with a terminator.
  const Case cases[] = {
      {TROBIX_HOSTTYPE_ASCII, {0x61, 0xE9, 0x00}},
      {TROBIX_HOSTTYPE_UTF8, {0x61, 0xC3, 0xA9, 0x00}},
      {TROBIX_HOSTTYPE_UCS2, {0x00, 0x61, 0x00, 0xE9, 0x00, 0x00}},
      {TROBIX_HOSTTYPE_UCS2_SWAPPED, {0x61, 0x00, 0xE9, 0x00, 0x00, 0x00}},
      {TROBIX_HOSTTYPE_UCS4_BE, {0, 0, 0, 0x61, 0, 0, 0, 0xE9, 0, 0, 0, 0}},
      {TROBIX_HOSTTYPE_UCS4_LE, {0x61, 0, 0, 0, 0xE9, 0, 0, 0, 0, 0, 0, 0}},
  };
  const LOBTranslator t = column(P::TypeCode_NCLOB);
  // Three UTF-8 bytes but two characters, so mixing up byte and character counts would show in the
  // wide encodings.
  const Bytes value = descriptor(3, "a\xC3\xA9", 2);
  Row row({value.data()});
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.host));
    // Reading advances a reader, so each encoding starts with a new one.
    ReadLOB* readlob = reader(t, row);
    unsigned char buffer[16];
    // A non-zero fill proves that the terminator's zero bytes were written by the conversion.
    std::memset(buffer, 0x55, sizeof buffer);
    TROBIX_Length ind = 0;
    TROBIX_Length offset = 1;
    // Here the second argument is true, which makes the conversion append a terminator as wide as
    // one code unit.
    Parameter binding(c.host, true, buffer, &ind, 16, 0, false);
    TROBIX_Length dataoffset = 0;
    ASSERT_EQ(TROBIX_OK, t.getData(&row, buffer, &ind, 16, binding, offset, dataoffset, item, readlob));
    EXPECT_EQ(c.expected, Bytes(buffer, buffer + c.expected.size()));
    // The indicator counts bytes without the terminator: 12 - 4 = 8 for UCS4, 6 - 2 = 4 for UCS2,
    // 4 - 1 = 3 for UTF-8. The comparisons rely on the numeric order of the host types, so the
    // UCS4 test has to come first.
    EXPECT_EQ(static_cast<TROBIX_Length>(c.expected.size()) - (c.host >= TROBIX_HOSTTYPE_UCS4_BE ? 4
                                                                : c.host >= TROBIX_HOSTTYPE_UCS2     ? 2
                                                                                                     : 1),
              ind);
  }
}

TEST_F(LOBTranslatorTest, PiecewiseOutputWithoutAReaderFailsAndStartsOver) {
  const LOBTranslator t = column(P::TypeCode_BLOB);
  char buffer[4];
  TROBIX_Length ind = 0;
  TROBIX_Length dataoffset = 0;
  TROBIX_Length offset = 3;
  EXPECT_EQ(TROBIX_NOT_OK, t.appendBinaryOutput(nullptr, buffer, 4, &ind, item, dataoffset, offset, nullptr));
  // The failure resets the offset from 3 to 1, so a later attempt begins at the start of the
  // value.
  EXPECT_EQ(1, offset);
  EXPECT_EQ(-10318, item.error.getErrorCode());
}

TEST_F(LOBTranslatorTest, NullValueAndRefusedHostType) {
  const LOBTranslator t = column(P::TypeCode_CLOB);
  Row row({kNullLOB});
  char buffer[4] = {'x', 'x', 'x', 'x'};
  TROBIX_Length ind = 0;
  TROBIX_Length offset = 1;
  Parameter binding(TROBIX_HOSTTYPE_ASCII, true, buffer, &ind, 4, 0, false);
  TROBIX_Length dataoffset = 0;
  // A null value is settled from the descriptor alone, so no reader is needed. The indicator
  // becomes -1 and a terminated text buffer becomes an empty string.
  EXPECT_EQ(TROBIX_OK, t.getData(&row, buffer, &ind, 4, binding, offset, dataoffset, item, nullptr));
  EXPECT_EQ(-1, ind);
  EXPECT_EQ('\0', buffer[0]);
  const Bytes value = descriptor(2, "a", 1);
  Row full({value.data()});
  int number = 0;
  EXPECT_EQ(TROBIX_NOT_OK, get(t, &full, TROBIX_HOSTTYPE_INT4, &number, 4, &ind, offset, reader(t, full)));
  // The null fetch before this left no message, so the first one belongs to the refused host type.
  EXPECT_STREQ("Invalid host type (INT4) for parameter (1)", item.firstMessage());
}

// ---- Input ----

TEST_F(LOBTranslatorTest, LOBKindByDeclaredTypeAndHostType) {
  struct Case {
    std::uint8_t declared;
    TROBIX_HostType host;
    P::DataTypeCodeEnum kind;
  };
  const Case cases[] = {
      {P::TypeCode_TEXT, TROBIX_HOSTTYPE_BINARY, P::TypeCode_NCLOB},
      {P::TypeCode_NLOCATOR, TROBIX_HOSTTYPE_BINARY, P::TypeCode_NCLOB},
      {P::TypeCode_BINTEXT, TROBIX_HOSTTYPE_UTF8, P::TypeCode_NCLOB},
      {P::TypeCode_CLOB, TROBIX_HOSTTYPE_BINARY, P::TypeCode_CLOB},
      {P::TypeCode_NCLOB, TROBIX_HOSTTYPE_ASCII, P::TypeCode_NCLOB},
      {P::TypeCode_BLOB, TROBIX_HOSTTYPE_UTF8, P::TypeCode_BLOB},
      {P::TypeCode_LOCATOR, TROBIX_HOSTTYPE_UTF8, P::TypeCode_CLOB},
      {P::TypeCode_LOCATOR, TROBIX_HOSTTYPE_ASCII, P::TypeCode_CLOB},
      {P::TypeCode_LOCATOR, TROBIX_HOSTTYPE_UCS4_LE, P::TypeCode_CLOB},  // 42, the last text type
      {P::TypeCode_LOCATOR, TROBIX_HOSTTYPE_BINARY, P::TypeCode_BLOB},
      {P::TypeCode_LOCATOR, TROBIX_HOSTTYPE_GUID, P::TypeCode_BLOB},
      {P::TypeCode_LOCATOR, TROBIX_HOSTTYPE_QIV_ASCII, P::TypeCode_BLOB},
      {P::TypeCode_LOCATOR, TROBIX_HOSTTYPE_PARAMETER_NOTSET, P::TypeCode_BLOB},
      {P::TypeCode_LOCATOR, static_cast<TROBIX_HostType>(3), P::TypeCode_BLOB},
      {P::TypeCode_LOCATOR, TROBIX_HOSTTYPE_DECFLOAT_INTEL, P::TypeCode_BLOB},  // 43, past the text types
  };
  for (const Case& c : cases) {
    // Packs both codes into one number for the failure output: 26 and 42 read as 26042.
    SCOPED_TRACE(static_cast<int>(c.declared) * 1000 + static_cast<int>(c.host));
    EXPECT_EQ(c.kind, parameter(c.declared).getLOBTypeCode(c.host));
  }
}

TEST_F(LOBTranslatorTest, DirectInputWritesNothingAndTheWriterTakesTheRow) {
  LOBTranslator t = parameter(P::TypeCode_NCLOB, 2);
  PartBuffer buffer(64, P::PartKind_Parameters);
  P::ParametersPart part(buffer.raw());
  // Three rows of four bytes each; the zero-based row 2 starts at byte 8 and is "cccc".
  const unsigned char data[] = "aaaabbbbcccc";
  TROBIX_Length ind[3] = {4, 4, 4};
  Parameter binding(TROBIX_HOSTTYPE_ASCII, false, const_cast<unsigned char*>(data), ind, 4, 0, false);
  EXPECT_EQ(TROBIX_OK, t.translateInput(part, binding, item, 2, 0, 0));
  // translateInput leaves the part empty for a directly bound LOB; the field and the data come
  // from the writer.
  EXPECT_EQ(Bytes(), buffer.data());
  // Starts as true so that the check below proves createWriteLOB sets it in the success case too.
  bool full = true;
  WriteLOB* writelob = t.createWriteLOB(part, binding, item, item.error, 2, 0, full);
  ASSERT_NE(nullptr, writelob);
  EXPECT_FALSE(full);
  EXPECT_EQ(2u, writelob->getColumn());
  // Row index 2 becomes row 3, since writers count rows from 1.
  EXPECT_EQ(3, writelob->getRow());
  // The row must be committed before the data is transferred, because LOB data is placed behind
  // the finished row. The field takes 1 + 1 + 4 + 4 = 10 bytes, which is the position 0x0A
  // expected below.
  ASSERT_EQ(P::PI_OK, part.commitCurrentRow());
  ASSERT_EQ(TROBIX_OK, writelob->transferStream(part, item, true));
  const Bytes expected = {
      0x1A,                    // NCLOB
      0x06,                    // data included, last data
      0x04, 0x00, 0x00, 0x00,  // 4 bytes
      0x0A, 0x00, 0x00, 0x00,  // after the one row
      'c',  'c',  'c',  'c',   // the third row's value
  };
  EXPECT_EQ(expected, buffer.data());
  EXPECT_TRUE(writelob->isValidForTransaction(5));
  // The writer was not handed to a host, so the test has to destroy it.
  viz::destroy(writelob, item.getAllocator());
}

TEST_F(LOBTranslatorTest, NoRoomForTheFieldLeavesNoWriter) {
  const LOBTranslator t = parameter(P::TypeCode_BLOB);
  // Six bytes cannot hold the 10-byte field a LOB parameter needs in its row.
  PartBuffer buffer(6, P::PartKind_Parameters);
  P::ParametersPart part(buffer.raw());
  const unsigned char data[] = "x";
  TROBIX_Length ind = 1;
  Parameter binding(TROBIX_HOSTTYPE_BINARY, false, const_cast<unsigned char*>(data), &ind, 1, 0, false);
  // Taken before the attempt, so that a writer allocated and then not released would show up as an
  // extra block.
  const long blocks = allocator.liveBlocks();
  bool full = false;
  EXPECT_EQ(nullptr, t.createWriteLOB(part, binding, item, item.error, 0, 0, full));
  EXPECT_TRUE(full);
  EXPECT_EQ(blocks, allocator.liveBlocks());
  // A full part is reported through the flag alone and leaves no error on the item.
  EXPECT_EQ(0u, item.error.getTotalErrorCount());
}

TEST_F(LOBTranslatorTest, CopyIndicatorMakesACopyWriterOfTheRowsHandle) {
  const LOBTranslator t = parameter(P::TypeCode_BLOB);
  PartBuffer buffer(64, P::PartKind_Parameters);
  P::ParametersPart part(buffer.raw());
  // The address of host is only a recognisable non-null value, not a real LOB; the test compares
  // it and does not follow it.
  LOBData handles[2] = {{&host, &lobitem}, {nullptr, nullptr}};
  // The -8 in the first row asks for a copy of the LOB behind the handle instead of a new, empty
  // write handle.
  TROBIX_Length ind[2] = {-8, 0};
  Parameter binding(TROBIX_HOSTTYPE_BLOB, false, handles, ind, 16, 0, false);
  // The handle input leaves the host variable to the copy writer.
  EXPECT_EQ(TROBIX_OK, t.translateBinaryLOBInput(part, item, handles[0], &ind[0], 0));
  EXPECT_EQ(&host, handles[0].lobdata);
  bool full = false;
  WriteLOB* writelob = t.createWriteLOB(part, binding, item, item.error, 0, 0, full);
  ASSERT_NE(nullptr, writelob);
  // The concrete type matters here: an ordinary WriteLOB would treat the handle structure itself
  // as the data.
  EXPECT_NE(nullptr, dynamic_cast<WriteLOBCopy*>(writelob));
  EXPECT_EQ(1, writelob->getRow());
  viz::destroy(writelob, item.getAllocator());
}

TEST_F(LOBTranslatorTest, HandleInputMakesAnEmptyWriteHandleOrNone) {
  struct Case {
    TROBIX_Length indicator;
    bool handle;
  };
  // Indicators 0 and 16 ask for a handle, while -1 and -5 supply no value to write and leave the
  // variable without one.
  const Case cases[] = {{0, true}, {-1, false}, {-5, false}, {16, true}};
  const LOBTranslator t = parameter(P::TypeCode_NCLOB, 3);
  PartBuffer buffer(64, P::PartKind_Parameters);
  P::ParametersPart part(buffer.raw());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.indicator);
    // Starts with a non-null pointer so that the cases without a handle must visibly clear it.
    LOBData lob{&host, nullptr};
    ASSERT_EQ(TROBIX_OK, t.translateUTF16LELOBInput(part, item, lob, &c.indicator, 1));
    // The connection item is filled in even when no handle is made.
    EXPECT_EQ(&lobitem, lob.connectionitem);
    const LOB* handle = LOB::named(lob.lobdata, lob.connectionitem);
    if (!c.handle) {
      EXPECT_EQ(nullptr, lob.lobdata);
      EXPECT_EQ(nullptr, handle);
      continue;
    }
    ASSERT_NE(nullptr, handle);
    EXPECT_TRUE(host.checkLOB(handle));
    EXPECT_EQ(TROBIX_HOSTTYPE_UTF16_LE_CLOB, handle->getHostType());
    EXPECT_EQ(3, handle->getColumn());
    // Row index 1 is reported as row 2.
    EXPECT_EQ(2, handle->getRow());
    // The handle was made for writing and refers to no value on the server yet, so its locator is
    // nil.
    EXPECT_TRUE(handle->getLocatorID().isNil());
  }
  // An item that writes no LOBs is refused, its variable untouched.
  testsupport::FakeTranslatorItem plain(connection->getAllocator());
  LOBData lob{&host, nullptr};
  EXPECT_EQ(TROBIX_NOT_OK, t.translateBinaryLOBInput(part, plain, lob, nullptr, 0));
  EXPECT_EQ(&host, lob.lobdata);
  EXPECT_EQ(-10343, plain.error.getErrorCode());
}

TEST_F(LOBTranslatorTest, PieceInputReportsWhatTheWriterConsumed) {
  const LOBTranslator t = parameter(P::TypeCode_BLOB);
  // Of these 24 bytes the row's field takes 10, which leaves less room than the 20-byte piece
  // needs.
  PartBuffer buffer(24, P::PartKind_Parameters);
  P::ParametersPart part(buffer.raw());
  TROBIX_Length ind = -2;  // data at execute
  // No buffer is bound because the data arrives later, piece by piece, through appendBinaryInput.
  Parameter binding(TROBIX_HOSTTYPE_BINARY, false, nullptr, &ind, 0, 0, false);
  bool full = false;
  WriteLOB* writelob = t.createWriteLOB(part, binding, item, item.error, 0, 0, full);
  ASSERT_NE(nullptr, writelob);
  ASSERT_EQ(P::PI_OK, part.commitCurrentRow());
  // The part fills up: what went in is what the writer consumed.
  const std::string piece(20, 'z');
  TROBIX_Length length = 20;
  TROBIX_Length offset = -1;
  EXPECT_EQ(TROBIX_DATA_TRUNC,
            t.appendBinaryInput(part, item, reinterpret_cast<const unsigned char*>(piece.data()), &length, 20, offset,
                                writelob, true));
  // Whatever the part holds beyond the row's field is LOB data, which gives a count independent of
  // the offset the translator reports.
  const std::size_t sent = buffer.data().size() - WriteLOB::kExecuteFieldSize;
  EXPECT_LT(0u, sent);
  // The offset tells the caller how many bytes were taken, and so where in its piece to continue
  // with the next part.
  EXPECT_EQ(static_cast<TROBIX_Length>(sent), offset);
  // Without a writer nothing moves.
  offset = -1;
  // A missing writer is an error for text input as well, and the offset keeps its -1 so the caller
  // does not count the piece as partly sent.
  EXPECT_EQ(TROBIX_NOT_OK, t.appendUTF8Input(part, item, reinterpret_cast<const unsigned char*>(piece.data()),
                                             &length, 20, false, offset, nullptr, true));
  EXPECT_EQ(-1, offset);
  viz::destroy(writelob, item.getAllocator());
}

}  // namespace
}  // namespace TROBIX
