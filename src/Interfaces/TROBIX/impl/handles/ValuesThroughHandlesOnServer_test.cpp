// Values through the exported handles against the loopback server: the same
// stored value read as a column and returned as an output parameter, text
// outputs into buffers too small for their terminator, and bound columns
// filled row set by row set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "TestServer.hpp"
#include "testsupport/ExportedConnectionOnServer.hpp"

namespace TROBIX {
namespace {
// Named apart: the file compiles in one unit with other tests of its
// executable, whose helpers have the same short names.
namespace valuesthroughhandlestest {

// The declared types of the values, once as table columns and once as the
// OUT parameters of a procedure that returns the table's row.
const char* const kTypes[] = {"NVARCHAR(40)", "NVARCHAR(40)", "INTEGER", "BIGINT", "DOUBLE", "DECIMAL(28,6)",
                              "TIMESTAMP",    "DATE",         "TIME",    "VARBINARY(32)"};
constexpr unsigned kValues = sizeof kTypes / sizeof kTypes[0];

TestServer::Server::Options serverOptions() {
  TestServer::Server::Options options;
  options.procedures.push_back(
      TestServer::rowOfTable("ALL_VALUES", "V", std::vector<std::string>(kTypes, kTypes + kValues)));
  return options;
}

class ValuesThroughHandles : public ::testsupport::ExportedConnectionOnServer {
 protected:
  ValuesThroughHandles() : ExportedConnectionOnServer(serverOptions()) {}
};

// The size of an ODBC structure; 0 for other host types. An output
// parameter of such a type is converted into a buffer of the structure's
// size whatever length was bound.
TROBIX_Length structureSize(TROBIX_HostType type) {
  switch (type) {
    case TROBIX_HOSTTYPE_ODBCDATE:
    case TROBIX_HOSTTYPE_ODBCTIME:
      return 6;
    case TROBIX_HOSTTYPE_ODBCTIMESTAMP:
      return 16;
    case TROBIX_HOSTTYPE_ODBCNUMERIC:
      return 19;
    default:
      return 0;
  }
}

// The zero character a NULL output parameter of terminated text gets; 0
// for other host types.
TROBIX_Length nullTerminatorWidth(TROBIX_HostType type) {
  switch (type) {
    case TROBIX_HOSTTYPE_ASCII:
    case TROBIX_HOSTTYPE_UTF8:
    case TROBIX_HOSTTYPE_QIV_ASCII:
    case TROBIX_HOSTTYPE_CESU8:
      return 1;
    case TROBIX_HOSTTYPE_UCS2_BE:
    case TROBIX_HOSTTYPE_UCS2_LE:
      return 2;
    case TROBIX_HOSTTYPE_UCS4_BE:
    case TROBIX_HOSTTYPE_UCS4_LE:
      return 4;
    default:
      return 0;
  }
}

// What one read left behind: the whole buffer, the indicator, the result
// and the error code.
struct Outcome {
  std::vector<unsigned char> bytes;
  TROBIX_Length indicator;
  TROBIX_Retcode rc;
  int error;
};

TEST_F(ValuesThroughHandles, AnOutputParameterConvertsLikeTheSameValueInAColumn) {
  std::string columns;
  for (unsigned i = 0; i < kValues; ++i)
    columns += (i == 0 ? "" : ", ") + std::string("V") + std::to_string(i + 1) + " " + kTypes[i];
  run(("CREATE TABLE V (" + columns + ")").c_str());
  // Text beyond ASCII and beyond the basic plane, a NULL, numbers with
  // fractions, date and time values and bytes that are no text.
  const char* insert =
      "INSERT INTO V VALUES ('Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 x', NULL, -12345, 6000000000000, 2.5, "
      "1234.567800, '2024-02-29 13:14:15.123', '2024-02-29', '13:14:15', X'00FF10')";
  ASSERT_EQ(TROBIX_OK, statement->execute(insert, TROBIX_StringEncodingType::UTF8)) << errorOf(statement);

  // Every host type; the LOB, stream and table host types included, which
  // must fail alike on both ways.
  std::vector<TROBIX_HostType> hostTypes;
  for (int t = TROBIX_HOSTTYPE_BINARY; t <= TROBIX_HOSTTYPE_KUVO_ITAB; ++t)
    if (t != 3) hostTypes.push_back(static_cast<TROBIX_HostType>(t));
  const TROBIX_Length kSizes[] = {64, 5};  // room for all, and a short buffer
  const bool kTerminate[] = {true, false};

  TROBIX_PreparedStatement* call = connection->createPreparedStatement();
  ASSERT_NE(nullptr, call);
  std::string markers;
  for (unsigned i = 0; i < kValues; ++i) markers += i == 0 ? "?" : ", ?";
  ASSERT_EQ(TROBIX_OK, call->prepare(("CALL ALL_VALUES(" + markers + ")").c_str())) << errorOf(call);

  unsigned compared = 0;
  for (const TROBIX_HostType type : hostTypes) {
    for (const TROBIX_Length size : kSizes) {
      for (const bool terminate : kTerminate) {
        // The column reads of the one row.
        std::vector<Outcome> fromColumns(kValues);
        run("SELECT * FROM V");
        TROBIX_ResultSet* rows = statement->getResultSet();
        ASSERT_NE(nullptr, rows);
        ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
        // A structure's column read has the buffer an output parameter of
        // that type is given.
        const TROBIX_Length columnSize = structureSize(type) != 0 ? structureSize(type) : size;
        for (unsigned i = 0; i < kValues; ++i) {
          Outcome& o = fromColumns[i];
          o.bytes.assign(64, 0xAB);
          o.indicator = 777;
          o.rc = rows->getObject(static_cast<int>(i + 1), type, o.bytes.data(), &o.indicator, columnSize, terminate);
          o.error = o.rc == TROBIX_OK ? 0 : rows->error().getErrorCode();
        }
        // The same values as output parameters, each alone, so that every
        // value's own result and error are seen.
        for (unsigned i = 0; i < kValues; ++i) {
          SCOPED_TRACE(testing::Message() << "value " << i + 1 << " (" << kTypes[i] << ") as host type " << type
                                          << ", buffer " << size << (terminate ? ", terminated" : ""));
          ASSERT_EQ(TROBIX_OK, call->clearParameters()) << errorOf(call);
          Outcome o;
          o.bytes.assign(64, 0xAB);
          o.indicator = 777;
          ASSERT_EQ(TROBIX_OK, call->bindParameter(i + 1, type, o.bytes.data(), &o.indicator, size, terminate))
              << errorOf(call);
          o.rc = call->execute();
          o.error = o.rc == TROBIX_OK ? 0 : call->error().getErrorCode();
          const Outcome& c = fromColumns[i];
          const TROBIX_Length width = nullTerminatorWidth(type);
          if (i == 0 && terminate && size > width && size - width < width) {
            // Room for less than one character of text: a column read in
            // pieces refuses it, lest it answer "truncated" for ever; the
            // output parameter's one read reports the truncation.
            EXPECT_EQ(TROBIX_NOT_OK, c.rc);
            EXPECT_EQ(-10427, c.error);
            EXPECT_EQ(TROBIX_DATA_TRUNC, o.rc) << errorOf(call);
            ++compared;
            continue;
          }
          EXPECT_EQ(c.rc, o.rc) << "column: " << c.error << ", parameter: " << errorOf(call);
          EXPECT_EQ(c.error, o.error);
          EXPECT_EQ(c.indicator, o.indicator);
          if (isHostLOBType(type)) {
            // A LOB handle names the object that holds the LOB, the result
            // or the statement; only the bytes after it must agree.
            EXPECT_TRUE(std::equal(c.bytes.begin() + sizeof(TROBIX_LOB), c.bytes.end(),
                                   o.bytes.begin() + sizeof(TROBIX_LOB)));
          } else {
            // A NULL column leaves the buffer alone; a NULL output parameter
            // of terminated text has its zero character, where it fits.
            std::vector<unsigned char> expected = c.bytes;
            if (c.indicator == -1 && terminate && width != 0 && size >= width)
              std::fill(expected.begin(), expected.begin() + width, 0);
            EXPECT_EQ(expected, o.bytes);
          }
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(hostTypes.size() * 4 * kValues, compared);
}

// An application may bind an ODBC structure with length 0: the output value
// fills the structure all the same, from text and from numbers.
TEST_F(ValuesThroughHandles, StructureOutputsBoundWithLengthZeroAreFilled) {
  std::string columns;
  for (unsigned i = 0; i < kValues; ++i)
    columns += (i == 0 ? "" : ", ") + std::string("V") + std::to_string(i + 1) + " " + kTypes[i];
  run(("CREATE TABLE V (" + columns + ")").c_str());
  TROBIX_PreparedStatement* call = connection->createPreparedStatement();
  ASSERT_NE(nullptr, call);
  std::string markers;
  for (unsigned i = 0; i < kValues; ++i) markers += i == 0 ? "?" : ", ?";
  ASSERT_EQ(TROBIX_OK, call->prepare(("CALL ALL_VALUES(" + markers + ")").c_str())) << errorOf(call);
  struct Case {
    const char* text;  // the value of V1
    int parameter;
    TROBIX_HostType type;
    std::vector<unsigned char> bytes;  // the structure, little-endian
  };
  const Case cases[] = {
      {"2024-02-29", 1, TROBIX_HOSTTYPE_ODBCDATE, {0xE8, 0x07, 2, 0, 29, 0}},
      {"13:14:15", 1, TROBIX_HOSTTYPE_ODBCTIME, {13, 0, 14, 0, 15, 0}},
      {"2024-02-29 13:14:15.5", 1, TROBIX_HOSTTYPE_ODBCTIMESTAMP,
       {0xE8, 0x07, 2, 0, 29, 0, 13, 0, 14, 0, 15, 0, 0x00, 0x65, 0xCD, 0x1D}},
      {"-42", 1, TROBIX_HOSTTYPE_ODBCNUMERIC,
       {38, 0, 0, 42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"x", 3, TROBIX_HOSTTYPE_ODBCNUMERIC, {10, 0, 0, 0x39, 0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " as host type " << c.type);
    run(("INSERT INTO V (V1, V3) VALUES ('" + std::string(c.text) + "', -12345)").c_str());
    ASSERT_EQ(TROBIX_OK, call->clearParameters()) << errorOf(call);
    std::vector<unsigned char> buffer(32, 0xAB);
    TROBIX_Length indicator = 777;
    ASSERT_EQ(TROBIX_OK, call->bindParameter(c.parameter, c.type, buffer.data(), &indicator, 0, false))
        << errorOf(call);
    ASSERT_EQ(TROBIX_OK, call->execute()) << errorOf(call);
    EXPECT_EQ(static_cast<TROBIX_Length>(c.bytes.size()), indicator);
    EXPECT_EQ(c.bytes, std::vector<unsigned char>(buffer.begin(), buffer.begin() + c.bytes.size()));
    EXPECT_EQ(std::vector<unsigned char>(32 - c.bytes.size(), 0xAB),
              std::vector<unsigned char>(buffer.begin() + c.bytes.size(), buffer.end()));
    run("DELETE FROM V");
  }
}

// A REAL value reaches the host through the REAL translator's text output.
// A UCS buffer without room for the terminator asked for is a failed
// conversion, with the buffer and the indicator left alone; one that holds
// just the terminator is a truncation.
TEST_F(ValuesThroughHandles, AUcsBufferWithoutRoomForItsTerminatorFails) {
  run("CREATE TABLE R (X REAL)");
  run("INSERT INTO R VALUES (1.5)");
  const struct Case {
    TROBIX_HostType type;
    TROBIX_Length size;
    bool terminate;
    TROBIX_Retcode rc;
    TROBIX_Length indicator;  // 777: untouched
    int written;              // bytes written (zeros), the rest untouched
    const char* target;       // in the message; null: no error
  } kCases[] = {
      {TROBIX_HOSTTYPE_UCS2_LE, 1, true, TROBIX_NOT_OK, 777, 0, "UCS2 (LE)"},
      {TROBIX_HOSTTYPE_UCS2_BE, 1, true, TROBIX_NOT_OK, 777, 0, "UCS2 (BE)"},
      {TROBIX_HOSTTYPE_UCS2_LE, 0, true, TROBIX_NOT_OK, 777, 0, "UCS2 (LE)"},
      {TROBIX_HOSTTYPE_UCS4_LE, 0, true, TROBIX_NOT_OK, 777, 0, "UCS4 LE"},
      {TROBIX_HOSTTYPE_UCS4_LE, 3, true, TROBIX_NOT_OK, 777, 0, "UCS4 LE"},
      {TROBIX_HOSTTYPE_UCS4_BE, 2, true, TROBIX_NOT_OK, 777, 0, "UCS4 BE"},
      {TROBIX_HOSTTYPE_UCS4_BE, 1, true, TROBIX_NOT_OK, 777, 0, "UCS4 BE"},
      // Room for the terminator alone, or no terminator asked for.
      {TROBIX_HOSTTYPE_UCS4_LE, 4, true, TROBIX_DATA_TRUNC, 12, 4, nullptr},
      {TROBIX_HOSTTYPE_UCS2_BE, 2, true, TROBIX_DATA_TRUNC, 6, 2, nullptr},
      {TROBIX_HOSTTYPE_UCS2_LE, 1, false, TROBIX_DATA_TRUNC, 6, 0, nullptr},
      {TROBIX_HOSTTYPE_UCS4_LE, 3, false, TROBIX_DATA_TRUNC, 12, 0, nullptr},
  };
  run("SELECT X FROM R");
  TROBIX_ResultSet* rows = statement->getResultSet();
  ASSERT_NE(nullptr, rows);
  ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
  for (const Case& k : kCases) {
    SCOPED_TRACE(testing::Message() << "host type " << k.type << ", " << k.size << " bytes"
                                    << (k.terminate ? ", terminated" : ""));
    unsigned char buffer[8];
    std::memset(buffer, 0xAB, sizeof buffer);
    TROBIX_Length indicator = 777;
    EXPECT_EQ(k.rc, rows->getObject(1, k.type, buffer, &indicator, k.size, k.terminate));
    EXPECT_EQ(k.indicator, indicator);
    for (int i = 0; i < static_cast<int>(sizeof buffer); ++i)
      EXPECT_EQ(i < k.written ? 0x00 : 0xAB, buffer[i]) << "byte " << i;
    if (k.target != nullptr) {
      EXPECT_EQ(-10427, rows->error().getErrorCode());
      EXPECT_EQ(std::string("Conversion of parameter/column (1) from data type REAL to ") + k.target + " failed",
                rows->error().getErrorText());
    }
  }
}

// A row's status is the first failure among its columns, whatever follows
// in the row; the fetch answers the worst of all rows.
TEST_F(ValuesThroughHandles, ARowStatusIsItsFirstFailure) {
  run("CREATE TABLE S (K INT, A VARCHAR(10), B BIGINT)");
  run("INSERT INTO S VALUES (1, 'ab', 1)");
  run("INSERT INTO S VALUES (2, 'abcdefgh', 2)");       // A cut
  run("INSERT INTO S VALUES (3, 'abcdefgh', 100000)");  // A cut, then B too big
  run("INSERT INTO S VALUES (4, 'ab', 100000)");        // B too big
  run("SELECT A, B FROM S ORDER BY K");
  TROBIX_ResultSet* rows = statement->getResultSet();
  ASSERT_NE(nullptr, rows);
  char a[4][4] = {};
  std::int16_t b[4] = {};
  TROBIX_Length ai[4] = {};
  TROBIX_Length bi[4] = {};
  ASSERT_EQ(TROBIX_OK, rows->bindColumn(1, TROBIX_HOSTTYPE_ASCII, a, ai, sizeof a[0], true)) << errorOf(rows);
  ASSERT_EQ(TROBIX_OK, rows->bindColumn(2, TROBIX_HOSTTYPE_INT2, b, bi, sizeof b[0], false)) << errorOf(rows);
  ASSERT_EQ(TROBIX_OK, rows->setRowSetSize(4)) << errorOf(rows);
  ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
  TROBIX_RowSet* rowset = rows->getRowSet();
  ASSERT_NE(nullptr, rowset);
  EXPECT_EQ(TROBIX_OVERFLOW, rowset->fetch());
  ASSERT_EQ(4, rowset->getRowsAffected());
  const int* status = rowset->getRowStatus();
  EXPECT_EQ(TROBIX_OK, status[0]);
  EXPECT_EQ(TROBIX_DATA_TRUNC, status[1]);
  EXPECT_EQ(TROBIX_DATA_TRUNC, status[2]);
  EXPECT_EQ(TROBIX_OVERFLOW, status[3]);
  EXPECT_STREQ("ab", a[0]);
  EXPECT_STREQ("abc", a[2]);
  EXPECT_EQ(8, ai[2]);
  EXPECT_EQ(2, b[1]);
}

// The row-set size and the result count of a closed result are 0, with the
// reason on the result, never what the result held before.
TEST_F(ValuesThroughHandles, AClosedResultAnswersNoSizeAndNoCount) {
  run("CREATE TABLE C (K INT)");
  run("INSERT INTO C VALUES (1)");
  run("INSERT INTO C VALUES (2)");
  run("SELECT K FROM C");
  TROBIX_ResultSet* rows = statement->getResultSet();
  ASSERT_NE(nullptr, rows);
  ASSERT_EQ(TROBIX_OK, rows->setRowSetSize(3)) << errorOf(rows);
  EXPECT_EQ(3u, rows->getRowSetSize());
  EXPECT_EQ(0, rows->error().getErrorCode());
  EXPECT_EQ(2, rows->getResultCount());
  EXPECT_EQ(0, rows->error().getErrorCode());
  ASSERT_EQ(TROBIX_OK, rows->close()) << errorOf(rows);
  EXPECT_EQ(0u, rows->getRowSetSize());
  EXPECT_STREQ("Result set is closed", rows->error().getErrorText());
  EXPECT_EQ(0, rows->getResultCount());
  EXPECT_STREQ("Result set is closed", rows->error().getErrorText());
}

// A column bound with a read position: position 1 fills as without one;
// another position is refused for a column that is not a LOB, before any
// row is written; a LOB column takes it.
TEST_F(ValuesThroughHandles, BoundColumnsTakeAReadPosition) {
  run("CREATE TABLE P (K INT, T VARCHAR(10), L BLOB)");
  run("INSERT INTO P VALUES (7, 'seven', X'0102030405')");
  run("INSERT INTO P VALUES (8, 'eight', X'0A0B0C')");
  run("SELECT K, T, L FROM P ORDER BY K");
  TROBIX_ResultSet* rows = statement->getResultSet();
  ASSERT_NE(nullptr, rows);
  std::int32_t k[2] = {-1, -1};
  char t[2][8];
  std::memset(t, 'x', sizeof t);
  unsigned char l[2][8] = {};
  TROBIX_Length ki[2] = {};
  TROBIX_Length ti[2] = {};
  TROBIX_Length li[2] = {};
  TROBIX_Length one = 1;
  TROBIX_Length three = 3;
  ASSERT_EQ(TROBIX_OK, rows->bindColumn(1, TROBIX_HOSTTYPE_INT4, k, ki, &one, sizeof k[0], false)) << errorOf(rows);
  ASSERT_EQ(TROBIX_OK, rows->bindColumn(2, TROBIX_HOSTTYPE_ASCII, t, ti, &three, sizeof t[0], true))
      << errorOf(rows);
  ASSERT_EQ(TROBIX_OK, rows->bindColumn(3, TROBIX_HOSTTYPE_BINARY, l, li, &three, sizeof l[0], false))
      << errorOf(rows);
  ASSERT_EQ(TROBIX_OK, rows->setRowSetSize(2)) << errorOf(rows);
  ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
  TROBIX_RowSet* rowset = rows->getRowSet();
  ASSERT_NE(nullptr, rowset);
  EXPECT_EQ(TROBIX_NOT_OK, rowset->fetch());
  EXPECT_EQ(-10808, rows->error().getErrorCode());
  EXPECT_NE(std::string::npos,
            std::string(rows->error().getErrorText()).find("Binding of data types other than BLOB/CLOB/NCLOB with offset"))
      << rows->error().getErrorText();
  EXPECT_EQ(-1, k[0]);
  EXPECT_EQ('x', t[0][0]);
  EXPECT_EQ(0, l[0][0]);

  // Position 1 for the text too: every column is filled.
  ASSERT_EQ(TROBIX_OK, rows->bindColumn(2, TROBIX_HOSTTYPE_ASCII, t, ti, &one, sizeof t[0], true)) << errorOf(rows);
  ASSERT_EQ(TROBIX_OK, rowset->fetch()) << errorOf(rows);
  EXPECT_EQ(7, k[0]);
  EXPECT_EQ(8, k[1]);
  EXPECT_STREQ("seven", t[0]);
  EXPECT_STREQ("eight", t[1]);
  EXPECT_EQ(5, li[0]);
  EXPECT_EQ(3, li[1]);
  EXPECT_EQ(0x0A, l[1][0]);
}

// A number given as text for an integer column is stored exactly or refused:
// a fraction of zeros is dropped, another digit behind the separator fails
// the execute, naming the parameter, and stores nothing.
TEST_F(ValuesThroughHandles, ANumberAsTextForAnIntegerColumnIsExactOrRefused) {
  struct Case {
    const char* text;
    bool stored;
    std::int32_t value;
  };
  const Case cases[] = {{"12.7", false, 0},   {"-12.7", false, 0},  {"0.5", false, 0}, {"12.0", true, 12},
                        {"12.000", true, 12}, {"-12.0", true, -12}, {"1e2", true, 100}};
  for (const char* type : {"TINYINT", "SMALLINT", "INTEGER"}) {
    run(std::string("CREATE TABLE N_") + type + " (K INT, V " + type + ")");
    TROBIX_PreparedStatement* insert = connection->createPreparedStatement();
    ASSERT_NE(nullptr, insert);
    ASSERT_EQ(TROBIX_OK, insert->prepare((std::string("INSERT INTO N_") + type + " VALUES (?, ?)").c_str()))
        << errorOf(insert);
    for (const Case& c : cases) {
      if (c.stored && std::strcmp(type, "TINYINT") == 0 && c.text[0] == '-') continue;  // unsigned
      SCOPED_TRACE(std::string(type) + " " + c.text);
      std::int32_t key = 1;
      TROBIX_Length indicators[2] = {4, static_cast<TROBIX_Length>(std::strlen(c.text))};
      ASSERT_EQ(TROBIX_OK, insert->bindParameter(1, TROBIX_HOSTTYPE_INT4, &key, &indicators[0], 4, false));
      ASSERT_EQ(TROBIX_OK, insert->bindParameter(2, TROBIX_HOSTTYPE_ASCII, const_cast<char*>(c.text),
                                                 &indicators[1], indicators[1], false));
      if (c.stored) {
        ASSERT_EQ(TROBIX_OK, insert->execute()) << errorOf(insert);
      } else {
        ASSERT_EQ(TROBIX_NOT_OK, insert->execute());
        EXPECT_EQ(-10802, insert->error().getErrorCode());
        EXPECT_EQ(std::string("Invalid numeric value for parameter/column (2) source type ASCII, target type ") +
                      (std::strcmp(type, "INTEGER") == 0 ? "INT" : type),
                  insert->error().getErrorText());
        EXPECT_STREQ("22018", insert->error().getSQLState());
      }
      run(std::string("SELECT COUNT(*), MAX(V) FROM N_") + type);
      TROBIX_ResultSet* rows = statement->getResultSet();
      ASSERT_NE(nullptr, rows);
      ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
      std::int32_t count = -1, value = 0;
      TROBIX_Length read[2] = {};
      EXPECT_EQ(TROBIX_OK, rows->getObject(1, TROBIX_HOSTTYPE_INT4, &count, &read[0], 4, false));
      EXPECT_EQ(TROBIX_OK, rows->getObject(2, TROBIX_HOSTTYPE_INT4, &value, &read[1], 4, false));
      EXPECT_EQ(c.stored ? 1 : 0, count);
      if (c.stored) {
        EXPECT_EQ(c.value, value);
        run(std::string("DELETE FROM N_") + type);
      }
    }
    connection->releaseStatement(insert);
  }
}

}  // namespace valuesthroughhandlestest
}  // namespace
}  // namespace TROBIX
