#include "api/Communication/Protocol/SqlTextMask.hpp"

namespace Communication {
namespace Protocol {
namespace {

constexpr char kWord[] = "PASSWORD";
constexpr std::size_t kWordLength = sizeof kWord - 1;

bool wordAt(const unsigned char* s, std::size_t length, std::size_t at) noexcept {
  if (length - at < kWordLength) return false;
  for (std::size_t k = 0; k < kWordLength; ++k)
    if ((s[at + k] & 0xDF) != static_cast<unsigned char>(kWord[k])) return false;
  return true;
}

// Bytes of an undelimited name; bytes of multi-byte characters count, so a
// name in another script never ends at one of them.
bool nameByte(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#' || c >= 0x80;
}

bool blank(unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

std::size_t skipBlanks(const unsigned char* s, std::size_t length, std::size_t at) noexcept {
  while (at < length && blank(s[at])) ++at;
  return at;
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

}  // namespace

bool namesPassword(const char* text, std::size_t length) noexcept {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; text != nullptr && i < length; ++i)
    if (wordAt(s, length, i)) return true;
  return false;
}

bool nextSecretLiteral(const char* text, std::size_t length, std::size_t from, std::size_t& begin,
                       std::size_t& end) noexcept {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = from; text != nullptr && i < length; ++i) {
    if (s[i] == '\'') {
      begin = i;
      end = closingQuote(s, length, i);
      return true;
    }
    const bool quotedWord =
        s[i] == '"' && wordAt(s, length, i + 1) && i + 1 + kWordLength < length && s[i + 1 + kWordLength] == '"';
    if (s[i] == '"' && !quotedWord) {
      // A quoted name.
      i = closingQuote(s, length, i) - 1;
      continue;
    }
    if (quotedWord) {
      ++i;
    } else if (!wordAt(s, length, i) || (i > 0 && nameByte(s[i - 1])) ||
               (i + kWordLength < length && nameByte(s[i + kWordLength]))) {
      continue;
    }
    // i is at the word; `at` after it (and its closing quote).
    std::size_t at = i + kWordLength;
    if (quotedWord) ++at;
    at = skipBlanks(s, length, at);
    if (at < length && s[at] == '=') at = skipBlanks(s, length, at + 1);
    i = at - 1;
    if (at >= length || s[at] == '?' || s[at] == ':' || s[at] == ';' || s[at] == ',' || s[at] == ')') continue;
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
