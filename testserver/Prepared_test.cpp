// Prepare with inferred parameter metadata, and execute with parameters
// decoded by their own type codes and converted to their columns' types.
#include <gtest/gtest.h>

#include <memory>

#include "ScriptedClient.hpp"
#include "TestServer.hpp"
#include "TestServerFixture.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace TestServer {
namespace {

namespace P = Communication::Protocol;

using PreparedTest = TestServerFixture;

struct ParameterCase {
  const char* sql;
  std::vector<int> codes;
};

TEST_F(PreparedTest, InferredParameterMetadata) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  client->executeDirect("CREATE TABLE P (A INT, B DECIMAL(18,2), C NVARCHAR(10), D BOOLEAN, E TIMESTAMP)", true);
  client->executeDirect("CREATE TABLE Q (\"FROM\" INT, \"(\" NVARCHAR(5), \"IN\" DECIMAL(18,2), A INT)", true);
  const ParameterCase kCases[] = {
      {"INSERT INTO P (C, A) VALUES (?, ?)", {11, 3}},
      // BOOLEAN travels as TINYINT below data format 7 (the client asks for 6).
      {"INSERT INTO P VALUES (?, ?, ?, ?, ?)", {3, 5, 11, 1, 61}},
      {"UPDATE P SET B = ? WHERE A IN (?, ?) AND C LIKE ?", {5, 3, 3, 11}},
      {"SELECT A FROM P WHERE E >= ? AND ? = A", {61, 3}},
      // Every comparison types its marker, whichever way it is written.
      {"SELECT A FROM P WHERE B == ? AND E LIKE ? AND ? == A", {5, 61, 3}},
      {"SELECT ? FROM P", {11}},
      // The other operand of a comparison or arithmetic types the marker.
      {"SELECT A + ? FROM P WHERE 1 = ? GROUP BY A HAVING SUM(B) < ? AND MAX(E) > ? AND 2 * (A - 1) <> ?",
       {4, 4, 5, 61, 4}},
      {"SELECT ? + ?, ? * 1.5 FROM P WHERE ? = length(C) AND C || ? = 'x'", {11, 11, 5, 11, 11}},
      // A quoted name is a name, whatever it spells: no clause and no
      // parenthesis.
      {"SELECT \"FROM\" FROM Q WHERE \"IN\" = ?", {5}},
      {"INSERT INTO Q (\"(\", A) VALUES (?, ?)", {11, 3}},
  };
  for (const ParameterCase& c : kCases) {
    SCOPED_TRACE(c.sql);
    Bytes reply = client->prepare(c.sql);
    EXPECT_NE(0u, statementIdOf(reply));
    P::ReplySegment segment = firstSegment(reply);
    ASSERT_TRUE(segment.isValid());
    P::ParameterMetadataPart metadata(segment.FindPart(P::PartKind_ParameterMetaData));
    ASSERT_EQ(static_cast<int>(c.codes.size()), metadata.getArgumentCount());
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
      P::RawParameterMetaData record;
      ASSERT_EQ(P::PI_OK, metadata.getParameterMetaData(static_cast<int>(i), record));
      EXPECT_EQ(c.codes[i], record.m_datatype) << i;
      EXPECT_EQ(P::ParameterMode_input, record.m_parameterMode);
    }
  }
  // The DECIMAL parameter carries its column's precision and scale.
  Bytes reply = client->prepare("UPDATE P SET B = ?");
  P::ReplySegment segment = firstSegment(reply);
  P::ParameterMetadataPart metadata(segment.FindPart(P::PartKind_ParameterMetaData));
  P::RawParameterMetaData record;
  ASSERT_EQ(P::PI_OK, metadata.getParameterMetaData(0, record));
  EXPECT_EQ(18, record.m_length);
  EXPECT_EQ(2, record.m_frac);
}

