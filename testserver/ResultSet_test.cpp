// Result sets of the loopback server: metadata, classic rows of each type,
// and forward-only cursors served chunk by chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ScriptedClient.hpp"
#include "TestServer.hpp"
#include "TestServerFixture.hpp"
#include "Types.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace TestServer {
namespace {

namespace P = Communication::Protocol;


using ResultSetTest = TestServerFixture;

TEST_F(ResultSetTest, MetadataEntryWithItsNames) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  client->executeDirect("CREATE TABLE G (I INT)", true);
  client->executeDirect("INSERT INTO G VALUES (1)", true);
  Bytes reply = client->executeDirect("SELECT I FROM G", true);
  P::ReplySegment segment = firstSegment(reply);
  ASSERT_TRUE(segment.isValid());
  EXPECT_EQ(P::FunctionCode_Select, segment.GetFunctionCode());
  P::Part metadata = segment.FindPart(P::PartKind_ResultSetMetadata);
  EXPECT_EQ(1, metadata.getArgumentCount());
  const Bytes expected = {
      0x02, 0x03, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,  // nullable, INT, fraction 0, length 10, offset 0
      0x00, 0x00, 0x00, 0x00,                          // table name at 0
      0x02, 0x00, 0x00, 0x00,                          // schema name at 2
      0x09, 0x00, 0x00, 0x00,                          // column name at 9
      0x09, 0x00, 0x00, 0x00,                          // display name: the same name, stored once
      0x01, 'G', 0x06, 'S', 'Y', 'S', 'T', 'E', 'M', 0x01, 'I'};
  EXPECT_EQ(expected, dataOf(metadata));
}

// A name goes into the metadata with a one-byte length: a label of 256
// bytes or more is refused, directly or at prepare, as too long an
// identifier; one of 255 bytes goes out whole.
TEST_F(ResultSetTest, ColumnLabelLongerThanItsLengthByteIsRefused) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  for (const std::size_t length : {std::size_t{255}, std::size_t{256}, std::size_t{600}}) {
    for (const bool prepared : {false, true}) {
      SCOPED_TRACE(testing::Message() << length << (prepared ? " prepared" : " direct"));
      const std::string label(length, 'L');
      const std::string sql = "SELECT 1 AS \"" + label + "\" FROM DUMMY";
      Bytes reply = prepared ? client->prepare(sql) : client->executeDirect(sql, true);
      const P::ReplySegment segment = firstSegment(reply);
      ASSERT_TRUE(segment.isValid());
      const P::Part error = segment.FindPart(P::PartKind_Error);
      const P::Part metadata = segment.FindPart(P::PartKind_ResultSetMetadata);
      if (length > 255) {
        ASSERT_TRUE(error.isValid());
        EXPECT_EQ(257, error.getInt4(0));
        EXPECT_FALSE(metadata.isValid());
      } else {
        EXPECT_FALSE(error.isValid());
        ASSERT_TRUE(metadata.isValid());
        // The label closes the name area: its length byte, then its bytes.
        const Bytes data = dataOf(metadata);
        ASSERT_GE(data.size(), length + 1);
        EXPECT_EQ(length, data[data.size() - length - 1]);
        EXPECT_EQ(label, std::string(data.end() - static_cast<long>(length), data.end()));
      }
    }
  }
}

TEST_F(ResultSetTest, ClassicRowBytes) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  client->executeDirect(
      "CREATE TABLE R (I INT, N INT, D DECIMAL(18,2), V VARCHAR(300), TS TIMESTAMP, B BOOLEAN)", true);
  client->executeDirect("INSERT INTO R VALUES (42, NULL, '1234.50', '" + std::string(300, 'a') +
                            "', '2024-02-29 13:45:30.1234567', 1)",
                        true);
  const Summary c = summarize(client->executeDirect("SELECT * FROM R", true));
  ASSERT_EQ(1, c.rows);
  Bytes expected = {0x01, 0x2A, 0x00, 0x00, 0x00,  // INT 42
                    0x00,                          // NULL INT
                    // DECIMAL 12345 x 10^-1 (1234.50 without its trailing zero): coefficient low
                    // word, then exponent 6175 << 49
                    0x39, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3E, 0x30,
                    0xF6, 0x2C, 0x01};  // 300 bytes follow
  expected = cat(expected, Bytes(300, 'a'));
  // LONGDATE: day 738946 x 864000000000 + 495301234567 ticks + 1 = 638449839301234568
  expected = cat(expected, Bytes{0x88, 0x8F, 0x74, 0x06, 0xBF, 0x3A, 0xDC, 0x08});
  // BOOLEAN true: TINYINT 1 below data format 7, where the client reads no BOOLEAN.
  expected = cat(expected, Bytes{0x01, 0x01});
  EXPECT_EQ(expected, c.data);
  EXPECT_TRUE(c.last);
  EXPECT_TRUE(c.closed);
}

