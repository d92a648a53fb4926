// libFuzzer entry for the data buffer; see DataBufferImage.hpp.
// Built only with -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "UnifiedTable/fuzz/DataBufferImage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!UnifiedTable::fuzz::exerciseDataBufferImage(data, size)) {
    std::fprintf(stderr, "data buffer: a cell outside its image, or random access disagreeing\n");
    std::abort();
  }
  return 0;
}
