/*
 * Writes ALPHANUM fields into character host buffers. Each output first lets readAlphanumText
 * split the field into flags and text and, for a short numeric value, build the zero-padded form
 * on the stack. The resulting character range then goes to the writers inherited from the string
 * translator, which encode, terminate and truncate it. The ASCII, UTF-8 and UCS-4 writers also
 * receive the declared length from the flags byte, the UCS-2 writer does not. The read position
 * lives in the caller's offset, so a value can be fetched in pieces by passing the same variable
 * again.
 */
#include "Interfaces/TROBIX/impl/conversion/AlphanumTranslator.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/LengthPrefixedValue.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

constexpr const char* kModule = "AlphanumTranslator";
constexpr unsigned char kNumeric = 0x80;
// The low seven bits also fix the size of the padding buffer: 0x86 & 0x7F gives 6, and no flags
// byte can give more than 127.
constexpr unsigned char kDeclaredLengthMask = 0x7F;

// The text the character outputs read, built on the stack: a numeric value
// padded with leading zeros lives in `padded`, any other points into the
// field. A field without its flags byte reads as an empty text of declared
// length 0; a numeric text longer than its declared length is kept whole,
// since cutting it would lose digits.
struct AlphanumText {
  // After padding, begin and end point into this object's own array. A copy would still point into
  // the original, so the struct is filled by reference and used where it stands.
  const unsigned char* begin = nullptr;
  const unsigned char* end = nullptr;
  TROBIX_Length declared = 0;
  // Padding writes exactly d bytes and d is at most 127, so the array cannot overflow. It is not
  // initialised; after padding its first d bytes are valid.
  unsigned char padded[kDeclaredLengthMask];
};

// Expects a freshly constructed t, because the early return leaves it as it is. The field must
// outlive t, whose pointers may lead into it. n counts the flags byte along with the text.
void readAlphanumText(const unsigned char* field, TROBIX_Length n, AlphanumText& t) {
  if (field == nullptr || n < 1) return;
  const unsigned char flags = field[0];
  const TROBIX_Length d = flags & kDeclaredLengthMask;
  const unsigned char* text = field + 1;
  const TROBIX_Length size = n - 1;
  t.declared = d;
  // Strictly less, so a numeric text that already has d characters is used in place. It also keeps
  // d - size positive before the cast to an unsigned type. Flags 0x82 with no digits gives size 0
  // and two zeros, which reads as 00.
  if ((flags & kNumeric) != 0 && size < d) {
    const std::size_t zeros = static_cast<std::size_t>(d - size);
    std::memset(t.padded, '0', zeros);
    if (size > 0) std::memcpy(t.padded + zeros, text, static_cast<std::size_t>(size));
    t.begin = t.padded;
    t.end = t.padded + d;
  } else {
    // Taken by text that is not numeric, however short, and by numeric text of d or more
    // characters. Flags 0x83 with 12345 keeps five characters although d is 3.
    t.begin = text;
    t.end = text + size;
  }
}

// The line comes from the caller, so the error names the check that refused the call and not this
// helper.
TROBIX_Retcode failOffset(TranslatorItem& citem, int line) {
  return impl::failDataOffset(citem, "output of character data at offset in output buffer", kModule, line);
}

}  // namespace

// N selects the target encoding and is not a character width: the callers below pass 1 for ASCII,
// 4 for UTF-8, 8 for big-endian and 9 for little-endian UCS-4. The text may lie in the local t, so
// it is valid only until this method returns.
template <int N>
TROBIX_Retcode AlphanumTranslator::textOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                              TROBIX_Length* lengthindicator, bool terminate, bool ascii7bit,
                                              TranslatorItem& citem, TROBIX_Length& offset) const {
  AlphanumText t;
  readAlphanumText(getData(readdata), getDataLength(readdata), t);
  return appendTextOutput<N>(t.begin, t.end, t.declared, data, datalength, lengthindicator, terminate, ascii7bit,
                             citem, offset);
}

