/*
 * Feeds six hand-made seeds, and whatever forMutations derives from them, to the same
 * exerciseEncodedString check that the libFuzzer entry runs, and expects it to hold for each
 * input.
 */
#include "Interfaces/TROBIX/impl/support/fuzz/EncodedString.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "testsupport/Mutations.hpp"

namespace TROBIX {
namespace {

TEST(EncodedStringFuzz, SeedsAndMutationsKeepTheStringsPromises) {
  // Encoding, target, split, text.
  const std::vector<testsupport::Input> seeds = {
      {4, 2, 3, 'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80},
      {5, 4, 3, 'a', 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 'b'},
      {5, 1, 255, 0xED, 0xA0, 0xBD},
      {2, 5, 2, 0x00, 'a', 0xD8, 0x3D, 0xDE, 0x00, 0xDC, 0x00},
      {9, 3, 4, 'a', 0, 0, 0, 0x00, 0xF6, 0x01, 0x00},
      {1, 4, 1, 'x', 0xE9, 'y'},
  };
  int broken = 0;
  testsupport::forMutations(seeds, 300, [&](const unsigned char* data, std::size_t size) {
    // A failing input is only counted, so the run goes on.
    if (!fuzz::exerciseEncodedString(data, size)) ++broken;
  });
  EXPECT_EQ(0, broken);
}

}  // namespace
}  // namespace TROBIX
