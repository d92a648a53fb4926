// What the loopback server answers for column metadata and values, read
// through the client as an application reads them: nullability of table
// columns and expressions, BOOLEAN at data formats 6 and 7, DECIMAL(p, s)
// precision and rounding, decimals of up to 38 digits, and scrollable
// cursors of direct statements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSetMetaData.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;

class ServerAnswers : public PreparedOnServer {
 protected:
  ResultSet* query(Statement& statement, const char* sql) {
    if (statement.execute(sql, -3, TROBIX_StringEncodingType::Ascii, true) != TROBIX_OK) return nullptr;
    return dynamic_cast<ResultSet*>(statement.getResultSet());
  }
  // Column `column` of the current row as ASCII text; "NULL" for NULL.
  static std::string textAt(ResultSet& rs, int column) {
    char text[64] = {};
    TROBIX_Length indicator = 0;
    const TROBIX_Retcode rc = rs.getObject(column, text, sizeof text, TROBIX_HOSTTYPE_ASCII, &indicator, true);
    if (rc != TROBIX_OK) return "rc " + std::to_string(rc) + ": " + errorText(rs.error());
    return indicator == -1 ? "NULL" : std::string(text);
  }
  // Inserts (k, text) with the text bound as ASCII into a prepared INSERT.
  TROBIX_Retcode insertText(const char* sql, int k, const std::string& text) {
    if (prepare(*prepared, sql) != TROBIX_OK) return TROBIX_NOT_OK;
    TROBIX_Length length = static_cast<TROBIX_Length>(text.size());
    if (prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &k, nullptr, 0, 0, 0, false) != TROBIX_OK ||
        prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, const_cast<char*>(text.data()), &length,
                                static_cast<TROBIX_Length>(text.size()), 0, 0, false) != TROBIX_OK)
      return TROBIX_NOT_OK;
    return prepared->execute();
  }
};

// Table columns are nullable as the table declares them, by direct query
// and by prepare alike; expressions may always be NULL.
TEST_F(ServerAnswers, ColumnNullabilityFollowsTheTable) {
  connectOrFail();
  run("CREATE TABLE N (K INT PRIMARY KEY, R INT NOT NULL, O INT, S NVARCHAR(10) NOT NULL, "
      "D DECIMAL(5,2) NOT NULL)");
  run("INSERT INTO N VALUES (1, 2, NULL, 'x', 1.5)");
  const char* sql = "SELECT K, R, O, S, D, O + 1, R AS RENAMED FROM N";
  const ResultSetMetaData::ColumnNullBehavior no = ResultSetMetaData::columnNoNulls;
  const ResultSetMetaData::ColumnNullBehavior yes = ResultSetMetaData::columnNullable;
  const std::vector<ResultSetMetaData::ColumnNullBehavior> expected = {no, no, yes, no, no, yes, no};

  ResultSet* rs = query(*direct, sql);
  ASSERT_NE(nullptr, rs) << errorText(direct->error());
  const ResultSetMetaData* direct = rs->getResultSetMetaData();
  ASSERT_NE(nullptr, direct);
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, sql)) << preparedError();
  const ResultSetMetaData* byPrepare = prepared->getResultSetMetaData();
  ASSERT_NE(nullptr, byPrepare);
  for (int c = 1; c <= static_cast<int>(expected.size()); ++c) {
    EXPECT_EQ(expected[static_cast<std::size_t>(c - 1)], direct->isNullable(c)) << "direct, column " << c;
    EXPECT_EQ(expected[static_cast<std::size_t>(c - 1)], byPrepare->isNullable(c)) << "prepared, column " << c;
  }
}

struct BooleanCase {
  const char* dataFormat;  // DATAFORMATSUPPORT; null: the client's default (6)
  TROBIX_SQLType type;
};

class BooleanColumns : public ServerAnswers, public ::testing::WithParamInterface<BooleanCase> {};

