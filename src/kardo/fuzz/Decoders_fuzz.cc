// libFuzzer entry for the Base64 and Base16 decoders; see Decoders.hpp.
// Built only with -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kardo/fuzz/Decoders.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!kardo::fuzz::exerciseDecoders(data, size)) {
    std::fprintf(stderr, "decoders: a decoder broke a promise of its results\n");
    std::abort();
  }
  return 0;
}
