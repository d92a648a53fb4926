#include "Interfaces/TROBIX/impl/resultset/HeapResultSetPart.hpp"

#include <cstring>

#include "api/Communication/Protocol/RawLayout.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {

using namespace Communication::Protocol;

namespace {

constexpr std::size_t kLobDescriptorSize = 32;
constexpr std::size_t kLobLengthOffset = 28;

std::uint32_t loadLE(const unsigned char* p, int size) {
  std::uint32_t value = 0;
  for (int b = size - 1; b >= 0; --b) value = (value << 8) | p[b];
  return value;
}

// The size of a length-prefixed value, or kPastTheEnd.
std::size_t prefixedSize(const unsigned char* value, std::size_t available) {
  const std::size_t past = ResultDataIterator::kPastTheEnd;
  const unsigned char b = value[0];
  std::size_t size;
  if (b <= 245) {
    size = 1 + static_cast<std::size_t>(b);
  } else if (b == 246) {
    if (available < 3) return past;
    size = 3 + loadLE(value + 1, 2);
  } else if (b == 247) {
    if (available < 5) return past;
    size = 5 + static_cast<std::size_t>(loadLE(value + 1, 4));
  } else {
    size = 1;
  }
  return size > available ? past : size;
}

std::size_t lobSize(const unsigned char* value, std::size_t available) {
  const std::size_t past = ResultDataIterator::kPastTheEnd;
  if (available < 2) return past;
  const unsigned char options = value[1];
  std::size_t size = kLobDescriptorSize;
  if (options & 1) {
    size = 2;
  } else if (options & 2) {
    if (available < kLobDescriptorSize) return past;
    size += loadLE(value + kLobLengthOffset, 4);
  }
  return size > available ? past : size;
}

std::size_t fixedSize(std::size_t size, std::size_t available) {
  return size > available ? ResultDataIterator::kPastTheEnd : size;
}

// getColumnSize, inline: the measure of a reply's rows sizes every value
// with it, where a call per value cost as much as the sizing.
inline std::size_t columnSize(std::uint8_t type, const unsigned char* value, std::size_t available,
                              int dataformat) {
  if (available == 0) return ResultDataIterator::kPastTheEnd;
  // The nullable forms of a type (its code + 128) are encoded like the type.
  switch (type & 0x7F) {
    case TypeCode_TINYINT:
      return fixedSize(value[0] == 0 ? 1 : 2, available);
    case TypeCode_SMALLINT:
      return fixedSize(value[0] == 0 ? 1 : 3, available);
    case TypeCode_INT:
      return fixedSize(value[0] == 0 ? 1 : 5, available);
    case TypeCode_BIGINT:
      return fixedSize(value[0] == 0 ? 1 : 9, available);
    case TypeCode_DECIMAL:
      return fixedSize(16, available);
    case TypeCode_REAL:
    case TypeCode_DATE:
    case TypeCode_TIME:
    case TypeCode_DAYDATE:
    case TypeCode_SECONDTIME:
      return fixedSize(4, available);
    case TypeCode_DOUBLE:
    case TypeCode_TIMESTAMP:
    case TypeCode_TABLE:
    case TypeCode_LONGDATE:
    case TypeCode_SECONDDATE:
      return fixedSize(8, available);
    case TypeCode_CHAR:
    case TypeCode_VARCHAR1:
    case TypeCode_NCHAR:
    case TypeCode_NVARCHAR:
    case TypeCode_BINARY:
    case TypeCode_VARBINARY:
    case TypeCode_STRING:
    case TypeCode_NSTRING:
    case TypeCode_BSTRING:
    case TypeCode_VARCHAR2:
    case TypeCode_KUVOSTRUCT:
    case TypeCode_SHORTTEXT:
    case TypeCode_ALPHANUM:
    case TypeCode_ST_GEOMETRY:
    case TypeCode_ST_POINT:
      return prefixedSize(value, available);
    case TypeCode_CLOB:
    case TypeCode_NCLOB:
    case TypeCode_BLOB:
    case TypeCode_LOCATOR:
    case TypeCode_NLOCATOR:
    case TypeCode_TEXT:
    case TypeCode_BINTEXT:
      return lobSize(value, available);
    case TypeCode_BOOLEAN:
      return dataformat >= 3 && dataformat <= 7 ? 1 : 0;
    default:
      return 0;
  }
}

}  // namespace

