// What the loopback server serves of long columns and large values, read
// through the exported handles as applications read them: the lengths the
// metadata reports, and rows larger than a reply packet fetched whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "testsupport/ExportedConnectionOnServer.hpp"

namespace TestServer {
namespace {

using LargeValues = ::testsupport::ExportedConnectionOnServer;

// The wire type codes the metadata reports.
constexpr int kChar = 8, kVarchar = 9, kNchar = 10, kNvarchar = 11, kBinary = 12, kVarbinary = 13;

TEST_F(LargeValues, ColumnLengthsAsTheMetadataCarriesThem) {
  // The metadata's length has 16 signed bits: longer columns report 32767.
  const struct {
    const char* declared;
    int type;
    int length;
  } kCases[] = {
      {"CHAR(10)", kChar, 10},
      {"NCHAR(3)", kNchar, 3},
      {"BINARY", kBinary, 1},
      {"BINARY(4)", kBinary, 4},
      {"VARCHAR", kVarchar, 5000},
      {"VARCHAR(32767)", kVarchar, 32767},
      {"VARCHAR(32768)", kVarchar, 32767},
      {"VARCHAR(50000)", kVarchar, 32767},
      {"NVARCHAR(65536)", kNvarchar, 32767},
      {"VARBINARY(100000)", kVarbinary, 32767},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.declared);
    const std::string table = "L" + std::to_string(n++);
    run("CREATE TABLE " + table + " (V " + c.declared + ")");
    // A query without rows answers TROBIX_NO_DATA_FOUND.
    run("INSERT INTO " + table + " VALUES (NULL)");
    run("SELECT V FROM " + table);
    TROBIX::TROBIX_ResultSet* rows = statement->getResultSet();
    ASSERT_NE(nullptr, rows);
    TROBIX::TROBIX_ResultSetMetaData* metadata = rows->getResultSetMetaData();
    ASSERT_NE(nullptr, metadata);
    EXPECT_EQ(c.type, static_cast<int>(metadata->getColumnType(1)));
    EXPECT_EQ(c.length, metadata->getColumnLength(1));
    EXPECT_EQ(c.length, metadata->getPrecision(1));
  }
}

// A text of `size` bytes that differs from one position to the next, so a
// piece lost or repeated shows.
std::string pattern(std::size_t size, char first) {
  std::string out(size, ' ');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(first + i % 23);
  return out;
}

TEST_F(LargeValues, RowsLargerThanThePacketAreFetchedWhole) {
  // The server's replies hold 1 MiB; the large rows go one to a reply, the
  // small ones around them in chunks of their own.
  const std::size_t kMiB = 1u << 20;
  const std::vector<std::string> values = {"a",
                                           pattern(kMiB + 1, 'b'),
                                           "c",
                                           "d",
                                           pattern(3 * kMiB, 'e'),
                                           pattern(2 * kMiB + 7, 'f'),
                                           "g"};
  run("CREATE TABLE BIG (K INT, V VARCHAR(4000000), B VARBINARY(4000000))");
  TROBIX::TROBIX_PreparedStatement* insert = connection->createPreparedStatement();
  ASSERT_NE(nullptr, insert);
  ASSERT_EQ(TROBIX_OK, insert->prepare("INSERT INTO BIG VALUES (?, ?, ?)")) << errorOf(insert);
  for (std::size_t k = 0; k < values.size(); ++k) {
    std::int32_t key = static_cast<std::int32_t>(k);
    TROBIX_Length length = static_cast<TROBIX_Length>(values[k].size());
    ASSERT_EQ(TROBIX_OK, insert->bindParameter(1, TROBIX_HOSTTYPE_INT4, &key, nullptr, 4, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, insert->bindParameter(2, TROBIX_HOSTTYPE_ASCII, const_cast<char*>(values[k].data()), &length,
                                               length, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, insert->bindParameter(3, TROBIX_HOSTTYPE_BINARY, const_cast<char*>(values[k].data()),
                                               &length, length, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, insert->execute()) << errorOf(insert);
  }
  connection->releaseStatement(insert);

  for (const int fetchSize : {1, 2, 32}) {
    SCOPED_TRACE("fetch size " + std::to_string(fetchSize));
    run("SELECT K, V, B FROM BIG ORDER BY K");
    TROBIX::TROBIX_ResultSet* rows = statement->getResultSet();
    ASSERT_NE(nullptr, rows);
    ASSERT_EQ(TROBIX_OK, rows->setFetchSize(fetchSize));
    std::vector<char> buffer(4 * kMiB);
    for (std::size_t k = 0; k < values.size(); ++k) {
      SCOPED_TRACE("row " + std::to_string(k));
      ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
      std::int32_t key = -1;
      TROBIX_Length indicator = 0;
      ASSERT_EQ(TROBIX_OK, rows->getObject(1, TROBIX_HOSTTYPE_INT4, &key, &indicator, 4, false));
      EXPECT_EQ(static_cast<std::int32_t>(k), key);
      for (const int column : {2, 3}) {
        const TROBIX_HostType type = column == 2 ? TROBIX_HOSTTYPE_ASCII : TROBIX_HOSTTYPE_BINARY;
        ASSERT_EQ(TROBIX_OK, rows->getObject(column, type, buffer.data(), &indicator,
                                             static_cast<TROBIX_Length>(buffer.size()), false))
            << errorOf(rows);
        ASSERT_EQ(static_cast<TROBIX_Length>(values[k].size()), indicator);
        EXPECT_TRUE(values[k] == std::string(buffer.data(), values[k].size())) << "column " << column;
      }
    }
    EXPECT_EQ(TROBIX_NO_DATA_FOUND, rows->next());
  }
}

}  // namespace
}  // namespace TestServer
