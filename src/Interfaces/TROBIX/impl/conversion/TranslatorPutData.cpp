/*
 * Takes a parameter value handed over in pieces, checks each piece against its indicator and host
 * type, and passes it to the append that fits its encoding. One putData overload fills a
 * parameters part, where NULL, default and whole values are possible too; the other fills a
 * write-LOB request, where only pieces with data count. Both ask pieceAppendOf which append a
 * piece of a LOB host type needs. The character appends into the parameters part meet in
 * appendPiece, which adds one STRING value per call. The remaining base methods refuse the
 * conversion, so a translator that supports one has to bring its own.
 */
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

#include "Interfaces/TROBIX/impl/conversion/HostTypeFacts.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextInput.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"

// Data at execute: the pieces of a value handed over after the execute call,
// into the request's parameters part or into a write-LOB request.

namespace TROBIX {
namespace Conversion {

using namespace Communication::Protocol;

namespace {

// Both codes are negative, so neither can be taken for a byte count. putData compares the
// indicator with them before it looks at the data pointer, which may therefore be null for a NULL
// or default value.
constexpr TROBIX_Length kIndicatorNull = -1;
constexpr TROBIX_Length kIndicatorDefault = -5;
// The code the character input reports for a text cut inside a character.
constexpr int kSourceExhausted = 1;

// The append a piece of a LOB host type goes through. The LOB's writer reads
// the piece in its own host type's encoding, so a UTF-16 piece takes the
// UCS-2 append of its byte order (pairs are UTF-16's, checked by the
// writer) and a CESU-8 piece the UTF-8 one. The pieces of a LOB host type
// that only a LOB column takes reach another translator's appends as what
// they are not: such a parameter is refused.
TROBIX_HostType pieceAppendOf(TROBIX_HostType hosttype, bool lobTranslator) {
  // Both putData overloads call this for LOB host types only. A plain UTF-16 host type is not
  // mapped to UCS-2 and keeps its own code in their switches.
  const TROBIX_HostType pieces = lobPieceHostType(hosttype);
  switch (pieces) {
    case TROBIX_HOSTTYPE_UTF16_BE:
      return TROBIX_HOSTTYPE_UCS2_BE;
    case TROBIX_HOSTTYPE_UTF16_LE:
      return TROBIX_HOSTTYPE_UCS2_LE;
    case TROBIX_HOSTTYPE_CESU8:
      // Outside a LOB translator the CESU-8 code comes back unchanged and ends in the refusing
      // branch of either putData. UTF-16 needs no such split: on a column that is no LOB its
      // pieces take the UCS-2 appends, and the base ones check for a cut surrogate pair.
      return lobTranslator ? TROBIX_HOSTTYPE_UTF8 : pieces;
    default:
      return pieces;
  }
}

const unsigned char* bytes(const void* data) { return static_cast<const unsigned char*>(data); }

}  // namespace

// The checks run in a fixed order: host type, indicator, NULL or default, data pointer, then the
// choice between appending the piece and converting it as a whole value. nullordefault and
// integral are only ever raised here, never cleared, so the caller has to reset them before a new
// parameter.
TROBIX_Retcode Translator::putData(ParametersPart& datapart, void* data, TROBIX_Length* lengthindicator,
                                   const Parameter& parameter, TROBIX_Length& offset, bool& nullordefault,
                                   bool& integral, TranslatorItem& citem, unsigned int scale, WriteLOB* writelob,
                                   bool isDataAtExecute) {
  TROBIX_TRACE_METHOD(&citem, "Translator::putData");
  traceArgument(TROBIX_TRACE_FRAME, "lengthindicator", static_cast<const void*>(lengthindicator));
  traceArgument(TROBIX_TRACE_FRAME, "offset", offset);
  traceArgument(TROBIX_TRACE_FRAME, "nullordefault", nullordefault);
  traceArgument(TROBIX_TRACE_FRAME, "integral", integral);
  const TROBIX_HostType hosttype = parameter.m_hosttype;
  const int index = static_cast<int>(m_index);
  Error& error = citem.getError();
  // This has to come first, because the switch below uses the same code as its marker for "no
  // append, take the whole value". An unset parameter would otherwise slip onto that path.
  if (hosttype == TROBIX_HOSTTYPE_PARAMETER_NOTSET) {
    error.setRuntimeError(citem, TROBIX_ERR_PARAMETER_NOT_SET_I, index);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (lengthindicator == nullptr) {
    error.setRuntimeError(citem, TROBIX_ERR_NULL_PARAMETERADDR_I, index);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  const TROBIX_Length ind = *lengthindicator;
  if (ind == kIndicatorNull || ind == kIndicatorDefault) {
    // Tested ahead of the offset, so a LOB host type gets the LOB error even when pieces were
    // given before.
    if (isHostLOBType(hosttype)) {
      error.setRuntimeError(citem, TROBIX_ERR_LOB_NULLDEFAULT_I, index);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    // Any piece given before (a continued value included) would be
    // followed by a NULL of its own: two values for one parameter.
    if (offset != 0) {
      error.setRuntimeError(citem, TROBIX_ERR_NONULLDATAAPPEND_I, index);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    // Raised before the translation runs, so the caller sees it set even when the NULL or default
    // input fails.
    nullordefault = true;
    return traceReturn(ind == kIndicatorNull ? translateNullInput(datapart, parameter, citem)
                                             : translateDefaultInput(datapart, parameter, citem),
                       TROBIX_TRACE_FRAME);
  }
  // A null pointer is accepted with a zero indicator only: nothing has to be read then. A null
  // pointer with an indicator of 5, or with any remaining negative code, is refused.
  if (data == nullptr && ind != 0) {
    error.setRuntimeError(citem, TROBIX_ERR_NULL_PARAMETERADDR_I, index);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }

  const unsigned char* piece = bytes(data);
  const bool term = parameter.m_terminate;
  const bool lob = isHostLOBType(hosttype);
  // An empty piece of a LOB host type adds nothing and is answered with TROBIX_NO_DATA_FOUND. A
  // plain host type with a zero indicator goes on instead, and the base character appends turn it
  // into an empty STRING value.
  if (lob && ind == 0) return traceReturn(TROBIX_NO_DATA_FOUND, TROBIX_TRACE_FRAME);
  const bool lobDataAtExecute = lob ? false : isDataAtExecute;
  TROBIX_Retcode rc;
  // Chooses between append and whole value. For a LOB host type the encoding of the piece decides,
  // whatever the column is. For a plain host type on an integral column the marker matches no
  // case, so ASCII digits meant for an INT column are converted as one number and not appended as
  // text. On the other columns the host type itself selects the append, and one without a case,
  // such as INT4, also falls through to the whole value.
  switch (lob ? pieceAppendOf(hosttype, isLOBType()) : !isIntegralType() ? hosttype : TROBIX_HOSTTYPE_PARAMETER_NOTSET) {
    case TROBIX_HOSTTYPE_BINARY:
      rc = appendBinaryInput(datapart, citem, piece, lengthindicator, 0, offset, writelob, lobDataAtExecute);
      return traceReturn(rc, TROBIX_TRACE_FRAME);
    case TROBIX_HOSTTYPE_ASCII:
      rc = appendAsciiInput(datapart, citem, piece, lengthindicator, 0, term, false, offset, writelob,
                            lobDataAtExecute);
      return traceReturn(rc, TROBIX_TRACE_FRAME);
    case TROBIX_HOSTTYPE_UTF8:
      rc = appendUTF8Input(datapart, citem, piece, lengthindicator, 0, term, offset, writelob, lobDataAtExecute);
      return traceReturn(rc, TROBIX_TRACE_FRAME);
    case TROBIX_HOSTTYPE_UCS2_BE:
      rc = appendUCS2BEInput(datapart, citem, piece, lengthindicator, 0, term, offset, writelob, lobDataAtExecute);
      return traceReturn(rc, TROBIX_TRACE_FRAME);
    case TROBIX_HOSTTYPE_UCS2_LE:
      rc = appendUCS2LEInput(datapart, citem, piece, lengthindicator, 0, term, offset, writelob, lobDataAtExecute);
      return traceReturn(rc, TROBIX_TRACE_FRAME);
    // Arrive here: a plain UTF-16 or CESU-8 host type on a column that is not integral, and the
    // CESU-8 pieces of a LOB host type when this is no LOB translator. UTF-16 pieces of a LOB host
    // type were turned into UCS-2 by pieceAppendOf. Plain host types on an integral column bypass
    // this case and are tried as whole values.
    case TROBIX_HOSTTYPE_UTF16_BE:
    case TROBIX_HOSTTYPE_UTF16_LE:
    case TROBIX_HOSTTYPE_CESU8:
      error.setRuntimeError(citem, TROBIX_ERR_CONVERSION_NOT_SUPPORTED_ISS, index, hosttype_tostr(hosttype),
                            getDataTypeName());
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    default:
      break;
  }

  // From here on the piece is the complete value. The flag is raised before the remaining checks,
  // so it stays set when one of them fails.
  integral = true;
  // An empty piece without data is an empty text; every other host type
  // reads its value from the piece.
  if (piece == nullptr && !impl::mayBeEmptyWithoutData(hosttype)) {
    error.setRuntimeError(citem, TROBIX_ERR_NULL_PARAMETERADDR_I, index);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // A packed decimal piece carries its declaration in its indicator; the
  // piece holds the bytes that declaration needs, as a bound one does.
  const TROBIX_Length length = hosttype == TROBIX_HOSTTYPE_DECIMAL && isDecimalLengthCode(ind)
                                   ? static_cast<TROBIX_Length>((decimalCodePrecision(ind) + 2) / 2)
                                   : 0;
  // The decimal length rounds up to whole bytes: precision 5 gives (5 + 2) / 2 = 3 bytes for five
  // digits and a sign of half a byte each, and precision 4 gives 3 as well. UCS-4 is refused
  // before translateWholeValue is tried; rc is still unset in that case, so the branch has to
  // assign it.
  if (hosttype == TROBIX_HOSTTYPE_UCS4_BE || hosttype == TROBIX_HOSTTYPE_UCS4_LE ||
      !translateWholeValue(datapart, citem, hosttype, piece, lengthindicator, length, term, scale, rc)) {
    error.setRuntimeError(citem, TROBIX_ERR_INVALID_HOSTTYPE_SI, hosttype_tostr(hosttype), index);
    rc = TROBIX_NOT_OK;
  }
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

// Unlike the overload for the parameters part, this one has no path for NULL, default or whole
// values, and a zero indicator yields TROBIX_NO_DATA_FOUND for plain host types as well. The
// appends receive offset by reference and may move it; this method itself does not touch it.
TROBIX_Retcode Translator::putData(WriteLOBRequestPart& datapart, void* data, TROBIX_Length* lengthindicator,
                                   const Parameter& parameter, TROBIX_Length& offset, TranslatorItem& citem,
                                   WriteLOB* writelob) {
  TROBIX_TRACE_METHOD(&citem, "Translator::putData");
  const TROBIX_HostType hosttype = parameter.m_hosttype;
  const int index = static_cast<int>(m_index);
  Error& error = citem.getError();
  if (hosttype == TROBIX_HOSTTYPE_PARAMETER_NOTSET) {
    error.setRuntimeError(citem, TROBIX_ERR_PARAMETER_NOT_SET_I, index);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (lengthindicator == nullptr) {
    error.setRuntimeError(citem, TROBIX_ERR_NULL_PARAMETERADDR_I, index);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  const TROBIX_Length ind = *lengthindicator;
  // Refused for every host type, not just the LOB ones, since nothing in a write-LOB request is
  // filled from these codes here.
  if (ind == kIndicatorNull || ind == kIndicatorDefault) {
    error.setRuntimeError(citem, TROBIX_ERR_LOB_NULLDEFAULT_I, index);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (data == nullptr && ind != 0) {
    error.setRuntimeError(citem, TROBIX_ERR_NULL_PARAMETERADDR_I, index);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  const unsigned char* piece = bytes(data);
  const bool term = parameter.m_terminate;
  TROBIX_Retcode rc;
  // Only LOB host types are mapped. A plain UTF-16 host type keeps its code and is refused below,
  // while a UTF-16 piece of a LOB host type continues as UCS-2 of the same byte order.
  const TROBIX_HostType append = isHostLOBType(hosttype) ? pieceAppendOf(hosttype, isLOBType()) : hosttype;
  // This switch is the gate and the next one does the work. Because the host type is judged before
  // the empty piece, INT4 with a zero indicator gives the conversion error and not
  // TROBIX_NO_DATA_FOUND.
  switch (append) {
    case TROBIX_HOSTTYPE_BINARY:
    case TROBIX_HOSTTYPE_ASCII:
    case TROBIX_HOSTTYPE_QIV_ASCII:
    case TROBIX_HOSTTYPE_UTF8:
    case TROBIX_HOSTTYPE_UCS2_BE:
    case TROBIX_HOSTTYPE_UCS2_LE:
      if (ind == 0) return traceReturn(TROBIX_NO_DATA_FOUND, TROBIX_TRACE_FRAME);
      break;
    default:
      error.setRuntimeError(citem, TROBIX_ERR_CONVERSION_NOT_SUPPORTED_ISS, index, hosttype_tostr(hosttype),
                            getDataTypeName());
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  switch (append) {
    case TROBIX_HOSTTYPE_BINARY:
      rc = appendBinaryInput(datapart, citem, piece, lengthindicator, 0, offset, writelob);
      break;
    case TROBIX_HOSTTYPE_ASCII:
    case TROBIX_HOSTTYPE_QIV_ASCII:
      // The two ASCII host types differ in one flag: QIV_ASCII asks the append to enforce
      // seven-bit characters.
      rc = appendAsciiInput(datapart, citem, piece, lengthindicator, 0, term, append == TROBIX_HOSTTYPE_QIV_ASCII,
                            offset, writelob);
      break;
    case TROBIX_HOSTTYPE_UTF8:
      rc = appendUTF8Input(datapart, citem, piece, lengthindicator, 0, term, offset, writelob);
      break;
    case TROBIX_HOSTTYPE_UCS2_BE:
      rc = appendUCS2BEInput(datapart, citem, piece, lengthindicator, 0, term, offset, writelob);
      break;
    // Stands for UCS2_LE, the one code the gate lets through that has no case above. An encoding
    // added to the gate alone would be appended as little-endian UCS-2.
    default:
      rc = appendUCS2LEInput(datapart, citem, piece, lengthindicator, 0, term, offset, writelob);
      break;
  }
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

// ---- Base appends into the parameters part: one STRING value per piece ----

template <int N>
TROBIX_Retcode Translator::appendPiece(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                       const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                       bool terminate, bool force7bit, const char* tracename) const {
  // N selects the encoding, as the callers below pass it: 1 for ASCII, 2 and 3 for UCS-2 big and
  // little endian, 8 and 9 for UCS-4 big and little endian. All checks come before
  // addCharacterData, so a piece refused by them leaves the part unchanged.
  TROBIX_TRACE_METHOD(&citem, tracename);
  TROBIX_Length length = 0;
  // The length is settled from indicator, datalength and terminate together; putData passes 0 as
  // datalength. The loop and the pointer arithmetic below rely on a length that is not negative.
  if (!impl::textLength<N>(data, lengthindicator, datalength, terminate, length) || length < 0) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_LENGTHINDICATOR_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (force7bit) {
    // The limit is the top bit: 0x7F passes, 0x80 fails. One such byte rejects the whole piece.
    for (TROBIX_Length i = 0; i < length; ++i) {
      if (data[i] >= 0x80) {
        citem.getError().setRuntimeError(citem, TROBIX_ERR_NOT_ASCII_CHARACTERS_I, static_cast<int>(m_index));
        return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
      }
    }
  }
  // Each piece becomes a value of its own, so a surrogate pair cut between
  // two pieces would reach the server as two lone halves.
  if ((N == 2 || N == 3) && length >= 2 && length % 2 == 0) {
    // Looks at the last unit only. The big-endian bytes 00 61 D8 3D have length 4, the unit at
    // offset 2 is 0xD83D, a high half, and the piece is refused. If DE 00 followed, the last unit
    // would be a low half and the piece would pass. An odd length is not examined here and goes on
    // to addCharacterData.
    const unsigned last = impl::unitAt<N>(data + length - 2);
    if (::support::UC::isHighSurrogate(last)) {
      citem.getError().setRuntimeError(citem, TROBIX_ERR_CHARACTER_CONVERSION_FAILED_II, static_cast<int>(m_index),
                                       kSourceExhausted);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
  }
  TROBIX_Retcode rc;
  // An empty piece still counts as a value and passes an empty range. N plays no part without
  // characters, and data may be null here, since putData allows that with a zero indicator.
  if (length == 0) {
    rc = addCharacterData<1>(datapart, citem, TypeCode_STRING, data, data, true, false, false);
  } else {
    rc = addCharacterData<N>(datapart, citem, TypeCode_STRING, data, data + length, true, false, false);
  }
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

// The offset, the LOB writer and the data-at-execute flag go unused: each piece is a value of its
// own, so there is no position to carry over and offset keeps what the caller put in.
TROBIX_Retcode Translator::appendAsciiInput(ParametersPart& datapart, TranslatorItem& citem,
                                            const unsigned char* data, const TROBIX_Length* lengthindicator,
                                            TROBIX_Length datalength, bool terminate, bool force7bit,
                                            TROBIX_Length&, WriteLOB*, bool) const {
  return appendPiece<1>(datapart, citem, data, lengthindicator, datalength, terminate, force7bit,
                        "Translator::appendAsciiInput");
}
TROBIX_Retcode Translator::appendUCS2BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                             const unsigned char* data, const TROBIX_Length* lengthindicator,
                                             TROBIX_Length datalength, bool terminate, TROBIX_Length&, WriteLOB*,
                                             bool) const {
  return appendPiece<2>(datapart, citem, data, lengthindicator, datalength, terminate, false,
                        "Translator::appendUCS2BEInput");
}
TROBIX_Retcode Translator::appendUCS2LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                             const unsigned char* data, const TROBIX_Length* lengthindicator,
                                             TROBIX_Length datalength, bool terminate, TROBIX_Length&, WriteLOB*,
                                             bool) const {
  return appendPiece<3>(datapart, citem, data, lengthindicator, datalength, terminate, false,
                        "Translator::appendUCS2LEInput");
}
// A UCS-4 unit holds a whole character, so the surrogate check in appendPiece leaves out codes 8
// and 9.
TROBIX_Retcode Translator::appendUCS4LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                             const unsigned char* data, const TROBIX_Length* lengthindicator,
                                             TROBIX_Length datalength, bool terminate, TROBIX_Length&,
                                             WriteLOB*) const {
  return appendPiece<9>(datapart, citem, data, lengthindicator, datalength, terminate, false,
                        "Translator::appendUCS4LEInput");
}
TROBIX_Retcode Translator::appendUCS4BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                             const unsigned char* data, const TROBIX_Length* lengthindicator,
                                             TROBIX_Length datalength, bool terminate, TROBIX_Length&,
                                             WriteLOB*) const {
  return appendPiece<8>(datapart, citem, data, lengthindicator, datalength, terminate, false,
                        "Translator::appendUCS4BEInput");
}
// Binary pieces have no base form in the parameters part, because appendPiece produces character
// values only.
TROBIX_Retcode Translator::appendBinaryInput(ParametersPart&, TranslatorItem& citem, const unsigned char*,
                                             const TROBIX_Length*, TROBIX_Length, TROBIX_Length&, WriteLOB*,
                                             bool) const {
  return failInput(citem, TROBIX_HOSTTYPE_BINARY, "Translator::appendBinaryInput");
}
// Refused like binary, although ASCII and UCS-2 pieces have a base append. The error names UTF8
// even when the piece came from a CESU-8 LOB host type.
TROBIX_Retcode Translator::appendUTF8Input(ParametersPart&, TranslatorItem& citem, const unsigned char*,
                                           const TROBIX_Length*, TROBIX_Length, bool, TROBIX_Length&, WriteLOB*,
                                           bool) const {
  return failInput(citem, TROBIX_HOSTTYPE_UTF8, "Translator::appendUTF8Input");
}

// ---- Base appends into a write-LOB request: only LOB translators write there ----

TROBIX_Retcode Translator::appendBinaryInput(WriteLOBRequestPart&, TranslatorItem& citem, const unsigned char*,
                                             const TROBIX_Length*, TROBIX_Length, TROBIX_Length&,
                                             WriteLOB*) const {
  // Each refusal in this group passes its own host type to failInput, so the error can name the
  // encoding that was tried. The request part is left as it was.
  return failInput(citem, TROBIX_HOSTTYPE_BINARY, "Translator::appendBinaryInput");
}
TROBIX_Retcode Translator::appendAsciiInput(WriteLOBRequestPart&, TranslatorItem& citem, const unsigned char*,
                                            const TROBIX_Length*, TROBIX_Length, bool, bool, TROBIX_Length&,
                                            WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_ASCII, "Translator::appendAsciiInput");
}
TROBIX_Retcode Translator::appendUCS2BEInput(WriteLOBRequestPart&, TranslatorItem& citem, const unsigned char*,
                                             const TROBIX_Length*, TROBIX_Length, bool, TROBIX_Length&,
                                             WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_UCS2_BE, "Translator::appendUCS2BEInput");
}
TROBIX_Retcode Translator::appendUCS2LEInput(WriteLOBRequestPart&, TranslatorItem& citem, const unsigned char*,
                                             const TROBIX_Length*, TROBIX_Length, bool, TROBIX_Length&,
                                             WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_UCS2_LE, "Translator::appendUCS2LEInput");
}
TROBIX_Retcode Translator::appendUCS4LEInput(WriteLOBRequestPart&, TranslatorItem& citem, const unsigned char*,
                                             const TROBIX_Length*, TROBIX_Length, bool, TROBIX_Length&,
                                             WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_UCS4_LE, "Translator::appendUCS4LEInput");
}
TROBIX_Retcode Translator::appendUCS4BEInput(WriteLOBRequestPart&, TranslatorItem& citem, const unsigned char*,
                                             const TROBIX_Length*, TROBIX_Length, bool, TROBIX_Length&,
                                             WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_UCS4_BE, "Translator::appendUCS4BEInput");
}
TROBIX_Retcode Translator::appendUTF8Input(WriteLOBRequestPart&, TranslatorItem& citem, const unsigned char*,
                                           const TROBIX_Length*, TROBIX_Length, bool, TROBIX_Length&,
                                           WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_UTF8, "Translator::appendUTF8Input");
}

// ---- LOB writers and Kuvo streams: offered by their own translators ----

WriteLOB* Translator::createWriteLOB(ParametersPart&, const Parameter& parameter, TranslatorItem& citem, Error& err,
                                     TROBIX_Length, TROBIX_Length, bool& bufferfull) const {
  TROBIX_TRACE_METHOD(&citem, "Translator::createWriteLOB");
  // Cleared on the refusal path too, so that a null result is not read as "the part is full, try
  // again with a new one". The error goes into err, which the caller chooses, and not into the
  // item's own error object.
  bufferfull = false;
  err.setRuntimeError(citem, TROBIX_ERR_CONVERSION_NOT_SUPPORTED_ISS, static_cast<int>(m_index),
                      hosttype_tostr(parameter.m_hosttype), getDataTypeName());
  return nullptr;
}

TROBIX_Retcode Translator::putKuvoStream(StreamDataPart&, const Parameter&, TranslatorItem& citem,
                                         const KuvoStreamHandle&, std::size_t) const {
  return failInput(citem, TROBIX_HOSTTYPE_STREAM, "Translator::putKuvoStream");
}

TROBIX_Retcode Translator::getKuvoStream(StreamDataPart&, const Parameter&, TranslatorItem& citem,
                                         const KuvoStreamHandle&, int&) const {
  // The integer output parameter is not written, so the caller must not read it after this
  // refusal.
  return failInput(citem, TROBIX_HOSTTYPE_STREAM, "Translator::getKuvoStream");
}

}  // namespace Conversion
}  // namespace TROBIX
