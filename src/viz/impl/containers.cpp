// Out-of-line pieces of the general containers and functors: their throw
// paths and the integer hash.

#include <cstdint>

#include "viz/base/functional.hpp"
#include "viz/base/map.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/vector.hpp"

namespace viz {
namespace impl {

std::size_t hash_mix(std::uint64_t key) noexcept {
  const std::uint64_t x = key ^ 0xDEADBEEFull;
  const std::uint64_t q = x / 127773u;
  const std::uint64_t r = x % 127773u;
  // Signed arithmetic in two's complement, written with unsigned operands
  // so that large keys wrap instead of overflowing.
  const std::int64_t h = static_cast<std::int64_t>(16807u * r - 2836u * q);
  return static_cast<std::size_t>(h < 0 ? h + 1 : h);
}

[[noreturn]] void throwVectorIndex(std::size_t idx, std::size_t size) {
  throwOutOfRange("viz/vector", __LINE__, static_cast<ptrdiff_t>(idx), 0, static_cast<ptrdiff_t>(size));
}

[[noreturn]] void throwMissingKey(const char* file, int line) {
  out_of_range e(file, line, "key does not exist in the map");
  tThrow(e);
}

}  // namespace impl
}  // namespace viz
