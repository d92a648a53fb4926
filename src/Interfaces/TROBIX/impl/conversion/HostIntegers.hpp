#pragma once
// The range test and the value text of the eight host integer types, as the
// date and time translators' integer conversions report an overflow.
// Internal to the conversion code.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace TROBIX {
namespace Conversion {
namespace impl {

// Whether the stored value `v` fits host integer type T.
template <class T>
bool fitsHostInteger(std::int64_t v) {
  return std::numeric_limits<T>::is_signed
             ? v >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                   v <= static_cast<std::int64_t>(std::numeric_limits<T>::max())
             : v >= 0 && static_cast<std::uint64_t>(v) <= std::numeric_limits<T>::max();
}

// Whether host integer `value` lies within [low, high] (low >= 0).
template <class T>
bool hostIntegerWithin(T value, std::int64_t low, std::int64_t high) {
  if (std::numeric_limits<T>::is_signed) {
    return static_cast<std::int64_t>(value) >= low && static_cast<std::int64_t>(value) <= high;
  }
  return static_cast<std::uint64_t>(value) >= static_cast<std::uint64_t>(low) &&
         static_cast<std::uint64_t>(value) <= static_cast<std::uint64_t>(high);
}

// `value` in decimal, as the application gave it.
template <class T>
void hostIntegerText(T value, char (&text)[32]) {
  if (std::numeric_limits<T>::is_signed) {
    std::snprintf(text, sizeof text, "%" PRId64, static_cast<std::int64_t>(value));
  } else {
    std::snprintf(text, sizeof text, "%" PRIu64, static_cast<std::uint64_t>(value));
  }
}

}  // namespace impl
}  // namespace Conversion
}  // namespace TROBIX
