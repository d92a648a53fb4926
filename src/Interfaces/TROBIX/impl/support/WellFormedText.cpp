#include "Interfaces/TROBIX/impl/support/WellFormedText.hpp"

#include <cstdint>

#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"

namespace support {
namespace UC {
namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// One UTF-8 or CESU-8 sequence at p (avail bytes, at least one): its code
// point and size, Incomplete when the bytes there run out inside it.
TextForm readSequence(const unsigned char* p, std::size_t avail, std::uint32_t& value, std::size_t& size) {
  const unsigned char lead = p[0];
  std::uint32_t minimum = 0;
  if (lead < 0x80) {
    value = lead;
    size = 1;
    return TextForm::WellFormed;
  }
  if (lead >= 0xC0 && lead <= 0xDF) {
    size = 2, value = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, value = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    size = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return TextForm::Malformed;
  }
  for (std::size_t i = 1; i < size; ++i) {
    if (i == avail) return TextForm::Incomplete;
    if (!isContinuation(p[i])) return TextForm::Malformed;
    value = value << 6 | (p[i] & 0x3Fu);
  }
  return value < minimum || value > 0x10FFFF ? TextForm::Malformed : TextForm::WellFormed;
}

using ::support::UC::isHighSurrogate;
using ::support::UC::isLowSurrogate;

// Each check leaves `i` at the first character that is not well formed, or
// at n.
TextForm checkUtf8(const unsigned char* p, std::size_t n, bool cesu8, std::size_t& i) {
  i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    // No CESU-8 character starts with a four-byte lead, however the text
    // goes on.
    if (cesu8 && p[i] >= 0xF0) return TextForm::Malformed;
    std::uint32_t v = 0;
    std::size_t size = 0;
    const TextForm form = readSequence(p + i, n - i, v, size);
    if (form != TextForm::WellFormed) return form;
    if (cesu8 && size > 3) return TextForm::Malformed;
    if (isLowSurrogate(v) || (!cesu8 && isHighSurrogate(v))) return TextForm::Malformed;
    if (!isHighSurrogate(v)) {
      i += size;
      continue;
    }
    // A CESU-8 high half is a character only with the low half after it.
    const std::size_t at = i + size;
    if (at == n) return TextForm::Incomplete;
    std::uint32_t low = 0;
    std::size_t lowSize = 0;
    const TextForm second = readSequence(p + at, n - at, low, lowSize);
    if (second != TextForm::WellFormed) return second;
    if (lowSize != 3 || !isLowSurrogate(low)) return TextForm::Malformed;
    i = at + 3;
  }
  return TextForm::WellFormed;
}

TextForm checkUtf16(const unsigned char* p, std::size_t n, bool littleEndian, std::size_t& i) {
  const auto unit = [&](std::size_t at) -> std::uint32_t {
    return littleEndian ? (p[at] | static_cast<std::uint32_t>(p[at + 1]) << 8)
                        : (static_cast<std::uint32_t>(p[at]) << 8 | p[at + 1]);
  };
  for (i = 0; n - i >= 2; i += 2) {
    const std::uint32_t u = unit(i);
    if (isLowSurrogate(u)) return TextForm::Malformed;
    if (!isHighSurrogate(u)) continue;
    if (n - i < 4) return TextForm::Incomplete;
    if (!isLowSurrogate(unit(i + 2))) return TextForm::Malformed;
    i += 2;
  }
  return i == n ? TextForm::WellFormed : TextForm::Incomplete;
}

// A UCS-4 unit is a character when it is one of Unicode's scalar values:
// a surrogate half or a value beyond U+10FFFF would go out as text no reader
// takes back.
TextForm checkUcs4(const unsigned char* p, std::size_t n, bool littleEndian, std::size_t& i) {
  for (i = 0; n - i >= 4; i += 4) {
    const std::uint32_t v =
        littleEndian ? (std::uint32_t{p[i + 3]} << 24 | std::uint32_t{p[i + 2]} << 16 | std::uint32_t{p[i + 1]} << 8 | p[i])
                     : (std::uint32_t{p[i]} << 24 | std::uint32_t{p[i + 1]} << 16 | std::uint32_t{p[i + 2]} << 8 | p[i + 3]);
    if (v > 0x10FFFF || isHighSurrogate(v) || isLowSurrogate(v)) return TextForm::Malformed;
  }
  return i == n ? TextForm::WellFormed : TextForm::Incomplete;
}

TextForm checkText(char_encoding encoding, const unsigned char* text, std::size_t length, std::size_t& start) {
  start = length;
  if (length == 0) return TextForm::WellFormed;
  switch (encoding) {
    case CHAR_ENCODING_UTF8:
      return checkUtf8(text, length, false, start);
    case CHAR_ENCODING_CESU8:
      return checkUtf8(text, length, true, start);
    case CHAR_ENCODING_UCS2_BE:
    case CHAR_ENCODING_UTF16_BE:
      return checkUtf16(text, length, false, start);
    case CHAR_ENCODING_UCS2_LE:
    case CHAR_ENCODING_UTF16_LE:
      return checkUtf16(text, length, true, start);
    case CHAR_ENCODING_UCS4_BE:
      return checkUcs4(text, length, false, start);
    case CHAR_ENCODING_UCS4_LE:
      return checkUcs4(text, length, true, start);
    default:
      return TextForm::WellFormed;
  }
}

}  // namespace

TextForm checkWellFormed(char_encoding encoding, const unsigned char* text, std::size_t length) {
  std::size_t start = 0;
  return checkText(encoding, text, length, start);
}

std::size_t wellFormedStart(char_encoding encoding, const unsigned char* text, std::size_t length) {
  std::size_t start = 0;
  return checkText(encoding, text, length, start) == TextForm::WellFormed ? length : start;
}

}  // namespace UC
}  // namespace support
