// trobix_native_sample PORT: a native program built against TROBIX.hpp and
// libtrobix.so alone. It logs on to the loopback test server on PORT,
// creates a table, inserts rows directly and through a prepared statement
// with INT, DOUBLE, packed DECIMAL and TIMESTAMP parameters, reads them
// back (a text also in pieces), writes a BLOB in pieces and reads it back
// in pieces, stores dates and times given as the wire's counts, commits,
// binds numbers as text with a decimal comma on a second connection (at
// data format 1) and releases everything. Every value read is compared
// with the value stored; the exit code is 0 only when all matched.

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "TROBIX.hpp"

using namespace TROBIX;

namespace {

int failures = 0;

// Reports a failed step with the handle's first error.
bool check(bool ok, const char* what, TROBIX_ConnectionItem* item) {
  if (ok) return true;
  ++failures;
  if (item != nullptr) {
    std::printf("FAILED %s: %d %s\n", what, item->error().getErrorCode(), item->error().getErrorText());
  } else {
    std::printf("FAILED %s\n", what);
  }
  return false;
}

void expectText(const char* what, const std::string& got, const std::string& expected) {
  if (got == expected) return;
  ++failures;
  std::printf("FAILED %s: got \"%s\", expected \"%s\"\n", what, got.c_str(), expected.c_str());
}

// Compares each column of the first row `sql` gives, read as ASCII text,
// with `expected`.
void expectFirstRow(TROBIX_Statement* statement, const char* sql, const char* const* expected, int columns) {
  if (!check(statement->execute(sql) == TROBIX_OK, sql, statement)) return;
  TROBIX_ResultSet* rows = statement->getResultSet();
  if (!check(rows != nullptr && rows->next() == TROBIX_OK, "fetch", statement)) return;
  for (int i = 0; i < columns; ++i) {
    char value[40];
    TROBIX_Length indicator = 0;
    check(rows->getObject(i + 1, TROBIX_HOSTTYPE_ASCII, value, &indicator, sizeof value, true) == TROBIX_OK,
          "getObject", rows);
    expectText(sql, value, expected[i]);
  }
}

// The whole session; the environment and all it made are gone on return.
int run(const std::string& host) {
  Runtime* runtime = GetClientRuntime();
  TROBIX_Environment environment(runtime);
  std::printf("library: %s\n", TROBIX_Environment::getLibraryVersion());
  TROBIX_Connection* connection = environment.createConnection();
  if (!check(connection != nullptr, "createConnection", nullptr)) return 1;

  TROBIX_ConnectProperties properties;
  const TROBIX_Retcode connected = connection->connect(host.c_str(), "SYS/00", "SYSTEM", "Manager1", properties);
  if (!check(connected == TROBIX_OK || connected == TROBIX_SUCCESS_WITH_INFO, "connect", connection)) {
    return 1;
  }
  connection->setAutoCommit(false);
  std::printf("connected: %s\n", connection->isConnected() ? "yes" : "no");

  TROBIX_Statement* statement = connection->createStatement();
  check(statement != nullptr, "createStatement", connection);
  check(statement->execute("CREATE TABLE SAMPLE (ID INT, NAME VARCHAR(20), PRICE DECIMAL(10,2), "
                           "RATIO DOUBLE, STAMP TIMESTAMP)") == TROBIX_OK,
        "CREATE TABLE", statement);
  check(statement->execute("INSERT INTO SAMPLE VALUES (1, 'direct', 1.50, 0.25, '2024-01-02 03:04:05')") ==
            TROBIX_OK,
        "INSERT", statement);
  std::printf("direct insert: %lld row\n", static_cast<long long>(statement->getRowsAffected()));

  TROBIX_PreparedStatement* prepared = connection->createPreparedStatement();
  check(prepared != nullptr, "createPreparedStatement", connection);
  check(prepared->prepare("INSERT INTO SAMPLE VALUES (?, 'prepared', ?, ?, ?)") == TROBIX_OK, "prepare", prepared);
  TROBIX_Int4 id = 2;
  unsigned char price[3] = {0x12, 0x34, 0x5C};  // packed 123.45
  double ratio = -2.25;
  SQL_TIMESTAMP_STRUCT stamp = {2024, 2, 29, 13, 14, 15, 0};
  const TROBIX_Length packed = 0x40000000 + 256 * 5 + 2;  // 5 digits, 2 of them decimals
  TROBIX_Length indicators[4] = {4, packed, 8, sizeof stamp};
  check(prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &id, &indicators[0], 4, false) == TROBIX_OK, "bind INT4",
        prepared);
  check(prepared->bindParameter(2, TROBIX_HOSTTYPE_DECIMAL, price, &indicators[1], packed, false) == TROBIX_OK,
        "bind DECIMAL", prepared);
  check(prepared->bindParameter(3, TROBIX_HOSTTYPE_DOUBLE, &ratio, &indicators[2], 8, false) == TROBIX_OK,
        "bind DOUBLE", prepared);
  check(prepared->bindParameter(4, TROBIX_HOSTTYPE_ODBCTIMESTAMP, &stamp, &indicators[3], sizeof stamp, false) ==
            TROBIX_OK,
        "bind TIMESTAMP", prepared);
  check(prepared->execute() == TROBIX_OK, "execute", prepared);
  std::printf("prepared insert: %lld row\n", static_cast<long long>(prepared->getRowsAffected()));

