// libFuzzer entry for the classic row walker and the fetch chunk; see
// ResultRows.hpp. Built only with -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Interfaces/TROBIX/impl/resultset/fuzz/ResultRows.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!TROBIX::fuzz::exerciseResultRows(data, size)) {
    std::fprintf(stderr, "result rows: a value beyond the part's data, or a row count the check judged wrongly\n");
    std::abort();
  }
  return 0;
}
