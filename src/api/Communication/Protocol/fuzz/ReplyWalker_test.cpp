#include "api/Communication/Protocol/fuzz/ReplyWalker.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace Communication {
namespace Protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Two segments: a result-set id and a three-byte result set, then an error
// segment with one error part. The same bytes are corpus/ReplyWalker/two-segments.
const Bytes kTwoSegments = {
    8, 7, 6, 5, 4, 3, 2, 1, 5, 0, 0, 0, 120, 0, 0, 0, 120, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // segment 1: length 72, offset 0, two parts, number 1, reply, read transaction, Select
    72, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 2, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    13, 0, 1, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
    5, 5, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 0,
    // segment 2: length 48, offset 72, one part, number 2, error
    48, 0, 0, 0, 72, 0, 0, 0, 1, 0, 2, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    6, 0, 1, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 'E', 'R', 'R', 'O', 'R', 0, 0, 0,
};

// Every byte a mutation may hit, over a fixed seed: each round changes one to
// three bytes (lengths, counts and offsets included) or cuts the tail.
TEST(ReplyWalker, AcceptedRepliesKeepTheWalkersPromises) {
  const fuzz::ReplyWalk good = fuzz::exerciseReply(kTwoSegments.data(), kTwoSegments.size());
  EXPECT_TRUE(good.accepted);
  EXPECT_TRUE(good.consistent);
  // The final padding of the last part may be missing.
  Bytes unpadded(kTwoSegments.begin(), kTwoSegments.end() - 3);
  unpadded[12] = 117;  // var-part length
  const fuzz::ReplyWalk cut = fuzz::exerciseReply(unpadded.data(), unpadded.size());
  EXPECT_TRUE(cut.accepted);
  EXPECT_TRUE(cut.consistent);

  std::mt19937 random(31337);
  int accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    Bytes input = kTwoSegments;
    if (random() % 6 == 0) {
      input.resize(random() % input.size());
    } else {
      for (unsigned e = 0, edits = 1 + random() % 3; e < edits; ++e) {
        const std::size_t at = random() % input.size();
        input[at] = (random() % 3 == 0) ? static_cast<std::uint8_t>(input[at] + 8) : static_cast<std::uint8_t>(random());
      }
    }
    const fuzz::ReplyWalk walk = fuzz::exerciseReply(input.data(), input.size());
    accepted += walk.accepted;
    ASSERT_TRUE(walk.consistent) << "round " << round;
  }
  // The mutations must reach the walkers, not only the validator.
  EXPECT_GT(accepted, 400);
}

TEST(ReplyWalker, ShortInputsAreRefused) {
  for (std::size_t size = 0; size < kPacketHeaderSize; ++size)
    EXPECT_FALSE(fuzz::exerciseReply(kTwoSegments.data(), size).accepted) << size;
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