struct TypeCase {
  const char* declared;
  const char* literal;
  int code;
  int length;
  int fraction;
  Bytes value;
  Bytes null;
};

TEST_F(ResultSetTest, TypeTable) {
  const Bytes ff4 = {0xFF, 0xFF, 0xFF, 0xFF};
  const Bytes decimalNull = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x70};
  const TypeCase kCases[] = {
      {"TINYINT", "7", 1, 3, 0, {0x01, 0x07}, {0x00}},
      {"SMALLINT", "-2", 2, 5, 0, {0x01, 0xFE, 0xFF}, {0x00}},
      {"INTEGER", "5", 3, 10, 0, {0x01, 0x05, 0, 0, 0}, {0x00}},
      {"BIGINT", "1099511627776", 4, 19, 0, {0x01, 0, 0, 0, 0, 0x00, 0x01, 0, 0}, {0x00}},
      {"DECIMAL(10,3)", "'1.5'", 5, 10, 3, {0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3E, 0x30}, decimalNull},
      {"DECIMAL", "2", 5, 34, 32767, {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x30}, decimalNull},
      {"REAL", "1.5", 6, 7, 0, {0x00, 0x00, 0xC0, 0x3F}, ff4},
      {"DOUBLE", "0.5", 7, 15, 0, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}, Bytes(8, 0xFF)},
      {"CHAR(3)", "'ab'", 8, 3, 0, {0x02, 'a', 'b'}, {0xFF}},
      {"VARCHAR(20)", "'ab'", 9, 20, 0, {0x02, 'a', 'b'}, {0xFF}},
      {"NCHAR(4)", "'ab'", 10, 4, 0, {0x02, 'a', 'b'}, {0xFF}},
      {"NVARCHAR(30)", "'\xC3\xA4'", 11, 30, 0, {0x02, 0xC3, 0xA4}, {0xFF}},
      // Supplementary characters go out in CESU-8 (TEXT is a LOB, see below).
      {"NVARCHAR(5)", "'\xF0\x9F\x98\x80'", 11, 5, 0, {0x06, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, {0xFF}},
      {"VARBINARY(8)", "X'0102'", 13, 8, 0, {0x02, 0x01, 0x02}, {0xFF}},
      {"BINARY(4)", "X'0102'", 12, 4, 0, {0x02, 0x01, 0x02}, {0xFF}},
      // Digits written as text stay the bytes written.
      {"BINARY(3)", "'007'", 12, 3, 0, {0x03, '0', '0', '7'}, {0xFF}},
      // The length has 16 signed bits: a longer column reports 32767 (FF 7F).
      {"VARCHAR(40000)", "'ab'", 9, 32767, 0, {0x02, 'a', 'b'}, {0xFF}},
      {"BOOLEAN", "0", 1, 3, 0, {0x01, 0x00}, {0x00}},  // TINYINT below data format 7
      {"DATE", "'2024-02-29'", 63, 10, 0, {0x83, 0x46, 0x0B, 0x00}, {0xDE, 0xB9, 0x37, 0x00}},
      {"TIME", "'13:45:30'", 64, 8, 0, {0x7B, 0xC1, 0x00, 0x00}, {0x82, 0x51, 0x01, 0x00}},
      {"SECONDDATE", "'2024-02-29 13:45:30'", 62, 19, 0, {0x7B, 0x24, 0x75, 0xDD, 0x0E, 0, 0, 0},
       {0x81, 0xDB, 0x88, 0x77, 0x49, 0x00, 0x00, 0x00}},
      {"TIMESTAMP", "'0001-01-01 00:00:00'", 61, 27, 0, {0x01, 0, 0, 0, 0, 0, 0, 0},
       {0x01, 0xC0, 0x0A, 0x49, 0x08, 0x2A, 0xCA, 0x2B}},
  };
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  int n = 0;
  for (const TypeCase& c : kCases) {
    SCOPED_TRACE(c.declared);
    const std::string table = "T" + std::to_string(n++);
    client->executeDirect("CREATE TABLE " + table + " (K INT, X " + c.declared + ")", true);
    client->executeDirect("INSERT INTO " + table + " VALUES (1, " + c.literal + ")", true);
    client->executeDirect("INSERT INTO " + table + " VALUES (2, NULL)", true);
    Bytes reply = client->executeDirect("SELECT X FROM " + table + " ORDER BY K", true);
    P::ReplySegment segment = firstSegment(reply);
    ASSERT_TRUE(segment.isValid());
    P::ResultSetMetaDataPart metadata(segment.FindPart(P::PartKind_ResultSetMetadata));
    P::RawResultSetMetaData record;
    ASSERT_EQ(P::PI_OK, metadata.getColumnMetaData(0, record));
    const Bytes raw = dataOf(metadata);
    EXPECT_EQ(c.code, raw[1]);
    EXPECT_EQ(c.fraction, raw[2] | raw[3] << 8);
    EXPECT_EQ(c.length, raw[4] | raw[5] << 8);
    const Summary chunk = summarize(reply);
    EXPECT_EQ(2, chunk.rows);
    EXPECT_EQ(cat(c.value, c.null), chunk.data);
  }
}

