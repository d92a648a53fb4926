// The same query fetched from the loopback server in the classic, columnar
// and row-slot layouts: every value and every bound fill must be equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/resultset/RowView.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/resultset/RowSet.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/CodePoints.hpp"
#include "testsupport/ConnectionOnServer.hpp"
#include "testsupport/LOBTexts.hpp"
#include "testsupport/TraceCapture.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

struct LayoutCase {
  const char* name;
  bool columnar;
  bool rowSlot;
  bool preferRowSlot;
  bool bigEndian;
  bool offsetsComputed;
  ResultSet::RecordFormat format;
  // With the CHAR and NCHAR columns too, which row-slot images do not carry.
  ResultSet::RecordFormat formatWithFixedChars;
};

const LayoutCase kLayouts[] = {
    {"classic", false, false, false, false, false, ResultSet::ROW_WISE, ResultSet::ROW_WISE},
    {"columnar", true, false, false, false, false, ResultSet::DIRECT_RECORD_COLUMN_WISE,
     ResultSet::DIRECT_RECORD_COLUMN_WISE},
    {"columnar, computed offsets, big-endian", true, false, false, true, true, ResultSet::DIRECT_RECORD_COLUMN_WISE,
     ResultSet::DIRECT_RECORD_COLUMN_WISE},
    {"row-slot", false, true, false, false, false, ResultSet::DIRECT_RECORD_ROW_WISE, ResultSet::ROW_WISE},
    {"both announced, row-slot preferred", true, true, true, false, false, ResultSet::DIRECT_RECORD_ROW_WISE,
     ResultSet::DIRECT_RECORD_COLUMN_WISE},
};

// One session on a server of its own in one layout.
struct Session {
  // `lobInlineSize` bytes of a LOB value come with its row.
  explicit Session(const LayoutCase& layout, std::size_t lobInlineSize = 1024)
      : server(optionsOf(layout, lobInlineSize)) {
    EXPECT_TRUE(server.start());
    EXPECT_EQ(TROBIX_OK, client.connect(server, {{"SCROLLABLERESULT", "1"},
                                                 {"AUTOCOMMIT", "1"},
                                                 {"COLUMNARRESULT", layout.columnar ? "1" : "0"},
                                                 {"ROWSLOTIMAGERESULT", layout.rowSlot ? "1" : "0"}}))
        << client.errorText();
    statement = createStatement(*client.connection);
  }
  ~Session() {
    if (statement != nullptr) releaseStatement(*client.connection, statement);
    server.stop();
  }
  static TestServer::Server::Options optionsOf(const LayoutCase& layout, std::size_t lobInlineSize) {
    TestServer::Server::Options options;
    options.lobInlineSize = lobInlineSize;
    options.defaultFetchSize = 10;
    options.connectOptions.push_back(
        {P::ConnectOption_ScrollableResultSet, TestServer::ConnectOptionSetting::Kind::Bool, 1, std::string()});
    options.preferRowSlot = layout.preferRowSlot;
    options.bigEndian = layout.bigEndian;
    options.imageOffsetsComputed = layout.offsetsComputed;
    options.imageColumnIDs = layout.offsetsComputed;
    options.imageExtraTypeInfo = true;
    return options;
  }
  void run(const std::string& sql) {
    ASSERT_EQ(TROBIX_OK, statement->execute(sql.c_str(), static_cast<TROBIX_Length>(sql.size()),
                                            TROBIX_StringEncodingType::UTF8, true))
        << sql << ": " << client.errorText(statement->error());
  }
  ResultSet* query(const std::string& sql) {
    run(sql);
    return dynamic_cast<ResultSet*>(statement->getResultSet());
  }

  TestServer::Server server;
  testsupport::ConnectionOnServer client;
  Statement* statement = nullptr;
};

// 25 rows of every type the image layouts carry, with NULLs and repeated
// values (the columnar writer stores those as SAME cells); the last two
// columns, CHAR and NCHAR, only the columnar one.
void fillTable(Session& s) {
  s.run("CREATE TABLE L (SI SMALLINT, I INTEGER, D DECIMAL(18,2), F DECIMAL, R REAL, DB DOUBLE, VC VARCHAR(300), "
        "NV NVARCHAR(20), VB VARBINARY(8), TS TIMESTAMP, C CHAR(3), NC NCHAR(3))");
  for (int r = 1; r <= 25; ++r) {
    const bool null = r % 7 == 3;
    const int v = r % 4 == 0 ? 4 : r;  // every fourth row repeats its neighbour's value
    const std::string text = r == 12 ? std::string(280, 'x') : "t" + std::to_string(v);
    s.run(null ? "INSERT INTO L VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"
               : "INSERT INTO L VALUES (" + std::to_string(-v) + ", " + std::to_string(v * 1000) + ", " +
                     std::to_string(v) + "." + std::to_string(v % 100) + ", 1." + std::to_string(v) + "E" +
                     std::to_string(v % 5) + ", " + std::to_string(v) + ".5, -" + std::to_string(v) + ".25, '" +
                     text + "', 'n\xF0\x9F\x98\x80" + std::to_string(v) + "', X'0" + std::to_string(v % 10) +
                     "FF', '2024-02-" + std::to_string(1 + v % 28) + " 13:14:15.5', 'c" + std::to_string(v) +
                     "', '\xC3\xB1" + std::to_string(v) + "')");
  }
}

// The columns of L every image layout carries, numbered as in L.
const char kCarriedByEveryLayout[] = "SELECT SI, I, D, F, R, DB, VC, NV, VB, TS FROM L";
constexpr int kCarriedColumns = 10;
constexpr int kAllColumns = 12;

// A column read into one host type: "rc/indicator/bytes". A NULL shows the
// buffer's first bytes, which every layout must leave alike.
std::string valueOf(ResultSet& rs, int column, TROBIX_HostType type) {
  char buffer[400];
  std::memset(buffer, '~', sizeof buffer);
  TROBIX_Length indicator = -99;
  const bool text = type == TROBIX_HOSTTYPE_ASCII || type == TROBIX_HOSTTYPE_UTF8;
  EXPECT_EQ(TROBIX_OK, rs.relative(0));
  const TROBIX_Retcode rc = rs.getObject(column, buffer, sizeof buffer, type, &indicator, text);
  std::size_t length = indicator > 0 ? static_cast<std::size_t>(indicator) : indicator == -1 ? 4 : 0;
  if (!text && type != TROBIX_HOSTTYPE_BINARY && type != TROBIX_HOSTTYPE_UCS2_LE && indicator > 0) length = 16;
  return std::to_string(rc) + "/" + std::to_string(indicator) + "/" +
         std::string(buffer, std::min<std::size_t>(length, sizeof buffer));
}

struct Read {
  int column;
  TROBIX_HostType type;
};
// The host types the Python module reads each column in, and numbers as
// INT4 and ASCII besides.
const Read kReads[] = {
    {1, TROBIX_HOSTTYPE_INT8},   {1, TROBIX_HOSTTYPE_INT4},   {2, TROBIX_HOSTTYPE_INT8},
    {2, TROBIX_HOSTTYPE_INT4},   {2, TROBIX_HOSTTYPE_ASCII},  {3, TROBIX_HOSTTYPE_ASCII},
    {3, TROBIX_HOSTTYPE_DOUBLE}, {4, TROBIX_HOSTTYPE_ASCII},  {5, TROBIX_HOSTTYPE_DOUBLE},
    {6, TROBIX_HOSTTYPE_DOUBLE}, {6, TROBIX_HOSTTYPE_ASCII},  {7, TROBIX_HOSTTYPE_UTF8},
    {8, TROBIX_HOSTTYPE_UTF8},   {8, TROBIX_HOSTTYPE_UCS2_LE}, {9, TROBIX_HOSTTYPE_BINARY},
    {10, TROBIX_HOSTTYPE_ODBCTIMESTAMP}, {10, TROBIX_HOSTTYPE_ASCII}, {10, TROBIX_HOSTTYPE_UTF8},
    {10, TROBIX_HOSTTYPE_ODBCDATE}, {10, TROBIX_HOSTTYPE_ODBCTIME},
    {11, TROBIX_HOSTTYPE_ASCII}, {11, TROBIX_HOSTTYPE_UTF8},  {12, TROBIX_HOSTTYPE_UTF8},
    {12, TROBIX_HOSTTYPE_UCS2_LE},
};

