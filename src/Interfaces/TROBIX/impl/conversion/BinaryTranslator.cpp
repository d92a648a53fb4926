/*
 * Moves binary column and parameter values between the wire format and host buffers. On output,
 * the translate methods are single calls of the append methods with a fresh position, while the
 * append methods advance the caller's offset so that a long value can be fetched in pieces. On
 * input, a value goes out either whole in one field or as pieces that grow one open field. That
 * open field lives in the ParametersPart, not in the translator, so the input methods read its
 * m_fieldsize and m_fielddataoffset to learn which state they are in.
 */
#include "Interfaces/TROBIX/impl/conversion/BinaryTranslator.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/LengthPrefixedValue.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"

namespace TROBIX {
namespace Conversion {

using namespace Communication::Protocol;

namespace {

constexpr unsigned char kNullMarker = 0xFF;
// Pieces are placed by this fixed size, so it has to match the header that addParameter writes for
// the 4-byte form; appendBinaryInput compares it with m_fielddataoffset before it touches an open
// field.
constexpr unsigned kExpandableHeader = 6;  // type code, 247, 4-byte length

}  // namespace

// A null pointer is not NULL here: it yields false, and the marker byte is read only when there is
// a field.
bool BinaryTranslator::isNull(const unsigned char* readdata, TranslatorItem&) const {
  return readdata != nullptr && readdata[0] == kNullMarker;
}

TROBIX_Retcode BinaryTranslator::appendBinaryOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                                    TROBIX_Length* lengthindicator, TranslatorItem& citem,
                                                    TROBIX_Length& dataoffset, TROBIX_Length& offset, ReadLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "BinaryTranslator::appendBinaryOutput");
  // Refused before the copy, so the buffer, the indicator and the read position stay as the caller
  // left them.
  if (dataoffset != 0) {
    return traceReturn(
        impl::failDataOffset(citem, "output of binary data at offset in output buffer", "BinaryTranslator", __LINE__),
        TROBIX_TRACE_FRAME);
  }
  return traceReturn(
      impl::copyBytesOutput(getData(readdata), getDataLength(readdata), data, datalength, lengthindicator, offset),
      TROBIX_TRACE_FRAME);
}