std::size_t ResultDataIterator::getColumnSize(std::uint8_t type, const unsigned char* value, std::size_t available,
                                              int dataformat) {
  return columnSize(type, value, available, dataformat);
}

namespace {

// measureClassicRows, with the start of every value in `starts` when
// `everyValue`; one copy of the walk for each, so that no value asks which.
template <bool everyValue>
ClassicRowsFit measure(const unsigned char* data, std::size_t length, std::int64_t rows, const std::uint8_t* tbegin,
                       const std::uint8_t* tend, int dataformat, std::uint32_t* starts) {
  if (tbegin == nullptr || tbegin == tend || rows < 0) return ClassicRowsFit::kUnmeasured;
  std::size_t position = 0;
  std::uint32_t* next = starts;
  for (std::int64_t row = 0; row < rows; ++row) {
    // A part's length is a 32-bit count, so every offset inside it fits.
    if (next != nullptr && !everyValue) *next++ = static_cast<std::uint32_t>(position);
    for (const std::uint8_t* type = tbegin; type != tend; ++type) {
      if (next != nullptr && everyValue) *next++ = static_cast<std::uint32_t>(position);
      const std::size_t available = length - position;
      const std::size_t size = columnSize(*type, data + position, available, dataformat);
      // Counted rows the data do not hold are as false as rows it holds
      // uncounted: the reply is refused whole, never read as a shorter one.
      if (size == ResultDataIterator::kPastTheEnd) return ClassicRowsFit::kRefused;
      if (size == 0) return ClassicRowsFit::kUnmeasured;
      position += size;
    }
  }
  if (position != length) return ClassicRowsFit::kRefused;
  if (next != nullptr) *next = static_cast<std::uint32_t>(position);
  return ClassicRowsFit::kFills;
}

}  // namespace

ClassicRowsFit measureClassicRows(const unsigned char* data, std::size_t length, std::int64_t rows,
                                  const std::uint8_t* tbegin, const std::uint8_t* tend, int dataformat,
                                  std::uint32_t* starts) {
  return measure<false>(data, length, rows, tbegin, tend, dataformat, starts);
}

ClassicRowsFit measureClassicValues(const unsigned char* data, std::size_t length, std::int64_t rows,
                                    const std::uint8_t* tbegin, const std::uint8_t* tend, int dataformat,
                                    std::uint32_t* starts) {
  return measure<true>(data, length, rows, tbegin, tend, dataformat, starts);
}

void ResultDataIterator::reset(const unsigned char* start, std::size_t length, std::int32_t rows,
                               const DataTypeCodeEnum* tbegin, const DataTypeCodeEnum* tend, int dataformat) {
  m_start = start;
  m_length = length;
  m_rowpos = 0;
  m_colpos = 0;
  m_row = 0;
  m_col = 0;
  m_rows = rows;
  m_tbegin = tbegin;
  m_tend = tend;
  m_rowstarts = nullptr;
  m_valuestarts = false;
  m_rowvalues = nullptr;
  m_dataformat = dataformat;
  m_wanted = 0;
  m_valuesize = 0;
  m_colsize = 0;
  m_corrupt = false;
}

std::size_t ResultDataIterator::takeColumnSize() {
  const std::size_t size = m_colsize != 0 ? m_colsize : currentColumnSize();
  m_colsize = 0;
  return size;
}

std::size_t ResultDataIterator::currentColumnSize() {
  const std::size_t offset = m_rowpos + m_colpos;
  const std::size_t available = offset <= m_length ? m_length - offset : 0;
  const std::size_t size = getColumnSize(m_tbegin[m_col], m_start + offset, available, m_dataformat);
  if (size == kPastTheEnd) {
    m_corrupt = true;
    m_rowvalues = nullptr;
    return 0;
  }
  return size;
}

