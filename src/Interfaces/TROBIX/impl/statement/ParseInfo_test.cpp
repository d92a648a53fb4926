#include "Interfaces/TROBIX/impl/statement/ParseInfo.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "testsupport/ConnectionFixture.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

class ParseInfoTest : public testsupport::ConnectionFixture {
 protected:
  ParseInfoTest() : sql("SELECT A FROM T", TROBIX_StringEncodingType::Ascii, allocator) {}
  EncodedString sql;
};

// Volume ids of a table-location part, little-endian, four bytes each; what
// the count announces beyond the part's bytes is not read.
TEST_F(ParseInfoTest, LocationsFromTheirBytes) {
  const std::vector<unsigned char> bytes = {0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00,
                                            0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F};
  struct Case {
    unsigned long count;
    unsigned partlength;
    std::set<std::uint32_t> volumes;
  } cases[] = {
      {4, 16, {1, 0x102, 0x7FFFFFFF}},  // a repeated volume once
      {4, 8, {1, 0x102}},               // the count goes beyond the bytes
      {4, 7, {1}},                      // a cut id is not read
      {1, 16, {1}},
      {0, 16, {}},
  };
  ParseInfo info(*connection, sql, P::FunctionCode_Select);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.partlength);
    info.setLocations(bytes.data(), c.count, c.partlength);
    EXPECT_EQ(c.volumes, info.getLocations());
  }
  info.setLocations(nullptr, 3, 12);
  EXPECT_TRUE(info.getLocations().empty());
}

TEST_F(ParseInfoTest, StatementIdsPerSession) {
  ParseInfo info(*connection, sql, P::FunctionCode_Insert);
  EXPECT_EQ(0, info.getStatementID(3).m_cstamp);
  const StatementIDType first = {1, 2, 3, 4, 5, 6, 7, 8};
  const StatementIDType second = {9, 9, 9, 9, 9, 9, 9, 9};
  info.setStatementID(StatementID(first, 3));
  info.setStatementID(StatementID(first, 4));
  // A new id for a session replaces the old one there.
  info.setStatementID(StatementID(second, 3));
  ASSERT_EQ(2u, info.getStatementIDs().size());
  EXPECT_EQ(0, std::memcmp(second, info.getStatementID(3).m_statementid, 8));
  EXPECT_EQ(0, std::memcmp(first, info.getStatementID(4).m_statementid, 8));
  EXPECT_EQ(0, info.getStatementID(5).m_cstamp);
}

TEST_F(ParseInfoTest, FunctionCodeClasses) {
  struct Case {
    P::FunctionCodeEnum code;
    bool query;
    bool update;
  } cases[] = {
      {P::FunctionCode_DDL, false, false},
      {P::FunctionCode_Insert, false, true},
      {P::FunctionCode_Update, false, true},
      {P::FunctionCode_Delete, false, true},
      {P::FunctionCode_Select, true, false},
      {P::FunctionCode_SelectForUpdate, true, true},
      {P::FunctionCode_DBProcedureCall, false, true},
      {P::FunctionCode_DBProcedureCallWithResultSet, true, true},
      {P::FunctionCode_Commit, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ParseInfo info(*connection, sql, c.code);
    EXPECT_EQ(c.query, info.isQuery());
    EXPECT_EQ(c.update, info.isUpdate());
  }
  // A statement the server would not prepare reads as a query run directly.
  ParseInfo direct(*connection, sql, ParseInfo::MdxTag());
  EXPECT_TRUE(direct.isExecDirectOnly());
  EXPECT_EQ(P::FunctionCode_Select, direct.getFunctionCode());
}

}  // namespace
}  // namespace TROBIX
