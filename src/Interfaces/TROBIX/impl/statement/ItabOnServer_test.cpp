// Whole internal tables through the statement's entries against the
// loopback server, over the socket and through a System V segment the
// server attaches: inserts whose rows land in SQLite, selects whose chunks
// land in the caller's area, and the checks that refuse a table before
// anything is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/ItabReader.hpp"
#include "Interfaces/TROBIX/impl/statement/ItabWriter.hpp"
#include "Interfaces/TROBIX/impl/statement/ResultSetShm.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"
#include "testsupport/PartBytes.hpp"
#include "testsupport/ShmSegment.hpp"
#include "testsupport/TraceCapture.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using ::testsupport::ShmSegment;
using TestServer::Bytes;

// One line of the table K (C NVARCHAR(10), I INT, B BIGINT, D DOUBLE,
// S NVARCHAR(40)): C fixed UCS-2, S offset and length in the strings.
struct Line {
  // Ten units take 20 bytes, so i sits at 20, b at 24 and d at 32 with no padding between them.
  // SetUp gives these same offsets to the field descriptors as plain numbers, so a change of order
  // or type here has to be made there too.
  char16_t c[10];
  std::int32_t i;
  std::int64_t b;
  double d;
  // Both numbers are bytes, not UCS-2 units, and the offset counts from the start of the string
  // segment, not of the chunk. The pair is described as one field of 16 bytes at offset 40.
  std::uint64_t soff;
  std::uint64_t slen;
};
// Catches a change of the total size only. Two members swapped with the size unchanged would still
// compile, and the offsets in SetUp would then describe the wrong bytes.
static_assert(sizeof(Line) == 56, "the line the descriptor describes");

// The readable form of a line, with C unpadded and S held by value; chunkOf turns it into the
// fixed layout.
struct Row {
  std::u16string c;
  std::int32_t i;
  std::int64_t b;
  double d;
  std::u16string s;
};

// A chunk image: header, lines at 64, strings after them at a multiple of 8.
std::vector<unsigned char> chunkOf(const std::vector<Row>& rows, bool complete = true) {
  std::vector<Line> lines;
  std::u16string strings;
  for (const Row& r : rows) {
    Line l{};
    // Fills C with blanks to its ten units: u"abc" becomes the three letters and seven blanks, and
    // a value longer than ten units is cut. An empty C thus goes out as ten blanks, and the first
    // insert test looks for it as an empty string.
    for (std::size_t k = 0; k < 10; ++k) l.c[k] = k < r.c.size() ? r.c[k] : u' ';
    l.i = r.i;
    l.b = r.b;
    l.d = r.d;
    // Taken before this row's string is appended, so it is the end of the strings before it. For
    // kRows the pairs of offset and length are 0 and 4, 4 and 20, then 24 and 0.
    l.soff = strings.size() * 2;
    l.slen = r.s.size() * 2;
    strings += r.s;
    lines.push_back(l);
  }
  // Value initialisation zeroes what is not set below, box_seg_size among it, so a plain chunk
  // announces no boxes.
  BdxChunkHeader_v0_0 h{};
  h.row_cnt = static_cast<std::uint32_t>(rows.size());
  h.box_complete = true;
  // An incomplete chunk differs from a complete one in this flag only; its rows and strings are
  // laid out in the same way.
  h.string_complete = complete;
  h.table_seg_offset = 64;
  h.table_seg_size = lines.size() * sizeof(Line);
  // Rounds up to a multiple of 8. For the three lines of kRows, 64 + 168 = 232 stays 232. As the
  // lines are 56 bytes each and start at 64, the rounding changes nothing until the line size
  // stops being a multiple of 8.
  h.string_seg_offset = (64 + h.table_seg_size + 7) / 8 * 8;
  h.string_seg_size = strings.size() * 2;
  h.string_total_size = h.string_seg_size;
  // The end of the strings, which is also the size of the whole image: 232 + 24 = 256 bytes for
  // kRows. With a box size of 0 the offset points just past the last byte.
  h.box_seg_offset = h.string_seg_offset + h.string_seg_size;
  std::vector<unsigned char> image(h.box_seg_offset, 0);
  std::memcpy(image.data(), &h, sizeof h);
  // The guards here and on the next line keep memcpy from being handed the data pointer of an
  // empty vector or string, which may be null and is not allowed even for zero bytes.
  if (!lines.empty()) std::memcpy(image.data() + 64, lines.data(), h.table_seg_size);
  if (!strings.empty()) std::memcpy(image.data() + h.string_seg_offset, strings.data(), h.string_seg_size);
  return image;
}

// Gives each test a connected session, an empty table K and a descriptor that matches Line. The
// descriptor points at the fixture's own fields, so a test changes the description by writing to
// fields before it executes, and must restore them itself if a later step needs the standard ones.
class ItabOnServer : public preparedtest::PreparedOnServer {
 protected:
  void SetUp() override {
    PreparedOnServer::SetUp();
    connectOrFail();
    run("CREATE TABLE K (C NVARCHAR(10), I INT, B BIGINT, D DOUBLE, S NVARCHAR(40))");
    // The values stand in the order the trace prints them: box flag, type, decimals, size, offset
    // in the line, column position. Column positions count from 0, so C is column 0 and S is
    // column 4.
    fields[0] = BdxFieldDescriptor_v0_0{false, KUVO_TYPC, 0, 20, 0, 0};
    fields[1] = BdxFieldDescriptor_v0_0{false, KUVO_TYPINT, 0, 4, 20, 1};
    fields[2] = BdxFieldDescriptor_v0_0{false, KUVO_TYPINT8, 0, 8, 24, 2};
    fields[3] = BdxFieldDescriptor_v0_0{false, KUVO_TYPFLOAT, 0, 8, 32, 3};
    // One field covers soff and slen together, which is why its size is 16 and not the 8 of either
    // member.
    fields[4] = BdxFieldDescriptor_v0_0{false, KUVO_TYPCSTRING, 0, 16, 40, 4};
    itab.lsize = sizeof(Line);
    // Stores a pointer, not a copy, so fields has to live as long as itab is in use; both are
    // members of the fixture for that reason.
    itab.flist = fields;
    itab.fcnt = 5;
  }
  // How many rows of K hold exactly these values.
  int count(const std::string& where) {
    run("CREATE TEMP TABLE IF NOT EXISTS N (X INT)");
    EXPECT_EQ(TROBIX_OK, direct->execute(("SELECT COUNT(*) FROM K WHERE " + where).c_str(), -3,
                                         TROBIX_StringEncodingType::UTF8, true))
        << errorText(direct->error());
    const std::vector<int> values = intColumn(*direct);
    // With no value read the result is -1, which cannot be mistaken for a count of 0.
    return values.empty() ? -1 : values[0];
  }
  void insertRows(int n) {
    for (int k = 1; k <= n; ++k) {
      run(("INSERT INTO K VALUES ('c" + std::to_string(k) + "', " + std::to_string(k) + ", " +
           std::to_string(k * 1000000000LL) + ", " + std::to_string(k) + ".5, 's" + std::to_string(k) + "')")
              .c_str());
    }
  }
  // Holds for areas filled by the parameter block reader and the shared-memory road, where the
  // lines start at 64. The table descriptor reader puts them at 72, so its results must not be
  // read with this.
  const Line& lineAt(const unsigned char* area, std::size_t k) {
    return *reinterpret_cast<const Line*>(area + 64 + k * sizeof(Line));
  }

  BdxFieldDescriptor_v0_0 fields[5];
  BdxItabDescriptor_v0_0 itab{};
};

const std::vector<Row> kRows = {
    {u"abc", 1, 5000000000LL, 1.25, u"x\u00e9"},
    {u"\u03a9mega", -7, -1, -0.5, u"plain text"},
    {u"", 0, 0, 0.0, u""},
};