// Every value of the first `columns` columns of every row of `select`,
// forward.
std::vector<std::string> allValues(Session& s, const std::string& select, int columns,
                                   ResultSet::RecordFormat format) {
  std::vector<std::string> out;
  ResultSet* rs = s.query(select + " ORDER BY I");
  EXPECT_NE(nullptr, rs);
  if (rs == nullptr) return out;
  while (rs->next() == TROBIX_OK) {
    for (const Read& r : kReads)
      if (r.column <= columns) out.push_back(valueOf(*rs, r.column, r.type));
    EXPECT_EQ(format, rs->getRecordFormat());
  }
  return out;
}

// Row sets of 6 rows bound column-wise, then row-wise.
std::vector<std::string> boundValues(Session& s) {
  std::vector<std::string> out;
  ResultSet* rs = s.query(std::string(kCarriedByEveryLayout) + " ORDER BY I");
  if (rs == nullptr) return out;
  EXPECT_EQ(TROBIX_OK, rs->setRowSetSize(6));
  std::int32_t ints[6];
  TROBIX_Length intInd[6];
  char decimals[6][24];
  TROBIX_Length decInd[6];
  double doubles[6];
  char texts[6][16];
  TROBIX_Length textInd[6];
  EXPECT_EQ(TROBIX_OK, rs->bindColumn(2, TROBIX_HOSTTYPE_INT4, ints, intInd, 4, false));
  EXPECT_EQ(TROBIX_OK, rs->bindColumn(3, TROBIX_HOSTTYPE_ASCII, decimals, decInd, 24, true));
  EXPECT_EQ(TROBIX_OK, rs->bindColumn(6, TROBIX_HOSTTYPE_DOUBLE, doubles, nullptr, 8, false));
  EXPECT_EQ(TROBIX_OK, rs->bindColumn(8, TROBIX_HOSTTYPE_UTF8, texts, textInd, 16, true));
  for (int set = 0; set < 3; ++set) {
    // NULL leaves a host buffer as it was: every set starts from zeros.
    std::memset(ints, 0, sizeof ints);
    std::memset(doubles, 0, sizeof doubles);
    std::memset(decimals, 0, sizeof decimals);
    std::memset(texts, 0, sizeof texts);
    EXPECT_EQ(TROBIX_OK, rs->next());
    const TROBIX_Retcode rc = rs->fetch();
    out.push_back("fetch " + std::to_string(rc) + " rows " + std::to_string(rs->getFetchedRows()));
    for (std::uint32_t k = 0; k < rs->getFetchedRows(); ++k) {
      out.push_back(std::to_string(ints[k]) + "/" + std::to_string(intInd[k]) + "/" + decimals[k] + "/" +
                    std::to_string(decInd[k]) + "/" + std::to_string(doubles[k]) + "/" + texts[k] + "/" +
                    std::to_string(textInd[k]) + "/" + std::to_string(rs->getRowStatus()[k]));
    }
  }
  struct Record {
    std::int32_t value;
    TROBIX_Length indicator;
    char text[16];
    TROBIX_Length textIndicator;
  } records[6] = {};
  EXPECT_EQ(TROBIX_OK, rs->clearColumns());
  EXPECT_EQ(TROBIX_OK, rs->setBindingType(sizeof(Record)));
  EXPECT_EQ(TROBIX_OK, rs->bindColumn(2, TROBIX_HOSTTYPE_INT4, &records[0].value, &records[0].indicator, 4, false));
  EXPECT_EQ(TROBIX_OK,
            rs->bindColumn(7, TROBIX_HOSTTYPE_ASCII, records[0].text, &records[0].textIndicator, 16, true));
  EXPECT_EQ(TROBIX_OK, rs->next());
  out.push_back("row-wise " + std::to_string(rs->fetch()));
  for (std::uint32_t k = 0; k < rs->getFetchedRows(); ++k)
    out.push_back(std::to_string(records[k].value) + "/" + std::to_string(records[k].indicator) + "/" +
                  records[k].text + "/" + std::to_string(records[k].textIndicator));
  return out;
}

// Scrollable moves back and forth across the chunks of 10 rows.
std::vector<std::string> scrolledValues(Session& s) {
  std::vector<std::string> out;
  s.statement->setResultSetType(TROBIX_Statement::SCROLL_INSENSITIVE);
  ResultSet* rs = s.query(std::string(kCarriedByEveryLayout) + " ORDER BY I");
  if (rs == nullptr) return out;
  for (std::int64_t row : {15, 2, 25, 11, 10, -3, 1, 21}) {
    EXPECT_EQ(TROBIX_OK, rs->absolute(row)) << row;
    out.push_back(valueOf(*rs, 2, TROBIX_HOSTTYPE_INT4) + valueOf(*rs, 8, TROBIX_HOSTTYPE_UTF8));
  }
  return out;
}

TEST(ResultLayoutsOnServer, SameValuesInEveryLayout) {
  std::vector<std::string> classicValues, classicCarried, classicBound, classicScrolled;
  for (const LayoutCase& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    Session s(layout);
    fillTable(s);
    const std::vector<std::string> values = allValues(s, "SELECT * FROM L", kAllColumns, layout.formatWithFixedChars);
    const std::vector<std::string> carried = allValues(s, kCarriedByEveryLayout, kCarriedColumns, layout.format);
    const std::vector<std::string> bound = boundValues(s);
    const std::vector<std::string> scrolled = scrolledValues(s);
    if (classicValues.empty()) {
      classicValues = values;
      classicCarried = carried;
      classicBound = bound;
      classicScrolled = scrolled;
      const std::size_t reads = sizeof kReads / sizeof kReads[0];
      std::size_t carriedReads = 0;
      for (const Read& r : kReads) carriedReads += r.column <= kCarriedColumns ? 1 : 0;
      ASSERT_EQ(25u * reads, values.size());
      ASSERT_EQ(25u * carriedReads, carried.size());
      // The CHAR and NCHAR values of the fifth row in I order, the first
      // after the NULL rows: "c1" and "\xC3\xB1" "1".
      const auto fifth = values.begin() + static_cast<std::ptrdiff_t>(4 * reads + carriedReads);
      EXPECT_EQ((std::vector<std::string>{"0/2/c1", "0/2/c1", "0/3/\xC3\xB1" "1", std::string("0/4/\xF1\0" "1\0", 8)}),
                std::vector<std::string>(fifth, fifth + 4));
      continue;
    }
    EXPECT_EQ(classicValues, values);
    EXPECT_EQ(classicCarried, carried);
    EXPECT_EQ(classicBound, bound);
    EXPECT_EQ(classicScrolled, scrolled);
  }
}

// A REAL or DOUBLE read into a decimal float is its exact value cut to the
// digits the target holds, with truncation reported: REAL 1e-30 is
// 1.000000003171076E-30, never the 0 of seven fraction digits. Every layout
// gives the same bytes.
TEST(ResultLayoutsOnServer, BinaryNumbersIntoDecimalFloatsKeepTheirValue) {
  // 1000000003171076E-45 as BID64; 1000000000000000055511151231257827E-34 as BID128.
  const std::string real("\x04\xE3\xF6\xA4\x7E\x8D\x23\x2C", 8);
  const std::string dbl("\xE3\x4C\x36\x12\x23\x92\x86\x39\x93\x8D\x44\xC6\x4D\x31\xFC\x2F", 16);
  for (const LayoutCase& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    Session s(layout);
    s.run("CREATE TABLE B (R REAL, DB DOUBLE)");
    s.run("INSERT INTO B VALUES (1e-30, 0.1)");
    ResultSet* rs = s.query("SELECT R, DB FROM B");
    ASSERT_NE(nullptr, rs);
    ASSERT_EQ(TROBIX_OK, rs->next()) << s.client.errorText(rs->error());
    unsigned char buffer[16];
    TROBIX_Length indicator = 0;
    const TROBIX_Retcode rc = rs->getObject(1, buffer, 8, TROBIX_HOSTTYPE_DECFLOAT_INTEL, &indicator, false);
    EXPECT_EQ(layout.format, rs->getRecordFormat());
    EXPECT_EQ(TROBIX_DATA_TRUNC, rc) << s.client.errorText(rs->error());
    EXPECT_EQ(real, std::string(reinterpret_cast<const char*>(buffer), 8));
    EXPECT_EQ(8, indicator);
    indicator = 0;
    EXPECT_EQ(TROBIX_DATA_TRUNC, rs->getObject(2, buffer, 16, TROBIX_HOSTTYPE_DECFLOAT_INTEL, &indicator, false))
        << s.client.errorText(rs->error());
    EXPECT_EQ(dbl, std::string(reinterpret_cast<const char*>(buffer), 16));
    EXPECT_EQ(16, indicator);
  }
}

