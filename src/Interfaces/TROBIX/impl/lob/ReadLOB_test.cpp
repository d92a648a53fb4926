#include "Interfaces/TROBIX/impl/lob/ReadLOB.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/support/CharacterEncoding.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/FakeTraceCapture.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/ServedLOBValue.hpp"
#include "viz/base/construct.hpp"

namespace TROBIX {
namespace {

using namespace Communication::Protocol;
using Communication::Protocol::testing::Bytes;
using Communication::Protocol::testing::PartBuffer;
using Communication::Protocol::testing::put;
using testsupport::FakeTranslatorItem;
using ServedValue = testsupport::ServedLOBValue;
typedef TROBIX_StringEncodingType E;

constexpr unsigned char kNull = 0x01;
constexpr unsigned char kData = 0x02;
constexpr unsigned char kLast = 0x04;
const unsigned char kLocator[8] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};

// A row value: the 32-byte head and, with kData, the chunk.
Bytes lobValue(unsigned char kind, unsigned char options, std::uint64_t characters, std::uint64_t bytes,
               const Bytes& chunk = Bytes()) {
  Bytes v = {kind, options, 0, 0};
  if (options & kNull) return Bytes(v.begin(), v.begin() + 2);
  put<std::uint64_t>(v, characters);
  put<std::uint64_t>(v, bytes);
  v.insert(v.end(), kLocator, kLocator + 8);
  put<std::uint32_t>(v, static_cast<std::uint32_t>(chunk.size()));
  if (options & kData) v.insert(v.end(), chunk.begin(), chunk.end());
  return v;
}

// One read of a host buffer: transfers and round trips until the result is
// no longer TROBIX_NEED_DATA.
TROBIX_Retcode readBuffer(ReadLOB& lob, const Bytes& row, const ServedValue& server, char* buffer,
                          TROBIX_Length size, TROBIX_Length* indicator, TROBIX_Length& offset, E::Encoding encoding,
                          bool terminate, FakeTranslatorItem& item) {
  for (int round = 0; round < 100000; ++round) {
    const TROBIX_Retcode rc =
        encoding == E::Unknown ? lob.transferBinaryStream(row.data(), buffer, size, indicator, offset, item)
                               : lob.transferStream(row.data(), buffer, size, indicator, offset, encoding, terminate,
                                                    false, item);
    if (rc != TROBIX_NEED_DATA) return rc;
    const Bytes chunk = server.answer(lob.getRequestedPosition(), lob.getRequestedSize());
    const unsigned char options =
        kData | (server.endsAt(lob.getRequestedPosition(), lob.getRequestedSize()) ? kLast : 0);
    if (lob.update(options, static_cast<std::uint32_t>(chunk.size()), chunk.data(), item) != TROBIX_OK)
      return TROBIX_NOT_OK;
  }
  ADD_FAILURE() << "no end of requests";
  return TROBIX_NOT_OK;
}

TEST(ReadLOB, BuildsFromTheRowDescriptor) {
  FakeTranslatorItem item;
  {
    const Bytes row = lobValue(LOBSourceType_BLOB, kNull, 0, 0);
    ReadLOB lob(4, 9, TypeCode_INT, row.data(), 2, true, item);
    EXPECT_EQ(TypeCode_NULL, lob.getSourceType());
    EXPECT_EQ(0u, lob.getByteSize());
    EXPECT_EQ(kNull, lob.getStatus() & kNull);
    EXPECT_STREQ("LOB invalidated by a previous error for parameter/column (4)", item.firstMessage());
  }
  {
    FakeTranslatorItem quiet;
    const Bytes row = lobValue(LOBSourceType_BLOB, 0, 5, 5);
    ReadLOB lob(4, 9, TypeCode_INT, row.data(), 2, true, quiet);
    EXPECT_EQ(TypeCode_NULL, lob.getSourceType());
    EXPECT_EQ(0u, quiet.error.getTotalErrorCount());
  }
  const struct {
    unsigned char kind;
    DataTypeCodeEnum content;
  } locators[] = {{3, TypeCode_NCLOB}, {7, TypeCode_BLOB}};
  for (const auto& c : locators) {
    const Bytes row = lobValue(c.kind, 0, 5, 5);
    ReadLOB lob(1, 1, TypeCode_LOCATOR, row.data(), 2, true, item);
    EXPECT_EQ(c.content, lob.getSourceType());
  }
  {
    const Bytes row = lobValue(LOBSourceType_CLOB, kData, 5, 5);
    ReadLOB lob(1, 1, TypeCode_CLOB, row.data(), 2, true, item);
    EXPECT_EQ(ReadLOB::NONE, lob.getDataStatus());
    EXPECT_EQ(0, lob.getChunkPosition());
  }
  {
    const Bytes row =
        lobValue(LOBSourceType_NCLOB, kData | kLast, 4, 8, {0x61, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 0x62});
    ReadLOB lob(2, 7, TypeCode_NCLOB, row.data(), 3, true, item);
    EXPECT_EQ(ReadLOB::EXECUTE, lob.getDataStatus());
    EXPECT_EQ(1, lob.getChunkPosition());
    EXPECT_EQ(8u, lob.getChunkSize());
    EXPECT_EQ(4, lob.getChunkCharacters());
    EXPECT_EQ(LocatorID(kLocator, 3), lob.getLocatorID());
    // Without the row the copy answers, from the same character on.
    EXPECT_EQ(0x62, *lob.getReadData(nullptr, 3));
    EXPECT_EQ(row.data() + 32 + 4, lob.getReadData(row.data(), 2));
    EXPECT_EQ(row.data() + 32 + 8, lob.getReadData(row.data(), 9));  // beyond the chunk: its end
  }
}

TEST(ReadLOB, ASizeNoValueCanHaveIsRefused) {
  const std::uint64_t sizes[][2] = {{ReadLOB::kMaxValueSize + 1, 10}, {10, ~0ull}, {1ull << 62, 1ull << 62}};
  for (const auto& size : sizes) {
    FakeTranslatorItem item;
    const Bytes row = lobValue(LOBSourceType_NCLOB, 0, size[0], size[1]);
    ReadLOB lob(1, 1, TypeCode_NCLOB, row.data(), 1, true, item);
    EXPECT_EQ(-10905, item.error.getErrorCode());
    char buffer[8];
    TROBIX_Length offset = 0;
    TROBIX_Length indicator = 0;
    EXPECT_EQ(TROBIX_NOT_OK, lob.transferStream(row.data(), buffer, sizeof buffer, &indicator, offset,
                                                E::UCS2, false, false, item));
  }
}

// A length damaged on the way (one byte of it raised) contradicts the other
// length or the chunk that ends the value: refused before a reader sizes a
// buffer by it. Sound lengths of each kind pass.
TEST(ReadLOB, LengthsThatContradictEachOtherAreRefused) {
  const std::uint64_t damage = 1ull << 56;
  const struct {
    const char* name;
    unsigned char kind;
    unsigned char options;
    std::uint64_t characters;
    std::uint64_t bytes;
    Bytes chunk;
    bool broken;
  } cases[] = {
      {"a BLOB", LOBSourceType_BLOB, 0, 300, 300, {}, false},
      {"a BLOB's bytes raised", LOBSourceType_BLOB, 0, 300, 300 + damage, {}, true},
      {"a BLOB's characters raised", LOBSourceType_BLOB, 0, 300 + damage, 300, {}, true},
      {"a CLOB of three-byte characters", LOBSourceType_CLOB, 0, 100, 300, {}, false},
      {"a CLOB of pairs counted as one", LOBSourceType_CLOB, 0, 50, 300, {}, false},
      {"a CLOB's characters raised", LOBSourceType_CLOB, 0, 300 + damage, 300, {}, true},
      {"a CLOB's bytes raised", LOBSourceType_CLOB, 0, 300, 300 + damage, {}, true},
      {"an NCLOB whole in the row", LOBSourceType_NCLOB, kData | kLast, 2, 2, {'a', 'b'}, false},
      {"an NCLOB whole in the row, its bytes raised", LOBSourceType_NCLOB, kData | kLast, 2, 2 + (1ull << 8),
       {'a', 'b'}, true},
      {"a BLOB whole in the row, its lengths both raised", LOBSourceType_BLOB, kData | kLast, 2 + damage,
       2 + damage, {1, 2}, true},
      {"a BLOB in part in the row", LOBSourceType_BLOB, kData, 20, 20, {1, 2}, false},
      // Both lengths lowered alike to what the row brings, while the server
      // says more data follows: every read would end short as if whole.
      {"a BLOB's lengths both lowered to its chunk", LOBSourceType_BLOB, kData, 2, 2, {1, 2}, true},
      {"a CLOB's lengths both lowered to its chunk", LOBSourceType_CLOB, kData, 2, 2, {'a', 'b'}, true},
      {"a CLOB whole in the row", LOBSourceType_CLOB, kData | kLast, 2, 2, {'a', 'b'}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTranslatorItem item;
    const Bytes row = lobValue(c.kind, c.options, c.characters, c.bytes, c.chunk);
    const DataTypeCodeEnum type = c.kind == LOBSourceType_BLOB ? TypeCode_BLOB : TypeCode_NCLOB;
    ReadLOB lob(1, 1, type, row.data(), 1, true, item);
    EXPECT_EQ(c.broken, lob.isBroken());
    EXPECT_EQ(c.broken ? -10905 : 0, item.error.getErrorCode());
    if (c.broken) {
      EXPECT_EQ(0u, c.kind == LOBSourceType_BLOB ? lob.getByteSize() : lob.getCharacterSize());
    }
  }
}

TEST(ReadLOB, ChunkRequestsByEncodingWithTheirCaps) {
  const struct {
    std::uint64_t room;
    E::Encoding encoding;
    std::uint32_t asked;
  } cases[] = {
      {300000, E::UCS2, 126976},
      {300000, E::UCS2Swapped, 126976},
      {100000, E::UCS2, 50000},
      {100000, E::UTF8, 100000},
      {40, E::UCS4LE, 40},
      {1, E::UCS2, 1},  // half a unit of room still asks for one
      {300000, E::Unknown, 300000},
      {(1ull << 32) + 100, E::Unknown, 0x7FFFFFFF},  // never the low 32 bits
      {1ull << 32, E::Unknown, 0x7FFFFFFF},
  };
  FakeTranslatorItem item;
  const Bytes row = lobValue(LOBSourceType_BLOB, 0, 10, 10);
  ReadLOB lob(1, 1, TypeCode_BLOB, row.data(), 1, true, item);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    lob.requestLOBChunk(1, c.room, c.encoding);
    EXPECT_TRUE(lob.isChunkRequested());
    EXPECT_EQ(c.asked, lob.getRequestedSize());
  }
}

TEST(ReadLOB, RequestEntryBytes) {
  FakeTranslatorItem item;
  const Bytes row = lobValue(LOBSourceType_BLOB, 0, 0x10000, 0x10000);
  ReadLOB lob(1, 1, TypeCode_BLOB, row.data(), 1, true, item);
  lob.requestLOBChunk(0x1234, 0x8000, E::Unknown);
  PartBuffer buffer(24, PartKind_ReadLOBRequest);
  ReadLOBRequestPart part(buffer.raw());
  ASSERT_EQ(TROBIX_OK, lob.addReadLOBDescriptor(part));
  const Bytes expected = {
      0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80,  // locator
      0x34, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // read offset 0x1234
      0x00, 0x80, 0x00, 0x00,                          // read length 0x8000
      0x00, 0x00, 0x00, 0x00,                          // filler
  };
  EXPECT_EQ(expected, buffer.data());
  EXPECT_EQ(1, part.getArgumentCount());
  EXPECT_EQ(TROBIX_BUFFER_FULL, lob.addReadLOBDescriptor(part));
}

TEST(ReadLOB, FindEntryOfAUcs2PatternAndTheLengthLimit) {
  FakeTranslatorItem item;
  const Bytes row = lobValue(LOBSourceType_CLOB, 0, 10, 10);
  ReadLOB lob(1, 1, TypeCode_CLOB, row.data(), 1, true, item);
  PartBuffer buffer(280, PartKind_FindLOBRequest);
  FindLOBRequestPart part(buffer.raw());
  const unsigned char pattern[] = {0x00, 'a', 0x00, 'b', 0x00, 'c', 0x00, 'd'};
  ASSERT_EQ(TROBIX_OK, lob.addFindCLOBRequest(part, pattern, sizeof pattern, E::UCS2, 1, item));
  Bytes expected = {
      0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80,  // locator
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // find offset: position 1, 0-based
      0x04, 0x00, 0x00, 0x00,                          // pattern length 4
      'a',  'b',  'c',  'd',                           // pattern in CESU-8
  };
  expected.resize(280, 0x00);  // the rest of the pattern field
  EXPECT_EQ(expected, buffer.data());
  EXPECT_EQ(1, part.getArgumentCount());

  PartBuffer big(600, PartKind_FindLOBRequest);
  FindLOBRequestPart bigpart(big.raw());
  const Bytes longest(256, 'x');
  const Bytes toolong(257, 'x');
  EXPECT_EQ(TROBIX_OK, lob.addFindBLOBRequest(bigpart, longest.data(), 256, 1, item));
  EXPECT_EQ(1, bigpart.getArgumentCount());
  EXPECT_EQ(TROBIX_NOT_OK, lob.addFindBLOBRequest(bigpart, toolong.data(), 257, 1, item));
  EXPECT_STREQ("Invalid or too long LOB search pattern", item.firstMessage());
  FakeTranslatorItem other;
  EXPECT_EQ(TROBIX_NOT_OK, lob.addFindCLOBRequest(bigpart, toolong.data(), 257, E::Ascii, 1, other));
  EXPECT_EQ(1, bigpart.getArgumentCount());
}

TEST(ReadLOB, UpdatePlacesTheChunkAndPutsTheWaitingHalfInFront) {
  FakeTranslatorItem item;
  // 4 units: a, the pair of U+1F600, b; the row brings a and the first half.
  const Bytes text = {0x61, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 0x62};
  const Bytes row = lobValue(LOBSourceType_NCLOB, kData, 4, 8, Bytes(text.begin(), text.begin() + 4));
  ReadLOB lob(1, 1, TypeCode_NCLOB, row.data(), 1, true, item);
  char buffer[16];
  TROBIX_Length offset = 0;
  TROBIX_Length indicator = 0;
  ASSERT_EQ(TROBIX_NEED_DATA, lob.transferStream(row.data(), buffer, sizeof buffer, &indicator, offset, E::UTF8,
                                                 false, false, item));
  EXPECT_EQ(1, offset);
  EXPECT_EQ(3, lob.getRequestedPosition());  // the second half
  const Bytes reply(text.begin() + 4, text.end());
  ASSERT_EQ(TROBIX_OK, lob.update(kData | kLast, static_cast<std::uint32_t>(reply.size()), reply.data(), item));
  EXPECT_EQ(2, lob.getChunkPosition());  // the waiting half comes first
  EXPECT_EQ(7u, lob.getChunkSize());
  EXPECT_EQ(3, lob.getChunkCharacters());
  EXPECT_EQ(0, std::memcmp(lob.getReadData(nullptr, 0), text.data() + 1, 7));
  ASSERT_EQ(TROBIX_OK, lob.transferStream(row.data(), buffer, sizeof buffer, &indicator, offset, E::UTF8, false,
                                          false, item));
  EXPECT_EQ(std::string("a\xF0\x9F\x98\x80" "b"), std::string(buffer, offset));
}

TEST(ReadLOB, RepliesOutsideTheValueAreRefused) {
  struct Case {
    const char* name;
    bool request;
    std::int64_t position;
    Bytes chunk;
  };
  const Case cases[] = {
      {"nothing asked", false, 1, {0x61}},
      {"past the value", true, 9, {0x61, 0x62, 0x63}},
      {"no byte before the end", true, 5, {}},
      {"only a cut character", true, 5, {0xE2, 0x82}},
      {"position beyond the value", true, 12, {0x61}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTranslatorItem item;
    const Bytes row = lobValue(LOBSourceType_CLOB, 0, 10, 10);
    ReadLOB lob(1, 1, TypeCode_CLOB, row.data(), 1, true, item);
    if (c.request) lob.requestLOBChunk(c.position, 100, E::UTF8);
    EXPECT_EQ(TROBIX_NOT_OK, lob.update(kData, static_cast<std::uint32_t>(c.chunk.size()), c.chunk.data(), item));
    EXPECT_EQ(-10905, item.error.getErrorCode());
    EXPECT_EQ(ReadLOB::NONE, lob.getDataStatus());
  }
  // The end of the value is where the server says its data ends, no
  // sooner and no later: lengths damaged alike in the row meet it there.
  struct EndCase {
    const char* name;
    std::int64_t position;
    Bytes chunk;
    bool last;
  };
  const EndCase ends[] = {
      {"the value's end without last data", 8, {0x61, 0x62, 0x63}, false},
      {"the whole value without last data", 1, Bytes(10, 0x61), false},
      {"last data before the value's end", 1, {0x61, 0x62, 0x63}, true},
      {"last data nothing brought before the end", 5, {}, true},
  };
  for (const EndCase& c : ends) {
    SCOPED_TRACE(c.name);
    FakeTranslatorItem item;
    const Bytes row = lobValue(LOBSourceType_CLOB, 0, 10, 10);
    ReadLOB lob(1, 1, TypeCode_CLOB, row.data(), 1, true, item);
    lob.requestLOBChunk(c.position, 100, E::UTF8);
    EXPECT_EQ(TROBIX_NOT_OK, lob.update(kData | (c.last ? kLast : 0), static_cast<std::uint32_t>(c.chunk.size()),
                                        c.chunk.data(), item));
    EXPECT_EQ(-10905, item.error.getErrorCode());
    EXPECT_EQ(ReadLOB::NONE, lob.getDataStatus());
  }
  // The empty last chunk at the value's end is an answer.
  FakeTranslatorItem item;
  const Bytes row = lobValue(LOBSourceType_BLOB, 0, 10, 10);
  ReadLOB lob(1, 1, TypeCode_BLOB, row.data(), 1, true, item);
  lob.requestLOBChunk(11, 100, E::Unknown);
  EXPECT_EQ(TROBIX_OK, lob.update(kData | kLast, 0, nullptr, item));
}

TEST(ReadLOB, BinaryReadsInPiecesAndAcrossChunks) {
  FakeTranslatorItem item;
  const Bytes value = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const ServedValue server(value, true);
  {
    const Bytes row = lobValue(LOBSourceType_BLOB, kData | kLast, 10, 10, value);
    ReadLOB lob(1, 1, TypeCode_BLOB, row.data(), 1, true, item);
    char buffer[4];
    const struct {
      TROBIX_Retcode rc;
      TROBIX_Length indicator;
      TROBIX_Length offset;
    } steps[] = {{TROBIX_DATA_TRUNC, 10, 4}, {TROBIX_DATA_TRUNC, 6, 4}, {TROBIX_OK, 2, 2}};
    int first = 1;
    for (const auto& s : steps) {
      TROBIX_Length offset = 0;
      TROBIX_Length indicator = 0;
      EXPECT_EQ(s.rc, lob.transferBinaryStream(row.data(), buffer, sizeof buffer, &indicator, offset, item));
      EXPECT_EQ(s.indicator, indicator);
      ASSERT_EQ(s.offset, offset);
      EXPECT_EQ(0, std::memcmp(buffer, value.data() + first - 1, offset));
      first += static_cast<int>(offset);
    }
  }
  {
    const Bytes row = lobValue(LOBSourceType_BLOB, kData, 10, 10, server.head(6));
    ReadLOB lob(1, 1, TypeCode_BLOB, row.data(), 1, true, item);
    char buffer[100];
    TROBIX_Length offset = 0;
    TROBIX_Length indicator = 0;
    ASSERT_EQ(TROBIX_NEED_DATA, lob.transferBinaryStream(row.data(), buffer, sizeof buffer, &indicator, offset, item));
    EXPECT_EQ(6, offset);
    EXPECT_EQ(7, lob.getRequestedPosition());
    EXPECT_EQ(94u, lob.getRequestedSize());
    const Bytes reply = server.answer(7, 94);
    ASSERT_EQ(TROBIX_OK, lob.update(kData | kLast, static_cast<std::uint32_t>(reply.size()), reply.data(), item));
    ASSERT_EQ(TROBIX_OK, lob.transferBinaryStream(row.data(), buffer, sizeof buffer, &indicator, offset, item));
    EXPECT_EQ(10, offset);
    EXPECT_EQ(10, indicator);
    EXPECT_EQ(0, std::memcmp(buffer, value.data(), 10));

    lob.setReadOffset(12);
    offset = 0;
    indicator = 7;
    EXPECT_EQ(TROBIX_NO_DATA_FOUND, lob.transferBinaryStream(row.data(), buffer, sizeof buffer, &indicator, offset, item));
    EXPECT_EQ(0, indicator);
  }
}

// A BLOB of 10 bytes as the server answers for it, and its row with the
// first 3.
struct TenBytes {
  Bytes value = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ServedValue server{value, true};
  Bytes row = lobValue(LOBSourceType_BLOB, kData, 10, 10, server.head(3));
};

// Under DirectChunks a binary chunk goes from the reply into the host buffer,
// where the transfer would put it: nothing is allocated for it, and the read
// gives the same bytes as without.
TEST(ReadLOB, DirectChunksLandInTheHostBufferWithoutACopy) {
  const TenBytes blob;
  const Bytes& value = blob.value;
  const ServedValue& server = blob.server;
  const Bytes& row = blob.row;
  // Replies of at most `most` bytes: several chunks land one after another.
  for (const std::uint32_t most : {1u, 2u, 3u, 100u}) {
    viz::testing::BlockCountingAllocator counting;
    FakeTranslatorItem item(counting);
    ReadLOB lob(1, 1, TypeCode_BLOB, row.data(), 1, false, item);
    std::vector<char> space(101, 'Z');
    char* buffer = space.data();
    TROBIX_Length offset = 0;
    TROBIX_Length indicator = 0;
    TROBIX_Retcode rc;
    const long before = counting.allocations();
    {
      const ReadLOB::DirectChunks direct(lob);
      while ((rc = lob.transferBinaryStream(row.data(), buffer, 100, &indicator, offset, item)) == TROBIX_NEED_DATA) {
        const Bytes reply = server.answer(lob.getRequestedPosition(), std::min(most, lob.getRequestedSize()));
        const bool last = server.endsAt(lob.getRequestedPosition(), std::min(most, lob.getRequestedSize()));
        ASSERT_EQ(TROBIX_OK, lob.update(kData | (last ? kLast : 0), static_cast<std::uint32_t>(reply.size()),
                                        reply.data(), item));
      }
    }
    ASSERT_EQ(TROBIX_OK, rc) << most;
    EXPECT_EQ(10, offset);
    EXPECT_EQ(10, indicator);
    EXPECT_EQ(0, std::memcmp(buffer, value.data(), 10));
    EXPECT_EQ('Z', buffer[10]);
    EXPECT_EQ(before, counting.allocations()) << most;
  }
}

// A reply longer than the room it was asked into, a chunk left in the buffer
// when the scope ends, and the same reads without the scope.
TEST(ReadLOB, DirectChunksNeverOutliveTheirRoomOrTheirScope) {
  const TenBytes blob;
  const Bytes& value = blob.value;
  const ServedValue& server = blob.server;
  for (const bool direct : {true, false}) {
    FakeTranslatorItem item;
    ReadLOB lob(1, 1, TypeCode_BLOB, blob.row.data(), 1, false, item);
    const Bytes& row = blob.row;
    char buffer[] = "ZZZZZZZ";
    TROBIX_Length offset = 0;
    TROBIX_Length indicator = 0;
    {
      std::unique_ptr<ReadLOB::DirectChunks> scope(direct ? new ReadLOB::DirectChunks(lob) : nullptr);
      ASSERT_EQ(TROBIX_NEED_DATA, lob.transferBinaryStream(row.data(), buffer, 6, &indicator, offset, item));
      ASSERT_EQ(3u, lob.getRequestedSize());
      // Five bytes for three asked: kept aside, never written past the room.
      const Bytes reply = server.answer(4, 5);
      ASSERT_EQ(TROBIX_OK, lob.update(kData, 5, reply.data(), item));
      EXPECT_EQ('Z', buffer[3]);
      ASSERT_EQ(TROBIX_DATA_TRUNC, lob.transferBinaryStream(row.data(), buffer, 6, &indicator, offset, item));
      EXPECT_EQ(0, std::memcmp(buffer, value.data(), 6));
      EXPECT_EQ('Z', buffer[6]);
      // The rest of that chunk comes from the copy; then a chunk is asked
      // for and applied, and the scope ends before a transfer takes it.
      offset = 0;
      ASSERT_EQ(TROBIX_NEED_DATA, lob.transferBinaryStream(row.data(), buffer, 6, &indicator, offset, item));
      EXPECT_EQ(2, offset);
      EXPECT_EQ(0, std::memcmp(buffer, value.data() + 6, 2));
      ASSERT_EQ(9, lob.getRequestedPosition());
      const Bytes end = server.answer(9, 2);
      ASSERT_EQ(TROBIX_OK, lob.update(kData | kLast, 2, end.data(), item));
    }
    // The buffer is the caller's again: what it holds now is not the value.
    std::memset(buffer, 'Y', sizeof buffer);
    offset = 0;
    TROBIX_Retcode rc = lob.transferBinaryStream(row.data(), buffer, 6, &indicator, offset, item);
    if (direct) {
      ASSERT_EQ(TROBIX_NEED_DATA, rc);
      EXPECT_EQ(9, lob.getRequestedPosition());
      const Bytes again = server.answer(9, lob.getRequestedSize());
      ASSERT_EQ(TROBIX_OK, lob.update(kData | kLast, static_cast<std::uint32_t>(again.size()), again.data(), item));
      rc = lob.transferBinaryStream(row.data(), buffer, 6, &indicator, offset, item);
    }
    ASSERT_EQ(TROBIX_OK, rc) << direct;
    ASSERT_EQ(2, offset);
    EXPECT_EQ(0, std::memcmp(buffer, value.data() + 8, 2)) << direct;
  }
}

TEST(ReadLOB, ACharacterLOBReadAsBytesMovesByWholeCharacters) {
  // "a", U+00E9, U+20AC, "b": 4 characters in 7 bytes; the row's chunk ends
  // inside the third character, which the server sends again, whole.
  const Bytes value = {0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0x62};
  const ServedValue server(value, false);
  FakeTranslatorItem item;
  const Bytes row = lobValue(LOBSourceType_CLOB, kData, 4, 7, server.head(4));
  ReadLOB lob(1, 1, TypeCode_CLOB, row.data(), 1, true, item);
  char buffer[3];
  const struct {
    TROBIX_Retcode rc;
    TROBIX_Length indicator;  // bytes from the start; from later on unknown (-4)
    std::size_t first, bytes;
    std::int64_t next;
  } steps[] = {{TROBIX_DATA_TRUNC, 7, 0, 3, 3}, {TROBIX_DATA_TRUNC, -4, 3, 3, 4}, {TROBIX_OK, -4, 6, 1, 5}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.first);
    TROBIX_Length offset = 0;
    TROBIX_Length indicator = 0;
    EXPECT_EQ(s.rc, readBuffer(lob, row, server, buffer, sizeof buffer, &indicator, offset, E::Unknown, false, item));
    EXPECT_EQ(s.indicator, indicator);
    ASSERT_EQ(static_cast<TROBIX_Length>(s.bytes), offset);
    EXPECT_EQ(0, std::memcmp(buffer, value.data() + s.first, s.bytes));
    EXPECT_EQ(s.next, lob.getReadOffset());
  }
  // At the end, nothing more; past it, no data.
  TROBIX_Length offset = 0;
  TROBIX_Length indicator = 0;
  EXPECT_EQ(TROBIX_OK, lob.transferBinaryStream(row.data(), buffer, sizeof buffer, &indicator, offset, item));
  EXPECT_EQ(0, offset);
  EXPECT_EQ(0, indicator);
  lob.setReadOffset(6);
  EXPECT_EQ(TROBIX_NO_DATA_FOUND,
            lob.transferBinaryStream(row.data(), buffer, sizeof buffer, &indicator, offset, item));

  // From a character position on, the bytes are those of that character on.
  lob.setReadOffset(2);
  char whole[16];
  EXPECT_EQ(TROBIX_OK, readBuffer(lob, row, server, whole, sizeof whole, &indicator, offset, E::Unknown, false, item));
  ASSERT_EQ(6, offset);
  EXPECT_EQ(0, std::memcmp(whole, value.data() + 1, 6));
  EXPECT_EQ(5, lob.getReadOffset());
}

// A character ASCII cannot hold is refused at any buffer size, where a
// conversion stopped by the full buffer hid the "?" it wrote for it: the
// pieces before it are delivered, and the read ends at the piece that
// reaches it. The row brings the first 4 bytes, the rest comes in chunks.
TEST(ReadLOB, ASCIIRefusesACharacterItCannotHoldInEveryPiece) {
  // "a", U+20AC, "bcdefgh": 9 characters in 11 bytes.
  const Bytes value = {0x61, 0xE2, 0x82, 0xAC, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68};
  const ServedValue server(value, false);
  for (bool terminate : {false, true}) {
    for (TROBIX_Length size = terminate ? 2 : 1; size <= 12; ++size) {
      SCOPED_TRACE(std::to_string(size) + (terminate ? " bytes, terminated" : " bytes"));
      FakeTranslatorItem item;
      const Bytes row = lobValue(LOBSourceType_NCLOB, kData, 9, 11, server.head(4));
      ReadLOB lob(1, 1, TypeCode_NCLOB, row.data(), 1, true, item);
      std::string joined;
      TROBIX_Retcode rc = TROBIX_DATA_TRUNC;
      for (int piece = 0; piece < 20 && rc == TROBIX_DATA_TRUNC; ++piece) {
        std::vector<char> buffer(static_cast<std::size_t>(size), 0);
        TROBIX_Length offset = 0;
        TROBIX_Length indicator = 0;
        rc = readBuffer(lob, row, server, buffer.data(), size, &indicator, offset, E::Ascii, terminate, item);
        if (rc == TROBIX_DATA_TRUNC) joined.append(buffer.data(), static_cast<std::size_t>(offset));
      }
      EXPECT_EQ(TROBIX_NOT_OK, rc);
      EXPECT_EQ(-10427, item.getError().getErrorCode());
      EXPECT_EQ(size - (terminate ? 1 : 0) > 1 ? "" : "a", joined);
    }
  }
}

// A text read after a binary piece that ended inside a character is
// refused: it would start that character again and deliver its first bytes
// twice. The binary read goes on inside it.
TEST(ReadLOB, ATextReadAfterABinaryPieceThatCutACharacterIsRefused) {
  // U+00E9, "t", U+20AC, "x".
  const Bytes value = {0xC3, 0xA9, 0x74, 0xE2, 0x82, 0xAC, 0x78};
  const ServedValue server(value, true);
  for (E::Encoding text : {E::UTF8, E::Ascii, E::UCS2, E::UCS2Swapped, E::UCS4BE, E::UCS4LE}) {
    SCOPED_TRACE(static_cast<int>(text));
    FakeTranslatorItem item;
    const Bytes row = lobValue(LOBSourceType_NCLOB, kData | kLast, 4, 7, value);
    ReadLOB lob(1, 1, TypeCode_NCLOB, row.data(), 1, true, item);
    char first = 0;
    TROBIX_Length offset = 0;
    TROBIX_Length indicator = 0;
    ASSERT_EQ(TROBIX_DATA_TRUNC, readBuffer(lob, row, server, &first, 1, &indicator, offset, E::Unknown, false, item));
    EXPECT_EQ('\xC3', first);
    char rest[32] = {};
    offset = 0;
    EXPECT_EQ(TROBIX_NOT_OK, readBuffer(lob, row, server, rest, sizeof rest, &indicator, offset, text, false, item));
    EXPECT_EQ(-10427, item.getError().getErrorCode());
    EXPECT_EQ(0, offset);
    offset = 0;
    EXPECT_EQ(TROBIX_OK, readBuffer(lob, row, server, rest, sizeof rest, &indicator, offset, E::Unknown, false, item));
    ASSERT_EQ(6, offset);
    EXPECT_EQ(0, std::memcmp(rest, value.data() + 1, 6));
  }
}

// A value of one byte whose server sends its one character as three: the
// binary read that has delivered two of them is refused as a broken value,
// where the rest counted below zero read as NULL.
TEST(ReadLOB, ACharacterLongerThanItsValueIsRefused) {
  const Bytes value = {0xE2, 0x82, 0xAC};
  const ServedValue server(value, false);
  FakeTranslatorItem item;
  const Bytes row = lobValue(LOBSourceType_CLOB, 0, 1, 1);
  ReadLOB lob(1, 1, TypeCode_CLOB, row.data(), 1, true, item);
  char buffer[1];
  for (std::size_t k = 0; k < 2; ++k) {
    TROBIX_Length offset = 0;
    TROBIX_Length indicator = 0;
    ASSERT_EQ(TROBIX_DATA_TRUNC,
              readBuffer(lob, row, server, buffer, sizeof buffer, &indicator, offset, E::Unknown, false, item))
        << item.firstMessage();
    EXPECT_EQ(static_cast<char>(value[k]), buffer[0]);
  }
  TROBIX_Length offset = 0;
  TROBIX_Length indicator = 0;
  EXPECT_EQ(TROBIX_NOT_OK,
            readBuffer(lob, row, server, buffer, sizeof buffer, &indicator, offset, E::Unknown, false, item));
  EXPECT_EQ(-10905, item.error.getErrorCode());
  EXPECT_EQ(0, offset);
  EXPECT_EQ(0, indicator);
}

TEST(ReadLOB, ARowChunkLongerThanItsValueIsRefused) {
  const struct {
    unsigned char kind;
    DataTypeCodeEnum type;
    std::uint64_t characters, bytes;
  } cases[] = {
      {LOBSourceType_CLOB, TypeCode_CLOB, 2, 6},  // six characters in a value of two
      {LOBSourceType_CLOB, TypeCode_CLOB, 6, 4},  // six bytes in a value of four
      {LOBSourceType_BLOB, TypeCode_BLOB, 6, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    FakeTranslatorItem item;
    const Bytes row = lobValue(c.kind, kData | kLast, c.characters, c.bytes, {'a', 'b', 'c', 'd', 'e', 'f'});
    ReadLOB lob(1, 1, c.type, row.data(), 1, true, item);
    EXPECT_EQ(-10905, item.error.getErrorCode());
    char buffer[8];
    TROBIX_Length offset = 0;
    TROBIX_Length indicator = 0;
    EXPECT_EQ(TROBIX_NOT_OK, lob.transferStream(row.data(), buffer, sizeof buffer, &indicator, offset, E::UTF8,
                                                false, false, item));
    EXPECT_EQ(TROBIX_NOT_OK, lob.transferBinaryStream(row.data(), buffer, sizeof buffer, &indicator, offset, item));
    EXPECT_EQ(0, offset);
  }
}

// With call tracing on, a transfer writes its entry, where it starts, the
// positions and the request it leaves, and its result; with it off, nothing.
TEST(ReadLOB, TransfersTraceTheirPositionsAndRequests) {
  FakeTranslatorItem item;
  const Bytes value = {'a', 'b', 'c', 'd', 'e', 'f'};
  const ServedValue server(value, false);
  const Bytes row = lobValue(LOBSourceType_CLOB, kData, 6, 6, server.head(2));
  for (unsigned flags : {kTraceCall, 0u}) {
    const testsupport::FakeTraceCapture capture(item.runtime, flags);
    ReadLOB lob(1, 1, TypeCode_CLOB, row.data(), 1, true, item);
    char buffer[8];
    TROBIX_Length offset = 0;
    TROBIX_Length indicator = 0;
    EXPECT_EQ(TROBIX_NEED_DATA, lob.transferStream(row.data(), buffer, sizeof buffer, &indicator, offset, E::UTF8,
                                                   false, false, item));
    const std::string trace = capture.text();
    if (flags == 0) {
      EXPECT_EQ("", trace);
      continue;
    }
    for (const char* line : {">ReadLOB::ReadLOB\n", "column=1\n", ">ReadLOB::transferStream\n", "datalength=8\n",
                             "readoffset=3\n", "requestposition=3\n", "requestlength=6\n", "<=TROBIX_NEED_DATA"}) {
      EXPECT_NE(std::string::npos, trace.find(line)) << line << " in\n" << trace;
    }
  }
}

// One character read of a row value with its own item and counters.
struct CharacterRead {
  explicit CharacterRead(const Bytes& value, int column = 1)
      : row(value), lob(column, 1, TypeCode_CLOB, row.data(), 1, true, item) {}
  TROBIX_Retcode read(char* buffer, TROBIX_Length size, E::Encoding encoding, bool terminate = false,
                      bool ascii7bit = false) {
    return lob.transferStream(row.data(), buffer, size, &indicator, offset, encoding, terminate, ascii7bit, item);
  }
  const Bytes row;
  FakeTranslatorItem item;
  ReadLOB lob;
  TROBIX_Length offset = 0;
  TROBIX_Length indicator = 0;
};

TEST(ReadLOB, CharacterReadEdges) {
  {
    // An empty CLOB into UCS-2 with a terminator: two zero bytes, length 0.
    CharacterRead r(lobValue(LOBSourceType_CLOB, kData | kLast, 0, 0));
    char buffer[10];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(TROBIX_OK, r.read(buffer, sizeof buffer, E::UCS2, true));
    EXPECT_EQ(0, r.indicator);
    EXPECT_EQ(0, buffer[0]);
    EXPECT_EQ(0, buffer[1]);
    EXPECT_EQ('x', buffer[2]);
  }
  const Bytes text = {'h', 'e', 'l', 'l', 0xC3, 0xA9};
  const Bytes row = lobValue(LOBSourceType_CLOB, kData | kLast, 5, 6, text);
  {
    // One byte with a terminator leaves no room: nothing is written.
    CharacterRead r(row);
    char buffer[1] = {'x'};
    EXPECT_EQ(TROBIX_DATA_TRUNC, r.read(buffer, 1, E::Ascii, true));
    EXPECT_EQ(5, r.indicator);
    EXPECT_EQ('x', buffer[0]);
  }
  {
    // UTF-8 reports no total while the value goes on, the bytes at its end.
    CharacterRead r(row);
    char buffer[4];
    EXPECT_EQ(TROBIX_DATA_TRUNC, r.read(buffer, sizeof buffer, E::UTF8));
    EXPECT_EQ(-4, r.indicator);
    char whole[16];
    r.offset = 0;
    r.indicator = 0;
    r.lob.setReadOffset(1);
    EXPECT_EQ(TROBIX_OK, r.read(whole, sizeof whole, E::UTF8, true));
    EXPECT_EQ(6, r.indicator);
    EXPECT_STREQ("hell\xC3\xA9", whole);
  }
  {
    CharacterRead r(row, 3);
    char buffer[16];
    EXPECT_EQ(TROBIX_NOT_OK, r.read(buffer, sizeof buffer, E::UTF8, false, true));
    EXPECT_STREQ("Character value contains non-ASCII characters (3)", r.item.firstMessage());
  }
  {
    // UTF-16 has no rule for the total length; with one given it reads.
    CharacterRead r(row);
    char buffer[16];
    EXPECT_EQ(TROBIX_NOT_OK, r.read(buffer, sizeof buffer, E::UTF16LE));
    EXPECT_EQ(0, r.offset);
    EXPECT_EQ(1, r.lob.getReadOffset());
    r.indicator = 12;
    EXPECT_EQ(TROBIX_OK, r.read(buffer, sizeof buffer, E::UTF16LE));
    EXPECT_EQ(10, r.offset);
  }
  {
    CharacterRead r(row);
    r.lob.setReadOffset(12);
    r.indicator = 9;
    char buffer[16];
    EXPECT_EQ(TROBIX_NO_DATA_FOUND, r.read(buffer, sizeof buffer, E::UTF8));
    EXPECT_EQ(0, r.indicator);
  }
  {
    // A NULL value and an unanswered request are errors, not data.
    CharacterRead null(lobValue(LOBSourceType_CLOB, kNull, 0, 0));
    char buffer[4];
    EXPECT_EQ(TROBIX_NOT_OK, null.read(buffer, 4, E::UTF8));
    EXPECT_EQ(-10907, null.item.error.getErrorCode());
    CharacterRead pending(row);
    pending.lob.requestLOBChunk(1, 4, E::UTF8);
    EXPECT_EQ(TROBIX_NOT_OK, pending.read(buffer, 4, E::UTF8));
    EXPECT_EQ(-10908, pending.item.error.getErrorCode());
  }
}

// The text in CESU-8 converted by the string layer: what a read must deliver.
Bytes expectedIn(E::Encoding encoding, const Bytes& cesu8) {
  Bytes out(cesu8.size() * 4 + 8);
  std::uint64_t written = 0;
  EXPECT_EQ(viz::UC::Success,
            support::UC::convertString(static_cast<support::UC::char_encoding>(encoding), out.data(), out.size(),
                                       &written, false, support::UC::CHAR_ENCODING_CESU8, cesu8.data(), cesu8.size(),
                                       nullptr));
  out.resize(written);
  return out;
}

TEST(ReadLOB, SupplementaryCharactersSurviveEveryChunkBoundaryInEveryTarget) {
  // "a" U+00E9 U+1F600 "b" U+20AC U+1F600 U+1F600 "cd", 12 code units.
  const Bytes smile = {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80};
  Bytes text = {0x61, 0xC3, 0xA9};
  text.insert(text.end(), smile.begin(), smile.end());
  text.insert(text.end(), {0x62, 0xE2, 0x82, 0xAC});
  text.insert(text.end(), smile.begin(), smile.end());
  text.insert(text.end(), smile.begin(), smile.end());
  text.insert(text.end(), {0x63, 0x64});
  const ServedValue server(text, false);
  ASSERT_EQ(12u, server.units());
  const E::Encoding targets[] = {E::UTF8, E::UCS2, E::UCS2Swapped, E::UCS4BE, E::UCS4LE};
  const TROBIX_Length pieces[] = {4, 5, 6, 7, 8, 64};
  for (const E::Encoding target : targets) {
    const Bytes expected = expectedIn(target, text);
    for (std::size_t head = 0; head <= text.size(); ++head) {
      for (const TROBIX_Length piece : pieces) {
        SCOPED_TRACE(::testing::Message() << "target " << target << " row chunk " << head << " buffer " << piece);
        FakeTranslatorItem item;
        const Bytes row = lobValue(LOBSourceType_NCLOB, head == 0 ? 0 : kData | (head == text.size() ? kLast : 0),
                                   server.units(), text.size(), server.head(head));
        ReadLOB lob(1, 1, TypeCode_NCLOB, row.data(), 1, true, item);
        Bytes got;
        TROBIX_Retcode rc = TROBIX_DATA_TRUNC;
        for (int read = 0; read < 100 && rc == TROBIX_DATA_TRUNC; ++read) {
          std::vector<char> buffer(static_cast<std::size_t>(piece));
          TROBIX_Length offset = 0;
          TROBIX_Length indicator = 0;
          rc = readBuffer(lob, row, server, buffer.data(), piece, &indicator, offset, target, false, item);
          got.insert(got.end(), buffer.begin(), buffer.begin() + offset);
        }
        ASSERT_EQ(TROBIX_OK, rc) << item.firstMessage();
        EXPECT_EQ(expected, got);
        EXPECT_EQ(13, lob.getReadOffset());
      }
    }
  }
}

TEST(ReadLOB, AUCS2ReadEndsBetweenTheHalvesOfAPair) {
  // "a" U+00E9 U+1F600: a UCS-2 buffer of 6 bytes holds the first half but
  // not the second. Each half is a position of its own: the buffer is
  // filled, and the next read starts with the second half.
  const Bytes text = {0x61, 0xC3, 0xA9, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80};
  const struct {
    E::Encoding target;
    std::string first;
    std::string second;
  } cases[] = {
      {E::UCS2, std::string("\0a\0\xE9\xD8\x3D", 6), std::string("\xDE\x00", 2)},
      {E::UCS2Swapped, std::string("a\0\xE9\0\x3D\xD8", 6), std::string("\x00\xDE", 2)},
      {E::UTF16BE, std::string("\0a\0\xE9\xD8\x3D", 6), std::string("\xDE\x00", 2)},
      {E::UTF16LE, std::string("a\0\xE9\0\x3D\xD8", 6), std::string("\x00\xDE", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    FakeTranslatorItem item;
    const Bytes row = lobValue(LOBSourceType_NCLOB, kData | kLast, 4, text.size(), text);
    ReadLOB lob(1, 1, TypeCode_NCLOB, row.data(), 1, true, item);
    char buffer[6];
    TROBIX_Length offset = 0;
    TROBIX_Length indicator = 1;
    EXPECT_EQ(TROBIX_DATA_TRUNC, lob.transferStream(row.data(), buffer, sizeof buffer, &indicator, offset, c.target,
                                                    false, false, item));
    EXPECT_EQ(6, offset);
    EXPECT_EQ(c.first, std::string(buffer, 6));
    EXPECT_EQ(4, lob.getReadOffset());
    offset = 0;
    EXPECT_EQ(TROBIX_OK, lob.transferStream(row.data(), buffer, sizeof buffer, &indicator, offset, c.target, false,
                                            false, item));
    EXPECT_EQ(c.second, std::string(buffer, static_cast<std::size_t>(offset)));
    EXPECT_EQ(5, lob.getReadOffset());
  }
}

TEST(ReadLOB, AValueEndingInTheFirstHalfOfAPairFailsInsteadOfEndingShort) {
  // "ab" and U+D800 alone: the half waits for a second half that never comes.
  const Bytes text = {0x61, 0x62, 0xED, 0xA0, 0x80};
  const E::Encoding targets[] = {E::UTF8, E::UCS2, E::UCS2Swapped, E::UTF16LE, E::UCS4LE};
  for (const E::Encoding target : targets) {
    SCOPED_TRACE(target);
    CharacterRead r(lobValue(LOBSourceType_NCLOB, kData | kLast, 3, text.size(), text));
    r.indicator = 6;
    char buffer[32];
    EXPECT_EQ(TROBIX_NOT_OK, r.read(buffer, sizeof buffer, target));
    // Named as a character column's read names it.
    EXPECT_EQ(0u, std::string(r.item.firstMessage()).find("Conversion of parameter/column (1) from data type CLOB to "))
        << r.item.firstMessage();
  }
}

TEST(ReadLOB, KeepAliveCopyOwnsItsChunkAndReadsOn) {
  FakeTranslatorItem item;
  const Bytes text = {'a', 'b', 'c', 'd', 'e', 'f'};
  const ServedValue server(text, false);
  const Bytes row = lobValue(LOBSourceType_CLOB, kData, 6, 6, server.head(3));
  ReadLOB source(2, 5, TypeCode_CLOB, row.data(), 4, true, item);
  source.setReadOffset(2);
  FakeTranslatorItem connection;
  const ResultSetIDType rsid = {1, 2, 3, 4, 5, 6, 7, 8};
  ReadLOB* copy = source.cloneForKeepAlive(17, connection, ResultSetID(rsid, 4));
  EXPECT_EQ(1, copy->getColumn());
  EXPECT_EQ(17, copy->getRow());
  EXPECT_TRUE(copy->isKeepAlive());
  EXPECT_EQ(2, copy->getReadOffset());
  EXPECT_EQ(ResultSetID(rsid, 4), copy->getResultSetID());
  EXPECT_EQ(source.getLocatorID(), copy->getLocatorID());
  EXPECT_NE(source.getReadData(nullptr, 0), copy->getReadData(nullptr, 0));
  // The source now asks for absolute positions: a request right after its
  // chunk is not taken as relative.
  source.requestLOBChunk(4, 10, E::UTF8);
  const Bytes reply = server.answer(4, 10);
  ASSERT_EQ(TROBIX_OK, source.update(kData | kLast, 3, reply.data(), item));
  EXPECT_EQ(4, source.getChunkPosition());

  char buffer[16];
  TROBIX_Length offset = 0;
  TROBIX_Length indicator = 0;
  const Bytes none;
  ASSERT_EQ(TROBIX_OK, readBuffer(*copy, none, server, buffer, sizeof buffer, &indicator, offset, E::UTF8, false,
                                  connection));
  EXPECT_EQ("bcdef", std::string(buffer, offset));
  viz::destroy(copy, connection.getAllocator());

  EXPECT_EQ(TROBIX_OK, source.close());
  EXPECT_TRUE(source.isClosed());
  EXPECT_EQ(nullptr, source.getReadData(nullptr, 0));
}

}  // namespace
}  // namespace TROBIX