TROBIX_Retcode BinaryTranslator::appendAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                                   TROBIX_Length* lengthindicator, bool terminate, bool,
                                                   TranslatorItem& citem, TROBIX_Length& dataoffset,
                                                   TROBIX_Length& offset, ReadLOB*, unsigned int*) const {
  TROBIX_TRACE_METHOD(&citem, "BinaryTranslator::appendAsciiOutput");
  static const char kDigits[] = "0123456789ABCDEF";
  if (dataoffset != 0) {
    return traceReturn(impl::failDataOffset(citem, "output of character data at offset in output buffer",
                                            "BinaryTranslator", __LINE__),
                       TROBIX_TRACE_FRAME);
  }
  const TROBIX_Length n = getDataLength(readdata);
  const unsigned char* bytes = getData(readdata);
  // Positions are 1-based; zero or a negative one is raised in the caller's variable too, so that
  // the addition at the end starts from a valid position.
  if (offset < 1) offset = 1;
  const TROBIX_Length z = offset - 1;
  // An empty value read from its start passes this test and gives an empty string with TROBIX_OK;
  // a later position at or past the end means that everything has been fetched.
  if (z != 0 && z >= n) return traceReturn(TROBIX_NO_DATA_FOUND, TROBIX_TRACE_FRAME);
  const TROBIX_Length t = terminate ? 1 : 0;
  const TROBIX_Length rest = n - z;
  // Room is counted in whole bytes of the value after the terminator is set aside. With datalength
  // 6 and a terminator, 5 characters remain and 2 bytes fit; with datalength 0 or 1 the result is
  // 0, never negative.
  const TROBIX_Length room = datalength - t >= 2 ? (datalength - t) / 2 : 0;
  const TROBIX_Length converted = rest < room ? rest : room;
  for (TROBIX_Length i = 0; i < converted; ++i) {
    data[2 * i] = kDigits[bytes[z + i] >> 4];
    data[2 * i + 1] = kDigits[bytes[z + i] & 0x0F];
  }
  if (terminate && datalength >= 1) data[2 * converted] = 0;
  // The indicator tells the digits still due from this position on, without the terminator, even
  // when fewer were written. Three bytes read from position 1 into 6 characters give 6, and the
  // offset moves to 3.
  if (lengthindicator != nullptr) *lengthindicator = 2 * rest;
  offset += converted;
  return traceReturn(converted < rest ? TROBIX_DATA_TRUNC : TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode BinaryTranslator::translateBinaryOutput(const unsigned char* readdata, char* data,
                                                       TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                       TranslatorItem& citem) const {
  // The position is a local, so what was cut off cannot be continued through this method;
  // appendBinaryOutput is the way to read on.
  TROBIX_Length offset = 1;
  TROBIX_Length dataoffset = 0;
  return appendBinaryOutput(readdata, data, datalength, lengthindicator, citem, dataoffset, offset, nullptr);
}

TROBIX_Retcode BinaryTranslator::translateAsciiOutput(const unsigned char* readdata, char* data,
                                                      TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                      bool terminate, bool force7bit, TranslatorItem& citem,
                                                      unsigned int* mappedchars) const {
  TROBIX_Length offset = 1;
  TROBIX_Length dataoffset = 0;
  return appendAsciiOutput(readdata, data, datalength, lengthindicator, terminate, force7bit, citem, dataoffset, offset,
                           nullptr, mappedchars);
}

TROBIX_Retcode BinaryTranslator::translateBinaryInput(ParametersPart& datapart, TranslatorItem& citem,
                                                      const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                      TROBIX_Length datalength) const {
  TROBIX_TRACE_METHOD(&citem, "BinaryTranslator::translateBinaryInput");
  TROBIX_Length length = 0;
  // A negative length is refused outright: sending the buffer's length
  // instead would report success for a value the caller never described.
  if (!impl::binaryInputLength(lengthindicator, datalength, length)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_LENGTHINDICATOR_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // A non-zero size means that pieces have left a field open at the current row offset. A whole
  // value must not start before that field is committed.
  if (datapart.m_fieldsize != 0) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_FAILED_IS, static_cast<int>(m_index), "BINARY");
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  return traceReturn(impl::writeBytesField(datapart, datatype.getByte(), data, length), TROBIX_TRACE_FRAME);
}

TROBIX_Retcode BinaryTranslator::appendBinaryInput(ParametersPart& datapart, TranslatorItem& citem,
                                                   const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                   TROBIX_Length datalength, TROBIX_Length&, WriteLOB*, bool) const {
  TROBIX_TRACE_METHOD(&citem, "BinaryTranslator::appendBinaryInput");
  TROBIX_Length length = 0;
  if (!impl::binaryInputLength(lengthindicator, datalength, length)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_LENGTHINDICATOR_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // A size of zero stands for no open field, so this piece has to write the header as well as its
  // bytes.
  if (datapart.m_fieldsize == 0) {
    // The 4-byte length form, so that later pieces can grow it in place.
    const DataTypeCodeType type(static_cast<DataTypeCodeEnum>(datatype.getByte()));
    // On failure both members are reset, so the part shows no open field and the caller can offer
    // the same piece again elsewhere.
    if (datapart.addParameter(type, static_cast<unsigned>(length), true, true) != PI_OK) {
      datapart.m_fielddataoffset = 0;
      datapart.m_fieldsize = 0;
      return traceReturn(TROBIX_BUFFER_FULL, TROBIX_TRACE_FRAME);
    }
    // The guard keeps memcpy from getting a null source, which is undefined even for zero bytes.
    if (length > 0) std::memcpy(datapart.getCurrentFieldData(), data, static_cast<std::size_t>(length));
    return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  }
  // Summed in 64 bits so that large sizes cannot wrap and slip past the room check.
  const std::uint64_t needed = std::uint64_t{datapart.m_rowOffset} + datapart.m_fielddataoffset + datapart.m_fieldsize +
                               static_cast<std::uint64_t>(length);
  // The order matters: once the header size is known to match, needed is at least m_rowOffset plus
  // 6 and the last subtraction cannot wrap. What it yields is the total data length, held to the
  // signed 32-bit maximum.
  if (!datapart.isValid() || datapart.m_fielddataoffset != kExpandableHeader || needed > datapart.getRemainingBytes() ||
      needed - datapart.m_rowOffset - kExpandableHeader > 0x7FFFFFFF) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_FAILED_IS, static_cast<int>(m_index), "BINARY");
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // The open field starts at m_rowOffset, which does not move until the field is committed.
  unsigned char* field = datapart.getWriteData() + datapart.m_rowOffset;
  if (length > 0) {
    // The old m_fieldsize is where the new bytes go, so the copy has to come before the size is
    // raised.
    std::memcpy(field + kExpandableHeader + datapart.m_fieldsize, data, static_cast<std::size_t>(length));
  }
  datapart.m_fieldsize += static_cast<unsigned>(length);
  // The length follows the type code and the 247 byte, least significant byte first: 300 is
  // written as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) field[2 + i] = static_cast<unsigned char>(datapart.m_fieldsize >> (8 * i));
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

void BinaryTranslator::traceReadData(const unsigned char* readdata, TranslatorItem& citem) const {
  traceSourceData(citem, readdata, impl::fieldTraceSize(readdata));
}

}  // namespace Conversion
}  // namespace TROBIX
