// libFuzzer entry for the reply checks; see ReplyCheck.hpp. Built only with
// -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Interfaces/TROBIX/impl/fuzz/ReplyCheck.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!TROBIX::fuzz::exerciseReplyCheck(data, size)) {
    std::fprintf(stderr, "reply check: another request's reply was taken or read past its header, or a statement "
                         "took a reply that does not hold together\n");
    std::abort();
  }
  return 0;
}