  check(statement->execute("SELECT ID, NAME, PRICE, RATIO, STAMP FROM SAMPLE ORDER BY ID") == TROBIX_OK, "SELECT",
        statement);
  TROBIX_ResultSet* rows = statement->getResultSet();
  if (check(rows != nullptr, "getResultSet", statement)) {
    struct Expected {
      TROBIX_Int4 id;
      const char* name;
      const char* price;
      double ratio;
      SQL_TIMESTAMP_STRUCT stamp;
    };
    const Expected expected[2] = {{1, "direct", "1.50", 0.25, {2024, 1, 2, 3, 4, 5, 0}},
                                  {2, "prepared", "123.45", -2.25, {2024, 2, 29, 13, 14, 15, 0}}};
    int count = 0;
    while (rows->next() == TROBIX_OK && count < 2) {
      const Expected& e = expected[count++];
      TROBIX_Int4 gotId = 0;
      char name[32] = {};
      char priceText[32] = {};
      double gotRatio = 0;
      SQL_TIMESTAMP_STRUCT gotStamp = {};
      TROBIX_Length indicator = 0;
      check(rows->getObject(1, TROBIX_HOSTTYPE_INT4, &gotId, &indicator, sizeof gotId, false) == TROBIX_OK,
            "getObject INT4", rows);
      check(rows->getObject(2, TROBIX_HOSTTYPE_UTF8, name, &indicator, sizeof name, true) == TROBIX_OK,
            "getObject UTF8", rows);
      check(rows->getObject(3, TROBIX_HOSTTYPE_ASCII, priceText, &indicator, sizeof priceText, true) == TROBIX_OK,
            "getObject DECIMAL as ASCII", rows);
      check(rows->getObject(4, TROBIX_HOSTTYPE_DOUBLE, &gotRatio, &indicator, sizeof gotRatio, false) == TROBIX_OK,
            "getObject DOUBLE", rows);
      check(rows->getObject(5, TROBIX_HOSTTYPE_ODBCTIMESTAMP, &gotStamp, &indicator, sizeof gotStamp, false) ==
                TROBIX_OK,
            "getObject TIMESTAMP", rows);
      check(gotId == e.id, "ID", nullptr);
      expectText("NAME", name, e.name);
      expectText("PRICE", priceText, e.price);
      check(gotRatio == e.ratio, "RATIO", nullptr);
      check(std::memcmp(&gotStamp, &e.stamp, sizeof gotStamp) == 0, "STAMP", nullptr);
      std::printf("row %d: %d %s %s %g %04d-%02u-%02u %02u:%02u:%02u\n", count, gotId, name, priceText, gotRatio,
                  gotStamp.year, gotStamp.month, gotStamp.day, gotStamp.hour, gotStamp.minute, gotStamp.second);
    }
    check(count == 2, "two rows", rows);
  }
  // Bound columns: next() only moves; the row set's fetch() fills the bound
  // arrays, one element a row of the row set.
  check(statement->execute("SELECT ID, NAME FROM SAMPLE ORDER BY ID") == TROBIX_OK, "SELECT bound", statement);
  TROBIX_ResultSet* bound = statement->getResultSet();
  if (check(bound != nullptr, "getResultSet bound", statement)) {
    TROBIX_Int4 ids[2] = {};
    char boundNames[2][21] = {};
    TROBIX_Length idIndicators[2] = {};
    TROBIX_Length nameIndicators[2] = {};
    check(bound->bindColumn(1, TROBIX_HOSTTYPE_INT4, ids, idIndicators, sizeof ids[0], false) == TROBIX_OK,
          "bindColumn ID", bound);
    check(bound->bindColumn(2, TROBIX_HOSTTYPE_UTF8, boundNames, nameIndicators, sizeof boundNames[0], true) ==
              TROBIX_OK,
          "bindColumn NAME", bound);
    check(bound->setRowSetSize(2) == TROBIX_OK, "setRowSetSize", bound);
    check(bound->next() == TROBIX_OK, "next", bound);
    check(ids[0] == 0 && ids[1] == 0, "next() leaves bound columns alone", nullptr);
    TROBIX_RowSet* rowSet = bound->getRowSet();
    check(rowSet != nullptr && rowSet->fetch() == TROBIX_OK, "fetch the row set", bound);
    check(ids[0] == 1 && ids[1] == 2, "bound IDs", nullptr);
    expectText("bound NAME 1", boundNames[0], "direct");
    expectText("bound NAME 2", boundNames[1], "prepared");
    std::printf("bound: %d %s, %d %s\n", ids[0], boundNames[0], ids[1], boundNames[1]);
  }
  // A text read in pieces: each getObject of the same column goes on where
  // the last one stopped, TROBIX_DATA_TRUNC while more follows.
  check(statement->execute("SELECT NAME FROM SAMPLE WHERE ID = 2") == TROBIX_OK, "SELECT NAME", statement);
  TROBIX_ResultSet* names = statement->getResultSet();
  if (check(names != nullptr && names->next() == TROBIX_OK, "fetch NAME", statement)) {
    std::string text;
    char part[4];  // three bytes and the terminating zero
    TROBIX_Length indicator = 0;
    TROBIX_Retcode rc = TROBIX_DATA_TRUNC;
    int parts = 0;
    while (rc == TROBIX_DATA_TRUNC) {
      rc = names->getObject(1, TROBIX_HOSTTYPE_UTF8, part, &indicator, sizeof part, true);
      if (rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) {
        text += part;
        ++parts;
      }
    }
    check(rc == TROBIX_OK, "getObject in pieces", names);
    expectText("NAME in pieces", text, "prepared");
    std::printf("name: %s read in %d pieces\n", text.c_str(), parts);
  }
  // SQL text given without an encoding is 8-bit text, one character a byte:
  // UTF-8 text names its encoding, or its bytes would be stored as other
  // characters. Here the euro sign, E2 82 AC in UTF-8.
  check(statement->execute("CREATE TABLE LABELS (ID INT, LABEL NVARCHAR(20))") == TROBIX_OK, "CREATE TABLE LABELS",
        statement);
  check(statement->execute("INSERT INTO LABELS VALUES (1, '12 \xE2\x82\xAC')", TROBIX_StringEncodingType::UTF8) ==
            TROBIX_OK,
        "INSERT in UTF-8", statement);
  check(statement->execute("SELECT LABEL FROM LABELS WHERE ID = 1") == TROBIX_OK, "SELECT LABEL", statement);
  TROBIX_ResultSet* labels = statement->getResultSet();
  if (check(labels != nullptr && labels->next() == TROBIX_OK, "fetch LABEL", statement)) {
    char label[32];
    TROBIX_Length indicator = 0;
    check(labels->getObject(1, TROBIX_HOSTTYPE_UTF8, label, &indicator, sizeof label, true) == TROBIX_OK,
          "getObject LABEL", labels);
    expectText("LABEL in UTF-8", label, "12 \xE2\x82\xAC");
  }
  // A BLOB written in pieces: the LOB handle bound as the parameter is
  // filled by execute, then takes the data piece by piece until it is closed.
  check(statement->execute("CREATE TABLE DOCS (ID INT, DATA BLOB)") == TROBIX_OK, "CREATE TABLE DOCS", statement);
  TROBIX_PreparedStatement* insertDoc = connection->createPreparedStatement();
  check(insertDoc != nullptr, "createPreparedStatement", connection);
  check(insertDoc->prepare("INSERT INTO DOCS VALUES (1, ?)") == TROBIX_OK, "prepare DOCS", insertDoc);
  TROBIX_LOB written;
  TROBIX_Length lobIndicator = sizeof written;
  check(insertDoc->bindParameter(1, TROBIX_HOSTTYPE_BLOB, &written, &lobIndicator, sizeof written, false) ==
            TROBIX_OK,
        "bind BLOB", insertDoc);
  check(insertDoc->execute() == TROBIX_OK, "execute DOCS", insertDoc);
  char piece[600];
  for (int i = 0; i < 2; ++i) {
    std::memset(piece, 'a' + i, sizeof piece);
    TROBIX_Length pieceLength = sizeof piece;
    check(written.putData(piece, &pieceLength) == TROBIX_OK, "putData", insertDoc);
  }
  check(written.close() == TROBIX_OK, "close the written LOB", insertDoc);

