// The texts the database hashes for LONGDATE and SECONDDATE key values.
#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/DateTimeParsing.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextInput.hpp"
#include "Interfaces/TROBIX/impl/topology/PartitionKeyText.hpp"
#include "Interfaces/TROBIX/impl/topology/PartitionKeyTextInternal.hpp"
#include "viz/base/c_locale_blanks.hpp"

namespace TROBIX {

namespace {

namespace C = Conversion;

// Appends `value` as printf's "%.<width>d" would: a minus sign, then at
// least `width` digits.
void appendPadded(char*& at, long value, int width) {
  // Negated as an unsigned number, because the most negative long has no positive counterpart.
  unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  if (value < 0) *at++ = '-';
  // Room for the 20 digits of the largest 64-bit value.
  char digits[24];
  int n = 0;
  // Runs at least once, so that 0 yields one digit. The digits come out lowest first and are
  // written back in reverse below.
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  // The width is a minimum and doesn't count the sign: 7 with width 2 gives "07", -5 with width 4
  // gives "-0005", and 2024 with width 2 stays whole.
  for (int i = n; i < width; ++i) *at++ = '0';
  while (n > 0) *at++ = digits[--n];
}

// Writes the text for one timestamp and hashes it. `extractionfunction` 0 takes the whole value, 1
// the year and 2 the month; anything else returns false and leaves `hash` as it was.
bool dateText(std::uint32_t& hash, const SQL_TIMESTAMP_STRUCT& ts, bool longdate, int extractionfunction) {
  // Every field at its widest: a sign and 5 digits for the 16-bit ones, 8
  // digits for the fraction in 100 ns.
  char text[64];
  char* at = text;
  switch (extractionfunction) {
    case 0:
      appendPadded(at, ts.year, 4);
      *at++ = '-';
      appendPadded(at, ts.month, 2);
      *at++ = '-';
      appendPadded(at, ts.day, 2);
      *at++ = ' ';
      appendPadded(at, ts.hour, 2);
      *at++ = ':';
      appendPadded(at, ts.minute, 2);
      *at++ = ':';
      appendPadded(at, ts.second, 2);
      if (longdate) {
        *at++ = '.';
        // ODBC gives the fraction in nanoseconds, and the last two digits are cut off, not
        // rounded: 123456789 becomes "1234567" and 1500 becomes "0000015".
        appendPadded(at, static_cast<long>(ts.fraction / 100), 7);
      }
      break;
    case 1:
      appendPadded(at, ts.year, 1);
      break;
    case 2:
      // Without padding, so March is hashed as "3" and not as "03" as in the full text.
      appendPadded(at, ts.month, 1);
      break;
    default:
      return false;
  }
  return routing::hashText(hash, text, static_cast<std::size_t>(at - text));
}

bool isDateWhitespace(unsigned v) { return ::viz::isSpaceTabOrLineEnd(v); }

// Doesn't check the units: the caller must have made sure that `count` digits stand at `p`. For
// "2024" the value runs through 2, 20, 202 and 2024.
template <int N>
int digitsAt(const unsigned char* p, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) value = 10 * value + static_cast<int>(C::impl::unitAt<N>(p + i * C::impl::unitSizeOf(N)) - '0');
  return value;
}

// Date text of encoding N (1 single-byte, 2/3 UCS-2 BE/LE).
template <int N>
bool dateTextOf(std::uint32_t& hash, const Parameter& param, std::int64_t row, std::uint64_t bindingtype,
                bool longdate, int extractionfunction) {
  // Bytes per code unit; every step and offset below is a multiple of it.
  constexpr int u = C::impl::unitSizeOf(N);
  const unsigned char* data = routing::rowValue(param, row, bindingtype);
  TROBIX_Length length = 0;
  if (!C::impl::textLength<N>(data, routing::rowIndicator(param, row, bindingtype), param.m_byteslength,
                              param.m_terminate, length))
    return false;
  // Drops half a code unit at the end, so that the loops below read only whole units.
  length -= length % u;
  while (length >= u && C::impl::unitAt<N>(data + length - u) == ' ') length -= u;
  const unsigned char* p = data;
  const unsigned char* end = data + length;
  while (p < end && isDateWhitespace(C::impl::unitAt<N>(p))) p += u;
  // Blank text names no date, so there is no hash for it.
  if (p == end) return false;
  // Ends up as the number of units if all are digits, or -1 as soon as one is not, which sends the
  // text to the general parser.
  long digits = 0;
  for (const unsigned char* q = p; q < end; q += u) {
    const unsigned v = C::impl::unitAt<N>(q);
    if (v < '0' || v > '9') {
      digits = -1;
      break;
    }
    ++digits;
  }
  // Zeroed, so that a value without a time of day is hashed as midnight.
  SQL_TIMESTAMP_STRUCT ts{};
  if (digits >= 0) {
    // 8 digits are a date and 14 or more a date with time; fewer than 8 or 9 to 13 are refused.
    // "20240307090500" gives 2024-03-07 09:05:00.
    if (digits != 8 && digits < 14) return false;
    ts.year = static_cast<std::int16_t>(digitsAt<N>(p, 4));
    ts.month = static_cast<std::uint16_t>(digitsAt<N>(p + 4 * u, 2));
    ts.day = static_cast<std::uint16_t>(digitsAt<N>(p + 6 * u, 2));
    // Digits after the fourteenth are not read, so the fraction stays 0 in this form.
    if (digits >= 14) {
      ts.hour = static_cast<std::uint16_t>(digitsAt<N>(p + 8 * u, 2));
      ts.minute = static_cast<std::uint16_t>(digitsAt<N>(p + 10 * u, 2));
      ts.second = static_cast<std::uint16_t>(digitsAt<N>(p + 12 * u, 2));
    }
  } else if (!C::parse_timestamp<N>(ts, ::support::UC::char_iterator<N>(p, end), ::support::UC::char_iterator<N>(end, end))) {
    return false;
  }
  return dateText(hash, ts, longdate, extractionfunction);
}

}  // namespace

