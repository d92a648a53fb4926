#pragma once
// TROBIX::HeapResultSetPart: a private heap copy of one classic result-set
// part (kind 5) or output-parameters part (kind 41), header included, that
// stays readable after its reply packet is gone, with the row walker
// TROBIX::ResultDataIterator over it.
//
// Rows follow one another; inside a row each column is encoded by its wire
// type (sizes below, lengths little endian):
//
//   TINYINT/SMALLINT/INT/BIGINT   1 when the first byte is 0 (NULL), else 2/3/5/9
//   DECIMAL                       16
//   REAL, DATE, TIME, DAYDATE, SECONDTIME            4
//   DOUBLE, TIMESTAMP, TABLE, LONGDATE, SECONDDATE   8
//   character and binary types    prefix b: b <= 245 gives 1 + b; 246 gives
//                                 3 + 16-bit length; 247 gives 5 + 32-bit
//                                 length; 248..255 give 1 (255 is NULL)
//   LOB descriptors               options byte 1: bit 0 (NULL) gives 2; else
//                                 bit 1 (data included) gives 32 + the 32-bit
//                                 length at bytes 28..31; else 32
//   BOOLEAN                       1 at data format versions 3 to 7
//   anything else                 no size: the walk stops
//
// Example, two rows of (INT, VARCHAR): 01 2A 00 00 00 | 05 'h' 'e' 'l' 'l'
// 'o' | 00 | FF: row 1 starts at byte 11, its VARCHAR at byte 12.
//
// Nothing in the copy is trusted: every step is checked against the part's
// length, and a value, prefix or descriptor running past it marks the copy
// corrupt (isCorrupt) instead of being read. Not synchronised.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/ResultColumnSource.hpp"
#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

class ResultDataIterator {
 public:
  // Wire type codes, one byte each.
  typedef std::uint8_t DataTypeCodeEnum;

  ResultDataIterator() { reset(nullptr, 0, 0, nullptr, nullptr, 1); }

  // Over `length` data bytes at `start` holding `rows` rows of the column
  // types [tbegin, tend) (borrowed: they must outlive the iterator's use),
  // with `valuestarts` as setValueStarts takes them (null: none). Inline: a
  // kept chunk resets its iterator on every execute.
  void reset(const unsigned char* start, std::size_t length, std::int32_t rows, const DataTypeCodeEnum* tbegin,
             const DataTypeCodeEnum* tend, int dataformat, const std::uint32_t* valuestarts = nullptr) {
    m_start = start;
    m_length = length;
    m_rowpos = 0;
    m_colpos = 0;
    m_row = 0;
    m_col = 0;
    m_rows = rows;
    m_tbegin = tbegin;
    m_tend = tend;
    m_rowstarts = valuestarts;
    m_valuestarts = valuestarts != nullptr;
    // pointRowValues on row 0 of a copy not found corrupt, as known here.
    m_rowvalues = valuestarts != nullptr && start != nullptr && rows > 0 ? valuestarts : nullptr;
    m_dataformat = dataformat;
    m_wanted = 0;
    m_valuesize = 0;
    m_colsize = 0;
    m_corrupt = false;
  }

  // Gives the offset in the data of every row's start, then the data's end
  // ([rows + 1] entries, borrowed: they must outlive their use here), taken
  // from a walk that found the rows fill the data exactly: setRow then jumps
  // instead of walking. Null walks again; reset drops them.
  void setRowStarts(const std::uint32_t* starts) {
    m_rowstarts = starts;
    m_valuestarts = false;
    m_rowvalues = nullptr;
  }
  // The same with the offset of every value, row after row, then the
  // data's end ([rows * columns + 1] entries): getColumnData then looks
  // a value up instead of stepping over the columns before it.
  void setValueStarts(const std::uint32_t* starts) {
    m_rowstarts = starts;
    m_valuestarts = starts != nullptr;
    pointRowValues();
  }

