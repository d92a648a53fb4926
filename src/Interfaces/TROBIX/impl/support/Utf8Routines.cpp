/*
 * Converts text between UCS-2 and UTF-8 or CESU-8 and between single bytes and UTF-8, and measures
 * and case-maps UTF-8. The many UCS-2 converter names all lead to fromUCS2 or impl::convertToUCS2;
 * they only fix the encoding and the byte order, which is big-endian in the template and
 * column-value forms. The converters advance by whole characters and report how far source and
 * target were used, so a caller can go on from there after an exhausted result. No state is kept
 * between calls.
 */
#include "Interfaces/TROBIX/impl/support/Utf8Routines.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Interfaces/TROBIX/impl/support/AsciiRuns.hpp"
#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"

namespace support {
namespace legacy {

namespace {

using ::support::UC::isHighSurrogate;
using ::support::UC::isLowSurrogate;

// Stops at the first character that cannot be finished. src and dest move together after a
// character is written, so srcAt and destAt, either of which may be null, describe the same whole
// number of characters. The source span must hold whole units, as each step reads two bytes after
// testing just src < end.
tsp83UTF8_ConversionResult fromUCS2(bool utf8, const tsp81_UCS2Char* srcBeg, const tsp81_UCS2Char* srcEnd,
                                    const tsp81_UCS2Char** srcAt, bool littleEndian, unsigned char* destBeg,
                                    unsigned char* destEnd, unsigned char** destAt) {
  const unsigned char* src = reinterpret_cast<const unsigned char*>(srcBeg);
  const unsigned char* end = reinterpret_cast<const unsigned char*>(srcEnd);
  unsigned char* dest = destBeg;
  tsp83UTF8_ConversionResult result = sp83UTF8Convert_Success;
  while (src < end) {
    const std::uint16_t unit = impl::loadUnit(src, littleEndian);
    // Unless a high half is followed by a low one, a surrogate keeps its own value and is encoded
    // alone, not reported as an error.
    std::uint32_t value = unit;
    std::size_t consumed = 2;
    bool pair = false;
    if (isHighSurrogate(unit)) {
      // A high surrogate at the end may be the first half of a pair that the
      // next piece of text completes.
      if (end - src < 4) {
        result = sp83UTF8Convert_SourceExhausted;
        break;
      }
      const std::uint16_t low = impl::loadUnit(src + 2, littleEndian);
      if (isLowSurrogate(low)) {
        // D83D DE00 combines to U+1F600: UTF-8 writes F0 9F 98 80, while CESU-8 writes each half
        // by itself as ED A0 BD ED B8 80.
        value = ::support::UC::combineSurrogates(unit, low);
        consumed = 4;
        pair = true;
      }
    }
    // A pair is one character: in CESU-8 both three-byte halves must fit.
    const unsigned length = pair && !utf8 ? 6 : impl::UTF8_encoded_length(value);
    if (std::size_t(destEnd - dest) < length) {
      result = sp83UTF8Convert_TargetExhausted;
      break;
    }
    if (pair && !utf8) {
      impl::UTF8_encode(unit, 3, dest);
      impl::UTF8_encode(impl::loadUnit(src + 2, littleEndian), 3, dest + 3);
    } else {
      impl::UTF8_encode(value, length, dest);
    }
    dest += length;
    src += consumed;
  }
  if (srcAt) *srcAt = reinterpret_cast<const tsp81_UCS2Char*>(src);
  if (destAt) *destAt = dest;
  return result;
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// CESU-8 to UCS-2 for as long as the text is made of sequences of two and
// three bytes, pairs of surrogate halves and single ASCII bytes between
// them, and the units fit: each sequence is one unit, so the steps' decoding
// of a pair into a code point and back is skipped. Stops before anything
// else (a run of ASCII, a fault, a half without its partner, the end of the
// room), which the caller takes.
void takeCesu8Units(const unsigned char*& src, const unsigned char* srcEnd, unsigned char*& dest,
                    const unsigned char* destEnd, bool littleEndian) {
  // src and dest are references and move only after a whole character is stored, so each return
  // leaves them at a character boundary for the caller's steps.
  while (src < srcEnd && destEnd - dest >= 2) {
    const std::size_t available = std::size_t(srcEnd - src);
    const unsigned char b = src[0];
    std::uint16_t unit;
    std::size_t size;
    if (b < 0x80) {
      // Two ASCII bytes in a row go back to the caller, which widens runs whole; one alone, or the
      // last byte of the source, is taken here.
      if (available > 1 && src[1] < 0x80) return;
      unit = b;
      size = 1;
    } else if (b >= 0xC2 && b < 0xE0) {
      // Starting the range at 0xC2 leaves out C0 and C1, whose two-byte forms would be overlong.
      if (available < 2 || !isContinuation(src[1])) return;
      unit = static_cast<std::uint16_t>((b & 0x1F) << 6 | (src[1] & 0x3F));
      size = 2;
    } else if (b >= 0xE0 && b < 0xF0) {
      // After E0 a second byte below 0xA0 would encode a value under 0x800, which is overlong; the
      // caller's steps get to judge it.
      if (available < 3 || !isContinuation(src[1]) || !isContinuation(src[2]) || (b == 0xE0 && src[1] < 0xA0)) return;
      unit = static_cast<std::uint16_t>((b & 0x0F) << 12 | (src[1] & 0x3F) << 6 | (src[2] & 0x3F));
      size = 3;
      if (isHighSurrogate(unit)) {
        // A pair needs six source bytes and room for two units at once. If anything is lacking
        // nothing is stored, and convertToUCS2 decides between an exhausted source, an exhausted
        // target and an unpaired half.
        if (available < 6 || src[3] < 0xE0 || src[3] >= 0xF0 || !isContinuation(src[4]) ||
            !isContinuation(src[5]) || destEnd - dest < 4)
          return;
        const auto low = static_cast<std::uint16_t>((src[3] & 0x0F) << 12 | (src[4] & 0x3F) << 6 | (src[5] & 0x3F));
        if (!isLowSurrogate(low)) return;
        impl::storeUnit(dest, unit, littleEndian);
        impl::storeUnit(dest + 2, low, littleEndian);
        src += 6;
        dest += 4;
        continue;
      }
    } else {
      return;
    }
    impl::storeUnit(dest, unit, littleEndian);
    src += size;
    dest += 2;
  }
}

}  // namespace

// With asciiRuns, a run of ASCII that fits is widened whole (and CESU-8
// taken by takeCesu8Units), which gives the same units and result as the
// character steps.
tsp83UTF8_ConversionResult impl::convertToUCS2(bool utf8, bool asciiRuns, const unsigned char* srcBeg,
                                               const unsigned char* srcEnd, const unsigned char** srcAt,
                                               tsp81_UCS2Char* destBeg, tsp81_UCS2Char* destEnd,
                                               tsp81_UCS2Char** destAt, bool littleEndian) {
  const unsigned char* src = srcBeg;
  unsigned char* dest = reinterpret_cast<unsigned char*>(destBeg);
  unsigned char* end = reinterpret_cast<unsigned char*>(destEnd);
  tsp83UTF8_ConversionResult result = sp83UTF8Convert_Success;
  while (src < srcEnd) {
    if (asciiRuns) {
      // The run is capped by the units that still fit, so widening cannot write past end. With no
      // room left the run is 0, and the steps below find out how the conversion ends.
      const std::size_t run = asciiPrefix(src, std::min(std::size_t(srcEnd - src), std::size_t(end - dest) / 2));
      widenAscii(src, run, dest, littleEndian);
      src += run;
      dest += 2 * run;
      if (!utf8) takeCesu8Units(src, srcEnd, dest, end, littleEndian);
      // The fast paths may have used up the source; leaving here keeps the steps below from
      // looking past its end. result is still Success, since a failing step leaves the loop at
      // once.
      if (src == srcEnd) break;
      // takeCesu8Units stops in front of an ASCII run, which the next pass takes whole. The room
      // test matters: with a full target the next pass would take nothing and the loop would not
      // advance.
      if (!utf8 && src[0] < 0x80 && end - dest >= 2) continue;
    }
    unsigned size = 0;
    result = impl::checkSequence(src, std::size_t(srcEnd - src), &size);
    if (result != sp83UTF8Convert_Success) break;
    // Four or more bytes never occur in CESU-8, whose supplementary characters
    // are pairs of three-byte halves; an overlong form would be another
    // character.
    if ((!utf8 && size > 3) || impl::isOverlong(src, size)) {
      result = sp83UTF8Convert_SourceCorrupted;
      break;
    }
    std::uint32_t value = impl::decodeSequence(src, size);
    // Values above the last code point become the replacement character U+FFFD and so take one
    // unit instead of failing the conversion.
    if (value > 0x10FFFF) value = 0xFFFD;
    std::size_t need = value >= 0x10000 ? 4 : 2;
    std::size_t consumed = size;
    if (!utf8 && isHighSurrogate(static_cast<std::uint16_t>(value))) {
      // The two halves of a CESU-8 pair are one character: both units must
      // fit, and a high half at the end may be completed by the next piece.
      if (std::size_t(srcEnd - src) == size) {
        result = sp83UTF8Convert_SourceExhausted;
        break;
      }
      unsigned size2 = 0;
      // A following sequence that fails the check or is no low half leaves need at 2, so the high
      // half is stored alone and the next pass judges what comes after it.
      if (impl::checkSequence(src + size, std::size_t(srcEnd - src) - size, &size2) == sp83UTF8Convert_Success &&
          size2 == 3 && isLowSurrogate(static_cast<std::uint16_t>(impl::decodeSequence(src + size, 3)))) {
        const std::uint32_t low = impl::decodeSequence(src + size, 3);
        value = ::support::UC::combineSurrogates(value, low);
        need = 4;
        consumed = size + 3;
      }
    }
    // src has not moved yet, so a character that does not fit stays whole in the source for the
    // next call.
    if (std::size_t(end - dest) < need) {
      result = sp83UTF8Convert_TargetExhausted;
      break;
    }
    if (need == 4) {
      impl::storeUnit(dest, static_cast<std::uint16_t>(::support::UC::highSurrogateOf(value)), littleEndian);
      impl::storeUnit(dest + 2, static_cast<std::uint16_t>(::support::UC::lowSurrogateOf(value)), littleEndian);
    } else {
      impl::storeUnit(dest, static_cast<std::uint16_t>(value), littleEndian);
    }
    dest += need;
    src += consumed;
  }
  if (srcAt) *srcAt = src;
  if (destAt) *destAt = reinterpret_cast<tsp81_UCS2Char*>(dest);
  return result;
}

tsp83UTF8_ConversionResult sp83UTF8ConvertFromUCS2(const tsp81_UCS2Char* srcBeg,
                                                   const tsp81_UCS2Char* srcEnd,
                                                   const tsp81_UCS2Char** srcAt, bool srcLittleEndian,
                                                   unsigned char* destBeg, unsigned char* destEnd,
                                                   unsigned char** destAt) {
  return fromUCS2(true, srcBeg, srcEnd, srcAt, srcLittleEndian, destBeg, destEnd, destAt);
}

tsp83UTF8_ConversionResult sp83CESU8ConvertFromUCS2(const tsp81_UCS2Char* srcBeg,
                                                    const tsp81_UCS2Char* srcEnd,
                                                    const tsp81_UCS2Char** srcAt, bool srcLittleEndian,
                                                    unsigned char* destBeg, unsigned char* destEnd,
                                                    unsigned char** destAt) {
  return fromUCS2(false, srcBeg, srcEnd, srcAt, srcLittleEndian, destBeg, destEnd, destAt);
}

tsp83UTF8_ConversionResult sp83UTF8ConvertToUCS2(const unsigned char* srcBeg, const unsigned char* srcEnd,
                                                 const unsigned char** srcAt, tsp81_UCS2Char* destBeg,
                                                 tsp81_UCS2Char* destEnd, tsp81_UCS2Char** destAt,
                                                 bool destLittleEndian) {
  return impl::convertToUCS2(true, true, srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt, destLittleEndian);
}

tsp83UTF8_ConversionResult sp83CESU8ConvertToUCS2(const unsigned char* srcBeg, const unsigned char* srcEnd,
                                                  const unsigned char** srcAt, tsp81_UCS2Char* destBeg,
                                                  tsp81_UCS2Char* destEnd, tsp81_UCS2Char** destAt,
                                                  bool destLittleEndian) {
  return impl::convertToUCS2(false, true, srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt, destLittleEndian);
}

template <bool UTF8>
tsp83UTF8_ConversionResult sp83UTF8ConvertFromUCS2_template(const tsp81_UCS2Char* srcBeg,
                                                            const tsp81_UCS2Char* srcEnd,
                                                            const tsp81_UCS2Char** srcAt,
                                                            unsigned char* destBeg, unsigned char* destEnd,
                                                            unsigned char** destAt) {
  // The false is srcLittleEndian, so these forms read big-endian units whatever the processor's
  // order.
  return fromUCS2(UTF8, srcBeg, srcEnd, srcAt, false, destBeg, destEnd, destAt);
}

template <bool UTF8>
tsp83UTF8_ConversionResult sp83UTF8ConvertToUCS2_template(const unsigned char* srcBeg,
                                                          const unsigned char* srcEnd,
                                                          const unsigned char** srcAt,
                                                          tsp81_UCS2Char* destBeg, tsp81_UCS2Char* destEnd,
                                                          tsp81_UCS2Char** destAt) {
  // Here true is asciiRuns and the last false is destLittleEndian, so units are written
  // big-endian.
  return impl::convertToUCS2(UTF8, true, srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt, false);
}

// The template bodies are defined in this source file, so other translation units can link just
// the instantiations spelled out here.
template tsp83UTF8_ConversionResult sp83UTF8ConvertFromUCS2_template<true>(
    const tsp81_UCS2Char*, const tsp81_UCS2Char*, const tsp81_UCS2Char**, unsigned char*, unsigned char*,
    unsigned char**);
template tsp83UTF8_ConversionResult sp83UTF8ConvertFromUCS2_template<false>(
    const tsp81_UCS2Char*, const tsp81_UCS2Char*, const tsp81_UCS2Char**, unsigned char*, unsigned char*,
    unsigned char**);
template tsp83UTF8_ConversionResult sp83UTF8ConvertToUCS2_template<true>(
    const unsigned char*, const unsigned char*, const unsigned char**, tsp81_UCS2Char*, tsp81_UCS2Char*,
    tsp81_UCS2Char**);
template tsp83UTF8_ConversionResult sp83UTF8ConvertToUCS2_template<false>(
    const unsigned char*, const unsigned char*, const unsigned char**, tsp81_UCS2Char*, tsp81_UCS2Char*,
    tsp81_UCS2Char**);

tsp83UTF8_ConversionResult sp83ConvertColumnValueFromUCS2ToUTF8(const tsp81_UCS2Char* srcBeg,
                                                                const tsp81_UCS2Char* srcEnd,
                                                                const tsp81_UCS2Char** srcAt,
                                                                unsigned char* destBeg, unsigned char* destEnd,
                                                                unsigned char** destAt) {
  return sp83UTF8ConvertFromUCS2_template<true>(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt);
}

tsp83UTF8_ConversionResult sp83ConvertColumnValueFromUCS2ToCESU8(const tsp81_UCS2Char* srcBeg,
                                                                 const tsp81_UCS2Char* srcEnd,
                                                                 const tsp81_UCS2Char** srcAt,
                                                                 unsigned char* destBeg, unsigned char* destEnd,
                                                                 unsigned char** destAt) {
  return sp83UTF8ConvertFromUCS2_template<false>(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt);
}

tsp83UTF8_ConversionResult sp83ConvertColumnValueFromUTF8ToUCS2(const unsigned char* srcBeg,
                                                                const unsigned char* srcEnd,
                                                                const unsigned char** srcAt,
                                                                tsp81_UCS2Char* destBeg, tsp81_UCS2Char* destEnd,
                                                                tsp81_UCS2Char** destAt) {
  return sp83UTF8ConvertToUCS2_template<true>(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt);
}

tsp83UTF8_ConversionResult sp83ConvertColumnValueFromCESU8ToUCS2(const unsigned char* srcBeg,
                                                                 const unsigned char* srcEnd,
                                                                 const unsigned char** srcAt,
                                                                 tsp81_UCS2Char* destBeg, tsp81_UCS2Char* destEnd,
                                                                 tsp81_UCS2Char** destAt) {
  return sp83UTF8ConvertToUCS2_template<false>(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt);
}

// Treats each source byte as the character of the same value, so bytes from 0x80 up take two
// bytes: 0xE9 becomes C3 A9. The text grows to twice srcLen at most, and zero bytes are copied
// like others.
tsp83UTF8_ConversionResult sp83UTF8fromASCII(const unsigned char* src, std::uint32_t srcLen,
                                             std::uint32_t* srcParsed, unsigned char* dest,
                                             std::uint32_t destLen, std::uint32_t* destWritten) {
  std::uint32_t in = 0;
  std::uint32_t out = 0;
  tsp83UTF8_ConversionResult result = sp83UTF8Convert_Success;
  for (; in < srcLen; ++in) {
    const unsigned char b = src[in];
    const std::uint32_t need = b < 0x80 ? 1 : 2;
    if (destLen - out < need) {
      result = sp83UTF8Convert_TargetExhausted;
      break;
    }
    if (need == 1) {
      dest[out++] = b;
    } else {
      dest[out++] = static_cast<unsigned char>(0xC0 | (b >> 6));
      dest[out++] = static_cast<unsigned char>(0x80 | (b & 0x3F));
    }
  }
  if (srcParsed) *srcParsed = in;
  if (destWritten) *destWritten = out;
  return result;
}

// Without a code page, values up to 0xFF become their byte; with one, the page's reverse lookup
// decides. A character gives one byte whatever its length. On a stop *srcParsed is the offset of
// the character not converted, and the output before it is kept.
tsp83UTF8_ConversionResult sp83UTF8toASCIICp(const unsigned char* src, std::uint32_t srcLen,
                                             std::uint32_t* srcParsed, unsigned char* dest,
                                             std::uint32_t destLen, char replChar, std::uint32_t* replCount,
                                             std::uint32_t* destWritten, const tsp81_CodePage* codePage) {
  std::uint32_t in = 0;
  std::uint32_t out = 0;
  std::uint32_t replaced = 0;
  tsp83UTF8_ConversionResult result = sp83UTF8Convert_Success;
  while (in < srcLen) {
    // Asked before the sequence is checked, so a full target is reported even when the next
    // character is faulty. A source that ends exactly there still succeeds, because the loop
    // condition comes first.
    if (out == destLen) {
      result = sp83UTF8Convert_TargetExhausted;
      break;
    }
    unsigned size = 0;
    result = impl::checkSequence(src + in, srcLen - in, &size);
    if (result != sp83UTF8Convert_Success) break;
    const std::uint32_t value = impl::decodeSequence(src + in, size);
    unsigned char byte = 0;
    bool mapped;
    if (codePage) {
      // Page entries are 16 bits wide; without the range test a larger value would be truncated
      // and could match a wrong entry, as 0x120AC would become 0x20AC.
      mapped = value <= 0xFFFF &&
               sp81IsUCS2MappedIntoCodePage(codePage, static_cast<std::uint16_t>(value), &byte);
    } else {
      // C0 and C1 leads are overlong forms; C0 80 is the only one refused,
      // as a hidden zero byte.
      if (src[in] == 0xC0) {
        result = sp83UTF8Convert_SourceCorrupted;
        break;
      }
      mapped = size == 1 || src[in] <= 0xC3;
      // The cast drops the marker bits of the lead: for C3 A9, C3 << 6 is 0x30C0, or-ed with 0x29
      // it is 0x30E9, and the low byte is 0xE9. For an unmapped character this value is
      // meaningless and is not written.
      byte = static_cast<unsigned char>(size == 1 ? src[in] : ((src[in] << 6) | (src[in + 1] & 0x3F)));
    }
    if (!mapped) {
      if (replChar == 0) {
        result = sp83UTF8Convert_SourceCorrupted;
        break;
      }
      byte = static_cast<unsigned char>(replChar);
      ++replaced;
    }
    dest[out++] = byte;
    in += size;
  }
  if (srcParsed) *srcParsed = in;
  if (destWritten) *destWritten = out;
  if (replCount) *replCount = replaced;
  return result;
}

tsp83UTF8_ConversionResult sp83UTF8toASCII(const unsigned char* src, std::uint32_t srcLen,
                                           std::uint32_t* srcParsed, unsigned char* dest,
                                           std::uint32_t destLen, char replChar, std::uint32_t* replCount,
                                           std::uint32_t* destWritten) {
  return sp83UTF8toASCIICp(src, srcLen, srcParsed, dest, destLen, replChar, replCount, destWritten,
                           nullptr);
}

tsp83UTF8_ConversionResult sp83UTF8_Bytelen(const unsigned char* src, std::uint32_t length,
                                            std::uint32_t* charCount, std::uint32_t* byteCount) {
  std::uint32_t chars = 0;
  std::uint32_t pos = 0;
  tsp83UTF8_ConversionResult result = sp83UTF8Convert_Success;
  // A zero byte ends the count like a terminator and is not counted, and the result is then still
  // Success. On a fault both counts cover the characters before it.
  while (pos < length && src[pos] != 0) {
    unsigned size = 0;
    result = impl::checkSequence(src + pos, length - pos, &size);
    if (result != sp83UTF8Convert_Success) break;
    pos += size;
    ++chars;
  }
  if (charCount) *charCount = chars;
  if (byteCount) *byteCount = pos;
  return result;
}

int sp83UTF8StringInfo(const void* buffer, std::uint32_t length, bool lengthInBytes,
                       std::uint32_t* charLength, std::uint32_t* byteLength, bool* isTerminated,
                       bool* isCorrupted, bool* isExhausted) {
  const unsigned char* p = static_cast<const unsigned char*>(buffer);
  std::uint32_t chars = 0;
  std::uint32_t bytes = 0;
  bool terminated = false;
  bool corrupted = false;
  bool exhausted = false;
  // With a character count the buffer must hold that many characters or a zero byte, since length
  // then gives no limit in bytes.
  while (lengthInBytes ? bytes < length : chars < length) {
    if (p[bytes] == 0) {
      terminated = true;
      break;
    }
    const unsigned size = sp83_UTF8ElementSize[p[bytes]];
    if (size == 0) {
      corrupted = true;
      break;
    }
    // With a byte length the sequence must end within it; with a character
    // length the text is bounded only by its terminator, which no
    // continuation byte can be, so the check below stops at it.
    std::uint32_t avail = lengthInBytes ? length - bytes : size;
    unsigned i = 1;
    for (; i < size && i < avail; ++i) {
      if ((p[bytes + i] & 0xC0) != 0x80) break;
    }
    // A wrong byte is told from a short text: with two bytes left, E2 41 is corrupted at i = 1,
    // while E2 82 runs to the limit and is exhausted below. In both cases the lengths leave out
    // the unfinished character.
    if (i < size && i < avail) {
      corrupted = true;
      break;
    }
    if (size > avail) {
      exhausted = true;
      break;
    }
    bytes += size;
    ++chars;
  }
  *charLength = chars;
  *byteLength = bytes;
  *isTerminated = terminated;
  *isCorrupted = corrupted;
  *isExhausted = exhausted;
  return (corrupted || exhausted) ? 1 : 0;
}

// Works from the end of the buffer and expects well-formed text before the tail, which is not
// validated. Returns 1 when bytes had to be cut off and 0 when the buffer ends on a character
// boundary.
int sp83UTF8StringComplete(const void* buffer, std::uint32_t length, std::uint32_t* completeLength) {
  const unsigned char* p = static_cast<const unsigned char*>(buffer);
  if (length == 0 || p[length - 1] < 0x80) {
    *completeLength = length;
    return 0;
  }
  if (p[length - 1] >= 0xC0) {
    *completeLength = length - 1;
    return 1;
  }
  std::uint32_t start = length - 1;
  while (start > 0 && p[start] < 0xC0) --start;
  // k counts the bytes from the lead to the end. For 41 E2 82, k is 2 and the lead needs 3, so
  // both bytes are cut and *completeLength is 1; for 41 C3 A9, k and s are both 2 and nothing is
  // cut.
  const std::uint32_t k = length - start;
  std::uint32_t cut = k;
  if (p[start] >= 0xC0) {
    const std::uint32_t s = sp83_UTF8ElementSize[p[start]];
    if (s <= k) cut = k - s;
  }
  *completeLength = length - cut;
  return cut != 0 ? 1 : 0;
}

namespace {

// Works in two passes: the first only checks, so a faulty text is reported with *stop at the fault
// and the buffer unchanged; the second maps and re-encodes in place. As the buffer is also the
// output, the second pass depends on no mapping giving a longer encoding than its source, so that
// out does not overtake in.
tsp83UTF8_ConversionResult mapCase(unsigned char* buffer, unsigned char** stop, std::uint32_t length,
                                   std::uint16_t (*map)(std::uint16_t)) {
  std::uint32_t pos = 0;
  while (pos < length) {
    unsigned size = 0;
    const tsp83UTF8_ConversionResult r = impl::checkSequence(buffer + pos, length - pos, &size);
    if (r != sp83UTF8Convert_Success) {
      if (stop) *stop = buffer + pos;
      return r;
    }
    pos += size;
  }
  std::uint32_t in = 0;
  std::uint32_t out = 0;
  while (in < length) {
    const unsigned size = sp83_UTF8ElementSize[buffer[in]];
    std::uint32_t value = impl::decodeSequence(buffer + in, size);
    // The map functions take 16-bit values, so larger ones bypass them. A result may be shorter:
    // U+2126 takes three bytes, its lower case U+03C9 two.
    if (value <= 0xFFFF) value = map(static_cast<std::uint16_t>(value));
    // Characters above U+FFFF (and undecodable longer forms) are kept as they are.
    if (value > 0xFFFF) {
      std::memmove(buffer + out, buffer + in, size);
      out += size;
    } else {
      const unsigned n = impl::UTF8_encoded_length(value);
      impl::UTF8_encode(value, n, buffer + out);
      out += n;
    }
    in += size;
  }
  // Clears the bytes freed by shrunken characters; *stop is how the caller learns the new end of
  // the text.
  std::memset(buffer + out, 0, length - out);
  if (stop) *stop = buffer + out;
  return sp83UTF8Convert_Success;
}

}  // namespace

tsp83UTF8_ConversionResult sp83UTF8StringToLower(unsigned char* buffer, unsigned char** stop,
                                                 std::uint32_t length) {
  return mapCase(buffer, stop, length, sp81UCS2ToLower);
}

tsp83UTF8_ConversionResult sp83UTF8StringToUpper(unsigned char* buffer, unsigned char** stop,
                                                 std::uint32_t length) {
  return mapCase(buffer, stop, length, sp81UCS2ToUpper);
}

// Returns 1 with *utf8Array set, or 0 with *utf8Array untouched. The array and each string come
// from calloc and pass to the caller, who has to release them with free; the entry after the last
// string is null. Input strings must be zero-terminated and in native order.
int sp83UTF8ArrayFromUCS2Array(int count, tsp81_UCS2Char** ucs2Array, char*** utf8Array) {
  if (count < 0 || !utf8Array) return 0;
  char** array = static_cast<char**>(std::calloc(std::size_t(count) + 1, sizeof(char*)));
  if (!array) return 0;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t units = sp81UCS2strlen(ucs2Array[i]);
    // Three bytes per unit suffice: a pair of units takes four.
    const std::size_t size = 3 * std::size_t(units) + 1;
    // The zeroed buffer supplies the terminator, as the conversion below is given the room without
    // the last byte.
    unsigned char* out = static_cast<unsigned char*>(std::calloc(size, 1));
    array[i] = reinterpret_cast<char*>(out);
    const tsp81_UCS2Char* end = reinterpret_cast<const tsp81_UCS2Char*>(
        reinterpret_cast<const unsigned char*>(ucs2Array[i]) + 2 * std::size_t(units));
    // Room cannot run out with this size, but a string ending in a lone high surrogate gives
    // SourceExhausted, and then the whole call fails.
    if (!out || sp83UTF8ConvertFromUCS2(ucs2Array[i], end, nullptr, impl::kNativeLittleEndian, out,
                                        out + size - 1, nullptr) != sp83UTF8Convert_Success) {
      // Entry i may be null here if its allocation failed; free accepts that.
      for (int k = 0; k <= i; ++k) std::free(array[k]);
      std::free(array);
      return 0;
    }
  }
  *utf8Array = array;
  return 1;
}

}  // namespace legacy
}  // namespace support
