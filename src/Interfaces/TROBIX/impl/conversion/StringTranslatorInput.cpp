// The string translator's input: host text into the parameters part as a
// STRING value in CESU-8 after the blank options, and host bytes unchanged
// under the column's own type code.

#include "Interfaces/TROBIX/impl/conversion/LengthPrefixedValue.hpp"
#include "Interfaces/TROBIX/impl/conversion/StringTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextInput.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"

namespace TROBIX {
namespace Conversion {

using namespace Communication::Protocol;

namespace {

// Sent in place of an empty text when m_spaceoption is set. It is one byte wide, so it goes out as
// encoding 1 whatever the encoding of the host text.
const unsigned char kBlank[] = {' '};

// The length of the text without trailing U+0020 units of encoding N; the
// length is first cut to whole units.
template <int N>
TROBIX_Length chopBlanks(const unsigned char* data, TROBIX_Length length) {
  // The comparison goes by whole units, not bytes: in UCS-2 the character U+2020 consists of two
  // bytes 0x20 and must stay. "A" and two blanks in UCS-2 shrink from 6 bytes to 2.
  constexpr int u = impl::unitSizeOf(N);
  length -= length % u;
  while (length >= u && impl::unitAt<N>(data + length - u) == 0x20) length -= u;
  // Zero when the text was nothing but blanks.
  return length;
}

// Looks at single bytes, so it suits one-byte text; the ASCII entry points are the ones that pass
// a force7bit of their own, the others pass false. A length of zero gives false without touching
// `data`.
bool hasHighByte(const unsigned char* data, TROBIX_Length length) {
  for (TROBIX_Length i = 0; i < length; ++i) {
    if (data[i] >= 0x80) return true;
  }
  return false;
}

}  // namespace

// Common body of the whole-value text inputs. N is the number of the encoding: 1 for ASCII, 2 and
// 3 for UCS-2 big and little endian, 4 for UTF-8, 8 and 9 for UCS-4 big and little endian. It
// opens no trace frame, since the public method around it does, and so returns plainly.
template <int N>
TROBIX_Retcode StringTranslator::textInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                           const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                           bool terminate, bool force7bit) const {
  TROBIX_Length length = 0;
  // A negative length is refused even if textLength accepted it, because the steps below use it as
  // a byte count and to form the end pointer.
  if (!impl::textLength<N>(data, lengthindicator, datalength, terminate, length) || length < 0) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_LENGTHINDICATOR_I, static_cast<int>(m_index));
    return TROBIX_NOT_OK;
  }
  // Must come before the test for empty text, so that a value of blanks only is first cut to
  // nothing and then replaced by the single blank if m_spaceoption asks for it.
  if (m_chopblanks_input) length = chopBlanks<N>(data, length);
  // Checks what is left after chopping, before anything is added to the part.
  if (force7bit && hasHighByte(data, length)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_NOT_ASCII_CHARACTERS_I, static_cast<int>(m_index));
    return TROBIX_NOT_OK;
  }
  if (length == 0 && m_spaceoption) {
    return addCharacterData<1>(datapart, citem, TypeCode_STRING, kBlank, kBlank + 1, true, false, false);
  }
  // The text is handed over in its host encoding; N tells addCharacterData how to read it.
  return addCharacterData<N>(datapart, citem, TypeCode_STRING, data, data + length, true, false, false);
}