  // Read back in pieces of 500 bytes: TROBIX_DATA_TRUNC while more follows.
  check(statement->execute("SELECT DATA FROM DOCS WHERE ID = 1") == TROBIX_OK, "SELECT DOCS", statement);
  TROBIX_ResultSet* docs = statement->getResultSet();
  if (check(docs != nullptr && docs->next() == TROBIX_OK, "fetch DOCS", statement)) {
    TROBIX_LOB read;
    TROBIX_Length indicator = 0;
    check(docs->getObject(1, TROBIX_HOSTTYPE_BLOB, &read, &indicator, sizeof read, false) == TROBIX_OK,
          "getObject BLOB", docs);
    const TROBIX_Length length = read.getLength();
    std::string value;
    char buffer[500];
    TROBIX_Retcode rc = TROBIX_DATA_TRUNC;
    int reads = 0;
    while (rc == TROBIX_DATA_TRUNC) {
      rc = read.getData(buffer, &indicator, sizeof buffer, false);
      ++reads;
      if (rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) {
        value.append(buffer, static_cast<std::size_t>(std::min<TROBIX_Length>(indicator, sizeof buffer)));
      }
    }
    check(rc == TROBIX_OK, "getData", docs);
    check(length == 1200 && value == std::string(600, 'a') + std::string(600, 'b'), "BLOB value", nullptr);
    std::printf("blob: %lld bytes written in 2 pieces, read in %d\n", static_cast<long long>(length), reads);
  }

