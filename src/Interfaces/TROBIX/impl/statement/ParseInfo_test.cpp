#include "Interfaces/TROBIX/impl/statement/ParseInfo.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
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

// A partition information part: method, 7 reserved bytes, the parameter and
// partition counts, 8 bytes per key parameter (index, function, type), 8 per
// partition (number, volume).
statementtest::Bytes partitionPart(std::uint8_t method, std::uint32_t parametersAnnounced,
                                   const std::vector<std::int32_t>& parameters,
                                   std::uint32_t partitionsAnnounced,
                                   const std::vector<std::pair<std::uint32_t, std::uint32_t>>& partitions) {
  statementtest::Bytes data = {method, 0, 0, 0, 0, 0, 0, 0};
  statementtest::putLE(data, parametersAnnounced, 4);
  statementtest::putLE(data, partitionsAnnounced, 4);
  for (const std::int32_t index : parameters) {
    statementtest::putLE(data, static_cast<std::uint32_t>(index), 4);
    statementtest::putLE(data, 0, 4);
  }
  for (const auto& p : partitions) {
    statementtest::putLE(data, p.first, 4);
    statementtest::putLE(data, p.second, 4);
  }
  return statementtest::part(P::PartKind_PartitionInformation, 0, 1, data);
}

TEST_F(ParseInfoTest, PartitionInformationTable) {
  struct Case {
    const char* name;
    statementtest::Bytes part;
    P::PartitionMethodEnum method;
    std::set<std::uint32_t> volumes;
  } cases[] = {
      {"round robin", partitionPart(1, 0, {}, 2, {{0, 7}, {1, 5}}), P::PartitionMethod_RoundRobin, {5, 7}},
      {"hash", partitionPart(2, 0, {}, 3, {{0, 4}, {1, 6}, {2, 4}}), P::PartitionMethod_Hash, {4, 6}},
      {"hash naming volume 0", partitionPart(2, 0, {}, 2, {{0, 4}, {1, 0}}), P::PartitionMethod_None, {}},
      {"hash keyed on a parameter the statement lacks", partitionPart(2, 1, {1}, 1, {{0, 4}}),
       P::PartitionMethod_None, {}},
      // Three partitions announced, two in the bytes: none is read, so no
      // volume 0 from beyond the part.
      {"short round robin", partitionPart(1, 0, {}, 3, {{0, 7}, {1, 5}}), P::PartitionMethod_None, {}},
      {"unknown method", partitionPart(9, 0, {}, 1, {{0, 7}}), P::PartitionMethod_None, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParseInfo info(*connection, sql, P::FunctionCode_Select);
    info.setLocations(statementtest::le32(99).data(), 1, 4);
    const P::PartitionInformationPart part(reinterpret_cast<P::RawPart*>(c.part.data()));
    info.setPartitionInformation(part, true);
    EXPECT_EQ(c.method, info.getPartitionMethod());
    EXPECT_EQ(c.volumes, info.getLocations());
  }
  // A further part of the same reply adds its volumes.
  ParseInfo info(*connection, sql, P::FunctionCode_Select);
  statementtest::Bytes first = partitionPart(1, 0, {}, 1, {{0, 7}});
  statementtest::Bytes second = partitionPart(1, 0, {}, 1, {{0, 8}});
  info.setPartitionInformation(P::PartitionInformationPart(reinterpret_cast<P::RawPart*>(first.data())), true);
  info.setPartitionInformation(P::PartitionInformationPart(reinterpret_cast<P::RawPart*>(second.data())), false);
  EXPECT_EQ((std::set<std::uint32_t>{7, 8}), info.getLocations());
}

}  // namespace
}  // namespace TROBIX
