// libFuzzer entry for LOB reading; see LOBRead.hpp. Built only with
// -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Interfaces/TROBIX/impl/fuzz/LOBRead.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!TROBIX::fuzz::exerciseLOBRead(data, size)) {
    std::fprintf(stderr, "LOB read: a transfer wrote past its buffer or its position ran past the value\n");
    std::abort();
  }
  return 0;
}
