/*
 * Runs the check that the libFuzzer entry calls inside an ordinary gtest case. Hand-built SCRAM
 * replies are the seeds for the mutation helper, whose callback passes each input it receives to
 * the check; the test passes only when none of them breaks a promise.
 */
#include "Authentication/fuzz/ScramReply.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "testsupport/Mutations.hpp"
#include "testsupport/ScramTestServer.hpp"

namespace {

using Authentication::testing::Bytes;
using Authentication::testing::bytesOf;
using Authentication::testing::cat;
using Authentication::testing::list;

TEST(ScramReplyFuzz, SeedsAndMutationsKeepTheCodecAndMethodPromises) {
  const Bytes sha = list({Bytes(16, 1), Bytes(48, 2)});
  const Bytes md5 = list({Bytes(8, 1), Bytes(32, 2)});
  const std::vector<testsupport::Input> seeds = {
      // Wrapped server reply, then a connect reply.
      cat(cat(Bytes{2, static_cast<unsigned char>(sha.size())}, sha), Bytes(16, 9)),
      cat(cat(Bytes{3, static_cast<unsigned char>(md5.size())}, md5), Bytes(16, 9)),
      // The whole server reply as it travels.
      cat(Bytes{0, 255}, list({bytesOf("SCRAMSHA256"), sha})),
      cat(Bytes{1, 0}, Bytes{0x02, 0x00, 0xF6, 0x08, 0x00, 'S', 'C', 'R', 'A', 'M', 'M', 'D', '5', 0xF7, 1, 0, 0, 0, 7}),
  };
  // Failures are counted rather than asserted in the callback, so one bad input does not hide the
  // others.
  int broken = 0;
  testsupport::forMutations(seeds, 200, [&](const unsigned char* data, std::size_t size) {
    if (!Authentication::fuzz::exerciseScramReply(data, size)) ++broken;
  });
  EXPECT_EQ(0, broken);
}

}  // namespace