// At data format 7 a BOOLEAN column goes out with its own code, length 1,
// and one byte a value; the option byte of each column says whether the
// table lets it be NULL (bit 1) or not (bit 0).
TEST_F(ResultSetTest, BooleanAtDataFormat7AndNullability) {
  std::unique_ptr<ScriptedClient> client(new ScriptedClient(server.port(0), false, 5000));
  ScriptedClient::ConnectRequest connect;
  connect.dataFormat = 7;
  client->logon("SYSTEM", "Manager1", connect);
  client->executeDirect("CREATE TABLE BN (K INT PRIMARY KEY, B BOOLEAN NOT NULL, O BOOLEAN)", true);
  client->executeDirect("INSERT INTO BN VALUES (1, TRUE, NULL), (2, FALSE, TRUE)", true);
  Bytes reply = client->executeDirect("SELECT K, B, O, K + 1 FROM BN ORDER BY K", true);
  P::ReplySegment segment = firstSegment(reply);
  ASSERT_TRUE(segment.isValid());
  const Bytes raw = dataOf(segment.FindPart(P::PartKind_ResultSetMetadata));
  ASSERT_GE(raw.size(), 4u * 24u);
  const struct {
    unsigned char options, code, length;
  } kColumns[] = {{0x01, 3, 10}, {0x01, 28, 1}, {0x02, 28, 1}, {0x02, 4, 19}};
  for (std::size_t c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(kColumns[c].options, raw[24 * c]);
    EXPECT_EQ(kColumns[c].code, raw[24 * c + 1]);
    EXPECT_EQ(kColumns[c].length, raw[24 * c + 4] | raw[24 * c + 5] << 8);
  }
  // INT with its indicator, B, O (NULL is byte 1 by default), BIGINT with its indicator.
  const Bytes expected = {0x01, 0x01, 0, 0, 0, 0x02, 0x01, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0,
                          0x01, 0x02, 0, 0, 0, 0x00, 0x02, 0x01, 0x03, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(expected, summarize(reply).data);
}

TEST(ResultSetLevels, DataFormatLevelsChooseTheCodes) {
  const struct {
    int level;
    int boolean, date, time, timestamp, seconddate, text;
  } kCases[] = {
      // BOOLEAN only at data format 7, the first the client reads it at;
      // TEXT, a character LOB, as NCLOB where the client takes no TEXT parameter.
      {0, 1, 14, 15, 16, 16, 26}, {1, 1, 14, 15, 61, 62, 51}, {2, 1, 14, 15, 61, 62, 51},  {3, 1, 63, 64, 61, 62, 51},
      {4, 1, 63, 64, 61, 62, 51}, {6, 1, 63, 64, 61, 62, 51}, {7, 28, 63, 64, 61, 62, 51}, {8, 1, 63, 64, 61, 62, 51},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(c.boolean, columnTypeOf("BOOLEAN", c.level).code);
    EXPECT_EQ(c.date, columnTypeOf("DATE", c.level).code);
    EXPECT_EQ(c.date, columnTypeOf("DAYDATE", c.level).code);
    EXPECT_EQ(c.time, columnTypeOf("TIME", c.level).code);
    EXPECT_EQ(c.time, columnTypeOf("SECONDTIME", c.level).code);
    EXPECT_EQ(c.timestamp, columnTypeOf("TIMESTAMP", c.level).code);
    EXPECT_EQ(c.seconddate, columnTypeOf("SECONDDATE", c.level).code);
    EXPECT_EQ(c.text, columnTypeOf("TEXT", c.level).code);
  }
  // Legacy fields: year with bit 15, month - 1, day; hour with bit 7, minute,
  // 30123 milliseconds of the minute; then BOOLEAN as TINYINT 1.
  Server::Options options;
  options.dataFormatLevel = 0;
  Server server(options);
  ASSERT_TRUE(server.start());
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  client->executeDirect("CREATE TABLE L (T TIMESTAMP, B BOOLEAN)", true);
  client->executeDirect("INSERT INTO L VALUES ('2024-02-29 13:45:30.1234567', 1)", true);
  EXPECT_EQ((Bytes{0xE8, 0x87, 0x01, 0x1D, 0x8D, 0x2D, 0xAB, 0x75, 0x01, 0x01}),
            summarize(client->executeDirect("SELECT T, B FROM L", true)).data);
}

// TEXT is a character LOB: a value of any size leaves as a descriptor and
// is read by locator, never refused as a row larger than the packet.
TEST_F(ResultSetTest, TextIsACharacterLobOfAnySize) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  client->executeDirect("CREATE TABLE TX (K INT, X TEXT)", true);
  // 4 MiB of "ab", then 'Z' and the euro sign (3 bytes, one code unit).
  ASSERT_EQ(1, summarize(client->executeDirect(
                             "INSERT INTO TX VALUES (1, replace(hex(zeroblob(2097152)), '00', 'ab') || 'Z\xE2\x82\xAC')",
                             true))
                   .rowsAffected);
  Bytes reply = client->executeDirect("SELECT X FROM TX", true);
  const Summary c = summarize(reply);
  ASSERT_EQ(0, c.errorCode);
  ASSERT_EQ(1, c.rows);
  const Bytes raw = dataOf(firstSegment(reply).FindPart(P::PartKind_ResultSetMetadata));
  ASSERT_GE(raw.size(), 24u);
  EXPECT_EQ(51, raw[1]);
  ASSERT_GE(c.data.size(), 32u);
  const auto le = [&](std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | c.data[at + static_cast<std::size_t>(i)];
    return v;
  };
  EXPECT_EQ(3, c.data[0]);               // a character LOB
  EXPECT_EQ(4194306u, le(4, 8));         // code units
  EXPECT_EQ(4194308u, le(12, 8));        // bytes
  unsigned char locator[8];
  for (int i = 0; i < 8; ++i) locator[i] = c.data[20 + static_cast<std::size_t>(i)];
  // The last two characters, read by the locator.
  Bytes read = client->roundTrip(client->request(P::MessageType_ReadLOB, [&](P::RequestSegment& segment) {
    P::ReadLOBRequestPart part = segment.addReadLOBPart();
    ASSERT_EQ(P::PI_OK, part.addLOBRequest(locator, 4194305, 2));
    segment.ClosePart(part);
  }));
  P::ReadLOBReplyPart answer(firstSegment(read).FindPart(P::PartKind_ReadLOBReply));
  ASSERT_TRUE(answer.isValid());
  unsigned length = 0;
  const unsigned char* chunk = answer.GetLOBData(length);
  ASSERT_NE(nullptr, chunk);
  EXPECT_EQ((Bytes{'Z', 0xE2, 0x82, 0xAC}), Bytes(chunk, chunk + length));
}