// Below data format 7 a BOOLEAN column comes as TINYINT, from 7 on as
// BOOLEAN; either way true, false and NULL come back, whether written as
// literals or bound.
TEST_P(BooleanColumns, TruthValuesComeBack) {
  if (GetParam().dataFormat != nullptr) {
    connectOrFail({{"AUTOCOMMIT", "1"}, {"DATAFORMATSUPPORT", GetParam().dataFormat}});
  } else {
    connectOrFail();
  }
  run("CREATE TABLE B (K INT, V BOOLEAN)");
  run("INSERT INTO B VALUES (1, TRUE), (2, FALSE), (3, NULL)");
  ASSERT_EQ(TROBIX_OK, insertText("INSERT INTO B VALUES (?, ?)", 4, "TRUE")) << preparedError();
  ASSERT_EQ(TROBIX_OK, insertText("INSERT INTO B VALUES (?, ?)", 5, "0")) << preparedError();
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT V FROM B ORDER BY K")) << preparedError();
  ASSERT_NE(nullptr, prepared->getResultSetMetaData());
  EXPECT_EQ(GetParam().type, prepared->getResultSetMetaData()->getColumnType(1));
  ResultSet* rs = query(*direct, "SELECT V FROM B ORDER BY K");
  ASSERT_NE(nullptr, rs) << errorText(direct->error());
  EXPECT_EQ(GetParam().type, rs->getResultSetMetaData()->getColumnType(1));
  const std::vector<int> expected = {1, 0, -1, 1, 0};  // -1: NULL
  for (std::size_t row = 0; row < expected.size(); ++row) {
    ASSERT_EQ(TROBIX_OK, rs->next()) << errorText(rs->error());
    int value = 7;
    TROBIX_Length indicator = 0;
    ASSERT_EQ(TROBIX_OK, rs->getObject(1, &value, sizeof value, TROBIX_HOSTTYPE_INT4, &indicator, false))
        << "row " << row + 1 << ": " << errorText(rs->error());
    EXPECT_EQ(expected[row], indicator == -1 ? -1 : value) << "row " << row + 1;
  }
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, rs->next());
}

INSTANTIATE_TEST_SUITE_P(Levels, BooleanColumns,
                         ::testing::Values(BooleanCase{nullptr, TROBIX_SQLTYPE_TINYINT},
                                           BooleanCase{"4", TROBIX_SQLTYPE_TINYINT},
                                           BooleanCase{"7", TROBIX_SQLTYPE_BOOLEAN}));

struct DecimalCase {
  const char* column;
  const char* given;
  const char* stored;  // as the client reads it back; null: refused
};

// A DECIMAL(p, s) value is rounded to s digits (half away from zero). A
// value bound to a parameter of the column, whose precision and scale the
// library then knows, is refused by the library (-10811) where the column
// cannot hold it exactly: more than p - s digits before the point once
// rounded, or more significant digits than the 34 a DECIMAL carries on the
// wire, which the server would round away unseen. A DECIMAL(38,0) holds 38
// digits of which 34 are significant. The server's own refusal (314) of a
// value in the SQL text is tested with the layouts.
const DecimalCase kDecimals[] = {
    {"DECIMAL(5,2)", "123.45", "123.45"},
    {"DECIMAL(5,2)", "1.005", "1.01"},
    {"DECIMAL(5,2)", "-1.005", "-1.01"},
    {"DECIMAL(5,2)", "0.004", "0.00"},
    {"DECIMAL(5,2)", "-999.99", "-999.99"},
    {"DECIMAL(5,2)", "123456.5", nullptr},
    {"DECIMAL(5,2)", "999.995", nullptr},
    {"DECIMAL(5,2)", "1E3", nullptr},
    {"DECIMAL(5,2)", "1000", nullptr},
    {"DECIMAL(5,2)", "-1000", nullptr},
    {"DECIMAL(5,0)", "12345.4", "12345"},
    {"DECIMAL(5,0)", "99999.5", nullptr},
    {"DECIMAL(5,0)", "99999", "99999"},
    {"DECIMAL(38,0)", "12345678901234567890123456789012345678", nullptr},
    {"DECIMAL(38,0)", "-12345678901234567890123456789012344999", nullptr},
    {"DECIMAL(38,2)", "123456789012345678901234567890123456.78", nullptr},
    {"DECIMAL(38,0)", "1234567890123456789012345678901234", "1234567890123456789012345678901234"},
    {"DECIMAL(38,0)", "99999999999999999999999999999999999999", nullptr},
    {"DECIMAL(38,0)", "-99999999999999999999999999999999999999", nullptr},
    {"DECIMAL(38,0)", "999999999999999999999999999999999999999", nullptr},
    {"DECIMAL(38,0)", "99999999999999999999999999999999999000", nullptr},
    {"DECIMAL(38,0)", "99999999999999999999999999999999990000", "99999999999999999999999999999999990000"},
    {"DECIMAL(38,0)", "-99999999999999999999999999999999990000", "-99999999999999999999999999999999990000"},
    {"DECIMAL(38,0)", "1E37", "10000000000000000000000000000000000000"},
    {"DECIMAL(38,0)", "1E38", nullptr},
    // Rounded to the scale: 1E36 + 1 has 37 significant digits, 1E36 one.
    {"DECIMAL(38,0)", "1000000000000000000000000000000000000.5", nullptr},
    {"DECIMAL(38,0)", "1000000000000000000000000000000000000.4", "1000000000000000000000000000000000000"},
    {"DECIMAL(38,0)", "-9223372036854775808", "-9223372036854775808"},
    {"DECIMAL(38,36)", "0.1234567890123456789012345678901234", "0.123456789012345678901234567890123400"},
    {"DECIMAL(38,36)", "0.12345678901234567890123456789012345", nullptr},
    {"DECIMAL(38,34)", "0.12345678901234567890123456789012344", "0.1234567890123456789012345678901234"},
    {"DECIMAL(38,34)", "0.99999999999999999999999999999999995", "1.0000000000000000000000000000000000"},
};