// A marker takes the type of the operand it meets in every form that
// compares it, so a bound 1 finds the rows the literal 1 finds: not only
// plain comparisons but BETWEEN, IN, IS and a marker in parentheses.
TEST_F(PreparedTest, AMarkerComparesAsTheLiteralItStandsFor) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  ASSERT_EQ(0, errorOf(client->executeDirect("CREATE TABLE N (I INT)", true)));
  ASSERT_EQ(0, errorOf(client->executeDirect("INSERT INTO N VALUES (1)", true)));
  ASSERT_EQ(0, errorOf(client->executeDirect("INSERT INTO N VALUES (2)", true)));
  struct Case {
    const char* where;  // with markers; each stands for 1
    std::vector<int> codes;
    int rows;
  };
  const Case kCases[] = {
      {"? BETWEEN 0 AND 2", {4}, 2},
      {"? NOT BETWEEN 2 AND 3", {4}, 2},
      {"1 BETWEEN ? AND 2", {4}, 2},
      {"2 BETWEEN 0 AND (?) + 1", {4}, 2},
      {"I BETWEEN ? AND ?", {3, 3}, 1},
      {"(?) = 1", {4}, 2},
      {"((?)) = 1 AND 1 = (?)", {4, 4}, 2},
      {"? IN (1, 2)", {4}, 2},
      {"? NOT IN (2, 3)", {4}, 2},
      {"1 IN (?, ?)", {4, 4}, 2},
      {"I + 0 IN (?, 3)", {4}, 1},
      {"? IS 1", {4}, 2},
      {"? IS NOT 2", {4}, 2},
      {"1 IS ?", {4}, 2},
  };
  for (const Case& c : kCases) {
    const std::string marked = std::string("SELECT I FROM N WHERE ") + c.where;
    std::string literal = marked;
    for (std::size_t at = literal.find('?'); at != std::string::npos; at = literal.find('?')) literal[at] = '1';
    SCOPED_TRACE(marked);
    EXPECT_EQ(c.rows, summarize(client->executeDirect(literal, true)).rows);
    Bytes prepared = client->prepare(marked);
    const std::uint64_t id = statementIdOf(prepared);
    ASSERT_NE(0u, id);
    P::ReplySegment segment = firstSegment(prepared);
    P::ParameterMetadataPart metadata(segment.FindPart(P::PartKind_ParameterMetaData));
    ASSERT_EQ(static_cast<int>(c.codes.size()), metadata.getArgumentCount());
    Bytes fields;
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
      P::RawParameterMetaData record;
      ASSERT_EQ(P::PI_OK, metadata.getParameterMetaData(static_cast<int>(i), record));
      EXPECT_EQ(c.codes[i], record.m_datatype) << i;
      fields = cat(fields, cat(Bytes{0x03}, le32(1)));  // INTEGER 1
    }
    const Summary s = summarize(client->execute(id, fields, 1, true));
    EXPECT_EQ(0, s.errorCode);
    EXPECT_EQ(c.rows, s.rows);
  }
}

// The parameter's length has 16 signed bits (offset 8 of its 16-byte
// record): a longer column reports the most they hold, 32767.
TEST_F(PreparedTest, ParameterLengthBeyond16BitsReportsTheLargest) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  client->executeDirect("CREATE TABLE PL (V VARCHAR(40000), W VARBINARY(300))", true);
  Bytes reply = client->prepare("INSERT INTO PL VALUES (?, ?)");
  P::ReplySegment segment = firstSegment(reply);
  ASSERT_TRUE(segment.isValid());
  P::ParameterMetadataPart metadata(segment.FindPart(P::PartKind_ParameterMetaData));
  ASSERT_EQ(2, metadata.getArgumentCount());
  const Bytes raw = dataOf(metadata);
  ASSERT_LE(32u, raw.size());
  const struct {
    std::size_t at;
    int code;
    unsigned char length[2];
  } kRecords[] = {{0, 9, {0xFF, 0x7F}}, {16, 13, {0x2C, 0x01}}};
  for (const auto& r : kRecords) {
    SCOPED_TRACE(r.at);
    EXPECT_EQ(r.code, raw[r.at + 1]);
    EXPECT_EQ(r.length[0], raw[r.at + 8]);
    EXPECT_EQ(r.length[1], raw[r.at + 9]);
  }
}

