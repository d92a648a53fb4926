// The query test on SQL text: does it start with the query keyword?

#include <cstdint>
#include <cstring>

#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "viz/base/c_locale_blanks.hpp"

namespace TROBIX {

namespace {

constexpr std::uint32_t kEnd = 0xFFFFFFFFu;

// Reads one character of `text` at `position` in `encoding` and advances;
// kEnd at the end or when the character is cut off.
std::uint32_t nextCharacter(const unsigned char* text, std::size_t length, std::size_t& position,
                            TROBIX_StringEncoding encoding) {
  if (position >= length) return kEnd;
  switch (encoding) {
    case TROBIX_StringEncodingType::Ascii:
      return text[position++];
    case TROBIX_StringEncodingType::UCS2BE:
    case TROBIX_StringEncodingType::UCS2LE: {
      if (length - position < 2) return kEnd;
      const std::uint32_t first = text[position];
      const std::uint32_t second = text[position + 1];
      position += 2;
      return encoding == TROBIX_StringEncodingType::UCS2BE ? (first << 8 | second) : (second << 8 | first);
    }
    case TROBIX_StringEncodingType::UTF8: {
      const std::uint32_t lead = text[position];
      std::size_t size;
      std::uint32_t code;
      if (lead < 0x80) {
        size = 1;
        code = lead;
      } else if (lead >= 0xC0 && lead < 0xE0) {
        size = 2;
        code = lead & 0x1F;
      } else if (lead >= 0xE0 && lead < 0xF0) {
        size = 3;
        code = lead & 0x0F;
      } else if (lead >= 0xF0 && lead < 0xF8) {
        size = 4;
        code = lead & 0x07;
      } else {
        return kEnd;
      }
      if (length - position < size) return kEnd;
      for (std::size_t i = 1; i < size; ++i) code = code << 6 | (text[position + i] & 0x3F);
      position += size;
      return code;
    }
    default:
      return kEnd;
  }
}

// The C locale's blanks, whatever LC_CTYPE the program set: under another
// locale isspace may call a byte above 0x7F a blank (0xA0 in Latin-1), and
// whether a text is a query would follow the program's locale.
bool isWhiteSpace(std::uint32_t code) { return ::viz::isCSpace(code); }

// No locale counts a letter as a space: the text's first letter ends the
// leading spaces without asking the locale.
bool isAsciiLetter(unsigned char byte) { return static_cast<unsigned char>((byte | 0x20u) - 'a') < 26u; }

}  // namespace

bool Statement::isQuery(const EncodedString& text) {
  return isQuery(text.buffer(), static_cast<std::size_t>(text.length() < 0 ? 0 : text.length()), text.encoding());
}

bool Statement::isQuery(const char* text, std::size_t length, TROBIX_StringEncoding encoding) {
  if (text == nullptr) return false;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  if (encoding == TROBIX_StringEncodingType::Ascii || encoding == TROBIX_StringEncodingType::UTF8) {
    // Both read an ASCII byte as that character, so a text whose spaces,
    // parentheses and keyword are ASCII is judged on its bytes. A byte from
    // 0x80 on before the keyword leaves the text to the reading below:
    // whether it counts as a space depends on the encoding and the locale.
    std::size_t at = 0;
    while (at < length && bytes[at] < 0x80 && !isAsciiLetter(bytes[at]) && (bytes[at] == '(' || isWhiteSpace(bytes[at])))
      ++at;
    if (at == length || bytes[at] < 0x80) {
      static const char kUpper[] = "SELECT";
      if (length - at < sizeof kUpper - 1) return false;
      // Six ASCII bytes, the usual case, are judged together: as two words,
      // with the 0x20 bit of every byte cleared as below.
      std::uint32_t head = 0;
      std::uint16_t tail = 0;
      std::uint32_t keywordHead = 0;
      std::uint16_t keywordTail = 0;
      std::memcpy(&head, bytes + at, sizeof head);
      std::memcpy(&tail, bytes + at + sizeof head, sizeof tail);
      std::memcpy(&keywordHead, kUpper, sizeof keywordHead);
      std::memcpy(&keywordTail, kUpper + sizeof keywordHead, sizeof keywordTail);
      if (((head & 0x80808080u) | (tail & 0x8080u)) == 0)
        return (head & 0xDFDFDFDFu) == keywordHead && (tail & 0xDFDFu) == keywordTail;
      bool ascii = true;
      for (std::size_t i = 0; ascii && i + 1 < sizeof kUpper; ++i) {
        const unsigned char byte = bytes[at + i];
        // UTF-8 reads a letter out of an overlong sequence too, so such a
        // byte there leaves the text to the reading below as well.
        if (byte >= 0x80 && encoding == TROBIX_StringEncodingType::UTF8) {
          ascii = false;
        } else if ((byte & 0xDFu) != static_cast<unsigned char>(kUpper[i])) {
          // Clearing the 0x20 bit folds only the lower-case letter onto
          // the upper-case one; a byte from 0x80 on keeps its top bit.
          return false;
        }
      }
      if (ascii) return true;
    }
  }
  std::size_t position = 0;
  std::uint32_t code = nextCharacter(bytes, length, position, encoding);
  while (code != kEnd && (isWhiteSpace(code) || code == '(')) code = nextCharacter(bytes, length, position, encoding);
  static const char kKeyword[] = "SELECT";
  for (const char* k = kKeyword; *k != '\0'; ++k) {
    if (code == kEnd || (code != static_cast<std::uint32_t>(*k) && code != static_cast<std::uint32_t>(*k + ('a' - 'A'))))
      return false;
    if (k[1] != '\0') code = nextCharacter(bytes, length, position, encoding);
  }
  return true;
}

}  // namespace TROBIX
