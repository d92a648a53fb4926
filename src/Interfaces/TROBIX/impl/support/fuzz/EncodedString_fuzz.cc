// libFuzzer entry for TROBIX::EncodedString; see EncodedString.hpp.
// Built only with -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Interfaces/TROBIX/impl/support/fuzz/EncodedString.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!TROBIX::fuzz::exerciseEncodedString(data, size)) {
    std::fprintf(stderr, "encoded string: a promise of the string was broken\n");
    std::abort();
  }
  return 0;
}