std::string hexOf(const unsigned char* bytes, std::size_t n) {
  std::string out;
  char two[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

// A DECIMAL(p, s) value read into a decimal float is one value with one
// encoding in every layout: the row-slot image carries a fixed-scale value
// as digits of the column's scale, 0.25 of a DECIMAL(20,6) as 250000E-6,
// and is written as the classic rows and columnar results give it, 25E-2.
TEST(ResultLayoutsOnServer, DecimalsIntoDecimalFloatsHaveOneEncoding) {
  struct Case {
    const char* column;
    const char* value;
    const char* bid128;  // DECFLOAT_INTEL, 16 bytes, lowest first
    const char* bid64;   // DECFLOAT_INTEL, 8 bytes, lowest first
  };
  const Case cases[] = {
      {"DECIMAL(20,6)", "0.25", "19000000000000000000000000003c30", "1900000000008031"},
      {"DECIMAL(20,6)", "1.50", "0f000000000000000000000000003e30", "0f0000000000a031"},
      {"DECIMAL(10,2)", "-1.5", "0f00000000000000000000000000 3eb0", "0f0000000000a0b1"},
      {"DECIMAL(10,2)", "5", "05000000000000000000000000004030", "050000000000c031"},
      {"DECIMAL(10,2)", "0", "00000000000000000000000000004030", "000000000000c031"},
      {"DECIMAL(18,4)", "123.45", "39300000000000000000000000003c30", "3930000000008031"},
      {"DECIMAL(5,0)", "12300", "0c300000000000000000000000004030", "0c3000000000c031"},
      {"DECIMAL(18,2)", "1000", "e8030000000000000000000000004030", "e80300000000c031"},
      {"DECIMAL(20,6)", "0.000001", "01000000000000000000000000003430", "0100000000000031"},
      {"DECIMAL(20,6)", "1.10", "0b000000000000000000000000003e30", "0b0000000000a031"},
      {"DECIMAL(20,6)", "100.000001", "01e1f505000000000000000000003430", "01e1f50500000031"},
  };
  const auto squeezed = [](const char* text) {
    std::string out;
    for (const char* c = text; *c != 0; ++c)
      if (*c != ' ') out += *c;
    return out;
  };
  for (const LayoutCase& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    Session s(layout);
    std::string create = "CREATE TABLE DF (K INT";
    std::string insert = "INSERT INTO DF VALUES (1";
    std::string select = "SELECT ";
    int n = 0;
    for (const Case& c : cases) {
      const std::string name = "C" + std::to_string(++n);
      create += ", " + name + " " + c.column;
      insert += std::string(", ") + c.value;
      select += (n == 1 ? "" : ", ") + name;
    }
    s.run(create + ")");
    s.run(insert + ")");
    ResultSet* rs = s.query(select + " FROM DF");
    ASSERT_NE(nullptr, rs);
    ASSERT_EQ(TROBIX_OK, rs->next()) << s.client.errorText(rs->error());
    for (int column = 1; column <= n; ++column) {
      const Case& c = cases[column - 1];
      SCOPED_TRACE(std::string(c.column) + " " + c.value);
      unsigned char buffer[16];
      TROBIX_Length indicator = 0;
      EXPECT_EQ(TROBIX_OK, rs->getObject(column, buffer, 16, TROBIX_HOSTTYPE_DECFLOAT_INTEL, &indicator, false))
          << s.client.errorText(rs->error());
      EXPECT_EQ(layout.format, rs->getRecordFormat());
      EXPECT_EQ(16, indicator);
      EXPECT_EQ(squeezed(c.bid128), hexOf(buffer, 16));
      EXPECT_EQ(TROBIX_OK, rs->getObject(column, buffer, 8, TROBIX_HOSTTYPE_DECFLOAT_INTEL, &indicator, false))
          << s.client.errorText(rs->error());
      EXPECT_EQ(8, indicator);
      EXPECT_EQ(squeezed(c.bid64), hexOf(buffer, 8));
    }
  }
}

// DECIMAL(p, s) values read into every host type a decimal converts to:
// each read in an image gives the classic rows' result code, indicator and
// bytes, whatever text the value was stored from (0.25 or 0.250000, 0 or
// -0.000000); a few cells are held against bytes written out by hand.
// Each column type with the texts its rows are stored from (as SQL text
// literals, so the server keeps them as written).
struct Column {
  const char* type;
  std::vector<const char*> values;
};
const Column kColumns[] = {
    {"DECIMAL(20,6)",
     {"0.25", "0.250000", "0", "0.000000", "-0.000000", "-0", "1.5", "-1.50", "0.000001", "-0.000001", "100.000001",
      "12345678901234.5", "99999999999999.999999", "-99999999999999.999999", "1E3", "2.5E-3"}},
    {"DECIMAL(10,2)", {"0", "-0.00", "5", "5.00", "-0.5", "123.45", "99999999.99", "-99999999.99", "1000"}},
    {"DECIMAL(5,0)", {"0", "-0", "12300", "99999", "-99999", "7"}},
    {"DECIMAL(20,0)", {"99999999999999999999", "-99999999999999999999", "18446744073709551615", "0"}},
    {"DECIMAL(38,0)",
     {"12345678901234567890123456789012345678", "99999999999999999999999999999999990000", "0", "-0",
      "9999999999999999999999999999999999"}},
    {"DECIMAL(38,38)", {"0.9999999999999999999999999999999999", "0.5", "-0.00000000000000000000000000000000000001"}},
};

struct HostRead {
  TROBIX_HostType type;
  TROBIX_Length length;
  bool terminate;
};
constexpr TROBIX_Length kPackedDescriptor = (TROBIX_Length{0x4000} << 16) | (31 << 8) | 6;
const HostRead kHostReads[] = {
    {TROBIX_HOSTTYPE_ASCII, 64, true},          {TROBIX_HOSTTYPE_ASCII, 5, true},
    {TROBIX_HOSTTYPE_UTF8, 64, false},          {TROBIX_HOSTTYPE_CESU8, 64, true},
    {TROBIX_HOSTTYPE_UCS2_LE, 128, true},       {TROBIX_HOSTTYPE_UCS2_BE, 10, true},
    {TROBIX_HOSTTYPE_UCS4_LE, 256, true},       {TROBIX_HOSTTYPE_UCS4_BE, 12, true},
    {TROBIX_HOSTTYPE_INT1, 1, false},           {TROBIX_HOSTTYPE_UINT1, 1, false},
    {TROBIX_HOSTTYPE_INT2, 2, false},           {TROBIX_HOSTTYPE_UINT2, 2, false},
    {TROBIX_HOSTTYPE_INT4, 4, false},           {TROBIX_HOSTTYPE_UINT4, 4, false},
    {TROBIX_HOSTTYPE_INT8, 8, false},           {TROBIX_HOSTTYPE_UINT8, 8, false},
    {TROBIX_HOSTTYPE_DOUBLE, 8, false},         {TROBIX_HOSTTYPE_FLOAT, 4, false},
    {TROBIX_HOSTTYPE_ODBCNUMERIC, 19, false},   {TROBIX_HOSTTYPE_DECIMAL, kPackedDescriptor, false},
    {TROBIX_HOSTTYPE_QIV_PACKED_8_3, 8, false}, {TROBIX_HOSTTYPE_QIV_PACKED_15_3, 15, false},
    {TROBIX_HOSTTYPE_DECFLOAT_IBM, 8, false},   {TROBIX_HOSTTYPE_DECFLOAT_IBM, 16, false},
    {TROBIX_HOSTTYPE_DECFLOAT_INTEL, 8, false}, {TROBIX_HOSTTYPE_DECFLOAT_INTEL, 16, false},
};

// One read: "rc/indicator/every byte of the buffer" (so what a read leaves
// untouched counts too), or the error text of a refusal.
std::string decimalReadOf(Session& s, ResultSet& rs, int column, const HostRead& r) {
  unsigned char buffer[256];
  std::memset(buffer, 0xA5, sizeof buffer);
  TROBIX_Length indicator = -99;
  const bool packed = r.type == TROBIX_HOSTTYPE_DECIMAL;
  const TROBIX_Retcode rc = rs.getObject(column, buffer, r.length, r.type, &indicator, r.terminate);
  std::string out = std::to_string(rc) + "/" + std::to_string(indicator) + "/" +
                    hexOf(buffer, packed ? 16 : static_cast<std::size_t>(r.length));
  if (rc == TROBIX_NOT_OK || rc == TROBIX_OVERFLOW) out += " " + s.client.errorText(rs.error());
  return out;
}

// Every value of every column type read into every host type: row by row,
// "type value host: read".
std::vector<std::string> allDecimalReads(const LayoutCase& layout) {
  std::vector<std::string> out;
  Session s(layout);
  int table = 0;
  for (const Column& c : kColumns) {
    const std::string name = "D" + std::to_string(++table);
    s.run("CREATE TABLE " + name + " (K INT, V " + c.type + ")");
    int k = 0;
    for (const char* v : c.values) {
      s.run("INSERT INTO " + name + " VALUES (" + std::to_string(++k) + ", '" + v + "')");
    }
    ResultSet* rs = s.query("SELECT V FROM " + name + " ORDER BY K");
    if (rs == nullptr) return out;
    for (const char* v : c.values) {
      EXPECT_EQ(TROBIX_OK, rs->next()) << c.type << " " << v;
      for (const HostRead& r : kHostReads) {
        // A fresh read of the column each time, not the rest of a cut one.
        EXPECT_EQ(TROBIX_OK, rs->relative(0));
        out.push_back(std::string(c.type) + " " + v + " " + hosttype_tostr(r.type) + "(" + std::to_string(r.length) +
                      "): " + decimalReadOf(s, *rs, 1, r));
      }
      // Row-slot records carry precisions up to 20 only.
      const bool carried = std::strcmp(c.type, "DECIMAL(38,0)") != 0 && std::strcmp(c.type, "DECIMAL(38,38)") != 0;
      if (carried) {
        EXPECT_EQ(layout.format, rs->getRecordFormat()) << c.type;
      }
    }
  }
  return out;
}

TEST(ResultLayoutsOnServer, DecimalEveryHostTypeReadsAsInClassicRows) {
  const std::vector<std::string> classic = allDecimalReads(kLayouts[0]);
  ASSERT_FALSE(classic.empty());
  for (const LayoutCase& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const std::vector<std::string> reads = allDecimalReads(layout);
    ASSERT_EQ(classic.size(), reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(classic[i], reads[i]);
  }
}

// What the reads above compare, held against bytes written by hand: the
// value without trailing fraction zeros and a zero as 0E0 in a decimal
// float and the ODBC numeric structure (precision, scale, sign, 16 bytes
// of magnitude), the column's scale in text.
TEST(ResultLayoutsOnServer, DecimalValuesAsWrittenByHand) {
  struct Case {
    const char* column;
    const char* value;
    TROBIX_HostType type;
    TROBIX_Length length;
    const char* hex;  // the bytes the read writes
    TROBIX_Length indicator;
  };
  const Case cases[] = {
      // 25E-2: coefficient 25, biased exponent 6174 (0x181E << 1 in the top bits).
      {"DECIMAL(20,6)", "0.250000", TROBIX_HOSTTYPE_DECFLOAT_INTEL, 16, "19000000000000000000000000003c30", 16},
      {"DECIMAL(20,6)", "0.25", TROBIX_HOSTTYPE_ODBCNUMERIC, 19, "14020119000000000000000000000000000000", 19},
      {"DECIMAL(20,6)", "0.250000", TROBIX_HOSTTYPE_ODBCNUMERIC, 19, "14020119000000000000000000000000000000", 19},
      {"DECIMAL(20,6)", "-0.000000", TROBIX_HOSTTYPE_DECFLOAT_INTEL, 16, "00000000000000000000000000004030", 16},
      {"DECIMAL(20,6)", "0", TROBIX_HOSTTYPE_DECFLOAT_INTEL, 16, "00000000000000000000000000004030", 16},
      {"DECIMAL(20,6)", "-0.000000", TROBIX_HOSTTYPE_ODBCNUMERIC, 19, "14000100000000000000000000000000000000", 19},
      {"DECIMAL(20,6)", "0", TROBIX_HOSTTYPE_ASCII, 9, "302e30303030303000", 8},
      {"DECIMAL(20,6)", "-0.000000", TROBIX_HOSTTYPE_ASCII, 9, "302e30303030303000", 8},
      {"DECIMAL(20,6)", "0.25", TROBIX_HOSTTYPE_UCS2_LE, 18, "30002e003200350030003000300030000000", 16},
      {"DECIMAL(20,6)", "1E3", TROBIX_HOSTTYPE_DECFLOAT_INTEL, 16, "e8030000000000000000000000004030", 16},
      {"DECIMAL(38,0)", "99999999999999999999999999999999990000", TROBIX_HOSTTYPE_DECFLOAT_INTEL, 16,
       "ffffffff638e8d37c087adbe09ed4930", 16},
  };
  for (const LayoutCase& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    Session s(layout);
    int n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.column) + " " + c.value + " " + hosttype_tostr(c.type));
      const std::string table = "H" + std::to_string(++n);
      s.run("CREATE TABLE " + table + " (V " + c.column + ")");
      s.run("INSERT INTO " + table + " VALUES ('" + c.value + "')");
      ResultSet* rs = s.query("SELECT V FROM " + table);
      ASSERT_NE(nullptr, rs);
      ASSERT_EQ(TROBIX_OK, rs->next());
      unsigned char buffer[64];
      std::memset(buffer, 0xA5, sizeof buffer);
      TROBIX_Length indicator = 0;
      EXPECT_EQ(TROBIX_OK, rs->getObject(1, buffer, c.length, c.type, &indicator, true))
          << s.client.errorText(rs->error());
      EXPECT_EQ(c.indicator, indicator);
      EXPECT_EQ(c.hex, hexOf(buffer, static_cast<std::size_t>(c.length)));
    }
  }
}

