// libFuzzer entry for the server-side manager; see AcceptorManager.hpp.
// Built only with -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Authentication/fuzz/AcceptorManager.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!Authentication::fuzz::exerciseAcceptor(data, size).consistent) {
    std::fprintf(stderr, "acceptor manager: a step broke the output/status promise\n");
    std::abort();
  }
  return 0;
}
