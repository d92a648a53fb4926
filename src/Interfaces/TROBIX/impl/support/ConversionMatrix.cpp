#include "Interfaces/TROBIX/impl/support/ConversionMatrix.hpp"

#include <algorithm>
#include <cstring>

#include "Interfaces/TROBIX/impl/support/AsciiRuns.hpp"
#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"
#include "Interfaces/TROBIX/impl/support/Utf8Routines.hpp"

namespace support {
namespace legacy {

namespace {

using Result = t_sp78ConversionResult;

// The arguments every converter receives; the counters are always set.
struct Args {
  const tsp77encoding* srcEncoding;
  const unsigned char* src;
  std::uint32_t srcLength;
  std::uint32_t* srcParsed;
  const tsp77encoding* destEncoding;
  unsigned char* dest;
  std::uint32_t destLength;
  std::uint32_t* destWritten;
  const tsp81_CodePage* codePage;
};

bool littleEndian(const tsp77encoding* e) {
  return e->EncodingType == kSp77TypeUCS2Swapped || e->EncodingType == kSp77TypeUCS4Swapped;
}
using ::support::UC::edWordIsHighHalf;
using ::support::UC::isHighSurrogate;
using ::support::UC::isLowSurrogate;
using ::support::UC::isSurrogate;
using ::support::UC::wordIsEdSequence;
using ::support::UC::wordIsLowHalf;
using ::support::UC::wordIsSurrogatePair;

Result fromUtf8Result(tsp83UTF8_ConversionResult r) {
  switch (r) {
    case sp83UTF8Convert_Success: return sp78_Ok;
    case sp83UTF8Convert_SourceExhausted: return sp78_SourceExhausted;
    case sp83UTF8Convert_TargetExhausted: return sp78_TargetExhausted;
    default: return sp78_SourceCorrupted;
  }
}

// ---- Code-point readers: Ok, SourceExhausted or SourceCorrupted ----

template <bool LE>
Result readUCS2(const unsigned char* p, std::uint32_t avail, std::uint32_t* cp, std::uint32_t* used) {
  if (avail < 2) return sp78_SourceExhausted;
  const std::uint32_t unit = impl::loadUnit(p, LE);
  if (isLowSurrogate(unit)) return sp78_SourceCorrupted;
  if (!isHighSurrogate(unit)) {
    *cp = unit;
    *used = 2;
    return sp78_Ok;
  }
  if (avail < 4) return sp78_SourceExhausted;
  const std::uint32_t low = impl::loadUnit(p + 2, LE);
  if (!isLowSurrogate(low)) return sp78_SourceCorrupted;
  *cp = ::support::UC::combineSurrogates(unit, low);
  *used = 4;
  return sp78_Ok;
}

template <bool LE>
Result readUCS4(const unsigned char* p, std::uint32_t avail, std::uint32_t* cp, std::uint32_t* used) {
  if (avail < 4) return sp78_SourceExhausted;
  const std::uint32_t v = impl::loadUnit4(p, LE);
  if (isSurrogate(v) || v > 0x10FFFF) return sp78_SourceCorrupted;
  *cp = v;
  *used = 4;
  return sp78_Ok;
}

// One UTF-8 or CESU-8 sequence, structure checked and not overlong, value
// not interpreted.
Result readSequence(const unsigned char* p, std::uint32_t avail, std::uint32_t* value, unsigned* size) {
  const Result r = fromUtf8Result(impl::checkSequence(p, avail, size));
  if (r != sp78_Ok) return r;
  if (impl::isOverlong(p, *size)) return sp78_SourceCorrupted;
  *value = impl::decodeSequence(p, *size);
  return r;
}

Result readUTF8(const unsigned char* p, std::uint32_t avail, std::uint32_t* cp, std::uint32_t* used) {
  unsigned size = 0;
  std::uint32_t v = 0;
  const Result r = readSequence(p, avail, &v, &size);
  if (r != sp78_Ok) return r;
  if (isSurrogate(v)) return sp78_SourceCorrupted;
  // Beyond Unicode: the replacement character, as the UCS-2 conversion does.
  *cp = v > 0x10FFFF ? 0xFFFD : v;
  *used = size;
  return sp78_Ok;
}

Result readCESU8(const unsigned char* p, std::uint32_t avail, std::uint32_t* cp, std::uint32_t* used) {
  unsigned size = 0;
  std::uint32_t v = 0;
  Result r = readSequence(p, avail, &v, &size);
  if (r != sp78_Ok) return r;
  if (size > 3 || isLowSurrogate(v)) return sp78_SourceCorrupted;
  if (!isHighSurrogate(v)) {
    *cp = v;
    *used = size;
    return sp78_Ok;
  }
  if (avail == size) return sp78_SourceExhausted;
  unsigned size2 = 0;
  std::uint32_t low = 0;
  r = readSequence(p + size, avail - size, &low, &size2);
  if (r != sp78_Ok) return r;
  if (size2 != 3 || !isLowSurrogate(low)) return sp78_SourceCorrupted;
  *cp = ::support::UC::combineSurrogates(v, low);
  *used = 6;
  return sp78_Ok;
}

// ---- Code-point writers: Ok, TargetExhausted, SourceCorrupted (cannot be
// held) or CharactersReplaced (written as the replacement) ----

template <bool LE>
Result writeUCS4(std::uint32_t cp, unsigned char* out, std::uint32_t room, std::uint32_t* n, const tsp81_CodePage*) {
  if (room < 4) return sp78_TargetExhausted;
  impl::storeUnit4(out, cp, LE);
  *n = 4;
  return sp78_Ok;
}

template <bool LE>
Result writeUCS2(std::uint32_t cp, unsigned char* out, std::uint32_t room, std::uint32_t* n, const tsp81_CodePage*) {
  if (cp < ::support::UC::kFirstSupplementary) {
    if (room < 2) return sp78_TargetExhausted;
    impl::storeUnit(out, static_cast<std::uint16_t>(cp), LE);
    *n = 2;
    return sp78_Ok;
  }
  if (room < 4) return sp78_TargetExhausted;
  impl::storeUnit(out, static_cast<std::uint16_t>(::support::UC::highSurrogateOf(cp)), LE);
  impl::storeUnit(out + 2, static_cast<std::uint16_t>(::support::UC::lowSurrogateOf(cp)), LE);
  *n = 4;
  return sp78_Ok;
}

Result writeUTF8(std::uint32_t cp, unsigned char* out, std::uint32_t room, std::uint32_t* n, const tsp81_CodePage*) {
  const unsigned length = impl::UTF8_encoded_length(cp);
  if (room < length) return sp78_TargetExhausted;
  impl::UTF8_encode(cp, length, out);
  *n = length;
  return sp78_Ok;
}

Result writeCESU8(std::uint32_t cp, unsigned char* out, std::uint32_t room, std::uint32_t* n, const tsp81_CodePage*) {
  const unsigned length = UC::cesu8_character_length(cp);
  if (room < length) return sp78_TargetExhausted;
  if (length < 6) {
    impl::UTF8_encode(cp, length, out);
  } else {
    impl::UTF8_encode(::support::UC::highSurrogateOf(cp), 3, out);
    impl::UTF8_encode(::support::UC::lowSurrogateOf(cp), 3, out + 3);
  }
  *n = length;
  return sp78_Ok;
}

// As writeAscii, but a character that the target cannot hold becomes "?".
Result writeAsciiReplacing(std::uint32_t cp, unsigned char* out, std::uint32_t room, std::uint32_t* n,
                           const tsp81_CodePage* codePage) {
  if (room < 1) return sp78_TargetExhausted;
  *n = 1;
  if (codePage ? cp <= 0xFFFF && sp81IsUCS2MappedIntoCodePage(codePage, static_cast<std::uint16_t>(cp), out)
               : cp <= 0xFF) {
    if (!codePage) *out = static_cast<unsigned char>(cp);
    return sp78_Ok;
  }
  *out = '?';
  return sp78_CharactersReplaced;
}

Result writeAscii(std::uint32_t cp, unsigned char* out, std::uint32_t room, std::uint32_t* n,
                  const tsp81_CodePage* codePage) {
  if (room < 1) return sp78_TargetExhausted;
  *n = 1;
  if (!codePage) {
    if (cp > 0xFF) return sp78_SourceCorrupted;
    *out = static_cast<unsigned char>(cp);
    return sp78_Ok;
  }
  if (cp <= 0xFFFF && sp81IsUCS2MappedIntoCodePage(codePage, static_cast<std::uint16_t>(cp), out)) return sp78_Ok;
  if (codePage->mapchar == 0) return sp78_SourceCorrupted;
  *out = codePage->mapchar;
  return sp78_CharactersReplaced;
}

using ReadFn = Result (*)(const unsigned char*, std::uint32_t, std::uint32_t*, std::uint32_t*);
using WriteFn = Result (*)(std::uint32_t, unsigned char*, std::uint32_t, std::uint32_t*, const tsp81_CodePage*);

// Reads and writes one code point at a time; stops at the first character
// that cannot be read, held or fitted.
Result pump(const Args& a, ReadFn read, WriteFn write) {
  std::uint32_t in = 0;
  std::uint32_t out = 0;
  bool replaced = false;
  Result r = sp78_Ok;
  while (in < a.srcLength) {
    std::uint32_t cp = 0;
    std::uint32_t used = 0;
    r = read(a.src + in, a.srcLength - in, &cp, &used);
    if (r != sp78_Ok) break;
    std::uint32_t n = 0;
    r = write(cp, a.dest + out, a.destLength - out, &n, a.codePage);
    if (r == sp78_CharactersReplaced) {
      replaced = true;
      r = sp78_Ok;
    }
    if (r != sp78_Ok) break;
    in += used;
    out += n;
  }
  *a.srcParsed = in;
  *a.destWritten = out;
  return (r == sp78_Ok && replaced) ? sp78_CharactersReplaced : r;
}

ReadFn ucs4Reader(const tsp77encoding* e) { return littleEndian(e) ? readUCS4<true> : readUCS4<false>; }
ReadFn ucs2Reader(const tsp77encoding* e) { return littleEndian(e) ? readUCS2<true> : readUCS2<false>; }
WriteFn ucs4Writer(const tsp77encoding* e) { return littleEndian(e) ? writeUCS4<true> : writeUCS4<false>; }
WriteFn ucs2Writer(const tsp77encoding* e) { return littleEndian(e) ? writeUCS2<true> : writeUCS2<false>; }

// ---- The converters of the matrix ----

// True when a cut after the unit at p (source order) would split a pair.
bool endsInHighUnit(const unsigned char* p, bool le) { return isHighSurrogate(impl::loadUnit(p, le)); }

Result sp78_CallFromSame(const Args& a) {
  std::uint32_t n = a.srcLength;
  if (n > a.destLength) {
    n = a.destLength;
    if (a.destEncoding->EncodingType != kSp77TypeAscii) a.destEncoding->stringComplete(a.src, n, &n);
    // A CESU-8 pair is one character; its high half alone is not kept.
    if (a.destEncoding->EncodingType == kSp77TypeCESU8 && ::support::UC::endsInHighHalfLead(a.src, n)) {
      n -= 3;
    }
  }
  std::memcpy(a.dest, a.src, n);
  *a.srcParsed = n;
  *a.destWritten = n;
  return n < a.srcLength ? sp78_TargetExhausted : sp78_Ok;
}

// The even byte count of the whole characters of `src` bytes of UCS-2 that
// fit into `room` bytes: a cut never separates the halves of a pair.
std::uint32_t ucs2Fit(const unsigned char* src, std::uint32_t srcLength, std::uint32_t room, bool le) {
  std::uint32_t n = std::min(srcLength, room & ~1u);
  if (n < srcLength && n >= 2 && endsInHighUnit(src + n - 2, le)) n -= 2;
  return n;
}

Result sp78_CallFromSameUCS2(const Args& a) {
  const std::uint32_t src = a.srcLength & ~1u;
  const std::uint32_t n = ucs2Fit(a.src, src, a.destLength, littleEndian(a.srcEncoding));
  std::memcpy(a.dest, a.src, n);
  *a.srcParsed = n;
  *a.destWritten = n;
  return n < src ? sp78_TargetExhausted : sp78_Ok;
}

Result sp78_CallFromSwapped(const Args& a) {
  const std::uint32_t src = a.srcLength & ~1u;
  const std::uint32_t n = ucs2Fit(a.src, src, a.destLength, littleEndian(a.srcEncoding));
  for (std::uint32_t i = 0; i < n; i += 2) {
    a.dest[i] = a.src[i + 1];
    a.dest[i + 1] = a.src[i];
  }
  *a.srcParsed = n;
  *a.destWritten = n;
  return n < src ? sp78_TargetExhausted : sp78_Ok;
}

Result sp78_CallFromAsciiToUCS2(const Args& a) {
  std::uint32_t n = 0;
  sp81AnyASCIItoUCS2(reinterpret_cast<tsp81_UCS2Char*>(a.dest), a.destLength / 2, littleEndian(a.destEncoding), &n,
                     a.src, a.srcLength, a.codePage);
  *a.srcParsed = n;
  *a.destWritten = 2 * n;
  return n < a.srcLength ? sp78_TargetExhausted : sp78_Ok;
}

Result sp78_CallFromAsciiToUCS4(const Args& a) {
  std::uint32_t n = 0;
  sp81AnyASCIItoUCS4(reinterpret_cast<tsp81_UCS4Char*>(a.dest), a.destLength / 4, littleEndian(a.destEncoding), &n,
                     a.src, a.srcLength, a.codePage);
  *a.srcParsed = n;
  *a.destWritten = 4 * n;
  return n < a.srcLength ? sp78_TargetExhausted : sp78_Ok;
}

Result sp78_CallFromAsciiToUTF8(const Args& a) {
  return fromUtf8Result(sp83UTF8fromASCII(a.src, a.srcLength, a.srcParsed, a.dest, a.destLength, a.destWritten));
}

// UCS-2 of either order into single bytes.
Result ucs2ToAscii(const Args& a) {
  const bool le = littleEndian(a.srcEncoding);
  const std::uint32_t units = a.srcLength / 2;
  const tsp81_UCS2Char* src = reinterpret_cast<const tsp81_UCS2Char*>(a.src);
  std::uint32_t written = 0;
  std::uint32_t n = sp81UCS2toASCII(a.dest, a.destLength, &written, src, units, le);
  bool replaced = false;
  if (n > written && a.codePage) {
    // A unit beyond U+00FF: the whole text goes through the code page.
    replaced = a.codePage->mapchar != 0 && sp81TestAnyUCS2toASCII(src, std::min(units, a.destLength), le, a.codePage) > 0;
    n = sp81AnyUCS2toASCII(a.dest, a.destLength, &written, src, units, le, a.codePage);
  }
  *a.srcParsed = 2 * written;
  *a.destWritten = written;
  if (n > written) return sp78_SourceCorrupted;
  if (written < units) return sp78_TargetExhausted;
  return replaced ? sp78_CharactersReplaced : sp78_Ok;
}

Result sp78_CallFromUCS2(const Args& a);
Result sp78_CallFromUCS2Swapped(const Args& a);

// UCS-2 of either order into UTF-8 or CESU-8.
Result ucs2ToUtf8(const Args& a, bool cesu8) {
  const bool le = littleEndian(a.srcEncoding);
  const tsp81_UCS2Char* begin = reinterpret_cast<const tsp81_UCS2Char*>(a.src);
  const tsp81_UCS2Char* end = reinterpret_cast<const tsp81_UCS2Char*>(a.src + (a.srcLength & ~1u));
  const tsp81_UCS2Char* at = begin;
  unsigned char* destAt = a.dest;
  const tsp83UTF8_ConversionResult r =
      cesu8 ? sp83CESU8ConvertFromUCS2(begin, end, &at, le, a.dest, a.dest + a.destLength, &destAt)
            : sp83UTF8ConvertFromUCS2(begin, end, &at, le, a.dest, a.dest + a.destLength, &destAt);
  *a.srcParsed = static_cast<std::uint32_t>(reinterpret_cast<const unsigned char*>(at) - a.src);
  *a.destWritten = static_cast<std::uint32_t>(destAt - a.dest);
  return fromUtf8Result(r);
}

Result sp78_CallFromUCS2(const Args& a) {
  return a.destEncoding->EncodingType == kSp77TypeAscii ? ucs2ToAscii(a) : ucs2ToUtf8(a, false);
}
Result sp78_CallFromUCS2Swapped(const Args& a) { return sp78_CallFromUCS2(a); }
Result sp78_CallFromUCS2toCESU8(const Args& a) { return ucs2ToUtf8(a, true); }
Result sp78_CallFromUCS2SwappedtoCESU8(const Args& a) { return ucs2ToUtf8(a, true); }

Result sp78_CallFromUCS2toUCS4(const Args& a) {
  return pump(a, ucs2Reader(a.srcEncoding), ucs4Writer(a.destEncoding));
}
Result sp78_CallFromUCS4toUCS2(const Args& a) {
  return pump(a, ucs4Reader(a.srcEncoding), ucs2Writer(a.destEncoding));
}
Result sp78_CallFromUCS4toAscii(const Args& a) { return pump(a, ucs4Reader(a.srcEncoding), writeAscii); }
Result sp78_CallFromUCS4toUCS4(const Args& a) {
  return pump(a, ucs4Reader(a.srcEncoding), ucs4Writer(a.destEncoding));
}
Result sp78_CallFromUCS4toUTF8(const Args& a) { return pump(a, ucs4Reader(a.srcEncoding), writeUTF8); }
Result sp78_CallFromUCS4toCESU8(const Args& a) { return pump(a, ucs4Reader(a.srcEncoding), writeCESU8); }
Result sp78_CallFromUTF8toUCS4(const Args& a) { return pump(a, readUTF8, ucs4Writer(a.destEncoding)); }
Result sp78_CallFromCESU8toUCS4(const Args& a) { return pump(a, readCESU8, ucs4Writer(a.destEncoding)); }

Result sp78_CallFromUTF8toAscii(const Args& a) {
  // A CESU-8 pair is one character and so one replacement.
  if (a.srcEncoding->EncodingType == kSp77TypeCESU8) return pump(a, readCESU8, writeAsciiReplacing);
  std::uint32_t replaced = 0;
  const Result r = fromUtf8Result(sp83UTF8toASCIICp(a.src, a.srcLength, a.srcParsed, a.dest, a.destLength, '?',
                                                    &replaced, a.destWritten, a.codePage));
  return (r == sp78_Ok && replaced > 0) ? sp78_CharactersReplaced : r;
}

Result utf8ToUcs2(const Args& a, bool cesu8) {
  const bool le = littleEndian(a.destEncoding);
  tsp81_UCS2Char* begin = reinterpret_cast<tsp81_UCS2Char*>(a.dest);
  tsp81_UCS2Char* end = reinterpret_cast<tsp81_UCS2Char*>(a.dest + (a.destLength & ~1u));
  tsp81_UCS2Char* destAt = begin;
  const unsigned char* at = a.src;
  const tsp83UTF8_ConversionResult r =
      cesu8 ? sp83CESU8ConvertToUCS2(a.src, a.src + a.srcLength, &at, begin, end, &destAt, le)
            : sp83UTF8ConvertToUCS2(a.src, a.src + a.srcLength, &at, begin, end, &destAt, le);
  *a.srcParsed = static_cast<std::uint32_t>(at - a.src);
  *a.destWritten = static_cast<std::uint32_t>(reinterpret_cast<unsigned char*>(destAt) - a.dest);
  return fromUtf8Result(r);
}

Result sp78_CallFromUTF8toUCS2(const Args& a) { return utf8ToUcs2(a, false); }
Result sp78_CallFromCESU8toUCS2(const Args& a) { return utf8ToUcs2(a, true); }

// The quick steps below take the common well-formed characters that end a
// run and return false (or 0) for anything else: a bad or cut sequence, or a
// target too small, is left to the character steps, which then give the
// result and position they always gave.

// One supplementary character, four UTF-8 bytes at p (four available), as its
// CESU-8 pair of three-byte surrogate halves at out (six bytes of room).
inline bool supplementaryToCesu8(const unsigned char* p, unsigned char* out) {
  // The four bytes as one word (the processors with SSE2 store the first
  // byte lowest): fewer registers in the loops this is inlined into.
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  // A lead 0xF0-0xF7 and three continuation bytes.
  if ((w & 0xC0C0C0F8u) != 0x808080F0u) return false;
  const std::uint32_t cp = (w & 0x07) << 18 | (w & 0x3F00) << 4 | (w >> 10 & 0xFC0) | (w >> 24 & 0x3F);
  // Below U+10000 (overlong) or beyond U+10FFFF: left to the steps.
  const std::uint32_t c = cp - 0x10000;
  if (c > 0xFFFFF) return false;
  // The halves 0xD800 + (c >> 10) and 0xDC00 + (c & 0x3FF) as three bytes
  // each: 0xED 0xA0-0xAF 0x80-0xBF, then 0xED 0xB0-0xBF 0x80-0xBF.
  out[0] = 0xED;
  out[1] = static_cast<unsigned char>(0xA0 | c >> 16);
  out[2] = static_cast<unsigned char>(0x80 | (c >> 10 & 0x3F));
  out[3] = 0xED;
  out[4] = static_cast<unsigned char>(0xB0 | (c >> 6 & 0x0F));
  out[5] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  return true;
}

// One CESU-8 sequence led by 0xED at p: a surrogate pair becomes its four-byte
// UTF-8 sequence, any other one (a character of U+D000-U+D7FF or a lone low
// half) is copied. Returns the bytes taken, 0 when left to the steps (a high
// half not followed by its low half included); *n gets the bytes written.
inline std::uint32_t edSequenceToUtf8(const unsigned char* p, std::uint32_t avail, unsigned char* out,
                                      std::uint32_t room, std::uint32_t* n) {
  if (avail >= 8 && room >= 4) {
    // The common case, a whole pair, checked as one word (first byte lowest):
    // 0xED 0xA0-0xAF 0x80-0xBF 0xED 0xB0-0xBF 0x80-0xBF.
    std::uint64_t w;
    std::memcpy(&w, p, 8);  // the processors with SSE2 store the first byte lowest
    if (wordIsSurrogatePair(w)) {
      // The halves carry c = U - 0x10000 as 0xA0 | c >> 16, 0x80 | (c >> 10 & 0x3F),
      // then 0xB0 | (c >> 6 & 0x0F), 0x80 | (c & 0x3F): the bits move straight
      // into the four bytes, the plane (c >> 16) + 1 split over the first two.
      const std::uint32_t plane = static_cast<std::uint32_t>(w >> 8 & 0x0F) + 1;
      const std::uint32_t utf8 = (0xF0 | plane >> 2) | (0x80 | (plane & 3) << 4 | (w >> 18 & 0x0F)) << 8 |
                                 (0x80 | (w >> 12 & 0x30) | (w >> 32 & 0x0F)) << 16 | (w >> 40 & 0xFF) << 24;
      std::memcpy(out, &utf8, 4);
      *n = 4;
      return 6;
    }
  }
  if (avail < 3) return 0;
  // Three bytes as one word, first byte lowest: fewer registers in the loops
  // this is inlined into.
  const std::uint32_t a = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                          static_cast<std::uint32_t>(p[2]) << 16;
  if (!wordIsEdSequence(a)) return 0;
  if (!edWordIsHighHalf(a)) {
    if (room < 3) return 0;
    impl::copyShort(out, p, 3);
    *n = 3;
    return 3;
  }
  if (avail < 6 || room < 4) return 0;
  const std::uint32_t b = static_cast<std::uint32_t>(p[3]) | static_cast<std::uint32_t>(p[4]) << 8 |
                          static_cast<std::uint32_t>(p[5]) << 16;
  if (!wordIsLowHalf(b)) return 0;
  // As above, from two words of three bytes.
  const std::uint32_t plane = (a >> 8 & 0x0Fu) + 1;
  out[0] = static_cast<unsigned char>(0xF0 | plane >> 2);
  out[1] = static_cast<unsigned char>(0x80 | (plane & 3) << 4 | (a >> 18 & 0x0Fu));
  out[2] = static_cast<unsigned char>(0x80 | (a >> 12 & 0x30u) | (b >> 8 & 0x0Fu));
  out[3] = static_cast<unsigned char>(b >> 16);
  *n = 4;
  return 6;
}

// Sequences of one to three bytes (but for the surrogate halves a CESU-8
// source may pair) are the same in UTF-8 and CESU-8: the runs of them are
// copied whole, as far as they fit, and the supplementary characters between
// them (four UTF-8 bytes, a CESU-8 pair) converted in the same loop, which
// gives the same bytes as the character steps.
template <bool ToCesu8>
void takeRuns(const Args& a, std::uint32_t* in, std::uint32_t* out) {
  std::size_t i = *in;
  std::size_t o = *out;
  auto special = [](const unsigned char* p, std::size_t avail, unsigned char* to, std::size_t room,
                    std::size_t* written) -> std::size_t {
    if (ToCesu8) {
      if (avail < 4 || room < 6 || !supplementaryToCesu8(p, to)) return 0;
      *written = 6;
      return 4;
    }
    std::uint32_t n = 0;
    const std::uint32_t used = edSequenceToUtf8(p, static_cast<std::uint32_t>(avail), to,
                                                static_cast<std::uint32_t>(room), &n);
    *written = n;
    return used;
  };
  impl::convertPrefix(a.src, a.srcLength, a.dest, a.destLength, !ToCesu8, special, &i, &o);
  *in = static_cast<std::uint32_t>(i);
  *out = static_cast<std::uint32_t>(o);
}

// Sequences of one to three bytes are copied once their structure is checked;
// a four-byte sequence becomes the CESU-8 pair of its supplementary character.
Result utf8ToCesu8(const Args& a, bool runs) {
  std::uint32_t in = 0;
  std::uint32_t out = 0;
  Result r = sp78_Ok;
  while (in < a.srcLength) {
    if (runs) {
      takeRuns<true>(a, &in, &out);
      if (in == a.srcLength) break;
      // Locals: the stores through dest may alias the arguments.
      const unsigned char* const src = a.src;
      unsigned char* const dest = a.dest;
      const std::uint32_t srcLength = a.srcLength;
      const std::uint32_t destLength = a.destLength;
      const std::uint32_t start = in;
      for (;;) {
        if (srcLength - in >= 4 && destLength - out >= 6 && supplementaryToCesu8(src + in, dest + out)) {
          in += 4;
          out += 6;
        } else if (srcLength - in >= 2 && destLength - out >= 1 && src[in] < 0x80 && src[in + 1] >= 0xF0) {
          // One ASCII byte between such characters, as a blank between emoji.
          dest[out++] = src[in++];
        } else {
          break;
        }
      }
      if (in != start) continue;
    }
    unsigned size = 0;
    std::uint32_t v = 0;
    r = readSequence(a.src + in, a.srcLength - in, &v, &size);
    if (r != sp78_Ok) break;
    std::uint32_t n = 0;
    if (size <= 3) {
      if (a.destLength - out < size) {
        r = sp78_TargetExhausted;
        break;
      }
      impl::copyShort(a.dest + out, a.src + in, size);
      n = size;
    } else if (size == 4 && v >= 0x10000 && v <= 0x10FFFF) {
      r = writeCESU8(v, a.dest + out, a.destLength - out, &n, nullptr);
      if (r != sp78_Ok) break;
    } else {
      r = sp78_SourceCorrupted;
      break;
    }
    in += size;
    out += n;
  }
  *a.srcParsed = in;
  *a.destWritten = out;
  return r;
}

// A CESU-8 pair becomes one four-byte sequence; every other sequence of one to
// three bytes (unpaired surrogates included, as from UCS-2) is copied. A high
// surrogate at the very end may be the first half of a pair: SourceExhausted.
Result cesu8ToUtf8(const Args& a, bool runs) {
  std::uint32_t in = 0;
  std::uint32_t out = 0;
  Result r = sp78_Ok;
  while (in < a.srcLength) {
    if (runs) {
      takeRuns<false>(a, &in, &out);
      if (in == a.srcLength) break;
      // Locals: the stores through dest may alias the arguments.
      const unsigned char* const src = a.src;
      unsigned char* const dest = a.dest;
      const std::uint32_t srcLength = a.srcLength;
      const std::uint32_t destLength = a.destLength;
      const std::uint32_t start = in;
      std::uint32_t used = 0;
      std::uint32_t n = 0;
      for (;;) {
        if ((used = edSequenceToUtf8(src + in, srcLength - in, dest + out, destLength - out, &n)) != 0) {
          in += used;
          out += n;
        } else if (srcLength - in >= 2 && destLength - out >= 1 && src[in] < 0x80 && src[in + 1] == 0xED) {
          // One ASCII byte between such sequences, as a blank between emoji.
          dest[out++] = src[in++];
        } else {
          break;
        }
      }
      if (in != start) continue;
    }
    unsigned size = 0;
    std::uint32_t v = 0;
    r = readSequence(a.src + in, a.srcLength - in, &v, &size);
    if (r != sp78_Ok) break;
    if (size > 3) {
      r = sp78_SourceCorrupted;
      break;
    }
    std::uint32_t used = size;
    std::uint32_t cp = 0;
    bool pair = false;
    if (isHighSurrogate(v)) {
      if (in + size == a.srcLength) {
        r = sp78_SourceExhausted;
        break;
      }
      unsigned size2 = 0;
      std::uint32_t low = 0;
      r = readSequence(a.src + in + size, a.srcLength - in - size, &low, &size2);
      if (r != sp78_Ok) break;
      if (size2 == 3 && isLowSurrogate(low)) {
        cp = ::support::UC::combineSurrogates(v, low);
        used = 6;
        pair = true;
      }
    }
    std::uint32_t n = size;
    if (pair) {
      r = writeUTF8(cp, a.dest + out, a.destLength - out, &n, nullptr);
      if (r != sp78_Ok) break;
    } else {
      if (a.destLength - out < size) {
        r = sp78_TargetExhausted;
        break;
      }
      impl::copyShort(a.dest + out, a.src + in, size);
    }
    in += used;
    out += n;
  }
  *a.srcParsed = in;
  *a.destWritten = out;
  return r;
}

Result sp78_CallFromUTF8toCESU8(const Args& a) { return utf8ToCesu8(a, true); }
Result sp78_CallFromCESU8toUTF8(const Args& a) { return cesu8ToUtf8(a, true); }

using Converter = Result (*)(const Args&);

// Rows: source; columns: target; both in matrix index order.
const Converter kMatrix[7][7] = {
    {sp78_CallFromSame, sp78_CallFromAsciiToUCS2, sp78_CallFromAsciiToUCS2, sp78_CallFromAsciiToUTF8,
     sp78_CallFromAsciiToUCS4, sp78_CallFromAsciiToUCS4, sp78_CallFromAsciiToUTF8},
    {sp78_CallFromUCS2, sp78_CallFromSameUCS2, sp78_CallFromSwapped, sp78_CallFromUCS2, sp78_CallFromUCS2toUCS4,
     sp78_CallFromUCS2toUCS4, sp78_CallFromUCS2toCESU8},
    {sp78_CallFromUCS2Swapped, sp78_CallFromSwapped, sp78_CallFromSameUCS2, sp78_CallFromUCS2Swapped,
     sp78_CallFromUCS2toUCS4, sp78_CallFromUCS2toUCS4, sp78_CallFromUCS2SwappedtoCESU8},
    {sp78_CallFromUTF8toAscii, sp78_CallFromUTF8toUCS2, sp78_CallFromUTF8toUCS2, sp78_CallFromSame,
     sp78_CallFromUTF8toUCS4, sp78_CallFromUTF8toUCS4, sp78_CallFromUTF8toCESU8},
    {sp78_CallFromUCS4toAscii, sp78_CallFromUCS4toUCS2, sp78_CallFromUCS4toUCS2, sp78_CallFromUCS4toUTF8,
     sp78_CallFromUCS4toUCS4, sp78_CallFromUCS4toUCS4, sp78_CallFromUCS4toCESU8},
    {sp78_CallFromUCS4toAscii, sp78_CallFromUCS4toUCS2, sp78_CallFromUCS4toUCS2, sp78_CallFromUCS4toUTF8,
     sp78_CallFromUCS4toUCS4, sp78_CallFromUCS4toUCS4, sp78_CallFromUCS4toCESU8},
    {sp78_CallFromUTF8toAscii, sp78_CallFromCESU8toUCS2, sp78_CallFromCESU8toUCS2, sp78_CallFromCESU8toUTF8,
     sp78_CallFromCESU8toUCS4, sp78_CallFromCESU8toUCS4, sp78_CallFromSame},
};

}  // namespace

t_sp78ConversionResult impl::sp78convertUtf8Cesu8(bool toCesu8, bool runs, void* dest, std::uint32_t destLength,
                                                  std::uint32_t* destWritten, const void* src,
                                                  std::uint32_t srcLength, std::uint32_t* srcParsed) {
  const Args args{toCesu8 ? sp77encodingUTF8 : sp77encodingCESU8,
                  static_cast<const unsigned char*>(src),
                  srcLength,
                  srcParsed,
                  toCesu8 ? sp77encodingCESU8 : sp77encodingUTF8,
                  static_cast<unsigned char*>(dest),
                  destLength,
                  destWritten,
                  nullptr};
  return toCesu8 ? utf8ToCesu8(args, runs) : cesu8ToUtf8(args, runs);
}

int sp78getConvertFuncIndex(const tsp77encoding* encoding) {
  if (!encoding) return -1;
  switch (encoding->EncodingType) {
    case kSp77TypeAscii: return 0;
    case kSp77TypeUCS2: return 1;
    case kSp77TypeUCS2Swapped: return 2;
    case kSp77TypeUTF8: return 3;
    case kSp77TypeUCS4: return 4;
    case kSp77TypeUCS4Swapped: return 5;
    case kSp77TypeCESU8: return 6;
    default: return -1;
  }
}

const char* sp78errString(t_sp78ConversionResult result) {
  switch (result) {
    case sp78_Ok: return "Ok";
    case sp78_SourceExhausted: return "SourceExhausted";
    case sp78_SourceCorrupted: return "SourceCorrupted";
    case sp78_TargetExhausted: return "TargetExhausted";
    case sp78_TargetNotTerminated: return "TargetNotTerminated";
    case sp78_BadSourceEncoding: return "BadSourceEncoding";
    case sp78_BadTargetEncoding: return "BadTargetEncoding";
    case sp78_NullArgument: return "NullArgument";
    case sp78_CharactersReplaced: return "CharactersReplaced";
  }
  return "Unknown";
}

t_sp78ConversionResult sp78convertStringCp(const tsp77encoding* destEncoding, void* destBuffer,
                                           std::uint32_t destLength, std::uint32_t* destWritten,
                                           bool addZeroTerminator, const tsp77encoding* srcEncoding,
                                           const void* srcBuffer, std::uint32_t srcLength,
                                           std::uint32_t* srcParsed, const tsp81_CodePage* codePage) {
  std::uint32_t written = 0;
  std::uint32_t parsed = 0;
  if (destWritten) *destWritten = 0;
  if (srcParsed) *srcParsed = 0;
  if (!destEncoding || !srcEncoding || !destWritten || !srcParsed || (!srcBuffer && srcLength != 0) ||
      !destBuffer) {
    return sp78_NullArgument;
  }
  if (destLength == 0) return sp78_TargetExhausted;
  const int srcIndex = sp78getConvertFuncIndex(srcEncoding);
  if (srcIndex < 0 || !sp77isValidEncoding(srcEncoding)) return sp78_BadSourceEncoding;
  const int destIndex = sp78getConvertFuncIndex(destEncoding);
  if (destIndex < 0 || !sp77isValidEncoding(destEncoding)) return sp78_BadTargetEncoding;

  bool partialCut = false;
  bool replaced = false;
  unsigned char* dest = static_cast<unsigned char*>(destBuffer);
  if (srcLength != 0) {
    std::uint32_t complete = srcLength;
    partialCut = srcEncoding->stringComplete(srcBuffer, srcLength, &complete) != 0;
    const Args args{srcEncoding, static_cast<const unsigned char*>(srcBuffer), complete, &parsed,
                    destEncoding, dest, destLength, &written, codePage};
    const Result r = kMatrix[srcIndex][destIndex](args);
    *destWritten = written;
    *srcParsed = parsed;
    if (r == sp78_CharactersReplaced) {
      replaced = true;
    } else if (r != sp78_Ok) {
      return r;
    }
  }
  if (addZeroTerminator) {
    const std::uint32_t t = static_cast<std::uint32_t>(destEncoding->terminatorSize);
    bool alreadyTerminated = written > t;
    for (std::uint32_t i = 0; alreadyTerminated && i < t; ++i) {
      alreadyTerminated = dest[written - 1 - i] == 0;
    }
    if (!alreadyTerminated) {
      if (destLength - written < t) return sp78_TargetNotTerminated;
      std::memset(dest + written, 0, t);
      written += t;
      *destWritten = written;
    }
  }
  if (partialCut) return sp78_SourceExhausted;
  return replaced ? sp78_CharactersReplaced : sp78_Ok;
}

t_sp78ConversionResult sp78convertString(const tsp77encoding* destEncoding, void* destBuffer,
                                         std::uint32_t destLength, std::uint32_t* destWritten,
                                         bool addZeroTerminator, const tsp77encoding* srcEncoding,
                                         const void* srcBuffer, std::uint32_t srcLength,
                                         std::uint32_t* srcParsed) {
  return sp78convertStringCp(destEncoding, destBuffer, destLength, destWritten, addZeroTerminator, srcEncoding,
                             srcBuffer, srcLength, srcParsed, sp81GetCodePage());
}

t_sp78ConversionResult sp78convertBuffer(const tsp77encoding* destEncoding, void* destBuffer,
                                         std::uint32_t destLength, std::uint32_t* destWritten,
                                         const tsp77encoding* srcEncoding, const void* srcBuffer,
                                         std::uint32_t srcLength, std::uint32_t* srcParsed) {
  return sp78convertString(destEncoding, destBuffer, destLength, destWritten, false, srcEncoding, srcBuffer,
                           srcLength, srcParsed);
}

t_sp78ConversionResult sp78convertBufferCp(const tsp77encoding* destEncoding, void* destBuffer,
                                           std::uint32_t destLength, std::uint32_t* destWritten,
                                           const tsp77encoding* srcEncoding, const void* srcBuffer,
                                           std::uint32_t srcLength, std::uint32_t* srcParsed,
                                           const tsp81_CodePage* codePage) {
  return sp78convertStringCp(destEncoding, destBuffer, destLength, destWritten, false, srcEncoding, srcBuffer,
                             srcLength, srcParsed, codePage);
}

}  // namespace legacy
}  // namespace support
