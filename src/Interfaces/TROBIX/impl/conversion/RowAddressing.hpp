#pragma once
// Where row N of an array binding keeps its data and its indicator, shared
// by the input dispatch and the output-parameter road.
//
// Column-wise binding (row size 0): one array per parameter, elements of
// elementSize() bytes, 8-byte indicators. Row-wise (row size R): every bound
// address points into row 0 of R-byte rows. With m_addrbound the bound
// address is an array of data pointers (column-wise) or each row holds one.

#include <cstdint>
#include <cstring>

#include "Interfaces/TROBIX/impl/Parameter.hpp"

namespace TROBIX {
namespace Conversion {
namespace impl {

// The element size of a column-wise array: the C types, the numeric
// structure and the LOB handles are fixed, the rest follow the binding.
inline TROBIX_Length elementSize(const Parameter& parameter) {
  switch (parameter.m_hosttype) {
    case TROBIX_HOSTTYPE_ODBCNUMERIC:
      return sizeof(SQL_NUMERIC_STRUCT);
    case TROBIX_HOSTTYPE_UTF16_BE_CLOB:
    case TROBIX_HOSTTYPE_UTF16_LE_CLOB:
    case TROBIX_HOSTTYPE_CESU8_CLOB:
      return 16;
    default:
      return parameter.getBytesLength();
  }
}

// The indicator of row `row`, or null when the binding has none.
inline TROBIX_Length* rowIndicator(const Parameter& parameter, TROBIX_Length row, TROBIX_Length rowsize) {
  if (parameter.m_lengthindicator == nullptr) return nullptr;
  if (rowsize > 0) {
    return reinterpret_cast<TROBIX_Length*>(reinterpret_cast<unsigned char*>(parameter.m_lengthindicator) +
                                            row * rowsize);
  }
  return parameter.m_lengthindicator + row;
}

// The data of row `row`, or null when there is none.
inline unsigned char* rowData(const Parameter& parameter, TROBIX_Length row, TROBIX_Length rowsize) {
  if (parameter.m_data == nullptr) return nullptr;
  unsigned char* base = static_cast<unsigned char*>(parameter.m_data);
  if (parameter.m_addrbound) {
    unsigned char* pointer;
    const unsigned char* slot = rowsize > 0 ? base + row * rowsize : base + row * sizeof(void*);
    std::memcpy(&pointer, slot, sizeof pointer);
    return pointer;
  }
  return base + row * (rowsize > 0 ? rowsize : elementSize(parameter));
}

// Text and binary host types, which may be bound without data when empty.
inline bool mayBeEmptyWithoutData(TROBIX_HostType type) {
  switch (type) {
    case TROBIX_HOSTTYPE_BINARY:
    case TROBIX_HOSTTYPE_ASCII:
    case TROBIX_HOSTTYPE_UTF8:
    case TROBIX_HOSTTYPE_UCS2_BE:
    case TROBIX_HOSTTYPE_UCS2_LE:
    case TROBIX_HOSTTYPE_QIV_ASCII:
    case TROBIX_HOSTTYPE_UCS4_BE:
    case TROBIX_HOSTTYPE_UCS4_LE:
      return true;
    default:
      return false;
  }
}

}  // namespace impl
}  // namespace Conversion
}  // namespace TROBIX