// Four writes follow one executeItab, and the request counts at the end show how they travel: the
// first as ExecuteItab, the other three as InsertNextItab.
TEST_F(ItabOnServer, InsertOverTheSocketLandsEveryLineAndContinuesTheExecution) {
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO K VALUES (?, ?, ?, ?, ?)")) << preparedError();
  std::vector<unsigned char> area = chunkOf(kRows);
  // An id of -1 goes with plain heap memory: the area is given by its pointer alone, and the chunk
  // goes over the socket.
  BdxShmDescriptor_v0_0 shm{-1, area.data(), 0, area.size(), 0};
  // The leading pair is the version of the block; the case table of the refusal test shows that
  // 1.0 and 0.2 are turned down. The block holds pointers, so itab and shm must outlive the
  // writes.
  ExecuteModifyParamData_v0_0 block{{0, 0}, &itab, &shm};
  // The cast picks the overload that takes a parameter block; given itab itself, the call would
  // take the table descriptor road, whose reads and writes get their area as an argument.
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&block), false)) << preparedError();
  ItabWriter* writer = prepared->getItabWriter();
  ASSERT_NE(nullptr, writer);
  ASSERT_EQ(TROBIX_OK, writer->write()) << preparedError();
  EXPECT_EQ(3, prepared->getRowsAffected());
  EXPECT_EQ(1, count("C = 'abc' AND I = 1 AND B = 5000000000 AND D = 1.25 AND S = 'x\u00e9'"));
  EXPECT_EQ(1, count("C = '\u03a9mega' AND I = -7 AND B = -1 AND D = -0.5 AND S = 'plain text'"));
  EXPECT_EQ(1, count("C = '' AND I = 0 AND S = ''"));

  // Two incomplete chunks, then the one completing their lines: that one
  // expects the lines of both before it.
  std::vector<unsigned char> part1 = chunkOf({kRows[0]}, false), part2 = chunkOf({kRows[1]}, false);
  std::vector<unsigned char> whole = chunkOf({kRows[0], kRows[1]});
  // The last chunk repeats the lines of the two before it, so four lines are sent but two are
  // inserted.
  for (std::vector<unsigned char>* chunk : {&part1, &part2, &whole}) {
    // The block points at shm, and write takes no argument here, so changing the descriptor in
    // place is how the next chunk reaches the writer. The pointer and the size must change
    // together, as part1, part2 and whole differ in length.
    shm.shmPtr = chunk->data();
    shm.shmSize = chunk->size();
    ASSERT_EQ(TROBIX_OK, writer->write()) << preparedError();
  }
  EXPECT_EQ(2, prepared->getRowsAffected());
  // Three rows of the first chunk and two of the completed one. A sum of 7 would mean that the
  // incomplete chunks had inserted their lines as well.
  EXPECT_EQ(5, count("1 = 1"));
  EXPECT_EQ(1u, server.requestCount(P::MessageType_ExecuteItab));
  EXPECT_EQ(3u, server.requestCount(P::MessageType_InsertNextItab));
}

// A text naming a password is traced with its literals masked, the itab
// write's own line as every other.
TEST_F(ItabOnServer, TheWriteTracesATextNamingAPasswordMasked) {
  // The sixth column supplies the name that has the text masked. It is filled by a literal, so the
  // statement still has five parameters for the five fields of the descriptor.
  run("CREATE TABLE KP (C NVARCHAR(10), I INT, B BIGINT, D DOUBLE, S NVARCHAR(40), USER_PASSWORD NVARCHAR(20))");
  std::vector<unsigned char> area = chunkOf(kRows);
  BdxShmDescriptor_v0_0 shm{-1, area.data(), 0, area.size(), 0};
  ExecuteModifyParamData_v0_0 block{{0, 0}, &itab, &shm};
  // Split off before the literal so that the same string serves twice: completed by 'Sekret42' as
  // the statement, and by three asterisks as the text expected in the trace.
  const std::string columns = "INSERT INTO KP (C, I, B, D, S, USER_PASSWORD) VALUES (?, ?, ?, ?, ?, ";
  {
    // The scope holds prepare, execute and write, the calls whose trace lines matter. The SELECT
    // after it also contains the literal and is kept outside.
    testsupport::TraceCapture capture("a");
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, (columns + "'Sekret42')").c_str())) << preparedError();
    ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&block), false)) << preparedError();
    ItabWriter* writer = prepared->getItabWriter();
    ASSERT_NE(nullptr, writer);
    ASSERT_EQ(TROBIX_OK, writer->write()) << preparedError();
  }
  EXPECT_EQ(3, prepared->getRowsAffected());
  ASSERT_EQ(TROBIX_OK, direct->execute("SELECT COUNT(*) FROM KP WHERE USER_PASSWORD = 'Sekret42'", -3,
                                       TROBIX_StringEncodingType::UTF8, true))
      << errorText(direct->error());
  EXPECT_EQ(std::vector<int>{3}, intColumn(*direct));
  const std::string& trace = testsupport::TraceCapture::text();
  EXPECT_NE(std::string::npos, trace.find("::EXECUTE ITAB WRITE ")) << trace;
  // Looks for the whole statement with only the literal replaced, so a trace that dropped the text
  // altogether would fail here, while the next check would accept it.
  EXPECT_NE(std::string::npos, trace.find("::EXECUTE ITAB WRITE WITH COMMIT " + columns + "***) ")) << trace;
  EXPECT_EQ(std::string::npos, trace.find("Sekret42")) << trace;
}

// The row statuses and rows affected a chunk's reply gives, from reply
// bytes written by hand: -2 done without count, -3 failed, other negatives
// leave the row waiting, lines past the counts get 0, no part fails them
// all. The long chunk has a failed line in the middle and rows not a
// multiple of the vector width.
TEST_F(ItabOnServer, ChunkRowCountsGiveEachLineItsStatus) {
  const std::int32_t kNoInfo = TROBIX_SUCCESS_NO_INFO, kFailed = TROBIX_EXECUTE_FAILED;
  // Builds a rows-affected part whose announced argument count is independent of the values it
  // holds, so that the cases can make the two disagree in either direction.
  auto counts = [](std::int16_t argumentCount, const std::vector<std::int32_t>& values) {
    testsupport::Bytes data;
    for (std::int32_t v : values) testsupport::putLE(data, static_cast<std::uint32_t>(v), 4);
    return std::vector<testsupport::Bytes>{testsupport::partBytes(P::PartKind_RowsAffected, argumentCount, data)};
  };
  // One failed line among 1003 that report one row each gives 1002 rows affected. The failure at
  // index 500 must change its own status and leave its neighbours at 1.
  std::vector<std::int32_t> many(1003, 1), manyStatus(1003, 1);
  many[500] = -3;
  manyStatus[500] = kFailed;
  struct Case {
    const char* name;
    std::vector<testsupport::Bytes> parts;
    std::size_t rows;
    std::vector<std::int32_t> status;
    // The sum of the counts that are not negative: 1 + 0 + 7 = 8 in the first case, where -2, -3
    // and -1 add nothing. With a negative argument count the values 5 and 6 are ignored, so the
    // sum is 0.
    std::int64_t affected;
  } cases[] = {
      {"one count per line", counts(6, {1, 0, 7, -2, -3, -1}), 6, {1, 0, 7, kNoInfo, kFailed, kNoInfo}, 8},
      {"fewer counts than lines", counts(2, {5, 6}), 4, {5, 6, 0, 0}, 11},
      {"argument count past the data", counts(4, {5, 6}), 4, {5, 6, 0, 0}, 11},
      {"negative argument count", counts(-1, {5, 6}), 2, {0, 0}, 0},
      {"no rows-affected part", {}, 3, {kFailed, kFailed, kFailed}, 0},
      {"a long chunk", counts(1003, many), 1003, manyStatus, 1002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The segment is read from this buffer, so it has to stay alive until setItabRowCounts has
    // returned.
    testsupport::Bytes reply = testsupport::replySegmentBytes(2, P::FunctionCode_Insert, c.parts);
    // Announces the lines before their counts arrive. A line whose count is -1 is expected to end
    // as kNoInfo, the status of a line still waiting, so this call has to come before the counts
    // are set.
    prepared->expectItabRowCounts(c.rows);
    prepared->setItabRowCounts(P::ReplySegment(reply.data()), c.rows);
    EXPECT_EQ(c.status, std::vector<std::int32_t>(prepared->getRowStatus(), prepared->getRowStatus() + c.rows));
    EXPECT_EQ(c.affected, prepared->getRowsAffected());
  }
}

// The caller keeps lines and strings in one area and the header in another. The write has to join
// the two for the server, which needs offsets 64 higher, while the caller's header stays as it
// was.
TEST_F(ItabOnServer, SeparateHeaderShiftsTheOffsetsOnlyInTheCopyItSends) {
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO K VALUES (?, ?, ?, ?, ?)")) << preparedError();
  const std::vector<unsigned char> image = chunkOf(kRows);
  // The segments without the header; the header's offsets count from them.
  std::vector<unsigned char> area(image.begin() + 64, image.end());
  BdxChunkHeader_v0_0 header;
  std::memcpy(&header, image.data(), sizeof header);
  // For kRows the offsets 64, 232 and 256 become 0, 168 and 192, counted from the start of an area
  // that begins with the lines.
  header.table_seg_offset -= 64;
  header.string_seg_offset -= 64;
  header.box_seg_offset -= 64;
  const BdxChunkHeader_v0_0 before = header;
  // The id 1000 and the instance number 7 are there to be recognised: further down the id is
  // expected to arrive unchanged, while the instance number is expected to be replaced by 99.
  BdxShmDescriptor_v0_0 shm{1000, area.data(), 0, area.size(), 7};
  ASSERT_EQ(TROBIX_OK, prepared->executeInsertItab(itab, true)) << preparedError();
  ASSERT_EQ(TROBIX_OK, prepared->getItabWriter()->write(shm, header)) << preparedError();
  // Compares the header byte for byte with its copy from before the write, so even a change that
  // was undone only in part would show.
  EXPECT_EQ(0, std::memcmp(&before, &header, sizeof header));
  EXPECT_EQ(3, count("1 = 1"));
  EXPECT_EQ(1, count("C = 'abc' AND S = 'x\u00e9'"));
  // The copy's descriptor: the caller's id, a private block of the area and
  // the header, the instance number of a copy.
  Bytes metadata;
  for (const Bytes& r : server.requests(0))
    if (TestServer::messageTypeOf(r) == P::MessageType_ExecuteItab)
      metadata = preparedtest::partDataOf(r, P::PartKind_Bdx_Request_Metadata);
  // The descriptor starts 16 bytes into the part and takes 40: the id at 0, the size at 24 and the
  // instance number at 32 from there, which are the three places read below.
  ASSERT_GE(metadata.size(), 16u + 40u);
  std::int32_t id = 0, instance = 0;
  std::uint64_t size = 0;
  std::memcpy(&id, metadata.data() + 16, 4);
  std::memcpy(&size, metadata.data() + 16 + 24, 8);
  std::memcpy(&instance, metadata.data() + 16 + 32, 4);
  EXPECT_EQ(1000, id);
  // The area without its header is 192 bytes for kRows, and the joined block is 192 + 64 = 256.
  EXPECT_EQ(area.size() + 64, size);
  EXPECT_EQ(99, instance);
  // Without a block area of its own, a write of the area the block names fails.
  EXPECT_EQ(TROBIX_NOT_OK, prepared->getItabWriter()->write());
  EXPECT_EQ(-10688, prepared->error().getErrorCode());
}

// The chunk stays in the segment, and the server reads it there. The three writes differ in what
// the descriptor says about the segment: once correct, once with a mode too wide, once with an
// area too long.
TEST_F(ItabOnServer, InsertThroughSharedMemorySendsNoChunkAndChecksTheSegment) {
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO K VALUES (?, ?, ?, ?, ?)")) << preparedError();
  const std::vector<unsigned char> image = chunkOf(kRows);
  // The extra 128 bytes come before the chunk, so the insert works only if the offset in the
  // descriptor is honoured; at offset 0 there is no header.
  ShmSegment segment(image.size() + 128);
  ASSERT_TRUE(segment.valid());
  std::memcpy(segment.data() + 128, image.data(), image.size());
  BdxShmDescriptor_v0_0 shm = segment.descriptor(128);
  ExecuteModifyParamData_v0_0 block{{0, 0}, &itab, &shm};
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&block), true)) << preparedError();
  ASSERT_EQ(TROBIX_OK, prepared->getItabWriter()->write()) << preparedError();
  EXPECT_EQ(3, count("1 = 1"));
  const Bytes sent = server.requests(0).back();
  EXPECT_EQ(std::string::npos, preparedtest::partOffsetOf(sent, P::PartKind_Itab_ResultChunk));

  // A segment others may read, an area past the segment's end: the
  // server's refusal reaches the caller, nothing is inserted.
  ShmSegment open(image.size(), 0644);
  ASSERT_TRUE(open.valid());
  std::memcpy(open.data(), image.data(), image.size());
  BdxShmDescriptor_v0_0 openArea = open.descriptor();
  ExecuteModifyParamData_v0_0 openBlock{{0, 0}, &itab, &openArea};
  // Succeeds although the mode is wrong, since the segment is judged only when the chunk is used;
  // the refusal shows at the write that follows.
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&openBlock), true));
  EXPECT_EQ(TROBIX_NOT_OK, prepared->getItabWriter()->write());
  EXPECT_NE(std::string::npos, preparedError().find("open to group or others")) << preparedError();
  // The block still points at shm, so the longer size is what the next execution sees. The segment
  // itself is unchanged, which leaves the description as the only thing wrong.
  shm.shmSize += 1000;
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&block), true));
  // The client sees its own area as the caller describes it; the server
  // checks it against the segment.
  EXPECT_EQ(TROBIX_NOT_OK, prepared->getItabWriter()->write());
  EXPECT_NE(std::string::npos, preparedError().find("area beyond the shared memory segment")) << preparedError();
  EXPECT_EQ(3, count("1 = 1"));
}

