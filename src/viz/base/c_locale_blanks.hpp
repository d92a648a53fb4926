#pragma once
// The two sets of white space the library reads text with, whatever the
// process locale says. Codes are compared, so a character above 0x7F is
// never a blank in any encoding, and no LC_CTYPE can make one.
//
// isCSpace: the six characters the C locale's isspace knows (space, tab,
// line feed, vertical tab, form feed, carriage return). Every reader of
// numbers, dates and times in text, and of the leading blanks of an SQL
// text, uses it, in the library and in the Python module alike.
//
// isSpaceTabOrLineEnd: four of them (space, tab, carriage return, line
// feed), no vertical tab or form feed. The blanks around a partition key's
// text and date, a stream dialogue's time stamp and a trimmed string value,
// read as the server reads them there: a vertical tab or a form feed in
// such a value is a character of the value, not a blank.

#include <cstdint>

namespace viz {

constexpr bool isCSpace(std::uint32_t v) {
  return v == ' ' || v == '\t' || v == '\n' || v == '\v' || v == '\f' || v == '\r';
}

constexpr bool isSpaceTabOrLineEnd(std::uint32_t v) { return v == ' ' || v == '\t' || v == '\r' || v == '\n'; }

}  // namespace viz