// A parameter whose value goes into a column is nullable as the column is
// (option bit 0 mandatory, bit 1 optional); one only compared may be NULL.
TEST_F(PreparedTest, ParameterNullabilityIsTheTargetColumns) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  client->executeDirect("CREATE TABLE PN (K INT PRIMARY KEY, M INT NOT NULL, O INT)", true);
  const struct {
    const char* sql;
    std::vector<int> options;
  } kCases[] = {
      {"INSERT INTO PN VALUES (?, ?, ?)", {0x01, 0x01, 0x02}},
      {"INSERT INTO PN (O, M) VALUES (?, ?)", {0x02, 0x01}},
      {"UPDATE PN SET M = ?, O = ? WHERE K = ?", {0x01, 0x02, 0x02}},
      {"UPDATE PN SET O = ? WHERE M = ? AND K IN (?, ?)", {0x02, 0x02, 0x02, 0x02}},
      {"SELECT O FROM PN WHERE M = ? OR K < ?", {0x02, 0x02}},
      {"DELETE FROM PN WHERE K = ?", {0x02}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sql);
    Bytes reply = client->prepare(c.sql);
    P::ReplySegment segment = firstSegment(reply);
    ASSERT_TRUE(segment.isValid());
    P::ParameterMetadataPart metadata(segment.FindPart(P::PartKind_ParameterMetaData));
    ASSERT_EQ(static_cast<int>(c.options.size()), metadata.getArgumentCount());
    for (std::size_t i = 0; i < c.options.size(); ++i) {
      P::RawParameterMetaData record;
      ASSERT_EQ(P::PI_OK, metadata.getParameterMetaData(static_cast<int>(i), record));
      EXPECT_EQ(c.options[i], record.m_parameterOptions) << i;
    }
  }
}

TEST_F(PreparedTest, ExecuteWithEachTypeAndManyRows) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  client->executeDirect("CREATE TABLE X (A INT, B DECIMAL(18,2), C NVARCHAR(10), D BOOLEAN, E TIMESTAMP, "
                        "F BIGINT, G DOUBLE, H VARBINARY(4), I DATE)",
                        true);
  const std::uint64_t insert = statementIdOf(client->prepare("INSERT INTO X VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  ASSERT_NE(0u, insert);
  const Bytes row = {
      0x03, 0x07, 0x00, 0x00, 0x00,                                                     // INT 7
      0x05, 0x3A, 0xE2, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0x30,              // DECIMAL 1234.50
      0x0B, 0x07, 'x', 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80,                              // NVARCHAR in CESU-8
      0x1C, 0x02,                                                                       // BOOLEAN true
      0x3D, 0x88, 0x8F, 0x74, 0x06, 0xBF, 0x3A, 0xDC, 0x08,                             // LONGDATE
      0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,                             // BIGINT 2^40
      0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,                             // DOUBLE 1.5
      0x0D, 0x02, 0xAB, 0xCD,                                                           // VARBINARY
      0x3F, 0x83, 0x46, 0x0B, 0x00,                                                     // DAYDATE 2024-02-29
  };
  Bytes reply = client->execute(insert, cat(row, row), 2, false);
  EXPECT_EQ(0, errorOf(reply));
  P::ReplySegment segment = firstSegment(reply);
  ASSERT_TRUE(segment.isValid());
  P::Part affected = segment.FindPart(P::PartKind_RowsAffected);
  ASSERT_EQ(2, affected.getArgumentCount());  // one entry per row
  EXPECT_EQ(1, affected.getInt4(0));
  EXPECT_EQ(1, affected.getInt4(4));
  EXPECT_EQ(0, errorOf(client->simple(P::MessageType_Commit)));

  // Read back as the server sends rows: INT and BIGINT with indicators.
  const Bytes expectedRow = {
      0x01, 0x07, 0x00, 0x00, 0x00,
      0x39, 0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3E, 0x30,
      0x07, 'x', 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80,
      0x01, 0x01,  // BOOLEAN true as TINYINT 1 at data format 6
      0x88, 0x8F, 0x74, 0x06, 0xBF, 0x3A, 0xDC, 0x08,
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,
      0x02, 0xAB, 0xCD,
      0x83, 0x46, 0x0B, 0x00,
  };
  EXPECT_EQ(cat(expectedRow, expectedRow), rowsOf(client->executeDirect("SELECT * FROM X", true)));

  // A prepared query with a parameter.
  const std::uint64_t select = statementIdOf(client->prepare("SELECT A FROM X WHERE F = ?"));
  reply = client->execute(select, Bytes{0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}, 1, true);
  EXPECT_EQ((Bytes{0x01, 0x07, 0, 0, 0, 0x01, 0x07, 0, 0, 0}), rowsOf(reply));

  // DropStatementID: the id is gone; unknown ids answer success.
  EXPECT_EQ(0, errorOf(client->dropStatement(insert)));
  EXPECT_NE(0, errorOf(client->execute(insert, row, 1, true)));
  EXPECT_EQ(0, errorOf(client->dropStatement(987654)));
}

// The wire type codes of a reply's result-set metadata.
std::vector<int> columnCodesOf(Bytes reply) {
  P::ReplySegment segment = firstSegment(reply);
  P::ResultSetMetaDataPart part(segment.isValid() ? segment.FindPart(P::PartKind_ResultSetMetadata) : P::Part());
  std::vector<int> codes;
  for (int i = 0; part.isValid() && i < part.getArgumentCount(); ++i) {
    P::RawResultSetMetaData record;
    if (part.getColumnMetaData(i, record) == P::PI_OK) codes.push_back(record.m_datatype);
  }
  return codes;
}

TEST_F(PreparedTest, PrepareAndExecuteAgreeOnExpressionTypes) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  client->executeDirect("CREATE TABLE Q (K INT, V INT)", true);
  client->executeDirect("INSERT INTO Q VALUES (1, 41)", true);
  // COUNT(*) and MAX(V + 1) are BIGINT by their text, though the prepare
  // finds no row. The parameter has no type of its own: NVARCHAR, whatever
  // it holds later.
  Bytes prepared = client->prepare("SELECT COUNT(*), MAX(V + 1), ? FROM Q WHERE K = ?");
  const std::uint64_t id = statementIdOf(prepared);
  EXPECT_EQ((std::vector<int>{4, 4, 11}), columnCodesOf(prepared));
  const Bytes reply = client->execute(id, Bytes{0x03, 0x05, 0, 0, 0, 0x03, 0x01, 0, 0, 0}, 1, true);
  // The rows follow the announced types: BIGINT 1, BIGINT 42, NVARCHAR "5".
  EXPECT_EQ(cat(cat(Bytes{0x01}, cat(le32(1), le32(0))), cat(cat(Bytes{0x01}, cat(le32(42), le32(0))), Bytes{0x01, '5'})),
            rowsOf(reply));
}

