// libFuzzer entry for the part readers; see PartReaders.hpp for the input
// layout. Built only with -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>

#include "api/Communication/Protocol/fuzz/PartReaders.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Communication::Protocol::fuzz::exerciseParts(data, size);
  return 0;
}