// A value the column holds is stored as given and reads back as the 34
// digits the wire carries; one whose rounding to them would carry into a
// digit the column has not (38 nines) is refused at the insert, and
// nothing is stored that a read would refuse.
TEST(ResultLayoutsOnServer, DecimalPrecisionThirtyEightAtItsLimit) {
  Session s(kLayouts[0]);
  s.run("CREATE TABLE P38 (V DECIMAL(38,0))");
  const auto refusedRun = [&](const std::string& sql) {
    return s.statement->execute(sql.c_str(), static_cast<TROBIX_Length>(sql.size()), TROBIX_StringEncodingType::UTF8,
                                true);
  };
  for (const char* refused : {"99999999999999999999999999999999999999", "-99999999999999999999999999999999999999",
                              "99999999999999999999999999999999999000", "99999999999999999999999999999999995000"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(TROBIX_OVERFLOW, refusedRun(std::string("INSERT INTO P38 VALUES ('") + refused + "')"));
    EXPECT_NE(std::string::npos, s.client.errorText(s.statement->error()).find("numeric overflow"))
        << s.client.errorText(s.statement->error());
    EXPECT_EQ(TROBIX_OVERFLOW, refusedRun(std::string("INSERT INTO P38 VALUES (") + refused + ")"));
  }
  s.run("INSERT INTO P38 VALUES ('99999999999999999999999999999999994999')");
  ResultSet* rs = s.query("SELECT V FROM P38");
  ASSERT_NE(nullptr, rs);
  ASSERT_EQ(TROBIX_OK, rs->next());
  char text[64];
  TROBIX_Length indicator = 0;
  EXPECT_EQ(TROBIX_OK, rs->getObject(1, text, sizeof text, TROBIX_HOSTTYPE_ASCII, &indicator, true))
      << s.client.errorText(rs->error());
  EXPECT_STREQ("99999999999999999999999999999999990000", text);
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, rs->next());
}

