// libFuzzer entry for TROBIX::TraceSharedMemory; see TraceControl.hpp.
// Built only with -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Interfaces/TROBIX/impl/errortrace/fuzz/TraceControl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!TROBIX::fuzz::exerciseTraceControl(data, size)) {
    std::fprintf(stderr, "trace control: a text was handed out unterminated\n");
    std::abort();
  }
  return 0;
}