TEST_F(ResultSetTest, ExpressionsTakeTheirFirstValuesType) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  Bytes reply = client->executeDirect("SELECT 1, 2.5, 'x', X'01', NULL", true);
  P::ReplySegment segment = firstSegment(reply);
  ASSERT_TRUE(segment.isValid());
  const Bytes raw = dataOf(segment.FindPart(P::PartKind_ResultSetMetadata));
  ASSERT_GE(raw.size(), 5u * 24u);
  // BIGINT and DECIMAL by their text; NVARCHAR, VARBINARY, NVARCHAR by their value.
  const int expected[] = {4, 5, 11, 13, 11};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(expected[i], raw[static_cast<std::size_t>(24 * i + 1)]) << i;
}

// A value beyond its column's type never gets in: the write is refused with
// the overflow (which a read of such a value would report as well).
TEST_F(ResultSetTest, ValuesOutsideTheirWireRangeAreRefused) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  client->executeDirect("CREATE TABLE W (A INT, B TINYINT)", true);
  EXPECT_EQ(314, summarize(client->executeDirect("INSERT INTO W VALUES (1099511627776, 1)", true)).errorCode);
  client->executeDirect("INSERT INTO W VALUES (1, 1)", true);
  EXPECT_EQ(314, summarize(client->executeDirect("UPDATE W SET A = 1, B = 256", true)).errorCode);
  EXPECT_EQ((Bytes{0x01, 0x01}), summarize(client->executeDirect("SELECT B FROM W", true)).data);
  client->executeDirect("UPDATE W SET B = '1.5E+2'", true);
  EXPECT_EQ((Bytes{0x01, 0x96}), summarize(client->executeDirect("SELECT B FROM W", true)).data);
}