// Takes one piece of a value that arrives over several calls. Nothing is remembered in the
// translator: the part's m_fieldsize says whether the field has been begun, and the position is
// read from the part as well. `offset` is only compared with -1 and never changed here.
template <int N>
TROBIX_Retcode StringTranslator::pieceInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                            const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                            bool terminate, bool force7bit, const TROBIX_Length& offset,
                                            bool isDataAtExecute) const {
  TROBIX_Length length = 0;
  if (!impl::textLength<N>(data, lengthindicator, datalength, terminate, length) || length < 0) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_LENGTHINDICATOR_I, static_cast<int>(m_index));
    return TROBIX_NOT_OK;
  }
  // Only single-byte text is chopped piece by piece.
  if (m_chopblanks_input && (N == 1 || N == 4)) length = chopBlanks<N>(data, length);
  // Each piece is checked by itself, so a later piece can fail after earlier ones have been
  // written.
  if (force7bit && hasHighByte(data, length)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_NOT_ASCII_CHARACTERS_I, static_cast<int>(m_index));
    return TROBIX_NOT_OK;
  }
  // Nothing in the field yet, so this piece begins it. The blank for empty text belongs here only;
  // in a later piece it would add a character to a value that already has some.
  if (datapart.m_fieldsize == 0) {
    if (length == 0 && m_spaceoption) {
      return addCharacterData<1>(datapart, citem, TypeCode_STRING, kBlank, kBlank + 1, true, offset == -1,
                                 isDataAtExecute);
    }
    // Only this opening call tells addCharacterData whether the offset is -1 and whether the data
    // comes at execution.
    return addCharacterData<N>(datapart, citem, TypeCode_STRING, data, data + length, true, offset == -1,
                               isDataAtExecute);
  }
  // Summed in 64 bits so that the part's counters cannot wrap when added. The length is the
  // piece's size in host bytes, before any conversion, and is not negative after the check above.
  const std::uint64_t needed = std::uint64_t{datapart.m_fielddataoffset} + datapart.m_fieldsize + datapart.m_rowOffset +
                               static_cast<std::uint64_t>(length);
  // The order matters: the free space is asked for only when the part is valid. With offsets and
  // sizes adding up to 37, a part with 36 bytes left refuses the piece before any of it is
  // written.
  if (!datapart.isValid() || needed > datapart.getRemainingBytes()) {
    // Names the host type that belongs to encoding N, so the message fits whichever append method
    // was called.
    citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_FAILED_ISS, static_cast<int>(m_index),
                                     hosttype_tostr(hostTypeOfEncoding(static_cast<TROBIX_StringEncodingType::Encoding>(N))),
                                     getDataTypeName());
    return TROBIX_NOT_OK;
  }
  // Continues the field, so both flags of the opening call are false.
  return addCharacterData<N>(datapart, citem, TypeCode_STRING, data, data + length, true, false, false);
}

// Neither the blank options nor the 7-bit check apply here, as the bytes are not treated as text.
TROBIX_Retcode StringTranslator::translateBinaryInput(ParametersPart& datapart, TranslatorItem& citem,
                                                      const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                      TROBIX_Length datalength) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::translateBinaryInput");
  TROBIX_Length length = 0;
  if (!impl::binaryInputLength(lengthindicator, datalength, length)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_LENGTHINDICATOR_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // Bytes are accepted only as a whole value. If a field has already been begun in the part, the
  // call fails instead of adding to it.
  if (datapart.m_fieldsize != 0) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_FAILED_ISS, static_cast<int>(m_index), "BINARY",
                                     getDataTypeName());
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  return traceReturn(impl::writeBytesField(datapart, datatype.getByte(), data, length), TROBIX_TRACE_FRAME);
}

// The one whole-value method whose caller decides about the 7-bit check.
TROBIX_Retcode StringTranslator::translateAsciiInput(ParametersPart& datapart, TranslatorItem& citem,
                                                     const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                     TROBIX_Length datalength, bool terminate, bool force7bit) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::translateAsciiInput");
  return traceReturn(textInput<1>(datapart, citem, data, lengthindicator, datalength, terminate, force7bit),
                     TROBIX_TRACE_FRAME);
}

// Passes false for the 7-bit check, since bytes from 0x80 up are a normal part of UTF-8 text.
TROBIX_Retcode StringTranslator::translateUTF8Input(ParametersPart& datapart, TranslatorItem& citem,
                                                    const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                    TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::translateUTF8Input");
  return traceReturn(textInput<4>(datapart, citem, data, lengthindicator, datalength, terminate, false),
                     TROBIX_TRACE_FRAME);
}

