// One whole session scripted from logon to disconnect, as a client runs it.
#include <gtest/gtest.h>

#include <memory>

#include "ScriptedClient.hpp"
#include "TestServer.hpp"
#include "TestServerFixture.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"

namespace TestServer {
namespace {

namespace P = Communication::Protocol;

using SessionTest = TestServerFixture;

// Fields of one row (INT id, NVARCHAR name, DECIMAL id.50) as a client sends them.
Bytes parameterRow(unsigned id) {
  const std::string name = "n" + std::to_string(id);
  const unsigned cents = id * 100 + 50;
  Bytes row = cat(Bytes{0x03}, le32(id));
  row = cat(row, cat(Bytes{0x0B, static_cast<unsigned char>(name.size())}, Bytes(name.begin(), name.end())));
  // Decimal128: the coefficient in the low bits, exponent -2 biased to 6174.
  row = cat(row, cat(Bytes{0x05}, cat(le32(cents), Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0x30})));
  return row;
}

// The same row as the server sends it back (INT with its indicator; the
// decimal without the trailing zero of its fraction, exponent -1).
Bytes resultRow(unsigned id) {
  const std::string name = "n" + std::to_string(id);
  Bytes row = cat(Bytes{0x01}, le32(id));
  row = cat(row, cat(Bytes{static_cast<unsigned char>(name.size())}, Bytes(name.begin(), name.end())));
  return cat(row, cat(le32(id * 10 + 5), Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3E, 0x30}));
}

TEST_F(SessionTest, LogonToDisconnect) {
  std::unique_ptr<ScriptedClient> client(new ScriptedClient(server.port(0)));
  Summary s = summarize(client->logon("SYSTEM", "Manager1"));
  ASSERT_TRUE(s.valid);
  ASSERT_EQ(0, s.errorCode);
  ASSERT_NE(0u, client->sessionId());

  // DDL outside autocommit.
  s = summarize(client->executeDirect("CREATE TABLE S (ID INT PRIMARY KEY, NAME NVARCHAR(20), AMOUNT DECIMAL(18,2))",
                                      false));
  EXPECT_EQ(0, s.errorCode);
  EXPECT_EQ(P::FunctionCode_DDL, s.functionCode);
  EXPECT_TRUE(s.writeStarted);

  // INSERT prepared with parameters: 25 rows in one Execute, then Commit.
  Bytes reply = client->prepare("INSERT INTO S VALUES (?, ?, ?)");
  const std::uint64_t insert = statementIdOf(reply);
  ASSERT_NE(0u, insert);
  P::ReplySegment segment = firstSegment(reply);
  P::ParameterMetadataPart metadata(segment.FindPart(P::PartKind_ParameterMetaData));
  ASSERT_EQ(3, metadata.getArgumentCount());
  const int codes[] = {3, 11, 5};
  for (int i = 0; i < 3; ++i) {
    P::RawParameterMetaData record;
    ASSERT_EQ(P::PI_OK, metadata.getParameterMetaData(i, record));
    EXPECT_EQ(codes[i], record.m_datatype) << i;
  }
  Bytes rows;
  for (unsigned id = 1; id <= 25; ++id) rows = cat(rows, parameterRow(id));
  s = summarize(client->execute(insert, rows, 25, false));
  EXPECT_EQ(0, s.errorCode);
  EXPECT_EQ(P::FunctionCode_Insert, s.functionCode);
  EXPECT_EQ(25, s.rowsAffectedEntries);
  EXPECT_EQ(1, s.rowsAffected);
  EXPECT_FALSE(s.writeStarted);  // flagged once, on the DDL
  s = summarize(client->simple(P::MessageType_Commit));
  EXPECT_EQ(P::FunctionCode_Commit, s.functionCode);
  EXPECT_TRUE(s.committed);

  // A row inserted and rolled back is gone.
  s = summarize(client->execute(insert, parameterRow(26), 1, false));
  EXPECT_EQ(1, s.rowsAffected);
  EXPECT_TRUE(s.writeStarted);
  s = summarize(client->simple(P::MessageType_Rollback));
  EXPECT_EQ(P::FunctionCode_Rollback, s.functionCode);
  EXPECT_TRUE(s.rolledBack);

  // SELECT fetched in chunks of 10: 10, 10, then the last 5 with LastPacket.
  reply = client->executeDirect("SELECT * FROM S ORDER BY ID", false, 10);
  const std::uint64_t cursor = resultSetIdOf(reply);
  s = summarize(reply);
  EXPECT_EQ(P::FunctionCode_Select, s.functionCode);
  Bytes expected;
  for (unsigned id = 1; id <= 10; ++id) expected = cat(expected, resultRow(id));
  EXPECT_EQ(10, s.rows);
  EXPECT_FALSE(s.last);
  EXPECT_EQ(expected, s.data);
  s = summarize(client->fetch(P::MessageType_FetchNext, cursor, 10));
  EXPECT_EQ(10, s.rows);
  EXPECT_FALSE(s.last);
  s = summarize(client->fetch(P::MessageType_FetchNext, cursor, 10));
  expected.clear();
  for (unsigned id = 21; id <= 25; ++id) expected = cat(expected, resultRow(id));
  EXPECT_EQ(5, s.rows);
  EXPECT_TRUE(s.last);
  EXPECT_TRUE(s.closed);
  EXPECT_EQ(expected, s.data);

  // Disconnect: an empty reply, then the server closes the connection.
  s = summarize(client->simple(P::MessageType_Disconnect));
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(0, s.errorCode);
  EXPECT_TRUE(client->executeDirect("SELECT 1 FROM S", true).empty());

  // Another session sees the committed rows and not the rolled-back one.
  std::unique_ptr<ScriptedClient> other = logOn(server, 0);
  s = summarize(other->executeDirect("SELECT COUNT(*) FROM S", true));
  EXPECT_EQ(cat(Bytes{0x01}, cat(le32(25), le32(0))), s.data);  // BIGINT
}

}  // namespace
}  // namespace TestServer
