#pragma once
// The calendar and the wire encodings of the four integer date and time
// types (LONGDATE, SECONDDATE, DAYDATE, SECONDTIME). Pure computations: every
// translator and converter that reads or writes these values uses them, so
// that all agree on the day number of a date.
//
// Day numbers count from 0001-01-01 (day 0) in a mixed calendar: Julian up
// to 1582-10-04 (day 577736), Gregorian from 1582-10-15 (day 577737) on.
// Every stored value is its count plus 1, so that 0 stays free for NULL.

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"

namespace TROBIX {
namespace Conversion {
namespace DateTime {

// LONGDATE ticks are 100 nanoseconds.
constexpr std::int64_t kLongdateTicksPerDay = 864000000000LL;
constexpr std::int64_t kLongdateNullUpper = 3155380704000000001LL;
constexpr std::int64_t kLongdateMax = kLongdateNullUpper - 1;
constexpr std::int64_t kSecondDateNullUpper = 315538070401LL;
constexpr std::int32_t kDayDateNullUpper = 3652062;
constexpr std::int32_t kSecondTimeNullUpper = 86402;

// The day number of a date; no field is validated (a day skipped by the
// Gregorian reform is taken as Julian and lands ten days later).
std::int32_t dayNumber(int year, int month, int day);
// The date of a day number; exact inverse of dayNumber for 0..3652061.
void dateOfDayNumber(std::int32_t dayNumber, int& year, int& month, int& day);
// Whether `day` exists in `month` (1..12) of `year` under the Gregorian leap
// rule, applied to every year.
bool is_valid_day(int day, int month, int year);

// The stored value of a wire field (8 or 4 bytes, little-endian, signed),
// read byte by byte: row data has no alignment.
inline std::int64_t readStored64(const unsigned char* p) {
  std::uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
  return static_cast<std::int64_t>(u);
}
inline std::int32_t readStored32(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// A stored value is NULL when it equals one of its type's two NULL values.
inline bool isLongdateNull(std::int64_t v) { return v == 0 || v == kLongdateNullUpper; }
inline bool isSecondDateNull(std::int64_t v) { return v == 0 || v == kSecondDateNullUpper; }
inline bool isDayDateNull(std::int32_t v) { return v == 0 || v == kDayDateNullUpper; }
inline bool isSecondTimeNull(std::int32_t v) { return v == 0 || v == kSecondTimeNullUpper; }

// Encoders fold hour, minute, second and fraction in without range checks;
// the LONGDATE fraction drops its last two nanosecond digits (truncated).
std::int64_t encodeLongdate(const SQL_TIMESTAMP_STRUCT& ts);
std::int64_t encodeSecondDate(const SQL_TIMESTAMP_STRUCT& ts);
std::int32_t encodeDayDate(const SQL_DATE_STRUCT& date);
std::int32_t encodeSecondTime(const SQL_TIME_STRUCT& time);

// Decoders never fail and check no range; NULL is the caller's test.
SQL_TIMESTAMP_STRUCT decodeLongdate(std::int64_t v);
// decodeLongdate into every field of `ts`, for a reader that writes into
// the caller's structure.
void decodeLongdateInto(std::int64_t v, SQL_TIMESTAMP_STRUCT& ts);
SQL_TIMESTAMP_STRUCT decodeSecondDate(std::int64_t v);
SQL_DATE_STRUCT decodeDayDate(std::int32_t v);
SQL_TIME_STRUCT decodeSecondTime(std::int32_t v);

}  // namespace DateTime
}  // namespace Conversion
}  // namespace TROBIX
