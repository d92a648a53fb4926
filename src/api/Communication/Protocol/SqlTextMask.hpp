#pragma once
// Statement texts that set a password, a key, a certificate or a credential
// carry it as a literal:
//   ALTER USER U PASSWORD Secret1
//   CREATE USER U PASSWORD "Se cret" NO FORCE_FIRST_PASSWORD_CHANGE
//   UPDATE T SET PASSWORD = 'x'
//   ALTER PSE P SET OWN CERTIFICATE '-----BEGIN PRIVATE KEY-----...'
//   CREATE CREDENTIAL FOR COMPONENT 'C' PURPOSE 'P' TYPE 'T' USING 'user=u;password=x'
//   ALTER SYSTEM SET ENCRYPTION ROOT KEY 'x'
// Every trace writes a text that may carry a secret with each of its
// literals, quotes included, replaced by kSqlValueMask, and treats the
// values bound to or streamed for it as secret. Comments are no literal and
// are written as they stand. The texts are read in one-byte units (ASCII,
// UTF-8, CESU-8); no allocation, no exception.

#include <cstddef>

namespace Communication {
namespace Protocol {

inline constexpr char kSqlValueMask[] = "***";

// The text contains, in any case and inside longer names too
// (USER_PASSWORD, PASSWORD_HASH), a word of the statements that take a
// secret: PASSWORD, SECRET, CREDENTIAL, CERTIFICATE, PRIVATE, KEY, PSE,
// ENCRYPTION or IDENTIFIED. Masking a value too many costs a trace line, one
// too few leaks a secret. A null text carries nothing.
bool carriesSecret(const char* text, std::size_t length) noexcept;

// The first secret literal at or after `from` (a position outside any
// literal, comment and quoted name) of a text that may carry a secret: a
// string in single quotes, or what follows the word PASSWORD or the words
// IDENTIFIED BY (words of their own, never in double quotes) after blanks,
// comments and an optional '=': a quoted literal, else the run up to a
// blank, ';', ',' or ')'. A name spelled PASSWORD right before the keyword
// is no value. A closing quote doubled stays inside; an unclosed literal
// runs to the end. Comments ("--" to the line's end, "\r" or "\n"; "/*" to
// "*/") and names in double quotes (even "PASSWORD") are skipped; a parameter marker ('?', ':') is no literal. False
// when there is none; else [begin, end) holds it. The text is not checked
// for the words: callers ask carriesSecret first.
bool nextSecretLiteral(const char* text, std::size_t length, std::size_t from, std::size_t& begin,
                       std::size_t& end) noexcept;

// Calls write(const char* piece, std::size_t size) for the pieces of `text`
// in order; in a text that may carry a secret every literal
// nextSecretLiteral finds is replaced by the mask (the piece kSqlValueMask
// itself).
template <class Write>
void writeMaskedSql(const char* text, std::size_t length, Write&& write) {
  if (text == nullptr) return;
  std::size_t at = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  const bool secret = carriesSecret(text, length);
  while (secret && nextSecretLiteral(text, length, at, begin, end)) {
    if (begin > at) write(text + at, begin - at);
    write(kSqlValueMask, sizeof kSqlValueMask - 1);
    at = end;
  }
  if (at < length) write(text + at, length - at);
}

}  // namespace Protocol
}  // namespace Communication