// The RowsAffected entries of a reply, as 32-bit values.
std::vector<int> rowsAffectedOf(Bytes reply) {
  P::ReplySegment segment = firstSegment(reply);
  P::Part part = segment.isValid() ? segment.FindPart(P::PartKind_RowsAffected) : P::Part();
  std::vector<int> counts;
  for (int i = 0; part.isValid() && i < part.getArgumentCount(); ++i) counts.push_back(part.getInt4(4 * i));
  return counts;
}

TEST_F(PreparedTest, FailingRowsOfAManyRowExecuteAreReportedInTheirPlaces) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  client->executeDirect("CREATE TABLE K (A INT PRIMARY KEY)", true);
  client->executeDirect("INSERT INTO K VALUES (3)", true);
  const std::uint64_t id = statementIdOf(client->prepare("INSERT INTO K VALUES (?)"));
  // 1, 3 (taken), a BIGINT beyond INT, 5.
  const Bytes rows = {0x03, 0x01, 0, 0, 0, 0x03, 0x03, 0, 0, 0, 0x04, 0, 0, 0, 0, 1, 0, 0, 0, 0x03, 0x05, 0, 0, 0};
  for (const bool autocommit : {true, false}) {
    SCOPED_TRACE(autocommit);
    Bytes reply = client->execute(id, rows, 4, autocommit);
    EXPECT_EQ((std::vector<int>{1, -3, -3, 1}), rowsAffectedOf(reply));
    P::ReplySegment segment = firstSegment(reply);
    ASSERT_TRUE(segment.isValid());
    const Bytes errors = dataOf(segment.FindPart(P::PartKind_Error));
    EXPECT_EQ(2, segment.FindPart(P::PartKind_Error).getArgumentCount());
    // First entry: code 301, no position, the text's length, level Error, "23000".
    const std::string unique = "UNIQUE constraint failed: K.A";
    Bytes first = {0x2D, 0x01, 0, 0, 0, 0, 0, 0, static_cast<unsigned char>(unique.size()), 0, 0, 0, 0x01,
                   '2',  '3',  '0', '0', '0'};
    first.insert(first.end(), unique.begin(), unique.end());
    ASSERT_GE(errors.size(), first.size());
    EXPECT_EQ(first, Bytes(errors.begin(), errors.begin() + static_cast<long>(first.size())));
    // The second entry starts on the next multiple of 8: code 314, "22003".
    const std::size_t second = (first.size() + 8) / 8 * 8;
    ASSERT_GE(errors.size(), second + 18);
    EXPECT_EQ((Bytes{0x3A, 0x01, 0, 0}), Bytes(errors.begin() + static_cast<long>(second),
                                               errors.begin() + static_cast<long>(second) + 4));
    EXPECT_EQ((Bytes{0x01, '2', '2', '0', '0', '3'}), Bytes(errors.begin() + static_cast<long>(second) + 12,
                                                            errors.begin() + static_cast<long>(second) + 18));
    // The rows that did not fail stand.
    EXPECT_EQ((Bytes{0x01, 0x01, 0, 0, 0, 0x01, 0x03, 0, 0, 0, 0x01, 0x05, 0, 0, 0}),
              rowsOf(client->executeDirect("SELECT A FROM K ORDER BY A", autocommit)));
    if (autocommit) {
      client->executeDirect("DELETE FROM K WHERE A <> 3", true);
    } else {
      client->simple(P::MessageType_Rollback);
      EXPECT_EQ((Bytes{0x01, 0x03, 0, 0, 0}), rowsOf(client->executeDirect("SELECT A FROM K", true)));
    }
  }
  // One row alone answers with its error only.
  const Bytes taken = {0x03, 0x03, 0, 0, 0};
  Bytes single = client->execute(id, taken, 1, true);
  EXPECT_EQ(301, errorOf(single));
  EXPECT_TRUE(rowsAffectedOf(single).empty());
}

