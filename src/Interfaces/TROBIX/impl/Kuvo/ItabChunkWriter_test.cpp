/*
 * Tests the writer from the chunk in the caller's area to the parts of the finished request, and
 * from the reply back to the row count verdict. callerArea() makes a small chunk, sentChunk()
 * holds the bytes it must turn into, and Fixture ties the area to the descriptors a caller passes.
 * The request tests begin a chunk, build a request of the size the writer asks for and compare
 * every part; a call to exchanged() then turns the writer to follow-up requests. Other tests cover
 * refused chunks, a header changed after its check, row counts and a header kept apart from its
 * area.
 */
#include "Interfaces/TROBIX/impl/Kuvo/ItabChunkWriter.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/Kuvo/ChunkCompression.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "testsupport/PartBytes.hpp"
#include "testsupport/SentParts.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using testsupport::Bytes;
using testsupport::partBytes;
using testsupport::putLE;

const unsigned char kStatementID[8] = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};

// One line: UCS-2 "ab" padded with a blank unit at 64 (4 bytes), UCS-2 "xy"
// in the string segment at 80; bytes 68-79 are the caller's and travel
// nowhere.
Bytes callerArea(std::uint32_t rows, bool complete) {
  // The area is always 64 + 20 = 84 bytes. `rows` changes only the row count in the header, not
  // the table, so tests can claim 100 lines without supplying them; the header check does not
  // compare the two.
  Bytes a;
  putLE(a, rows, 4);
  a.push_back(complete ? 1 : 0);
  a.push_back(complete ? 1 : 0);
  putLE(a, 0, 2);
  putLE(a, 64, 8);  // table offset
  putLE(a, 4, 8);   // table size
  putLE(a, 80, 8);  // string offset
  putLE(a, 4, 8);   // string size
  putLE(a, 4, 8);   // string total
  // A leftover offset on an empty segment, which the sent copy must show as 0.
  putLE(a, 72, 8);  // box offset, empty box segment
  putLE(a, 0, 8);
  const Bytes rest = {0x61, 0x62, 0x20, 0x20, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8,
                      0xC9, 0xCA, 0xCB, 0xCC, 0x78, 0x00, 0x79, 0x00};
  a.insert(a.end(), rest.begin(), rest.end());
  return a;
}

// The chunk part's data for callerArea(1, true), written out by hand: the
// header copy with the strings moved to the compact place (68) and the box
// offset of the empty segment 0, then each segment's length and stream.
Bytes sentChunk() {
  Bytes header = callerArea(1, true);
  header.resize(64);
  Bytes c;
  // 64 header bytes, 8 + 6 for the table and 8 + 4 for the strings make 90. The eight bytes of
  // this length itself are not included.
  putLE(c, 90, 8);  // chunk length
  c.insert(c.end(), header.begin(), header.end());
  // The header copy starts behind the eight length bytes, and its string offset is at byte 24.
  // Both values fit into the lowest byte, so changing that one byte is enough: 80 becomes 64 + 4 =
  // 68.
  c[8 + 24] = 68;  // string offset in the copy
  c[8 + 48] = 0;   // box offset in the copy
  putLE(c, 6, 8);
  const Bytes table = {0x00, 0x01, 0x61, 0x62, 0x20, 0x20};
  c.insert(c.end(), table.begin(), table.end());
  putLE(c, 4, 8);
  const Bytes strings = {0x00, 0x02, 0x78, 0x79};
  c.insert(c.end(), strings.begin(), strings.end());
  return c;
}

using testsupport::build;
using testsupport::bytesOf;
using testsupport::Request;
using testsupport::SentPart;

