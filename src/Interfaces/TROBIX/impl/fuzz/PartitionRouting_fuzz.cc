// libFuzzer entry for row routing; see PartitionRouting.hpp. Built only with
// -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Interfaces/TROBIX/impl/fuzz/PartitionRouting.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!TROBIX::fuzz::exercisePartitionRouting(data, size)) {
    std::fprintf(stderr, "partition routing: a row was routed to volume 0\n");
    std::abort();
  }
  return 0;
}
