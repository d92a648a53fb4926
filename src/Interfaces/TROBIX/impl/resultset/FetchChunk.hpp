#pragma once
// TROBIX::FetchChunk: the rows one reply delivered for a result set (the
// first rows of the execute reply, or the rows of one fetch), placed inside
// the whole result: which result rows it covers, whether it is the first or
// last chunk, whether the server closed the cursor, and its current row.
//
// Row numbers are 1-based; a negative number counts from the end (-1 is the
// last row). A chunk fetched at a negative position before the total is
// known is numbered negatively; once the result set learns the total
// (setRowsInResultSet) the chunk converts between the two numberings.
//
// Rows are kept in the layout the part's kind gives: a heap copy of the
// classic result part (5), columnar data (9) or row-slot records (66 and
// any other kind); readers test in the order columnar, row-slot, classic.
// Owned by the result set, which replaces it on every fetch; the new chunk
// may take the old one's classic buffer and row starts over. Not
// synchronised.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "Interfaces/TROBIX/impl/resultset/HeapColumnarData.hpp"
#include "Interfaces/TROBIX/impl/resultset/HeapResultSetPart.hpp"
#include "Interfaces/TROBIX/impl/resultset/HeapRowSlotData.hpp"

namespace viz {
class allocator;
class exception;
}  // namespace viz

namespace TROBIX {

class FetchInfo;
class FetchCounters;

// The row or value starts of a classic chunk (see
// ResultDataIterator::setRowStarts and setValueStarts): a few inside the
// table itself, so that the usual short answer costs no block; more in a
// block of `allocator`, which a later chunk may take over. Not copyable;
// frees the block on destruction.
class RowStartTable {
 public:
  RowStartTable() = default;
  RowStartTable(const RowStartTable&) = delete;
  RowStartTable& operator=(const RowStartTable&) = delete;
  ~RowStartTable();

  // Makes room for `entries` starts, taking `donor`'s block when that is
  // large enough (the donor is left without it) and allocating one
  // otherwise. Raises viz::bad_alloc, having changed nothing.
  void reserve(viz::allocator& allocator, std::size_t entries, RowStartTable* donor);
  std::uint32_t* data() { return m_starts; }
  // The entries held without a block.
  static constexpr std::size_t kInlineEntries = 16;

 private:
  bool ownsBlock() const { return m_starts != m_inline; }

  viz::allocator* m_allocator = nullptr;
  std::uint32_t m_inline[kInlineEntries];
  std::uint32_t* m_starts = m_inline;
  std::size_t m_capacity = kInlineEntries;
};

class FetchChunk {
 public:
  enum Type {
    TYPE_FIRST = 1,
    TYPE_LAST = 2,
    TYPE_ABSOLUTE_UP = 3,
    TYPE_ABSOLUTE_DOWN = 4,
    TYPE_RELATIVE_UP = 5,
    TYPE_RELATIVE_DOWN = 6,
  };

  // The rows of `part`, requested at `absolutestartrow` (never 0).
  // `fetchinfo` (borrowed, may be null only for a part without data) gives
  // the column types, the LOB flag and the data format; `previouschunk`'s
  // classic buffer is taken over when it is large enough. Raises
  // viz::bad_alloc, and viz::runtime_error ERR_TROBIX_PROTOCOL_ERROR (the
  // cause appended) for a columnar image, row-slot records or classic rows
  // that do not hold up or do not agree with the part's rows and the
  // result's columns.
  FetchChunk(viz::allocator& allocator, Type type, std::int64_t absolutestartrow,
             const Communication::Protocol::ResultSetPart& part, ClientConnectionID cstamp, std::int64_t maxrows,
             std::int64_t rowsinresultset, FetchChunk* previouschunk, FetchCounters* counters,
             const FetchInfo* fetchinfo, TROBIX_Statement::ResultSetType resultsettype);
  FetchChunk(const FetchChunk&) = delete;
  FetchChunk& operator=(const FetchChunk&) = delete;
  // The same object for the first rows of the next cursor: as if made anew
  // with these arguments (TYPE_FIRST from row 1, the result's size not
  // known), its own classic buffer and row starts taken over when large
  // enough (the rows it held are gone). `dataformat` is the data format
  // version of `fetchinfo`'s host, which the caller has read for the
  // cursor's start. Raises as the constructor; the chunk is then of no use
  // but to be destroyed.
  void reload(viz::allocator& allocator, const Communication::Protocol::ResultSetPart& part, ClientConnectionID cstamp,
              std::int64_t maxrows, FetchCounters& counters, const FetchInfo& fetchinfo, int dataformat,
              TROBIX_Statement::ResultSetType resultsettype);
  // Frees the rows when they take more than `bytes`, so that a chunk kept
  // for reuse does not hold on to a large result. Inline: every close of a
  // query comes here, and mostly finds nothing to let go.
  void releaseRowsAbove(std::size_t bytes) {
    if (!m_otherdatacleared || m_classicpart.getDataSize() > bytes) releaseRows(bytes);
  }

