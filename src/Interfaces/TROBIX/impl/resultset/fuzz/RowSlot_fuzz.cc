// libFuzzer entry for the row-slot holder; see RowSlot.hpp.
// Built only with -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Interfaces/TROBIX/impl/resultset/fuzz/RowSlot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!TROBIX::fuzz::exerciseRowSlot(data, size)) {
    std::fprintf(stderr, "row slot: a value past its record, or columns read differently by order\n");
    std::abort();
  }
  return 0;
}
