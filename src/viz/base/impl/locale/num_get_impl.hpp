#pragma once
// Routines that every numeric parser of the locale library shares: digit
// values, sign and base detection, the digit loop with its overflow and
// grouping checks, and the check of recorded digit groups against a
// grouping. The number, money and time parsers all read through them.

#include <cstddef>
#include <limits>
#include <type_traits>

#include "viz/base/ctype.hpp"
#include "viz/base/ios_base.hpp"
#include "viz/base/string.hpp"

namespace viz {
namespace impl {

// Entry idx (below 128) of the table of digit values: '0'-'9' give 0-9,
// 'A'-'F' and 'a'-'f' give 10-15, everything else 0xFF.
unsigned char digitValTable(unsigned idx) noexcept;

// The digit value of c; characters beyond ASCII are no digits.
template <class C>
inline unsigned digitValue(C c) noexcept {
  const unsigned long code = static_cast<typename std::make_unsigned<C>::type>(c);
  return code > 0x7F ? 0xFFu : digitValTable(static_cast<unsigned>(code));
}

// Checks group sizes recorded most significant first [first1, last1)
// against grouping bytes least significant first [first2, last2), the last
// byte repeating. The most significant group may be shorter than its size
// (also empty). Either range empty: valid.
bool validGrouping(const char* first1, const char* last1, const char* first2, const char* last2);

// The sizes of the digit groups between thousands separators, in reading
// order. Bounded: more groups than fit make the record invalid instead of
// being written past its end. Numbers keep 64 groups, monetary amounts 128.
template <size_t Capacity>
class BasicGroupRecord {
 public:
  static constexpr size_t kCapacity = Capacity;

  BasicGroupRecord() noexcept : end_(sizes_), current_(0), overflow_(false) {}

  // One digit of the group being read; sizes beyond 255 stay 255.
  void countDigit() noexcept {
    if (current_ != 255) ++current_;
  }
  // A separator: the group being read ends.
  void separator() noexcept {
    push_();
    current_ = 0;
  }
  // After the last digit: the last group ends, when any separator came.
  void finish() noexcept {
    if (end_ != sizes_ || overflow_) push_();
  }
  bool empty() const noexcept { return end_ == sizes_ && !overflow_; }
  bool matches(const basic_string<char>& grouping) const noexcept {
    if (overflow_) return false;
    return validGrouping(sizes_, end_, grouping.data(), grouping.data() + grouping.size());
  }

 private:
  void push_() noexcept {
    if (end_ == sizes_ + kCapacity) {
      overflow_ = true;
    } else {
      *end_++ = static_cast<char>(current_);
    }
  }

  char sizes_[kCapacity];
  char* end_;
  unsigned char current_;
  bool overflow_;
};

using GroupRecord = BasicGroupRecord<64>;
using MoneyGroupRecord = BasicGroupRecord<128>;

// Packed answer of getBaseOrZero: the radix shifted left by 2, bit 1 for a
// minus sign, bit 0 when a leading '0' was consumed (one digit already).
inline int baseRadix(int packed) noexcept { return packed >> 2; }
inline bool baseNegative(int packed) noexcept { return (packed & 2) != 0; }
inline int baseValidZero(int packed) noexcept { return packed & 1; }

// Reads an optional sign and, as the basefield of flags asks, a base prefix.
template <class It, class C>
int getBaseOrZero(It& in, It& end, ios_base::fmtflags flags, const ctype<C>& ct) {
  const C plus = ct.widen('+');
  const C minus = ct.widen('-');
  const C zero = ct.widen('0');
  const C x_lo = ct.widen('x');
  const C x_hi = ct.widen('X');
  int negative = 0;
  if (!(in == end)) {
    const C c = static_cast<C>(*in);
    if (c == minus) {
      negative = 2;
      ++in;
    } else if (c == plus) {
      ++in;
    }
  }
  const int base_field = static_cast<int>(flags) & static_cast<int>(ios_base::basefield);
  int radix_without_prefix;
  if (base_field == static_cast<int>(ios_base::hex)) {
    radix_without_prefix = 16;
  } else if (base_field == static_cast<int>(ios_base::oct)) {
    return (8 << 2) | negative;
  } else if (base_field == static_cast<int>(ios_base::dec)) {
    return (10 << 2) | negative;
  } else {
    radix_without_prefix = 8;
  }
  if (in == end || static_cast<C>(*in) != zero) {
    return ((radix_without_prefix == 16 ? 16 : 10) << 2) | negative;
  }
  ++in;
  if (in == end) return (radix_without_prefix << 2) | negative | 1;
  const C c = static_cast<C>(*in);
  if (c == x_lo || c == x_hi) {
    ++in;
    return (16 << 2) | negative;
  }
  return (radix_without_prefix << 2) | negative | 1;
}

// The digit loop. got is the number of digits read already (a leading '0'
// of the base prefix). On success stores the value and answers the grouping
// verdict; without digits answers false with val untouched; on overflow
// stores the extreme value of T in the direction of the sign and answers
// false. The signed form accumulates a negative magnitude so that the
// minimum of T is reachable.
template <class It, class C, class T, bool Signed>
bool getInteger(It& in, It& end, int int_base, T& val, int got, bool is_negative, C sep_sgn,
                const basic_string<char>& grouping, std::integral_constant<bool, Signed>) {
  const bool is_group = !grouping.empty();
  const T radix = static_cast<T>(int_base);
  GroupRecord groups;
  bool over_flow = false;
  T result = 0;
  const T over_base = static_cast<T>(
      (Signed ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max()) / radix);
  while (!(in == end)) {
    const C c = static_cast<C>(*in);
    if (is_group && c == sep_sgn) {
      groups.separator();
      ++in;
      continue;
    }
    const unsigned nd = digitValue(c);
    if (nd >= static_cast<unsigned>(int_base)) break;
    ++got;
    groups.countDigit();
    if constexpr (Signed) {
      if (result < over_base) {
        over_flow = true;
      } else {
        // Computed without sign so that passing the minimum wraps instead
        // of being undefined; the wrap is what the test below detects.
        typedef typename std::make_unsigned<T>::type U;
        const T next =
            static_cast<T>(static_cast<U>(result) * static_cast<U>(radix) - static_cast<U>(nd));
        if (result != 0 && !over_flow && result <= next) over_flow = true;
        result = next;
      }
    } else {
      if (result > over_base) {
        over_flow = true;
      } else {
        // Unsigned arithmetic wraps; the wrap is what the test detects.
        const T next = static_cast<T>(result * radix + static_cast<T>(nd));
        if (result != 0 && !over_flow && result >= next) over_flow = true;
        result = next;
      }
    }
    ++in;
  }
  if (is_group) groups.finish();
  if (got <= 0) return false;
  if constexpr (Signed) {
    // The magnitude of the minimum has no positive counterpart.
    if (!is_negative && result == std::numeric_limits<T>::min()) over_flow = true;
    if (over_flow) {
      val = is_negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
      return false;
    }
    val = is_negative ? result : static_cast<T>(-result);
  } else {
    if (over_flow) {
      val = std::numeric_limits<T>::max();
      return false;
    }
    val = is_negative ? static_cast<T>(T(0) - result) : result;
  }
  return !is_group || groups.matches(grouping);
}

}  // namespace impl
}  // namespace viz