// A second read of a character value in another host type goes on exactly
// where the first stopped, whether the first counted characters (a text host
// type) or bytes (BINARY): 'ét€x' read whole as UTF8 has nothing left as
// BINARY, and its first three bytes read as UTF8 are followed by e2 82 ac 78
// as BINARY. A text read after a BINARY piece that ended inside a character
// cannot start there and is refused. In every layout.
TEST(ResultLayoutsOnServer, ASecondReadInAnotherHostTypeGoesOnWhereTheFirstStopped) {
  struct Text {
    const char* name;
    const char* literal;          // as the INSERT gives it
    std::vector<unsigned> chars;  // its code points
  };
  const Text texts[] = {{"ASCII", "'abcd'", {'a', 'b', 'c', 'd'}},
                        {"non-ASCII", "'\xC3\xA9t\xE2\x82\xACx'", {0xE9, 't', 0x20AC, 'x'}}};
  const auto encode = [](unsigned c, TROBIX_HostType type) {
    // Characters of the Basic Multilingual Plane: one UTF-16 unit each, the
    // same bytes in UTF-8 and CESU-8.
    if (type != TROBIX_HOSTTYPE_UCS2_LE) return testsupport::cesu8(std::u16string(1, static_cast<char16_t>(c)));
    return std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  };
  const TROBIX_HostType types[] = {TROBIX_HOSTTYPE_UTF8, TROBIX_HOSTTYPE_UCS2_LE, TROBIX_HOSTTYPE_BINARY};
  for (const LayoutCase& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    Session s(layout);
    s.run("CREATE TABLE T2 (A NVARCHAR(10), B NVARCHAR(10))");
    s.run(std::string("INSERT INTO T2 VALUES (") + texts[0].literal + ", " + texts[1].literal + ")");
    ResultSet* rs = s.query("SELECT A, B FROM T2");
    ASSERT_NE(nullptr, rs);
    ASSERT_EQ(TROBIX_OK, rs->next()) << s.client.errorText(rs->error());
    for (int column = 1; column <= 2; ++column) {
      const Text& text = texts[column - 1];
      for (const TROBIX_HostType first : types) {
        for (const TROBIX_HostType second : types) {
          if (first == second) continue;
          // Buffers of the first read: 1 to 5 bytes, and whole.
          for (const TROBIX_Length size : {1, 2, 3, 4, 5, 40}) {
            SCOPED_TRACE(std::string(text.name) + " as host type " + std::to_string(first) + " into " +
                         std::to_string(size) + " bytes, then as " + std::to_string(second));
            // Where the first read stops: characters taken whole by a text
            // host type, bytes by BINARY (in the value's UTF-8).
            std::string utf8;
            for (unsigned c : text.chars) utf8 += encode(c, TROBIX_HOSTTYPE_UTF8);
            std::size_t taken = 0;  // characters, or bytes after BINARY
            std::size_t filled = 0;
            if (first == TROBIX_HOSTTYPE_BINARY) {
              taken = std::min<std::size_t>(static_cast<std::size_t>(size), utf8.size());
            } else {
              while (taken < text.chars.size() &&
                     filled + encode(text.chars[taken], first).size() <= static_cast<std::size_t>(size)) {
                filled += encode(text.chars[taken++], first).size();
              }
            }
            if (taken == 0) continue;  // no progress: another behaviour
            char buffer[40];
            TROBIX_Length indicator = 0;
            const TROBIX_Retcode rc = rs->getObject(column, buffer, size, first, &indicator, false);
            ASSERT_TRUE(rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) << s.client.errorText(rs->error());
            // The rest, and whether it starts on a character.
            std::string rest;
            bool onCharacter = true;
            if (first == TROBIX_HOSTTYPE_BINARY) {
              std::size_t bytes = 0;
              std::size_t next = 0;
              while (bytes < taken) bytes += encode(text.chars[next++], TROBIX_HOSTTYPE_UTF8).size();
              onCharacter = bytes == taken;
              if (second == TROBIX_HOSTTYPE_BINARY) rest = utf8.substr(taken);
              for (; onCharacter && next < text.chars.size(); ++next) rest += encode(text.chars[next], second);
            } else if (second == TROBIX_HOSTTYPE_BINARY) {
              std::size_t bytes = 0;
              for (std::size_t i = 0; i < taken; ++i) bytes += encode(text.chars[i], TROBIX_HOSTTYPE_UTF8).size();
              rest = utf8.substr(bytes);
            } else {
              for (std::size_t i = taken; i < text.chars.size(); ++i) rest += encode(text.chars[i], second);
            }
            const bool ended = rc == TROBIX_OK;
            std::memset(buffer, '~', sizeof buffer);
            indicator = -7;
            const TROBIX_Retcode again = rs->getObject(column, buffer, sizeof buffer, second, &indicator, false);
            if (ended) {
              EXPECT_EQ(TROBIX_NO_DATA_FOUND, again) << s.client.errorText(rs->error());
            } else if (!onCharacter) {
              EXPECT_EQ(TROBIX_NOT_OK, again);
              EXPECT_EQ(-10427, rs->error().getErrorCode()) << s.client.errorText(rs->error());
              EXPECT_NE(std::string::npos, s.client.errorText(rs->error()).find("from data type NVARCHAR to"))
                  << s.client.errorText(rs->error());
              // The refusal moves nothing: BINARY goes on from the byte.
              EXPECT_EQ(TROBIX_OK, rs->getObject(column, buffer, sizeof buffer, TROBIX_HOSTTYPE_BINARY, &indicator,
                                                 false))
                  << s.client.errorText(rs->error());
              EXPECT_EQ(utf8.substr(taken), std::string(buffer, utf8.size() - taken));
            } else {
              EXPECT_EQ(TROBIX_OK, again) << s.client.errorText(rs->error());
              EXPECT_EQ(static_cast<TROBIX_Length>(rest.size()), indicator);
              EXPECT_EQ(rest, std::string(buffer, rest.size()));
            }
            // The next read of the column starts anew from its start.
            EXPECT_EQ(TROBIX_OK, rs->relative(0)) << s.client.errorText(rs->error());
          }
        }
      }
    }
    // A row read goes on alike, its first piece taken by a value reader or not.
    const struct RowCase {
      int column;
      TROBIX_Length firstSize;
      TROBIX_Retcode firstRc;
      TROBIX_Retcode secondRc;
      std::string rest;
    } rowCases[] = {
        {1, 40, TROBIX_OK, TROBIX_NO_DATA_FOUND, ""},
        {2, 40, TROBIX_OK, TROBIX_NO_DATA_FOUND, ""},
        {2, 3, TROBIX_DATA_TRUNC, TROBIX_OK, "\xE2\x82\xACx"},
        {1, 2, TROBIX_DATA_TRUNC, TROBIX_OK, "cd"},
    };
    for (const RowCase& c : rowCases) {
      SCOPED_TRACE("row read of column " + std::to_string(c.column) + " into " + std::to_string(c.firstSize));
      ASSERT_EQ(TROBIX_OK, rs->relative(0)) << s.client.errorText(rs->error());
      char first[40];
      char second[40];
      TROBIX_RowColumn read[] = {{c.column, TROBIX_HOSTTYPE_UTF8, first, c.firstSize, false, 0}};
      int done = 0;
      EXPECT_EQ(c.firstRc, RowSet::getRow(*rs, read, 1, done)) << s.client.errorText(rs->error());
      read[0] = {c.column, TROBIX_HOSTTYPE_BINARY, second, sizeof second, false, 0};
      EXPECT_EQ(c.secondRc, RowSet::getRow(*rs, read, 1, done)) << s.client.errorText(rs->error());
      if (c.secondRc == TROBIX_OK) {
        EXPECT_EQ(static_cast<TROBIX_Length>(c.rest.size()), read[0].indicator);
        EXPECT_EQ(c.rest, std::string(second, c.rest.size()));
      }
    }
    // A row read refused as text after a BINARY piece that cut a character
    // leaves the position where it was: BINARY goes on from that byte.
    ASSERT_EQ(TROBIX_OK, rs->relative(0)) << s.client.errorText(rs->error());
    char piece[40];
    TROBIX_RowColumn cut[] = {{2, TROBIX_HOSTTYPE_BINARY, piece, 1, false, 0}};
    int done = 0;
    EXPECT_EQ(TROBIX_DATA_TRUNC, RowSet::getRow(*rs, cut, 1, done)) << s.client.errorText(rs->error());
    cut[0] = {2, TROBIX_HOSTTYPE_UTF8, piece, sizeof piece, false, 0};
    EXPECT_EQ(TROBIX_NOT_OK, RowSet::getRow(*rs, cut, 1, done));
    EXPECT_EQ(-10427, rs->error().getErrorCode()) << s.client.errorText(rs->error());
    cut[0] = {2, TROBIX_HOSTTYPE_BINARY, piece, sizeof piece, false, 0};
    EXPECT_EQ(TROBIX_OK, RowSet::getRow(*rs, cut, 1, done)) << s.client.errorText(rs->error());
    EXPECT_EQ(std::string("\xA9t\xE2\x82\xACx"), std::string(piece, 6));
  }
}

