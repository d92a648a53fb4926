#pragma once
// TROBIX::Parameter: one binding of a host variable to a statement
// parameter, as the translators read it. A plain record the statement fills;
// the bound memory belongs to the application and must stay valid while the
// statement executes.
//
// Array binding: row size 0 is column-wise (one array per parameter, one
// 8-byte indicator per row); a row size R > 0 is row-wise (every bound
// address points into row 0 of R-byte rows). With m_addrbound the bound
// address is an array of data pointers.

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/conversion/HostTypeFacts.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"

namespace TROBIX {

struct Parameter {
  Parameter() = default;
  Parameter(TROBIX_HostType hosttype, bool terminate, void* data, TROBIX_Length* lengthindicator,
            TROBIX_Length byteslength, unsigned int scale, bool addrbound)
      : m_hosttype(hosttype),
        m_data(data),
        m_lengthindicator(lengthindicator),
        m_byteslength(byteslength),
        m_scale(scale),
        m_addrbound(addrbound),
        m_terminate(terminate) {}

  TROBIX_HostType m_hosttype = TROBIX_HOSTTYPE_PARAMETER_NOTSET;
  void* m_data = nullptr;
  TROBIX_Length* m_lengthindicator = nullptr;  // may be null: no indicator
  TROBIX_Length m_byteslength = 0;             // the bound buffer length
  unsigned int m_scale = 0;
  bool m_addrbound = false;
  bool m_terminate = false;
  // The read position of a bound result column (null: from the start).
  TROBIX_Length* m_posindicator = nullptr;

  // The element size of the binding; -1 for host types without one (the
  // ODBC numeric structure among them).
  TROBIX_Length getBytesLength() const;
};

// A length indicator that asks for the value later: -2, or -100 and below.
inline bool isDataAtExecute(const TROBIX_Length* indicator) {
  return indicator != nullptr && (*indicator == -2 || *indicator <= -100);
}

// A decimal length code: DECIMAL(p, s) as 0x40000000 + 256 * p + s in the low
// 32 bits of a buffer length or indicator.
inline bool isDecimalLengthCode(TROBIX_Length length) {
  return (static_cast<std::uint64_t>(length) & 0xFFFF0000u) == 0x40000000u;
}
inline unsigned decimalCodePrecision(TROBIX_Length length) { return (static_cast<std::uint64_t>(length) >> 8) & 0xFF; }
inline unsigned decimalCodeScale(TROBIX_Length length) { return static_cast<std::uint64_t>(length) & 0xFF; }

// The size of a TROBIX_LOB, the element of a LOB host type's binding.
constexpr TROBIX_Length kLOBObjectSize = 16;

inline TROBIX_Length Parameter::getBytesLength() const {
  switch (m_hosttype) {
    case TROBIX_HOSTTYPE_BINARY:
    case TROBIX_HOSTTYPE_ASCII:
    case TROBIX_HOSTTYPE_QIV_ASCII:
    case TROBIX_HOSTTYPE_UTF8:
    case TROBIX_HOSTTYPE_UCS2_BE:
    case TROBIX_HOSTTYPE_UCS2_LE:
    case TROBIX_HOSTTYPE_STREAM:
    case TROBIX_HOSTTYPE_DECFLOAT_IBM:
    case TROBIX_HOSTTYPE_DECFLOAT_INTEL:
    case TROBIX_HOSTTYPE_UCS4_BE:
    case TROBIX_HOSTTYPE_UCS4_LE:
      return m_byteslength;
    case TROBIX_HOSTTYPE_UINT1:
    case TROBIX_HOSTTYPE_INT1:
      return 1;
    case TROBIX_HOSTTYPE_UINT2:
    case TROBIX_HOSTTYPE_INT2:
      return 2;
    case TROBIX_HOSTTYPE_UINT4:
    case TROBIX_HOSTTYPE_INT4:
    case TROBIX_HOSTTYPE_FLOAT:
      return 4;
    case TROBIX_HOSTTYPE_UINT8:
    case TROBIX_HOSTTYPE_INT8:
    case TROBIX_HOSTTYPE_DOUBLE:
    case TROBIX_HOSTTYPE_QIV_PACKED_8_3:
    case TROBIX_HOSTTYPE_QIV_TIMESTAMP:
      return 8;
    case TROBIX_HOSTTYPE_ODBCDATE:
    case TROBIX_HOSTTYPE_ODBCTIME:
      return 6;
    case TROBIX_HOSTTYPE_ODBCTIMESTAMP:
    case TROBIX_HOSTTYPE_GUID:
      return 16;
    case TROBIX_HOSTTYPE_QIV_PACKED_15_3:
      return 15;
    case TROBIX_HOSTTYPE_DECIMAL:
      return isDecimalLengthCode(m_byteslength) ? (decimalCodePrecision(m_byteslength) + 2) / 2 : m_byteslength;
    default:
      // A LOB host type's element is its TROBIX_LOB.
      return isHostLOBType(m_hosttype) ? kLOBObjectSize : -1;
  }
}

}  // namespace TROBIX
