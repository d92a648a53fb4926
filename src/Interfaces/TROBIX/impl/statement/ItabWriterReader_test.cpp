// The writer and reader of whole internal tables against the loopback
// server, whose replies to the itab requests are scripted here: the row
// counts a write gets back and the chunk sequence a read gets back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/ItabReader.hpp"
#include "Interfaces/TROBIX/impl/statement/ItabWriter.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"
#include "Replies.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using TestServer::Bytes;

// Native codes of the errors these tests meet.
constexpr int kResultSetCommand = -10603;      // 39
constexpr int kNoParameterData = -10688;       // 123
constexpr int kItabAssertion = -10689;         // 124
constexpr int kRowCountsWrong = -10915;        // 114

// The kinds of a request's parts that describe the statement and the
// table, leaving out those every request carries (session context, client
// information).
std::vector<int> partKindsOf(const Bytes& request) {
  std::vector<int> kinds;
  for (int kind : preparedtest::partKindsOf(request))
    if (kind != P::PartKind_StatementContext && kind != P::PartKind_SessionContext) kinds.push_back(kind);
  return kinds;
}

// A reply with `counts` row counts of 1 each.
Bytes rowCountsReply(const Bytes& request, int counts) {
  TestServer::ReplyWriter writer(TestServer::requestSessionId(request), TestServer::requestPacketCount(request));
  P::ReplySegment& segment = writer.segment();
  segment.SetFunctionCode(P::FunctionCode_Insert);
  P::RowsAffectedPart part = segment.addRowsAffectedPart();
  for (int i = 0; i < counts; ++i) part.AddInt4(1);
  part.setArgumentCount(counts);
  segment.ClosePart(part);
  return writer.finish();
}

// A select reply of the shared-memory transport: the server wrote the chunk
// into the area; the reply names the result set and whether it was the last.
Bytes chunkWrittenReply(const Bytes& request, bool last) {
  TestServer::ReplyWriter writer(TestServer::requestSessionId(request), TestServer::requestPacketCount(request));
  P::ReplySegment& segment = writer.segment();
  segment.SetFunctionCode(P::FunctionCode_Select);
  const unsigned char id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  segment.AddResultSetIDPart(id);
  P::Part metadata = segment.AddPart(P::PartKind_Bdx_Reply_Metadata);
  const unsigned char bytes[13] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, static_cast<unsigned char>(last ? 1 : 0)};
  metadata.AddData(bytes, sizeof bytes);
  metadata.setArgumentCount(1);
  segment.ClosePart(metadata);
  return writer.finish();
}

// An area holding one chunk of `rows` lines of two INT4 fields, complete.
struct Chunk {
  explicit Chunk(std::uint32_t rows) : bytes(64 + 8 * rows + 8, 0) {
    BdxChunkHeader_v0_0 h{};
    h.row_cnt = rows;
    h.box_complete = true;
    h.string_complete = true;
    h.table_seg_offset = 64;
    h.table_seg_size = 8 * rows;
    std::memcpy(bytes.data(), &h, sizeof h);
    for (std::uint32_t i = 0; i < 2 * rows; ++i) {
      const std::int32_t v = static_cast<std::int32_t>(i + 1);
      std::memcpy(bytes.data() + 64 + 4 * i, &v, 4);
    }
    area.shmId = -1;
    area.shmPtr = bytes.data();
    area.shmOffset = 0;
    area.shmSize = bytes.size();
  }
  std::vector<unsigned char> bytes;
  BdxShmDescriptor_v0_0 area{};
};

class ItabWriterReaderTest : public preparedtest::PreparedOnServer {
 protected:
  void SetUp() override {
    PreparedOnServer::SetUp();
    connectOrFail();
    run("CREATE TABLE T (A INT, B INT)");
    fields[0] = BdxFieldDescriptor_v0_0{false, KUVO_TYPINT, 0, 4, 0, 0};
    fields[1] = BdxFieldDescriptor_v0_0{false, KUVO_TYPINT, 0, 4, 4, 1};
    itab.lsize = 8;
    itab.flist = fields;
    itab.fcnt = 2;
  }
  std::vector<int> sentTypes() const {
    std::vector<int> types;
    for (const Bytes& r : server.requests(0)) {
      const int t = TestServer::messageTypeOf(r);
      if (t == P::MessageType_ExecuteItab || t == P::MessageType_InsertNextItab ||
          t == P::MessageType_FetchNextItab || t == P::MessageType_CloseResultSet)
        types.push_back(t);
    }
    return types;
  }
  Bytes lastRequest() const { return server.requests(0).back(); }

