#pragma once
// Reading dates and times from host text, and deciding whether an ODBC date
// or time structure holds a real one. Text is read where it lies, in any of
// the six host encodings (1 ASCII, 2/3 UCS-2 BE/LE, 4 UTF-8, 8/9 UCS-4 BE/LE),
// without conversion or allocation; nothing is recorded on failure, the
// calling translator reports the error in its own words.
//
// `begin` stands on the first character and carries the end of the byte
// range; `end` marks where the text stops. Reading stops at whichever comes
// first. On false the structure may be partly filled.

#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/support/CharIterators.hpp"

namespace TROBIX {
namespace Conversion {

bool date_valid(const SQL_DATE_STRUCT& date);
// Also 23:59:60 (a leap second) and 24:00:00 (the end of the day).
bool time_valid(const SQL_TIME_STRUCT& time);
// The date rule and a time of day up to 23:59:60; the end of the day is
// not a timestamp time. The fraction is not looked at.
bool timestamp_valid(const SQL_TIMESTAMP_STRUCT& ts);

// Free forms ("2024-1-5 7:8:9.25", "12:30:45", "123045", "2024/01/15");
// text whose first non-blank character is an apostrophe or an opening
// brace goes to the quoted form of the same kind. Defaults for fields the
// text does not give: 0000-01-01 00:00:00.
template <int N>
bool parse_timestamp(SQL_TIMESTAMP_STRUCT& ts, const support::UC::char_iterator<N>& begin,
                     const support::UC::char_iterator<N>& end);
template <int N>
bool parse_time(SQL_TIME_STRUCT& time, const support::UC::char_iterator<N>& begin,
                const support::UC::char_iterator<N>& end);
template <int N>
bool parse_date(SQL_DATE_STRUCT& date, const support::UC::char_iterator<N>& begin,
                const support::UC::char_iterator<N>& end);

// Strict literals: '2024-01-15 12:30:45.5' or {ts '...'}, '12:30:45' or
// {t '...'}, '2024-01-15' or {d '...'}. The structure keeps the defaults
// the free-form parser set for fields the body does not have.
template <int N>
bool parse_timestamp_quotedFormat(SQL_TIMESTAMP_STRUCT& ts, const support::UC::char_iterator<N>& begin,
                                  const support::UC::char_iterator<N>& end);
template <int N>
bool parse_time_quotedFormat(SQL_TIME_STRUCT& time, const support::UC::char_iterator<N>& begin,
                             const support::UC::char_iterator<N>& end);
template <int N>
bool parse_date_quotedFormat(SQL_DATE_STRUCT& date, const support::UC::char_iterator<N>& begin,
                             const support::UC::char_iterator<N>& end);

}  // namespace Conversion
}  // namespace TROBIX
