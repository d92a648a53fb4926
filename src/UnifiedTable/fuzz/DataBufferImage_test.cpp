/*
 * Runs the fuzzer's check on four sample images and on mutations of them, expecting no input to be
 * reported as broken.
 */
#include "UnifiedTable/fuzz/DataBufferImage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "testsupport/ColumnarImages.hpp"
#include "testsupport/Mutations.hpp"

namespace {

// The check takes its first byte as the conversion switch, so the image moves up by one byte.
testsupport::Input seed(bool convert, const std::vector<unsigned char>& image) {
  testsupport::Input in(image.size() + 1);
  in[0] = convert ? 1 : 0;
  std::copy(image.begin(), image.end(), in.begin() + 1);
  return in;
}

TEST(DataBufferImageFuzz, SeedsAndMutationsStayInsideTheirImages) {
  const std::vector<testsupport::Input> seeds = {
      seed(false, testsupport::imageThreeColumnsStoredOffsets()),
      seed(false, testsupport::imageThreeColumnsComputedOffsets()),
      seed(true, testsupport::imageThreeColumnsBigEndian()),
      seed(false, testsupport::imageFixedAfterUnalignedInPlace()),
  };
  // Counting instead of stopping lets the run continue past a failure.
  int broken = 0;
  testsupport::forMutations(seeds, 400, [&](const unsigned char* data, std::size_t size) {
    if (!UnifiedTable::fuzz::exerciseDataBufferImage(data, size)) ++broken;
  });
  EXPECT_EQ(0, broken);
}

}  // namespace
