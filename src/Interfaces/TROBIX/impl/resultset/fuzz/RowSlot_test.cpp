/*
 * Drives exerciseRowSlot from gtest with one hand-built seed and its mutations, so the property
 * the fuzzer checks is also checked in an ordinary test run.
 */
#include "Interfaces/TROBIX/impl/resultset/fuzz/RowSlot.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "testsupport/Mutations.hpp"
#include "testsupport/RowSlotRecords.hpp"

namespace {

TEST(RowSlotFuzz, SeedsAndMutationsStayInsideTheirRecords) {
  // (INT, VARCHAR, SMALLINT, NVARCHAR) at 0, 8, 5, 8; two records.
  testsupport::Input seed = {4, 3, 9, 2, 11, 0, 0, 8, 0, 5, 0, 8, 0, 2, 0};
  // The seed's 1 + 3 * 4 + 2 = 15 header bytes are complete, so what follows is data.
  const std::vector<unsigned char>& records = testsupport::rowSlotTwoRecords();
  seed.insert(seed.end(), records.begin(), records.end());
  int broken = 0;
  testsupport::forMutations({seed}, 2000, [&](const unsigned char* data, std::size_t size) {
    if (!TROBIX::fuzz::exerciseRowSlot(data, size)) ++broken;
  });
  EXPECT_EQ(0, broken);
}

}  // namespace
