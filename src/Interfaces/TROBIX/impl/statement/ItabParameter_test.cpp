// The chunk part of a Kuvo table parameter as it leaves the client, in the
// execute and in each ExecQidNextItab refill: its header bytes written out
// by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"
#include "StreamScripts.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;

// A table of two INT columns whose callback refills the area with the next
// two lines until `chunks` chunks went out.
struct TwoLines {
  // The constructor stores the addresses of the members below in itab and descriptor, so an object
  // must stay where it was built: a copy would still point into the original.
  TROBIX_KUVO_ITAB itab{};
  TROBIX_FieldDescriptor fields[2] = {};
  TROBIX_ItabDescriptor descriptor{};
  TROBIX_ShmDescriptor area{};
  std::vector<unsigned char> memory;
  int chunks = 3;
  int next = 1;

  TwoLines() {
    // Two 4-byte integers side by side make the 8-byte line that lsize states, and fillChunk lays
    // out its rows to the same pattern.
    fields[0] = TROBIX_FieldDescriptor{false, KUVO_TYPINT, 0, 4, 0, 0};
    fields[1] = TROBIX_FieldDescriptor{false, KUVO_TYPINT, 0, 4, 4, 1};
    descriptor.lsize = 8;
    descriptor.fcnt = 2;
    descriptor.flist = fields;
    itab.callback.writeChunk = refill;
    itab.itabDescriptor = &descriptor;
    itab.memoryDescriptor = &area;
    itab.userData = this;
  }
  // Rebuilds the whole chunk in place and moves next on by two, so the three calls yield the rows
  // (1,10) (2,20), then (3,30) (4,40), then (5,50) (6,60).
  void fillChunk() {
    // 64 bytes for the chunk header and 16 for two rows of 8, 80 in all; table_seg_offset and
    // table_seg_size must name the same split.
    memory.assign(64 + 16, 0);
    TROBIX_ItabChunkMetadata h{};
    h.row_cnt = 2;
    h.box_complete = true;
    h.string_complete = true;
    h.table_seg_offset = 64;
    h.table_seg_size = 16;
    std::memcpy(memory.data(), &h, sizeof h);
    for (int i = 0; i < 2; ++i, ++next) {
      const std::int32_t values[2] = {next, next * 10};
      std::memcpy(memory.data() + 64 + 8 * i, values, 8);
    }
    // Read after the assign above, which may move the vector's storage.
    area.shmPtr = memory.data();
    area.shmSize = memory.size();
    // chunks falls from 3 to 2, 1 and 0, so the third call is the one that marks the table
    // complete.
    itab.tableComplete = --chunks == 0;
  }
  // Being static, it finds its object through userData, which the constructor set to this.
  static TROBIX_Retcode refill(std::int32_t, TROBIX_KUVO_ITAB* itab, char*, std::size_t) {
    static_cast<TwoLines*>(itab->userData)->fillChunk();
    return TROBIX_OK;
  }
};

// Runs a procedure call with a table of three chunks against the test server, then compares the
// first eight header bytes of the chunk part in each request that carried one.
TEST(ItabParameterChunkPart, CarriesNoArgumentCountInEveryRequest) {
  TestServer::Server::Options options;
  options.itabParameter = true;
  options.bdxEnabled = true;
  TestServer::Procedure procedure{"ITAB_INTO",
                                  {{"T", TestServer::ProcedureParameter::In, "KUVO_ITAB"},
                                   {"N", TestServer::ProcedureParameter::In, "INTEGER"}},
                                  {"INSERT INTO L VALUES (?1, ?2)"}};
  procedure.kuvo = std::make_shared<TestServer::KuvoScript>();
  options.procedures.push_back(procedure);
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());
  ConnectionOnServer client;
  ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "1"}})) << client.errorText();
  Statement* direct = createStatement(*client.connection);
  ASSERT_NE(nullptr, direct);
  ASSERT_EQ(TROBIX_OK, direct->execute("CREATE TABLE L (K INT, V INT)", -3, TROBIX_StringEncodingType::Ascii, true))
      << client.errorText(direct->error());
  void* memory = client.connection->allocator.allocate(sizeof(PreparedStatement));
  // Built in memory of the connection's allocator, so the deleter runs the destructor by hand and
  // returns the block there. Declared after client, it is destroyed while the connection still
  // exists.
  std::unique_ptr<PreparedStatement, void (*)(PreparedStatement*)> prepared(
      new (memory) PreparedStatement(*client.connection), [](PreparedStatement* p) {
        // Fetched before the destructor runs, because p cannot be asked for its connection
        // afterwards.
        Connection& connection = *p->getConnection();
        p->~PreparedStatement();
        connection.allocator.deallocate(p);
      });
  ASSERT_EQ(TROBIX_OK, prepared->prepare("CALL ITAB_INTO(?, ?)", -3, TROBIX_StringEncodingType::Ascii))
      << client.errorText(prepared->error());
  TwoLines lines;
  std::int32_t other = 5;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_KUVO_ITAB, &lines.itab, nullptr,
                                               sizeof lines.itab, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT4, &other, nullptr, 4, 0, 0, false));
  // The first chunk has to be in the area before the execute; the callback then supplies the other
  // two.
  lines.fillChunk();
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << client.errorText(prepared->error());

  std::vector<Bytes> sent;
  for (const Bytes& r : server.requests(0)) {
    const int type = TestServer::messageTypeOf(r);
    if (type == P::MessageType_Execute || type == P::MessageType_ExecQidNextItab) sent.push_back(r);
  }
  // One execute with the first chunk and two refills.
  ASSERT_EQ(3u, sent.size());
  // kind 56, attributes (first 4, last 1), argument count 0 (2 bytes), big
  // argument count 0 (4 bytes); then the buffer length.
  const Bytes expected[] = {{56, 4, 0, 0, 0, 0, 0, 0}, {56, 0, 0, 0, 0, 0, 0, 0}, {56, 1, 0, 0, 0, 0, 0, 0}};
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const std::size_t at = partOffsetOf(sent[i], P::PartKind_Itab_ResultChunk);
    // Fatal, since the iterator arithmetic below must not start from npos.
    ASSERT_NE(std::string::npos, at) << "request " << i;
    EXPECT_EQ(expected[i], Bytes(sent[i].begin() + static_cast<long>(at), sent[i].begin() + static_cast<long>(at + 8)))
        << "request " << i;
    // The buffer length is the 8-byte length word plus the chunk it counts.
    const Bytes data = partDataOf(sent[i], P::PartKind_Itab_ResultChunk);
    // The copy below reads eight bytes, so a shorter part has to stop the test here.
    ASSERT_GE(data.size(), 8u);
    std::uint64_t n = 0;
    std::memcpy(&n, data.data(), sizeof n);
    EXPECT_EQ(data.size(), 8 + n) << "request " << i;
  }
  releaseStatement(*client.connection, direct);
  server.stop();
}

}  // namespace
}  // namespace TROBIX
