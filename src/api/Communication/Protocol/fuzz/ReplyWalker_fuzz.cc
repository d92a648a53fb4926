// libFuzzer entry for the reply validator and walkers; see ReplyWalker.hpp for
// what an accepted reply must satisfy. Built only with -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "api/Communication/Protocol/fuzz/ReplyWalker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Communication::Protocol::fuzz::ReplyWalk walk = Communication::Protocol::fuzz::exerciseReply(data, size);
  if (!walk.consistent) {
    std::fprintf(stderr, "reply walker: an accepted reply broke a promise of the walkers\n");
    std::abort();
  }
  return 0;
}
