/*
 * Converts one database value into the caller's host variable and settles what the conversions
 * share: NULL, missing column data, unbound or null addresses, and read positions. A single read
 * enters through getData; a bound row enters through the overload that works out buffer and
 * indicator addresses and hands them to the database-value overload. Once NULL is ruled out, both
 * roads meet in the long translateOutput, which picks a whole-value conversion or an appending one
 * that can resume. Errors go to the item's error list beside the return code, and the methods are
 * const, so read positions live with the caller.
 */
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

#include <cstdint>
#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/DataConversion.hpp"
#include "Interfaces/TROBIX/impl/conversion/OutputConverterRoutines.hpp"
#include "Interfaces/TROBIX/impl/conversion/LOBData.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/ResultColumnSource.hpp"
#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextOutput.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

// Stored in the length indicator to report SQL NULL, so it can't be mistaken for the length of an
// empty value, which is 0.
constexpr TROBIX_Length kIndicatorNull = -1;

// Host types whose values can be delivered in pieces whatever the column type. UCS-4 is left out,
// so getData counts it as an integral parameter: a VARCHAR goes into it whole, and only a LOB
// column is appended to it. UTF-16 and CESU-8 are listed, yet neither switch in translateOutput
// has a case for them, so a non-NULL value is refused there as an invalid host type.
bool isTextOrBinaryHostType(TROBIX_HostType type) {
  switch (type) {
    case TROBIX_HOSTTYPE_BINARY:
    case TROBIX_HOSTTYPE_ASCII:
    case TROBIX_HOSTTYPE_UTF8:
    case TROBIX_HOSTTYPE_UCS2_BE:
    case TROBIX_HOSTTYPE_UCS2_LE:
    case TROBIX_HOSTTYPE_UTF16_BE:
    case TROBIX_HOSTTYPE_UTF16_LE:
    case TROBIX_HOSTTYPE_CESU8:
      return true;
    default:
      return false;
  }
}

// The terminator a NULL value leaves in a text buffer: its size in bytes, 0
// for host types without one.
TROBIX_Length nullTerminatorSize(TROBIX_HostType type) {
  // The size follows the width of one code unit, so a NULL reads as an empty string in the host's
  // own encoding. Binary, numeric and UTF-16 types fall to the default, and their buffers stay
  // untouched on NULL.
  switch (type) {
    case TROBIX_HOSTTYPE_ASCII:
    case TROBIX_HOSTTYPE_UTF8:
    case TROBIX_HOSTTYPE_QIV_ASCII:
    case TROBIX_HOSTTYPE_CESU8:
      return 1;
    case TROBIX_HOSTTYPE_UCS2_BE:
    case TROBIX_HOSTTYPE_UCS2_LE:
      return 2;
    case TROBIX_HOSTTYPE_UCS4_BE:
    case TROBIX_HOSTTYPE_UCS4_LE:
      return 4;
    default:
      return 0;
  }
}

// Views the untyped host address as the object the host type promises. Nothing is checked here,
// and the fixed-size conversions get no buffer length, so data must point to a suitably aligned T
// with room for all of it.
template <class T>
T& hostAs(void* data) {
  return *static_cast<T*>(data);
}

}  // namespace

// The global switch is tested first, so that with tracing off no runtime is looked up. An item
// without a runtime, or a runtime without a task trace context, counts as not tracing.
bool sqlTraceOn(TranslatorItem& citem) {
  if (!isTraceEnabled()) return false;
  Runtime* runtime = traceRuntimeOf(&citem);
  Runtime::TaskTraceContext* flags = runtime == nullptr ? nullptr : runtime->getTaskTraceContext();
  return flags != nullptr && (flags->flags & kTraceSql) != 0;
}

namespace impl {

// Writes the whole terminator or nothing: UCS-4 needs four zero bytes, so a buffer of three is
// left as it was. A null buffer or a type without a terminator is passed over silently, because
// the indicator already reports the NULL.
void writeNullTerminator(void* data, TROBIX_Length datalength, TROBIX_HostType type) {
  const TROBIX_Length size = nullTerminatorSize(type);
  if (data != nullptr && size != 0 && datalength >= size) std::memset(data, 0, static_cast<std::size_t>(size));
}

}  // namespace impl