// A NULL read as terminated text leaves an empty text, one rule for every
// column type, layout and way of reading (getObject, a bound column's
// fetch, a row read): the terminator of the host type where the buffer has room for
// it, and the indicator -1. Each column is queried alone, so that an image
// carries each it can.
TEST(ResultLayoutsOnServer, ANullReadAsTextIsAnEmptyText) {
  const char* const columns[] = {"I INTEGER",   "SI SMALLINT", "BI BIGINT",      "V VARCHAR(8)", "N NVARCHAR(8)",
                                 "D DECIMAL(10,2)", "DF DECIMAL", "B VARBINARY(8)", "DA DATE",      "TI TIME",
                                 "TS TIMESTAMP", "DO DOUBLE",  "RE REAL",        "BO BOOLEAN",   "C CHAR(3)",
                                 "CL CLOB",     "NC NCLOB",    "BL BLOB"};
  struct HostCase {
    TROBIX_HostType type;
    std::size_t unit;  // the terminator's bytes
  };
  const HostCase hosts[] = {{TROBIX_HOSTTYPE_ASCII, 1},   {TROBIX_HOSTTYPE_UTF8, 1},    {TROBIX_HOSTTYPE_CESU8, 1},
                            {TROBIX_HOSTTYPE_UCS2_LE, 2}, {TROBIX_HOSTTYPE_UCS4_LE, 4}};
  for (const LayoutCase& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    Session s(layout);
    std::string create = "CREATE TABLE NV (K INT";
    for (const char* column : columns) create += std::string(", ") + column;
    s.run(create + ")");
    s.run("INSERT INTO NV (K) VALUES (1)");
    for (const char* column : columns) {
      const std::string name(column, std::strchr(column, ' '));
      for (const HostCase& host : hosts) {
        for (const char* way : {"getObject", "bound", "row"}) {
          SCOPED_TRACE(std::string(column) + " as host type " + std::to_string(host.type) + " by " + way);
          ResultSet* rs = s.query("SELECT " + name + " FROM NV");
          ASSERT_NE(nullptr, rs);
          char buffer[8];
          std::memset(buffer, 'x', sizeof buffer);
          TROBIX_Length indicator = 0;
          if (std::strcmp(way, "bound") == 0) {
            ASSERT_EQ(TROBIX_OK, rs->bindColumn(1, host.type, buffer, &indicator, sizeof buffer, true));
            ASSERT_EQ(TROBIX_OK, rs->next()) << s.client.errorText(rs->error());
            EXPECT_EQ(TROBIX_OK, rs->fetch()) << s.client.errorText(rs->error());
          } else if (std::strcmp(way, "row") == 0) {
            ASSERT_EQ(TROBIX_OK, rs->next()) << s.client.errorText(rs->error());
            TROBIX_RowColumn read{1, host.type, buffer, sizeof buffer, true, 0};
            int done = 0;
            EXPECT_EQ(TROBIX_OK, RowSet::getRow(*rs, &read, 1, done)) << s.client.errorText(rs->error());
            indicator = read.indicator;
          } else {
            ASSERT_EQ(TROBIX_OK, rs->next()) << s.client.errorText(rs->error());
            EXPECT_EQ(TROBIX_OK, rs->getObject(1, buffer, sizeof buffer, host.type, &indicator, true))
                << s.client.errorText(rs->error());
          }
          EXPECT_EQ(-1, indicator);
          EXPECT_EQ(std::string(host.unit, '\0') + std::string(sizeof buffer - host.unit, 'x'),
                    std::string(buffer, sizeof buffer));
        }
      }
    }
  }
}

TEST(ResultLayoutsOnServer, ResultWithBigintStaysClassic) {
  Session s(kLayouts[1]);
  s.run("CREATE TABLE B (I INTEGER, BI BIGINT)");
  s.run("INSERT INTO B VALUES (1, 9000000000)");
  ResultSet* rs = s.query("SELECT * FROM B");
  ASSERT_NE(nullptr, rs);
  ASSERT_EQ(TROBIX_OK, rs->next());
  std::int64_t v = 0;
  TROBIX_Length ind = 0;
  EXPECT_EQ(TROBIX_OK, rs->getObject(2, &v, 8, TROBIX_HOSTTYPE_INT8, &ind, false));
  EXPECT_EQ(9000000000, v);
  EXPECT_EQ(ResultSet::ROW_WISE, rs->getRecordFormat());
  // The same columns without BIGINT come columnar.
  rs = s.query("SELECT I FROM B");
  ASSERT_NE(nullptr, rs);
  ASSERT_EQ(TROBIX_OK, rs->next());
  v = 0;
  EXPECT_EQ(TROBIX_OK, rs->getObject(1, &v, 8, TROBIX_HOSTTYPE_INT8, &ind, false));
  EXPECT_EQ(1, v);
  EXPECT_EQ(ResultSet::DIRECT_RECORD_COLUMN_WISE, rs->getRecordFormat());
}

TEST(ResultLayoutsOnServer, MalformedRowsFailTheFetch) {
  for (int k : {1, 3}) {
    const LayoutCase& layout = kLayouts[k];
    SCOPED_TRACE(layout.name);
    Session s(layout);
    fillTable(s);
    ResultSet* rs = s.query(std::string(kCarriedByEveryLayout) + " ORDER BY I");
    ASSERT_NE(nullptr, rs);
    for (int r = 1; r <= 10; ++r) ASSERT_EQ(TROBIX_OK, rs->next());
    const ClientConnectionID session = s.client.connection->getPhysicalConnections().getAnchorConnection();
    TestServer::Hooks hooks;
    hooks.malformedImage = true;
    s.server.setHooks(hooks);
    {
      testsupport::TraceCapture capture("a");
      EXPECT_EQ(TROBIX_NOT_OK, rs->next());
    }
    // The fetch reply is refused, and the session it came on ends as after
    // a stray reply: connection down, with the reason.
    EXPECT_EQ(-10807, rs->error().getErrorCode(0)) << s.client.errorText(rs->error());
    EXPECT_NE(std::string::npos, s.client.errorText(rs->error()).find("Invalid reply packet structure"))
        << s.client.errorText(rs->error());
    EXPECT_FALSE(s.client.connection->isValidForConnection(session));
    // The SQL trace tells why: the protocol error and, for an image, the
    // data buffer's own text.
    const std::string fetched = testsupport::TraceCapture::text();
    const std::size_t invalid = fetched.find("*** INVALID ROW DATA ***\nexception 200");
    EXPECT_NE(std::string::npos, invalid) << fetched;
    if (layout.columnar) {
      EXPECT_NE(std::string::npos, fetched.find("\nexception 6010088: Buffer data inconsistency detected: ", invalid))
          << fetched;
    }
    EXPECT_EQ(TROBIX_NOT_OK, rs->next());
    EXPECT_STREQ("Result set is closed (error in previous fetch command)", rs->error().getErrorText(0));
    // The execute reply's own chunk, on a new connection: the statement
    // refuses it as well, and its session ends the same way.
    testsupport::ConnectionOnServer again;
    ASSERT_EQ(TROBIX_OK, again.connect(s.server, {{"SCROLLABLERESULT", "1"},
                                                  {"AUTOCOMMIT", "1"},
                                                  {"COLUMNARRESULT", layout.columnar ? "1" : "0"},
                                                  {"ROWSLOTIMAGERESULT", layout.rowSlot ? "1" : "0"}}))
        << again.errorText();
    Statement* statement = createStatement(*again.connection);
    ASSERT_NE(nullptr, statement);
    const std::string sql = kCarriedByEveryLayout;
    {
      testsupport::TraceCapture capture("a");
      EXPECT_EQ(TROBIX_NOT_OK, statement->execute(sql.c_str(), static_cast<TROBIX_Length>(sql.size()),
                                                  TROBIX_StringEncodingType::UTF8, true));
    }
    EXPECT_EQ(-10807, statement->error().getErrorCode(0)) << again.errorText(statement->error());
    EXPECT_NE(std::string::npos, again.errorText(statement->error()).find("rows do not match their count"))
        << again.errorText(statement->error());
    releaseStatement(*again.connection, statement);
    EXPECT_NE(std::string::npos, testsupport::TraceCapture::text().find("*** INVALID ROW DATA ***\nexception 200"))
        << testsupport::TraceCapture::text();
    s.server.setHooks(TestServer::Hooks());
  }
}

