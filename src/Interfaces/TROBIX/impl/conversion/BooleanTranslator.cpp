/*
 * Turns host text into the one-byte truth value sent for a BOOLEAN parameter, and recognises NULL
 * in the bytes of a row. Each translate...Input method picks the encoding number for its host type
 * and hands over to textInput, which measures the text. translateBoolean then compares the
 * measured units with a fixed word list and appends the matching byte through addCharacterData.
 * The methods are const and keep nothing between calls; what changes is the parameters part and
 * the error held by the item. A failed measurement or an unknown word sets an error and returns
 * before anything is appended.
 */
#include "Interfaces/TROBIX/impl/conversion/BooleanTranslator.hpp"

#include "Interfaces/TROBIX/impl/conversion/TextInput.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

// These bytes are not C++ truth values: a bool true stored as a byte would be 1, which means
// UNKNOWN here, so values have to come from these constants.
constexpr unsigned char kFalse = 0;
constexpr unsigned char kUnknown = 1;
constexpr unsigned char kTrue = 2;
// Serves isNull on row data and is no entry of the word list, so no text can produce it.
constexpr unsigned char kNullByte = 0xFF;

// One accepted spelling and the byte it stands for. With anyCase the host's letters are raised
// before the comparison, so text has to be written in capitals in such entries.
struct Word {
  const char* text;
  bool anyCase;
  unsigned char value;
};
// Tried in this order; the first match gives the value.
const Word kWords[] = {
    {"TRUE", true, kTrue}, {"FALSE", true, kFalse}, {"UNKNOWN", true, kUnknown},
    {"1", false, kTrue},   {"0", false, kFalse},    {"", false, kUnknown},
};

// Raises ASCII letters only and leaves larger units alone, so a wide character is never folded
// onto a word's letter. It does not depend on the locale.
unsigned upper(unsigned c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

}  // namespace

// Looks at the first byte alone. A null pointer gives false, not true, so a caller can't take true
// to mean that there was no data.
bool BooleanTranslator::isNull(const unsigned char* readdata, TranslatorItem&) const {
  return readdata != nullptr && readdata[0] == kNullByte;
}

// A BOOLEAN in a row is one byte, hence the fixed length 1.
void BooleanTranslator::traceReadData(const unsigned char* readdata, TranslatorItem& citem) const {
  traceSourceData(citem, readdata, 1);
}

template <int N>
TROBIX_Retcode BooleanTranslator::translateBoolean(ParametersPart& datapart, TranslatorItem& citem,
                                                   const unsigned char* begin, const unsigned char* end) const {
  // Bytes per code unit: begin and end count bytes, while the loops below count units, so each
  // offset is multiplied by u.
  constexpr int u = impl::unitSizeOf(N);
  // The text ends at its measured length. A zero unit before that end would
  // cut off what follows it ("1", zero, "xyz" read as "1"; a lone zero as the
  // empty text, UNKNOWN), so such a text is no word: refused, not cut.
  std::size_t units = 0;
  while (end - begin >= static_cast<long>((units + 1) * u) && impl::unitAt<N>(begin + units * u) != 0) ++units;
  // True when the count stopped at a zero unit and not at the end. For the ASCII bytes '1', 0, 'x'
  // units is 1 and 3 >= 2 holds, so the text is cut; for '1' alone 1 >= 2 fails and the word can
  // match.
  const bool cut = end - begin >= static_cast<long>((units + 1) * u);
  for (const Word& word : kWords) {
    if (cut) break;  // no word matches
    std::size_t i = 0;
    // Stops at the end of the text, at the end of the word or at the first difference; the test
    // after the loop tells these apart.
    for (; i < units && word.text[i] != '\0'; ++i) {
      // The whole unit is compared, not its low byte: the UCS-2 unit 0x0131 stays different from
      // '1', which is 0x31.
      const unsigned c = impl::unitAt<N>(begin + i * u);
      const unsigned w = static_cast<unsigned char>(word.text[i]);
      if ((word.anyCase ? upper(c) : c) != w) break;
    }
    // Both must end together. "T" stops at i = 1 with 'R' still to come in TRUE, and "TRUE " stops
    // at i = 4 with units 5, so neither matches. Empty text has units 0 and passes the first four
    // words and the digits until the empty entry gives UNKNOWN.
    if (i == units && word.text[i] == '\0') {
      const unsigned char value = word.value;
      // The value goes out as a one-character text of encoding 1, whatever N is: 0, 1 and 2 are
      // below 0x80 and so stay one byte each. The first flag commits the field at once; the other
      // two say that this is neither a further piece of an open value nor data at execute. A full
      // buffer comes back as the return code, without an error set here.
      return addCharacterData<1>(datapart, citem, Communication::Protocol::TypeCode_BOOLEAN, &value, &value + 1, true,
                                 false, false);
    }
  }
  // Reached for a cut text as well as for an unknown word; the part is still untouched.
  citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_FAILED_IS, static_cast<int>(m_index),
                                   getDataTypeName());
  return TROBIX_NOT_OK;
}

