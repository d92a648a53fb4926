#include "viz/base/unicode.hpp"

namespace viz {
namespace UC {

namespace impl {

const std::uint8_t UTF8_element_size[256] = {
    // 0x00-0x7F: single bytes
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0x80-0xBF: continuation bytes
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xC0-0xDF
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    // 0xE0-0xEF
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    // 0xF0-0xF7, 0xF8-0xFB, 0xFC-0xFF
    4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6};

const std::uint8_t UTF8_leading_byte_mark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

const std::uint32_t UTF8_offsets[7] = {0,          0x00000000, 0x00003080, 0x000E2080,
                                       0x03C82080, 0xFA082080, 0x82082080};

unsigned UTF8_encoded_length(ucs4 value) noexcept {
  if (value < 0x80) return 1;
  if (value < 0x800) return 2;
  if (value < 0x10000) return 3;
  if (value < 0x200000) return 4;
  if (value <= 0x3FFFFFF) return 5;
  return 6;
}

void UTF8_encode(ucs4 value, unsigned length, utf8* out) noexcept {
  for (unsigned i = length - 1; i > 0; --i) {
    out[i] = static_cast<utf8>(0x80 | (value & 0x3F));
    value >>= 6;
  }
  out[0] = static_cast<utf8>(value | UTF8_leading_byte_mark[length]);
}

}  // namespace impl

namespace {

using impl::UTF8_element_size;
using impl::UTF8_leading_byte_mark;
using impl::UTF8_offsets;

constexpr ucs4 kHighSurrogateFirst = 0xD800;
constexpr ucs4 kHighSurrogateLast = 0xDBFF;
constexpr ucs4 kLowSurrogateFirst = 0xDC00;
constexpr ucs4 kLowSurrogateLast = 0xDFFF;
constexpr ucs4 kFirstSupplementary = 0x10000;

enum class Scan { Ok, Truncated, Malformed };

struct Decoded {
  Scan scan;
  unsigned length;     // bytes of the character (Ok)
  unsigned badOffset;  // offset of the offending byte from the lead (Malformed)
  ucs4 value;          // the code point (Ok)
};

// Decodes the character at p (p < end). Only well-formed UTF-8 passes: the
// bounds on the second byte below rule out overlong forms (C0, C1, E0 80-9F,
// F0 80-8F), surrogates (ED A0-BF) and values above U+10FFFF (F4 90-BF,
// F5-FF), so every accepted value has exactly one encoding. A sequence cut
// off by `end` is Truncated only when the bytes present could still begin a
// valid character.
Decoded decodeUTF8(const utf8* p, const utf8* end) {
  const utf8 lead = p[0];
  const unsigned length = UTF8_element_size[lead];
  if (length == 0 || length > 4 || lead == 0xC0 || lead == 0xC1 || lead > 0xF4) {
    return {Scan::Malformed, 0, 0, 0};
  }
  utf8 low = 0x80;
  utf8 high = 0xBF;
  switch (lead) {
    case 0xE0:
      low = 0xA0;
      break;
    case 0xED:
      high = 0x9F;
      break;
    case 0xF0:
      low = 0x90;
      break;
    case 0xF4:
      high = 0x8F;
      break;
    default:
      break;
  }
  ucs4 value = lead;
  for (unsigned i = 1; i < length; ++i) {
    if (end - p <= static_cast<std::ptrdiff_t>(i)) return {Scan::Truncated, 0, 0, 0};
    const utf8 b = p[i];
    if (b < low || b > high) return {Scan::Malformed, 0, i, 0};
    low = 0x80;
    high = 0xBF;
    value = (value << 6) + b;
  }
  return {Scan::Ok, length, 0, value - UTF8_offsets[length]};
}

// Writes value (below 0x80000000) at d when it fits, and advances d.
bool putUTF8(ucs4 value, utf8*& d, utf8* end) {
  const unsigned length = impl::UTF8_encoded_length(value);
  if (end - d < static_cast<std::ptrdiff_t>(length)) return false;
  impl::UTF8_encode(value, length, d);
  d += length;
  return true;
}

utf16 readUnit(const utf16& unit) { return unit; }

// Reads UTF-16 units and writes UTF-8; `read` turns one source element into
// its unit.
template <typename Unit, typename Read>
ConversionResult fromUTF16(const Unit* srcBeg, const Unit* srcEnd, const Unit*& srcAt,
                           utf8* destBeg, utf8* destEnd, utf8*& destAt, Read read) {
  const Unit* s = srcBeg;
  utf8* d = destBeg;
  ConversionResult result = Success;
  while (s < srcEnd) {
    ucs4 value = read(s[0]);
    std::ptrdiff_t units = 1;
    if (value >= kHighSurrogateFirst && value <= kHighSurrogateLast) {
      if (srcEnd - s < 2) {
        result = SourceExhausted;
        break;
      }
      const ucs4 low = read(s[1]);
      if (low >= kLowSurrogateFirst && low <= kLowSurrogateLast) {
        value = ((value - kHighSurrogateFirst) << 10) + (low - kLowSurrogateFirst) +
                kFirstSupplementary;
        units = 2;
      }
    }
    if (!putUTF8(value, d, destEnd)) {
      result = TargetExhausted;
      break;
    }
    s += units;
  }
  srcAt = s;
  destAt = d;
  return result;
}

// Decodes UTF-8 and hands each value to `put`, which writes it at d and
// advances d, or answers false when it does not fit.
template <typename Unit, typename Put>
ConversionResult fromUTF8(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt, Unit* destBeg,
                          Unit* destEnd, Unit*& destAt, Put put) {
  const utf8* s = srcBeg;
  Unit* d = destBeg;
  ConversionResult result = Success;
  while (s < srcEnd) {
    const Decoded c = decodeUTF8(s, srcEnd);
    if (c.scan != Scan::Ok) {
      result = c.scan == Scan::Truncated ? SourceExhausted : SourceCorrupted;
      break;
    }
    if (!put(c.value, d, destEnd)) {
      result = TargetExhausted;
      break;
    }
    s += c.length;
  }
  srcAt = s;
  destAt = d;
  return result;
}

// Writes value as one UTF-16 unit or a surrogate pair through `store`.
template <typename Unit, typename Store>
bool putUTF16(ucs4 value, Unit*& d, Unit* end, Store store) {
  if (value < kFirstSupplementary) {
    if (end - d < 1) return false;
    store(*d++, static_cast<utf16>(value));
    return true;
  }
  if (end - d < 2) return false;
  value -= kFirstSupplementary;
  store(*d++, static_cast<utf16>(kHighSurrogateFirst + (value >> 10)));
  store(*d++, static_cast<utf16>(kLowSurrogateFirst + (value & 0x3FF)));
  return true;
}

}  // namespace

ConversionResult convertFromUTF16(const utf16* srcBeg, const utf16* srcEnd, const utf16*& srcAt,
                                  utf8* destBeg, utf8* destEnd, utf8*& destAt) noexcept {
  return fromUTF16(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt, readUnit);
}

ConversionResult kernelConvertFromUTF16(const usc2_bytes* srcBeg, const usc2_bytes* srcEnd,
                                        const usc2_bytes*& srcAt, bool srcSwapped, utf8* destBeg,
                                        utf8* destEnd, utf8*& destAt) noexcept {
  const int high = srcSwapped ? 1 : 0;
  return fromUTF16(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt, [high](const usc2_bytes& u) {
    return static_cast<utf16>(u.c_[high] << 8 | u.c_[1 - high]);
  });
}

ConversionResult convertToUTF16(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                                utf16* destBeg, utf16* destEnd, utf16*& destAt) noexcept {
  return fromUTF8(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt,
                  [](ucs4 value, utf16*& d, utf16* end) {
                    return putUTF16(value, d, end, [](utf16& out, utf16 unit) { out = unit; });
                  });
}

ConversionResult kernelConvertToUTF16(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                                      usc2_bytes* destBeg, usc2_bytes* destEnd, usc2_bytes*& destAt,
                                      bool destSwapped) noexcept {
  const int high = destSwapped ? 1 : 0;
  return fromUTF8(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt,
                  [high](ucs4 value, usc2_bytes*& d, usc2_bytes* end) {
                    return putUTF16(value, d, end, [high](usc2_bytes& out, utf16 unit) {
                      out.c_[high] = static_cast<std::uint8_t>(unit >> 8);
                      out.c_[1 - high] = static_cast<std::uint8_t>(unit & 0xFF);
                    });
                  });
}

ConversionResult convertFromUCS4(const ucs4* srcBeg, const ucs4* srcEnd, const ucs4*& srcAt,
                                 utf8* destBeg, utf8* destEnd, utf8*& destAt) noexcept {
  const ucs4* s = srcBeg;
  utf8* d = destBeg;
  ConversionResult result = Success;
  for (; s < srcEnd; ++s) {
    // Not even the six-byte form reaches these values; writing a substitute
    // would lose the character without a word.
    if (*s >= 0x80000000u) {
      result = SourceCorrupted;
      break;
    }
    if (!putUTF8(*s, d, destEnd)) {
      result = TargetExhausted;
      break;
    }
  }
  srcAt = s;
  destAt = d;
  return result;
}

ConversionResult convertToUCS4(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                               ucs4* destBeg, ucs4* destEnd, ucs4*& destAt) noexcept {
  return fromUTF8(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt,
                  [](ucs4 value, ucs4*& d, ucs4* end) {
                    if (end - d < 1) return false;
                    *d++ = value;
                    return true;
                  });
}

ConversionResult convertFromASCII(const ascii* srcBeg, const ascii* srcEnd, const ascii*& srcAt,
                                  utf8* destBeg, utf8* destEnd, utf8*& destAt) noexcept {
  const ascii* s = srcBeg;
  utf8* d = destBeg;
  ConversionResult result = Success;
  for (; s < srcEnd; ++s) {
    if (!putUTF8(static_cast<unsigned char>(*s), d, destEnd)) {
      result = TargetExhausted;
      break;
    }
  }
  srcAt = s;
  destAt = d;
  return result;
}

ConversionResult convertToASCII(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                                ascii* destBeg, ascii* destEnd, ascii*& destAt, char replaceChar,
                                std::size_t& replaceCount) noexcept {
  const utf8* s = srcBeg;
  ascii* d = destBeg;
  ConversionResult result = Success;
  replaceCount = 0;
  while (s < srcEnd) {
    if (destEnd - d < 1) {
      result = TargetExhausted;
      break;
    }
    const Decoded c = decodeUTF8(s, srcEnd);
    if (c.scan != Scan::Ok) {
      // The 8-bit form has no use for a character the caller may complete
      // later, so a cut-off sequence is as bad as a malformed one.
      result = SourceCorrupted;
      if (c.scan == Scan::Malformed) s += c.badOffset;
      break;
    }
    if (c.value <= 0xFF) {
      *d++ = static_cast<ascii>(static_cast<unsigned char>(c.value));
    } else if (replaceChar != 0) {
      *d++ = replaceChar;
      ++replaceCount;
    } else {
      result = SourceCorrupted;
      break;
    }
    s += c.length;
  }
  srcAt = s;
  destAt = d;
  return result;
}

ConversionResult bytelen(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                         std::size_t& charCountUTF8, std::size_t& byteLength) noexcept {
  const utf8* s = srcBeg;
  std::size_t characters = 0;
  ConversionResult result = Success;
  while (s < srcEnd && *s != 0) {
    const Decoded c = decodeUTF8(s, srcEnd);
    if (c.scan != Scan::Ok) {
      result = c.scan == Scan::Truncated ? SourceExhausted : SourceCorrupted;
      break;
    }
    s += c.length;
    ++characters;
  }
  srcAt = s;
  charCountUTF8 = characters;
  byteLength = static_cast<std::size_t>(s - srcBeg);
  return result;
}

}  // namespace UC
}  // namespace viz
