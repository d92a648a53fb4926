// libFuzzer entry for the reply validator and walkers; see ReplyWalker.hpp for
// what an accepted reply must satisfy. Built only with -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "api/Communication/Protocol/fuzz/ReplyWalker.hpp"
#include "testsupport/ReplySegmentReaders.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Communication::Protocol::fuzz::ReplyWalk walk = Communication::Protocol::fuzz::exerciseReply(data, size);
  if (!walk.consistent) {
    std::fprintf(stderr, "reply walker: an accepted reply broke a promise of the walkers\n");
    std::abort();
  }
  // The client library's readers of the same reply: errors, statement
  // context and transaction action of every segment.
  if (walk.accepted) TROBIX::testsupport::exerciseReplySegmentReaders(data, size);
  return 0;
}
