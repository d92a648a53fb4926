#pragma once
// Whether host text is well formed in its encoding, strictly: what a
// converter would carry through unchanged but no reader could take back
// as the same characters is refused here before it goes anywhere.
//
// UTF-8: the shortest form of every character (no C0 AF for "/"), no
// surrogate code points, nothing beyond U+10FFFF, no sequence longer than
// four bytes. CESU-8: the same with sequences of at most three bytes, and
// a surrogate only as a high half directly followed by a low half. UCS-2 of
// either order, read as UTF-16: a surrogate unit only as a high unit
// directly followed by a low unit. UCS-4 of either order: a unit up to
// U+10FFFF that is no surrogate. Other encodings are not checked here.

#include <cstddef>

#include "Interfaces/TROBIX/impl/support/CharacterEncoding.hpp"
#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"
#include "Interfaces/TROBIX/impl/support/Utf8Routines.hpp"

namespace support {
namespace UC {

enum class TextForm {
  WellFormed,
  // Well formed up to its end, which falls inside a character (a sequence
  // cut short, a high half or unit without the low one that may follow).
  Incomplete,
  Malformed
};

TextForm checkWellFormed(char_encoding encoding, const unsigned char* text, std::size_t length);

// The bytes of `text` before its first character that is not well formed
// (or is cut by the end): `length` for well-formed text.
std::size_t wellFormedStart(char_encoding encoding, const unsigned char* text, std::size_t length);

// Whether the UTF-8 or CESU-8 sequence of `n` bytes at p (one to three, all
// there, the lead byte announcing n) is the one form of its character:
// continuation bytes 0x80-0xBF and no overlong form (C0 AF would read as
// "/"). Inline: the readers of text from the server ask it per character.
inline bool isShortestSequence(const unsigned char* p, unsigned n) {
  if (n == 1) return true;
  if ((p[1] & 0xC0) != 0x80 || (n == 3 && (p[2] & 0xC0) != 0x80)) return false;
  return !legacy::impl::isOverlong(p, n);
}

// Whether the CESU-8 sequence of `n` bytes at p (its form checked, before
// end) is half of a surrogate pair alone, for readers that give each half as
// a UTF-16 unit: a high half not directly followed by a low half before end,
// or a low half unless `afterHigh` (the sequence before it was a high half,
// or it opens a read that starts between the halves). Leaves in afterHigh
// whether this sequence is a high half.
inline bool isLoneSurrogateHalf(const unsigned char* p, unsigned n, const unsigned char* end, bool& afterHigh) {
  const bool opened = afterHigh;
  afterHigh = n == 3 && leadsHighHalf(p);
  if (afterHigh) return end - p < 6 || !leadsLowHalf(p + 3);
  return n == 3 && leadsLowHalf(p) && !opened;
}

}  // namespace UC
}  // namespace support