// The server keeps the segment attached from chunk to chunk, but checks it
// again for each: a segment opened to others in mid-execution is refused
// for the next chunk of an insert and of a select, and serves again once it
// is closed again.
TEST_F(ItabOnServer, SharedMemoryIsCheckedAgainForEveryChunk) {
  // Reads the current settings first, because IPC_SET writes the owner and the group along with
  // the mode, and those must keep their values. An ASSERT that fails in here leaves only this
  // lambda; the test records the failure and goes on.
  const auto setMode = [](const BdxShmDescriptor_v0_0& area, unsigned short mode) {
    shmid_ds ds;
    ASSERT_EQ(0, shmctl(area.shmId, IPC_STAT, &ds));
    ds.shm_perm.mode = mode;
    ASSERT_EQ(0, shmctl(area.shmId, IPC_SET, &ds));
  };
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO K VALUES (?, ?, ?, ?, ?)")) << preparedError();
  const std::vector<unsigned char> image = chunkOf(kRows);
  ShmSegment segment(image.size());
  ASSERT_TRUE(segment.valid());
  std::memcpy(segment.data(), image.data(), image.size());
  BdxShmDescriptor_v0_0 shm = segment.descriptor();
  ExecuteModifyParamData_v0_0 block{{0, 0}, &itab, &shm};
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&block), true)) << preparedError();
  ASSERT_EQ(TROBIX_OK, prepared->getItabWriter()->write()) << preparedError();
  setMode(shm, 0644);
  // Uses the same writer and the same execution as the write before it, with no new executeItab,
  // so a check made only once per execution would let this one pass.
  EXPECT_EQ(TROBIX_NOT_OK, prepared->getItabWriter()->write());
  EXPECT_NE(std::string::npos, preparedError().find("open to group or others")) << preparedError();
  EXPECT_EQ(3, count("1 = 1"));
  setMode(shm, 0600);
  // A refused chunk does not end the execution: the same writer sends the same lines again once
  // the mode is back, and the count goes from 3 to 6.
  EXPECT_EQ(TROBIX_OK, prepared->getItabWriter()->write()) << preparedError();
  EXPECT_EQ(6, count("1 = 1"));

  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT C, I, B, D, S FROM K ORDER BY I")) << preparedError();
  ShmSegment area(4096);
  ASSERT_TRUE(area.valid());
  BdxShmDescriptor_v0_0 readArea = area.descriptor();
  ExecuteReadParamData_v0_0 readBlock{{0, 0}, &itab, &readArea};
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&readBlock), true)) << preparedError();
  // Six rows are in the table and two are read, so the result is still open when the mode changes.
  ASSERT_EQ(TROBIX_DATA_TRUNC, prepared->getItabReader()->read(2u)) << preparedError();
  setMode(readArea, 0604);
  // Covers the area with a known byte after the first chunk was read. The comparison at the end
  // then shows that the refused fetch wrote nothing at all, not even a header.
  std::memset(area.data(), 0xAB, 4096);
  EXPECT_EQ(TROBIX_NOT_OK, prepared->getItabReader()->read(2u));
  EXPECT_NE(std::string::npos, preparedError().find("open to group or others")) << preparedError();
  EXPECT_EQ(std::vector<unsigned char>(4096, 0xAB), std::vector<unsigned char>(area.data(), area.data() + 4096));
}

