#include "Interfaces/TROBIX/impl/resultset/fuzz/ResultRows.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "testsupport/Mutations.hpp"

namespace TROBIX {
namespace {

TEST(ResultRowsFuzz, SeedsAndMutationsStayInsideThePart) {
  // Columns, four type selectors, data format, rows (LE), attributes, start, data.
  const std::vector<::testsupport::Input> seeds = {
      {1, 2, 8, 0, 0, 1, 2, 0, 1, 1, 0x01, 0x2A, 0, 0, 0, 0x05, 'h', 'e', 'l', 'l', 'o', 0x00, 0xFF},
      {0, 8, 0, 0, 0, 4, 3, 0, 0, 0, 246, 0x03, 0x00, 'a', 'b', 'c', 247, 0xFF, 0xFF, 0xFF, 0xFF},
      {0, 10, 0, 0, 0, 1, 1, 0, 0, 0xFB, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {3, 13, 3, 12, 7, 4, 2, 0, 0x41, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      // Two INT rows, one counted: the count check refuses it.
      {0, 2, 0, 0, 0, 4, 1, 0, 0x01, 0, 0x01, 0x05, 0, 0, 0, 0x01, 0x06, 0, 0, 0},
  };
  int broken = 0;
  ::testsupport::forMutations(seeds, 300, [&](const unsigned char* data, std::size_t size) {
    if (!fuzz::exerciseResultRows(data, size)) ++broken;
  });
  EXPECT_EQ(0, broken);
}

}  // namespace
}  // namespace TROBIX
