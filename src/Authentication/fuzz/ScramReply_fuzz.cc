// libFuzzer entry for the token codec and the SCRAM client methods; see
// ScramReply.hpp. Built only with -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Authentication/fuzz/ScramReply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!Authentication::fuzz::exerciseScramReply(data, size)) {
    std::fprintf(stderr, "SCRAM reply: the codec or the method broke a promise\n");
    std::abort();
  }
  return 0;
}