// Read loops in every layout: every text host type and BINARY, buffers of 1
// to 8 bytes with and without terminator, an NVARCHAR, a VARCHAR, an NCLOB
// and a CLOB of the same text (a row brings 5 bytes of a LOB, the rest comes
// in chunks).
// Each loop is run to its end, and must end within a bound: with the whole
// value, or where the buffer cannot hold the next character, or on a length
// query asked again. Text a host type cannot hold, and a text read after a
// BINARY piece that cut a character, are refused at any buffer size.

typedef std::vector<std::uint32_t> CodePoints;
typedef testsupport::TextForm Form;

struct HostType {
  Form form;
  TROBIX_HostType type;
  const char* name;
  int unit;  // bytes of a unit, and of the terminator (none for BINARY)
};

const HostType kHostTypes[] = {
    {Form::Binary, TROBIX_HOSTTYPE_BINARY, "BINARY", 1}, {Form::Ascii, TROBIX_HOSTTYPE_ASCII, "ASCII", 1},
    {Form::Utf8, TROBIX_HOSTTYPE_UTF8, "UTF8", 1},       {Form::Cesu8, TROBIX_HOSTTYPE_CESU8, "CESU8", 1},
    {Form::Ucs2Be, TROBIX_HOSTTYPE_UCS2_BE, "UCS2 BE", 2}, {Form::Ucs2Le, TROBIX_HOSTTYPE_UCS2_LE, "UCS2 LE", 2},
    {Form::Ucs4Be, TROBIX_HOSTTYPE_UCS4_BE, "UCS4 BE", 4}, {Form::Ucs4Le, TROBIX_HOSTTYPE_UCS4_LE, "UCS4 LE", 4},
};

// a é € b U+1F600 c, for every host type but ASCII; a é b c d é f for ASCII.
const CodePoints kWide = {0x61, 0xE9, 0x20AC, 0x62, 0x1F600, 0x63};
const CodePoints kLatin = {0x61, 0xE9, 0x62, 0x63, 0x64, 0xE9, 0x66};
// ASCII cannot hold the €.
const CodePoints kUnmappable = {0x61, 0x20AC, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68};
// é t € x, cut by BINARY pieces.
const CodePoints kCut = {0xE9, 0x74, 0x20AC, 0x78};

// The columns of table R: the same texts as NVARCHAR, NCLOB, VARCHAR and
// CLOB.
struct TextColumn {
  int index;
  bool lob;
  const CodePoints* value;
  const char* type;
};
const TextColumn kWideColumns[] = {
    {1, false, &kWide, "NVARCHAR"}, {2, true, &kWide, "NCLOB"}, {9, false, &kWide, "VARCHAR"}, {10, true, &kWide, "CLOB"}};
const TextColumn kLatinColumns[] = {{3, false, &kLatin, "NVARCHAR"},
                                    {4, true, &kLatin, "NCLOB"},
                                    {11, false, &kLatin, "VARCHAR"},
                                    {12, true, &kLatin, "CLOB"}};
const TextColumn kUnmappableColumns[] = {{5, false, &kUnmappable, "NVARCHAR"},
                                         {6, true, &kUnmappable, "NCLOB"},
                                         {13, false, &kUnmappable, "VARCHAR"},
                                         {14, true, &kUnmappable, "CLOB"}};
const TextColumn kCutColumns[] = {{7, false, &kCut, "NVARCHAR"}, {8, true, &kCut, "NCLOB"}};

ResultSet* selectR(Session& s) {
  s.run("CREATE TABLE R (A NVARCHAR(40), B NCLOB, C NVARCHAR(40), D NCLOB, E NVARCHAR(40), F NCLOB, "
        "G NVARCHAR(40), H NCLOB, I VARCHAR(40), J CLOB, K VARCHAR(40), L CLOB, M VARCHAR(40), N CLOB)");
  std::string values;
  for (const CodePoints* v : {&kWide, &kLatin, &kUnmappable, &kCut, &kWide, &kLatin, &kUnmappable}) {
    values += (values.empty() ? "" : ", ") + testsupport::cesu8Literal(*v) + ", " + testsupport::cesu8Literal(*v);
  }
  s.run("INSERT INTO R VALUES (" + values + ")");
  ResultSet* rs = s.query("SELECT A, B, C, D, E, F, G, H, I, J, K, L, M, N FROM R");
  EXPECT_NE(nullptr, rs);
  if (rs != nullptr) {
    EXPECT_EQ(TROBIX_OK, rs->next()) << testsupport::ConnectionOnServer::errorText(rs->error());
  }
  return rs;
}

// How the bytes of one piece compare with the atoms from `next` on: the
// number of whole atoms the piece starts with and their bytes.
std::size_t atomsTaken(const std::vector<std::string>& atoms, std::size_t next, TROBIX_Length room,
                       std::string& bytes) {
  std::size_t taken = 0;
  bytes.clear();
  for (std::size_t i = next; i < atoms.size(); ++i) {
    if (static_cast<TROBIX_Length>(bytes.size() + atoms[i].size()) > room) break;
    bytes += atoms[i];
    ++taken;
  }
  return taken;
}

// The room a buffer of `size` bytes gives text in `host`: whole units, less
// the terminator.
TROBIX_Length roomOf(const HostType& host, TROBIX_Length size, bool terminate) {
  const TROBIX_Length units = size / host.unit - (terminate ? 1 : 0);
  return units < 0 ? 0 : units * host.unit;
}

