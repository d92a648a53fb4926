#pragma once
// The range test and the value text of the host integer types, as the
// integer, date and time translators write an integer's text and report an
// overflow. Internal to the conversion code.

#include <charconv>
#include <cstddef>
#include <cstdint>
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

// `value` in decimal, as the application gave it, terminated; its length.
template <class T>
std::size_t hostIntegerText(T value, char (&text)[32]) {
  static_assert(std::numeric_limits<T>::is_integer, "an integer");
  char* const end = std::to_chars(text, text + sizeof text - 1, value).ptr;  // 20 digits and a sign fit
  *end = '\0';
  return static_cast<std::size_t>(end - text);
}

}  // namespace impl
}  // namespace Conversion
}  // namespace TROBIX