void ResultDataIterator::walkToRow(std::int32_t row) {
  if (row < 0 || row > m_rows) return;
  m_wanted = row;
  if (m_rowstarts != nullptr) {
    m_row = row;
    m_rowpos = m_rowstarts[m_valuestarts ? static_cast<std::size_t>(row) * static_cast<std::size_t>(getColumnCount())
                                         : static_cast<std::size_t>(row)];
    m_col = 0;
    m_colpos = 0;
    m_colsize = 0;
    pointRowValues();
    return;
  }
  if (row < m_row) {
    m_row = 0;
    m_rowpos = 0;
    m_col = 0;
    m_colpos = 0;
    m_colsize = 0;
  }
  const std::int32_t columns = getColumnCount();
  if (columns == 0) return;
  while (m_row < row) {
    while (m_col < columns) {
      const std::size_t size = takeColumnSize();
      if (size == 0) return;
      m_colpos += size;
      ++m_col;
    }
    ++m_row;
    m_rowpos += m_colpos;
    m_col = 0;
    m_colpos = 0;
  }
}

const unsigned char* ResultDataIterator::walkToColumn(std::int32_t column) {
  if (column < 1 || column > getColumnCount() || m_start == nullptr) return nullptr;
  // A walk that stopped short of the row asked for, or a position at the end
  // of the rows, has no value to give; neither has a corrupt copy.
  if (m_corrupt || m_row != m_wanted || m_row >= m_rows) return nullptr;
  const std::int32_t target = column - 1;
  if (target < m_col) {
    m_col = 0;
    m_colpos = 0;
    m_colsize = 0;
  }
  while (m_col < target) {
    const std::size_t size = takeColumnSize();
    if (size == 0) return nullptr;
    ++m_col;
    m_colpos += size;
  }
  // The value itself must lie inside the data before anyone reads it.
  const std::size_t size = m_colsize != 0 ? m_colsize : currentColumnSize();
  if (size == 0) return nullptr;
  m_valuesize = size;
  m_colsize = size;
  return m_start + m_rowpos + m_colpos;
}

HeapResultSetPart::HeapResultSetPart() : m_allocator(nullptr), m_datasize(0), m_clientconnectionid(0) {}

HeapResultSetPart::~HeapResultSetPart() { release(); }

void HeapResultSetPart::set(ClientConnectionID cstamp, const OutputParametersPart& part, int dataformat,
                            viz::allocator& allocator, const DataTypeCodeEnum* tbegin,
                            const DataTypeCodeEnum* tend) {
  m_clientconnectionid = cstamp;
  const std::size_t size = kPartHeaderSize + static_cast<std::size_t>(part.getLength());
  void* buffer = allocator.allocate(size);
  std::memcpy(buffer, part.GetRawPart(), size);
  release();
  adopt(buffer, size, dataformat, allocator, tbegin, tend);
}

void HeapResultSetPart::set(ClientConnectionID cstamp, const OutputParametersPart& part, void* buffer,
                            std::size_t buffersize, int dataformat, viz::allocator& allocator,
                            const DataTypeCodeEnum* tbegin, const DataTypeCodeEnum* tend) {
  m_clientconnectionid = cstamp;
  std::memcpy(buffer, part.GetRawPart(), kPartHeaderSize + static_cast<std::size_t>(part.getLength()));
  release();
  adopt(buffer, buffersize, dataformat, allocator, tbegin, tend);
}

void HeapResultSetPart::release() {
  void* buffer = takeBuffer();
  if (buffer != nullptr) m_allocator->deallocate(buffer);
}

void* HeapResultSetPart::takeBuffer() {
  void* buffer = GetRawPart();
  if (buffer == nullptr) return nullptr;
  invalidate();
  m_datasize = 0;
  m_iterator.reset(nullptr, 0, 0, nullptr, nullptr, 1);
  return buffer;
}

}  // namespace TROBIX
