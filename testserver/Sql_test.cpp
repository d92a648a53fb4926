// Direct execution, transactions and errors against the loopback server's
// SQLite database, with scripted clients.
#include <gtest/gtest.h>

#include <utility>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "ScriptedClient.hpp"
#include "SqlSession.hpp"
#include "TestServer.hpp"
#include "TestServerFixture.hpp"
#include "Text.hpp"
#include "Types.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace TestServer {
namespace {

namespace P = Communication::Protocol;

Bytes execute(ScriptedClient& client, const std::string& sql, bool autocommit) {
  return client.executeDirect(sql, autocommit);
}

Bytes simple(ScriptedClient& client, P::MessageTypeEnum type) { return client.simple(type); }

Server::Options threeVolumes() {
  Server::Options options;
  options.volumes = {1, 2, 3};
  return options;
}

TEST(TestServerSql, MinimalCommitReplyBytes) {
  Server server;
  ASSERT_TRUE(server.start());
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  const Bytes reply = simple(*client, P::MessageType_Commit);
  const std::uint64_t id = client->sessionId();
  Bytes expected = {
      // packet header: session id, packet count 2, var part 48 bytes of 992, one segment
      0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0xE0, 0x03, 0x00, 0x00, 0x01, 0x00,
      0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
      // segment: length 48, offset 0, one part, number 1, reply, no options, function code 11 (commit)
      0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x0B, 0x00, 0, 0, 0, 0, 0,
      0, 0, 0,
      // transaction flags part (64): one option, 3 bytes of 952
      0x40, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0xB8, 0x03, 0x00, 0x00,
      // Committed (1), BOOLEAN (28), true; padding
      0x01, 0x1C, 0x01, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) expected[static_cast<std::size_t>(i)] = static_cast<unsigned char>(id >> (8 * i));
  ASSERT_EQ(expected.size(), reply.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], reply[i]) << "byte " << i;
}

TEST(TestServerSql, DirectExecutionAndTransactions) {
  Server server(threeVolumes());
  ASSERT_TRUE(server.start());
  std::unique_ptr<ScriptedClient> one = logOn(server, 0);

  Summary o = summarize(execute(*one, "CREATE TABLE t (a INT PRIMARY KEY, b VARCHAR(10))", true));
  EXPECT_EQ(P::FunctionCode_DDL, o.functionCode);
  EXPECT_TRUE(o.committed);
  EXPECT_TRUE(o.statementContext);

  o = summarize(execute(*one, "INSERT INTO t VALUES (1, 'x')", false));
  EXPECT_EQ(P::FunctionCode_Insert, o.functionCode);
  EXPECT_EQ(1, o.rowsAffected);
  EXPECT_TRUE(o.writeStarted);
  EXPECT_FALSE(o.committed);
  o = summarize(execute(*one, "INSERT INTO t VALUES (2, 'y')", false));
  EXPECT_EQ(1, o.rowsAffected);
  EXPECT_FALSE(o.writeStarted);  // only the first write of the transaction says so
  o = summarize(simple(*one, P::MessageType_Commit));
  EXPECT_EQ(P::FunctionCode_Commit, o.functionCode);
  EXPECT_TRUE(o.committed);

  o = summarize(execute(*one, "INSERT INTO t VALUES (3, 'z')", false));
  EXPECT_TRUE(o.writeStarted);
  o = summarize(simple(*one, P::MessageType_Rollback));
  EXPECT_EQ(P::FunctionCode_Rollback, o.functionCode);
  EXPECT_TRUE(o.rolledBack);

  o = summarize(execute(*one, "UPDATE t SET b = 'w' WHERE a >= 1", true));
  EXPECT_EQ(P::FunctionCode_Update, o.functionCode);
  EXPECT_EQ(2, o.rowsAffected);
  EXPECT_TRUE(o.committed);
  EXPECT_FALSE(o.writeStarted);

  // Volume 2 sees the two committed rows and not the rolled-back one.
  std::unique_ptr<ScriptedClient> two = logOn(server, 1);
  o = summarize(execute(*two, "DELETE FROM t", false));
  EXPECT_EQ(P::FunctionCode_Delete, o.functionCode);
  EXPECT_EQ(2, o.rowsAffected);
  EXPECT_TRUE(summarize(simple(*two, P::MessageType_Rollback)).rolledBack);

  // SET SCHEMA is the server's own: no transaction action.
  o = summarize(execute(*two, "SET SCHEMA SYSTEM", false));
  EXPECT_TRUE(o.valid);
  EXPECT_EQ(0, o.errorCode);
  EXPECT_FALSE(o.committed || o.writeStarted || o.rolledBack);
}

TEST(TestServerSql, UncommittedWorkOfAClosedSessionIsRolledBack) {
  for (const bool disconnect : {true, false}) {
    SCOPED_TRACE(disconnect ? "Disconnect" : "socket closed");
    Server server;
    ASSERT_TRUE(server.start());
    {
      std::unique_ptr<ScriptedClient> a = logOn(server, 0);
      execute(*a, "CREATE TABLE u (a INT)", true);
      EXPECT_EQ(1, summarize(execute(*a, "INSERT INTO u VALUES (1)", false)).rowsAffected);
      if (disconnect) {
        EXPECT_TRUE(summarize(simple(*a, P::MessageType_Disconnect)).valid);
      }
    }
    std::unique_ptr<ScriptedClient> b = logOn(server, 0);
    EXPECT_EQ(0, summarize(execute(*b, "DELETE FROM u", true)).rowsAffected);
  }
}

struct ErrorCase {
  const char* sql;
  int code;
  const char* sqlState;
  bool positioned;
};