struct CursorCase {
  int rows;
  int fetchSize;
  std::vector<int> chunks;  // rows per reply up to the one with LastPacket
};

TEST_F(ResultSetTest, ForwardCursorsChunkByChunk) {
  const CursorCase kCases[] = {
      {0, 10, {0}}, {10, 10, {10}}, {11, 10, {10, 1}}, {25, 10, {10, 10, 5}}, {3, 1, {1, 1, 1}},
  };
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  client->executeDirect("CREATE TABLE F (A INT)", true);
  int inserted = 0;
  for (const CursorCase& c : kCases) {
    SCOPED_TRACE(c.rows);
    for (; inserted < c.rows; ++inserted) client->executeDirect("INSERT INTO F VALUES (" + std::to_string(inserted) + ")", true);
    client->executeDirect("DELETE FROM F WHERE A >= " + std::to_string(c.rows), true);
    inserted = c.rows;
    Bytes first = client->executeDirect("SELECT A FROM F ORDER BY A", true, c.fetchSize);
    const std::uint64_t id = resultSetIdOf(first);
    EXPECT_NE(0u, id);
    Summary chunk = summarize(first);
    int seen = 0;
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      if (i > 0) chunk = summarize(client->fetch(P::MessageType_FetchNext, id, c.fetchSize));
      EXPECT_EQ(c.chunks[i], chunk.rows) << "chunk " << i;
      const bool lastChunk = i + 1 == c.chunks.size();
      EXPECT_EQ(lastChunk, chunk.last) << "chunk " << i;
      EXPECT_EQ(lastChunk, chunk.closed) << "chunk " << i;
      EXPECT_EQ(c.rows == 0, chunk.notFound);
      for (int r = 0; r < chunk.rows; ++r, ++seen) {
        ASSERT_GE(chunk.data.size(), static_cast<std::size_t>(5 * r + 5));
        EXPECT_EQ(seen, chunk.data[static_cast<std::size_t>(5 * r + 1)]);
      }
    }
    EXPECT_EQ(c.rows, seen);
    // The cursor closed with its last row: a further fetch is an error, not
    // an empty end a client would take for more of its rows.
    const Summary after = summarize(client->fetch(P::MessageType_FetchNext, id, c.fetchSize));
    EXPECT_NE(0, after.errorCode);
    EXPECT_FALSE(after.resultPart);
  }
}