class DecimalColumns : public ServerAnswers, public ::testing::WithParamInterface<DecimalCase> {
 protected:
  // Inserts (k, value) with the value bound in `type`: text in that
  // encoding, the integer, or the decimal128 of the text.
  TROBIX_Retcode insertAs(int k, const std::string& value, TROBIX_HostType type) {
    if (prepare(*prepared, "INSERT INTO D VALUES (?, ?)") != TROBIX_OK) return TROBIX_NOT_OK;
    std::string bytes;
    std::int64_t integer = 0;
    Decimal decimal;
    void* data = nullptr;
    TROBIX_Length length = 0;
    switch (type) {
      case TROBIX_HOSTTYPE_INT8:
        integer = std::stoll(value);
        data = &integer;
        length = 8;
        break;
      case TROBIX_HOSTTYPE_DECFLOAT_INTEL:
        if (decimal.fromString(value.c_str()) != TROBIX_OK) return TROBIX_NOT_OK;
        data = decimal.m_data;
        length = 16;
        break;
      default: {
        const int unit = type == TROBIX_HOSTTYPE_ASCII || type == TROBIX_HOSTTYPE_UTF8 ? 1
                         : type == TROBIX_HOSTTYPE_UCS2_BE || type == TROBIX_HOSTTYPE_UCS2_LE ? 2
                                                                                              : 4;
        const bool bigEndian = type == TROBIX_HOSTTYPE_UCS2_BE || type == TROBIX_HOSTTYPE_UCS4_BE;
        for (const char c : value) {
          std::string u(static_cast<std::size_t>(unit), '\0');
          u[bigEndian ? static_cast<std::size_t>(unit - 1) : 0] = c;
          bytes += u;
        }
        data = &bytes[0];
        length = static_cast<TROBIX_Length>(bytes.size());
      }
    }
    TROBIX_Length indicator = length;
    if (prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &k, nullptr, 0, 0, 0, false) != TROBIX_OK ||
        prepared->bindParameter(2, type, data, &indicator, length, 0, 0, false) != TROBIX_OK) {
      return TROBIX_NOT_OK;
    }
    return prepared->execute();
  }
};