  // Positions on 0-based `row`; a row beyond the part changes nothing, and a
  // walk that meets an unsized column or the end of the data stops there.
  void setRow(std::int32_t row) {
    // Every column read positions first, mostly on the row it is on.
    if (row == m_row && row == m_wanted) return;
    walkToRow(row);
  }
  // The value of 1-based `column` in the current row, its whole encoding
  // inside the data; null for a bad index, an unsized column, or a walk
  // past the data (which also marks the copy corrupt).
  const unsigned char* getColumnData(std::int32_t column) {
    // Looked up inline: every value of every row read comes this way, so
    // whether the row can be looked up at all was settled when it became
    // current. The walker stays at the row's start, where a walk would go
    // on from should the table be taken away. One unsigned compare takes
    // 1..columns (subtracting unsigned, so that the lowest int is no
    // overflow).
    if (m_rowvalues != nullptr &&
        static_cast<std::uint32_t>(column) - 1u < static_cast<std::uint32_t>(getColumnCount())) {
      const std::uint32_t begin = m_rowvalues[column - 1];
      const std::uint32_t end = m_rowvalues[column];
      // Every value a measure noted takes a byte at least: an empty (or
      // backward) span is no value's, and the walk tells what is there.
      if (end > begin) {
        m_valuesize = end - begin;
        return m_start + begin;
      }
    }
    return walkToColumn(column);
  }

  // The encoded size of the value getColumnData gave last.
  std::size_t getValueSize() const { return m_valuesize; }
  std::int32_t getRow() const { return m_row; }
  std::int32_t getRows() const { return m_rows; }
  std::int32_t getColumnCount() const { return static_cast<std::int32_t>(m_tend - m_tbegin); }
  bool isCorrupt() const { return m_corrupt; }

  // The encoded size of a value of `type` at `value`, reading at most
  // `available` bytes there: 0 for a type without size, and
  // kPastTheEnd when the value does not fit.
  static std::size_t getColumnSize(std::uint8_t type, const unsigned char* value, std::size_t available,
                                   int dataformat);
  static constexpr std::size_t kPastTheEnd = static_cast<std::size_t>(-1);

 private:
  // The size of column `m_col` at the current position, or 0 (corrupt or
  // unsized; corrupt also sets the mark).
  std::size_t currentColumnSize();
  // Settles m_rowvalues for the current row: after a move, a new table,
  // or anything that may take the lookup away.
  void pointRowValues() {
    m_rowvalues = m_valuestarts && m_start != nullptr && !m_corrupt && m_row == m_wanted && m_row < m_rows
                      ? m_rowstarts + static_cast<std::size_t>(m_row) * static_cast<std::size_t>(getColumnCount())
                      : nullptr;
  }
  // setRow for any other row.
  void walkToRow(std::int32_t row);
  // getColumnData by a walk over the columns before it.
  const unsigned char* walkToColumn(std::int32_t column);
  // currentColumnSize, from m_colsize when the last read left it there;
  // the caller then moves past the column.
  std::size_t takeColumnSize();

  const unsigned char* m_start;
  std::size_t m_length;
  std::size_t m_rowpos;
  std::size_t m_colpos;
  std::int32_t m_row;
  std::int32_t m_col;
  std::int32_t m_rows;
  std::int32_t m_wanted;  // the row setRow was asked for last
  std::size_t m_valuesize;
  // The size of column m_col at the current position when a read found it,
  // else 0: the next column's read steps over it without sizing it again.
  std::size_t m_colsize;
  const DataTypeCodeEnum* m_tbegin;
  const DataTypeCodeEnum* m_tend;
  const std::uint32_t* m_rowstarts;  // see setRowStarts; null to walk
  bool m_valuestarts;                // m_rowstarts holds every value's start
  // The current row's value starts in m_rowstarts when a read may look its
  // values up (a value table, a copy not found corrupt, and the row asked
  // for reached inside the rows), else null.
  const std::uint32_t* m_rowvalues;
  int m_dataformat;
  bool m_corrupt;
};

// Whether the `length` bytes at `data` hold exactly `rows` classic rows of
// the column types [tbegin, tend): kRefused when they hold fewer (a value
// runs past the end) or more (bytes are left over), kUnmeasured when there
// are no column types or a type without a size. On the way it writes the
// offset of every row's start, then `length`, to `starts` ([rows + 1]
// entries, or null for none); they hold every row only for kFills. Beside
// the walker, so that sizing a value costs no call.
enum class ClassicRowsFit { kFills, kRefused, kUnmeasured };
ClassicRowsFit measureClassicRows(const unsigned char* data, std::size_t length, std::int64_t rows,
                                  const std::uint8_t* tbegin, const std::uint8_t* tend, int dataformat,
                                  std::uint32_t* starts);
// measureClassicRows writing the offset of every value instead of every
// row, then `length` ([rows * columns + 1] entries, see
// ResultDataIterator::setValueStarts).
ClassicRowsFit measureClassicValues(const unsigned char* data, std::size_t length, std::int64_t rows,
                                    const std::uint8_t* tbegin, const std::uint8_t* tend, int dataformat,
                                    std::uint32_t* starts);

