#pragma once
// Drives Basis::Timer::parseTimestamp over untrusted text, for the
// libFuzzer target (Timestamp_fuzz.cc) and the deterministic test that runs
// in every build (Timestamp_test.cpp). The input, cut at its first zero
// byte, is the text, in a block of exactly its size plus the terminator. A
// refused text must raise a viz exception; an accepted one is written back
// as UTC text (which must not exceed its buffer). Answers false when the
// written text of an accepted time does not read back as the same time.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "BasisClient/impl/Timer.hpp"
#include "viz/base/exception.hpp"

namespace Basis {
namespace fuzz {

inline bool exerciseTimestamp(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::size_t length = zero != nullptr ? static_cast<std::size_t>(zero - data) : size;
  std::unique_ptr<char[]> text(new char[length + 1]);
  std::memcpy(text.get(), data, length);
  text[length] = '\0';
  std::uint64_t time = 0;
  try {
    time = Timer::parseTimestamp(text.get());
  } catch (const viz::exception& e) {
    e.mark_processed();
    return true;
  }
  // Years beyond four digits do not write back in the fixed form.
  constexpr std::uint64_t kYear10000 = 253402300800000000ull;
  if (time == 0 || time >= kYear10000) return true;
  char written[64];
  Timer::formatTimestamp(time, written, sizeof written,
                         Timer::TF_FORM_ISO | Timer::TF_ZONE_UTC | Timer::TF_PREC_USEC);
  try {
    return Timer::parseTimestamp(written) == time;
  } catch (const viz::exception& e) {
    e.mark_processed();
    return false;
  }
}

}  // namespace fuzz
}  // namespace Basis