TEST(TestServerSql, SqliteFailuresBecomeOneErrorEntry) {
  Server server;
  ASSERT_TRUE(server.start());
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  execute(*client, "CREATE TABLE e (a INT PRIMARY KEY NOT NULL)", true);
  execute(*client, "INSERT INTO e VALUES (1)", true);
  const ErrorCase kCases[] = {
      {"INSERT INTO e VALUES (1)", 301, "23000", false},
      {"INSERT INTO e VALUES (NULL)", 287, "23000", false},
      {"INSERT INTO missing VALUES (1)", 259, "42S02", false},
      {"UPDATE e SET nope = 1", 260, "42S22", false},
      {"CREATE TABLE e (a INT)", 288, "42S01", true},
      {"INSERT INTO e VALUES (1", 257, "42000", false},
      {"SELEKT 1", 257, "42000", true},
  };
  for (const ErrorCase& c : kCases) {
    SCOPED_TRACE(c.sql);
    Bytes reply = execute(*client, c.sql, true);
    P::ReplySegment segment = firstSegment(reply);
    ASSERT_TRUE(segment.isValid());
    EXPECT_EQ(P::SegmentKind_Error, segment.getSegmentKind());
    P::Part error = segment.FindPart(P::PartKind_Error);
    ASSERT_TRUE(error.isValid());
    EXPECT_EQ(1, error.getArgumentCount());
    EXPECT_EQ(c.code, error.getInt4(0));
    EXPECT_EQ(c.positioned, error.getInt4(4) > 0);
    EXPECT_EQ(P::ErrorLevel_Error, error.getInt1(12));
    EXPECT_EQ(0, std::memcmp(c.sqlState, error.getReadData(13), 5));
  }
  // The session goes on after errors.
  EXPECT_EQ(1, summarize(execute(*client, "DELETE FROM e", true)).rowsAffected);
}

TEST(TestServerSql, ErrorPartBytes) {
  Server server;
  ASSERT_TRUE(server.start());
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  Bytes reply = client->executeDirect("SELEKT 1", true);
  P::ReplySegment segment = firstSegment(reply);
  ASSERT_TRUE(segment.isValid());
  EXPECT_EQ(P::SegmentKind_Error, segment.getSegmentKind());
  P::Part error = segment.FindPart(P::PartKind_Error);
  EXPECT_EQ(1, error.getArgumentCount());
  // Code 257, position 1, 27 bytes of text, level Error, SQLSTATE, the text;
  // the entry is (27 + 26) rounded down to 8 = 48 bytes.
  Bytes expected = {0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1B, 0x00, 0x00, 0x00, 0x01,
                    '4',  '2',  '0',  '0',  '0'};
  expected = cat(expected, text("near \"SELEKT\": syntax error"));
  expected = cat(expected, Bytes(3, 0x00));
  EXPECT_EQ(expected, dataOf(error));
}

TEST(TestServerSql, FunctionCodeByFirstKeyword) {
  const struct {
    const char* sql;
    int code;
  } kCases[] = {
      {"select 1", P::FunctionCode_Select},
      {"  SELECT a FROM t FOR UPDATE", P::FunctionCode_SelectForUpdate},
      {"insert into t values (1)", P::FunctionCode_Insert},
      {"UPDATE t SET a = 1", P::FunctionCode_Update},
      {"DELETE FROM t", P::FunctionCode_Delete},
      {"CREATE TABLE x (a INT)", P::FunctionCode_DDL},
      {"DROP TABLE x", P::FunctionCode_DDL},
      {"COMMIT", P::FunctionCode_Commit},
      {"rollback", P::FunctionCode_Rollback},
      {"SET SCHEMA s", -1},
      {"SET TRANSACTION ISOLATION LEVEL READ COMMITTED", -1},
      // A WITH clause leads to the statement after its last table.
      {"WITH N(I) AS (SELECT 1) SELECT I FROM N", P::FunctionCode_Select},
      {"with n(i) as (select 1), m(j) as (select (2)) insert into t select i from n", P::FunctionCode_Insert},
      {"WITH N(I) AS (SELECT ')') DELETE FROM T WHERE A IN (SELECT I FROM N)", P::FunctionCode_Delete},
      {"WITH N(I) AS (SELECT 1) SELECT I FROM N FOR UPDATE", P::FunctionCode_SelectForUpdate},
      // Comments, literals and quoted names are no words of the statement.
      {"/* note */ SELECT 1 AS A FROM DUMMY", P::FunctionCode_Select},
      {"-- note\nSELECT 1 AS A FROM DUMMY", P::FunctionCode_Select},
      {"/* CREATE */ -- DROP\n /**/insert into t values (1)", P::FunctionCode_Insert},
      {"-- a\n-- b\n  COMMIT", P::FunctionCode_Commit},
      {"/* x */ SET /* y */ SCHEMA s", -1},
      {"SELECT A FROM T -- FOR UPDATE", P::FunctionCode_Select},
      {"SELECT A FROM T FOR /* now */ UPDATE -- then", P::FunctionCode_SelectForUpdate},
      {"SELECT 'FOR UPDATE' FROM T", P::FunctionCode_Select},
      {"WITH N(I) AS (SELECT ')') SELECT \"DELETE\" FROM N", P::FunctionCode_Select},
      {"WITH N(I) AS (SELECT 1) /* DELETE */ SELECT I FROM N", P::FunctionCode_Select},
      {"/* SELECT */ CREATE TABLE x (a INT)", P::FunctionCode_DDL},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.code, functionCodeOf(c.sql)) << c.sql;
}

