#pragma once
// Buffer-to-buffer converters between UTF-8 and UTF-16 (native order, or as
// byte pairs in either order), UCS-4 and an 8-bit form holding U+0000-U+00FF,
// and a counter of the characters and bytes of UTF-8 text.
//
// Every converter reads the half-open source [srcBeg, srcEnd), writes into the
// half-open target [destBeg, destEnd), converts whole characters only, and on
// return sets srcAt and destAt to how far it got: the first character not
// converted, and the end of what was written. When the target is too small,
// srcAt stays on the character that did not fit, so a call with more room can
// resume from there. Nothing allocates or throws; all functions are
// reentrant.
//
// The encoders write the early UTF-8 form of up to six bytes (values up to
// 0x7FFFFFFF, surrogates encoded like any value). The decoders accept only
// well-formed UTF-8: shortest form, continuation bytes 0x80-0xBF, no encoded
// surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <cstdint>

namespace viz {
namespace UC {

typedef std::uint8_t utf8;
typedef std::uint16_t utf16;
typedef std::uint16_t ucs2;
typedef std::uint32_t ucs4;
// The platform's char, a signed 8-bit type on the target; bytes 0x80-0xFF
// stand for U+0080-U+00FF whatever the sign.
typedef char ascii;

// One UTF-16 unit as two bytes in a stated order.
struct usc2_bytes {
  std::uint8_t c_[2];
};

enum ConversionResult {
  Success = 0,          // the whole source was converted
  SourceExhausted = 1,  // the source ends inside a character; srcAt is at its start
  SourceCorrupted = 2,  // srcAt is at input that is not valid, or cannot be written
  TargetExhausted = 3   // the next character does not fit; srcAt is at it
};

namespace impl {

// Length of the UTF-8 sequence a lead byte begins: 1 for 0x00-0x7F, 0 for
// 0x80-0xBF (not a lead byte), 2 for 0xC0-0xDF, 3 for 0xE0-0xEF, 4 for
// 0xF0-0xF7, 5 for 0xF8-0xFB, 6 for 0xFC-0xFF.
extern const std::uint8_t UTF8_element_size[256];
// Indexed by sequence length 1-6: the marker bits of the lead byte.
extern const std::uint8_t UTF8_leading_byte_mark[7];
// Indexed by sequence length 1-6: the sum of the lead and continuation
// markers, subtracted once after the bytes are added up with shifts of 6.
extern const std::uint32_t UTF8_offsets[7];

// Bytes of the early UTF-8 form of value (below 0x80000000): 1 to 6.
unsigned UTF8_encoded_length(ucs4 value) noexcept;
// Writes value at out, which must hold `length` = UTF8_encoded_length(value)
// bytes.
void UTF8_encode(ucs4 value, unsigned length, utf8* out) noexcept;

}  // namespace impl

// UTF-16 in native order to UTF-8. A surrogate pair becomes one 4-byte
// character; an unpaired surrogate is written as its own 3-byte value. A high
// surrogate as the last unit gives SourceExhausted (it may be completed by
// the caller's next unit).
ConversionResult convertFromUTF16(const utf16* srcBeg, const utf16* srcEnd, const utf16*& srcAt,
                                  utf8* destBeg, utf8* destEnd, utf8*& destAt) noexcept;

// As convertFromUTF16 over byte pairs: srcSwapped false reads them
// big-endian (high byte first), true little-endian.
ConversionResult kernelConvertFromUTF16(const usc2_bytes* srcBeg, const usc2_bytes* srcEnd,
                                        const usc2_bytes*& srcAt, bool srcSwapped, utf8* destBeg,
                                        utf8* destEnd, utf8*& destAt) noexcept;

// UTF-8 to UTF-16 in native order; characters above U+FFFF become surrogate
// pairs. Malformed input gives SourceCorrupted at the start of the character,
// a sequence cut off by the source end SourceExhausted at its start.
ConversionResult convertToUTF16(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                                utf16* destBeg, utf16* destEnd, utf16*& destAt) noexcept;

// As convertToUTF16 into byte pairs: destSwapped false writes them
// big-endian, true little-endian.
ConversionResult kernelConvertToUTF16(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                                      usc2_bytes* destBeg, usc2_bytes* destEnd, usc2_bytes*& destAt,
                                      bool destSwapped) noexcept;

// UCS-4 to UTF-8 in one to six bytes. A value of 0x80000000 or more has no
// encoding: SourceCorrupted at it.
ConversionResult convertFromUCS4(const ucs4* srcBeg, const ucs4* srcEnd, const ucs4*& srcAt,
                                 utf8* destBeg, utf8* destEnd, utf8*& destAt) noexcept;

// UTF-8 to UCS-4, with the errors of convertToUTF16.
ConversionResult convertToUCS4(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                               ucs4* destBeg, ucs4* destEnd, ucs4*& destAt) noexcept;

// 8-bit (U+0000-U+00FF) to UTF-8: one byte below 0x80, else two.
ConversionResult convertFromASCII(const ascii* srcBeg, const ascii* srcEnd, const ascii*& srcAt,
                                  utf8* destBeg, utf8* destEnd, utf8*& destAt) noexcept;

// UTF-8 to 8-bit. A character of U+0100 or more is written as replaceChar and
// counted in replaceCount (which starts at 0); with replaceChar 0 it gives
// SourceCorrupted at the character instead. Malformed input gives
// SourceCorrupted at the offending byte (the lead byte, or the first bad
// continuation byte); a sequence cut off by the source end also gives
// SourceCorrupted, at its lead byte.
ConversionResult convertToASCII(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                                ascii* destBeg, ascii* destEnd, ascii*& destAt, char replaceChar,
                                std::size_t& replaceCount) noexcept;

// Counts the characters (charCountUTF8) and bytes (byteLength) of UTF-8 text
// up to the source end or a NUL character, whichever comes first. Malformed
// input gives SourceCorrupted, a cut-off sequence SourceExhausted; srcAt and
// the counts then stop before the offending character.
ConversionResult bytelen(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                         std::size_t& charCountUTF8, std::size_t& byteLength) noexcept;

}  // namespace UC
}  // namespace viz
