#include "api/Communication/Protocol/SqlTextMask.hpp"

#include "viz/base/c_locale_blanks.hpp"

namespace Communication {
namespace Protocol {
namespace {

constexpr char kWord[] = "PASSWORD";
constexpr std::size_t kWordLength = sizeof kWord - 1;

// The words of the statements that take a secret (see carriesSecret).
constexpr const char* kSecretWords[] = {"PASSWORD",    "SECRET", "CREDENTIAL", "CERTIFICATE", "PRIVATE",
                                        "KEY",         "PSE",    "ENCRYPTION", "IDENTIFIED"};

// `word` (upper-case ASCII letters) at `at`, in any case.
bool wordAt(const unsigned char* s, std::size_t length, std::size_t at, const char* word) noexcept {
  for (std::size_t k = 0; word[k] != '\0'; ++k, ++at)
    if (at >= length || (s[at] & 0xDF) != static_cast<unsigned char>(word[k])) return false;
  return true;
}

// Bytes of an undelimited name; bytes of multi-byte characters count, so a
// name in another script never ends at one of them.
bool nameByte(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#' || c >= 0x80;
}

// The blanks between a statement's words, as the library's reader of a
// query text skips them: a vertical tab between IDENTIFIED and BY, or before
// a password, may separate the words as a space does, so it must not hide
// the value that follows (a value masked too many costs a trace line).
bool blank(unsigned char c) noexcept { return ::viz::isCSpace(c); }

// One past the comment that starts at `at`, or `at` when none does: "--"
// to the line's end, "/*" to "*/" (an unclosed one runs to the end).
std::size_t commentEnd(const unsigned char* s, std::size_t length, std::size_t at) noexcept {
  if (at + 1 >= length) return at;
  if (s[at] == '-' && s[at + 1] == '-') {
    for (at += 2; at < length && s[at] != '\n' && s[at] != '\r'; ++at) {
    }
    return at;
  }
  if (s[at] == '/' && s[at + 1] == '*') {
    for (at += 2; at + 1 < length; ++at)
      if (s[at] == '*' && s[at + 1] == '/') return at + 2;
    return length;
  }
  return at;
}

// Past blanks and comments: a comment between a word and its value is no value.
std::size_t skipBlanks(const unsigned char* s, std::size_t length, std::size_t at) noexcept {
  for (;;) {
    while (at < length && blank(s[at])) ++at;
    const std::size_t past = commentEnd(s, length, at);
    if (past == at) return at;
    at = past;
  }
}

// One past the quote that closes the one at `at` (a doubled quote stays
// inside); the length when none does.
std::size_t closingQuote(const unsigned char* s, std::size_t length, std::size_t at) noexcept {
  const unsigned char quote = s[at];
  for (++at; at < length; ++at) {
    if (s[at] != quote) continue;
    if (at + 1 < length && s[at + 1] == quote) {
      ++at;
      continue;
    }
    return at + 1;
  }
  return length;
}

// The word `word` alone (no name byte on either side) at `at`.
bool wholeWordAt(const unsigned char* s, std::size_t length, std::size_t at, const char* word) noexcept {
  std::size_t size = 0;
  while (word[size] != '\0') ++size;
  return wordAt(s, length, at, word) && (at == 0 || !nameByte(s[at - 1])) &&
         (at + size >= length || !nameByte(s[at + size]));
}

// One past the keyword that takes a secret as its value (PASSWORD, or
// IDENTIFIED BY) at `at`; `at` when none stands there.
std::size_t keywordEnd(const unsigned char* s, std::size_t length, std::size_t at) noexcept {
  if (wholeWordAt(s, length, at, kWord)) return at + kWordLength;
  if (!wholeWordAt(s, length, at, "IDENTIFIED")) return at;
  const std::size_t by = skipBlanks(s, length, at + sizeof "IDENTIFIED" - 1);
  return by > at + sizeof "IDENTIFIED" - 1 && wholeWordAt(s, length, by, "BY") ? by + 2 : at;
}

// A value (no end, terminator or nothing) stands after blanks and comments from `at`.
bool valueFollows(const unsigned char* s, std::size_t length, std::size_t at) noexcept {
  at = skipBlanks(s, length, at);
  if (at < length && s[at] == '=') at = skipBlanks(s, length, at + 1);
  return at < length && s[at] != ';' && s[at] != ',' && s[at] != ')';
}

}  // namespace

bool carriesSecret(const char* text, std::size_t length) noexcept {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; text != nullptr && i < length; ++i)
    for (const char* word : kSecretWords)
      if (wordAt(s, length, i, word)) return true;
  return false;
}

bool nextSecretLiteral(const char* text, std::size_t length, std::size_t from, std::size_t& begin,
                       std::size_t& end) noexcept {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = from; text != nullptr && i < length; ++i) {
    const std::size_t comment = commentEnd(s, length, i);
    if (comment != i) {
      i = comment - 1;
      continue;
    }
    if (s[i] == '\'') {
      begin = i;
      end = closingQuote(s, length, i);
      return true;
    }
    if (s[i] == '"') {
      // A quoted name, even one spelled PASSWORD: never the keyword.
      i = closingQuote(s, length, i) - 1;
      continue;
    }
    const std::size_t past = keywordEnd(s, length, i);
    if (past == i) continue;
    std::size_t at = skipBlanks(s, length, past);
    if (at < length && s[at] == '=') at = skipBlanks(s, length, at + 1);
    i = at - 1;
    if (at >= length || s[at] == '?' || s[at] == ':' || s[at] == ';' || s[at] == ',' || s[at] == ')') continue;
    // A name spelled like the keyword (CREATE USER PASSWORD PASSWORD x) is
    // followed by the keyword itself: the value is what that one takes.
    if (keywordEnd(s, length, at) != at && valueFollows(s, length, keywordEnd(s, length, at))) continue;
    begin = at;
    if (s[at] == '\'' || s[at] == '"') {
      end = closingQuote(s, length, at);
    } else {
      while (at < length && !blank(s[at]) && s[at] != ';' && s[at] != ',' && s[at] != ')') ++at;
      end = at;
    }
    return true;
  }
  return false;
}

}  // namespace Protocol
}  // namespace Communication