// Decimal and date texts are read once per column while rows repeat them:
// each row still gives what its value gives when served alone, also where a
// text of the same length follows.
TEST_F(ResultSetTest, RepeatedValuesGiveTheirOwnBytes) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  client->executeDirect("CREATE TABLE K (N INT, D DECIMAL(18,2), T TIMESTAMP)", true);
  const char* const kValues[] = {"'1.25', '2024-02-29 13:45:30'", "'1.25', '2024-02-29 13:45:30'",
                                 "'1.26', '2024-02-29 13:45:31'", "'1.25', '2024-02-29 13:45:30'",
                                 "NULL, NULL",                    "'1.25', '2024-02-29 13:45:30'"};
  int n = 0;
  for (const char* v : kValues)
    client->executeDirect("INSERT INTO K VALUES (" + std::to_string(n++) + ", " + v + ")", true);
  const Summary all = summarize(client->executeDirect("SELECT D, T FROM K ORDER BY N", true, 100));
  ASSERT_EQ(n, all.rows);
  Bytes alone;
  for (int i = 0; i < n; ++i) {
    const Summary one =
        summarize(client->executeDirect("SELECT D, T FROM K WHERE N = " + std::to_string(i), true, 100));
    ASSERT_EQ(1, one.rows);
    alone = cat(alone, one.data);
  }
  EXPECT_EQ(alone, all.data);
}

// Rows go straight into the reply while they fit; the one that does not is
// taken back and opens the next chunk. Rows of many sizes against the 1 MiB
// reply: every row once, in order, byte for byte.
TEST_F(ResultSetTest, ChunksCappedByThePacketSizeLoseNoRow) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0, 60000);
  client->executeDirect("CREATE TABLE P (A INT, V VARCHAR(8000))", true);
  const int kRows = 700;
  client->executeDirect(
      "INSERT INTO P WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < " +
          std::to_string(kRows - 1) + ") SELECT x, substr(replace(hex(zeroblob(4000)), '0', char(97 + x % 26)), 1, " +
          "1000 + (x * 613) % 7000) FROM c",
      true);
  Bytes expected;
  for (int x = 0; x < kRows; ++x) {
    const unsigned length = 1000 + static_cast<unsigned>(x * 613 % 7000);
    const Bytes head = cat(cat(Bytes{0x01}, le32(static_cast<unsigned>(x))), cat(Bytes{0xF6}, le16(length)));
    expected.insert(expected.end(), head.begin(), head.end());
    expected.insert(expected.end(), length, static_cast<unsigned char>('a' + x % 26));
  }
  Bytes reply = client->executeDirect("SELECT A, V FROM P ORDER BY A", true, 100000);
  const std::uint64_t id = resultSetIdOf(reply);
  Bytes received;
  int rows = 0;
  int chunks = 0;
  for (;;) {
    const Summary chunk = summarize(reply);
    ASSERT_TRUE(chunk.resultPart);
    ASSERT_GT(chunk.rows, 0);
    ++chunks;
    rows += chunk.rows;
    received.insert(received.end(), chunk.data.begin(), chunk.data.end());
    if (chunk.last) break;
    ASSERT_LT(chunks, 20);
    reply = client->fetch(P::MessageType_FetchNext, id, 100000);
  }
  EXPECT_GE(chunks, 3);
  EXPECT_EQ(kRows, rows);
  EXPECT_TRUE(expected == received) << "the rows differ from the first differing byte on";
}

TEST_F(ResultSetTest, ChunkBeyondTheSixteenBitCount) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  client->executeDirect("CREATE TABLE L (A INT)", true);
  client->executeDirect(
      "INSERT INTO L WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 32768) SELECT x FROM c",
      true);
  Bytes reply = client->executeDirect("SELECT A FROM L", true, 40000);
  P::ReplySegment segment = firstSegment(reply);
  ASSERT_TRUE(segment.isValid());
  P::Part part = segment.FindPart(P::PartKind_ResultSet);
  EXPECT_EQ(32768, part.getArgumentCount());
  const unsigned char* header = reinterpret_cast<const unsigned char*>(part.GetRawPart());
  EXPECT_EQ(0xFF, header[2]);  // -1 in the 16-bit field
  EXPECT_EQ(0xFF, header[3]);
  EXPECT_EQ((Bytes{0x00, 0x80, 0x00, 0x00}), Bytes(header + 4, header + 8));
  EXPECT_TRUE(part.isLastPart());
}