// The loop of the guide, `while (rc == TROBIX_DATA_TRUNC)`, run with a
// bound: each piece must hold the whole characters that fit, and the loop
// must end with the whole value, or with -10401 on a length query asked
// again, or where the buffer has room but too little for the next
// character (-10401 for a LOB, -10427 else).
void expectLoopEnds(ResultSet& rs, const TextColumn& column, const HostType& host, TROBIX_Length size, bool terminate) {
  const std::vector<std::string> atoms = testsupport::textAtoms(*column.value, host.form);
  const TROBIX_Length room = host.form == Form::Binary ? size : roomOf(host, size, terminate);
  std::size_t next = 0;
  bool lengthAsked = false;
  TROBIX_Length start = 1;  // the first read starts the value anew
  for (int call = 0; call < 64; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    std::vector<unsigned char> buffer(static_cast<std::size_t>(size) + 8, 0);
    std::memset(buffer.data() + size, 0x5A, 8);
    TROBIX_Length indicator = 0;
    const TROBIX_Retcode rc = rs.getObject(column.index, buffer.data(), size, host.type, &indicator, terminate,
                                           call == 0 ? &start : nullptr);
    ASSERT_EQ(std::vector<unsigned char>(8, 0x5A), std::vector<unsigned char>(buffer.end() - 8, buffer.end()))
        << "written past the buffer";
    std::string expected;
    const std::size_t taken = atomsTaken(atoms, next, room, expected);
    if (rc == TROBIX_NOT_OK) {
      const int code = rs.error().getErrorCode();
      if (lengthAsked) {
        EXPECT_EQ(-10401, code) << "a length query asked again";
      } else {
        // No room for the next character; a buffer of no more than the
        // terminator is a length query, answered first.
        ASSERT_LT(next, atoms.size());
        EXPECT_EQ(0u, taken) << testsupport::ConnectionOnServer::errorText(rs.error());
        EXPECT_LT(room, 4) << "a buffer with room for four bytes always makes progress";
        EXPECT_GT(size, terminate ? host.unit : 0)
            << "a length query refused: " << testsupport::ConnectionOnServer::errorText(rs.error());
        EXPECT_EQ(column.lob ? -10401 : -10427, code) << testsupport::ConnectionOnServer::errorText(rs.error());
      }
      return;
    }
    ASSERT_TRUE(rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) << rc;
    if (rc == TROBIX_DATA_TRUNC && room == 0) {
      // The length query: nothing delivered, the same read again refused.
      EXPECT_FALSE(lengthAsked) << "a length query answered twice";
      lengthAsked = true;
      continue;
    }
    lengthAsked = false;
    EXPECT_EQ(expected, std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(expected.size())));
    next += taken;
    if (rc == TROBIX_OK) {
      EXPECT_EQ(atoms.size(), next) << "OK before the value's end";
      TROBIX_Length after = 0;
      EXPECT_EQ(TROBIX_NO_DATA_FOUND, rs.getObject(column.index, buffer.data(), size, host.type, &after, terminate,
                                                   nullptr));
      return;
    }
    ASSERT_GT(taken, 0u) << "a piece that delivers nothing";
  }
  ADD_FAILURE() << "the read loop does not end";
}

TEST(ResultLayoutsOnServer, EveryLoopEndsInEveryHostTypeAndBufferSize) {
  for (const LayoutCase& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    Session s(layout, 5);
    ResultSet* rs = selectR(s);
    ASSERT_NE(nullptr, rs);
    for (const HostType& host : kHostTypes) {
      const bool ascii = host.form == Form::Ascii;
      for (const TextColumn& column : ascii ? kLatinColumns : kWideColumns) {
        // CESU-8 is no host type of a LOB column.
        if (column.lob && host.form == Form::Cesu8) continue;
        for (bool terminate : {false, true}) {
          if (terminate && host.form == Form::Binary) continue;
          for (TROBIX_Length size = 1; size <= 8; ++size) {
            SCOPED_TRACE(std::string(column.type) + " as " + host.name + " into " +
                         std::to_string(size) + (terminate ? " terminated" : ""));
            expectLoopEnds(*rs, column, host, size, terminate);
          }
        }
      }
    }
  }
}

// A character ASCII cannot hold is refused whatever the buffer's size: no
// piece holds a "?" for it, no loop ends with OK, and the refused read
// leaves no text in the buffer (zero bytes where it had converted, the rest
// as the caller left it).
TEST(ResultLayoutsOnServer, ASCIIRefusesACharacterItCannotHoldAtAnyBufferSize) {
  for (const LayoutCase& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    Session s(layout, 5);
    ResultSet* rs = selectR(s);
    ASSERT_NE(nullptr, rs);
    for (const TextColumn& column : kUnmappableColumns) {
      for (bool terminate : {false, true}) {
        for (TROBIX_Length size : {1, 2, 3, 4, 5, 8, 32}) {
          SCOPED_TRACE(std::string(column.type) + " into " + std::to_string(size) +
                       (terminate ? " terminated" : ""));
          TROBIX_Retcode rc = TROBIX_DATA_TRUNC;
          std::string joined;
          TROBIX_Length start = 1;
          std::vector<char> buffer;
          for (int call = 0; call < 32 && rc == TROBIX_DATA_TRUNC; ++call) {
            buffer.assign(static_cast<std::size_t>(size), 'Z');
            TROBIX_Length indicator = 0;
            rc = rs->getObject(column.index, buffer.data(), size, TROBIX_HOSTTYPE_ASCII, &indicator, terminate,
                               call == 0 ? &start : nullptr);
            if (rc == TROBIX_DATA_TRUNC) joined += std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
          }
          EXPECT_EQ(TROBIX_NOT_OK, rc) << joined;
          for (const char b : buffer) EXPECT_TRUE(b == 'Z' || b == '\0') << "left in the refused buffer: " << b;
          // A buffer with room for the terminator alone asks for the length,
          // for every column alike, and is refused when asked again, before
          // any text is read.
          const bool lengthOnly = terminate && size == 1;
          EXPECT_EQ(lengthOnly ? -10401 : -10427, rs->error().getErrorCode())
              << testsupport::ConnectionOnServer::errorText(rs->error());
          EXPECT_EQ(std::string::npos, joined.find('?')) << joined;
        }
      }
    }
  }
}

// A text read after a BINARY piece that ended inside a character is refused
// as NVARCHAR refuses it, for an NCLOB too, in every text host type and at
// every cut: it would deliver the character's first bytes twice.
TEST(ResultLayoutsOnServer, ATextReadAfterABinaryPieceThatCutACharacterIsRefused) {
  const TROBIX_HostType texts[] = {TROBIX_HOSTTYPE_UTF8, TROBIX_HOSTTYPE_ASCII, TROBIX_HOSTTYPE_UCS2_LE,
                                   TROBIX_HOSTTYPE_UCS2_BE, TROBIX_HOSTTYPE_UCS4_LE, TROBIX_HOSTTYPE_UCS4_BE};
  // c3 | a9 74 e2 | 82 | ac 78: cuts after 1, 4 and 5 bytes fall inside a
  // character, after 2, 3 and 6 between characters.
  for (const LayoutCase& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    Session s(layout, 5);
    ResultSet* rs = selectR(s);
    ASSERT_NE(nullptr, rs);
    for (const TextColumn& column : kCutColumns) {
      for (const TROBIX_HostType text : texts) {
        for (TROBIX_Length cut = 1; cut <= 6; ++cut) {
          SCOPED_TRACE(std::string(column.lob ? "NCLOB" : "NVARCHAR") + " cut after " + std::to_string(cut) +
                       " bytes, then as host type " + std::to_string(text));
          const bool inside = cut == 1 || cut == 4 || cut == 5;
          char bytes[8] = {};
          TROBIX_Length indicator = 0;
          TROBIX_Length start = 1;
          ASSERT_EQ(TROBIX_DATA_TRUNC,
                    rs->getObject(column.index, bytes, cut, TROBIX_HOSTTYPE_BINARY, &indicator, false, &start))
              << testsupport::ConnectionOnServer::errorText(rs->error());
          char rest[64] = {};
          const TROBIX_Retcode rc = rs->getObject(column.index, rest, sizeof rest, text, &indicator, false, nullptr);
          if (inside) {
            EXPECT_EQ(TROBIX_NOT_OK, rc);
            EXPECT_EQ(-10427, rs->error().getErrorCode()) << testsupport::ConnectionOnServer::errorText(rs->error());
            EXPECT_NE(std::string::npos,
                      std::string(rs->error().getErrorText(Error::NPOS)).find("ended inside a character"))
                << testsupport::ConnectionOnServer::errorText(rs->error());
            // A BINARY read goes on from that byte.
            char after[64] = {};
            TROBIX_Length length = 0;
            EXPECT_EQ(TROBIX_OK, rs->getObject(column.index, after, sizeof after, TROBIX_HOSTTYPE_BINARY, &length,
                                               false, nullptr))
                << testsupport::ConnectionOnServer::errorText(rs->error());
            EXPECT_EQ(std::string("\xC3\xA9t\xE2\x82\xACx").substr(static_cast<std::size_t>(cut)),
                      std::string(after, strnlen(after, sizeof after)));
          } else if (text == TROBIX_HOSTTYPE_UTF8) {
            // The rest of the value, nothing twice.
            EXPECT_EQ(TROBIX_OK, rc) << testsupport::ConnectionOnServer::errorText(rs->error());
            EXPECT_EQ(std::string("\xC3\xA9t\xE2\x82\xACx").substr(static_cast<std::size_t>(cut)),
                      std::string(rest, static_cast<std::size_t>(indicator > 0 ? indicator : 0)));
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace TROBIX