// The descriptors go out as they lie in memory, pointers included, so the expected bytes must be
// taken from the same objects the writer is given. Transport is 0 for shared memory and 1 for the
// socket. The length 88 + 16 covers exactly one field.
Bytes bdxMetadata(std::uint8_t transport, const BdxShmDescriptor_v0_0& shm, const BdxItabDescriptor_v0_0& itab) {
  Bytes b = {transport, 0, 0, 0, 0, 0, 0, 0};
  putLE(b, 88 + 16, 8);
  const Bytes s = bytesOf(&shm, sizeof shm), t = bytesOf(&itab, sizeof itab), f = bytesOf(itab.flist, 16);
  b.insert(b.end(), s.begin(), s.end());
  b.insert(b.end(), t.begin(), t.end());
  b.insert(b.end(), f.begin(), f.end());
  return b;
}

// The descriptors point at the members of this same object: shm at the bytes of area, itab at
// field, block at itab and shm. A copied Fixture would still point into the original, so build a
// new one for each case.
struct Fixture {
  explicit Fixture(Bytes areaBytes) : area(std::move(areaBytes)) {
    shm.shmId = 42;
    shm.shmPtr = area.data();
    shm.shmOffset = 0;
    shm.shmSize = area.size();
    shm.shmInstanceId = 3;
    itab.lsize = 4;
    itab.bsize = 0;
    itab.initial_bref = itab.initial_sref = itab.initial_xsref = 0;
    itab.flist = &field;
    itab.fcnt = 1;
    block.version = {0, 0};
    block.itab_descr = &itab;
    block.shm_descr = &shm;
  }
  Bytes area;
  BdxShmDescriptor_v0_0 shm{};
  BdxFieldDescriptor_v0_0 field{false, 0, 0, 4, 0, 0};
  BdxItabDescriptor_v0_0 itab{};
  ExecuteModifyParamData_v0_0 block{};
};

// Computes the room from the header in the area, independently of the writer, so that
// requestSize() can be checked against it.
std::uint64_t serializedRoom(const Fixture& f) {
  BdxChunkHeader_v0_0 h;
  std::memcpy(&h, f.area.data() + f.shm.shmOffset, sizeof h);
  return serialized_chunk_size(h);
}

const SentPart kIdPart{P::PartKind_StatementID, 1, Bytes(kStatementID, kStatementID + 8)};

TEST(ItabChunkWriter, ParameterBlockRequestsByHand) {
  for (const bool sharedMemory : {false, true}) {
    SCOPED_TRACE(sharedMemory ? "shared memory" : "socket");
    Fixture f(callerArea(1, true));
    const Bytes before = f.area;
    ItabChunkWriter writer(sharedMemory);
    ASSERT_EQ(writer.beginChunk(f.shm), nullptr);
    EXPECT_EQ(writer.expectedRowCounts(), 1u);
    // Shared memory sends no chunk bytes and so needs no room for them.
    const std::uint64_t chunkRoom = sharedMemory ? 0 : serializedRoom(f);
    // 104 is the description of one field, 88 + 16. It disappears from the size after exchanged().
    EXPECT_EQ(writer.requestSize(1), 500 + chunkRoom + 104);
    Request first = build(writer.messageType(), writer.requestSize(1), [&](P::RequestSegment& s) {
      return writer.addBlockParts(s, kStatementID, f.block);
    });
    ASSERT_TRUE(first.built);
    EXPECT_EQ(first.messageType, P::MessageType_ExecuteItab);
    std::vector<SentPart> expected = {kIdPart,
                                      {P::PartKind_Bdx_Request_Metadata, 0, bdxMetadata(sharedMemory ? 0 : 1, f.shm, f.itab)}};
    if (!sharedMemory) expected.push_back({P::PartKind_Itab_ResultChunk, 0, sentChunk()});
    EXPECT_EQ(first.parts, expected);

    writer.exchanged();
    // Every request needs its own beginChunk, even when the same area is sent again.
    ASSERT_EQ(writer.beginChunk(f.shm), nullptr);
    EXPECT_EQ(writer.requestSize(1), 500 + chunkRoom);
    Request next = build(writer.messageType(), writer.requestSize(1), [&](P::RequestSegment& s) {
      return writer.addBlockParts(s, kStatementID, f.block);
    });
    ASSERT_TRUE(next.built);
    EXPECT_EQ(next.messageType, P::MessageType_InsertNextItab);
    // Only the metadata part is dropped. With shared memory the follow-up request is therefore
    // left with nothing but the statement id.
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(next.parts, expected);
    EXPECT_EQ(f.area, before) << "the caller's area is only read";
  }
}