// The server gives box segments no meaning: it keeps those it is sent, over
// the socket and through shared memory, and hands them back byte for byte
// with the first chunk of a query, placed where each road puts them.
TEST_F(ItabOnServer, BoxSegmentsComeBackByteForByte) {
  // Runs of blank and NUL units among other bytes, and a tail past the last
  // 4-byte unit.
  std::vector<unsigned char> boxes(45, 0);
  // Twelve differing bytes come first, from 0x41 to 0x62, then zeros. The next loop writes 0x20 at
  // every second byte from 20 to 34, which gives eight UCS-2 blanks, and byte 44 stands alone
  // after eleven full units of four.
  for (std::size_t k = 0; k < 12; ++k) boxes[k] = static_cast<unsigned char>(0x41 + 3 * k);
  for (std::size_t k = 20; k < 36; k += 2) boxes[k] = 0x20;
  boxes[44] = 0x7F;
  // Appends a box segment to a finished chunk. The image is taken by value, so the caller's stays
  // as it was, and the changed header is copied back only after the resize, which may move the
  // buffer.
  const auto withBoxes = [](std::vector<unsigned char> image, const unsigned char* box, std::size_t n) {
    BdxChunkHeader_v0_0 h;
    std::memcpy(&h, image.data(), sizeof h);
    // Rounded up to a multiple of 8. The first chunk below has 64 + 112 + 24 = 200 bytes and the
    // second 64 + 56 = 120, so here both box segments start right at the old end.
    h.box_seg_offset = (image.size() + 7) / 8 * 8;
    h.box_seg_size = n;
    image.resize(h.box_seg_offset + n);
    std::memcpy(image.data() + h.box_seg_offset, box, n);
    std::memcpy(image.data(), &h, sizeof h);
    return image;
  };
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO K VALUES (?, ?, ?, ?, ?)")) << preparedError();
  // Sends the first 30 bytes of boxes with this chunk and the other 15 with the next. The cut
  // falls inside the run of blanks and not on a 4-byte boundary, so the pieces must be joined
  // exactly to give the 45 bytes again.
  std::vector<unsigned char> first = withBoxes(chunkOf({kRows[0], kRows[1]}), boxes.data(), 30);
  BdxShmDescriptor_v0_0 heap{-1, first.data(), 0, first.size(), 0};
  ExecuteModifyParamData_v0_0 block{{0, 0}, &itab, &heap};
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&block), false)) << preparedError();
  ASSERT_EQ(TROBIX_OK, prepared->getItabWriter()->write()) << preparedError();
  const std::vector<unsigned char> second = withBoxes(chunkOf({kRows[2]}), boxes.data() + 30, 15);
  ShmSegment written(second.size());
  ASSERT_TRUE(written.valid());
  std::memcpy(written.data(), second.data(), second.size());
  BdxShmDescriptor_v0_0 shm = written.descriptor();
  // Points the same block at the shared segment, so the second chunk takes the other road into the
  // same table.
  block.shm_descr = &shm;
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&block), true)) << preparedError();
  ASSERT_EQ(TROBIX_OK, prepared->getItabWriter()->write()) << preparedError();
  EXPECT_EQ(3, count("1 = 1"));

  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT C, I, B, D, S FROM K ORDER BY I")) << preparedError();
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared memory" : "socket");
    ShmSegment segment(4096);
    ASSERT_TRUE(segment.valid());
    BdxShmDescriptor_v0_0 area = segment.descriptor();
    ExecuteReadParamData_v0_0 readBlock{{0, 0}, &itab, &area};
    ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&readBlock), shared)) << preparedError();
    ASSERT_EQ(TROBIX_DATA_TRUNC, prepared->getItabReader()->read(2u)) << preparedError();
    BdxChunkHeader_v0_0 h;
    std::memcpy(&h, segment.data(), sizeof h);
    EXPECT_EQ(2u, h.row_cnt);
    ASSERT_EQ(boxes.size(), h.box_seg_size);
    EXPECT_EQ(0u, h.box_seg_offset % 8);
    // The lines of two rows end at 64 + 112 = 176, and the boxes may not start before that.
    // Together with the check for a multiple of 8, this leaves the exact place open.
    EXPECT_LE(64 + h.table_seg_size, h.box_seg_offset);
    EXPECT_EQ(boxes, std::vector<unsigned char>(segment.data() + h.box_seg_offset,
                                                segment.data() + h.box_seg_offset + h.box_seg_size));
    EXPECT_EQ(-7, lineAt(segment.data(), 0).i);
    ASSERT_EQ(TROBIX_OK, prepared->getItabReader()->read(2u)) << preparedError();
    std::memcpy(&h, segment.data(), sizeof h);
    EXPECT_EQ(1u, h.row_cnt);
    // The second chunk has the one remaining row and no boxes; all of them came with the first.
    EXPECT_EQ(0u, h.box_seg_size);
  }
  // Unpacked back to back: the boxes right after the rows, then the strings.
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(itab, false)) << preparedError();
  std::vector<unsigned char> area(4096);
  BdxShmDescriptor_v0_0 plain{-1, area.data(), 0, area.size(), 0};
  ASSERT_EQ(TROBIX_DATA_TRUNC, prepared->getItabReader()->read(plain, 2u)) << preparedError();
  const BdxChunkHeader_v0_0* h = prepared->getItabReader()->getResultMetadata();
  ASSERT_NE(nullptr, h);
  ASSERT_EQ(boxes.size(), h->box_seg_size);
  // On this road the lines start at 72, so two of them end at 72 + 112 = 184. The 45 box bytes
  // follow without padding, and the strings start at 229, an odd place, which is why they are
  // compared as bytes.
  const unsigned char* rowsEnd = area.data() + 72 + 2 * sizeof(Line);
  EXPECT_EQ(boxes, std::vector<unsigned char>(rowsEnd, rowsEnd + boxes.size()));
  EXPECT_EQ(0, std::memcmp(u"plain text", rowsEnd + boxes.size(), 20));
}

// Ten rows read by threes give chunks of 3, 3, 3 and 1. TROBIX_DATA_TRUNC means that more is to
// come, TROBIX_OK marks the last chunk, and each read after that finds no data.
TEST_F(ItabOnServer, SelectDeliversChunksUntilTheResultIsExhausted) {
  insertRows(10);
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT C, I, B, D, S FROM K ORDER BY I")) << preparedError();
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared memory" : "socket");
    ShmSegment segment(4096);
    ASSERT_TRUE(segment.valid());
    BdxShmDescriptor_v0_0 shm = segment.descriptor();
    ExecuteReadParamData_v0_0 block{{0, 0}, &itab, &shm};
    ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&block), shared)) << preparedError();
    ItabReader* reader = prepared->getItabReader();
    std::vector<TROBIX_Retcode> codes;
    std::vector<std::int32_t> seen;
    // Two more reads than there are chunks, so that reading past the end is tried twice and has to
    // give the same answer both times.
    for (int k = 0; k < 6; ++k) {
      const TROBIX_Retcode rc = reader->read(3u);
      codes.push_back(rc);
      // Without a new chunk the header in the area may still be that of an earlier read, and its
      // lines would be counted twice.
      if (rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC) continue;
      BdxChunkHeader_v0_0 h;
      std::memcpy(&h, segment.data(), sizeof h);
      for (std::size_t line = 0; line < h.row_cnt; ++line) seen.push_back(lineAt(segment.data(), line).i);
    }
    EXPECT_EQ((std::vector<TROBIX_Retcode>{TROBIX_DATA_TRUNC, TROBIX_DATA_TRUNC, TROBIX_DATA_TRUNC, TROBIX_OK,
                                           TROBIX_NO_DATA_FOUND, TROBIX_NO_DATA_FOUND}),
              codes)
        << preparedError();
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), seen);
    EXPECT_EQ(10u, reader->fetchedSize());
    EXPECT_EQ(0, prepared->getRowsAffected());
  }
  // The last chunk's strings, as the server wrote them.
  ShmSegment segment(4096);
  BdxShmDescriptor_v0_0 shm = segment.descriptor();
  ExecuteReadParamData_v0_0 block{{0, 0}, &itab, &shm};
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&block), false));
  ASSERT_EQ(TROBIX_DATA_TRUNC, prepared->getItabReader()->read(2u));
  BdxChunkHeader_v0_0 h;
  std::memcpy(&h, segment.data(), sizeof h);
  const Line& second = lineAt(segment.data(), 1);
  // Only the first two units are compared; the rest of the fixed field is left out.
  EXPECT_EQ(u"c2", std::u16string(second.c, 2));
  EXPECT_EQ(2000000000LL, second.b);
  EXPECT_EQ(2.5, second.d);
  ASSERT_EQ(4u, second.slen);
  // The offset in the line counts from the string segment, so both offsets have to be added. The
  // length of 4 bytes is the two units of u"s2".
  EXPECT_EQ(0, std::memcmp(u"s2", segment.data() + h.string_seg_offset + second.soff, 4));
  // Closed in mid-result: one close of the server's result set.
  prepared->getItabReader()->close();
  prepared->getItabReader()->close();
  // The count covers the whole test: the results read to their end in the loop sent no close, and
  // the second close call sent none either.
  EXPECT_EQ(1u, server.requestCount(P::MessageType_CloseResultSet));
}

// A chunk reply naming COMMIT or ROLLBACK is no chunk; the end it names is
// counted once, by the exchange that brought it.
TEST_F(ItabOnServer, AChunkReplyNamingAnEndOfTransactionCountsItOnce) {
  insertRows(10);
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT C, I, B, D, S FROM K ORDER BY I")) << preparedError();
  const struct Case {
    int type;  // the request answered with the end
    std::int16_t code;
  } cases[] = {
      {P::MessageType_ExecuteItab, P::FunctionCode_Commit},
      {P::MessageType_ExecuteItab, P::FunctionCode_Rollback},
      {P::MessageType_FetchNextItab, P::FunctionCode_Commit},
      {P::MessageType_FetchNextItab, P::FunctionCode_Rollback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "message type " << c.type << ", function code " << c.code);
    ShmSegment segment(4096);
    ASSERT_TRUE(segment.valid());
    BdxShmDescriptor_v0_0 shm = segment.descriptor();
    ExecuteReadParamData_v0_0 block{{0, 0}, &itab, &shm};
    ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&block), false)) << preparedError();
    ItabReader* reader = prepared->getItabReader();
    // The first chunk comes with the reply to ExecuteItab, so it has to be read normally before a
    // FetchNextItab can be the request that gets the prepared answer.
    if (c.type == P::MessageType_FetchNextItab) {
      ASSERT_EQ(TROBIX_DATA_TRUNC, reader->read(3u)) << preparedError();
    }
    // Taken after the execution has been set up, since the inserts and earlier cases may have
    // moved the counters; only the step made by the next read is judged.
    const std::uint32_t commits = connection->getCounter(ProfileCounters::COMMITCOUNT);
    const std::uint32_t rollbacks = connection->getCounter(ProfileCounters::ROLLBACKCOUNT);
    const std::int16_t code = c.code;
    // The code is copied into the lambda, so the builder does not depend on the loop variable for
    // as long as the server keeps it.
    server.setReplyBuilder(c.type, [code](const Bytes& request) {
      Bytes bytes = statementtest::reply(code, {});
      // Takes over the first 12 bytes of the request, so that the reply opens with the same bytes
      // as the request it answers and differs from a chunk reply by its contents alone.
      for (std::size_t i = 0; i < 12; ++i) bytes[i] = request[i];
      return bytes;
    });
    EXPECT_EQ(TROBIX_NOT_OK, reader->read(3u));
    // Removed before the next case, whose execution and first chunk must get the server's ordinary
    // replies.
    server.setReplyBuilder(c.type, nullptr);
    const bool commit = c.code == P::FunctionCode_Commit;
    // A commit must raise this counter by exactly one and leave the other alone, and a rollback
    // the reverse; an end counted both by the exchange and by the reader would show as 2.
    EXPECT_EQ(commits + (commit ? 1 : 0), connection->getCounter(ProfileCounters::COMMITCOUNT));
    EXPECT_EQ(rollbacks + (commit ? 0 : 1), connection->getCounter(ProfileCounters::ROLLBACKCOUNT));
  }
}

