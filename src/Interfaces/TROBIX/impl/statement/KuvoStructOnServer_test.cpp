// Kuvo structures through a KUVOSTRUCT column of the loopback server: the
// image bound as UCS-2 of either byte order goes in byte for byte and reads
// back unchanged into a UCS-2 buffer, odd length and all.
#include <gtest/gtest.h>

#include <string>

#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;

TEST_F(PreparedOnServer, KuvoStructureImagesRoundTrip) {
  connectOrFail();
  run("CREATE TABLE K (N INT, S KUVOSTRUCT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO K VALUES (?, ?)")) << preparedError();
  unsigned char image[] = {0x41, 0x00, 0x00, 0xD8, 0x7F};
  for (TROBIX_HostType hosttype : {TROBIX_HOSTTYPE_UCS2_LE, TROBIX_HOSTTYPE_UCS2_BE}) {
    SCOPED_TRACE(hosttype);
    std::int32_t n = hosttype;
    TROBIX_Length nIndicator = 4;
    TROBIX_Length indicator = sizeof image;
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &n, &nIndicator, 0, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, hosttype, image, &indicator, sizeof image, 0, 0, true));
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
    // Type 49, the length, the image unswapped and without terminator.
    const Bytes sent = partDataOf(server.requests(0).back(), P::PartKind_Parameters);
    EXPECT_EQ((Bytes{0x31, 0x05, 0x41, 0x00, 0x00, 0xD8, 0x7F}), Bytes(sent.begin() + 5, sent.end()));
  }

  run("SELECT S FROM K ORDER BY N");
  ResultSet* rs = dynamic_cast<ResultSet*>(direct->getResultSet());
  ASSERT_NE(nullptr, rs);
  for (TROBIX_HostType hosttype : {TROBIX_HOSTTYPE_UCS2_LE, TROBIX_HOSTTYPE_UCS2_BE}) {
    SCOPED_TRACE(hosttype);
    ASSERT_EQ(TROBIX_OK, rs->next());
    unsigned char read[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    TROBIX_Length indicator = 0;
    ASSERT_EQ(TROBIX_OK, rs->getObject(1, read, sizeof read, hosttype, &indicator, true))
        << errorText(direct->error());
    EXPECT_EQ(5, indicator);
    EXPECT_EQ((Bytes{0x41, 0x00, 0x00, 0xD8, 0x7F, 0xEE, 0xEE, 0xEE}), Bytes(read, read + 8));
  }
}

}  // namespace
}  // namespace TROBIX