// No declared length is passed on here. A position past a short text therefore yields
// TROBIX_NO_DATA_FOUND, where the other encodings report an empty value up to the declared length.
TROBIX_Retcode AlphanumTranslator::ucs2Output(const unsigned char* readdata, char* data, bool littleendian,
                                              TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                              bool terminate, TranslatorItem& citem, TROBIX_Length& offset) const {
  AlphanumText t;
  readAlphanumText(getData(readdata), getDataLength(readdata), t);
  // The slot of the same name hides the string translator's text form.
  return littleendian ? StringTranslator::appendUCS2Output<true>(t.begin, t.end, data, datalength, lengthindicator,
                                                                 terminate, citem, offset)
                      : StringTranslator::appendUCS2Output<false>(t.begin, t.end, data, datalength, lengthindicator,
                                                                  terminate, citem, offset);
}

TROBIX_Retcode AlphanumTranslator::appendAsciiOutput(const unsigned char* readdata, char* data,
                                                     TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                     bool terminate, bool ascii7bit, TranslatorItem& citem,
                                                     TROBIX_Length& dataoffset, TROBIX_Length& offset, ReadLOB*,
                                                     unsigned int*) const {
  TROBIX_TRACE_METHOD(&citem, "AlphanumTranslator::appendAsciiOutput");
  // Refused before the field is read, so the indicator and the read position keep the caller's
  // values.
  if (dataoffset != 0) return traceReturn(failOffset(citem, __LINE__), TROBIX_TRACE_FRAME);
  return traceReturn(
      textOutput<1>(readdata, data, datalength, lengthindicator, terminate, ascii7bit, citem, offset),
      TROBIX_TRACE_FRAME);
}

// The write position is an unnamed parameter and has no effect: output starts at data whatever the
// caller passes. The two UCS-4 outputs do the same.
TROBIX_Retcode AlphanumTranslator::appendUTF8Output(const unsigned char* readdata, char* data,
                                                    TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                    bool terminate, TranslatorItem& citem, TROBIX_Length&,
                                                    TROBIX_Length& offset, ReadLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "AlphanumTranslator::appendUTF8Output");
  return traceReturn(textOutput<4>(readdata, data, datalength, lengthindicator, terminate, false, citem, offset),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode AlphanumTranslator::appendUCS4BEOutput(const unsigned char* readdata, char* data,
                                                      TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                      bool terminate, TranslatorItem& citem, TROBIX_Length&,
                                                      TROBIX_Length& offset, ReadLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "AlphanumTranslator::appendUCS4BEOutput");
  return traceReturn(textOutput<8>(readdata, data, datalength, lengthindicator, terminate, false, citem, offset),
                     TROBIX_TRACE_FRAME);
}

// Differs from the big-endian output in the 9 alone, which turns the digit 3 into 33 00 00 00
// instead of 00 00 00 33.
TROBIX_Retcode AlphanumTranslator::appendUCS4LEOutput(const unsigned char* readdata, char* data,
                                                      TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                      bool terminate, TranslatorItem& citem, TROBIX_Length&,
                                                      TROBIX_Length& offset, ReadLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "AlphanumTranslator::appendUCS4LEOutput");
  return traceReturn(textOutput<9>(readdata, data, datalength, lengthindicator, terminate, false, citem, offset),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode AlphanumTranslator::appendUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                                    TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                    bool terminate, TranslatorItem& citem,
                                                    TROBIX_Length& dataoffset, TROBIX_Length& offset,
                                                    ReadLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "AlphanumTranslator::appendUCS2Output");
  if (dataoffset != 0) return traceReturn(failOffset(citem, __LINE__), TROBIX_TRACE_FRAME);
  return traceReturn(
      ucs2Output(readdata, data, littleendian, datalength, lengthindicator, terminate, citem, offset),
      TROBIX_TRACE_FRAME);
}

TROBIX_Retcode AlphanumTranslator::translateUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                                       TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                       bool terminate, TranslatorItem& citem) const {
  // Positions count from 1, so this starts at the first character, and the zero dataoffset passes
  // the check in appendUCS2Output. Both are locals: the advanced position is dropped, and a
  // truncated call cannot be continued from here.
  TROBIX_Length offset = 1;
  TROBIX_Length dataoffset = 0;
  return appendUCS2Output(readdata, data, littleendian, datalength, lengthindicator, terminate, citem, dataoffset,
                          offset, nullptr);
}

}  // namespace Conversion
}  // namespace TROBIX