// A reader that a new execution replaces in mid-result closes the server's
// result set it read from, on either road; one that delivered its last
// chunk sends nothing more.
TEST_F(ItabOnServer, AReplacedReaderInMidResultClosesItsResultSet) {
  insertRows(5);
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT C, I, B, D, S FROM K ORDER BY I")) << preparedError();
  std::vector<unsigned char> area(4096);
  BdxShmDescriptor_v0_0 shm{-1, area.data(), 0, area.size(), 0};
  ExecuteReadParamData_v0_0 block{{0, 0}, &itab, &shm};
  // Puts the two entries behind the same pair of calls. The read functions ask the statement for
  // its reader each time, since every execution replaces it and a kept pointer would not survive.
  struct Road {
    const char* name;
    std::function<TROBIX_Retcode()> execute;
    std::function<TROBIX_Retcode()> read;
  };
  const Road roads[] = {
      {"parameter block", [&] { return prepared->executeItab(static_cast<void*>(&block), false); },
       [&] { return prepared->getItabReader()->read(2u); }},
      {"table descriptor", [&] { return prepared->executeItab(itab, false); },
       [&] { return prepared->getItabReader()->read(shm, 2u); }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    ASSERT_EQ(TROBIX_OK, road.execute()) << preparedError();
    ASSERT_EQ(TROBIX_DATA_TRUNC, road.read()) << preparedError();
    // Copied now, because the reader it comes from is replaced by the next execution.
    const ResultSetID open = prepared->getItabReader()->resultSetID();
    const std::size_t closes = server.requestCount(P::MessageType_CloseResultSet);
    // The close is expected with this call already, before the new reader has read anything.
    ASSERT_EQ(TROBIX_OK, road.execute()) << preparedError();
    ASSERT_EQ(closes + 1, server.requestCount(P::MessageType_CloseResultSet));
    Bytes closed;
    // Looks through four sessions and keeps the last close found, so on the second road it is the
    // new request that is compared and not the one of the first road.
    for (std::size_t session = 0; session < 4; ++session)
      for (const Bytes& r : server.requests(session))
        if (TestServer::messageTypeOf(r) == P::MessageType_CloseResultSet) closed = r;
    EXPECT_EQ(Bytes(open.data(), open.data() + 8), preparedtest::partDataOf(closed, P::PartKind_ResultSetID));
    // Read to its end, the new reader needs no close when it goes.
    TROBIX_Retcode rc = TROBIX_DATA_TRUNC;
    // Five rows by twos take three reads, 2, 2 and 1, and the last gives TROBIX_OK. The limit of
    // five only stops the loop if the end is never reported.
    for (int k = 0; k < 5 && rc == TROBIX_DATA_TRUNC; ++k) rc = road.read();
    ASSERT_EQ(TROBIX_OK, rc) << preparedError();
    ASSERT_EQ(TROBIX_OK, road.execute()) << preparedError();
    EXPECT_EQ(closes + 1, server.requestCount(P::MessageType_CloseResultSet));
  }
}

// A statement released while its reader is in mid-result closes the
// server's result set the reader read from, on every road; a reader that
// delivered its last chunk, or whose cursor its caller closed, sends
// nothing more, whatever the caller's area holds by then.
TEST_F(ItabOnServer, AStatementReleasedInMidResultClosesItsReadersResultSet) {
  insertRows(5);
  std::vector<unsigned char> area(4096);
  BdxShmDescriptor_v0_0 shm{-1, area.data(), 0, area.size(), 0};
  ExecuteReadParamData_v0_0 block{{0, 0}, &itab, &shm};
  // The three entries differ in who delivers the first chunk: the shared-memory entry does it
  // within executeItab, the other two need a read. start hides this, so on every road it ends with
  // three of the five rows read.
  struct Road {
    const char* name;
    // Executes and reads the first chunk of three lines.
    std::function<TROBIX_Retcode()> start;
    std::function<TROBIX_Retcode()> read;
  };
  const Road roads[] = {
      {"parameter block",
       [&] {
         const TROBIX_Retcode rc = prepared->executeItab(static_cast<void*>(&block), false);
         return rc != TROBIX_OK ? rc : prepared->getItabReader()->read(3u);
       },
       [&] { return prepared->getItabReader()->read(3u); }},
      {"table descriptor",
       [&] {
         const TROBIX_Retcode rc = prepared->executeItab(itab, false);
         return rc != TROBIX_OK ? rc : prepared->getItabReader()->read(shm, 3u);
       },
       [&] { return prepared->getItabReader()->read(shm, 3u); }},
      {"shared-memory entry", [&] { return prepared->executeItab(shm, itab, 3u, false); },
       [&] { return prepared->getResultSetShm()->fetchNextChunk(shm, 3u, false); }},
  };
  enum Ending { kReleased, kReadToTheEnd, kClosedFirst };
  for (const Road& road : roads) {
    for (const Ending ending : {kReleased, kReadToTheEnd, kClosedFirst}) {
      SCOPED_TRACE(testing::Message() << road.name << ", ending " << ending);
      // Prepared again in each pass, because the pass before ended by releasing the statement and
      // taking a new one.
      ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT C, I, B, D, S FROM K ORDER BY I")) << preparedError();
      ASSERT_EQ(TROBIX_DATA_TRUNC, road.start()) << preparedError();
      const ResultSetID open = prepared->getItabReader()->resultSetID();
      if (ending == kReadToTheEnd) {
        // The second read takes the remaining two rows and reports TROBIX_OK, so the result is
        // finished before the release.
        ASSERT_EQ(TROBIX_OK, road.read()) << preparedError();
      }
      // Counted before the explicit close below, so that this close is part of the difference
      // checked after the release.
      const std::size_t closes = server.requestCount(P::MessageType_CloseResultSet);
      if (ending == kClosedFirst) {
        prepared->getItabReader()->close();
        ASSERT_EQ(closes + 1, server.requestCount(P::MessageType_CloseResultSet));
      }
      // The caller's area may be reused before the release: what it holds
      // then tells nothing of the result.
      std::fill(area.begin(), area.end(), 0);
      release(prepared);
      // Gives the fixture a usable statement again, for the next pass and for whatever uses
      // prepared after the test.
      prepared = newPrepared();
      if (ending != kReleased) {
        // For kClosedFirst the one close is that of the caller, made before the release; for
        // kReadToTheEnd there is none. In both cases the release itself must add nothing.
        EXPECT_EQ(closes + (ending == kClosedFirst ? 1 : 0), server.requestCount(P::MessageType_CloseResultSet));
        continue;
      }
      ASSERT_EQ(closes + 1, server.requestCount(P::MessageType_CloseResultSet));
      Bytes closed;
      for (std::size_t session = 0; session < server.sessionCount(); ++session)
        for (const Bytes& r : server.requests(session))
          if (TestServer::messageTypeOf(r) == P::MessageType_CloseResultSet) closed = r;
      EXPECT_EQ(Bytes(open.data(), open.data() + 8), preparedtest::partDataOf(closed, P::PartKind_ResultSetID));
    }
  }
}

// Every itab part a request carries counts no arguments, on the roads of
// the writer and of the reader.
TEST_F(ItabOnServer, ItabPartsOfEveryRequestCountNoArguments) {
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO K VALUES (?, ?, ?, ?, ?)")) << preparedError();
  std::vector<unsigned char> chunk = chunkOf(kRows);
  BdxShmDescriptor_v0_0 shm{-1, chunk.data(), 0, chunk.size(), 0};
  ExecuteModifyParamData_v0_0 modify{{0, 0}, &itab, &shm};
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&modify), false)) << preparedError();
  // Each road is written twice, so that both the ExecuteItab request and the InsertNextItab
  // request that follows it are among those examined.
  ASSERT_EQ(TROBIX_OK, prepared->getItabWriter()->write()) << preparedError();
  ASSERT_EQ(TROBIX_OK, prepared->getItabWriter()->write()) << preparedError();
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(itab, false)) << preparedError();
  ASSERT_EQ(TROBIX_OK, prepared->getItabWriter()->write(shm)) << preparedError();
  ASSERT_EQ(TROBIX_OK, prepared->getItabWriter()->write(shm)) << preparedError();

  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT C, I, B, D, S FROM K ORDER BY I")) << preparedError();
  std::vector<unsigned char> area(4096);
  BdxShmDescriptor_v0_0 into{-1, area.data(), 0, area.size(), 0};
  ExecuteReadParamData_v0_0 read{{0, 0}, &itab, &into};
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&read), false)) << preparedError();
  ASSERT_EQ(TROBIX_DATA_TRUNC, prepared->getItabReader()->read(2u)) << preparedError();
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(itab, false)) << preparedError();
  ASSERT_EQ(TROBIX_DATA_TRUNC, prepared->getItabReader()->read(into, 2u)) << preparedError();
  ASSERT_EQ(TROBIX_DATA_TRUNC, prepared->getItabReader()->read(into, 2u)) << preparedError();

  std::map<int, int> seen;  // part kind -> parts found
  for (std::size_t session = 0; session < 4; ++session) {
    for (const Bytes& r : server.requests(session)) {
      for (const int kind : {P::PartKind_Itab_SHM, P::PartKind_Itab_Metadata, P::PartKind_Itab_ResultChunk,
                             P::PartKind_Bdx_Request_Metadata}) {
        const std::size_t at = preparedtest::partOffsetOf(r, kind);
        if (at == std::string::npos) continue;
        // The totals compared after the loop also show that every kind was really found; without
        // them a search that never matched would pass.
        ++seen[kind];
        // Puts together the 16-bit field at byte 2 of the part, low byte first; the next line does
        // the same with the 32-bit field at byte 4. Both have to be 0.
        EXPECT_EQ(0, r[at + 2] | r[at + 3] << 8) << "kind " << kind;
        EXPECT_EQ(0, r[at + 4] | r[at + 5] << 8 | r[at + 6] << 16 | r[at + 7] << 24) << "kind " << kind;
      }
    }
  }
  // Shared-memory parts: two descriptor inserts, one descriptor select,
  // one fetch; descriptions: one each; chunks: four inserts; Bdx metadata:
  // the first block insert and the block select.
  EXPECT_EQ((std::map<int, int>{{P::PartKind_Itab_SHM, 4},
                                {P::PartKind_Itab_Metadata, 2},
                                {P::PartKind_Itab_ResultChunk, 4},
                                {P::PartKind_Bdx_Request_Metadata, 2}}),
            seen);
}