TEST_F(ResultSetTest, CloseResultSetEndsTheCursor) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  client->executeDirect("CREATE TABLE C (A INT)", true);
  for (int i = 0; i < 5; ++i) client->executeDirect("INSERT INTO C VALUES (" + std::to_string(i) + ")", true);
  Bytes first = client->executeDirect("SELECT A FROM C", true, 2);
  const std::uint64_t id = resultSetIdOf(first);
  EXPECT_FALSE(summarize(first).last);
  Summary closed = summarize(client->closeResultSet(id));
  EXPECT_TRUE(closed.valid);
  EXPECT_EQ(0, closed.errorCode);
  const Summary after = summarize(client->fetch(P::MessageType_FetchNext, id, 2));
  EXPECT_NE(0, after.errorCode);
  EXPECT_FALSE(after.resultPart);
  // Unknown ids answer success.
  EXPECT_EQ(0, summarize(client->closeResultSet(12345)).errorCode);
}

// The first value of each row of a chunk of one INT column.
std::vector<int> valuesOf(const Bytes& reply) {
  Bytes copy = reply;
  P::ReplySegment segment = firstSegment(copy);
  std::vector<int> out;
  P::Part part = segment.isValid() ? segment.FindPart(P::PartKind_ResultSet) : P::Part();
  const Bytes data = dataOf(part);
  for (std::size_t i = 0; i + 5 <= data.size(); i += 5) out.push_back(data[i + 1] | data[i + 2] << 8);
  return out;
}

TEST_F(ResultSetTest, ScrollInsensitiveCursor) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  client->executeDirect("CREATE TABLE S (A INT)", true);
  client->executeDirect(
      "INSERT INTO S WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 25) SELECT x FROM c",
      true);
  Bytes first = client->executeDirect("SELECT A FROM S ORDER BY A", true, 10, true);
  const std::uint64_t id = resultSetIdOf(first);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), valuesOf(first));
  EXPECT_FALSE(summarize(first).closed);

  const struct {
    const char* what;
    P::MessageTypeEnum type;
    long position;
    int size;
    std::vector<int> rows;
    bool last;
  } kSteps[] = {
      {"absolute 5", P::MessageType_FetchAbsolute, 5, 3, {5, 6, 7}, false},
      {"relative 2 from 5", P::MessageType_FetchRelative, 2, 2, {7, 8}, false},
      {"next after 8", P::MessageType_FetchNext, 0, 2, {9, 10}, false},
      {"absolute -3", P::MessageType_FetchAbsolute, -3, 10, {23, 24, 25}, true},
      {"past the end", P::MessageType_FetchAbsolute, 26, 10, {}, true},
      {"next past the end", P::MessageType_FetchNext, 0, 10, {}, true},
      {"before the start", P::MessageType_FetchAbsolute, -26, 10, {}, false},
      {"first", P::MessageType_FetchFirst, 0, 2, {1, 2}, false},
      {"absolute 25", P::MessageType_FetchAbsolute, 25, 10, {25}, true},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.what);
    const Bytes reply = client->fetch(s.type, id, s.size, s.position);
    EXPECT_EQ(s.rows, valuesOf(reply));
    const Summary c = summarize(reply);
    EXPECT_EQ(s.rows.empty(), c.notFound);
    EXPECT_EQ(s.last, c.last);
    EXPECT_FALSE(c.closed);  // only CloseResultSet ends a scrollable cursor
  }
  EXPECT_EQ(0, summarize(client->closeResultSet(id)).errorCode);
  EXPECT_NE(0, summarize(client->fetch(P::MessageType_FetchFirst, id, 1)).errorCode);
}

}  // namespace
}  // namespace TestServer