// Dispatches on the host type. The caller must have dealt with NULL already, since the value is
// not tested for it here. The two flags describe the host type as getData classifies it; offset
// and dataoffset are references, so a conversion that moves them moves the caller's positions.
TROBIX_Retcode Translator::translateOutput(bool integralParameter, bool lobParameter, const unsigned char* readdata,
                                           void* data, TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                           TranslatorItem& citem, bool parameter_term, TROBIX_HostType parameter_ht,
                                           ReadLOB* readlob, TROBIX_Length& offset,
                                           TROBIX_Length& dataoffset) const {
  TROBIX_TRACE_METHOD(&citem, "Translator::translateOutput");
  char* buf = static_cast<char*>(data);
  TROBIX_Length* ind = lengthindicator;
  const bool term = parameter_term;
  // Three ways lead to the whole-value switch: an INT column whatever the target, a VARCHAR into
  // INT4 when integralParameter is set, and a LOB host variable. A CLOB into UCS-4 goes to the
  // append switch even though integralParameter is true, because m_islobtype cancels that term.
  const bool wholeValue = isIntegralType() || (integralParameter && !m_islobtype) || lobParameter;
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  // Keeps a host type without a case apart from a conversion that failed: only the first gets the
  // invalid host type error below, while a failing conversion has its own return code passed on.
  bool supported = true;
  if (wholeValue) {
    switch (parameter_ht) {
      case TROBIX_HOSTTYPE_BINARY: rc = translateBinaryOutput(readdata, buf, datalength, ind, citem); break;
      case TROBIX_HOSTTYPE_ASCII:
      case TROBIX_HOSTTYPE_QIV_ASCII:
        rc = translateAsciiOutput(readdata, buf, datalength, ind, term, false, citem, nullptr);
        break;
      case TROBIX_HOSTTYPE_UTF8: rc = translateUTF8Output(readdata, buf, datalength, ind, term, citem); break;
      case TROBIX_HOSTTYPE_UCS2_BE:
      case TROBIX_HOSTTYPE_UCS2_LE:
        rc = translateUCS2Output(readdata, buf, parameter_ht == TROBIX_HOSTTYPE_UCS2_LE, datalength, ind, term, citem);
        break;
      case TROBIX_HOSTTYPE_UCS4_BE: rc = translateUCS4BEOutput(readdata, buf, datalength, ind, term, citem); break;
      case TROBIX_HOSTTYPE_UCS4_LE: rc = translateUCS4LEOutput(readdata, buf, datalength, ind, term, citem); break;
      case TROBIX_HOSTTYPE_RAWHEX: rc = translateRawHexOutput(readdata, buf, datalength, ind, term, citem); break;
      // From here to GUID the overload is chosen by the type of the reference alone, so the type
      // given to hostAs must match the host type exactly; a wrong one would still compile and
      // write the wrong number of bytes.
      case TROBIX_HOSTTYPE_UINT1: rc = translateOutput(readdata, hostAs<unsigned char>(data), ind, citem); break;
      case TROBIX_HOSTTYPE_INT1: rc = translateOutput(readdata, hostAs<signed char>(data), ind, citem); break;
      case TROBIX_HOSTTYPE_UINT2: rc = translateOutput(readdata, hostAs<unsigned short>(data), ind, citem); break;
      case TROBIX_HOSTTYPE_INT2: rc = translateOutput(readdata, hostAs<short>(data), ind, citem); break;
      case TROBIX_HOSTTYPE_UINT4: rc = translateOutput(readdata, hostAs<unsigned int>(data), ind, citem); break;
      case TROBIX_HOSTTYPE_INT4: rc = translateOutput(readdata, hostAs<int>(data), ind, citem); break;
      case TROBIX_HOSTTYPE_UINT8: rc = translateOutput(readdata, hostAs<std::uint64_t>(data), ind, citem); break;
      case TROBIX_HOSTTYPE_INT8: rc = translateOutput(readdata, hostAs<std::int64_t>(data), ind, citem); break;
      case TROBIX_HOSTTYPE_DOUBLE: rc = translateOutput(readdata, hostAs<double>(data), ind, citem); break;
      case TROBIX_HOSTTYPE_FLOAT: rc = translateOutput(readdata, hostAs<float>(data), ind, citem); break;
      case TROBIX_HOSTTYPE_ODBCDATE: rc = translateOutput(readdata, hostAs<SQL_DATE_STRUCT>(data), ind, citem); break;
      case TROBIX_HOSTTYPE_ODBCTIME: rc = translateOutput(readdata, hostAs<SQL_TIME_STRUCT>(data), ind, citem); break;
      case TROBIX_HOSTTYPE_ODBCTIMESTAMP:
        rc = translateOutput(readdata, hostAs<SQL_TIMESTAMP_STRUCT>(data), ind, citem);
        break;
      case TROBIX_HOSTTYPE_ODBCNUMERIC:
        rc = translateOutput(readdata, hostAs<SQL_NUMERIC_STRUCT>(data), ind, citem);
        break;
      case TROBIX_HOSTTYPE_GUID: rc = translateOutput(readdata, hostAs<GUID>(data), ind, citem); break;
      case TROBIX_HOSTTYPE_DECIMAL: rc = translateDecimalOutput(readdata, buf, datalength, ind, citem); break;
      case TROBIX_HOSTTYPE_QIV_PACKED_8_3:
        rc = translateQivPacked_8_3_Output(readdata, buf, datalength, ind, citem);
        break;
      case TROBIX_HOSTTYPE_QIV_PACKED_15_3:
        rc = translateQivPacked_15_3_Output(readdata, buf, datalength, ind, citem);
        break;
      case TROBIX_HOSTTYPE_QIV_TIMESTAMP: rc = translateQivTimestampOutput(readdata, buf, datalength, ind, citem); break;
      case TROBIX_HOSTTYPE_DECFLOAT_IBM:
        rc = translateIBMDecFloatOutput(readdata, static_cast<TROBIX_DecFloat*>(data), datalength, ind, citem);
        break;
      case TROBIX_HOSTTYPE_DECFLOAT_INTEL:
        rc = translateIntelDecFloatOutput(readdata, static_cast<TROBIX_DecFloat*>(data), datalength, ind, citem);
        break;
      // LOB host variables receive a LOBData descriptor, not the content, so no buffer length or
      // terminator flag is passed. readlob and dataoffset go along in their place.
      case TROBIX_HOSTTYPE_BLOB:
        rc = translateBinaryLOBOutput(readdata, hostAs<LOBData>(data), ind, citem, dataoffset, readlob);
        break;
      case TROBIX_HOSTTYPE_ASCII_CLOB:
        rc = translateAsciiLOBOutput(readdata, hostAs<LOBData>(data), ind, citem, dataoffset, readlob);
        break;
      case TROBIX_HOSTTYPE_UTF8_CLOB:
        rc = translateUTF8LOBOutput(readdata, hostAs<LOBData>(data), ind, citem, dataoffset, readlob);
        break;
      case TROBIX_HOSTTYPE_UCS2_BE_CLOB:
      case TROBIX_HOSTTYPE_UCS2_LE_CLOB:
        rc = translateUCS2LOBOutput(readdata, hostAs<LOBData>(data), parameter_ht == TROBIX_HOSTTYPE_UCS2_LE_CLOB, ind,
                                    citem, dataoffset, readlob);
        break;
      default:
        supported = false;
        break;
    }
  } else {
    // Only character and binary targets can be appended to. These conversions take both positions
    // as well as the buffer, which lets a later call go on where the previous one stopped.
    switch (parameter_ht) {
      case TROBIX_HOSTTYPE_BINARY:
        rc = appendBinaryOutput(readdata, buf, datalength, ind, citem, dataoffset, offset, readlob);
        break;
      case TROBIX_HOSTTYPE_ASCII:
      case TROBIX_HOSTTYPE_QIV_ASCII:
        rc = appendAsciiOutput(readdata, buf, datalength, ind, term, parameter_ht == TROBIX_HOSTTYPE_QIV_ASCII, citem,
                               dataoffset, offset, readlob, nullptr);
        break;
      case TROBIX_HOSTTYPE_UTF8:
        rc = appendUTF8Output(readdata, buf, datalength, ind, term, citem, dataoffset, offset, readlob);
        break;
      case TROBIX_HOSTTYPE_UCS2_BE:
      case TROBIX_HOSTTYPE_UCS2_LE:
        rc = appendUCS2Output(readdata, buf, parameter_ht == TROBIX_HOSTTYPE_UCS2_LE, datalength, ind, term, citem,
                              dataoffset, offset, readlob);
        break;
      case TROBIX_HOSTTYPE_UCS4_BE:
        rc = appendUCS4BEOutput(readdata, buf, datalength, ind, term, citem, dataoffset, offset, readlob);
        break;
      case TROBIX_HOSTTYPE_UCS4_LE:
        rc = appendUCS4LEOutput(readdata, buf, datalength, ind, term, citem, dataoffset, offset, readlob);
        break;
      default:
        supported = false;
        break;
    }
  }
  if (!supported) {
    // Shared by both switches. Nothing has been written to the host buffer or the indicator at
    // this point, and m_index is the number the caller knows the column or parameter by.
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_HOSTTYPE_SI, hosttype_tostr(parameter_ht),
                                     static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // The value's bytes go to the SQL trace when it did not convert cleanly
  // (a cut text is normal for piecewise reads).
  if (rc != TROBIX_OK && rc != TROBIX_NEED_DATA && !(rc == TROBIX_DATA_TRUNC && !integralParameter) &&
      readdata != nullptr && sqlTraceOn(citem)) {
    // A truncation is dumped only when integralParameter is set, so a cut ASCII text stays out of
    // the trace. readdata is null when getData was called without a part, which leaves nothing to
    // dump.
    traceReadData(readdata, citem);
  }
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

// Reads one column or output parameter into a buffer, possibly in pieces. The order of the checks
// matters: NULL is answered before the buffer address and the offset are examined, so a NULL value
// succeeds even with no buffer or at a later offset.
TROBIX_Retcode Translator::getData(ResultColumnSource* part, void* data, TROBIX_Length* lengthindicator,
                                   TROBIX_Length datalength, const Parameter& parameter, TROBIX_Length& offset,
                                   TROBIX_Length& dataoffset, TranslatorItem& citem, ReadLOB* readlob) const {
  TROBIX_TRACE_METHOD(&citem, "Translator::getData");
  traceArgument(TROBIX_TRACE_FRAME, "lengthindicator", static_cast<const void*>(lengthindicator));
  traceArgument(TROBIX_TRACE_FRAME, "offset", offset);
  traceArgument(TROBIX_TRACE_FRAME, "dataoffset", dataoffset);
  traceArgument(TROBIX_TRACE_FRAME, "datalength", datalength);
  const TROBIX_HostType hosttype = parameter.m_hosttype;
  if (hosttype == TROBIX_HOSTTYPE_PARAMETER_NOTSET) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_PARAMETER_NOT_SET_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // A length of -1 asks for the length of the binding. This must come before the NULL branch and
  // the address check, as both use the resolved length.
  if (datalength == -1) datalength = parameter.getBytesLength();
  const unsigned char* readdata = nullptr;
  // Without a part there is no column to look up and no NULL test; the conversion then gets a null
  // readdata and has to work from readlob.
  if (part != nullptr) {
    readdata = part->getColumnData(static_cast<int>(m_outputindex));
    // A null pointer from the source means that the row has no such column, which is an error. SQL
    // NULL is instead encoded in the bytes the pointer leads to, and isNull decodes it.
    if (readdata == nullptr) {
      citem.getError().setRuntimeError(citem, TROBIX_ERR_NODATA_AT_INDEX_I, static_cast<int>(m_index));
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    if (isNull(readdata, citem)) {
      if (lengthindicator != nullptr) *lengthindicator = kIndicatorNull;
      if (parameter.m_terminate) impl::writeNullTerminator(data, datalength, hosttype);
      return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
    }
  }
  // A null address is accepted with length 0, so a caller may pass no buffer when it gives no room
  // either.
  if (data == nullptr && datalength != 0) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_NULL_PARAMETERADDR_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // Sorts the host type into LOB, text or binary, and the rest, which is called integral. Pieces
  // need a column type that is not integral and either a LOB column or a text or binary target.
  // INT into ASCII therefore cannot be read in pieces, while CLOB into ASCII can.
  const bool lobParameter = isHostLOBType(hosttype);
  const bool integralParameter = !lobParameter && !isTextOrBinaryHostType(hosttype);
  const bool piecewiseCapable = !isIntegralType() && (m_islobtype || !integralParameter) && !lobParameter;
  // Offsets count from 1, so 1 is the start of the value and the one position a whole-value read
  // accepts. LOB host variables may also pass 0.
  if (!piecewiseCapable && offset != 1 && !(offset == 0 && lobParameter)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_NOPIECEWISE_DATA_READ_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  return traceReturn(translateOutput(integralParameter, lobParameter, readdata, data, datalength, lengthindicator,
                                     citem, parameter.m_terminate, hosttype, readlob, offset, dataoffset),
                     TROBIX_TRACE_FRAME);
}

// Converts a value whose address is already known. hostValue.indicator must not be null, because
// NULL is written through it unchecked. NULL is handled before the host type is looked at, so even
// a type that the switches refuse succeeds with it.
TROBIX_Retcode Translator::translateOutput(const DataConversion::DatabaseValue& databaseValue,
                                           TROBIX_HostType hostType, const DataConversion::HostValue& hostValue,
                                           const DataConversion::ConversionOptions& options,
                                           TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "Translator::translateOutput");
  if (isNull(databaseValue.data, citem)) {
    *hostValue.indicator = kIndicatorNull;
    if (options.terminateString) impl::writeNullTerminator(hostValue.data, hostValue.length, hostType);
    return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  }
  // The position is copied, since the options are const: whatever a conversion adds to it ends
  // with this call, and the caller sets readOffset anew for the next piece.
  TROBIX_Length offset = options.readOffset;
  TROBIX_Length dataoffset = 0;
  // CESU-8 is no host type of this road (refused on the first read).
  if (options.readOffset > 1 && isIntegralType() && hostType != TROBIX_HOSTTYPE_CESU8 &&
      GenericOutputConverter::isTextHostType(hostType)) {
    // A later piece of a value converted whole (a number, a truth value, a
    // date or a time) read as text. Their text outputs write the whole value
    // and know no read position, so the text is made whole in ASCII (the
    // same characters every character host type gets) and the piece is cut
    // from it at the position, as the converters cut theirs; otherwise every
    // read would hand out the first piece again. The read position is tested
    // first: a single read never gets past it.
    char text[512];
    TROBIX_Length length = 0;
    // The full text is built from its first character, not from options.readOffset, which is
    // applied only when the piece is cut. No terminator is asked for, so text holds exactly length
    // characters and must not be used as a C string.
    TROBIX_Length wholeOffset = 1;
    const TROBIX_Retcode whole =
        translateOutput(false, false, databaseValue.data, text, static_cast<TROBIX_Length>(sizeof text), &length,
                        citem, false, TROBIX_HOSTTYPE_ASCII, nullptr, wholeOffset, dataoffset);
    if (whole == TROBIX_DATA_TRUNC) {
      // No such value has a text this long; what has is not read in pieces.
      citem.getError().setRuntimeError(citem, TROBIX_ERR_NOPIECEWISE_DATA_READ_I, static_cast<int>(m_index));
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    // Other failures are returned unchanged, before anything has reached the host buffer.
    if (whole != TROBIX_OK) return traceReturn(whole, TROBIX_TRACE_FRAME);
    return traceReturn(GenericOutputConverter::writeAsciiTextAs(hostType, text, static_cast<std::size_t>(length),
                                                                hostValue, options),
                       TROBIX_TRACE_FRAME);
  }
  return traceReturn(translateOutput(false, false, databaseValue.data, hostValue.data, hostValue.length,
                                     hostValue.indicator, citem, options.terminateString, hostType, nullptr, offset,
                                     dataoffset),
                     TROBIX_TRACE_FRAME);
}

// Converts one row of a bound array. The buffer is checked before the value is fetched, so unlike
// in getData a null address fails even where the value is NULL. It is let through only at row
// offset 0, for translators that say they handle it.
TROBIX_Retcode Translator::translateOutput(ResultColumnSource& part, const Parameter& parameter,
                                           TROBIX_Length rowoffset, TROBIX_Length rowsize,
                                           TranslatorItem& citem) const {
  DataConversion::ConversionOptions options;
  options.terminateString = parameter.m_terminate;
  options.rowOffset = rowoffset;
  unsigned char* buffer = impl::rowData(parameter, rowoffset, rowsize);
  if (buffer == nullptr && !(isNullPointerForOutputParameterHandled() && rowoffset == 0)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_NULL_PARAMETERADDR_I, static_cast<int>(m_index));
    return TROBIX_NOT_OK;
  }
  // Stands in when the application bound no indicator, because the overload called below writes
  // NULL through the pointer without testing it. Its content is dropped on return.
  TROBIX_Length localIndicator = 0;  // the conversion always gets an indicator
  TROBIX_Length* indicator = impl::rowIndicator(parameter, rowoffset, rowsize);
  if (indicator == nullptr) indicator = &localIndicator;
  DataConversion::HostValue host;
  host.data = buffer;
  host.length = impl::elementSize(parameter);
  host.indicator = indicator;
  DataConversion::DatabaseValue value;
  // Located by m_outputindex, while errors name m_index. For parameter 3 that is the second output
  // parameter, column 2 is read but a message says 3.
  value.data = part.getColumnData(static_cast<int>(m_outputindex));
  if (value.data == nullptr) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_NODATA_AT_INDEX_I, static_cast<int>(m_index));
    return TROBIX_NOT_OK;
  }
  return translateOutput(value, parameter.m_hosttype, host, options, citem);
}

// Only marks NULL and never clears the mark: for a value that is not NULL the indicator keeps what
// it held. A column absent from the part also returns TROBIX_OK with the indicator unchanged,
// where getData would raise an error.
TROBIX_Retcode Translator::isNull(ResultColumnSource& part, TROBIX_Length* lengthindicator,
                                  TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "Translator::isNull(HeapResultSetPart)");
  // The same column as getData reads: an output parameter's place among
  // the output parameters.
  const unsigned char* value = part.getColumnData(static_cast<int>(m_outputindex));
  if (value != nullptr && isNull(value, citem) && lengthindicator != nullptr) *lengthindicator = kIndicatorNull;
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// Tracing is tested before the stream is looked up, and a null stream is tolerated, so callers
// need no check of their own. An empty value gets a marker text, which keeps it visible in the
// trace.
void Translator::traceSourceData(TranslatorItem& citem, const unsigned char* bytes, std::size_t size) const {
  if (!sqlTraceOn(citem)) return;
  if (TraceOStream* os = get_tracestream(&citem, static_cast<int>(kTraceSql))) {
    if (size == 0) {
      *os << "SOURCE DATA: ***EMPTY***" << viz::endl;
    } else {
      *os << "SOURCE DATA: " << tracehex(bytes, size) << viz::endl;
    }
  }
}

// Writes the value as a hex literal, all or nothing: a buffer too short for the full text fails
// before the first byte is written. The bytes 0A FF become x'0AFF', which is 7 characters, or 8
// bytes of room with the terminator.
TROBIX_Retcode Translator::translateRawHexOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                                 TROBIX_Length* lengthindicator, bool terminate,
                                                 TranslatorItem& citem) const {
  static const char kDigits[] = "0123456789ABCDEF";
  const TROBIX_Length n = getDataLength(readdata);
  const unsigned char* bytes = getData(readdata);
  // x'..' : two digits per byte and three characters around them.
  const TROBIX_Length needed = 2 * n + 3 + (terminate ? 1 : 0);
  if (datalength < needed) {
    return failOutput(citem, TROBIX_HOSTTYPE_RAWHEX, "Translator::translateRawHexOutput");
  }
  TROBIX_Length count = 0;
  // An empty value yields an empty text with length 0 rather than a bare x'', though the room
  // check above has still asked for the three framing characters.
  if (n >= 1) {
    data[count++] = 'x';
    data[count++] = '\'';
    for (TROBIX_Length i = 0; i < n; ++i) {
      // High half first, so the byte A7 gives A and then 7.
      data[count++] = kDigits[bytes[i] >> 4];
      data[count++] = kDigits[bytes[i] & 0x0F];
    }
    data[count++] = '\'';
  }
  // Written at count without advancing it, so the indicator reports the text length without the
  // terminator.
  if (terminate) data[count] = '\0';
  if (lengthindicator != nullptr) *lengthindicator = count;
  return TROBIX_OK;
}

}  // namespace Conversion
}  // namespace TROBIX
