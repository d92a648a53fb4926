#pragma once
// The pieces of reading a date or time from host text that more than one
// reader needs: a cursor over text of any of the six host encodings, the
// C locale's blanks, the free-form fields, and the free-form time of day
// whole. The library's date and time parsers are built from them, and the
// Python module reads a time with the same code to know, before it binds
// the text, which time the library will store. Header-only, so the module
// needs no symbol of the library's beyond its exported classes.

#include <cstdint>

#include "Interfaces/TROBIX/impl/support/CharIterators.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"
#include "viz/base/c_locale_blanks.hpp"

namespace support {
namespace datetime {

using ::viz::isCSpace;

// The same classes in every encoding: codes are compared, so a character
// above 0xFF is never a digit or a blank.
inline bool isDigit(std::uint32_t c) { return c >= '0' && c <= '9'; }

template <int N>
class TextCursor {
 public:
  TextCursor(const UC::char_iterator<N>& begin, const UC::char_iterator<N>& end)
      : m_it(begin), m_stop(end.position() < begin.m_end ? end.position() : begin.m_end) {}

  bool atEnd() const { return m_it.position() >= m_stop; }
  // A position at or past the end reads as the character 0.
  std::uint32_t peek() const { return atEnd() ? 0 : *m_it; }
  bool peekDigit() const { return !atEnd() && isDigit(*m_it); }
  bool peekBlank() const { return !atEnd() && isCSpace(*m_it); }
  bool peekIs(char c) const { return !atEnd() && *m_it == static_cast<unsigned char>(c); }
  unsigned digit() const { return *m_it - '0'; }
  void next() { ++m_it; }
  void skipBlanks() {
    while (peekBlank()) next();
  }
  bool take(char c) {
    if (!peekIs(c)) return false;
    next();
    return true;
  }

 private:
  UC::char_iterator<N> m_it;
  const unsigned char* m_stop;
};

// Reading a free-form field: a digit was required and missing (Invalid), the
// text ended after one of its digits (End), or the field is read (More).
enum class Field { Invalid, End, More };

template <int N, typename T>
Field freeField(TextCursor<N>& c, T& field, int maxdigits) {
  if (!c.peekDigit()) return Field::Invalid;
  unsigned value = 0;
  for (int i = 0; i < maxdigits && c.peekDigit(); ++i) {
    value = value * 10 + c.digit();
    c.next();
    field = static_cast<T>(value);
    if (c.atEnd()) return Field::End;
  }
  return Field::More;
}

// Only blanks may follow.
template <int N>
bool onlyBlanksLeft(TextCursor<N>& c) {
  c.skipBlanks();
  return c.atEnd();
}

// Free-form opening: blanks, then Invalid at the end; the quoted forms take
// over from the very start at an apostrophe or a brace.
enum class Opening { Invalid, Quoted, Free };

template <int N>
Opening openFree(TextCursor<N>& c) {
  c.skipBlanks();
  if (c.atEnd()) return Opening::Invalid;
  return c.peekIs('\'') || c.peekIs('{') ? Opening::Quoted : Opening::Free;
}

inline bool clockValid(unsigned hour, unsigned minute, unsigned second) {
  return hour <= 23 && minute <= 59 && second <= 59;
}

inline bool leapSecond(unsigned hour, unsigned minute, unsigned second) {
  return hour == 23 && minute == 59 && second == 60;
}

// A clock time, the leap second 23:59:60, or the end of the day 24:00:00.
inline bool timeOfDayValid(const SQL_TIME_STRUCT& time) {
  const unsigned h = time.hour, m = time.minute, s = time.second;
  return clockValid(h, m, s) || leapSecond(h, m, s) || (h == 24 && m == 0 && s == 0);
}

// The two times a time of day holds beyond 23:59:59, both stored as
// 24:00:00.
inline bool beyondTheClock(const SQL_TIME_STRUCT& time) {
  return timeOfDayValid(time) && !clockValid(time.hour, time.minute, time.second);
}

// The free-form time after its opening (openFree said Free): an hour of one
// or two digits alone or followed by a minute and a second, each after a
// colon, or of two digits without one; then a fraction the time drops, and
// blanks. False for text that is no valid time of day; `time` holds the
// fields read so far.
template <int N>
bool freeTime(SQL_TIME_STRUCT& time, TextCursor<N>& c) {
  time = SQL_TIME_STRUCT{0, 0, 0};
  Field f = freeField(c, time.hour, 2);
  if (f != Field::More) return f == Field::End && timeOfDayValid(time);
  // The colons may be left out, but a field with one digit must be closed
  // by one, or "125" would be ambiguous.
  const bool firstcolon = c.take(':');
  if (firstcolon && c.atEnd()) return false;
  if (!c.peekDigit()) return false;
  time.minute = static_cast<std::uint16_t>(c.digit());
  c.next();
  if (c.atEnd()) return firstcolon && timeOfDayValid(time);
  bool secondcolon = false;
  if (c.peekDigit()) {
    time.minute = static_cast<std::uint16_t>(time.minute * 10 + c.digit());
    c.next();
    if (c.atEnd()) return timeOfDayValid(time);
    secondcolon = c.take(':');
  } else {
    secondcolon = c.take(':');
    if (!secondcolon) return false;
  }
  if (secondcolon && c.atEnd()) return false;
  if (!c.peekDigit()) return false;
  time.second = static_cast<std::uint16_t>(c.digit());
  c.next();
  if (c.atEnd()) return secondcolon && timeOfDayValid(time);
  if (c.peekDigit()) {
    time.second = static_cast<std::uint16_t>(time.second * 10 + c.digit());
    c.next();
    if (c.atEnd()) return timeOfDayValid(time);
  }
  // A time keeps no fraction: its digits are passed over.
  if (c.take('.')) {
    while (c.peekDigit()) c.next();
  }
  return onlyBlanksLeft(c) && timeOfDayValid(time);
}

}  // namespace datetime
}  // namespace support
