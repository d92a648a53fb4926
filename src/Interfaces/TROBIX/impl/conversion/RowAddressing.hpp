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

#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"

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

// Where the rows of one binding keep their indicators, and their data,
// worked out once for a run of rows (the binding must not change meanwhile).
class IndicatorLocator {
 public:
  // No indicator in any row.
  IndicatorLocator() : m_indicators(nullptr), m_stride(0) {}
  IndicatorLocator(const Parameter& parameter, TROBIX_Length rowsize)
      : m_indicators(reinterpret_cast<unsigned char*>(parameter.m_lengthindicator)),
        m_stride(rowsize > 0 ? rowsize : static_cast<TROBIX_Length>(sizeof(TROBIX_Length))) {}
  // The indicator of row `row`, or null when the binding has none.
  TROBIX_Length* at(TROBIX_Length row) const {
    if (m_indicators == nullptr) return nullptr;
    return reinterpret_cast<TROBIX_Length*>(m_indicators + row * m_stride);
  }

 private:
  unsigned char* m_indicators;
  TROBIX_Length m_stride;
};

class DataLocator {
 public:
  // No data in any row.
  DataLocator() : m_data(nullptr), m_stride(0), m_addrbound(false) {}
  DataLocator(const Parameter& parameter, TROBIX_Length rowsize)
      : m_data(static_cast<unsigned char*>(parameter.m_data)),
        m_stride(rowsize > 0                 ? rowsize
                 : parameter.m_addrbound     ? static_cast<TROBIX_Length>(sizeof(void*))
                                             : elementSize(parameter)),
        m_addrbound(parameter.m_addrbound) {}
  // The data of row `row`, or null when there is none.
  unsigned char* at(TROBIX_Length row) const {
    if (m_data == nullptr) return nullptr;
    unsigned char* const slot = m_data + row * m_stride;
    if (!m_addrbound) return slot;
    unsigned char* pointer;
    std::memcpy(&pointer, slot, sizeof pointer);
    return pointer;
  }

 private:
  unsigned char* m_data;
  TROBIX_Length m_stride;
  bool m_addrbound;
};

// One input binding as the input dispatch reads it for a run of rows,
// worked out once: where its rows keep their indicators and data, and its
// element size. The binding must not change meanwhile.
struct InputBinding {
  // No binding.
  InputBinding() = default;
  InputBinding(const Parameter& bound, TROBIX_Length rows)
      : parameter(&bound), indicators(bound, rows), data(bound, rows), length(elementSize(bound)), rowsize(rows) {}
  const Parameter* parameter = nullptr;
  IndicatorLocator indicators;
  DataLocator data;
  TROBIX_Length length = 0;
  TROBIX_Length rowsize = 0;
};

// The indicator of row `row` of one binding, or null when it has none.
inline TROBIX_Length* rowIndicator(const Parameter& parameter, TROBIX_Length row, TROBIX_Length rowsize) {
  return IndicatorLocator(parameter, rowsize).at(row);
}

// The data of row `row` of one binding, or null when there is none.
inline unsigned char* rowData(const Parameter& parameter, TROBIX_Length row, TROBIX_Length rowsize) {
  return DataLocator(parameter, rowsize).at(row);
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