  BdxFieldDescriptor_v0_0 fields[2];
  BdxItabDescriptor_v0_0 itab{};
};

TEST_F(ItabWriterReaderTest, WriterExecutesThenContinuesAndChecksTheRowCounts) {
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?, ?)")) << preparedError();
  int answered = 3;
  server.setReplyBuilder(P::MessageType_ExecuteItab, [&](const Bytes& r) { return rowCountsReply(r, answered); });
  server.setReplyBuilder(P::MessageType_InsertNextItab, [&](const Bytes& r) { return rowCountsReply(r, answered); });
  Chunk chunk(3);
  ExecuteModifyParamData_v0_0 block{{0, 0}, &itab, &chunk.area};
  VersionedItabWriter<ExecuteModifyParamData_v0_0> writer(*prepared, itab, &block, false);

  ASSERT_EQ(TROBIX_OK, writer.write()) << preparedError();
  EXPECT_EQ(3, prepared->getRowsAffected());
  EXPECT_EQ((std::vector<int>{P::PartKind_StatementID, P::PartKind_Bdx_Request_Metadata, P::PartKind_Itab_ResultChunk}),
            partKindsOf(lastRequest()));

  // One count too few: both numbers named, and the execution goes on.
  answered = 2;
  EXPECT_EQ(TROBIX_NOT_OK, writer.write());
  EXPECT_EQ(kRowCountsWrong, prepared->error().getErrorCode());
  EXPECT_NE(std::string::npos, preparedError().find("(2, expected 3)")) << preparedError();
  answered = 3;
  EXPECT_EQ(TROBIX_OK, writer.write()) << preparedError();
  EXPECT_EQ((std::vector<int>{P::MessageType_ExecuteItab, P::MessageType_InsertNextItab, P::MessageType_InsertNextItab}),
            sentTypes());
  EXPECT_EQ((std::vector<int>{P::PartKind_StatementID, P::PartKind_Itab_ResultChunk}), partKindsOf(lastRequest()));

  // A server that answers no count at all is no success either (the reply
  // names the INSERT: one of no kind would not answer the statement).
  answered = 0;
  server.setReplyBuilder(P::MessageType_InsertNextItab, [&](const Bytes& r) {
    TestServer::ReplyWriter w(TestServer::requestSessionId(r), TestServer::requestPacketCount(r));
    w.segment().SetFunctionCode(P::FunctionCode_Insert);
    return w.finish();
  });
  EXPECT_EQ(TROBIX_NOT_OK, writer.write());
  EXPECT_EQ(kRowCountsWrong, prepared->error().getErrorCode());

  writer.close();
  EXPECT_EQ(TROBIX_NOT_OK, writer.write());
  EXPECT_EQ(kNoParameterData, prepared->error().getErrorCode());
  EXPECT_EQ(4u, sentTypes().size());
}

TEST_F(ItabWriterReaderTest, WriterRefusesWhatItCannotSendBeforeSending) {
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT A, B FROM T")) << preparedError();
  Chunk chunk(1);
  ExecuteModifyParamData_v0_0 block{{0, 0}, &itab, &chunk.area};
  VersionedItabWriter<ExecuteModifyParamData_v0_0> onQuery(*prepared, itab, &block, false);
  EXPECT_EQ(TROBIX_NOT_OK, onQuery.write());
  EXPECT_EQ(kResultSetCommand, prepared->error().getErrorCode());

  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?, ?)")) << preparedError();
  VersionedItabWriter<ExecuteModifyParamData_v0_0> writer(*prepared, itab, &block, false);
  // A header whose table segment leaves the area.
  BdxChunkHeader_v0_0 h;
  std::memcpy(&h, chunk.bytes.data(), sizeof h);
  h.table_seg_size = chunk.bytes.size();
  std::memcpy(chunk.bytes.data(), &h, sizeof h);
  EXPECT_EQ(TROBIX_NOT_OK, writer.write());
  EXPECT_EQ(kItabAssertion, prepared->error().getErrorCode());
  EXPECT_TRUE(writer.isInitialRequest());
  EXPECT_TRUE(sentTypes().empty());
}

