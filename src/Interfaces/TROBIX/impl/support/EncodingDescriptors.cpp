/*
 * Builds one constant table of function pointers per encoding and hands the tables out through
 * exported pointers. A caller picks a descriptor by name or through get_legacy_encoding, then
 * calls its operations without knowing the encoding. Single-byte operations work on plain bytes
 * and are shared with UTF-8 and CESU-8 where an ASCII character is one byte; UCS-2 and UCS-4 use
 * templates over unit size and byte order, which pass conversion and filling to the sp81 routines.
 * Writing operations take the output position and the bytes left by pointer and move both
 * together, so calls can be chained on one buffer. No state is kept between calls.
 */
#include "Interfaces/TROBIX/impl/support/EncodingDescriptors.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Interfaces/TROBIX/impl/support/Ucs2Routines.hpp"
#include "Interfaces/TROBIX/impl/support/Utf8Routines.hpp"

namespace support {
namespace legacy {

namespace {

const char* const kEncodingClassName = "sp77_Encoding";
// The marker is the address of the name pointer, not the text. Every descriptor stores this same
// address, and sp77isValidEncoding compares against it.
const char* const* const kEncodingClass = &kEncodingClassName;

// As a length this means "read up to the terminator", so the buffer must then contain one.
constexpr std::uint32_t kUnlimited = 0xFFFFFFFFu;

// ---- Single-byte forms (ASCII; fills, pads and tests also for UTF-8 and CESU-8) ----

int sp77_AsciiAsciiCopy(void** target, std::uint32_t* remaining, const char* literal,
                        std::uint32_t literalLength) {
  // A literal that is too long is cut and still counts as success: "abc" with 2 bytes left writes
  // "ab". Cutting is harmless because each character is one byte.
  const std::uint32_t n = std::min(literalLength, *remaining);
  // An empty literal lands here as well as a full buffer, so both return 1.
  if (n == 0) return 1;
  std::memcpy(*target, literal, n);
  *target = static_cast<char*>(*target) + n;
  *remaining -= n;
  return 0;
}

// The unnamed flag can be ignored because bytes and characters are the same count here. Any byte
// is accepted, so the result is always 0 and neither corrupted nor exhausted is ever set.
int sp77_AsciiStringInfo(const void* buffer, std::uint32_t length, bool, std::uint32_t* charLength,
                         std::uint32_t* byteLength, bool* isTerminated, bool* isCorrupted,
                         bool* isExhausted) {
  const char* p = static_cast<const char*>(buffer);
  std::uint32_t n;
  bool terminated;
  if (length == kUnlimited) {
    n = static_cast<std::uint32_t>(std::strlen(p));
    terminated = true;
  } else {
    // The search is bounded by length, so the text needs no terminator. The bytes a b 0 c with
    // length 4 give 2 and terminated; a b c with length 3 gives 3 and not terminated.
    const void* zero = std::memchr(p, 0, length);
    terminated = zero != nullptr;
    n = terminated ? static_cast<std::uint32_t>(static_cast<const char*>(zero) - p) : length;
  }
  *charLength = n;
  *byteLength = n;
  *isTerminated = terminated;
  *isCorrupted = false;
  *isExhausted = false;
  return 0;
}

// No byte can be part of a longer character, so the whole length is complete and the buffer is not
// read.
int sp77_AsciiStringComplete(const void*, std::uint32_t length, std::uint32_t* completeLength) {
  *completeLength = length;
  return 0;
}

// Treats count as a number of bytes. For UTF-8 and CESU-8 that equals a number of characters only
// while padChar is in the ASCII range.
void sp77_AsciiFillString(void** target, std::uint32_t* remaining, std::uint32_t count, char padChar) {
  const std::uint32_t n = std::min(count, *remaining);
  std::memset(*target, static_cast<unsigned char>(padChar), n);
  *target = static_cast<char*>(*target) + n;
  *remaining -= n;
}

// Scans backwards from the end; n < length is tested first, so the index never drops below zero.
// "ab" followed by two blanks gives 2, and a text made only of pads gives its full length.
std::uint32_t sp77_AsciiCountPads(const void* buffer, std::uint32_t length, char padChar) {
  const char* p = static_cast<const char*>(buffer);
  std::uint32_t n = 0;
  while (n < length && p[length - 1 - n] == padChar) ++n;
  return n;
}

bool isAscii7(unsigned v) { return v < 0x80; }
bool isBlank(unsigned v) { return v == 0x20 || v == 0x09; }
// The range 0x09 to 0x0D covers tab, line feed, vertical tab, form feed and carriage return.
bool isSpace(unsigned v) { return v == 0x20 || (v >= 0x09 && v <= 0x0D); }
// The bound must come first: std::iscntrl is defined only for unsigned char values and EOF, while
// UCS-4 units can be far larger. Its answer follows the current C locale.
bool isControl(unsigned v) { return v <= 0xFF && std::iscntrl(static_cast<int>(v)) != 0; }

// Reading as unsigned char keeps 0xE9 at 233; a signed char could turn it negative and upset the
// range tests.
unsigned byteAt(const void* c) { return *static_cast<const unsigned char*>(c); }
// In UTF-8 this sees just the first byte of a character, which is enough: the lead byte of a
// multi-byte character is 0x80 or above.
int sp77_AsciiIsAscii7(const void* c) { return isAscii7(byteAt(c)); }
int sp77_AsciiIsBlank(const void* c) { return isBlank(byteAt(c)); }
int sp77_AsciiIsSpace(const void* c) { return isSpace(byteAt(c)); }
int sp77_AsciiIsControl(const void* c) { return isControl(byteAt(c)); }

// ---- Fixed-width Unicode forms, by unit size and byte order ----

template <int Size, bool LE>
unsigned unitAt(const void* p) {
  return Size == 2 ? impl::loadUnit(p, LE) : impl::loadUnit4(p, LE);
}

// The character tests hold only for a unit whose upper bytes are all zero.
template <int Size, bool LE>
int testAscii7(const void* c) { return unitAt<Size, LE>(c) <= 0xFF && isAscii7(unitAt<Size, LE>(c)); }
template <int Size, bool LE>
int testBlank(const void* c) { return unitAt<Size, LE>(c) <= 0xFF && isBlank(unitAt<Size, LE>(c)); }
template <int Size, bool LE>
int testSpace(const void* c) { return unitAt<Size, LE>(c) <= 0xFF && isSpace(unitAt<Size, LE>(c)); }
template <int Size, bool LE>
int testControl(const void* c) { return unitAt<Size, LE>(c) <= 0xFF && isControl(unitAt<Size, LE>(c)); }

template <int Size, bool LE>
int unicodeAsciiCopy(void** target, std::uint32_t* remaining, const char* literal, std::uint32_t literalLength) {
  // Counts whole units only. With 5 bytes left and Size 2 there is room for 2 units, so "abc"
  // becomes "ab" and 1 byte stays unused.
  const std::uint32_t room = *remaining / Size;
  std::uint32_t written = 0;
  const unsigned char* src = reinterpret_cast<const unsigned char*>(literal);
  if (Size == 2) {
    sp81ASCIItoUCS2(static_cast<tsp81_UCS2Char*>(*target), room, LE, &written, src, literalLength);
  } else {
    sp81ASCIItoUCS4(static_cast<tsp81_UCS4Char*>(*target), room, LE, &written, src, literalLength);
  }
  // Success is judged by the units written, not by the converter's return value. A shortened copy
  // therefore succeeds, and only one that wrote nothing fails.
  if (written == 0) return 1;
  *target = static_cast<char*>(*target) + Size * std::size_t(written);
  *remaining -= Size * written;
  return 0;
}

// Looks at the length alone. For Size 4, a length of 7 gives 4 complete bytes and returns 1 for
// the 3 left over.
template <int Size>
int unicodeStringComplete(const void*, std::uint32_t length, std::uint32_t* completeLength) {
  *completeLength = length - length % Size;
  return length % Size != 0 ? 1 : 0;
}

template <int Size, bool LE>
void unicodeFillString(void** target, std::uint32_t* remaining, std::uint32_t count, char padChar) {
  // Target and remaining go down as pointers, so the called routine does the advancing.
  if (Size == 2) {
    sp81UCS2FillString(target, remaining, count, padChar, LE);
  } else {
    sp81UCS4FillString(target, remaining, count, padChar, LE);
  }
}

template <int Size, bool LE>
std::uint32_t unicodeCountPads(const void* buffer, std::uint32_t length, char padChar) {
  const unsigned char* p = static_cast<const unsigned char*>(buffer);
  // Without the cast, a pad such as 0xE9 could be sign-extended and never match the unit 0x00E9.
  const unsigned pad = static_cast<unsigned char>(padChar);
  // A partial unit at the end is dropped before counting, and a buffer shorter than one unit
  // yields 0.
  std::uint32_t units = length / Size;
  std::uint32_t n = 0;
  while (n < units && unitAt<Size, LE>(p + std::size_t(units - 1 - n) * Size) == pad) ++n;
  return n;
}

// Unlike the other copies this one is all or nothing, because a byte above 0x7F grows to two: 0xE9
// becomes C3 A9. On refusal the target and remaining keep their values.
int sp77_UTF8AsciiCopy(void** target, std::uint32_t* remaining, const char* literal,
                       std::uint32_t literalLength) {
  std::uint32_t parsed = 0;
  std::uint32_t written = 0;
  const tsp83UTF8_ConversionResult r =
      sp83UTF8fromASCII(reinterpret_cast<const unsigned char*>(literal), literalLength, &parsed,
                        static_cast<unsigned char*>(*target), *remaining, &written);
  // A literal that does not fit whole is refused: cutting it could leave the
  // output ending in half a character.
  if (r != sp83UTF8Convert_Success) return 1;
  *target = static_cast<char*>(*target) + written;
  *remaining -= written;
  return 0;
}

// ---- Character tables ----

constexpr tsp77charTable kAsciiChars = {
    {0, {0}}, {1, {0x00}}, {1, {0x0A}}, {1, {0x0D}}, {1, {0x20}}, {1, {0x1A}}};
// Entries follow the field order of tsp77charTable: indicator, terminator, nl, cr, blank, dosEOF.
// CESU-8 uses this table too.
constexpr tsp77charTable kUTF8Chars = {
    {3, {0xEF, 0xBB, 0xBF}}, {1, {0x00}}, {1, {0x0A}}, {1, {0x0D}}, {1, {0x20}}, {1, {0x1A}}};
// The explicit byte counts matter because zero bytes are part of these characters.
constexpr tsp77charTable kUCS2Chars = {{2, {0xFE, 0xFF}}, {2, {0x00, 0x00}}, {2, {0x00, 0x0A}},
                                       {2, {0x00, 0x0D}}, {2, {0x00, 0x20}}, {2, {0x00, 0x1A}}};
constexpr tsp77charTable kUCS2SwappedChars = {{2, {0xFF, 0xFE}}, {2, {0x00, 0x00}}, {2, {0x0A, 0x00}},
                                              {2, {0x0D, 0x00}}, {2, {0x20, 0x00}}, {2, {0x1A, 0x00}}};
// Both UCS-4 marks are the UCS-2 mark bytes followed by two zero bytes; kept
// as the descriptors always stored them.
constexpr tsp77charTable kUCS4Chars = {
    {4, {0xFE, 0xFF, 0x00, 0x00}}, {4, {0x00, 0x00, 0x00, 0x00}}, {4, {0x00, 0x00, 0x00, 0x0A}},
    {4, {0x00, 0x00, 0x00, 0x0D}}, {4, {0x00, 0x00, 0x00, 0x20}}, {4, {0x00, 0x00, 0x00, 0x1A}}};
constexpr tsp77charTable kUCS4SwappedChars = {
    {4, {0xFF, 0xFE, 0x00, 0x00}}, {4, {0x00, 0x00, 0x00, 0x00}}, {4, {0x0A, 0x00, 0x00, 0x00}},
    {4, {0x0D, 0x00, 0x00, 0x00}}, {4, {0x20, 0x00, 0x00, 0x00}}, {4, {0x1A, 0x00, 0x00, 0x00}}};

// ---- The descriptors ----

const tsp77encoding encodingAscii = {
    kEncodingClass, "encodingAscii", kSp77TypeAscii, sp77_AsciiAsciiCopy, sp77_AsciiStringInfo,
    sp77_AsciiStringComplete, sp77_AsciiFillString, sp77_AsciiCountPads, sp77_AsciiIsAscii7,
    sp77_AsciiIsBlank, sp77_AsciiIsSpace, sp77_AsciiIsControl, 1, 1, &kAsciiChars};

// Size and LE are given once and reach every templated operation, so they cannot disagree within a
// descriptor. The info routine and the table come from the caller and must suit the same Size and
// byte order.
template <int Size, bool LE>
constexpr tsp77encoding unicodeDescriptor(const char* name, int type, sp77StringInfoFn info,
                                          const tsp77charTable* chars) {
  // The values are positional. The four character tests share one type, so swapping two of them
  // would still compile.
  return tsp77encoding{kEncodingClass,           name,
                       type,                     unicodeAsciiCopy<Size, LE>,
                       info,                     unicodeStringComplete<Size>,
                       unicodeFillString<Size, LE>, unicodeCountPads<Size, LE>,
                       testAscii7<Size, LE>,     testBlank<Size, LE>,
                       testSpace<Size, LE>,      testControl<Size, LE>,
                       Size,                     Size,
                       chars};
}

const tsp77encoding encodingUCS2 =
    unicodeDescriptor<2, false>("encodingUCS2", kSp77TypeUCS2, sp81UCS2StringInfo, &kUCS2Chars);
const tsp77encoding encodingUCS2Swapped = unicodeDescriptor<2, true>(
    "encodingUCS2Swapped", kSp77TypeUCS2Swapped, sp81UCS2StringInfo, &kUCS2SwappedChars);
const tsp77encoding encodingUCS4 =
    unicodeDescriptor<4, false>("encodingUCS4", kSp77TypeUCS4, sp81UCS4StringInfo, &kUCS4Chars);
const tsp77encoding encodingUCS4Swapped = unicodeDescriptor<4, true>(
    "encodingUCS4Swapped", kSp77TypeUCS4Swapped, sp81UCS4StringInfo, &kUCS4SwappedChars);

// The fixed size 0 marks a variable-length encoding, while the terminator is still one byte.
const tsp77encoding encodingUTF8 = {
    kEncodingClass, "encodingUTF8", kSp77TypeUTF8, sp77_UTF8AsciiCopy, sp83UTF8StringInfo,
    sp83UTF8StringComplete, sp77_AsciiFillString, sp77_AsciiCountPads, sp77_AsciiIsAscii7,
    sp77_AsciiIsBlank, sp77_AsciiIsSpace, sp77_AsciiIsControl, 0, 1, &kUTF8Chars};

// Differs from encodingUTF8 only in name and type code. Measuring is shared, so a surrogate pair
// stored as two three-byte sequences counts as two characters.
const tsp77encoding encodingCESU8 = {
    kEncodingClass, "encodingCESU8", kSp77TypeCESU8, sp77_UTF8AsciiCopy, sp83UTF8StringInfo,
    sp83UTF8StringComplete, sp77_AsciiFillString, sp77_AsciiCountPads, sp77_AsciiIsAscii7,
    sp77_AsciiIsBlank, sp77_AsciiIsSpace, sp77_AsciiIsControl, 0, 1, &kUTF8Chars};

}  // namespace

const tsp77encoding* const sp77encodingAscii = &encodingAscii;
const tsp77encoding* const sp77encodingUCS2 = &encodingUCS2;
const tsp77encoding* const sp77encodingUCS2Swapped = &encodingUCS2Swapped;
const tsp77encoding* const sp77encodingUTF8 = &encodingUTF8;
const tsp77encoding* const sp77encodingUCS4 = &encodingUCS4;
const tsp77encoding* const sp77encodingUCS4Swapped = &encodingUCS4Swapped;
const tsp77encoding* const sp77encodingCESU8 = &encodingCESU8;
// Both native pointers are bound to the little-endian descriptors.
const tsp77encoding* const sp77encodingUCS2Native = &encodingUCS2Swapped;
const tsp77encoding* const sp77encodingUCS4Native = &encodingUCS4Swapped;

bool sp77isValidEncoding(const tsp77encoding* encoding) {
  // A copied descriptor still passes because the marker address is copied with it.
  return encoding != nullptr && encoding->encodingClass == kEncodingClass;
}

const tsp77encoding* sp77nativeUnicodeEncoding() { return sp77encodingUCS2Native; }

int sp77charMove(void* buffer, std::uint32_t bufferLength, const tsp77charConst& charConst) {
  // The sign is checked before the cast, since a negative count would turn into a huge unsigned
  // one.
  if (charConst.byteCount <= 0 || bufferLength < std::uint32_t(charConst.byteCount)) return 0;
  std::memcpy(buffer, charConst.bytes, std::size_t(charConst.byteCount));
  return charConst.byteCount;
}

// A constant with no bytes, such as the ASCII indicator, equals any buffer, even an empty one. To
// detect a byte-order mark, check byteCount as well.
bool sp77charIsEqual(const tsp77charConst& charConst, const void* buffer, std::uint32_t bufferLength) {
  if (bufferLength < std::uint32_t(charConst.byteCount)) return false;
  return std::memcmp(buffer, charConst.bytes, std::size_t(charConst.byteCount)) == 0;
}

// These numbers are not the EncodingType codes: UTF-8 is 4 here but has type 22. Callers must be
// ready for null.
const tsp77encoding* get_legacy_encoding(int charEncoding) {
  switch (charEncoding) {
    case 1: return sp77encodingAscii;
    case 2: return sp77encodingUCS2;
    case 3: return sp77encodingUCS2Swapped;
    case 4: return sp77encodingUTF8;
    case 5: return sp77encodingCESU8;
    case 8: return sp77encodingUCS4;
    case 9: return sp77encodingUCS4Swapped;
    default: return nullptr;
  }
}

}  // namespace legacy
}  // namespace support
