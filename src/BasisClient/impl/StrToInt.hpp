#pragma once
// viz::strtoint: text to an unsigned or signed integer of type T, in the
// manner of the C library's strtoul but over any character type and with a
// result that saturates instead of wrapping.
//
// Leading blanks, tabs, line feeds and carriage returns are skipped; a "+"
// or "-" is consumed. Base 0 picks 16 after "0x", 8 after another leading
// "0", else 10; base 16 skips a leading "0x" (lower-case x only). Digits run
// until the first character that is no digit of the base (letters in either
// case above 10). The result is 0 after a "-" sign, the type's maximum when
// the number does not fit (checked before each step, so it never wraps),
// else the value. *end (when end is not null) receives the stop position.

#include <limits>

namespace viz {

template <class T, class C>
T strtoint(const C* text, C** end, int base) {
  const C* p = text;
  while (*p == C(' ') || *p == C('\t') || *p == C('\n') || *p == C('\r')) ++p;
  bool negative = false;
  if (*p == C('-') || *p == C('+')) {
    negative = *p == C('-');
    ++p;
  }
  if (base == 0) {
    if (*p == C('0')) {
      ++p;
      if (*p == C('x')) {
        ++p;
        base = 16;
      } else {
        base = 8;
      }
    } else {
      base = 10;
    }
  } else if (base == 16 && p[0] == C('0') && p[1] == C('x')) {
    p += 2;
  }
  const T max = std::numeric_limits<T>::max();
  T value = 0;
  bool overflow = false;
  for (;; ++p) {
    const C c = *p;
    int digit;
    if (c >= C('0') && c <= C('9'))
      digit = static_cast<int>(c - C('0'));
    else if (c >= C('a') && c <= C('z'))
      digit = static_cast<int>(c - C('a')) + 10;
    else if (c >= C('A') && c <= C('Z'))
      digit = static_cast<int>(c - C('A')) + 10;
    else
      break;
    if (digit >= base) break;
    const T b = static_cast<T>(base);
    const T d = static_cast<T>(digit);
    if (overflow || value > (max - d) / b)
      overflow = true;
    else
      value = static_cast<T>(value * b + d);
  }
  if (end != nullptr) *end = const_cast<C*>(p);
  if (negative) return 0;
  return overflow ? max : value;
}

}  // namespace viz