TEST(ItabChunkWriter, DescriptorRequestsByHand) {
  for (const bool sharedMemory : {false, true}) {
    SCOPED_TRACE(sharedMemory ? "shared memory" : "socket");
    const Bytes chunk = callerArea(1, true);
    // The chunk starts 16 bytes into the memory, so a writer that ignored shmOffset would read
    // 0x33 bytes as its header.
    Bytes memory(16, 0x33);
    memory.insert(memory.end(), chunk.begin(), chunk.end());
    Fixture f(memory);
    f.shm.shmOffset = 16;
    // The size counts from the offset, so it is 84 and not the 100 bytes of the whole memory.
    f.shm.shmSize = chunk.size();
    ItabChunkWriter writer(sharedMemory);
    ASSERT_EQ(writer.beginChunk(f.shm), nullptr);
    Request first = build(writer.messageType(), writer.requestSize(1), [&](P::RequestSegment& s) {
      return writer.addDescriptorParts(s, kStatementID, f.itab, f.shm);
    });
    ASSERT_TRUE(first.built);
    Bytes shmData = {static_cast<std::uint8_t>(sharedMemory ? 0 : 1), 0, 0, 0};
    // On the socket the part carries no real location: the id is 0xFFFFFFFF and the offset 0,
    // while the length stays 84.
    putLE(shmData, sharedMemory ? 42 : 0xFFFFFFFF, 4);
    putLE(shmData, 84, 8);                      // length
    putLE(shmData, sharedMemory ? 16 : 0, 8);   // offset
    const Bytes description = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,  // fcnt 1, no initial fields
                               0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<SentPart> expected = {kIdPart, {P::PartKind_Itab_SHM, 0, shmData},
                                      {P::PartKind_Itab_Metadata, 0, description}};
    if (!sharedMemory) expected.push_back({P::PartKind_Itab_ResultChunk, 0, sentChunk()});
    EXPECT_EQ(first.parts, expected);

    writer.exchanged();
    ASSERT_EQ(writer.beginChunk(f.shm), nullptr);
    Request next = build(writer.messageType(), writer.requestSize(1), [&](P::RequestSegment& s) {
      return writer.addDescriptorParts(s, kStatementID, f.itab, f.shm);
    });
    // Index 2 is the table description. Unlike the metadata of the parameter block, the
    // shared-memory part before it goes into every request.
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(next.parts, expected);
  }
}