// Finds the text's length in bytes from the indicator, the buffer length and the terminate flag,
// then leaves the meaning to translateBoolean. A length that can't be determined is reported as a
// bad indicator, not as a failed conversion.
template <int N>
TROBIX_Retcode BooleanTranslator::textInput(ParametersPart& datapart, TranslatorItem& citem,
                                            const unsigned char* data, const TROBIX_Length* lengthindicator,
                                            TROBIX_Length datalength, bool terminate) const {
  TROBIX_Length length = 0;
  if (!impl::textLength<N>(data, lengthindicator, datalength, terminate, length)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_LENGTHINDICATOR_I, static_cast<int>(m_index));
    return TROBIX_NOT_OK;
  }
  // Null data becomes an empty range, whatever length was measured, which avoids arithmetic on a
  // null pointer. It is then read like the empty text: UNKNOWN.
  return translateBoolean<N>(datapart, citem, data, data == nullptr ? nullptr : data + length);
}

// Binary data is read as single-byte text, so the bytes 't', 'r', 'u', 'e' mean TRUE. There is no
// terminate flag to pass on, hence the false.
TROBIX_Retcode BooleanTranslator::translateBinaryInput(ParametersPart& datapart, TranslatorItem& citem,
                                                       const unsigned char* data, const TROBIX_Length* ind,
                                                       TROBIX_Length datalength) const {
  TROBIX_TRACE_METHOD(&citem, "BooleanTranslator::translateBinaryInput");
  return traceReturn(textInput<1>(datapart, citem, data, ind, datalength, false), TROBIX_TRACE_FRAME);
}
// The unnamed last parameter, force7bit in the declaration, has no effect: a byte above 0x7F
// matches no word anyway.
TROBIX_Retcode BooleanTranslator::translateAsciiInput(ParametersPart& datapart, TranslatorItem& citem,
                                                      const unsigned char* data, const TROBIX_Length* ind,
                                                      TROBIX_Length datalength, bool terminate, bool) const {
  TROBIX_TRACE_METHOD(&citem, "BooleanTranslator::translateAsciiInput");
  return traceReturn(textInput<1>(datapart, citem, data, ind, datalength, terminate), TROBIX_TRACE_FRAME);
}
// UTF-8 is compared in single bytes without decoding, which suffices because the words are plain
// ASCII.
TROBIX_Retcode BooleanTranslator::translateUTF8Input(ParametersPart& datapart, TranslatorItem& citem,
                                                     const unsigned char* data, const TROBIX_Length* ind,
                                                     TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "BooleanTranslator::translateUTF8Input");
  return traceReturn(textInput<4>(datapart, citem, data, ind, datalength, terminate), TROBIX_TRACE_FRAME);
}
TROBIX_Retcode BooleanTranslator::translateUCS2BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                       const unsigned char* data, const TROBIX_Length* ind,
                                                       TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "BooleanTranslator::translateUCS2BEInput");
  return traceReturn(textInput<2>(datapart, citem, data, ind, datalength, terminate), TROBIX_TRACE_FRAME);
}
TROBIX_Retcode BooleanTranslator::translateUCS2LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                       const unsigned char* data, const TROBIX_Length* ind,
                                                       TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "BooleanTranslator::translateUCS2LEInput");
  return traceReturn(textInput<3>(datapart, citem, data, ind, datalength, terminate), TROBIX_TRACE_FRAME);
}
TROBIX_Retcode BooleanTranslator::translateUCS4LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                       const unsigned char* data, const TROBIX_Length* ind,
                                                       TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "BooleanTranslator::translateUCS4LEInput");
  return traceReturn(textInput<9>(datapart, citem, data, ind, datalength, terminate), TROBIX_TRACE_FRAME);
}
TROBIX_Retcode BooleanTranslator::translateUCS4BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                       const unsigned char* data, const TROBIX_Length* ind,
                                                       TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "BooleanTranslator::translateUCS4BEInput");
  return traceReturn(textInput<8>(datapart, citem, data, ind, datalength, terminate), TROBIX_TRACE_FRAME);
}

// The template's body is in this file, so code elsewhere that calls translateBoolean<1> directly
// needs this instantiation to link. A direct call with another encoding needs its own line here.
template TROBIX_Retcode BooleanTranslator::translateBoolean<1>(ParametersPart&, TranslatorItem&,
                                                               const unsigned char*, const unsigned char*) const;

}  // namespace Conversion
}  // namespace TROBIX