TEST_P(DecimalColumns, PrecisionAndScaleHold) {
  const DecimalCase& c = GetParam();
  connectOrFail();
  run(("CREATE TABLE D (K INT, V " + std::string(c.column) + ")").c_str());
  const std::string given = c.given;
  std::vector<TROBIX_HostType> types = {TROBIX_HOSTTYPE_ASCII,   TROBIX_HOSTTYPE_UTF8,    TROBIX_HOSTTYPE_UCS2_BE,
                                        TROBIX_HOSTTYPE_UCS2_LE, TROBIX_HOSTTYPE_UCS4_BE, TROBIX_HOSTTYPE_UCS4_LE};
  // An integer that fits INT8 also goes as one, and a value of at most 34
  // digits as a decimal128.
  if (given.find_first_of(".E") == std::string::npos && given.size() <= (given[0] == '-' ? 20u : 19u)) types.push_back(TROBIX_HOSTTYPE_INT8);
  if (std::count_if(given.begin(), given.end(), [](char d) { return d >= '0' && d <= '9'; }) <= 34) {
    types.push_back(TROBIX_HOSTTYPE_DECFLOAT_INTEL);
  }
  int k = 0;
  for (const TROBIX_HostType type : types) {
    SCOPED_TRACE(std::string("bound as ") + hosttype_tostr(type));
    const TROBIX_Retcode rc = insertAs(++k, given, type);
    if (c.stored == nullptr) {
      EXPECT_EQ(TROBIX_OVERFLOW, rc);
      EXPECT_EQ(-10811, prepared->error().getErrorCode()) << preparedError();
      EXPECT_NE(std::string::npos, preparedError().find("Numeric overflow")) << preparedError();
      ResultSet* rs = query(*direct, "SELECT COUNT(*) FROM D");
      ASSERT_NE(nullptr, rs);
      ASSERT_EQ(TROBIX_OK, rs->next());
      EXPECT_EQ("0", textAt(*rs, 1));
      continue;
    }
    ASSERT_EQ(TROBIX_OK, rc) << preparedError();
    ResultSet* rs = query(*direct, ("SELECT V FROM D WHERE K = " + std::to_string(k)).c_str());
    ASSERT_NE(nullptr, rs) << errorText(direct->error());
    ASSERT_EQ(TROBIX_OK, rs->next()) << errorText(rs->error());
    EXPECT_EQ(c.stored, textAt(*rs, 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Values, DecimalColumns, ::testing::ValuesIn(kDecimals));

// A client that asks for scrollable results gets them, and a direct
// statement then runs a scroll-insensitive cursor; one that does not ask
// is refused one by the client itself.
TEST_F(ServerAnswers, ScrollableCursorOnADirectStatement) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"SCROLLABLERESULT", "1"}});
  EXPECT_TRUE(connection->settings().getResultSetIsScrollable());
  run("CREATE TABLE S (K INT)");
  run("INSERT INTO S VALUES (1), (2), (3), (4), (5)");
  direct->setResultSetType(TROBIX_Statement::SCROLL_INSENSITIVE);
  ResultSet* rs = query(*direct, "SELECT K FROM S ORDER BY K");
  ASSERT_NE(nullptr, rs) << errorText(direct->error());
  ASSERT_EQ(TROBIX_OK, rs->absolute(4)) << errorText(rs->error());
  EXPECT_EQ("4", textAt(*rs, 1));
  ASSERT_EQ(TROBIX_OK, rs->absolute(2)) << errorText(rs->error());
  EXPECT_EQ("2", textAt(*rs, 1));
}

TEST_F(ServerAnswers, ScrollableResultsOnlyWhenAsked) {
  connectOrFail();
  EXPECT_FALSE(connection->settings().getResultSetIsScrollable());
  run("CREATE TABLE S (K INT)");
  direct->setResultSetType(TROBIX_Statement::SCROLL_INSENSITIVE);
  EXPECT_EQ(nullptr, query(*direct, "SELECT K FROM S"));
  EXPECT_EQ(-10808, direct->error().getErrorCode()) << errorText(direct->error());
}

// A prepared statement asked for a scroll-insensitive result on a
// connection without scrollable results is refused at its execute, before
// anything is sent, as a direct one is: sent forward-only, its result would
// fail at the first move outside the rows that came with it. The message
// names the property to set, and no folder of the build machine.
TEST_F(ServerAnswers, ScrollablePreparedExecuteWithoutScrollableResultsIsRefusedUnsent) {
  connectOrFail({{"AUTOCOMMIT", "1"}});
  run("CREATE TABLE S (K INT)");
  run("INSERT INTO S VALUES (1)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT K FROM S ORDER BY K")) << preparedError();
  prepared->setResultSetType(TROBIX_Statement::SCROLL_INSENSITIVE);
  const std::size_t executes = sentOfType(P::MessageType_Execute);
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(executes, sentOfType(P::MessageType_Execute));
  EXPECT_EQ(-10808, prepared->error().getErrorCode());
  const std::string text = prepared->error().getErrorText(0);
  EXPECT_EQ(0u, text.find("Feature (SCROLLABLE RESULT, which needs the connect property SCROLLABLERESULT=1) not "
                          "implemented yet in module: Statement.cpp line: "))
      << text;
  prepared->setResultSetType(TROBIX_Statement::FORWARD_ONLY);
  EXPECT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
}

}  // namespace
}  // namespace TROBIX