// A refused chunk is neither counted nor serialized; the text names the
// check.
TEST(ItabChunkWriter, RefusesAChunkItsAreaDoesNotHold) {
  // `at` is a byte position in the header: 8 and 16 are the table's offset and size, 24 and 32
  // those of the strings, 56 the box size.
  auto withField = [](int at, std::uint64_t value) {
    Bytes a = callerArea(1, true);
    std::memcpy(a.data() + at, &value, 8);
    return a;
  };
  Bytes oddStrings = withField(32, 3);
  // The sizes miss the 84 bytes by one: the table ends at 64 + 21 = 85, the boxes at 72 + 13 = 85,
  // and the strings at 84 when the area has only 83. The overflowing offset plus 4 would wrap to
  // 3, so a plain sum would let it pass.
  struct Case {
    const char* name;
    Bytes area;
    std::uint64_t size;  // of the area; 0: all of it
    bool nullPointer;
    const char* refusal;
  } cases[] = {
      {"no area", callerArea(1, true), 0, true, "No shared memory area"},
      {"area smaller than a header", callerArea(1, true), 63, false, "chunk area smaller than the chunk header"},
      {"prefix inside the header", withField(8, 63), 0, false, "chunk prefix does not cover the chunk header"},
      {"table past the area", withField(16, 21), 0, false, "table segment exceeds the chunk area"},
      {"strings past the area", callerArea(1, true), 83, false, "string segment exceeds the chunk area"},
      {"boxes past the area", withField(56, 13), 0, false, "box segment exceeds the chunk area"},
      {"odd string segment", oddStrings, 0, false, "string segment of odd size"},
      {"offset overflowing", withField(24, ~std::uint64_t{0}), 0, false, "string segment exceeds the chunk area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.area);
    if (c.size != 0) f.shm.shmSize = c.size;
    if (c.nullPointer) f.shm.shmPtr = nullptr;
    ItabChunkWriter writer(false);
    const char* refusal = writer.beginChunk(f.shm);
    // A null result means accepted and cannot be made into a string, so it is replaced by a
    // readable word.
    EXPECT_EQ(std::string(refusal ? refusal : "(accepted)"), c.refusal);
    // Nothing was counted: a good complete chunk afterwards expects its own lines.
    Fixture good(callerArea(7, true));
    ASSERT_EQ(writer.beginChunk(good.shm), nullptr);
    EXPECT_EQ(writer.expectedRowCounts(), 7u);
  }
}

TEST(ItabChunkWriter, AChangedHeaderBuildsNoChunkPart) {
  Fixture f(callerArea(1, true));
  ItabChunkWriter writer(false);
  ASSERT_EQ(writer.beginChunk(f.shm), nullptr);
  const std::uint64_t size = writer.requestSize(1);
  // Byte 16 is the low byte of the table size, which goes from 4 to 16. The table would then end
  // at 80, just where the strings start, so the new header is still valid in itself. The request
  // must fail simply because the header differs from the one the room was reserved for.
  f.area[16] = 16;  // the table grows after the check
  const Request r = build(writer.messageType(), size, [&](P::RequestSegment& s) { return writer.addBlockParts(s, kStatementID, f.block); });
  EXPECT_FALSE(r.built);
}

TEST(ItabChunkWriter, ChecksTheRowCountsOfTheReply) {
  // `count` is what the part claims and `values` how many four-byte numbers it really holds, so
  // the two can be made to disagree.
  auto rowsAffected = [](std::int16_t count, int values) {
    Bytes data;
    for (int i = 0; i < values; ++i) putLE(data, 1, 4);
    return partBytes(P::PartKind_RowsAffected, count, data);
  };
  // Lines of incomplete chunks add up until a complete one arrives, whose own lines are then not
  // added: 100 and 100 incomplete followed by 100 complete expect 200, so a reply with 300 is a
  // mismatch. A complete chunk with nothing before it expects its own lines, such as 50.
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, bool>> chunks;  // rows, complete
    std::vector<Bytes> replyParts;
    ItabChunkWriter::RowCounts result;
    std::int64_t counted;
  } cases[] = {
      {"one complete chunk", {{50, true}}, {rowsAffected(50, 50)}, ItabChunkWriter::RowCounts::Matched, 50},
      {"one count too few", {{50, true}}, {rowsAffected(49, 49)}, ItabChunkWriter::RowCounts::Mismatch, 49},
      {"no rows-affected part", {{50, true}}, {}, ItabChunkWriter::RowCounts::Missing, 0},
      {"counts beyond their part", {{3, true}}, {rowsAffected(3, 2)}, ItabChunkWriter::RowCounts::Malformed, 3},
      {"incomplete chunk: nothing checked", {{100, false}}, {}, ItabChunkWriter::RowCounts::Unchecked, 0},
      {"complete chunk of no line", {{0, true}}, {}, ItabChunkWriter::RowCounts::Unchecked, 0},
      {"completing chunk expects the lines before it", {{100, false}, {100, false}, {100, true}},
       {rowsAffected(200, 200)}, ItabChunkWriter::RowCounts::Matched, 200},
      {"completing chunk: its own lines are not enough", {{100, false}, {100, true}}, {rowsAffected(100, 100)},
       ItabChunkWriter::RowCounts::Matched, 100},
      {"completing chunk: the sum is too many", {{100, false}, {100, false}, {100, true}}, {rowsAffected(300, 300)},
       ItabChunkWriter::RowCounts::Mismatch, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No request is built here, and the counting does not depend on the transport.
    ItabChunkWriter writer(true);
    for (const auto& chunk : c.chunks) {
      // The area is gone after each round although the writer still points to it. That is fine
      // only because checkRowCounts uses the counts and not the area.
      Fixture f(callerArea(chunk.first, chunk.second));
      ASSERT_EQ(writer.beginChunk(f.shm), nullptr);
      writer.exchanged();
    }
    Bytes reply = testsupport::replySegmentBytes(2, P::FunctionCode_Insert, c.replyParts);
    // Starts at -1 to show that the call sets it to 0 even when there is nothing to check or no
    // part is found.
    std::int64_t counted = -1;
    EXPECT_EQ(writer.checkRowCounts(P::ReplySegment(reply.data()), counted), c.result);
    EXPECT_EQ(counted, c.counted);
  }
}

// The caller's header lies apart; its offsets count from the start of its
// area, which holds the table at 0 and the strings at 16.
TEST(ItabChunkWriter, SeparateHeaderSendsTheShiftedCopy) {
  Bytes area = callerArea(1, true);
  area.erase(area.begin(), area.begin() + 64);  // 20 bytes: table, caller's bytes, strings
  BdxChunkHeader_v0_0 header;
  Bytes h = callerArea(1, true);
  std::memcpy(&header, h.data(), sizeof header);
  // Composing adds 64 to each offset, so 0, 16 and 8 become 64, 80 and 72, the very offsets of
  // callerArea(1, true). This is why sentChunk() serves as the expected result here too.
  header.table_seg_offset = 0;
  header.string_seg_offset = 16;
  header.box_seg_offset = 8;  // empty
  const BdxChunkHeader_v0_0 callerHeader = header;
  Fixture f(area);
  f.shm.shmId = 1000;
  Bytes block(64 + area.size());
  BdxShmDescriptor_v0_0 copy{};
  ItabChunkWriter writer(false);
  ASSERT_EQ(writer.beginSeparateHeaderChunk(header, f.shm, block.data(), copy), nullptr);
  EXPECT_EQ(copy.shmPtr, block.data());
  EXPECT_EQ(copy.shmSize, 84u);
  EXPECT_EQ(copy.shmInstanceId, 99);
  EXPECT_EQ(0, std::memcmp(&header, &callerHeader, sizeof header)) << "the caller's header is only read";
  // The block is the chunk of callerArea(1, true): the same bytes go out.
  f.block.shm_descr = &copy;
  const Request r = build(writer.messageType(), writer.requestSize(1),
                          [&](P::RequestSegment& s) { return writer.addBlockParts(s, kStatementID, f.block); });
  ASSERT_TRUE(r.built);
  ASSERT_EQ(r.parts.size(), 3u);
  EXPECT_EQ(r.parts[2], (SentPart{P::PartKind_Itab_ResultChunk, 0, sentChunk()}));

  struct Case {
    const char* name;
    bool sharedMemory;
    std::uint64_t stringOffset;
    bool nullArea;
    const char* refusal;
  } cases[] = {
      {"shared memory", true, 16, false, "A chunk with a separate header cannot travel through shared memory"},
      {"no area", false, 16, true, "No shared memory area"},
      {"offset wrapping past the header", false, ~std::uint64_t{0} - 40, false, "segment offset out of range"},
      {"strings past the area", false, 18, false, "string segment exceeds the chunk area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BdxChunkHeader_v0_0 bad = callerHeader;
    bad.string_seg_offset = c.stringOffset;
    BdxShmDescriptor_v0_0 shm = f.shm;
    if (c.nullArea) shm.shmPtr = nullptr;
    ItabChunkWriter refusing(c.sharedMemory);
    const char* refusal = refusing.beginSeparateHeaderChunk(bad, shm, block.data(), copy);
    EXPECT_EQ(std::string(refusal ? refusal : "(accepted)"), c.refusal);
  }
}

}  // namespace
}  // namespace TROBIX
