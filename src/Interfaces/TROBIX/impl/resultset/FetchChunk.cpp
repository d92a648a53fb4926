#include "Interfaces/TROBIX/impl/resultset/FetchChunk.hpp"

#include <algorithm>

#include "Interfaces/TROBIX/impl/resultset/FetchInfo.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/new.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/stdexcept.hpp"

namespace TROBIX {

using namespace Communication::Protocol;

namespace {

// A reply whose row data do not hold up; `cause`, when given, is the data
// buffer's own report.
[[noreturn]] void raiseMalformedRows(int line, const viz::exception* cause) {
  viz::runtime_error e(__FILE__, line, TROBIX__ERR_TROBIX_PROTOCOL_ERROR());
  if (cause != nullptr) e << *cause;
  viz::tThrow(e);
}

}  // namespace

bool classicRowsFillData(const unsigned char* data, std::size_t length, std::int64_t rows,
                         const std::uint8_t* tbegin, const std::uint8_t* tend, int dataformat) {
  return measureClassicRows(data, length, rows, tbegin, tend, dataformat, nullptr) != ClassicRowsFit::kRefused;
}

RowStartTable::~RowStartTable() {
  if (ownsBlock()) m_allocator->deallocate(m_starts);
}

void RowStartTable::reserve(viz::allocator& allocator, std::size_t entries, RowStartTable* donor) {
  if (entries <= m_capacity) return;
  std::uint32_t* block = nullptr;
  std::size_t capacity = entries;
  if (donor != nullptr && donor->ownsBlock() && donor->m_capacity >= entries && donor->m_allocator == &allocator) {
    block = donor->m_starts;
    capacity = donor->m_capacity;
    donor->m_starts = donor->m_inline;
    donor->m_capacity = kInlineEntries;
  } else {
    block = static_cast<std::uint32_t*>(allocator.allocate(entries * sizeof(std::uint32_t)));
  }
  if (ownsBlock()) m_allocator->deallocate(m_starts);
  m_allocator = &allocator;
  m_starts = block;
  m_capacity = capacity;
}

void traceMalformedRows(TraceOStream& os, const viz::exception& failure) {
  os << "*** INVALID ROW DATA ***" << viz::endl;
  for (viz::exception cause = failure; cause.has_data(); cause = cause.get_next()) {
    for (viz::message_iterator it = cause.begin(); it != cause.end(); ++it) {
      viz::exception_node& node = const_cast<viz::exception_node&>(*it);
      os << "exception " << node.error_no() << ": ";
      node.expand(os);
      os << viz::endl;
    }
  }
}

FetchChunk::FetchChunk(viz::allocator& allocator, Type type, std::int64_t absolutestartrow, const ResultSetPart& part,
                       ClientConnectionID cstamp, std::int64_t maxrows, std::int64_t rowsinresultset,
                       FetchChunk* previouschunk, FetchCounters* counters, const FetchInfo* fetchinfo,
                       TROBIX_Statement::ResultSetType resultsettype)
    : m_columnardata(allocator), m_rowslotdata(allocator) {
  load(allocator, type, absolutestartrow, part, cstamp, maxrows, rowsinresultset, previouschunk, counters, fetchinfo,
       fetchinfo != nullptr ? fetchinfo->host().getDataFormatVersion() : 1, resultsettype);
}

void FetchChunk::reload(viz::allocator& allocator, const ResultSetPart& part, ClientConnectionID cstamp,
                        std::int64_t maxrows, FetchCounters& counters, const FetchInfo& fetchinfo, int dataformat,
                        TROBIX_Statement::ResultSetType resultsettype) {
  if (!m_otherdatacleared) {
    m_columnardata.clearData();
    m_rowslotdata.clearData();
    m_otherdatacleared = true;
  }
  // The first rows' constants, passed as such, fold into the load, and so
  // do the counters and fetch information that are there.
  load(allocator, TYPE_FIRST, 1, part, cstamp, maxrows, -1, this, &counters, &fetchinfo, dataformat, resultsettype);
}

void FetchChunk::releaseRows(std::size_t bytes) {
  if (!m_otherdatacleared) {
    m_columnardata.clearData();
    m_rowslotdata.clearData();
    m_otherdatacleared = true;
  }
  if (m_classicpart.getDataSize() > bytes) {
    m_classicpart.iterator().setRowStarts(nullptr);
    m_classicpart.release();
  }
}

// Inline into the constructor and reload: a repeated query reloads its kept
// chunk on every execute, and eleven arguments passed on cost a call's worth.
[[gnu::always_inline]] inline void FetchChunk::load(viz::allocator& allocator, Type type, std::int64_t absolutestartrow, const ResultSetPart& part,
                      ClientConnectionID cstamp, std::int64_t maxrows, std::int64_t rowsinresultset,
                      FetchChunk* previouschunk, FetchCounters* counters, const FetchInfo* fetchinfo,
                      int dataformat, TROBIX_Statement::ResultSetType resultsettype) {
  m_type = type;
  m_rowsinresultset = rowsinresultset;
  m_chunksize = 0;
  m_startindex = 0;
  m_endindex = 0;
  m_currentoffset = 0;
  m_absolutestartrow = absolutestartrow;
  m_maxrows = maxrows;
  m_last = false;
  m_first = false;
  m_cursorclosed = false;
  m_closeiflast = false;
  // A cursor whose rows may still be needed for LOB reads is never taken as
  // closed by the client.
  if (resultsettype == TROBIX_Statement::FORWARD_ONLY && fetchinfo != nullptr && !fetchinfo->hasLOBColumn()) m_closeiflast = true;
  if (!part.isValid()) return;
  // The header read once: each accessor checks the view again, and reads
  // after the stores below could not be folded together.
  const PartKindEnum kind = part.getPartKind();
  const std::int64_t rows = part.getArgumentCount();
  const std::size_t length = static_cast<std::size_t>(part.getLength());
  const std::uint8_t attributes = part.getAttributes();
  const std::size_t needed = kPartHeaderSize + length;
  if (counters != nullptr) {
    counters->fetchedrows() += static_cast<std::uint32_t>(rows);
    counters->datareadsize() += length;
  }
  const std::uint8_t* tbegin = fetchinfo != nullptr ? fetchinfo->getDataTypesBegin() : nullptr;
  const std::uint8_t* tend = fetchinfo != nullptr ? fetchinfo->getDataTypesEnd() : nullptr;
  const std::uint64_t columns = fetchinfo != nullptr ? fetchinfo->getColumnCount() : 0;
  // A columnar part without rows may come without an image: no rows to hold.
  if (kind == PartKind_ColumnResultSet && length == 0 && rows == 0) {
    initialize(rows, attributes);
    return;
  }
  if (kind == PartKind_ColumnResultSet) {
    const bool bigEndian = fetchinfo != nullptr && fetchinfo->host().isServerBigEndian();
    m_otherdatacleared = false;
    try {
      m_columnardata.set(cstamp, part, dataformat, bigEndian);
    } catch (const viz::bad_alloc&) {
      throw;
    } catch (viz::exception& e) {
      e.mark_processed();
      raiseMalformedRows(__LINE__, &e);
    }
    // The image must hold exactly the rows and columns the reply announces.
    const UnifiedTable::DataBuffer& buffer = *m_columnardata.getDataBuffer();
    if (buffer.getRowCount() != static_cast<std::uint64_t>(rows) || buffer.getColumnCount() != columns) {
      m_columnardata.clearData();
      raiseMalformedRows(__LINE__, nullptr);
    }
    initialize(rows, attributes);
    return;
  }
  if (kind != PartKind_ResultSet) {
    m_otherdatacleared = false;
    m_rowslotdata.set(cstamp, part, dataformat, tbegin, tend);
    if (m_rowslotdata.isCorrupt()) {
      m_rowslotdata.clearData();
      raiseMalformedRows(__LINE__, nullptr);
    }
    initialize(rows, attributes);
    return;
  }
  // Checked on the reply itself, before the previous chunk's buffer is taken
  // over: a refused reply leaves that chunk's rows as they were. The same
  // walk notes where every row starts, so that moving through the rows
  // never walks them a second time. Every measured row takes at least a
  // byte, so a count above the data's length is refused without a table.
  std::uint32_t* starts = nullptr;
  // Every value's start, where the table stays small, spares each read the
  // steps over the columns before its own; else every row's.
  bool everyValue = false;
  if (rows > 0 && static_cast<std::uint64_t>(rows) <= length && tbegin != nullptr && tbegin != tend) {
    RowStartTable* donor = previouschunk != nullptr ? &previouschunk->m_rowstarts : nullptr;
    // The previous chunk walks its rows from here on, as it did before it
    // had a table.
    if (donor != nullptr) previouschunk->m_classicpart.iterator().setRowStarts(nullptr);
    // A table no larger than the data it points into: values of four bytes
    // on average or more (a part of many NULLs keeps to its rows). Nor one
    // that costs a block where the row starts would cost none.
    const std::size_t values = static_cast<std::size_t>(rows) * static_cast<std::size_t>(tend - tbegin);
    const std::size_t held = RowStartTable::kInlineEntries;
    everyValue = values <= length / sizeof(std::uint32_t) &&
                 (values + 1 <= held || static_cast<std::size_t>(rows) + 1 > held);
    m_rowstarts.reserve(allocator, (everyValue ? values : static_cast<std::size_t>(rows)) + 1, donor);
    starts = m_rowstarts.data();
  }
  const ClassicRowsFit fit =
      everyValue ? measureClassicValues(part.getReadData(), length, rows, tbegin, tend, dataformat, starts)
                 : measureClassicRows(part.getReadData(), length, rows, tbegin, tend, dataformat, starts);
  if (fit == ClassicRowsFit::kRefused) raiseMalformedRows(__LINE__, nullptr);
  // The walker looks rows or values up where the measure noted them all.
  const bool noted = fit == ClassicRowsFit::kFills && starts != nullptr;
  const std::uint32_t* valuestarts = noted && everyValue ? starts : nullptr;
  HeapResultSetPart* previous = previouschunk != nullptr ? &previouschunk->m_classicpart : nullptr;
  if (previous == &m_classicpart && previous->GetRawPart() != nullptr && previous->getDataSize() >= needed) {
    m_classicpart.refill(cstamp, part, length, static_cast<std::int32_t>(rows), dataformat, allocator, tbegin, tend,
                         valuestarts);
  } else {
    if (previous != nullptr && previous->GetRawPart() != nullptr && previous->getDataSize() >= needed) {
      const std::size_t size = previous->getDataSize();
      void* buffer = previous->takeBuffer();
      m_classicpart.set(cstamp, part, buffer, size, dataformat, allocator, tbegin, tend);
    } else {
      m_classicpart.set(cstamp, part, dataformat, allocator, tbegin, tend);
    }
    if (valuestarts != nullptr) m_classicpart.iterator().setValueStarts(valuestarts);
  }
  if (noted && !everyValue) m_classicpart.iterator().setRowStarts(starts);
  initialize(rows, attributes);
}

// Inline into load: it ends every load.
[[gnu::always_inline]] inline void FetchChunk::initialize(std::int64_t rows, std::uint8_t attributes) {
  m_currentoffset = 0;
  m_chunksize = rows;
  const std::int64_t d = m_absolutestartrow;
  const std::int64_t n = m_rowsinresultset;
  if (d > 0 || n == -1) {
    m_startindex = d;
  } else {
    m_startindex = n + d + 1;
  }
  m_endindex = m_startindex + rows - 1;
  const bool lastPacket = Part::attributeIn(attributes, PartAttr_LastPacket);
  const bool closed = Part::attributeIn(attributes, PartAttr_ResultSetClosed);
  if (closed || (lastPacket && m_closeiflast)) m_cursorclosed = true;
  if (lastPacket) {
    if (m_type == TYPE_FIRST || m_type == TYPE_LAST || m_type == TYPE_RELATIVE_DOWN) m_first = true;
    m_last = true;
  }
  if (m_startindex == 1) m_first = true;
  if (m_endindex == -1) m_last = true;
  if (m_maxrows > 0 && isForward() && m_maxrows <= m_endindex) {
    m_endindex = m_maxrows;
    // A limit below the chunk's start leaves no row, never a negative size.
    m_chunksize = std::max<std::int64_t>(0, m_maxrows + 1 - m_startindex);
    m_last = true;
  }
}

void FetchChunk::unsafeMove(std::int64_t relativepos) {
  m_currentoffset += relativepos;
  positionHolder(m_currentoffset);
}

void FetchChunk::positionHolder(std::int64_t offset) {
  if (isColumnar()) {
    m_columnardata.setRowOffset(static_cast<std::uint64_t>(offset));
  } else if (isRowSlot()) {
    m_rowslotdata.setRowOffset(static_cast<std::uint64_t>(offset));
  } else {
    m_classicpart.setRowOffset(static_cast<std::int32_t>(offset));
  }
}

std::int64_t FetchChunk::offsetOf(std::int64_t row, bool converted) const {
  const std::int64_t s = m_startindex;
  const std::int64_t e = m_endindex;
  const std::int64_t n = m_rowsinresultset;
  if (m_chunksize <= 0) return -1;
  if (s <= row && row <= e) return row - s;
  if (isForward() && m_last && row < 0) {
    if (row >= s - 1 - e) return (e - s + 1) + row;
  } else if (!isForward() && m_first && row > 0) {
    if (row <= e - s + 1) return row - 1;
  }
  if (n == -1 || converted) return -1;
  if (s < 0 && row > 0) return offsetOf(row - n - 1, true);
  if (s > 0 && row < 0) return offsetOf(n + row + 1, true);
  return -1;
}

bool FetchChunk::containsRow(std::int64_t row) const { return offsetOf(row) >= 0; }

bool FetchChunk::setRow(std::int64_t row) {
  const std::int64_t offset = offsetOf(row);
  if (offset < 0) return false;
  moveTo(offset);
  return true;
}

std::uint32_t FetchChunk::getFetchedRowSetRows(std::uint32_t rowsetsize) const {
  const std::int64_t left = m_chunksize - m_currentoffset;
  if (left <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(rowsetsize, left));
}

}  // namespace TROBIX
