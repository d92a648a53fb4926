// libFuzzer entry for the connection URI parser; see ConnectionUri.hpp.
// Built only with -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "api/Communication/Protocol/fuzz/ConnectionUri.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!Communication::Protocol::fuzz::exerciseConnectionUri(data, size)) {
    std::fprintf(stderr, "connection URI: a parsed URI broke a promise of its readers\n");
    std::abort();
  }
  return 0;
}
