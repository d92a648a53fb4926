/*
 * Builds reply segments byte by byte, passes them to an ItabReplyReader and compares the return
 * code, the refusal text, the progress and the bytes of the area. The small builders stack up:
 * header and the compressed streams make a chunk, chunkPart wraps it, and run or runDescriptor
 * puts the parts into a segment and hands over a memory area. The expected areas are composed from
 * plain bytes and not by the placement code, so an error there cannot hide in the expectation.
 * Size limits are tested one byte short of what is needed, for example 203 where 204 would do.
 */
#include "Interfaces/TROBIX/impl/Kuvo/ItabReplyReader.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport/PartBytes.hpp"

namespace TROBIX {
namespace {
// Named apart: the file compiles in one unit with other tests of its
// executable, whose helpers have the same short names.
namespace itabreplyreadertest {

namespace P = Communication::Protocol;
using testsupport::Bytes;
using testsupport::partBytes;
using testsupport::putLE;

// Fills an area before a reply is read. The value occurs in none of the bytes the tests place, so
// a stray write into a gap between segments, or into an area that must stay as it was, shows up in
// the comparison.
constexpr std::uint8_t kUntouched = 0xAA;

// A 64-byte chunk header as the server sends it.
Bytes header(std::uint32_t rows, std::uint64_t tableOff, std::uint64_t tableLen, std::uint64_t strOff,
             std::uint64_t strLen, std::uint64_t boxOff, std::uint64_t boxLen) {
  // The fields add up to 4 + 1 + 1 + 2 + 7 * 8 = 64 bytes. Other tests patch single bytes by
  // position: the row count starts at 0, the string offset at 24 and the box offset at 48, so a
  // change of order here breaks them.
  Bytes b;
  putLE(b, rows, 4);
  b.push_back(1);  // boxes complete
  b.push_back(1);  // strings complete
  putLE(b, 0, 2);
  putLE(b, tableOff, 8);
  putLE(b, tableLen, 8);
  putLE(b, strOff, 8);
  putLE(b, strLen, 8);
  putLE(b, strLen, 8);  // string total
  putLE(b, boxOff, 8);
  putLE(b, boxLen, 8);
  return b;
}

Bytes cat(const std::vector<Bytes>& pieces) {
  Bytes all;
  for (const Bytes& p : pieces) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The length that stands before each compressed stream and before the whole chunk. A segment of
// length zero has no such field: the empty chunks below are a bare header or prefix.
Bytes len8(std::uint64_t n) {
  Bytes b;
  putLE(b, n, 8);
  return b;
}

// Two lines of UCS-2 "ab" / "cd" at 64, four box bytes at 100 (placed at
// 104), UCS-2 "xy" at 200: each segment compressed by hand.
const Bytes kTableStream = {0x00, 0x02, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00, 0x64, 0x00};
const Bytes kBoxStream = {0x00, 0x01, 0x01, 0x02, 0x03, 0x04};
// Four stream bytes stand for the four placed bytes 78 00 79 00. The zero bytes are not in the
// stream, so a reader that merely copied it would fail the area comparison.
const Bytes kStringStream = {0x00, 0x02, 0x78, 0x79};

// The streams follow as table, boxes, strings, although header() takes the strings before the
// boxes. The size is 64 + (8 + 10) + (8 + 6) + (8 + 4) = 108 bytes, less than the 204 the placed
// chunk needs because the gaps between the segments are not sent.
Bytes fullChunk() {
  return cat({header(2, 64, 8, 200, 4, 100, 4), len8(kTableStream.size()), kTableStream, len8(kBoxStream.size()),
              kBoxStream, len8(kStringStream.size()), kStringStream});
}

Bytes chunkPart(const Bytes& chunk) { return partBytes(P::PartKind_Itab_ResultChunk, 1, cat({len8(chunk.size()), chunk})); }

// The preamble is 2 + 2 + 8 = 12 bytes, and its length field follows the metadata given. An empty
// metadata therefore yields a complete preamble without a flag, a different refusal from a
// preamble cut short.
Bytes replyMetadata(std::uint16_t major, std::uint16_t minor, const Bytes& metadata) {
  Bytes b;
  putLE(b, major, 2);
  putLE(b, minor, 2);
  putLE(b, metadata.size(), 8);
  b.insert(b.end(), metadata.begin(), metadata.end());
  return partBytes(P::PartKind_Bdx_Reply_Metadata, 1, b);
}

const Bytes kResultSetID = partBytes(P::PartKind_ResultSetID, 1, {1, 2, 3, 4, 5, 6, 7, 8});
// Version 0.0 matches the ProtocolVersionId{0, 0} that the readers below are built with; kLast and
// kMore differ in the flag byte alone.
const Bytes kLast = replyMetadata(0, 0, {1});
const Bytes kMore = replyMetadata(0, 0, {0});
const Bytes kContext = partBytes(P::PartKind_StatementContext, 1, {0x01, 0x21, 0x00, 0x00});

// The area the full chunk leaves, written out by hand.
Bytes placedFullChunk(std::size_t areaSize) {
  Bytes area(areaSize, kUntouched);
  // Boxes at 104, not the 100 that was sent: the header in the area has to name the aligned
  // offset, or the caller would read the boxes four bytes too early. The strings at 200 are
  // aligned already and stay.
  const Bytes h = header(2, 64, 8, 200, 4, 104, 4);
  std::memcpy(area.data(), h.data(), h.size());
  const Bytes table = {0x61, 0x00, 0x62, 0x00, 0x63, 0x00, 0x64, 0x00};
  std::memcpy(area.data() + 64, table.data(), table.size());
  const Bytes box = {0x01, 0x02, 0x03, 0x04};
  std::memcpy(area.data() + 104, box.data(), box.size());
  const Bytes str = {0x78, 0x00, 0x79, 0x00};
  std::memcpy(area.data() + 200, str.data(), str.size());
  return area;
}

struct Outcome {
  TROBIX_Retcode rc;
  std::string refusal;
  Bytes area;
};

// Goes through parseResult, so the function code check is covered as well. The area is taken by
// value and copied into a larger buffer; the caller finds the result in Outcome::area, not in its
// own argument.
Outcome run(ItabReplyReader& reader, std::int16_t functionCode, const std::vector<Bytes>& parts, Bytes area) {
  Bytes segment = testsupport::replySegmentBytes(2, functionCode, parts);
  BdxShmDescriptor_v0_0 shm{};
  shm.shmId = 7;
  // The area lies 16 bytes into the caller's memory.
  Bytes memory(16, 0x55);
  memory.insert(memory.end(), area.begin(), area.end());
  // Taken after the insert, which may move the vector's buffer.
  shm.shmPtr = memory.data();
  shm.shmOffset = 16;
  shm.shmSize = area.size();
  const TROBIX_Retcode rc = reader.parseResult(P::ReplySegment(segment.data()), shm);
  // The 16 bytes of 0x55 in front catch a reader that ignores shmOffset and writes at shmPtr.
  EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 16), Bytes(16, 0x55)) << "written before the area";
  // The refusal becomes a std::string here because the reader reuses its buffer for the next
  // reply.
  return {rc, reader.refusal(), Bytes(memory.begin() + 16, memory.end())};
}

TEST(ItabReplyReader, PlacesTheChunkAndFollowsTheLastChunkFlag) {
  // The row count and the three segment lengths are zero, which together with the last-chunk flag
  // gives TROBIX_NO_DATA_FOUND.
  const Bytes emptyChunk = header(0, 64, 0, 0, 0, 0, 0);
  Bytes emptyArea(204, kUntouched);
  std::memcpy(emptyArea.data(), emptyChunk.data(), emptyChunk.size());
  struct Case {
    const char* name;
    std::vector<Bytes> parts;
    TROBIX_Retcode rc;
    ItabReplyReader::State state;
    std::uint64_t fetched;
    Bytes area;
    // When set, the expected area is also the starting one, so the case shows that the reader
    // leaves the server's bytes alone and still counts the rows in the header.
    bool serverWrote = false;
  } cases[] = {
      {"last chunk with rows", {kResultSetID, chunkPart(fullChunk()), kLast}, TROBIX_OK, ItabReplyReader::FINISHED, 2,
       placedFullChunk(204)},
      {"parts in another order, a context", {kLast, kContext, chunkPart(fullChunk()), kResultSetID}, TROBIX_OK,
       ItabReplyReader::FINISHED, 2, placedFullChunk(204)},
      {"more follow", {kResultSetID, chunkPart(fullChunk()), kMore}, TROBIX_DATA_TRUNC, ItabReplyReader::IN_PROCESS, 2,
       placedFullChunk(204)},
      {"no reply metadata: more follow", {kResultSetID, chunkPart(fullChunk())}, TROBIX_DATA_TRUNC,
       ItabReplyReader::IN_PROCESS, 2, placedFullChunk(204)},
      {"empty last chunk", {kResultSetID, chunkPart(emptyChunk), kLast}, TROBIX_NO_DATA_FOUND,
       ItabReplyReader::FINISHED, 0, emptyArea},
      {"shared memory: the server wrote the chunk", {kResultSetID, kLast}, TROBIX_OK, ItabReplyReader::FINISHED, 2,
       placedFullChunk(204), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItabReplyReader reader(ProtocolVersionId{0, 0});
    const Outcome o = run(reader, P::FunctionCode_Select, c.parts, c.serverWrote ? c.area : Bytes(204, kUntouched));
    EXPECT_EQ(o.rc, c.rc);
    EXPECT_EQ(o.refusal, "");
    EXPECT_EQ(reader.state(), c.state);
    EXPECT_EQ(reader.fetchedSize(), c.fetched);
    // Nothing is placed when the server wrote the chunk; an empty chunk fills its 64-byte header,
    // and the full one reaches the end of the strings, 200 + 4 = 204.
    EXPECT_EQ(reader.placedBytes(), c.serverWrote ? 0u : c.fetched == 0 ? 64u : 204u);
    EXPECT_EQ(o.area, c.area);
    ASSERT_TRUE(reader.hasResultSetID());
    EXPECT_EQ(Bytes(reader.resultSetID(), reader.resultSetID() + 8), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
  }
}

TEST(ItabReplyReader, RefusesWhatItCannotTrust) {
  // Plays an area the server has filled. Its reply brings no chunk part, so placement does not run
  // and checkChunkHeader is what has to notice that 200 + 8 exceeds 204.
  Bytes overArea(204, kUntouched);
  const Bytes badHeader = header(1, 64, 8, 200, 8, 0, 0);  // strings end at 208
  std::memcpy(overArea.data(), badHeader.data(), badHeader.size());
  Bytes shortLength = chunkPart(fullChunk());
  // Index 16 is the low byte of the length, behind the part's own header; 108 becomes 109, so no
  // carry into the next byte is needed.
  shortLength[16] += 1;  // the chunk length one byte past the part
  // The length of 4 is true to the stream, so the reader gets past the length checks; the stream
  // itself then ends before giving the 8 table bytes the header names.
  const Bytes truncatedStream = cat({header(2, 64, 8, 0, 0, 0, 0), len8(4), {0x00, 0x03, 0x61, 0x00}});
  struct Case {
    const char* name;
    std::int16_t functionCode;
    std::vector<Bytes> parts;
    // Used when no area is given; a case with its own area, such as overArea, brings its size
    // along.
    std::size_t areaSize;
    Bytes area;  // as the server left it; empty: untouched bytes
    const char* refusal;
    // False for the stream that fails while being unpacked: part of the chunk may have been
    // written by then, so that area is not compared.
    bool untouched;
  } cases[] = {
      {"required size one past the area", P::FunctionCode_Select, {chunkPart(fullChunk()), kLast}, 203, {},
       "Data size exceeds shared memory size", true},
      {"another version", P::FunctionCode_Select, {chunkPart(fullChunk()), replyMetadata(1, 0, {1})}, 204, {},
       "Unexpected version in reply: major=1 minor=0, but expected major=0 minor=0", true},
      {"reply metadata without its flag", P::FunctionCode_Select, {chunkPart(fullChunk()), replyMetadata(0, 0, {})},
       204, {}, "Bdx reply metadata without its last-chunk flag", true},
      {"reply metadata cut in its preamble", P::FunctionCode_Select,
       {partBytes(P::PartKind_Bdx_Reply_Metadata, 1, {0, 0, 0, 0, 1})}, 204, {},
       "Bdx reply metadata shorter than its preamble", true},
      {"chunk length beyond its part", P::FunctionCode_Select, {shortLength, kLast}, 204, {},
       "Result chunk length beyond its part", true},
      {"two chunks", P::FunctionCode_Select, {chunkPart(fullChunk()), chunkPart(fullChunk())}, 204, {},
       "More than one result chunk in a reply", true},
      {"result set id cut", P::FunctionCode_Select, {partBytes(P::PartKind_ResultSetID, 1, {1, 2, 3})}, 204, {},
       "Result set id part shorter than 8 bytes", true},
      {"stream ends inside a group", P::FunctionCode_Select, {chunkPart(truncatedStream), kLast}, 204, {},
       "segment does not unpack to its length", false},
      {"server header beyond the area", P::FunctionCode_Select, {kLast}, 204, overArea,
       "string segment exceeds the chunk area", true},
      {"area smaller than a header", P::FunctionCode_Select, {kLast}, 63, {},
       "chunk area smaller than the chunk header", true},
      {"commit", P::FunctionCode_Commit, {chunkPart(fullChunk()), kLast}, 204, {},
       "Unexpected segment function code: 11", true},
      {"insert", P::FunctionCode_Insert, {chunkPart(fullChunk()), kLast}, 204, {},
       "Unexpected segment function code: 2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItabReplyReader reader(ProtocolVersionId{0, 0});
    // One chunk accepted first: a refusal keeps the progress it made.
    ASSERT_EQ(run(reader, P::FunctionCode_Select, {kResultSetID, chunkPart(fullChunk()), kMore},
                  Bytes(204, kUntouched))
                  .rc,
              TROBIX_DATA_TRUNC);
    const Bytes before = c.area.empty() ? Bytes(c.areaSize, kUntouched) : c.area;
    const Outcome o = run(reader, c.functionCode, c.parts, before);
    EXPECT_EQ(o.rc, TROBIX_NOT_OK);
    EXPECT_EQ(o.refusal, c.refusal);
    if (c.untouched) {
      EXPECT_EQ(o.area, before);
    }
    // These values stem from the first, accepted chunk. A reader that updated them before its last
    // check would show 4 rows, or FINISHED where the refused reply carries kLast.
    EXPECT_EQ(reader.state(), ItabReplyReader::IN_PROCESS);
    EXPECT_EQ(reader.fetchedSize(), 2u);
    EXPECT_EQ(reader.lastRowCount(), 2u);
  }
}

TEST(ItabReplyReader, SumsTheRowsOfEveryChunk) {
  ItabReplyReader reader(ProtocolVersionId{0, 0});
  const std::uint32_t rows[] = {3, 5, 4};
  const TROBIX_Retcode expected[] = {TROBIX_DATA_TRUNC, TROBIX_DATA_TRUNC, TROBIX_OK};
  for (int i = 0; i < 3; ++i) {
    Bytes chunk = fullChunk();
    // Overwrites the low byte of the row count and leaves the table at its two lines: the reader
    // takes its count from the header and does not derive it from the table's length.
    chunk[0] = static_cast<std::uint8_t>(rows[i]);
    const Outcome o = run(reader, P::FunctionCode_Select, {chunkPart(chunk), i == 2 ? kLast : kMore},
                          Bytes(204, kUntouched));
    EXPECT_EQ(o.rc, expected[i]) << i;
  }
  // 3 + 5 + 4 rows; lastRowCount is replaced by each chunk, so it ends at 4.
  EXPECT_EQ(reader.fetchedSize(), 12u);
  EXPECT_EQ(reader.lastRowCount(), 4u);
  EXPECT_EQ(reader.state(), ItabReplyReader::FINISHED);
  // None of the three replies carried a result set id part, and the reader does not make one up.
  EXPECT_FALSE(reader.hasResultSetID());
}

// The road whose caller passes its area with every read: a 72-byte
// metadata prefix whose byte 64 is the last-chunk flag, the segments
// unpacked back to back after it whatever offsets the header names (which
// must still lie in the area, clear of the prefix and each other).
Bytes metadataPrefix(std::uint32_t rows, std::uint64_t tableLen, std::uint64_t strLen, std::uint64_t boxLen,
                     bool last, std::uint64_t prefix = 72, std::uint64_t strOff = 96) {
  // The default offsets put the table at 72 to 80, boxes at 88 to 92 and strings at 96 to 100:
  // apart from each other and inside 116 bytes, as the header check demands, but not where the
  // segments land. The flag is pushed right after the 64 header bytes and so sits at byte 64.
  Bytes b = header(rows, prefix, tableLen, strOff, strLen, 88, boxLen);
  b.push_back(last ? 1 : 0);
  b.resize(72, 0);
  return b;
}

Bytes backToBackChunk(bool last, std::uint64_t prefix = 72, std::uint64_t strOff = 96) {
  Bytes b = metadataPrefix(2, 8, 4, 4, last, prefix, strOff);
  // Changes nothing at the default 72. With a prefix of 64 it cuts off the flag and its padding,
  // so the first stream's length follows the bare header.
  b.resize(prefix, 0);
  return cat({b, len8(kTableStream.size()), kTableStream, len8(kBoxStream.size()), kBoxStream,
              len8(kStringStream.size()), kStringStream});
}

// The prefix stays as it was received, still naming boxes at 88 and strings at 96, while the bytes
// land at 80 and 84. A caller on this road therefore goes by the lengths and not by the offsets.
// The placed bytes end at 88; the rest of the area keeps its fill.
Bytes placedBackToBack(bool last, std::size_t areaSize) {
  Bytes area(areaSize, kUntouched);
  const Bytes placed = cat({metadataPrefix(2, 8, 4, 4, last), {0x61, 0x00, 0x62, 0x00, 0x63, 0x00, 0x64, 0x00},
                            {0x01, 0x02, 0x03, 0x04}, {0x78, 0x00, 0x79, 0x00}});
  std::memcpy(area.data(), placed.data(), placed.size());
  return area;
}

struct DescriptorOutcome {
  TROBIX_Retcode rc;
  std::string refusal;
  Bytes area;
  bool metadataAtArea;
  bool last;
};

DescriptorOutcome runDescriptor(ItabReplyReader& reader, std::int16_t functionCode, const std::vector<Bytes>& parts,
                                Bytes area) {
  Bytes segment = testsupport::replySegmentBytes(2, functionCode, parts);
  BdxShmDescriptor_v0_0 shm{};
  shm.shmPtr = area.data();
  shm.shmSize = area.size();
  const TROBIX_Retcode rc = reader.parseDescriptorResult(P::ReplySegment(segment.data()), shm);
  // The area is copied into the result, not moved, because the comparison after it needs
  // area.data() to be the buffer the reader was given. It has to happen here: once the function
  // returns, that buffer is gone and the reader's pointer must not be followed.
  return {rc, reader.refusal(), area, reader.resultMetadata() == area.data(), reader.lastChunkDelivered()};
}

// The areas are 116 bytes because that is the length of the compressed chunk, 72 + 18 + 14 + 12,
// and the reader demands room for it even though the unpacked chunk needs 88.
TEST(ItabReplyReader, DescriptorRoadUnpacksBackToBack) {
  // What the server writes names the offsets where it put the segments.
  Bytes serverWritten = placedBackToBack(true, 116);
  // Low byte of the string offset, 96 before: the strings follow 72 bytes of prefix, 8 of table
  // and 4 of boxes. The box offset below goes from 88 to 80 the same way, so the header names
  // where the bytes lie.
  serverWritten[24] = 84;  // strings
  serverWritten[48] = 80;  // boxes
  Bytes emptyArea(116, kUntouched);
  const Bytes empty = metadataPrefix(0, 0, 0, 0, true);
  std::memcpy(emptyArea.data(), empty.data(), empty.size());
  struct Case {
    const char* name;
    std::vector<Bytes> parts;
    Bytes before;  // as the server left it
    TROBIX_Retcode rc;
    Bytes after;
    bool last;
  } cases[] = {
      {"last chunk", {kResultSetID, chunkPart(backToBackChunk(true))}, Bytes(116, kUntouched), TROBIX_OK,
       placedBackToBack(true, 116), true},
      {"more follow", {chunkPart(backToBackChunk(false)), kResultSetID}, Bytes(116, kUntouched), TROBIX_DATA_TRUNC,
       placedBackToBack(false, 116), false},
      {"empty last chunk", {kResultSetID, chunkPart(empty)}, Bytes(116, kUntouched), TROBIX_NO_DATA_FOUND, emptyArea,
       true},
      {"the server wrote the chunk", {kResultSetID}, serverWritten, TROBIX_OK, serverWritten, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItabReplyReader reader(ProtocolVersionId{0, 0});
    EXPECT_EQ(reader.resultMetadata(), nullptr);
    const DescriptorOutcome o = runDescriptor(reader, P::FunctionCode_Select, c.parts, c.before);
    EXPECT_EQ(o.rc, c.rc);
    EXPECT_EQ(o.refusal, "");
    EXPECT_EQ(o.area, c.after);
    EXPECT_TRUE(o.metadataAtArea);
    EXPECT_EQ(o.last, c.last);
    // Holds even after the last chunk: on this road the progress is told by lastChunkDelivered and
    // the return code.
    EXPECT_EQ(reader.state(), ItabReplyReader::INITIAL);
    EXPECT_TRUE(reader.hasResultSetID());
  }
}

// Two cases turn on offset arithmetic. A string offset of 2^64-3 plus its length 4 wraps round to
// 1, so a check that merely added the two would take it for a place inside the area. Strings at 76
// to 80 lie on the second half of the table at 72 to 80, although both are within bounds.
TEST(ItabReplyReader, DescriptorRoadRefusals) {
  Bytes shortPrefix(116, kUntouched);
  // A table offset of 64 claims the byte that holds the flag. The prefix is still written with all
  // its 72 bytes, so the refusal rests on the offset in the header and not on missing data.
  const Bytes h64 = metadataPrefix(2, 8, 4, 4, true, 64);
  std::memcpy(shortPrefix.data(), h64.data(), h64.size());
  struct Case {
    const char* name;
    std::int16_t functionCode;
    std::vector<Bytes> parts;
    Bytes before;
    const char* refusal;
    Bytes after;  // empty: as before
  } cases[] = {
      {"chunk one byte longer than the area", P::FunctionCode_Select, {chunkPart(backToBackChunk(true))},
       Bytes(115, kUntouched), "Unexpected result: result chunk size (116) exceeds available shm size(115)", {}},
      {"prefix without the last-chunk flag", P::FunctionCode_Select, {chunkPart(backToBackChunk(true, 64))},
       Bytes(116, kUntouched), "result chunk prefix does not cover the chunk metadata", {}},
      {"server prefix without the last-chunk flag", P::FunctionCode_Select, {}, shortPrefix,
       "result chunk prefix does not cover the chunk metadata", {}},
      {"area smaller than the metadata", P::FunctionCode_Select, {chunkPart(backToBackChunk(true))},
       Bytes(71, kUntouched), "chunk area smaller than the chunk metadata", {}},
      {"commit: the chunk is placed, then refused", P::FunctionCode_Commit, {chunkPart(backToBackChunk(true))},
       Bytes(116, kUntouched), "Unexpected segment function code: 11", placedBackToBack(true, 116)},
      // The header lands in the caller's area as received: one the caller
      // would read past the area or on top of the table by is not placed.
      {"string segment at 2^64-3", P::FunctionCode_Select,
       {chunkPart(backToBackChunk(false, 72, ~std::uint64_t{0} - 2))}, Bytes(116, kUntouched),
       "string segment exceeds the chunk area", {}},
      {"string segment on the table", P::FunctionCode_Select, {chunkPart(backToBackChunk(false, 72, 76))},
       Bytes(116, kUntouched), "segments overlap", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItabReplyReader reader(ProtocolVersionId{0, 0});
    const DescriptorOutcome o = runDescriptor(reader, c.functionCode, c.parts, c.before);
    EXPECT_EQ(o.rc, TROBIX_NOT_OK);
    EXPECT_EQ(o.refusal, c.refusal);
    // The commit case is the one with an area of its own here: its chunk has been placed by the
    // time the function code is refused.
    EXPECT_EQ(o.area, c.after.empty() ? c.before : c.after);
    // Covers the commit case too: a chunk that reached the area but was refused afterwards adds no
    // rows.
    EXPECT_EQ(reader.fetchedSize(), 0u);
  }
}

}  // namespace itabreplyreadertest
}  // namespace
}  // namespace TROBIX