bool compute_hash_longdate_timestamp(std::uint32_t& hash, const SQL_TIMESTAMP_STRUCT& ts, int extractionfunction) {
  return dateText(hash, ts, true, extractionfunction);
}

bool compute_hash_seconddate_timestamp(std::uint32_t& hash, const SQL_TIMESTAMP_STRUCT& ts, int extractionfunction) {
  return dateText(hash, ts, false, extractionfunction);
}

// This and the five functions below differ only in the encoding number and in whether the text
// carries a fraction. All return false, with `hash` untouched, when the value yields no text.
bool compute_hash_longdate_ascii(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                 std::uint64_t bindingtype, int extractionfunction) {
  return dateTextOf<1>(hash, param, row, bindingtype, true, extractionfunction);
}

bool compute_hash_seconddate_ascii(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                   std::uint64_t bindingtype, int extractionfunction) {
  return dateTextOf<1>(hash, param, row, bindingtype, false, extractionfunction);
}

bool compute_hash_longdate_ucs2_be(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                   std::uint64_t bindingtype, int extractionfunction) {
  return dateTextOf<2>(hash, param, row, bindingtype, true, extractionfunction);
}

bool compute_hash_longdate_ucs2_le(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                   std::uint64_t bindingtype, int extractionfunction) {
  return dateTextOf<3>(hash, param, row, bindingtype, true, extractionfunction);
}

bool compute_hash_seconddate_ucs2_be(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                     std::uint64_t bindingtype, int extractionfunction) {
  return dateTextOf<2>(hash, param, row, bindingtype, false, extractionfunction);
}

bool compute_hash_seconddate_ucs2_le(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                     std::uint64_t bindingtype, int extractionfunction) {
  return dateTextOf<3>(hash, param, row, bindingtype, false, extractionfunction);
}

// For values bound as ODBC structures: no text is parsed, the fields go straight to dateText.
bool compute_hash_date_structure(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                 std::uint64_t bindingtype, bool longdate, int extractionfunction) {
  const unsigned char* data = routing::rowValue(param, row, bindingtype);
  if (data == nullptr) return false;
  SQL_TIMESTAMP_STRUCT ts{};
  if (param.m_hosttype == TROBIX_HOSTTYPE_ODBCTIMESTAMP) {
    // Copied rather than read through a cast pointer, since a bound row needn't be aligned for the
    // structure.
    std::memcpy(&ts, data, sizeof ts);
  } else if (param.m_hosttype == TROBIX_HOSTTYPE_ODBCDATE) {
    SQL_DATE_STRUCT date;
    std::memcpy(&date, data, sizeof date);
    // An ODBC date has no time, so the zeros of `ts` remain and a LONGDATE text ends in "
    // 00:00:00.0000000".
    ts.year = date.year;
    ts.month = date.month;
    ts.day = date.day;
  } else {
    return false;
  }
  return dateText(hash, ts, longdate, extractionfunction);
}

}  // namespace TROBIX
