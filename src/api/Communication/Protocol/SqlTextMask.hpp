#pragma once
// Statement texts that set a password carry it as a literal:
//   ALTER USER U PASSWORD Secret1
//   CREATE USER U PASSWORD "Se cret" NO FORCE_FIRST_PASSWORD_CHANGE
//   UPDATE T SET PASSWORD = 'x'
//   INSERT INTO T (NAME, USER_PASSWORD) VALUES ('U', 'x')
// Every trace writes a text that names a password with each such literal,
// quotes included, replaced by kSqlValueMask, and treats the values bound
// to or streamed for it as secret. The texts are read in one-byte units
// (ASCII, UTF-8, CESU-8); no allocation, no exception.

#include <cstddef>

namespace Communication {
namespace Protocol {

inline constexpr char kSqlValueMask[] = "***";

// The text contains PASSWORD in any case, inside longer names too
// (USER_PASSWORD, PASSWORD_HASH): masking a value too many costs a trace
// line, one too few leaks a secret. A null text names nothing.
bool namesPassword(const char* text, std::size_t length) noexcept;

// The first secret literal at or after `from` (a position outside any
// literal and quoted name) of a text that names a password: a string in
// single quotes, or what follows the word PASSWORD (a word of its own,
// optionally in double quotes) after blanks and an optional '=': a quoted
// literal, else the run up to a blank, ';', ',' or ')'. A closing quote
// doubled stays inside; an unclosed literal runs to the end. Names in
// double quotes are skipped; a parameter marker ('?', ':') is no literal.
// False when there is none; else [begin, end) holds it. The text is not
// checked for the word: callers ask namesPassword first.
bool nextSecretLiteral(const char* text, std::size_t length, std::size_t from, std::size_t& begin,
                       std::size_t& end) noexcept;

// Calls write(const char* piece, std::size_t size) for the pieces of `text`
// in order; in a text that names a password every literal nextSecretLiteral
// finds is replaced by the mask (the piece kSqlValueMask itself).
template <class Write>
void writeMaskedSql(const char* text, std::size_t length, Write&& write) {
  if (text == nullptr) return;
  std::size_t at = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  const bool secret = namesPassword(text, length);
  while (secret && nextSecretLiteral(text, length, at, begin, end)) {
    if (begin > at) write(text + at, begin - at);
    write(kSqlValueMask, sizeof kSqlValueMask - 1);
    at = end;
  }
  if (at < length) write(text + at, length - at);
}

}  // namespace Protocol
}  // namespace Communication
