#include "Interfaces/TROBIX/impl/fuzz/PartitionRouting.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "testsupport/Mutations.hpp"

namespace TROBIX {
namespace {

TEST(PartitionRoutingFuzz, SeedsAndMutationsRouteSoundly) {
  // Host types, indicator modes, part length, part (method, 7 reserved,
  // counts, keys, partitions), then the three values.
  const std::vector<::testsupport::Input> seeds = {
      // hash on an INT4 key over two partitions
      {0, 4, 9, 0, 40, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 'I', 0, 0, 1, 0, 0, 0, 7, 0,
       0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 42, 0, 0, 0, 2, 'a', 'b', 2, 0x12, 0x3C},
      // two keys: UTF-8 text on STRING and a packed decimal on FIXED
      {5, 5, 9, 0, 48, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 'S', 0, 0, 3, 0, 0, 0, 0, 'B',
       0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 6, 0, 0, 0, 1, '7', 3, 0xC3, 0xA9, 'x', 3, 0x01, 0x23, 0x4C},
      // the year of a LONGDATE key given as text; the third value NULL
      {4, 4, 12, 0x30, 32, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, '@', 0, 0, 1, 0, 0, 0, 9,
       0, 0, 0, 1, '1', 10, '2', '0', '2', '4', '-', '0', '5', '-', '0', '6', 16, 1, 2},
  };
  int broken = 0;
  ::testsupport::forMutations(seeds, 400, [&](const unsigned char* data, std::size_t size) {
    if (!fuzz::exercisePartitionRouting(data, size)) ++broken;
  });
  EXPECT_EQ(0, broken);
}

}  // namespace
}  // namespace TROBIX