// Runs one statement twice, first on an empty table and then with a row and an area cut short, so
// the second failure comes from the size alone.
TEST_F(ItabOnServer, EmptyResultAndAreaTooSmallForALine) {
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT C, I, B, D, S FROM K")) << preparedError();
  std::vector<unsigned char> area(1024, 0xAA);
  BdxShmDescriptor_v0_0 shm{-1, area.data(), 0, area.size(), 0};
  ExecuteReadParamData_v0_0 block{{0, 0}, &itab, &shm};
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&block), false));
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, prepared->getItabReader()->read(5u)) << preparedError();
  EXPECT_EQ(ItabReplyReader::FINISHED, prepared->getItabReader()->state());

  insertRows(1);
  // One line would need 64 + 56 = 120 bytes.
  shm.shmSize = 100;  // the header and not one line
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&block), false));
  EXPECT_EQ(TROBIX_NOT_OK, prepared->getItabReader()->read(5u));
  EXPECT_NE(std::string::npos, preparedError().find("line larger than the area")) << preparedError();
}

TEST_F(ItabOnServer, DescriptorReaderGetsItsAreaWithEveryRead) {
  insertRows(5);
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT C, I, B, D, S FROM K ORDER BY I")) << preparedError();
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(itab, false)) << preparedError();
  ItabReader* reader = prepared->getItabReader();
  std::vector<unsigned char> area(4096);
  BdxShmDescriptor_v0_0 shm{-1, area.data(), 0, area.size(), 0};
  std::vector<TROBIX_Retcode> codes;
  std::vector<std::int32_t> seen;
  for (int k = 0; k < 3; ++k) {
    codes.push_back(reader->read(shm, 3u));
    BdxChunkHeader_v0_0* h = reader->getResultMetadata();
    // The metadata is not a copy but the start of the caller's own area, so it holds only until
    // that area is reused. The check is made for the read without data too, where the pointer must
    // not be null.
    ASSERT_EQ(static_cast<void*>(area.data()), static_cast<void*>(h));
    if (codes.back() == TROBIX_NO_DATA_FOUND) continue;
    // Back to back after the 72-byte metadata.
    for (std::size_t line = 0; line < h->row_cnt; ++line)
      seen.push_back(reinterpret_cast<const Line*>(area.data() + 72 + line * sizeof(Line))->i);
  }
  EXPECT_EQ((std::vector<TROBIX_Retcode>{TROBIX_DATA_TRUNC, TROBIX_OK, TROBIX_NO_DATA_FOUND}), codes)
      << preparedError();
  EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4, 5}), seen);
  // The first chunk came with the reply to the execute and the second with one fetch; the third
  // read knew the result was finished and sent nothing.
  EXPECT_EQ(1u, server.requestCount(P::MessageType_FetchNextItab));
}

TEST_F(ItabOnServer, TraceLinesOfASelectByChunks) {
  insertRows(5);
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT C, I, B, D, S FROM K WHERE I > ? ORDER BY I")) << preparedError();
  // Leaves the rows 2 to 5. Reads of three give 3 and 1, reads of two give 2 and 2, so on both
  // roads the second read is the last one.
  std::int32_t above = 1;
  TROBIX_Length indicator = 0;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &above, &indicator, 0, 0, 0, false));
  std::vector<unsigned char> area(4096);
  BdxShmDescriptor_v0_0 shm{-1, area.data(), 0, area.size(), 0};
  // The trace names this field in two ways: the table of fields counts from 1 and shows it as 5,
  // the line about skipping counts from 0 and calls it 4.
  fields[4].col_pos = 7;  // beyond the columns: skipped, and said so
  {
    testsupport::TraceCapture capture("a:d");
    ASSERT_EQ(TROBIX_OK, prepared->executeItab(itab, false)) << preparedError();
    ItabReader* reader = prepared->getItabReader();
    ASSERT_EQ(TROBIX_DATA_TRUNC, reader->read(shm, 3u)) << preparedError();
    ASSERT_EQ(TROBIX_OK, reader->read(shm, 3u)) << preparedError();
    // The block reader of the socket road: its chunk traced line by line.
    ExecuteReadParamData_v0_0 block{{0, 0}, &itab, &shm};
    ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&block), false)) << preparedError();
    ASSERT_EQ(TROBIX_DATA_TRUNC, prepared->getItabReader()->read(2u)) << preparedError();
    ASSERT_EQ(TROBIX_OK, prepared->getItabReader()->read(2u)) << preparedError();
  }
  // The pieces stop before each pointer and go on after it, because addresses differ from run to
  // run. Each piece is searched for on its own, so their order in the trace is not checked.
  const std::string expected[] = {
      "SQL COMMAND : SELECT C, I, B, D, S FROM K WHERE I > ? ORDER BY I\n",
      "INPUT PARAMETERS\nAPPLICATION\nINDEX TYPE       AT LENGTH        INDICATOR     DATA\n",
      "BDX ITAB DESCRIPTOR:\nITAB(lsize=56, bsize=0, initial_bref=0x0, initial_sref=0x0, initial_xsref=0x0, fcnt=5)\n",
      "BDX VERSION: 0.0\nSHM_DESC(shmId=-1, shmPtr=[0x",
      "], shmOffset=0, shmSize=4096, shmInstanceId=0)\n",
      "INDEX IS_BOX KUVO_TYPE         DEC   FSIZE  OFFSET COL_POS\n"
      "1     FALSE  TYPC              0     20     0      0      \n"
      "2     FALSE  TYPINT            0     4      20     1      \n",
      "5     FALSE  TYPCSTRING        0     16     40     7      \n",
      "FIELD 4 SKIPPED: COL_POS 7 BEYOND 5\n",
      ">ItabReader::executeItab\nshmDesc.shmId=-1\nshmDesc.shmPtr=0x",
      "\nshmDesc.shmOffset=0\nshmDesc.shmSize=4096\nmaxFetchSize=3\nisLocalOperation=false\n",
      "metadata.bsize=0\nmetadata.lsize=56\nmetadata.initial_bref=0\nmetadata.initial_sref=0\n"
      "metadata.initial_xsref=0\nmetadata.fcnt=5\n",
      "\n::EXECUTE SELECT ITAB ",
      "STATEMENT ID: ",
      "<=TROBIX_DATA_TRUNC\n",
      ">ItabReader::fetchNextChunk\nshmDesc.shmId=-1\n",
      "\n::READ SHM CHUNK ",
      "RESULTSET ID: ",
      "<=TROBIX_OK\n",
      ">ItabReader::executeItab\nmaxFetchSize=2\nm_isLocalOperation=false\n",
      ">ItabReader::fetchNextChunk\nmaxFetchSize=2\nm_isLocalOperation=false\n",
      "ITAB RESULT CHUNK:",
      "    ROWCNT:            2    BOX_COMPL: YES    STR_COMPL: YES\n",
  };
  const std::string& trace = testsupport::TraceCapture::text();
  for (const std::string& line : expected) EXPECT_NE(std::string::npos, trace.find(line)) << line << "\n" << trace;
}

