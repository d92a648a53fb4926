/*
 * Checks the store's listing at both ends: empty while no data file exists, then one live and one
 * deleted record after the same key has been written twice.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

#include <ctime>

#include <gtest/gtest.h>

#include "Interfaces/SecureStore/impl/vystqwdl_test_support.hpp"

namespace vystqwdl_test {
namespace {

TEST_F(StoreTest, ListingWithoutDataFileAndWithDeletedRecords) {
  VystQwdlListRecordsAPI* l = VystQwdlListRecordsAPIGet();
  VystQwdlListRecords(l);
  EXPECT_EQ(0, l->out_pProcessingInfo->rc);
  EXPECT_EQ(0u, l->out_numberActiveRecords);
  EXPECT_EQ(0u, l->out_numberDeletedRecords);
  EXPECT_EQ(data(), l->out_pDatafile);
  VystQwdlListRecordsAPIRelease(l);
  // Taken before the writes, in whole seconds, so the listed time may equal it but not lie before
  // it.
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(0, put("ZYR/A", "1"));
  ASSERT_EQ(0, putBinary("ZYR/A", Bytes{1, 2}, false));
  l = VystQwdlListRecordsAPIGet();
  VystQwdlListRecords(l);
  ASSERT_EQ(1u, l->out_numberActiveRecords);
  EXPECT_EQ(1u, l->out_numberDeletedRecords);
  EXPECT_EQ(4, l->out_pRecords[0].status);
  EXPECT_GE(l->out_pRecords[0].lastUpdated, before);
  VystQwdlListRecordsAPIRelease(l);
}

}  // namespace
}  // namespace vystqwdl_test
