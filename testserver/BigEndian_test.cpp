// A server that announces big-endian numbers: the arguments that turn it on
// for every server of a process, the connect option that announces it, and
// the columnar image it writes, against bytes written out by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "BigEndianImages.hpp"
#include "ImageLayouts.hpp"
#include "ScriptedClient.hpp"
#include "ArgumentsVariable.hpp"
#include "TestServer.hpp"
#include "TestServerArguments.hpp"
#include "TestServerFixture.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/DataParts.hpp"

namespace TestServer {
namespace {

namespace P = Communication::Protocol;

TEST(LayoutArguments, EachFlagAndTheFirstUnknownOne) {
  struct Case {
    const char* arguments;
    const char* unknown;
    bool bigEndian, computed, rowSlot;
  };
  const Case cases[] = {
      {"", "", false, false, false},
      {"  \t ", "", false, false, false},
      {"--big-endian", "", true, false, false},
      {" --computed-offsets\t--big-endian ", "", true, true, false},
      {"--prefer-row-slot", "", false, false, true},
      {"--big-endian --volumes", "--volumes", false, false, false},
      {"--big-endian-ish", "--big-endian-ish", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Server::Options options;
    options.tenant = "KEPT";
    EXPECT_EQ(c.unknown, applyLayoutArguments(c.arguments, options));
    EXPECT_EQ(c.bigEndian, options.bigEndian);
    EXPECT_EQ(c.computed, options.imageOffsetsComputed);
    EXPECT_EQ(c.computed, options.imageColumnIDs);
    EXPECT_EQ(c.computed, options.imageExtraTypeInfo);
    EXPECT_EQ(c.rowSlot, options.preferRowSlot);
    EXPECT_EQ("KEPT", options.tenant);
  }
}

// The Endianness connect option of a logon to a server made while the
// variable holds `arguments`: 0 big-endian, 1 little-endian (also when the
// option is absent), -1 when the server did not start.
int announcedEndianness(const char* arguments) {
  ArgumentsVariable variable(arguments);
  Server server;
  if (!server.start()) return -1;
  ScriptedClient client(server.port(0));
  Bytes reply = client.logon("SYSTEM", "Manager1");
  P::ReplySegment segment = firstSegment(reply);
  if (!segment.isValid()) return -2;
  P::ConnectOptionsPart options(segment.FindPart(P::PartKind_ConnectOptions));
  return options.isValid() ? options.getEndiannes() : -3;
}

TEST(LayoutArguments, TheEnvironmentReachesEveryServer) {
  EXPECT_EQ(P::Endianness_LittleEndian, announcedEndianness(nullptr));
  EXPECT_EQ(P::Endianness_BigEndian, announcedEndianness("--big-endian"));
  EXPECT_EQ(P::Endianness_LittleEndian, announcedEndianness("--computed-offsets"));
  // A misspelt flag must not leave a suite running against the usual server.
  EXPECT_EQ(-1, announcedEndianness("--big-endain"));
}

using BigEndianImage = TestServerFixture;

TEST_F(BigEndianImage, EveryFixedSizeValueAndTheMetadataReversed) {
  // The classic row the server writes for the values ...
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  const std::vector<ColumnType> types = {{P::TypeCode_SMALLINT, 5, 0},  {P::TypeCode_INT, 10, 0},
                                         {P::TypeCode_REAL, 7, 0},      {P::TypeCode_DOUBLE, 15, 0},
                                         {P::TypeCode_DECIMAL, 18, 2},  {P::TypeCode_LONGDATE, 27, 0},
                                         {P::TypeCode_VARCHAR1, 10, 0}};
  ASSERT_EQ(0, errorOf(client->executeDirect("CREATE TABLE B (SI SMALLINT, I INTEGER, R REAL, DB DOUBLE, "
                                             "D DECIMAL(18,2), TS TIMESTAMP, VC VARCHAR(10))",
                                             true)));
  ASSERT_EQ(0, errorOf(client->executeDirect(
                   "INSERT INTO B VALUES (-2, 1000, 2.5, -1.25, 12.34, '2024-02-29 13:14:15.5', 'ab')", true)));
  ASSERT_EQ(images::classicRowEveryFixedType(), rowsOf(client->executeDirect("SELECT * FROM B", true)));

  // ... rewritten into the image a big-endian server sends.
  const Bytes& classic = images::classicRowEveryFixedType();
  Bytes raw(16 + 512, 0);
  raw[0] = P::PartKind_ResultSet;
  raw[2] = 1;  // one row
  const std::size_t length = classic.size();
  for (int b = 0; b < 4; ++b) {
    raw[8 + b] = static_cast<unsigned char>(length >> (8 * b));
    raw[12 + b] = static_cast<unsigned char>(512u >> (8 * b));
  }
  std::copy(classic.begin(), classic.end(), raw.begin() + 16);
  P::ResultSetPart part(reinterpret_cast<P::RawPart*>(raw.data()));
  ImageOptions image;
  image.columnIDs = true;
  image.bigEndian = true;
  ASSERT_TRUE(rewriteRows(part, RowLayout::Columnar, types, image, false));
  EXPECT_EQ(P::PartKind_ColumnResultSet, part.getPartKind());
  EXPECT_EQ(images::bigEndianImageEveryFixedType(), dataOf(part));
}

}  // namespace
}  // namespace TestServer