// The connection lost while a chunk arrives: the read fails with the loss
// recorded, and the next execution starts afresh on a new session.
TEST_F(ItabOnServer, ConnectionLostInTheMiddleOfAChunk) {
  insertRows(6);
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT C, I, B, D, S FROM K ORDER BY I")) << preparedError();
  ShmSegment segment(4096);
  ASSERT_TRUE(segment.valid());
  BdxShmDescriptor_v0_0 shm = segment.descriptor();
  ExecuteReadParamData_v0_0 block{{0, 0}, &itab, &shm};
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&block), false)) << preparedError();
  ASSERT_EQ(TROBIX_DATA_TRUNC, prepared->getItabReader()->read(3u)) << preparedError();
  TestServer::FaultSpec cut;
  cut.fault = TestServer::Fault::CloseAfterBytes;
  cut.bytes = 120;  // past the headers, inside the chunk part
  // Set for FetchNextItab alone, and only after the first chunk was read, so prepare, execute and
  // the first three rows are untouched by it.
  server.setFaultFor(P::MessageType_FetchNextItab, cut, 1);
  EXPECT_EQ(TROBIX_NOT_OK, prepared->getItabReader()->read(3u));
  EXPECT_EQ(-10807, prepared->error().getErrorCode()) << preparedError();
  // Still the three rows of the first chunk: lines of a chunk that did not arrive whole are not
  // counted.
  EXPECT_EQ(3u, prepared->getItabReader()->fetchedSize());

  ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&block), false)) << preparedError();
  EXPECT_EQ(TROBIX_DATA_TRUNC, prepared->getItabReader()->read(3u)) << preparedError();
  // Row 1 and not row 4: the new execution starts the result from the beginning and does not go on
  // where the connection broke.
  EXPECT_EQ(1, lineAt(segment.data(), 0).i);
}

TEST_F(ItabOnServer, SharedMemoryResultTakesTheChunksOneByOne) {
  insertRows(5);
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT C, I, B, D, S FROM K ORDER BY I")) << preparedError();
  ShmSegment segment(4096);
  ASSERT_TRUE(segment.valid());
  BdxShmDescriptor_v0_0 shm = segment.descriptor();
  // This entry executes and delivers the first chunk in one call, so success with more to come is
  // TROBIX_DATA_TRUNC, where the other executeItab calls return TROBIX_OK.
  ASSERT_EQ(TROBIX_DATA_TRUNC, prepared->executeItab(shm, itab, 3u, true)) << preparedError();
  ResultSetShm* result = prepared->getResultSetShm();
  ASSERT_NE(nullptr, result);
  EXPECT_TRUE(result->hasNextChunk());
  EXPECT_EQ(3u, result->getFirstChunkRows());
  EXPECT_EQ(TROBIX_OK, result->fetchNextChunk(shm, 3u, true)) << preparedError();
  EXPECT_EQ(2u, result->getResultMetadata()->row_cnt);
  // Stays at 3 after the second chunk of two rows; the size of the current chunk is in the
  // metadata.
  EXPECT_EQ(3u, result->getFirstChunkRows());
  EXPECT_FALSE(result->hasNextChunk());
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, result->fetchNextChunk(shm, 3u, true));
  result->close();
  // The result was delivered to its end, so there is nothing left on the server to close.
  EXPECT_EQ(0u, server.requestCount(P::MessageType_CloseResultSet));

  // Another area than the execute's is refused.
  ASSERT_EQ(TROBIX_DATA_TRUNC, prepared->executeItab(shm, itab, 3u, true));
  // Lies in the same segment, 1024 bytes further on, so sharing the segment id is not enough to be
  // accepted.
  BdxShmDescriptor_v0_0 other = segment.descriptor(1024);
  EXPECT_EQ(TROBIX_NOT_OK, prepared->getResultSetShm()->fetchNextChunk(other, 3u, true));
  EXPECT_EQ(-10689, prepared->error().getErrorCode());
}

// One refusal: a statement, the entry it goes through, at most one changed field, and the error
// expected. A field of -1 leaves the descriptor as it is, and colPos and type are then not used.
// The version counts only on road 1, the only one that passes a block.
struct CheckCase {
  const char* name;
  const char* sql;
  int road;  // 0 descriptor, 1 parameter block, 2 shared-memory entry
  int field;
  int colPos;
  std::uint8_t type;
  std::int16_t major, minor;
  int error;
};

TEST_F(ItabOnServer, ChecksRefuseBeforeAnythingIsSent) {
  const CheckCase cases[] = {
      {"delete", "DELETE FROM K", 0, -1, 0, 0, 0, 0, -10696},
      {"version 1.0", "SELECT I FROM K", 1, -1, 0, 0, 1, 0, -10699},
      {"version 0.2", "SELECT I FROM K", 1, -1, 0, 0, 0, 2, -10699},
      {"initial field in insert", "INSERT INTO K VALUES (?, ?, ?, ?, ?)", 1, 1, -1, KUVO_TYPINT, 0, 0, -10697},
      {"initial TYPTABH in a query", "SELECT C, I FROM K", 0, 0, -1, 5, 0, 0, -10694},
      {"two fields on one column", "SELECT C, I, B, D, S FROM K", 0, 2, 1, KUVO_TYPINT, 0, 0, -10691},
      {"TYPC on INT", "SELECT C, I, B, D, S FROM K", 0, 1, 1, KUVO_TYPC, 0, 0, -10692},
      {"shared memory entry on an insert", "INSERT INTO K VALUES (?, ?, ?, ?, ?)", 2, -1, 0, 0, 0, 0, -10695},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases change the fixture's shared fields, so they are saved here and put back at the end
    // of each pass; otherwise a later case could fail because of an earlier one.
    BdxFieldDescriptor_v0_0 saved[5];
    std::memcpy(saved, fields, sizeof saved);
    if (c.field >= 0) {
      fields[c.field].col_pos = c.colPos;
      fields[c.field].kuvo_type = c.type;
    }
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, c.sql)) << preparedError();
    std::vector<unsigned char> area(1024);
    BdxShmDescriptor_v0_0 shm{-1, area.data(), 0, area.size(), 0};
    ExecuteReadParamData_v0_0 block{{c.major, c.minor}, &itab, &shm};
    // Starts as TROBIX_OK so that a road number none of the three lines handles fails the check
    // below instead of passing as a refusal.
    TROBIX_Retcode rc = TROBIX_OK;
    if (c.road == 0) rc = prepared->executeItab(itab, false);
    if (c.road == 1) rc = prepared->executeItab(static_cast<void*>(&block), false);
    if (c.road == 2) rc = prepared->executeItab(shm, itab, 10u, false);
    EXPECT_EQ(TROBIX_NOT_OK, rc);
    EXPECT_EQ(c.error, prepared->error().getErrorCode()) << preparedError();
    std::memcpy(fields, saved, sizeof saved);
  }
  EXPECT_EQ(nullptr, prepared->getItabReader());
  EXPECT_EQ(nullptr, prepared->getItabWriter());
  // Counted over all cases together, so no refusal came from the server's answer to an execute.
  EXPECT_EQ(0u, server.requestCount(P::MessageType_ExecuteItab));

  // Accepted: an initial TYPC field in a query, a TYPINT8 on INT, a field
  // whose col_pos is the column count.
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT C, I FROM K")) << preparedError();
  // The query has two columns. Field 0 is marked initial by -1, field 1 stays on column 1 with a
  // wider type, and fields 2 to 4 lie at 2, 7 and 9, at or beyond the column count. Column 0 has
  // no field at all, and that is accepted too.
  fields[0].col_pos = -1;
  fields[1].kuvo_type = KUVO_TYPINT8;
  fields[2].col_pos = 2;
  fields[3].col_pos = 7;
  fields[4].col_pos = 9;
  EXPECT_EQ(TROBIX_OK, prepared->executeItab(itab, false)) << preparedError();
  // The cast is needed to choose the parameter block overload; the null block is refused with an
  // error of its own.
  EXPECT_EQ(TROBIX_NOT_OK, prepared->executeItab(static_cast<void*>(nullptr), false));
  EXPECT_EQ(-10305, prepared->error().getErrorCode());
}