// In an array each row's LOB data follows the row's fields, where its
// descriptor points (type 26, options 6, length, position in the part): a
// row refused at any of its fields, before its LOB field or after it or by
// the table, is reported in its place and the rows after it are still found.
TEST_F(PreparedTest, ARefusedRowOfAnArrayWithLobDataLeavesTheRowsAfterIt) {
  const struct {
    const char* what;
    const char* columns;
    Bytes rows;
    int error;
  } kCases[] = {
      {"value refused before the LOB field", "A INT PRIMARY KEY, B SMALLINT, L NCLOB",
       {
           0x03, 0x01, 0, 0, 0, 0x03, 0x01, 0, 0, 0, 0x1A, 0x06, 0x02, 0, 0, 0, 0x14, 0, 0, 0,  // 1, 1, at 20
           'a', 'b',
           0x03, 0x02, 0, 0, 0, 0x03, 0x70, 0x11, 0x01, 0, 0x1A, 0x06, 0x03, 0, 0, 0, 0x2A, 0, 0, 0,  // 2, 70000, at 42
           'c', 'd', 'e',
           0x03, 0x03, 0, 0, 0, 0x03, 0x03, 0, 0, 0, 0x1A, 0x06, 0x01, 0, 0, 0, 0x41, 0, 0, 0,  // 3, 3, at 65
           'f',
       },
       314},
      {"value refused after the LOB field", "A INT PRIMARY KEY, L NCLOB, B SMALLINT",
       {
           0x03, 0x01, 0, 0, 0, 0x1A, 0x06, 0x02, 0, 0, 0, 0x14, 0, 0, 0, 0x03, 0x01, 0, 0, 0,  // 1, at 20, 1
           'a', 'b',
           0x03, 0x02, 0, 0, 0, 0x1A, 0x06, 0x03, 0, 0, 0, 0x2A, 0, 0, 0, 0x03, 0x70, 0x11, 0x01, 0,  // 2, at 42, 70000
           'c', 'd', 'e',
           0x03, 0x03, 0, 0, 0, 0x1A, 0x06, 0x01, 0, 0, 0, 0x41, 0, 0, 0, 0x03, 0x03, 0, 0, 0,  // 3, at 65, 3
           'f',
       },
       314},
      {"key taken", "A INT PRIMARY KEY, B SMALLINT, L NCLOB",
       {
           0x03, 0x01, 0, 0, 0, 0x03, 0x01, 0, 0, 0, 0x1A, 0x06, 0x02, 0, 0, 0, 0x14, 0, 0, 0,  // 1, 1, at 20
           'a', 'b',
           0x03, 0x01, 0, 0, 0, 0x03, 0x02, 0, 0, 0, 0x1A, 0x06, 0x03, 0, 0, 0, 0x2A, 0, 0, 0,  // 1 again, at 42
           'c', 'd', 'e',
           0x03, 0x03, 0, 0, 0, 0x03, 0x03, 0, 0, 0, 0x1A, 0x06, 0x01, 0, 0, 0, 0x41, 0, 0, 0,  // 3, 3, at 65
           'f',
       },
       301},
  };
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string table = "LR" + std::to_string(n++);
    client->executeDirect("CREATE TABLE " + table + " (" + c.columns + ")", true);
    // The fields of a row come in the table's column order.
    const std::uint64_t id = statementIdOf(client->prepare("INSERT INTO " + table + " VALUES (?, ?, ?)"));
    ASSERT_NE(0u, id);
    Bytes reply = client->execute(id, c.rows, 3, true);
    EXPECT_EQ((std::vector<int>{1, -3, 1}), rowsAffectedOf(reply));
    EXPECT_EQ(c.error, errorOf(reply));
    EXPECT_EQ(1, firstSegment(reply).FindPart(P::PartKind_Error).getArgumentCount());
    // Rows 1 and 3 with their own LOB values.
    EXPECT_EQ((Bytes{0x01, 0x01, 0, 0, 0, 0x04, '6', '1', '6', '2', 0x01, 0x03, 0, 0, 0, 0x02, '6', '6'}),
              rowsOf(client->executeDirect("SELECT A, hex(L) FROM " + table + " ORDER BY A", true)));
  }
}