TEST_F(ItabWriterReaderTest, ReaderWalksTheChunksToTheEndAndClosesOnlyAnOpenResult) {
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT A, B FROM T")) << preparedError();
  std::vector<bool> lasts = {false, false, true};
  std::size_t reply = 0;
  Chunk chunk(2);
  auto answer = [&](const Bytes& r) {
    // The server writes each chunk: here only its row count changes.
    chunk.bytes[0] = static_cast<unsigned char>(reply + 2);
    return chunkWrittenReply(r, lasts[reply++]);
  };
  server.setReplyBuilder(P::MessageType_ExecuteItab, answer);
  server.setReplyBuilder(P::MessageType_FetchNextItab, answer);
  ExecuteReadParamData_v0_0 block{{0, 0}, &itab, &chunk.area};
  VersionedItabReader<ExecuteReadParamData_v0_0> reader(*prepared, true, false, &block);

  EXPECT_EQ(TROBIX_DATA_TRUNC, reader.read(100u)) << preparedError();
  EXPECT_EQ(ItabReplyReader::IN_PROCESS, reader.state());
  EXPECT_EQ(TROBIX_DATA_TRUNC, reader.read(100u)) << preparedError();
  EXPECT_EQ(TROBIX_OK, reader.read(100u)) << preparedError();
  EXPECT_EQ(2u + 3u + 4u, reader.fetchedSize());
  EXPECT_EQ(4, prepared->getRowsAffected());
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, reader.read(100u));
  EXPECT_EQ(0, prepared->getRowsAffected());
  reader.close();
  EXPECT_EQ((std::vector<int>{P::MessageType_ExecuteItab, P::MessageType_FetchNextItab, P::MessageType_FetchNextItab}),
            sentTypes());
  EXPECT_EQ((std::vector<int>{P::PartKind_ResultSetID, P::PartKind_FetchSize}), partKindsOf(lastRequest()));

  // In mid-result a close ends the server's result set, once.
  reply = 0;
  VersionedItabReader<ExecuteReadParamData_v0_0> second(*prepared, true, false, &block);
  EXPECT_EQ(TROBIX_DATA_TRUNC, second.read(100u));
  second.close();
  second.close();
  EXPECT_EQ(1u, sentOfType(P::MessageType_CloseResultSet));
  EXPECT_EQ(TROBIX_NOT_OK, second.read(100u));
  EXPECT_EQ(kItabAssertion, prepared->error().getErrorCode());
}

TEST_F(ItabWriterReaderTest, ReaderRefusesAReplyOfAnotherVersionAndKeepsItsState) {
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT A, B FROM T")) << preparedError();
  Chunk chunk(1);
  server.setReplyBuilder(P::MessageType_ExecuteItab, [](const Bytes& r) {
    Bytes reply = chunkWrittenReply(r, true);
    // The version's major number sits at the start of the metadata part's data.
    for (std::size_t at = 0; at + 16 < reply.size(); ++at) {
      if (reply[at] == P::PartKind_Bdx_Reply_Metadata && reply[at + 8] == 13) {
        reply[at + 16] = 1;
        break;
      }
    }
    return reply;
  });
  ExecuteReadParamData_v0_0 block{{0, 0}, &itab, &chunk.area};
  VersionedItabReader<ExecuteReadParamData_v0_0> reader(*prepared, true, false, &block);
  EXPECT_EQ(TROBIX_NOT_OK, reader.read(10u));
  EXPECT_EQ(kItabAssertion, prepared->error().getErrorCode());
  EXPECT_NE(std::string::npos, preparedError().find("major=1 minor=0, but expected major=0 minor=0")) << preparedError();
  EXPECT_EQ(ItabReplyReader::INITIAL, reader.state());
}

}  // namespace
}  // namespace TROBIX