// The encoding number carries the byte order. With the little endian number the blank 00 20 would
// be read as U+2000, so it would not be chopped and the text would be converted wrongly.
TROBIX_Retcode StringTranslator::translateUCS2BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                      const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                      TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::translateUCS2BEInput");
  return traceReturn(textInput<2>(datapart, citem, data, lengthindicator, datalength, terminate, false),
                     TROBIX_TRACE_FRAME);
}

// Same path as the big endian form; the blank is 20 00 here.
TROBIX_Retcode StringTranslator::translateUCS2LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                      const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                      TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::translateUCS2LEInput");
  return traceReturn(textInput<3>(datapart, citem, data, lengthindicator, datalength, terminate, false),
                     TROBIX_TRACE_FRAME);
}

// Units of four bytes, so chopBlanks cuts a length of 10 down to 8 before it looks for blanks.
TROBIX_Retcode StringTranslator::translateUCS4BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                      const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                      TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::translateUCS4BEInput");
  return traceReturn(textInput<8>(datapart, citem, data, lengthindicator, datalength, terminate, false),
                     TROBIX_TRACE_FRAME);
}

// Differs from the big endian form in the encoding number alone.
TROBIX_Retcode StringTranslator::translateUCS4LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                      const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                      TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::translateUCS4LEInput");
  return traceReturn(textInput<9>(datapart, citem, data, lengthindicator, datalength, terminate, false),
                     TROBIX_TRACE_FRAME);
}

// The append methods go through pieceInput and can be called repeatedly for one value. `offset`
// comes in by reference but is passed on as const, so the caller's variable keeps its value. The
// WriteLOB argument is not used.
TROBIX_Retcode StringTranslator::appendAsciiInput(ParametersPart& datapart, TranslatorItem& citem,
                                                  const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                  TROBIX_Length datalength, bool terminate, bool force7bit,
                                                  TROBIX_Length& offset, WriteLOB*, bool isDataAtExecute) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::appendAsciiInput");
  return traceReturn(
      pieceInput<1>(datapart, citem, data, lengthindicator, datalength, terminate, force7bit, offset, isDataAtExecute),
      TROBIX_TRACE_FRAME);
}

// UTF-8 counts as single-byte text for chopping, because a blank is one byte in it, so
// m_chopblanks_input has an effect here.
TROBIX_Retcode StringTranslator::appendUTF8Input(ParametersPart& datapart, TranslatorItem& citem,
                                                 const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                 TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                                 WriteLOB*, bool isDataAtExecute) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::appendUTF8Input");
  return traceReturn(
      pieceInput<4>(datapart, citem, data, lengthindicator, datalength, terminate, false, offset, isDataAtExecute),
      TROBIX_TRACE_FRAME);
}

// Blanks at the end of a UCS-2 piece are kept even with m_chopblanks_input set, unlike in
// translateUCS2BEInput, which chops the whole value.
TROBIX_Retcode StringTranslator::appendUCS2BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                   const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                   TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                                   WriteLOB*, bool isDataAtExecute) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::appendUCS2BEInput");
  return traceReturn(
      pieceInput<2>(datapart, citem, data, lengthindicator, datalength, terminate, false, offset, isDataAtExecute),
      TROBIX_TRACE_FRAME);
}

// As in the big endian form, a piece of blanks only is not shortened, so it is not taken for empty
// text and m_spaceoption does not replace it.
TROBIX_Retcode StringTranslator::appendUCS2LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                   const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                   TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                                   WriteLOB*, bool isDataAtExecute) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::appendUCS2LEInput");
  return traceReturn(
      pieceInput<3>(datapart, citem, data, lengthindicator, datalength, terminate, false, offset, isDataAtExecute),
      TROBIX_TRACE_FRAME);
}

}  // namespace Conversion
}  // namespace TROBIX