TEST_F(PreparedTest, MalformedRowBytesTakeBackTheRowsOfTheirRequest) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  client->executeDirect("CREATE TABLE K (A INT PRIMARY KEY)", true);
  client->executeDirect("INSERT INTO K VALUES (3)", true);
  const std::uint64_t id = statementIdOf(client->prepare("INSERT INTO K VALUES (?)"));
  // No later row can be found after bytes that do not decode.
  const Bytes bad = {0x03, 0x05, 0, 0, 0, 0x0B, 0x05, 'x'};  // a text of 5 bytes holding 1
  for (const bool autocommit : {true, false}) {
    SCOPED_TRACE(autocommit);
    if (!autocommit) client->executeDirect("INSERT INTO K VALUES (10)", false);
    EXPECT_EQ(266, errorOf(client->execute(id, bad, 2, autocommit)));
    EXPECT_EQ(autocommit ? (Bytes{0x01, 0x03, 0, 0, 0}) : (Bytes{0x01, 0x03, 0, 0, 0, 0x01, 0x0A, 0, 0, 0}),
              rowsOf(client->executeDirect("SELECT A FROM K ORDER BY A", autocommit)));
  }
  client->simple(P::MessageType_Rollback);
  EXPECT_EQ((Bytes{0x01, 0x03, 0, 0, 0}), rowsOf(client->executeDirect("SELECT A FROM K", true)));
}

struct DecodeCase {
  const char* what;
  const char* column;
  Bytes field;
  int error;       // 0: accepted
  Bytes readBack;  // the column's row bytes
};

