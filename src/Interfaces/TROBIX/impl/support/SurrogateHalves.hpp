#pragma once
// CESU-8 writes a character above U+FFFF as its two UTF-16 halves, three
// bytes each: a high half ED A0-AF 80-BF (U+D800-U+DBFF), then a low half
// ED B0-BF 80-BF (U+DC00-U+DFFF). Every reader that finds, keeps together or
// joins the halves asks the questions below, so they have one answer; the
// same holds for UTF-16 units, whose halves are tested, joined and cut here.
//
// The `leads` forms look at the first two bytes only: enough where the form
// of the sequence is checked elsewhere (or refused later, as malformed text
// is). The `is` forms also want the third byte a continuation byte: for
// text whose form nothing has checked. The callers hold the bytes asked for.

#include <cstddef>
#include <cstdint>

namespace support {
namespace UC {

constexpr std::uint32_t kFirstHighSurrogate = 0xD800;
constexpr std::uint32_t kFirstLowSurrogate = 0xDC00;
// The first code point written as two halves (U+10000).
constexpr std::uint32_t kFirstSupplementary = 0x10000;

// Whether the code point or UTF-16 unit `v` is a high half (U+D800-U+DBFF),
// a low half (U+DC00-U+DFFF), or either.
constexpr bool isHighSurrogate(std::uint32_t v) { return v >= 0xD800 && v <= 0xDBFF; }
constexpr bool isLowSurrogate(std::uint32_t v) { return v >= 0xDC00 && v <= 0xDFFF; }
constexpr bool isSurrogate(std::uint32_t v) { return v >= 0xD800 && v <= 0xDFFF; }

// The code point of a high half and the low half after it (U+10000 to
// U+10FFFF). Both must be halves of their kind; other values give a number
// that is no code point.
constexpr std::uint32_t combineSurrogates(std::uint32_t high, std::uint32_t low) {
  return kFirstSupplementary + ((high - kFirstHighSurrogate) << 10) + (low - kFirstLowSurrogate);
}

// The high and the low half of a code point from U+10000 to U+10FFFF
// (`cp` must lie there).
constexpr std::uint32_t highSurrogateOf(std::uint32_t cp) {
  return kFirstHighSurrogate + ((cp - kFirstSupplementary) >> 10);
}
constexpr std::uint32_t lowSurrogateOf(std::uint32_t cp) {
  return kFirstLowSurrogate + ((cp - kFirstSupplementary) & 0x3FF);
}

// Whether p[0], p[1] lead a high half.
inline bool leadsHighHalf(const unsigned char* p) { return p[0] == 0xED && (p[1] & 0xF0) == 0xA0; }

// Whether p[0], p[1] lead a low half.
inline bool leadsLowHalf(const unsigned char* p) { return p[0] == 0xED && (p[1] & 0xF0) == 0xB0; }

// Whether the six bytes at p lead a high half, then a low half.
inline bool leadsSurrogatePair(const unsigned char* p) { return leadsHighHalf(p) && leadsLowHalf(p + 3); }

// Whether the three bytes at p are a high half.
inline bool isHighHalf(const unsigned char* p) { return leadsHighHalf(p) && (p[2] & 0xC0) == 0x80; }

// Whether the three bytes at p are a low half.
inline bool isLowHalf(const unsigned char* p) { return leadsLowHalf(p) && (p[2] & 0xC0) == 0x80; }

// Whether the six bytes at p are a high half, then a low half.
inline bool isSurrogatePair(const unsigned char* p) { return isHighHalf(p) && isLowHalf(p + 3); }

// Whether the `size` bytes at text end in the lead of a high half with one
// byte after it (the high half of a pair whose low half is not there).
inline bool endsInHighHalfLead(const unsigned char* text, std::size_t size) {
  return size >= 3 && leadsHighHalf(text + size - 3);
}

// The same questions of bytes loaded into one word, the first byte lowest,
// for the converters' hot loops: one mask and compare in place of a test
// per byte. Bytes of the word beyond those asked about are not looked at.

// Whether the first six bytes of `w` are a high half, then a low half.
constexpr bool wordIsSurrogatePair(std::uint64_t w) { return (w & 0xC0F0FFC0F0FFull) == 0x80B0ED80A0EDull; }

// Whether the first three bytes of `w` are 0xED and two continuation bytes:
// a surrogate half, or a character of U+D000-U+D7FF.
constexpr bool wordIsEdSequence(std::uint32_t w) { return (w & 0xC0C0FFu) == 0x8080EDu; }

// Of three bytes wordIsEdSequence takes: whether they are a high half.
constexpr bool edWordIsHighHalf(std::uint32_t w) { return (w & 0xF000u) == 0xA000u; }

// Whether the first three bytes of `w` are a low half.
constexpr bool wordIsLowHalf(std::uint32_t w) { return (w & 0xC0F0FFu) == 0x80B0EDu; }

}  // namespace UC
}  // namespace support
