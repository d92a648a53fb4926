// Text output of the time types.

#include <cstring>

#include "viz/ext/time.hpp"
#include "viz/impl/time_tables.hpp"

namespace viz {

namespace {

// Writes exactly two digits by table lookup, with no terminator. The value is used as an index
// unchecked, so v has to lie inside the tables.
char* put2(char* out, uint32_t v) {
  out[0] = static_cast<char>('0' + impl::glbData.high_[v]);
  out[1] = static_cast<char>('0' + impl::glbData.low_[v]);
  return out + 2;
}

// At least `min_digits` digits, more when the value needs them.
char* putNumber(char* out, uint64_t v, int min_digits) {
  // A 64-bit value has at most 20 decimal digits, so 24 places suffice. Digits come out lowest
  // first and are then copied backwards.
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n < min_digits) tmp[n++] = '0';
  while (n > 0) *out++ = tmp[--n];
  return out;
}

// Copies the terminator as well but returns its position, so a following write replaces it.
char* putText(char* out, const char* text) {
  const size_t n = std::strlen(text);
  std::memcpy(out, text, n + 1);
  return out + n;
}

}  // namespace

namespace impl {

char* date2string(uint32_t days, char* out, time_formats fmt) {
  uint16_t y, m, d;
  date2ymd(days, y, m, d);
  switch (fmt) {
    case ISO:
    case JIS:
      out = putNumber(out, y, 4);
      *out++ = '-';
      out = put2(out, m);
      *out++ = '-';
      out = put2(out, d);
      break;
    case USA:
      out = put2(out, m);
      *out++ = '/';
      out = put2(out, d);
      *out++ = '/';
      out = putNumber(out, y, 4);
      break;
    case KUVO:
      out = putNumber(out, y, 4);
      out = put2(out, m);
      out = put2(out, d);
      break;
    case WEUR:
      // Day 0 takes entry 3 and day 4 entry 0; the date itself then follows in the EUR layout.
      out = putText(out, weekDay[(days + 3) % 7]);
      [[fallthrough]];
    case EUR:
    default:
      out = put2(out, d);
      *out++ = '.';
      out = put2(out, m);
      *out++ = '.';
      out = putNumber(out, y, 4);
      break;
  }
  *out = 0;
  return out;
}

char* time2string(int64_t seconds, char* out, time_formats fmt) {
  // The sign is dropped here; time_diff::c_str writes it beforehand.
  const uint64_t s = static_cast<uint64_t>(seconds < 0 ? -seconds : seconds);
  // Hours are not wrapped at 24: 90061 seconds give 25, 1 and 1, in ISO 25:01:01.
  const uint64_t h = s / 3600;
  const uint32_t mi = static_cast<uint32_t>(s / 60 % 60);
  const uint32_t se = static_cast<uint32_t>(s % 60);
  out = putNumber(out, h, 2);
  const char sep = fmt == ISO ? ':' : fmt == KUVO ? 0 : '.';
  if (sep != 0) *out++ = sep;
  out = put2(out, mi);
  if (sep != 0) *out++ = sep;
  out = put2(out, se);
  if (fmt == WEUR) *out++ = 'h';
  *out = 0;
  return out;
}

}  // namespace impl

char* time_date::c_str(char* out, time_formats fmt) const {
  impl::date2string(sc_, out, fmt);
  return out;
}

char* time_day::c_str(char* out, time_formats fmt) const {
  impl::time2string(sc_, out, fmt);
  return out;
}

char* time_diff::c_str(char* out, time_formats fmt) const {
  // The minimum is a marker printed as text, so it must be caught before the arithmetic.
  if (td_ == TIMEDIF_min_val) {
    putText(out, "duration_min");
    return out;
  }
  // One second is 2^24 units. The fraction is lost: -1.5 seconds become -1, in ISO -00:00:01.
  const int64_t whole = td_ / (int64_t{1} << 24);  // toward zero
  char* p = out;
  if (whole < 0)
    *p++ = '-';
  else if (fmt == WEUR)
    *p++ = '+';
  impl::time2string(whole, p, fmt);
  return out;
}

char* time_stamp::c_str(char* out, time_formats fmt) const {
  if (is_infinite()) {
    putText(out, "infinite-time");
    return out;
  }
  const uint64_t s = seconds();
  // The returned end is where the terminator stands; the separator overwrites it and the time
  // follows.
  char* p = impl::date2string(static_cast<uint32_t>(s / SEC_PER_DAY), out, fmt);
  *p++ = fmt == ISO ? ' ' : '-';
  p = impl::time2string(static_cast<int64_t>(s % SEC_PER_DAY), p, fmt);
  const uint32_t us = micros();
  // Microseconds appear only when nonzero, padded to six digits: 1500 gives .001500.
  if (us != 0) {
    *p++ = '.';
    p = putNumber(p, us, 6);
    *p = 0;
  }
  return out;
}

}  // namespace viz