TEST_F(PreparedTest, ParameterDecodingAndConversion) {
  const DecodeCase kCases[] = {
      // Only a value beyond its type is the numeric overflow 314, which the
      // client reports as an overflow; a value of the wrong form is 266.
      {"NULL INT code", "INT", {0x83}, 0, {0x00}},
      {"NULL by another code", "INT", {0x8B}, 0, {0x00}},
      {"NULL DECIMAL", "DECIMAL(5,2)", {0x85}, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x70}},
      // Read back as TINYINT: BOOLEAN columns take that code below data format 7.
      {"BOOLEAN 1 is NULL", "BOOLEAN", {0x1C, 0x01}, 0, {0x00}},
      {"BOOLEAN FF is NULL", "BOOLEAN", {0x1C, 0xFF}, 0, {0x00}},
      {"BOOLEAN 0", "BOOLEAN", {0x1C, 0x00}, 0, {0x01, 0x00}},
      {"numeric text into INT", "INT", {0x0B, 0x06, '1', '.', '5', 'E', '+', '3'}, 0, {0x01, 0xDC, 0x05, 0, 0}},
      {"malformed text into INT", "INT", {0x0B, 0x05, '1', '2', 'a', 'b', 'c'}, 266, {}},
      {"fractional text into INT", "INT", {0x0B, 0x03, '1', '.', '5'}, 266, {}},
      {"BIGINT beyond INT", "INT", {0x04, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}, 314, {}},
      {"INT into TINYINT range", "TINYINT", {0x03, 0x00, 0x01, 0x00, 0x00}, 314, {}},
      {"supplementary character kept", "NVARCHAR(5)", {0x0B, 0x06, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, 0,
       {0x06, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},
      {"INT into NVARCHAR", "NVARCHAR(5)", {0x03, 0x2A, 0x00, 0x00, 0x00}, 0, {0x02, '4', '2'}},
      {"text into DECIMAL", "DECIMAL(18,2)", {0x0B, 0x04, '0', '.', '1', '0'}, 0,
       {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3E, 0x30}},
      {"bad text into DECIMAL", "DECIMAL(18,2)", {0x0B, 0x01, 'x'}, 266, {}},
      {"bad text into TIMESTAMP", "TIMESTAMP", {0x0B, 0x02, 'n', 'o'}, 266, {}},
      {"unknown type code", "INT", {0x4F, 0x00}, 266, {}},
      {"field cut short", "INT", {0x03, 0x01}, 266, {}},
  };
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  int n = 0;
  for (const DecodeCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string table = "D" + std::to_string(n++);
    client->executeDirect("CREATE TABLE " + table + " (V " + c.column + ")", true);
    const std::uint64_t id = statementIdOf(client->prepare("INSERT INTO " + table + " VALUES (?)"));
    EXPECT_EQ(c.error, errorOf(client->execute(id, c.field, 1, true)));
    if (c.error != 0) continue;
    EXPECT_EQ(c.readBack, rowsOf(client->executeDirect("SELECT V FROM " + table, true)));
  }
}


// Date and time fields of every kind into every date and time column,
// converted as a CAST would; what arrived is read back as text.
TEST_F(PreparedTest, DateAndTimeFieldsConvertByValue) {
  const struct {
    const char* what;
    const char* column;
    Bytes field;
    const char* stored;  // null: refused with an error reply (or NULL with `null`)
    bool null;
  } kCases[] = {
      {"legacy DATE into DATE", "DATE", {0x0E, 0xE8, 0x87, 0x01, 0x1D}, "2024-02-29", false},
      {"legacy DATE into TIMESTAMP: midnight", "TIMESTAMP", {0x0E, 0xE8, 0x87, 0x01, 0x1D},
       "2024-02-29 00:00:00.0000000", false},
      {"legacy DATE into SECONDDATE", "SECONDDATE", {0x0E, 0xE8, 0x87, 0x01, 0x1D}, "2024-02-29 00:00:00", false},
      {"legacy DATE into TIME", "TIME", {0x0E, 0xE8, 0x87, 0x01, 0x1D}, nullptr, false},
      {"legacy TIME into TIME", "TIME", {0x0F, 0x8D, 0x2D, 0xAB, 0x75}, "13:45:30", false},
      {"legacy TIME into TIMESTAMP", "TIMESTAMP", {0x0F, 0x8D, 0x2D, 0xAB, 0x75}, nullptr, false},
      {"legacy TIME into DATE", "DATE", {0x0F, 0x8D, 0x2D, 0xAB, 0x75}, nullptr, false},
      {"leap second into TIME", "TIME", {0x0F, 0x97, 0x3B, 0x60, 0xEA}, "24:00:00", false},
      {"legacy TIMESTAMP into TIMESTAMP", "TIMESTAMP", {0x10, 0xE8, 0x87, 0x01, 0x1D, 0x8D, 0x2D, 0xAB, 0x75},
       "2024-02-29 13:45:30.1230000", false},
      {"legacy TIMESTAMP into DATE", "DATE", {0x10, 0xE8, 0x87, 0x01, 0x1D, 0x8D, 0x2D, 0xAB, 0x75}, "2024-02-29",
       false},
      {"legacy TIMESTAMP into TIME", "TIME", {0x10, 0xE8, 0x87, 0x01, 0x1D, 0x8D, 0x2D, 0xAB, 0x75}, "13:45:30",
       false},
      {"legacy TIMESTAMP into SECONDDATE", "SECONDDATE", {0x10, 0xE8, 0x87, 0x01, 0x1D, 0x8D, 0x2D, 0xAB, 0x75},
       "2024-02-29 13:45:30", false},
      {"leap second of a timestamp", "TIMESTAMP", {0x10, 0xE8, 0x87, 0x01, 0x1D, 0x97, 0x3B, 0x60, 0xEA},
       "2024-03-01 00:00:00.0000000", false},
      {"LONGDATE into TIMESTAMP", "TIMESTAMP", {0x3D, 0x01, 0x60, 0x68, 0x49, 0xB0, 0x3A, 0xDC, 0x08},
       "2024-02-29 12:00:00.0000000", false},
      {"LONGDATE into DATE", "DATE", {0x3D, 0x01, 0x60, 0x68, 0x49, 0xB0, 0x3A, 0xDC, 0x08}, "2024-02-29", false},
      {"SECONDDATE into TIMESTAMP", "TIMESTAMP", {0x3E, 0xC1, 0xB8, 0x88, 0xDD, 0x0E, 0x00, 0x00, 0x00},
       "2024-03-15 10:11:12.0000000", false},
      {"DAYDATE into TIMESTAMP", "TIMESTAMP", {0x3F, 0x92, 0x46, 0x0B, 0x00}, "2024-03-15 00:00:00.0000000", false},
      {"DAYDATE into DAYDATE", "DAYDATE", {0x3F, 0x92, 0x46, 0x0B, 0x00}, "2024-03-15", false},
      {"SECONDTIME 24:00:00 into TIME", "SECONDTIME", {0x40, 0x81, 0x51, 0x01, 0x00}, "24:00:00", false},
      {"SECONDTIME into TIMESTAMP", "TIMESTAMP", {0x40, 0x81, 0x51, 0x01, 0x00}, nullptr, false},
      {"month byte 255", "DATE", {0x0E, 0xE8, 0x87, 0xFF, 0x0F}, nullptr, false},
      {"February 30", "DATE", {0x0E, 0xE8, 0x87, 0x01, 0x1E}, nullptr, false},
      {"hour 25", "TIME", {0x0F, 0x99, 0x00, 0x00, 0x00}, nullptr, false},
      {"second 61", "TIME", {0x0F, 0x8C, 0x00, 0x48, 0xEE}, nullptr, false},
      {"timestamp at 24:00", "TIMESTAMP", {0x10, 0xE8, 0x87, 0x01, 0x1D, 0x98, 0x00, 0x00, 0x00}, nullptr, false},
      {"DAYDATE past its range", "DATE", {0x3F, 0xDF, 0xB9, 0x37, 0x00}, nullptr, false},
      {"negative SECONDTIME", "TIME", {0x40, 0xFF, 0xFF, 0xFF, 0xFF}, nullptr, false},
      {"NULL DAYDATE", "DATE", {0x8E}, nullptr, true},
      {"legacy DATE without its present bit", "DATE", {0x0E, 0x00, 0x00, 0x00, 0x00}, nullptr, true},
      {"upper NULL of SECONDDATE", "SECONDDATE", {0x3E, 0x81, 0xDB, 0x88, 0x77, 0x49, 0x00, 0x00, 0x00}, nullptr,
       true},
  };
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string table = "DT" + std::to_string(n++);
    client->executeDirect("CREATE TABLE " + table + " (V " + c.column + ")", true);
    const std::uint64_t id = statementIdOf(client->prepare("INSERT INTO " + table + " VALUES (?)"));
    const int error = errorOf(client->execute(id, c.field, 1, true));
    if (c.stored == nullptr && !c.null) {
      EXPECT_NE(0, error);
      continue;
    }
    ASSERT_EQ(0, error);
    Bytes expected{0xFF};
    if (!c.null) {
      const std::string text = c.stored;
      expected = Bytes{static_cast<unsigned char>(text.size())};
      expected.insert(expected.end(), text.begin(), text.end());
    }
    EXPECT_EQ(expected, rowsOf(client->executeDirect("SELECT V || '' FROM " + table, true)));
  }
}

}  // namespace
}  // namespace TestServer