TEST(TestServerSql, AQueryOpeningWithACommentAnswersItsRows) {
  Server server;
  ASSERT_TRUE(server.start());
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  const char* const kTexts[] = {
      "SELECT 1 AS A FROM DUMMY",
      "/* note */ SELECT 1 AS A FROM DUMMY",
      "-- note\nSELECT 1 AS A FROM DUMMY",
      "/* a */ -- b\n/* c */SELECT 1 AS A FROM DUMMY -- d",
  };
  for (const char* sql : kTexts) {
    const Summary direct = summarize(client->executeDirect(sql, true));
    EXPECT_EQ(P::FunctionCode_Select, direct.functionCode) << sql;
    EXPECT_TRUE(direct.resultPart) << sql;
    EXPECT_EQ(1, direct.rows) << sql;
    const Bytes prepared = client->prepare(sql);
    EXPECT_EQ(P::FunctionCode_Select, summarize(prepared).functionCode) << sql;
    const Summary executed = summarize(client->execute(statementIdOf(prepared), Bytes(), 1, true));
    EXPECT_TRUE(executed.resultPart) << sql;
    EXPECT_EQ(1, executed.rows) << sql;
  }
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Each text gets an answer or an error reply, direct and prepared, and the
// server serves the next statement.
TEST(TestServerSql, AnyTextGetsAnAnswerOrAnError) {
  Server server;
  ASSERT_TRUE(server.start());
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  const struct {
    std::string sql;
    bool answered;  // rows, else an error
  } kCases[] = {
      {"SELECT " + repeated("(", 15000) + "1" + repeated(")", 15000) + " AS R FROM DUMMY", false},
      {"SELECT " + repeated("- ", 50000) + "1 AS R FROM DUMMY", false},
      {"SELECT " + repeated("- ", 20000) + "1 AS R FROM DUMMY", false},
      {"SELECT " + repeated("1 + ", 100000) + "1 AS R FROM DUMMY", false},
      {"SELECT " + repeated("abs(", 20000) + "1" + repeated(")", 20000) + " AS R FROM DUMMY", false},
      {"SELECT " + repeated("1.5 * ", 20000) + "1 AS R FROM DUMMY", false},
      {"SELECT " + repeated("? + ", 50000) + "1 AS R FROM DUMMY", false},
      {"SELECT 1 AS R FROM DUMMY WHERE " + repeated("? = ", 50000) + "1", false},
      // As deep as SQLite takes: typed and answered as before.
      {"SELECT " + repeated("(", 30) + "1.5" + repeated(")", 30) + " + 1 AS R FROM DUMMY", true},
      {"SELECT " + repeated("1 + ", 900) + "1 AS R FROM DUMMY", true},
      {"SELECT " + repeated("1.5 + ", 20) + "1 AS R FROM DUMMY", true},
      // Exact decimal arithmetic goes to SQLite as nested function calls,
      // which its parser takes less deep than the server's own limit.
      {"SELECT " + repeated("1.5 + ", 990) + "1 AS R FROM DUMMY", false},
      {"SELECT " + repeated("(", 990) + "1.5" + repeated(" * 2)", 990) + " AS R FROM DUMMY", false},
      {"SELECT " + repeated("trobix_add(", 990) + "1" + repeated(", 1)", 990) + " AS R FROM DUMMY", false},
      // The server's own functions, called with what they cannot take.
      {"SELECT trobix_decimal('1', 40, -5) AS R FROM DUMMY", false},
      {"SELECT trobix_decimal('1', 5, 2147483647) AS R FROM DUMMY", false},
      {"SELECT trobix_decimal('1', 'x', 2) AS R FROM DUMMY", false},
      {"SELECT trobix_decimal('1.25', 5, 1) AS R FROM DUMMY", true},
      {"SELECT trobix_add('1e10000', '1') AS R FROM DUMMY", false},
  };
  for (const auto& c : kCases) {
    const std::string shown = c.sql.substr(0, 60);
    const Summary direct = summarize(client->executeDirect(c.sql, true));
    ASSERT_TRUE(direct.valid) << shown;
    EXPECT_EQ(c.answered, direct.resultPart) << shown;
    EXPECT_EQ(c.answered, direct.errorCode == 0) << shown;
    const Bytes prepare = client->prepare(c.sql);
    const Summary prepared = summarize(prepare);
    ASSERT_TRUE(prepared.valid) << shown;
    // Refused when prepared, or when executed.
    const Summary executed =
        prepared.errorCode != 0 ? prepared : summarize(client->execute(statementIdOf(prepare), Bytes(), 1, true));
    ASSERT_TRUE(executed.valid) << shown;
    EXPECT_EQ(c.answered, executed.errorCode == 0) << shown;
    EXPECT_EQ(c.answered, executed.resultPart) << shown;
    const Summary next = summarize(client->executeDirect("SELECT 1 AS A FROM DUMMY", true));
    EXPECT_EQ(1, next.rows) << shown;
  }
}

// A column of a type the server does not know is refused naming the type,
// where it held text of any kind; the types it knows make their tables.
TEST(TestServerSql, ColumnTypesTheServerDoesNotKnowAreRefused) {
  Server server;
  ASSERT_TRUE(server.start());
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  const struct {
    const char* sql;
    const char* named;  // in the error text; nullptr: the statement runs
  } kCases[] = {
      {"CREATE TABLE T1 (ID SERIAL PRIMARY KEY, PRICE NUMERIC(12,2))", "SERIAL"},
      {"CREATE TABLE T2 (A INT, B numeric(12,2))", "numeric"},
      {"create table t3 (a int, b bytea)", "bytea"},
      {"CREATE TABLE IF NOT EXISTS S.T4 (A INT, CONSTRAINT P PRIMARY KEY (A), B VARCHAR2(10))", "VARCHAR2"},
      {"/* types */ CREATE COLUMN TABLE \"T5\" (\"A\" MONEY)", "MONEY"},
      {"CREATE TABLE T6 (A DECIMAL(40,2))", "DECIMAL(40,2)"},
      {"CREATE TABLE T7 (A DECIMAL(3,5))", "DECIMAL(3,5)"},
      {"CREATE TABLE K (A INT)", nullptr},
      {"ALTER TABLE K ADD B JSONB", "JSONB"},
      {"ALTER TABLE K ADD COLUMN B UUID NOT NULL", "UUID"},
      {"ALTER TABLE K ADD (B INT, C CIDR)", "CIDR"},
      // Words after a type are no part of it, and lengths and precisions
      // out of range make no column.
      {"CREATE TABLE W1 (A TIMESTAMP WITH TIME ZONE)", "TIMESTAMP WITH"},
      {"CREATE TABLE W2 (A INTEGER FOO)", "INTEGER FOO"},
      {"CREATE TABLE W3 (A DATE TIME)", "DATE TIME"},
      {"CREATE TABLE W4 (A BLOB TEXT, B INT)", "BLOB TEXT"},
      {"CREATE TABLE W5 (A INTEGER UNSIGNED ZEROFILL)", "INTEGER UNSIGNED"},
      {"CREATE TABLE W6 (A VARCHAR(10) BINARY NOT NULL)", "VARCHAR(10) BINARY"},
      {"ALTER TABLE K ADD E DOUBLE PRECISION", "DOUBLE PRECISION"},
      {"CREATE TABLE L1 (A VARCHAR(0))", "VARCHAR(0): length 1 to"},
      {"CREATE TABLE L2 (A VARCHAR(-1))", "VARCHAR(-1): length 1 to"},
      {"CREATE TABLE L3 (A \"VARCHAR\"(10))", "\"VARCHAR\""},
      {"CREATE TABLE L4 (A VARCHAR(99999999999))", "VARCHAR(99999999999): length 1 to"},
      {"CREATE TABLE L5 (A NVARCHAR(10, 2))", "NVARCHAR(10, 2)"},
      {"CREATE TABLE L6 (A VARBINARY(1.5))", "VARBINARY(1.5)"},
      {"CREATE TABLE L7 (A DECIMAL(10))", "DECIMAL(10): precision 1 to"},
      {"CREATE TABLE L8 (A DEC(0,0))", "DEC(0,0)"},
      {"SELECT CAST(1 AS BYTEA) AS A FROM DUMMY", "BYTEA"},
      {"SELECT CAST('x' AS VARCHAR(0)) AS A FROM DUMMY", "VARCHAR(0)"},
      {"SELECT CAST(CAST(1 AS INT) AS DOUBLE PRECISION) AS A FROM DUMMY", "DOUBLE PRECISION"},
      {"SELECT CAST(1 AS DECIMAL(5,2)) AS A, CAST('1' AS NVARCHAR(3)) AS B FROM DUMMY", nullptr},
      {"CREATE TABLE T8 (A TINYINT, B SMALLINT, C INTEGER, D BIGINT, E DECIMAL(38,2), F DEC(5,0), G REAL, H DOUBLE, "
       "I FLOAT, J CHAR(2), K VARCHAR(10), L NCHAR(2), M NVARCHAR(10), N TEXT, O VARBINARY(4), P BINARY(4), "
       "Q BOOLEAN, R DATE, S TIME, T TIMESTAMP, U SECONDDATE, V DAYDATE, W SECONDTIME, X LONGDATE, Y CLOB, "
       "Z NCLOB, AA BLOB, AB ALPHANUM(8), AC SHORTTEXT(8), AD DECIMAL(5,-2), AE DECIMAL, AF INT NOT NULL, AG)",
       nullptr},
      {"CREATE TABLE T9 (A INT PRIMARY KEY, B VARCHAR(10) DEFAULT 'SERIAL' CHECK (B <> 'BYTEA'), "
       "UNIQUE (B), FOREIGN KEY (A) REFERENCES K (A))",
       nullptr},
      {"CREATE TABLE T10 AS SELECT 1 AS A FROM DUMMY", nullptr},
      {"ALTER TABLE K ADD D DECIMAL(10,2)", nullptr},
  };
  for (const auto& c : kCases) {
    const Bytes direct = client->executeDirect(c.sql, true);
    const Bytes prepared = client->prepare(c.sql);
    if (c.named == nullptr) {
      EXPECT_EQ(0, summarize(direct).errorCode) << c.sql;
      continue;
    }
    for (const Bytes& reply : {direct, prepared}) {
      EXPECT_EQ(257, summarize(reply).errorCode) << c.sql;
      const std::string text = errorTextOf(reply);
      EXPECT_NE(std::string::npos, text.find(std::string("invalid datatype: ") + c.named)) << text;
    }
  }
  // Nothing of a refused table was made.
  EXPECT_NE(0, summarize(client->executeDirect("SELECT * FROM T1", true)).errorCode);
}

TEST(TestServerSql, DecimalDeclarationsKeepTheirDigits) {
  const std::pair<const char*, const char*> kCases[] = {
      {"CREATE TABLE t (a DECIMAL(18,2), b decimal, c DEC, \"decimal\" INT, d VARCHAR(9) DEFAULT 'decimal')",
       "CREATE TABLE t (a DECIMAL_TEXT(18,2) COLLATE DECIMAL_VALUE, b DECIMAL_TEXT COLLATE DECIMAL_VALUE, "
       "c DECIMAL_TEXT COLLATE DECIMAL_VALUE, \"decimal\" INT, d VARCHAR(9) DEFAULT 'decimal')"},
      {"CREATE TABLE t (a dec (5, 2) NOT NULL)", "CREATE TABLE t (a DECIMAL_TEXT(5, 2) COLLATE DECIMAL_VALUE NOT NULL)"},
      // DEC as a name stays a name.
      {"CREATE TABLE dec (dec INT, x DEC)", "CREATE TABLE dec (dec INT, x DECIMAL_TEXT COLLATE DECIMAL_VALUE)"},
      {"ALTER TABLE t ADD COLUMN dec INT", "ALTER TABLE t ADD COLUMN dec INT"},
      // A CAST takes the type without the column's collation.
      {"CREATE VIEW v AS SELECT CAST(a AS DEC(5,2)) FROM t",
       "CREATE VIEW v AS SELECT CAST(a AS DECIMAL_TEXT(5,2)) FROM t"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.second, keepDecimalDigits(c.first)) << c.first;
}

TEST(TestServerSql, BinaryDeclarationsTakeBlobAffinity) {
  const std::pair<const char*, const char*> kCases[] = {
      {"CREATE TABLE t (a BINARY(3), b varbinary, \"binary\" INT, c VARCHAR(9) DEFAULT 'binary')",
       "CREATE TABLE t (a BINARY_BLOB(3), b VARBINARY_BLOB, \"binary\" INT, c VARCHAR(9) DEFAULT 'binary')"},
      // As a name it stays a name.
      {"CREATE TABLE binary (binary INT, x VARBINARY(4))", "CREATE TABLE binary (binary INT, x VARBINARY_BLOB(4))"},
      {"CREATE VIEW v AS SELECT CAST(a AS BINARY(2)) FROM t",
       "CREATE VIEW v AS SELECT CAST(a AS BINARY_BLOB(2)) FROM t"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.second, keepDecimalDigits(c.first)) << c.first;
  // The type table reads the rewritten names back as the declared types.
  const struct {
    const char* declared;
    int code;
    int length;
  } kTypes[] = {{"BINARY_BLOB(3)", 12, 3}, {"BINARY_BLOB", 12, 1}, {"VARBINARY_BLOB(40000)", 13, 32767},
                {"VARBINARY_BLOB", 13, 5000}};
  for (const auto& t : kTypes) {
    const ColumnType type = columnTypeOf(t.declared, 7);
    EXPECT_EQ(t.code, type.code) << t.declared;
    EXPECT_EQ(t.length, type.length) << t.declared;
  }
}

TEST(TestServerSql, DecimalTextComparesByValue) {
  const char* const kOrdered[] = {"-100", "-9.5", "-0.001", "0", "0.0010", "0.125", "0.13", "9.5", "10", "10.25",
                                  "1E+2", "abc"};
  for (std::size_t i = 0; i < sizeof kOrdered / sizeof kOrdered[0]; ++i) {
    for (std::size_t j = 0; j < sizeof kOrdered / sizeof kOrdered[0]; ++j) {
      const int expected = i < j ? -1 : i > j ? 1 : 0;
      EXPECT_EQ(expected, compareDecimalText(kOrdered[i], kOrdered[j])) << kOrdered[i] << " " << kOrdered[j];
    }
  }
  EXPECT_EQ(0, compareDecimalText("10.250", "10.25"));
  EXPECT_EQ(0, compareDecimalText("-0", "0.00"));
  EXPECT_EQ(0, compareDecimalText("100", "1E2"));
}

// Coefficients of more than 34 digits are rounded to 34, ties to even.
TEST(TestServerSql, DecimalsBeyond34DigitsAreRounded) {
  const struct {
    const char* text;
    Bytes bid;
  } kCases[] = {
      // 34 nines and a 5: up to 10^34, which is 10^33 x 10^2.
      {"99999999999999999999999999999999995",
       {0x00, 0x00, 0x00, 0x00, 0x0A, 0x5B, 0xC1, 0x38, 0x93, 0x8D, 0x44, 0xC6, 0x4D, 0x31, 0x44, 0x30}},
      // A tie on an even last digit stays: ...1234 x 10^1.
      {"12345678901234567890123456789012345",
       {0xF2, 0xAF, 0x96, 0x7E, 0xD0, 0x5C, 0x82, 0xDE, 0x32, 0x97, 0xFF, 0x6F, 0xDE, 0x3C, 0x42, 0x30}},
      // A tie on an odd last digit goes up: ...1236 x 10^0.
      {"1234567890123456789012345678901235.5",
       {0xF4, 0xAF, 0x96, 0x7E, 0xD0, 0x5C, 0x82, 0xDE, 0x32, 0x97, 0xFF, 0x6F, 0xDE, 0x3C, 0x40, 0x30}},
  };
  for (const auto& c : kCases) {
    unsigned char out[16];
    ASSERT_TRUE(decimalFromText(c.text, out)) << c.text;
    EXPECT_EQ(c.bid, Bytes(out, out + 16)) << c.text;
  }
}

// A DECIMAL(p, s) value: rounded to s digits half away from zero, refused
// beyond p - s integer digits; a value with no more digits than the scale
// keeps its text.
TEST(TestServerSql, DecimalValuesFitTheirColumn) {
  const struct {
    const char* text;
    int precision, scale;
    const char* out;  // null: overflow
  } kCases[] = {
      {"1.005", 5, 2, "1.01"},     {"-1.005", 5, 2, "-1.01"},  {"1.004", 5, 2, "1.00"},   {"0.004", 5, 2, "0.00"},
      {"-0.004", 5, 2, "0.00"},    {"999.994", 5, 2, "999.99"}, {"999.995", 5, 2, nullptr}, {"1E3", 5, 2, nullptr},
      {"1.5E2", 5, 2, "1.5E2"},    {"12.5", 5, 2, "12.5"},      {"123456.5", 5, 2, nullptr}, {"0.5", 1, 0, "1"},
      {"9.5", 1, 0, nullptr},      {"-0.5", 1, 0, "-1"},        {"00012.345", 4, 2, "12.35"}, {"5E-3", 3, 2, "0.01"},
      // A double's text: the zeros ending its fraction go, as the literal
      // had none; those of an integer or a plain text stay.
      {"1.0e-06", 20, 8, "1E-6"},  {"-2.50e-07", 20, 9, "-25E-8"}, {"1.50", 5, 2, "1.50"},   {"1.0e+20", 38, 2, "1.0e+20"},
      // The wire carries 34 digits: a value whose rounding to them carries
      // into one more integer digit than the column holds could never be
      // read back; one that stays within it is stored as given.
      {"99999999999999999999999999999999999999", 38, 0, nullptr},
      {"-99999999999999999999999999999999999000", 38, 0, nullptr},
      {"9999999999999999999999999999999999.5", 35, 1, nullptr},
      {"9999999999999999999999999999999999.4", 35, 1, "9999999999999999999999999999999999.4"},
      {"12345678901234567890123456789012345678", 38, 0, "12345678901234567890123456789012345678"},
      {"9999999999999999999999999999999999", 38, 0, "9999999999999999999999999999999999"},
  };
  for (const auto& c : kCases) {
    std::string out;
    bool overflow = true;
    const bool fits = fitDecimal(c.text, c.precision, c.scale, out, overflow);
    EXPECT_EQ(c.out != nullptr, fits) << c.text;
    EXPECT_EQ(c.out == nullptr, overflow) << c.text;
    if (c.out != nullptr) {
      EXPECT_EQ(c.out, out) << c.text;
    }
  }
  std::string out;
  bool overflow = true;
  EXPECT_FALSE(fitDecimal("1.2.3", 5, 2, out, overflow));
  EXPECT_FALSE(overflow);
}

TEST(TestServerSql, DecimalColumnsKeepDigitsAndCompareByValue) {
  Server server;
  ASSERT_TRUE(server.start());
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  execute(*client, "CREATE TABLE m (k INT, a DEC(20,2))", true);
  for (const char* v : {"'9.5'", "'10.25'", "'-1'", "'100'", "'123456789012345678.91'"})
    execute(*client, std::string("INSERT INTO m VALUES (1, ") + v + ")", true);
  // 20 digits survive (a double keeps about 16).
  Bytes digits = summarize(execute(*client, "SELECT a FROM m WHERE a > 1000", true)).data;
  EXPECT_EQ((Bytes{0xD3, 0x0A, 0x1F, 0xEB, 0x8C, 0xA9, 0x54, 0xAB, 0, 0, 0, 0, 0, 0, 0x3C, 0x30}), digits);
  // Ordering, ranges, equality and MAX by value, not by text.
  const std::pair<const char*, unsigned> kCounts[] = {
      {"SELECT COUNT(*) FROM m WHERE a > 9.6", 3},   {"SELECT COUNT(*) FROM m WHERE a < '10'", 2},
      {"SELECT COUNT(*) FROM m WHERE a = 10.250", 1}, {"SELECT COUNT(*) FROM m WHERE a BETWEEN 9 AND 100", 3},
  };
  for (const auto& c : kCounts)
    EXPECT_EQ(cat(Bytes{0x01}, cat(le32(c.second), le32(0))), summarize(execute(*client, c.first, true)).data)
        << c.first;
  // The largest below 1000 is 100 (as text, "9.5" would be).
  const Bytes top = summarize(execute(*client, "SELECT MAX(a) FROM m WHERE a < 1000", true)).data;
  const Bytes ordered = summarize(execute(*client, "SELECT a FROM m WHERE a < 1000 ORDER BY a DESC", true)).data;
  const Bytes hundred = {0x64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x30};
  ASSERT_GE(ordered.size(), 16u);
  EXPECT_EQ(hundred, Bytes(ordered.begin(), ordered.begin() + 16));
  // MAX of a column has the column's type: the DECIMAL 100.
  EXPECT_EQ(hundred, top);
}

// A DECIMAL(p,s) value written in the SQL text is fitted to its column as a
// bound parameter is: rounded to s digits, refused beyond p with the numeric
// overflow 314 and in a wrong form with 266.
TEST(TestServerSql, LiteralDecimalsFitTheirColumnAsParametersDo) {
  Server server;
  ASSERT_TRUE(server.start());
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  execute(*client, "CREATE TABLE ld (k INT, d DECIMAL(5,2))", true);
  const struct {
    const char* sql;
    int code;
    const char* sqlState;
    const char* text;  // the error's text
  } kRefused[] = {
      {"INSERT INTO ld VALUES (1, 123456.5)", 314, "22003", "numeric overflow: 123456.5"},
      {"INSERT INTO ld VALUES (1, '1234.5')", 314, "22003", "numeric overflow: 1234.5"},
      // Rounded to the scale, 999.995 needs four integer digits.
      {"INSERT INTO ld VALUES (1, 999.995)", 314, "22003", "numeric overflow: 999.995"},
      {"INSERT INTO ld VALUES (1, 'abc')", 266, "22018", "invalid decimal: abc"},
      {"INSERT INTO ld SELECT 1, 100000", 314, "22003", "numeric overflow: 100000"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.sql);
    Bytes reply = execute(*client, c.sql, true);
    P::ReplySegment segment = firstSegment(reply);
    ASSERT_TRUE(segment.isValid());
    P::Part error = segment.FindPart(P::PartKind_Error);
    ASSERT_TRUE(error.isValid());
    EXPECT_EQ(c.code, error.getInt4(0));
    EXPECT_EQ(0, std::memcmp(c.sqlState, error.getReadData(13), 5));
    const auto length = static_cast<std::size_t>(error.getInt4(8));
    EXPECT_EQ(c.text, std::string(reinterpret_cast<const char*>(error.getReadData(18)), length));
  }
  // The same through a prepared statement without parameters.
  const std::uint64_t id = statementIdOf(client->prepare("INSERT INTO ld VALUES (1, 123456.5)"));
  ASSERT_NE(0u, id);
  EXPECT_EQ(314, summarize(client->execute(id, Bytes(), 1, true)).errorCode);
  // Values that fit are rounded half away from zero, on INSERT and UPDATE.
  EXPECT_EQ(3,
            summarize(execute(*client, "INSERT INTO ld VALUES (1, 1.005), (2, '-2.345'), (3, 999.99)", true)).rowsAffected);
  EXPECT_EQ(1, summarize(execute(*client, "UPDATE ld SET d = 2.499 WHERE k = 3", true)).rowsAffected);
  EXPECT_EQ(314, summarize(execute(*client, "UPDATE ld SET d = d * 1000 WHERE k = 1", true)).errorCode);
  // 101 and -235, each x 10^-2; 2.50 without its trailing zero, 25 x 10^-1.
  const Bytes expected = {0x65, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0x30,
                          0xEB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0xB0,
                          0x19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3E, 0x30};
  EXPECT_EQ(expected, summarize(execute(*client, "SELECT d FROM ld ORDER BY k", true)).data);
}

// A VARCHAR or NVARCHAR column refuses a value of more characters than its
// declared length (5000 when it declares none) on INSERT and UPDATE, bound
// or written in the SQL text, with 414 "22001"; the row keeps its value. A
// value only compared or selected is no stored one and passes.
TEST(TestServerSql, CharacterColumnsRefuseValuesBeyondTheirLength) {
  Server server;
  ASSERT_TRUE(server.start());
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  const auto errorOf = [](Bytes reply) {
    P::ReplySegment segment = firstSegment(reply);
    P::Part error = segment.isValid() ? segment.FindPart(P::PartKind_Error) : P::Part();
    if (!error.isValid()) return std::string("no error");
    const auto length = static_cast<std::size_t>(error.getInt4(8));
    return std::to_string(error.getInt4(0)) + " " + std::string(reinterpret_cast<const char*>(error.getReadData(13)), 5) +
           " " + std::string(reinterpret_cast<const char*>(error.getReadData(18)), length);
  };
  // One NVARCHAR parameter field: type 11, length prefix, CESU-8 bytes.
  const auto field = [](const std::string& text) {
    Bytes out = {0x0B};
    if (text.size() <= 245) {
      out.push_back(static_cast<unsigned char>(text.size()));
    } else {
      out.insert(out.end(), {246, static_cast<unsigned char>(text.size()), static_cast<unsigned char>(text.size() >> 8)});
    }
    out.insert(out.end(), text.begin(), text.end());
    return out;
  };
  const auto repeated = [](const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  const struct {
    const char* declared;
    int length;
    std::string longest;  // of `length` characters (bytes for a binary column)
    std::string tooLong;
    const char* unit = "characters";
  } kCases[] = {
      {"VARCHAR(5)", 5, "abcde", "abcdef"},
      // Characters count, not bytes: three 2-byte characters fit.
      {"NVARCHAR(3)", 3, "\xC3\xA4\xC3\xB6\xC3\xBC", "\xC3\xA4\xC3\xB6\xC3\xBCx"},
      {"VARCHAR", 5000, repeated("v", 5000), repeated("v", 5001)},
      {"NVARCHAR(2) NOT NULL", 2, "ab", "abc"},
      // Beyond the 16 bits of the metadata's length, the declaration holds.
      {"NVARCHAR(40000)", 40000, repeated("n", 40000), repeated("n", 40001)},
      {"CHAR(3)", 3, "abc", "abcd"},
      {"CHAR", 1, "c", "cc"},
      {"NCHAR(2)", 2, "\xC3\xA4\xE2\x82\xAC", "\xC3\xA4\xE2\x82\xACx"},
      // Binary columns count bytes: a 2-byte character takes two.
      {"BINARY(4)", 4, "\xC3\xA4xy", "\xC3\xA4xyz", "bytes"},
      {"BINARY", 1, "b", "bb", "bytes"},
      {"VARBINARY(3)", 3, "\xC3\xA4y", "\xC3\xA4\xC3\xA4", "bytes"},
      {"VARBINARY(40000)", 40000, repeated("b", 40000), repeated("b", 40001), "bytes"},
      // Text stays the bytes written: not read as the number 7 or 0.5.
      {"BINARY(3)", 3, "007", "0.50", "bytes"},
      {"VARBINARY(2)", 2, "1.", "1.0", "bytes"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.declared);
    const std::string table = "CL" + std::to_string(n++);
    const std::string refusal =
        "414 22001 value too large for column " + table + ".V: more than " + std::to_string(c.length) + " " + c.unit;
    ASSERT_EQ("no error", errorOf(execute(*client, "CREATE TABLE " + table + " (K INT, V " + c.declared + ")", true)));
    EXPECT_EQ(1, summarize(execute(*client, "INSERT INTO " + table + " VALUES (1, '" + c.longest + "')", true))
                     .rowsAffected);
    EXPECT_EQ(refusal, errorOf(execute(*client, "INSERT INTO " + table + " VALUES (2, '" + c.tooLong + "')", true)));
    EXPECT_EQ(refusal, errorOf(execute(*client, "UPDATE " + table + " SET V = '" + c.tooLong + "'", true)));
    EXPECT_EQ(refusal, errorOf(execute(*client, "UPDATE " + table + " SET V = V || 'x'", true)));
    const std::uint64_t insert = statementIdOf(client->prepare("INSERT INTO " + table + " VALUES (3, ?)"));
    const std::uint64_t update = statementIdOf(client->prepare("UPDATE " + table + " SET V = ? WHERE K = 1"));
    const std::uint64_t compare = statementIdOf(client->prepare("SELECT K FROM " + table + " WHERE V = ?"));
    ASSERT_NE(0u, insert);
    ASSERT_NE(0u, update);
    ASSERT_NE(0u, compare);
    EXPECT_EQ(refusal, errorOf(client->execute(insert, field(c.tooLong), 1, true)));
    EXPECT_EQ(refusal, errorOf(client->execute(update, field(c.tooLong), 1, true)));
    const Summary compared = summarize(client->execute(compare, field(c.tooLong), 1, true));
    EXPECT_EQ(0, compared.errorCode);
    EXPECT_EQ(0, compared.rows);
    // In an array only the long row fails; the row before it stands.
    Bytes rows = field(c.longest);
    const Bytes second = field(c.tooLong);
    rows.insert(rows.end(), second.begin(), second.end());
    const Summary array = summarize(client->execute(insert, rows, 2, true));
    EXPECT_EQ(414, array.errorCode);
    EXPECT_EQ(2, array.rowsAffectedEntries);
    // Rows 1 and 3, both with their first value.
    const Summary stored = summarize(execute(*client, "SELECT K FROM " + table + " ORDER BY K", true));
    EXPECT_EQ(2, stored.rows);
    // Compared as bytes: a binary column holds the bound value as a blob and
    // the one written in the text as a text.
    EXPECT_EQ(2, summarize(execute(*client,
                                   "SELECT K FROM " + table + " WHERE CAST(V AS BLOB) = CAST('" + c.longest + "' AS BLOB)",
                                   true))
                     .rows);
  }
}

// A row whose values do not fit a reply packet (1 MiB) goes alone in a reply
// grown to hold it; the rows around it keep to the packet. Forward-only and
// scrollable cursors alike, from the first chunk and from fetches.
TEST(TestServerSql, RowsLargerThanThePacketGoAloneInALargerReply) {
  Server server;
  ASSERT_TRUE(server.start());
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  const std::size_t kPacket = 1u << 20;
  const std::size_t kLarge = 3u << 19;  // 1.5 MiB
  ASSERT_EQ(0, summarize(execute(*client, "CREATE TABLE T (K INT, V VARCHAR(4000000))", true)).errorCode);
  ASSERT_EQ(0, summarize(execute(*client,
                                 "INSERT INTO T VALUES (1, 'a'), (2, replace(hex(zeroblob(" + std::to_string(kLarge / 2) +
                                     ")), '0', 'b')), (3, 'c'), (4, 'd')",
                                 true))
                   .errorCode);
  // The keys of a chunk's rows (INT: indicator, 4 bytes; VARCHAR: a length
  // prefix of 1 byte, or 247 and 4 bytes, then the value) and whether each
  // value is the one stored.
  const auto keysOf = [&](const Summary& s) {
    std::vector<int> keys;
    for (std::size_t at = 0; at + 6 <= s.data.size();) {
      const int key = s.data[at + 1];
      at += 5;
      std::size_t length = s.data[at++];
      if (length == 247) {
        length = static_cast<std::size_t>(s.data[at]) | static_cast<std::size_t>(s.data[at + 1]) << 8 |
                 static_cast<std::size_t>(s.data[at + 2]) << 16 | static_cast<std::size_t>(s.data[at + 3]) << 24;
        at += 4;
      }
      const std::string expected = key == 2 ? std::string(kLarge, 'b') : std::string(1, static_cast<char>('a' + key - 1));
      if (length > s.data.size() - at ||
          std::string(reinterpret_cast<const char*>(s.data.data() + at), length) != expected)
        return std::vector<int>{-key};
      keys.push_back(key);
      at += length;
    }
    return keys;
  };
  for (const bool scrollable : {false, true}) {
    SCOPED_TRACE(scrollable ? "scrollable" : "forward only");
    const Bytes first = execute(*client, "SELECT K, V FROM T ORDER BY K", true);
    const Bytes opened = client->executeDirect("SELECT K, V FROM T ORDER BY K", true, 10, scrollable);
    const std::uint64_t id = resultSetIdOf(opened);
    const struct {
      const char* what;
      P::MessageTypeEnum type;  // MessageType_Nil: the reply of the query itself
      long position;
      std::vector<int> keys;
      bool large;  // a reply beyond the packet
      bool scrollOnly;
    } kSteps[] = {
        {"first chunk", P::MessageType_Nil, 0, {1}, false, false},
        {"the large row", P::MessageType_FetchNext, 0, {2}, true, false},
        {"the rest", P::MessageType_FetchNext, 0, {3, 4}, false, false},
        {"back to the large row", P::MessageType_FetchAbsolute, 2, {2}, true, true},
        {"from the first row", P::MessageType_FetchFirst, 0, {1}, false, true},
    };
    for (const auto& s : kSteps) {
      if (s.scrollOnly && !scrollable) continue;
      SCOPED_TRACE(s.what);
      const Bytes reply = s.type == P::MessageType_Nil ? opened : client->fetch(s.type, id, 10, s.position);
      const Summary c = summarize(reply);
      EXPECT_EQ(0, c.errorCode);
      EXPECT_EQ(static_cast<int>(s.keys.size()), c.rows);
      EXPECT_EQ(s.keys, keysOf(c));
      EXPECT_EQ(s.large, reply.size() > kPacket) << reply.size();
    }
    // A query without a fetch size the same way.
    EXPECT_EQ(std::vector<int>{1}, keysOf(summarize(first)));
    EXPECT_EQ(0, summarize(client->closeResultSet(id)).errorCode);
    EXPECT_EQ(0, summarize(client->closeResultSet(resultSetIdOf(first))).errorCode);
  }
  // A large row first in the result: the query's own reply grows.
  const Summary large = summarize(execute(*client, "SELECT K, V FROM T WHERE K >= 2 ORDER BY K", true));
  EXPECT_EQ(0, large.errorCode);
  EXPECT_EQ(std::vector<int>{2}, keysOf(large));
}

TEST(TestServerSql, SupplementaryCharactersBetweenCesu8AndUtf8) {
  const std::string utf8 = "a\xF0\x9F\x98\x80z\xC3\xA4";
  const std::string cesu8 = "a\xED\xA0\xBD\xED\xB8\x80z\xC3\xA4";
  EXPECT_EQ(cesu8, utf8ToCesu8(utf8));
  EXPECT_EQ(utf8, cesu8ToUtf8(cesu8));
  // A lone half passes unchanged.
  EXPECT_EQ("\xED\xA0\xBD", cesu8ToUtf8("\xED\xA0\xBD"));
}

// Several clients on several volumes at once, each in its own transaction.
TEST(TestServerSql, ConcurrentTransactionsOnSeveralVolumes) {
  Server server(threeVolumes());
  ASSERT_TRUE(server.start());
  {
    std::unique_ptr<ScriptedClient> setup = logOn(server, 0);
    execute(*setup, "CREATE TABLE c (v INT, k INT)", true);
  }
  const int kThreads = 3, kRounds = 10;
  std::vector<std::thread> threads;
  std::vector<int> good(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::unique_ptr<ScriptedClient> client = logOn(server, static_cast<std::size_t>(t));
      for (int r = 0; r < kRounds; ++r) {
        const bool commit = r % 2 == 0;
        if (summarize(execute(*client, "INSERT INTO c VALUES (" + std::to_string(t) + ", " + std::to_string(r) + ")",
                              false)).rowsAffected != 1)
          continue;
        const Summary end = summarize(simple(*client, commit ? P::MessageType_Commit : P::MessageType_Rollback));
        if (commit ? end.committed : end.rolledBack) ++good[static_cast<std::size_t>(t)];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int g : good) EXPECT_EQ(kRounds, g);
  std::unique_ptr<ScriptedClient> check = logOn(server, 2);
  EXPECT_EQ(kThreads * kRounds / 2, summarize(execute(*check, "DELETE FROM c", true)).rowsAffected);
}

}  // namespace
}  // namespace TestServer
