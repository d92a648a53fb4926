// libFuzzer entry of the Kuvo dialogues (see KuvoDialogues.hpp).
#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/fuzz/KuvoDialogues.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TROBIX::fuzz::exerciseKuvoDialogues(data, size);
  return 0;
}