class HeapResultSetPart final : public Communication::Protocol::ResultSetPart,
                                public Conversion::ResultColumnSource {
 public:
  typedef ResultDataIterator::DataTypeCodeEnum DataTypeCodeEnum;

  HeapResultSetPart();
  HeapResultSetPart(const HeapResultSetPart&) = delete;
  HeapResultSetPart& operator=(const HeapResultSetPart&) = delete;
  ~HeapResultSetPart() override;

  // Copies `part` (header and data) into a new block of `allocator`, then
  // frees the previous copy. The type codes are borrowed. Raises
  // viz::bad_alloc, having changed only the session.
  void set(ClientConnectionID cstamp, const Communication::Protocol::OutputParametersPart& part, int dataformat,
           viz::allocator& allocator, const DataTypeCodeEnum* tbegin, const DataTypeCodeEnum* tend);
  // The same into `buffer` of `buffersize` bytes, which must come from
  // `allocator`, hold 16 + the part's length, and not be this holder's own
  // copy; the holder owns it from here on.
  void set(ClientConnectionID cstamp, const Communication::Protocol::OutputParametersPart& part, void* buffer,
           std::size_t buffersize, int dataformat, viz::allocator& allocator, const DataTypeCodeEnum* tbegin,
           const DataTypeCodeEnum* tend);
  // The same into the holder's own copy, which must hold 16 + the part's
  // length and come from `allocator`: a chunk that reloads its own rows
  // keeps its block without giving it up and taking it back. `length` and
  // `rows` are the part's, as the caller read them from its header; the
  // walker gets `valuestarts` (see ResultDataIterator::setValueStarts).
  void refill(ClientConnectionID cstamp, const Communication::Protocol::OutputParametersPart& part,
              std::size_t length, std::int32_t rows, int dataformat, viz::allocator& allocator,
              const DataTypeCodeEnum* tbegin, const DataTypeCodeEnum* tend, const std::uint32_t* valuestarts);
  // Frees the copy; harmless without one.
  void release();
  // Gives the copy up to the caller (who frees it with the same allocator)
  // and leaves the holder empty; null without a copy.
  void* takeBuffer();

  std::size_t getDataSize() const { return m_datasize; }
  void setRowOffset(std::int32_t row) { m_iterator.setRow(row); }
  const unsigned char* getColumnData(int column) override { return m_iterator.getColumnData(column); }
  ClientConnectionID getClientConnectionID() const { return m_clientconnectionid; }
  bool isCorrupt() const { return m_iterator.isCorrupt(); }
  std::size_t getValueSize() const { return m_iterator.getValueSize(); }
  ResultDataIterator& iterator() { return m_iterator; }

 private:
  void adopt(void* buffer, std::size_t size, int dataformat, viz::allocator& allocator,
             const DataTypeCodeEnum* tbegin, const DataTypeCodeEnum* tend);

  ResultDataIterator m_iterator;
  viz::allocator* m_allocator;
  std::size_t m_datasize;
  ClientConnectionID m_clientconnectionid;
};

// Inline: a repeated query refills its kept rows on every execute.

inline void HeapResultSetPart::adopt(void* buffer, std::size_t size, int dataformat, viz::allocator& allocator,
                                     const DataTypeCodeEnum* tbegin, const DataTypeCodeEnum* tend) {
  setRawPart(static_cast<Communication::Protocol::RawPart*>(buffer));
  m_allocator = &allocator;
  m_datasize = size;
  m_iterator.reset(getReadData(), getLength(), getArgumentCount(), tbegin, tend, dataformat);
}

inline void HeapResultSetPart::refill(ClientConnectionID cstamp, const Communication::Protocol::OutputParametersPart& part,
                                      std::size_t length, std::int32_t rows, int dataformat,
                                      viz::allocator& allocator, const DataTypeCodeEnum* tbegin,
                                      const DataTypeCodeEnum* tend, const std::uint32_t* valuestarts) {
  m_clientconnectionid = cstamp;
  std::memcpy(GetRawPart(), part.GetRawPart(), Communication::Protocol::kPartHeaderSize + length);
  // The copy's header is the part's: its length and rows are the caller's
  // without reading them again.
  m_allocator = &allocator;
  m_iterator.reset(getReadData(), length, rows, tbegin, tend, dataformat, valuestarts);
}

}  // namespace TROBIX