  // At data format 4 and later (the library asks for 6) a DATE, TIME or
  // TIMESTAMP travels as a count, and an integer host variable is that count
  // itself: days and seconds counted from 1, and 100-nanosecond ticks + 1.
  check(statement->execute("CREATE TABLE COUNTS (DT DATE, TM TIME, TS TIMESTAMP)") == TROBIX_OK,
        "CREATE TABLE COUNTS", statement);
  TROBIX_PreparedStatement* insertCounts = connection->createPreparedStatement();
  check(insertCounts != nullptr, "createPreparedStatement", connection);
  check(insertCounts->prepare("INSERT INTO COUNTS VALUES (?, ?, ?)") == TROBIX_OK, "prepare COUNTS", insertCounts);
  TROBIX_Int4 dayCount = 32;                  // 0001-02-01
  TROBIX_Int4 secondCount = 3600 + 60 + 2;    // 01:01:01
  TROBIX_Int8 tickCount = 10000000LL * 3 + 1; // 0001-01-01 00:00:03
  TROBIX_Length countIndicators[3] = {4, 4, 8};
  check(insertCounts->bindParameter(1, TROBIX_HOSTTYPE_INT4, &dayCount, &countIndicators[0], 4, false) == TROBIX_OK &&
            insertCounts->bindParameter(2, TROBIX_HOSTTYPE_INT4, &secondCount, &countIndicators[1], 4, false) ==
                TROBIX_OK &&
            insertCounts->bindParameter(3, TROBIX_HOSTTYPE_INT8, &tickCount, &countIndicators[2], 8, false) ==
                TROBIX_OK,
        "bind counts", insertCounts);
  check(insertCounts->execute() == TROBIX_OK, "execute COUNTS", insertCounts);
  // A count outside the type (0, or a TIME beyond 86401, which is 24:00:00)
  // is refused with -10811 before anything is sent.
  secondCount = 86402;
  check(insertCounts->execute() == TROBIX_OVERFLOW && insertCounts->error().getErrorCode() == -10811,
        "a TIME count of 86402 is refused", insertCounts);
  expectText("the refusal", insertCounts->error().getErrorText(),
             "Numeric overflow for parameter/column (2) source type INT4, target type SECONDTIME, value '86402'");
  const char* const countTexts[3] = {"0001-02-01", "01:01:01", "0001-01-01 00:00:03.000000000"};
  expectFirstRow(statement, "SELECT DT, TM, TS FROM COUNTS", countTexts, 3);

