// libFuzzer entry for the timestamp reader; see Timestamp.hpp.
// Built only with -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "BasisClient/fuzz/Timestamp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!Basis::fuzz::exerciseTimestamp(data, size)) {
    std::fprintf(stderr, "timestamp: an accepted time did not read back from its own text\n");
    std::abort();
  }
  return 0;
}
