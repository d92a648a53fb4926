#include "Interfaces/TROBIX/impl/resultset/HeapResultSetPart.hpp"

#include <cstring>

#include "api/Communication/Protocol/DataTypeCodeFacts.hpp"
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
inline std::size_t prefixedSize(const unsigned char* value, std::size_t available) {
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

inline std::size_t lobSize(const unsigned char* value, std::size_t available) {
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

inline std::size_t fixedSize(std::size_t size, std::size_t available) {
  return size > available ? ResultDataIterator::kPastTheEnd : size;
}

// How a column's values are sized (the type code table's row form),
// settled from its type alone: a walk that sizes many values of one column
// asks the type once.
using Sizing = RowForm;

struct ColumnSizing {
  Sizing how;
  std::uint8_t fixed;
};

// Inline where measure asks for every value of a single row; the plan of
// a chunk of rows and single reads call sizingOf.
[[gnu::always_inline]] constexpr ColumnSizing inlineSizingOf(std::uint8_t type, int dataformat) {
  // The nullable forms of a type (its code + 128) are encoded like the type.
  const std::uint8_t code = type & 0x7F;
  if (code == TypeCode_BOOLEAN) {
    // A BOOLEAN has its size only in the data formats that send it so.
    constexpr ColumnSizing kBoolean = {typeCodeFacts(TypeCode_BOOLEAN).row, typeCodeFacts(TypeCode_BOOLEAN).rowSize};
    return dataformat >= 3 && dataformat <= 7 ? kBoolean : ColumnSizing{Sizing::kNone, 0};
  }
  const DataTypeCodeFacts& facts = typeCodeFacts(code);
  return {facts.row, facts.rowSize};
}

ColumnSizing sizingOf(std::uint8_t type, int dataformat) { return inlineSizingOf(type, dataformat); }

// The size of the value at `value` sized as `sizing` says, reading at most
// `available` (at least 1) bytes there: 0 for no size, kPastTheEnd when it
// does not fit.
inline std::size_t sizeBy(ColumnSizing sizing, const unsigned char* value, std::size_t available) {
  switch (sizing.how) {
    case Sizing::kFixed: return fixedSize(sizing.fixed, available);
    case Sizing::kMarked: return fixedSize(value[0] == 0 ? 1 : sizing.fixed, available);
    case Sizing::kPrefixed: return prefixedSize(value, available);
    case Sizing::kLobDescriptor: return lobSize(value, available);
    case Sizing::kNone: break;
  }
  return 0;
}

}  // namespace

std::size_t ResultDataIterator::getColumnSize(std::uint8_t type, const unsigned char* value, std::size_t available,
                                              int dataformat) {
  if (available == 0) return kPastTheEnd;
  return sizeBy(sizingOf(type, dataformat), value, available);
}

namespace {

// The walk of measure over `rows` rows of `columns` columns, each sized as
// its entry of `plan` says (Planned) or as its type does: the start of every
// value (everyValue) or row noted at `next` when Noted. One copy for each,
// so that no value asks which.
template <bool everyValue, bool Noted, bool Planned>
ClassicRowsFit walkRows(const unsigned char* data, std::size_t length, std::int64_t rows, const ColumnSizing* plan,
                        const std::uint8_t* types, std::size_t columns, int dataformat, std::uint32_t* next) {
  std::size_t position = 0;
  for (std::int64_t row = 0; row < rows; ++row) {
    // A part's length is a 32-bit count, so every offset inside it fits.
    if (Noted && !everyValue) *next++ = static_cast<std::uint32_t>(position);
    for (std::size_t k = 0; k < columns; ++k) {
      if (Noted && everyValue) *next++ = static_cast<std::uint32_t>(position);
      const std::size_t available = length - position;
      // Counted rows the data do not hold are as false as rows it holds
      // uncounted: the reply is refused whole, never read as a shorter one.
      if (available == 0) return ClassicRowsFit::kRefused;
      const std::size_t size =
          sizeBy(Planned ? plan[k] : inlineSizingOf(types[k], dataformat), data + position, available);
      if (size == ResultDataIterator::kPastTheEnd) return ClassicRowsFit::kRefused;
      if (size == 0) return ClassicRowsFit::kUnmeasured;
      position += size;
    }
  }
  if (position != length) return ClassicRowsFit::kRefused;
  if (Noted) *next = static_cast<std::uint32_t>(position);
  return ClassicRowsFit::kFills;
}

// The most columns measure sizes by a plan made on the stack; wider rows
// ask each value's type.
constexpr std::size_t kPlannedColumns = 64;

// The rows of measure by a plan made on the stack. Apart, so that a single
// row, which the plan would not spare a single look at a type, goes
// without its frame.
template <bool everyValue>
[[gnu::noinline]] ClassicRowsFit measurePlanned(const unsigned char* data, std::size_t length, std::int64_t rows,
                                                const std::uint8_t* tbegin, std::size_t columns, int dataformat,
                                                std::uint32_t* starts) {
  ColumnSizing plan[kPlannedColumns];
  for (std::size_t k = 0; k < columns; ++k) plan[k] = sizingOf(tbegin[k], dataformat);
  return starts != nullptr
             ? walkRows<everyValue, true, true>(data, length, rows, plan, tbegin, columns, dataformat, starts)
             : walkRows<everyValue, false, true>(data, length, rows, plan, tbegin, columns, dataformat, starts);
}

// inlineSizingOf of every type code as a table, but for BOOLEAN, whose
// size depends on the data format: a walk of one row, which sizes each
// column once, looks its sizing up rather than branching to it.
struct SizingTable {
  ColumnSizing entries[128];
};
constexpr SizingTable makeSizingTable() {
  SizingTable table{};
  for (int type = 0; type < 128; ++type) table.entries[type] = inlineSizingOf(static_cast<std::uint8_t>(type), 0);
  return table;
}
constexpr SizingTable kSizings = makeSizingTable();
// The table holds for every data format up to 31, well past the ones
// defined (a compiler's constant evaluation allows no more steps): a type
// whose size came to depend on the format would stop the build here, not
// mis-size the one-row replies alone.
constexpr bool sizingsHoldForEveryFormat(const SizingTable& table) {
  for (int format = 0; format < 32; ++format)
    for (int type = 0; type < 128; ++type) {
      if (type == TypeCode_BOOLEAN) continue;
      const ColumnSizing sizing = inlineSizingOf(static_cast<std::uint8_t>(type), format);
      if (sizing.how != table.entries[type].how || sizing.fixed != table.entries[type].fixed) return false;
    }
  return true;
}
static_assert(sizingsHoldForEveryFormat(kSizings), "a type's sizing depends on the data format");

// walkRows over the one row of a reply that holds one (a query of a single
// row, as most are), its starts noted: without the walk's count of rows
// and the registers it keeps, which cost a single row more than its
// values do.
template <bool everyValue>
ClassicRowsFit walkOneRow(const unsigned char* data, std::size_t length, const std::uint8_t* types,
                          const std::uint8_t* tend, int dataformat, std::uint32_t* next) {
  std::size_t position = 0;
  if (!everyValue) *next++ = 0;
  for (; types != tend; ++types) {
    if (everyValue) *next++ = static_cast<std::uint32_t>(position);
    const std::size_t available = length - position;
    if (available == 0) return ClassicRowsFit::kRefused;
    const std::uint8_t type = *types & 0x7F;
    const ColumnSizing sizing =
        type == TypeCode_BOOLEAN ? inlineSizingOf(TypeCode_BOOLEAN, dataformat) : kSizings.entries[type];
    const std::size_t size = sizeBy(sizing, data + position, available);
    if (size == ResultDataIterator::kPastTheEnd) return ClassicRowsFit::kRefused;
    if (size == 0) return ClassicRowsFit::kUnmeasured;
    position += size;
  }
  if (position != length) return ClassicRowsFit::kRefused;
  *next = static_cast<std::uint32_t>(position);
  return ClassicRowsFit::kFills;
}

// measureClassicRows, with the start of every value in `starts` when
// `everyValue`.
template <bool everyValue>
[[gnu::noinline]] ClassicRowsFit
measure(const unsigned char *data, std::size_t length, std::int64_t rows,
        const std::uint8_t *tbegin, const std::uint8_t *tend, int dataformat,
        std::uint32_t *starts) {
  if (tbegin == nullptr || tbegin == tend || rows < 0)
    return ClassicRowsFit::kUnmeasured;
  const std::size_t columns = static_cast<std::size_t>(tend - tbegin);
  if (columns <= kPlannedColumns && rows > 1)
    return measurePlanned<everyValue>(data, length, rows, tbegin, columns, dataformat, starts);
  return starts != nullptr
             ? walkRows<everyValue, true, false>(data, length, rows, nullptr, tbegin, columns, dataformat, starts)
             : walkRows<everyValue, false, false>(data, length, rows, nullptr, tbegin, columns, dataformat, starts);
}

}  // namespace

ClassicRowsFit measureClassicRows(const unsigned char* data, std::size_t length, std::int64_t rows,
                                  const std::uint8_t* tbegin, const std::uint8_t* tend, int dataformat,
                                  std::uint32_t* starts) {
  if (rows == 1 && starts != nullptr && tbegin != nullptr && tbegin != tend)
    return walkOneRow<false>(data, length, tbegin, tend, dataformat, starts);
  return measure<false>(data, length, rows, tbegin, tend, dataformat, starts);
}

ClassicRowsFit measureClassicValues(const unsigned char* data, std::size_t length, std::int64_t rows,
                                    const std::uint8_t* tbegin, const std::uint8_t* tend, int dataformat,
                                    std::uint32_t* starts) {
  if (rows == 1 && starts != nullptr && tbegin != nullptr && tbegin != tend)
    return walkOneRow<true>(data, length, tbegin, tend, dataformat, starts);
  return measure<true>(data, length, rows, tbegin, tend, dataformat, starts);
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
