#pragma once
// Byte values with a length prefix, shared by the string and binary
// translators: reading them piece by piece into byte hosts, writing them
// into the parameters part, and their size for the SQL trace. Internal to
// the conversion code.
//
// A value in a row starts with its length prefix:
//   first byte 0..245   the length; the bytes follow
//   246                 2-byte little-endian length, then the bytes
//   247                 4-byte little-endian length, then the bytes
//   255                 NULL, nothing follows
//   248..254            no bytes
// A field written into the parameters part is the type code, the same
// prefix (1 byte up to 245, 246 + 2 bytes up to 65,535, else 247 + 4) and
// the bytes: 300 bytes of VARBINARY start 0D F6 2C 01.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"

namespace TROBIX {
namespace Conversion {
namespace impl {

// Records error 2 for a piecewise read asked to write at an offset inside
// the host buffer; `module` and `line` name the refusing check.
inline TROBIX_Retcode failDataOffset(TranslatorItem& citem, const char* feature, const char* module, int line) {
  // The feature text goes in double quotes, as the message has always shown it.
  char quoted[64];
  std::snprintf(quoted, sizeof quoted, "\"%s\"", feature);
  citem.getError().setRuntimeError(citem, TROBIX_ERR_NOT_IMPLEMENTED_SSI, quoted, module, line);
  return TROBIX_NOT_OK;
}

// The bytes of the whole value at `readdata`, prefix included, computed in
// 32 bits as the trace has always done; 1 for NULL and the empty markers.
inline std::uint32_t fieldTraceSize(const unsigned char* readdata) {
  const unsigned char first = readdata[0];
  if (first <= 245) return first + 1u;
  if (first == 246) return (readdata[1] | readdata[2] << 8) + 3u;
  if (first == 247) {
    const std::uint32_t n = readdata[1] | readdata[2] << 8 | static_cast<std::uint32_t>(readdata[3]) << 16 |
                            static_cast<std::uint32_t>(readdata[4]) << 24;
    return n + 5u;
  }
  return 1;
}

// Copies the value's bytes from the 1-based byte position `offset` into
// `data` (`datalength` bytes), without a terminator. The indicator gets the
// bytes from `offset` to the end; `offset` advances by the bytes copied.
// TROBIX_DATA_TRUNC when some did not fit; TROBIX_NO_DATA_FOUND, nothing
// touched, when `offset` lies beyond the value (position 1 of an empty
// value is an empty read). A position below 1 (the converters' road passes
// 0) reads from the start.
inline TROBIX_Retcode copyBytesOutput(const unsigned char* bytes, TROBIX_Length n, char* data, TROBIX_Length datalength,
                                      TROBIX_Length* lengthindicator, TROBIX_Length& offset) {
  if (offset < 1) offset = 1;
  const TROBIX_Length z = offset - 1;
  if (z != 0 && z >= n) return TROBIX_NO_DATA_FOUND;
  const TROBIX_Length rest = n - z;
  const TROBIX_Length copied = rest < datalength ? rest : (datalength > 0 ? datalength : 0);
  if (copied > 0) std::memcpy(data, bytes + z, static_cast<std::size_t>(copied));
  offset += copied;
  if (lengthindicator != nullptr) *lengthindicator = rest;
  return copied < rest ? TROBIX_DATA_TRUNC : TROBIX_OK;
}

// The byte length of binary host data: the indicator when there is one,
// else the buffer's length. False for a negative indicator or a length the
// wire cannot carry.
inline bool binaryInputLength(const TROBIX_Length* lengthindicator, TROBIX_Length datalength, TROBIX_Length& length) {
  length = lengthindicator != nullptr ? *lengthindicator : datalength;
  return length >= 0 && length <= 0x7FFFFFFF;
}

// Writes and commits one field of `typecode` holding the `length` bytes at
// `bytes`. TROBIX_BUFFER_FULL, nothing written and no field left open,
// without room. The part must have no field open.
inline TROBIX_Retcode writeBytesField(Communication::Protocol::ParametersPart& datapart, std::uint8_t typecode,
                                      const unsigned char* bytes, TROBIX_Length length) {
  const Communication::Protocol::DataTypeCodeType type(
      static_cast<Communication::Protocol::DataTypeCodeEnum>(typecode));
  if (datapart.addParameter(type, static_cast<unsigned>(length), false, false) != Communication::Protocol::PI_OK) {
    datapart.m_fielddataoffset = 0;
    datapart.m_fieldsize = 0;
    return TROBIX_BUFFER_FULL;
  }
  if (length > 0) std::memcpy(datapart.getCurrentFieldData(), bytes, static_cast<std::size_t>(length));
  datapart.commitCurrentField();
  return TROBIX_OK;
}

}  // namespace impl
}  // namespace Conversion
}  // namespace TROBIX