  check(connection->commit() == TROBIX_OK, "commit", connection);
  std::printf("committed\n");

  // DECIMALPOINTSEPARATOR is the separator of a number given as text for a
  // DECIMAL parameter, and for a TINYINT, SMALLINT or INTEGER one, where a
  // fraction that is not all zeros is refused; a BIGINT, REAL or DOUBLE
  // parameter takes the text as the server reads it, with ".".
  TROBIX_Connection* comma = environment.createConnection();
  TROBIX_ConnectProperties commaProperties;
  commaProperties.setProperty("DECIMALPOINTSEPARATOR", ",");
  // Data format 1, where a DATE is no count: an integer for it is refused.
  commaProperties.setProperty("DATAFORMATSUPPORT", "1");
  const TROBIX_Retcode commaConnected =
      comma == nullptr ? TROBIX_NOT_OK : comma->connect(host.c_str(), "SYS/00", "SYSTEM", "Manager1", commaProperties);
  check(commaConnected == TROBIX_OK || commaConnected == TROBIX_SUCCESS_WITH_INFO, "connect with a decimal comma",
        comma);
  TROBIX_Statement* commaStatement = comma->createStatement();
  check(commaStatement->execute("CREATE TABLE COMMA (D DECIMAL(10,2), I INTEGER, R DOUBLE, DT DATE)") == TROBIX_OK,
        "CREATE TABLE COMMA", commaStatement);
  TROBIX_PreparedStatement* insertComma = comma->createPreparedStatement();
  check(insertComma->prepare("INSERT INTO COMMA (DT) VALUES (?)") == TROBIX_OK &&
            insertComma->bindParameter(1, TROBIX_HOSTTYPE_INT4, &dayCount, &countIndicators[0], 4, false) ==
                TROBIX_OK &&
            insertComma->execute() == TROBIX_NOT_OK && insertComma->error().getErrorCode() == -10404,
        "an integer for a DATE at data format 1 is refused", insertComma);
  char oneAndAHalf[] = "1,5";
  TROBIX_Length commaLength = 3;
  const char* const commaInserts[3] = {"INSERT INTO COMMA (D) VALUES (?)", "INSERT INTO COMMA (I) VALUES (?)",
                                       "INSERT INTO COMMA (R) VALUES (?)"};
  const int commaCodes[3] = {0, -10802, 266};  // stored; refused by the library; by the server
  for (int i = 0; i < 3; ++i) {
    check(insertComma->prepare(commaInserts[i]) == TROBIX_OK &&
              insertComma->bindParameter(1, TROBIX_HOSTTYPE_ASCII, oneAndAHalf, &commaLength, 3, false) == TROBIX_OK,
          "prepare COMMA", insertComma);
    const int code = insertComma->execute() == TROBIX_OK ? 0 : insertComma->error().getErrorCode();
    check(code == commaCodes[i], commaInserts[i], insertComma);
  }
  const char* const decimalText[1] = {"1.50"};  // 1,5 into DECIMAL: fetched text shows "."
  expectFirstRow(commaStatement, "SELECT D FROM COMMA", decimalText, 1);
  comma->releaseStatement(insertComma);
  comma->releaseStatement(commaStatement);
  check(comma->close() == TROBIX_OK, "close the decimal-comma connection", comma);
  environment.releaseConnection(comma);

  connection->releaseStatement(insertCounts);
  connection->releaseStatement(insertDoc);
  connection->releaseStatement(prepared);
  connection->releaseStatement(statement);
  check(connection->close() == TROBIX_OK, "close", connection);
  environment.releaseConnection(connection);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const long port = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  const int rc = run("127.0.0.1:" + std::to_string(port));
  // Every environment is gone: the library gives back what it holds for the process.
  TROBIX_DetachDynamicLibrary();
  std::printf(failures == 0 ? "sample: all values matched\n" : "sample: %d failures\n", failures);
  return rc;
}