// LOB input parameters of a select: a value that fits goes in the execute,
// a longer one goes on in WriteLOB requests, after which the server selects
// and the last WriteLOB reply carries the first chunk. Rows 1 and 3 hold
// the value, row 2 differs in its last byte only.
class ItabLOBParameter : public ItabOnServer {
 protected:
  // Calls the base version first, which connects; only then can L be created. The fixture of K
  // stays available beside it.
  void SetUp() override {
    ItabOnServer::SetUp();
    run("CREATE TABLE L (I INT, B BLOB, C CLOB)");
    lobFields[0] = BdxFieldDescriptor_v0_0{false, KUVO_TYPINT, 0, 4, 0, 0};
    // Lines are 8 bytes although the only field takes 4, so each line has four bytes no field
    // describes. linesOf steps by 8 for this reason.
    lobItab.lsize = 8;
    lobItab.flist = lobFields;
    lobItab.fcnt = 1;
  }
  // Rows 1 to 3 through a prepared insert; `value` as BLOB and CLOB.
  void insertValue(const std::string& value) {
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?, ?)")) << preparedError();
    for (int id = 1; id <= 3; ++id) {
      std::string v = value;
      // Needs a value that is not empty. valueOf gives lower-case letters only, so '!' always
      // makes a difference, and a select that lost or ignored the end of a long value would return
      // row 2 as well.
      if (id == 2) v.back() = '!';
      // Both columns are bound to the same buffer but with a length variable each. The bindings
      // are pointers, so v, n1 and n2 must live until the execute at the end of this pass; the
      // next pass binds its own.
      TROBIX_Length n1 = static_cast<TROBIX_Length>(v.size()), n2 = n1;
      ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &id, nullptr, 0, 0, 0, false));
      ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_BINARY, &v[0], &n1, n1, 0, 0, false));
      ASSERT_EQ(TROBIX_OK, prepared->bindParameter(3, TROBIX_HOSTTYPE_ASCII, &v[0], &n2, n2, 0, 0, false));
      ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
    }
  }
  // The I values of the lines a read put at the start of `area`.
  static std::vector<std::int32_t> linesOf(const unsigned char* area, std::size_t prefix) {
    BdxChunkHeader_v0_0 h;
    std::memcpy(&h, area, sizeof h);
    std::vector<std::int32_t> out;
    for (std::size_t k = 0; k < h.row_cnt; ++k) {
      std::int32_t i;
      // Copied out, since an area of bytes gives no promise about alignment or type.
      std::memcpy(&i, area + prefix + k * 8, 4);
      out.push_back(i);
    }
    return out;
  }
  std::string valueOf(std::size_t size) {
    std::string v(size, '\0');
    // Starts a, h, o, v, c. As 7 and 26 have no common factor, all 26 letters occur before the
    // pattern repeats, so neighbouring pieces put together in the wrong place are likely to be
    // noticed.
    for (std::size_t k = 0; k < size; ++k) v[k] = static_cast<char>('a' + k * 7 % 26);
    return v;
  }

  BdxFieldDescriptor_v0_0 lobFields[1];
  BdxItabDescriptor_v0_0 lobItab{};
};

TEST_F(ItabLOBParameter, SelectsByAValueInTheExecuteOrInWriteLOBRequests) {
  // The flag large says in which of the two passes a case runs, as the table holds either the
  // short value or the long one.
  struct Case {
    const char* name;
    const char* sql;
    TROBIX_HostType type;
    bool large;
    int road;  // 0 parameter block on the socket, 1 through shared memory, 2 table descriptor
  };
  const Case cases[] = {
      {"BLOB in the execute", "SELECT I FROM L WHERE B = ? ORDER BY I", TROBIX_HOSTTYPE_BINARY, false, 0},
      {"CLOB in the execute", "SELECT I FROM L WHERE C = ? ORDER BY I", TROBIX_HOSTTYPE_ASCII, false, 0},
      {"BLOB in WriteLOB requests", "SELECT I FROM L WHERE B = ? ORDER BY I", TROBIX_HOSTTYPE_BINARY, true, 0},
      {"CLOB in WriteLOB requests", "SELECT I FROM L WHERE C = ? ORDER BY I", TROBIX_HOSTTYPE_ASCII, true, 0},
      {"BLOB in WriteLOB requests, shared memory", "SELECT I FROM L WHERE B = ? ORDER BY I", TROBIX_HOSTTYPE_BINARY,
       true, 1},
      {"CLOB in WriteLOB requests, table descriptor", "SELECT I FROM L WHERE C = ? ORDER BY I",
       TROBIX_HOSTTYPE_ASCII, true, 2},
  };
  const std::size_t packet = connection->getPacketSize();
  for (const bool large : {false, true}) {
    if (large) run("DELETE FROM L");
    // Two packets and a third cannot be carried by the execute and a single further request of one
    // packet each, so at least two WriteLOB requests must follow. The 300 bytes of the short value
    // fit in the execute.
    const std::string value = valueOf(large ? 2 * packet + packet / 3 : 300);
    insertValue(value);
    for (const Case& c : cases) {
      if (c.large != large) continue;
      SCOPED_TRACE(c.name);
      ASSERT_EQ(TROBIX_OK, prepare(*prepared, c.sql)) << preparedError();
      // The binding points at this copy, and the read is what sends the value, so the copy and its
      // indicator have to stay alive and unchanged until the reads are done.
      std::string bound = value;
      TROBIX_Length indicator = static_cast<TROBIX_Length>(bound.size());
      ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, c.type, &bound[0], &indicator, indicator, 0, 0, false));
      ShmSegment segment(4096);
      ASSERT_TRUE(segment.valid());
      BdxShmDescriptor_v0_0 shm = segment.descriptor();
      ExecuteReadParamData_v0_0 block{{0, 0}, &lobItab, &shm};
      const std::size_t writes = server.requestCount(P::MessageType_WriteLOB);
      TROBIX_Retcode rc;
      if (c.road == 2) {
        ASSERT_EQ(TROBIX_OK, prepared->executeItab(lobItab, false)) << preparedError();
        rc = prepared->getItabReader()->read(shm, 10u);
      } else {
        ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&block), c.road == 1)) << preparedError();
        rc = prepared->getItabReader()->read(10u);
      }
      ASSERT_EQ(TROBIX_OK, rc) << preparedError();
      // Up to ten lines were asked for and two exist, so one read ends the result with TROBIX_OK.
      // Row 2 is missing because its last byte differs.
      EXPECT_EQ((std::vector<std::int32_t>{1, 3}), linesOf(segment.data(), c.road == 2 ? 72 : 64));
      EXPECT_EQ(2, prepared->getRowsAffected());
      // Only the requests of this case, since the long inserts before it may have sent WriteLOB
      // requests of their own.
      const std::size_t sent = server.requestCount(P::MessageType_WriteLOB) - writes;
      if (large) EXPECT_LE(2u, sent); else EXPECT_EQ(0u, sent);
      EXPECT_EQ(0u, prepared->getWriteLOBCount());
      EXPECT_EQ(TROBIX_NO_DATA_FOUND, c.road == 2 ? prepared->getItabReader()->read(shm, 10u)
                                                  : prepared->getItabReader()->read(10u));
    }
  }
}

// Data at execute has no place between the execute and the first chunk:
// refused before anything is sent, whatever the parameter's type.
TEST_F(ItabLOBParameter, DataAtExecuteIsRefusedBeforeAnythingIsSent) {
  for (const char* sql : {"SELECT I FROM L WHERE B = ?", "SELECT I FROM L WHERE I = ?"}) {
    SCOPED_TRACE(sql);
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, sql)) << preparedError();
    char data[4] = {};
    // This indicator is what makes the parameter data at execute; the four bytes of data are never
    // looked at as a value.
    TROBIX_Length indicator = -2;
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_BINARY, data, &indicator, 4, 0, 0, false));
    // Refused by executeItab itself, with no reader created, so the caller does not first find out
    // at a read.
    EXPECT_EQ(TROBIX_NOT_OK, prepared->executeItab(lobItab, false));
    EXPECT_EQ(-10808, prepared->error().getErrorCode()) << preparedError();
    EXPECT_EQ(nullptr, prepared->getItabReader());
  }
  EXPECT_EQ(0u, server.requestCount(P::MessageType_ExecuteItab));
}

// The reply to the first WriteLOB request is lost: the read fails with the
// connection's error, row 0 failed, the LOB state gone; the next read
// executes again on the new session.
TEST_F(ItabLOBParameter, ALostWriteLOBReplyFailsTheRead) {
  const std::string value = valueOf(2 * connection->getPacketSize());
  insertValue(value);
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT I FROM L WHERE B = ? ORDER BY I")) << preparedError();
  std::string bound = value;
  TROBIX_Length indicator = static_cast<TROBIX_Length>(bound.size());
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_BINARY, &bound[0], &indicator, indicator, 0, 0,
                                               false));
  std::vector<unsigned char> area(4096);
  BdxShmDescriptor_v0_0 shm{-1, area.data(), 0, area.size(), 0};
  ExecuteReadParamData_v0_0 block{{0, 0}, &lobItab, &shm};
  ASSERT_EQ(TROBIX_OK, prepared->executeItab(static_cast<void*>(&block), false)) << preparedError();
  // Set after executeItab and before the read, because it is the read that sends the execute and
  // the pieces of the value.
  TestServer::Hooks hooks;
  hooks.loseWriteLobReply = 1;
  server.setHooks(hooks);
  ItabReader* reader = prepared->getItabReader();
  EXPECT_EQ(TROBIX_NOT_OK, reader->read(10u));
  EXPECT_EQ(-10807, prepared->error().getErrorCode()) << preparedError();
  EXPECT_EQ(TROBIX_EXECUTE_FAILED, prepared->getRowStatus()[0]);
  EXPECT_EQ(0u, prepared->getWriteLOBCount());
  // Back to the first state, so the next read sends the execute again instead of trying to fetch
  // from a result that never existed.
  EXPECT_EQ(ItabReplyReader::INITIAL, reader->state());
  // Takes the loss away again, so that the WriteLOB requests of the second attempt get their
  // replies.
  server.setHooks(TestServer::Hooks());
  // No new prepare, bind or executeItab: the same reader sends the value once more from the bound
  // buffer, which therefore had to stay unchanged after the failure.
  ASSERT_EQ(TROBIX_OK, reader->read(10u)) << preparedError();
  EXPECT_EQ((std::vector<std::int32_t>{1, 3}), linesOf(area.data(), 64));
}

}  // namespace
}  // namespace TROBIX