  // Moves the current row by `relativepos`; the caller has found the
  // target row inside the chunk.
  void unsafeMove(std::int64_t relativepos);
  // Makes chunk row `offset` current; the caller has it from offsetOf.
  void moveTo(std::int64_t offset) { unsafeMove(offset - m_currentoffset); }
  // Puts the holder of the chunk's layout on chunk row `offset`, leaving
  // the current row as it is (the fill of row sets walks on from there).
  void positionHolder(std::int64_t offset);
  // Makes result row `row` current when the chunk holds it.
  bool setRow(std::int64_t row);
  bool containsRow(std::int64_t row) const;
  // The offset of result row `row` in the chunk, or -1. `converted`: the
  // row is already counted the other way (from the end or the start).
  std::int64_t offsetOf(std::int64_t row, bool converted = false) const;

  std::int64_t getStart() const { return m_startindex; }
  std::int64_t getEnd() const { return m_endindex; }
  std::int64_t getSize() const { return m_chunksize; }
  std::int64_t getCurrentOffset() const { return m_currentoffset; }
  std::int64_t getLogicalPos() const { return m_startindex + m_currentoffset; }
  Type getType() const { return m_type; }
  bool isFirst() const { return m_first; }
  bool isLast() const { return m_last; }
  bool isResultSetClosed() const { return m_cursorclosed; }
  bool isForward() const { return m_type == TYPE_FIRST || m_type == TYPE_ABSOLUTE_UP || m_type == TYPE_RELATIVE_UP; }
  void setRowsInResultSet(std::int64_t rows) { m_rowsinresultset = rows; }
  // min(rowsetsize, rows from the current one to the chunk's end).
  std::uint32_t getFetchedRowSetRows(std::uint32_t rowsetsize) const;
  HeapResultSetPart& getDataPart() { return m_classicpart; }
  HeapColumnarData& getColumnarData() { return m_columnardata; }
  HeapRowSlotData& getRowSlotData() { return m_rowslotdata; }
  bool isColumnar() const { return m_columnardata.hasData(); }
  bool isRowSlot() const { return !isColumnar() && m_rowslotdata.hasData(); }

 private:
  // releaseRowsAbove where there is something to let go.
  void releaseRows(std::size_t bytes);
  // Ends a load: the part's argument count and attributes byte.
  void initialize(std::int64_t rows, std::uint8_t attributes);
  void load(viz::allocator& allocator, Type type, std::int64_t absolutestartrow,
            const Communication::Protocol::ResultSetPart& part, ClientConnectionID cstamp, std::int64_t maxrows,
            std::int64_t rowsinresultset, FetchChunk* previouschunk, FetchCounters* counters,
            const FetchInfo* fetchinfo, int dataformat, TROBIX_Statement::ResultSetType resultsettype);

  Type m_type;
  std::int64_t m_rowsinresultset;
  std::int64_t m_chunksize;
  std::int64_t m_startindex;
  std::int64_t m_endindex;
  std::int64_t m_currentoffset;
  std::int64_t m_absolutestartrow;
  std::int64_t m_maxrows;
  bool m_last;
  bool m_first;
  bool m_cursorclosed;
  bool m_closeiflast;
  HeapResultSetPart m_classicpart;
  // Where m_classicpart's rows or values start, when the row count check
  // could measure them; m_classicpart's walker borrows it.
  RowStartTable m_rowstarts;
  HeapColumnarData m_columnardata;
  HeapRowSlotData m_rowslotdata;
  // Set when the columnar and row-slot data are known to be empty: cleared
  // by releaseRowsAbove or by a reload, and no load of such a part since.
  // A query of classic rows, closed and reopened again and again, then
  // clears neither on its close nor on its reload.
  bool m_otherdatacleared = true;
};

// Whether the `length` bytes at `data` hold exactly `rows` classic rows of
// the column types [tbegin, tend): a count below the rows present would drop
// the rows after it unseen, one above them would invent rows. True when the
// rows cannot be measured (no column types, or a type without a size).
// measureClassicRows without the row starts.
bool classicRowsFillData(const unsigned char* data, std::size_t length, std::int64_t rows,
                         const std::uint8_t* tbegin, const std::uint8_t* tend, int dataformat);

// Writes to the SQL trace why a reply's row data did not hold up: the line
// "*** INVALID ROW DATA ***", then "exception <number>: <text>" for every
// message of `failure`'s chain, the data buffer's own report included.
void traceMalformedRows(TraceOStream& os, const viz::exception& failure);

}  // namespace TROBIX
