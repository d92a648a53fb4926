// Bound columns of a result set: binding, the row-set fetch and the fill of
// whole row sets into the caller's arrays.
#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/connection/CursorTrace.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "viz/base/new.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

// Row-wise binding gives every column the same stride, the record size; column-wise binding steps
// by the host type's element size. It is worked out anew on each use, so columns bound before a
// setBindingType follow the new binding type too.
TROBIX_Length ResultSet::strideOf(const Parameter& parameter) const {
  if (m_binding_type > 0) return static_cast<TROBIX_Length>(m_binding_type);
  // A host type without a fixed element size strides by the bound length.
  const TROBIX_Length element = parameter.getBytesLength();
  return element > 0 ? element : parameter.m_byteslength;
}

TROBIX_Retcode ResultSet::bindColumn(std::uint32_t column, TROBIX_HostType hosttype, void* data,
                                     TROBIX_Length* indicator, TROBIX_Length length, bool terminate) {
  // Without a position indicator the column passes fillRowsWithData's position check whatever its
  // type.
  return bindColumn(column, hosttype, data, indicator, nullptr, length, terminate);
}

// Stores the caller's addresses, not values: each later fill writes through `data` and the
// indicators and reads `*posindicator`, so that memory must live until the column is rebound or
// cleared. The entry is stored only after all checks, so a refused bind leaves an earlier binding
// of the column in place. A column beyond the result's last is accepted here and refused by
// fillRowsWithData.
TROBIX_Retcode ResultSet::bindColumn(std::uint32_t column, TROBIX_HostType hosttype, void* data,
                                     TROBIX_Length* indicator, TROBIX_Length* posindicator, TROBIX_Length length,
                                     bool terminate) {
  TROBIX_TRACE_METHOD(this, "ResultSet::bindColumn");
  if (TraceOStream* os = sqlTrace()) {
    traceCursorLine(*os, "::BIND COLUMN ");
    *os << impl::kBindingHeader << viz::endl;
    impl::writeBindingLine(*os, static_cast<std::int32_t>(column), hosttype, data, length, indicator,
                           posindicator == nullptr ? 0 : *posindicator);
  }
  m_error.clear();
  if (assertValid() != TROBIX_OK) return TROBIX_NOT_OK;
  // Columns count from 1; 0 would wrap `column - 1` below to the largest unsigned value.
  if (column == 0) {
    m_error.setRuntimeError(*this, TROBIX_ERR_INVALID_PARAMETERINDEX);
    return TROBIX_NOT_OK;
  }
  const int index = static_cast<int>(column);
  if (data == nullptr && indicator == nullptr) {
    m_error.setRuntimeError(*this, TROBIX_ERR_NULL_PARAMETERADDR_I, index);
    return TROBIX_NOT_OK;
  }
  if (length < 0) {
    m_error.setRuntimeError(*this, TROBIX_ERR_NEGATIVE_BUFFERLEN_II, index, static_cast<int>(length));
    return TROBIX_NOT_OK;
  }
  Parameter parameter;
  parameter.m_hosttype = hosttype;
  parameter.m_data = data;
  parameter.m_lengthindicator = indicator;
  parameter.m_byteslength = length;
  parameter.m_scale = 64;
  parameter.m_terminate = terminate;
  parameter.m_posindicator = posindicator;
  // A zero stride would put every row on the first; refused before any row
  // is written.
  if (data != nullptr && strideOf(parameter) <= 0) {
    m_error.setRuntimeError(*this, TROBIX_ERR_INVALID_LENGTHINDICATOR_I, index);
    return TROBIX_NOT_OK;
  }
  try {
    // Grows only, so binding a low column keeps the higher ones. Binding column 5 first makes five
    // entries; the four before it are default-constructed, and a fill passes over entries whose
    // host type is TROBIX_HOSTTYPE_PARAMETER_NOTSET.
    if (m_parameters.size() < column) m_parameters.resize(column);
  } catch (const viz::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return TROBIX_NOT_OK;
  }
  m_parameters[column - 1] = parameter;
  return TROBIX_OK;
}

// Takes effect at the next fill, for columns already bound as well, since strides are not stored
// with the bindings.
TROBIX_Retcode ResultSet::setBindingType(std::uint64_t size) {
  TROBIX_TRACE_METHOD(this, "ResultSet::setBindingType");
  if (TraceOStream* os = sqlTrace()) {
    traceCursorLine(*os, "::SET BINDING TYPE ");
    *os << "BINDING TYPE:" << size << viz::endl;
  }
  m_error.clear();
  if (assertValid() != TROBIX_OK) return TROBIX_NOT_OK;
  m_binding_type = size;
  return TROBIX_OK;
}

// Drops all bindings but not the binding type or row-set size. A fetch without bindings still
// counts its rows and gives each the status TROBIX_OK, as no column can fail.
TROBIX_Retcode ResultSet::clearColumns() {
  m_error.clear();
  if (assertNotClosed() != TROBIX_OK) return TROBIX_NOT_OK;
  if (m_reconnected) {
    m_error.setRuntimeError(*this, TROBIX_ERR_SESSION_RECONNECTED);
    return TROBIX_NOT_OK;
  }
  m_parameters.clear();
  return TROBIX_OK;
}

// A valid result set has a row-set size of at least 1, so 0 can only mean the error now listed.
std::uint32_t ResultSet::queryRowSetSize() {
  m_error.clear();
  const std::uint32_t size = assertValid() == TROBIX_OK ? m_rowsetsize : 0;
  if (TraceOStream* os = sqlTrace()) {
    traceCursorLine(*os, "::GET ROWSET SIZE ");
    *os << "SIZE:" << size << viz::endl;
  }
  return size;
}

// Gives -1 while the number of rows is still unknown; a 0 needs a look at the error list to tell a
// failure from a count.
std::int64_t ResultSet::queryResultCount() {
  m_error.clear();
  const std::int64_t count = assertValid() == TROBIX_OK ? m_rowsinresultset : 0;
  if (TraceOStream* os = sqlTrace()) {
    traceCursorLine(*os, "::GET RESULT COUNT ");
    *os << "COUNT:" << count << viz::endl;
  }
  return count;
}

std::int64_t ResultSet::getServerProcessingTime() {
  m_error.clear();
  const std::int64_t time = assertValid() == TROBIX_OK ? m_serverProcessingTime : 0;
  if (TraceOStream* os = sqlTrace()) {
    traceCursorLine(*os, "::GET SERVER PROCESSING TIME ");
    *os << "TIME:" << time << " usec" << viz::endl;
  }
  return time;
}

// Leaves the error list alone, so the count can be read after a fetch before its errors are.
std::uint32_t ResultSet::getFetchedRows() const {
  if (TraceOStream* os = sqlTrace()) {
    *os << viz::endl << "::GET FETCHED ROWS: ";
    impl::writeCursorName(*os, m_host.getCursorName());
    *os << " " << getResultSetID() << " [" << static_cast<const void*>(this) << "]" << viz::endl
        << "ROWS:" << m_fetchedrows << viz::endl;
  }
  return m_fetchedrows;
}

// Clears the error list, so the errors of a fetch must be read before this call. The pointer is
// into a vector that the next fetch may resize; entries past getFetchedRows() were not written by
// the last fetch.
const std::int32_t* ResultSet::getRowStatus() {
  m_error.clear();
  return m_rowstatus.data();
}

namespace {

// Merges a column's result into the call's: NOT_OK over OVERFLOW over
// DATA_TRUNC over OK; other codes leave it.
void merge(TROBIX_Retcode& into, TROBIX_Retcode rc) {
  // With TROBIX_NOT_OK settled here, TROBIX_OVERFLOW may overwrite whatever is left, while
  // TROBIX_DATA_TRUNC must find TROBIX_OK. OK, DATA_TRUNC, OVERFLOW, DATA_TRUNC in turn thus end
  // as OVERFLOW.
  if (into == TROBIX_NOT_OK) return;
  if (rc == TROBIX_NOT_OK) {
    into = TROBIX_NOT_OK;
  } else if (rc == TROBIX_OVERFLOW) {
    into = TROBIX_OVERFLOW;
  } else if (rc == TROBIX_DATA_TRUNC && into == TROBIX_OK) {
    into = TROBIX_DATA_TRUNC;
  }
}

}  // namespace

// Reads the chunk row that fillRowsWithData has just placed the chunk on; `rowoffset` (from 0)
// only chooses where in the caller's memory the value goes. The chunk's layout, then the column's
// type, decide which conversion runs.
TROBIX_Retcode ResultSet::fillValue(const Conversion::Translator& translator, const Parameter& parameter,
                                    std::int32_t column, TROBIX_Length rowoffset) {
  const TROBIX_Length stride = strideOf(parameter);
  // bindColumn checked this under the binding type of that time. A type without an element size
  // bound with length 0 passes under 48-byte records, but has stride 0 after setBindingType(0).
  if (parameter.m_data != nullptr && stride <= 0) {
    m_error.setRuntimeError(*this, TROBIX_ERR_INVALID_LENGTHINDICATOR_I, column);
    return TROBIX_NOT_OK;
  }
  // With 48-byte records, row offset 2 lands 96 bytes past the bound address; column-wise with
  // 4-byte elements, 8 bytes past it.
  unsigned char* target = parameter.m_data == nullptr
                              ? nullptr
                              : static_cast<unsigned char*>(parameter.m_data) + rowoffset * stride;
  // Gives the converters a length to write when the caller bound no indicator; the value is
  // dropped. fillLOB receives `bound` itself, even null, not the address of this local, which ends
  // with the call.
  TROBIX_Length unused = 0;
  TROBIX_Length* const bound =
      Conversion::impl::rowIndicator(parameter, rowoffset, static_cast<TROBIX_Length>(m_binding_type));
  TROBIX_Length* indicator = bound == nullptr ? &unused : bound;
  if (target == nullptr) {
    m_error.setRuntimeError(*this, TROBIX_ERR_NULL_PARAMETERADDR_I, column);
    return TROBIX_NOT_OK;
  }
  if (m_currentchunk->isColumnar() || m_currentchunk->isRowSlot())
    return convertImageValue(translator, column, parameter.m_hosttype, target, parameter.m_byteslength, indicator,
                             parameter.m_terminate, 0, rowoffset, *this, m_error);
  HeapResultSetPart& part = m_currentchunk->getDataPart();
  // The row set is given the row's number in the whole result: start row 11 and row offset 2 make
  // row 13.
  if (translator.isLOBType()) return m_rowset.fillLOB(translator, part, parameter, target, bound, m_rowsetstartrow + rowoffset);
  const unsigned char* data = part.getColumnData(column);
  if (data == nullptr) {
    if (part.isCorrupt()) {
      m_error.setRuntimeError(*this, TROBIX_ERR_INVALID_REPLYPACKET);
    } else {
      m_error.setRuntimeError(*this, TROBIX_ERR_NODATA_AT_INDEX_I, column);
    }
    return TROBIX_NOT_OK;
  }
  return convertValue(translator, column, data, part.getValueSize(), parameter.m_hosttype, target,
                      parameter.m_byteslength, indicator, parameter.m_terminate, 0, rowoffset, *this, m_error);
}

// Expects the chunk to stand on the row meant for `startrow`, and `count` not to exceed what the
// chunk holds from there; fetch ensures both. The checks ahead of the loop refuse the whole fill,
// whereas a failing value inside it only marks its row.
TROBIX_Retcode ResultSet::fillRowsWithData(std::int64_t startrow, std::int32_t count) {
  if (startrow < 1 || count < 1) {
    m_error.setRuntimeError(*this, TROBIX_ERR_INVALID_ROWSETSIZE);
    return TROBIX_NOT_OK;
  }
  if (m_currentchunk == nullptr) return TROBIX_NO_DATA_FOUND;
  const std::uint32_t columns = getColumnCount();
  // Gaps count as well: five entries on a result of three columns report column 4, the first one
  // too many.
  if (m_parameters.size() > columns) {
    m_error.setRuntimeError(*this, TROBIX_ERR_INVALID_COLUMNINDEX_I, static_cast<int>(columns + 1));
    return TROBIX_NOT_OK;
  }
  // Only a LOB is read from a position; any other column is refused
  // before a row is written.
  for (std::size_t c = 0; c < m_parameters.size(); ++c) {
    // The position is read through the caller's pointer at each fill, so a value changed since
    // bindColumn counts.
    const TROBIX_Length* position = m_parameters[c].m_posindicator;
    if (m_parameters[c].m_hosttype == TROBIX_HOSTTYPE_PARAMETER_NOTSET || position == nullptr || *position == 1)
      continue;
    const Conversion::Translator* translator = m_fetchinfo->getColumnTranslator(c + 1);
    if (translator != nullptr && translator->isLOBType()) continue;
    m_error.setRuntimeError(*this, TROBIX_ERR_NOT_IMPLEMENTED_SSI,
                            "Binding of data types other than BLOB/CLOB/NCLOB with offset",
                            "Interfaces/TROBIX/impl/resultset/ResultSetBinding", __LINE__);
    return TROBIX_NOT_OK;
  }
  try {
    // Row-set row 4 with 3 rows needs 6 entries. Growing only keeps the statuses of rows filled
    // from earlier chunks.
    if (m_rowstatus.size() < static_cast<std::size_t>(startrow - 1 + count))
      m_rowstatus.resize(static_cast<std::size_t>(startrow - 1 + count), 0);
  } catch (const viz::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return TROBIX_NOT_OK;
  }
  // Row-set row `row` is chunk row `base` + `row` - `startrow`.
  const std::int64_t base = m_currentchunk->getCurrentOffset();
  m_recordFormat = m_currentchunk->isColumnar() ? DIRECT_RECORD_COLUMN_WISE
                   : m_currentchunk->isRowSlot() ? DIRECT_RECORD_ROW_WISE
                                                 : ROW_WISE;
  TROBIX_Retcode result = TROBIX_OK;
  for (std::int64_t row = startrow; row < startrow + count; ++row) {
    m_currentchunk->positionHolder(base + row - startrow);
    // Each row's status is the first failure among its own columns; the
    // call's result is the worst of all.
    TROBIX_Retcode rowrc = TROBIX_OK;
    for (std::size_t c = 0; c < m_parameters.size(); ++c) {
      const Parameter& parameter = m_parameters[c];
      if (parameter.m_hosttype == TROBIX_HOSTTYPE_PARAMETER_NOTSET) continue;
      const std::int32_t column = static_cast<std::int32_t>(c + 1);
      const Conversion::Translator* translator = m_fetchinfo->getColumnTranslator(c + 1);
      TROBIX_Retcode rc;
      if (translator == nullptr) {
        m_error.setRuntimeError(*this, TROBIX_ERR_NODATA_AT_INDEX_I, column);
        rc = TROBIX_NOT_OK;
      } else {
        rc = fillValue(*translator, parameter, column, row - 1);
      }
      merge(result, rc);
      // A row whose first column is cut and whose second fails keeps TROBIX_DATA_TRUNC as its
      // status, while the call returns TROBIX_NOT_OK.
      if (rowrc != TROBIX_NOT_OK && rowrc != TROBIX_DATA_TRUNC && rowrc != TROBIX_OVERFLOW) rowrc = rc;
    }
    m_rowstatus[static_cast<std::size_t>(row - 1)] = rowrc;
  }
  // LOB data the rows did not carry, after all rows, one value after the other.
  merge(result, m_rowset.finishLOBFill());
  return result;
}

// Fills the row set at m_rowsetstartrow and does not step on to the next one; the public moves set
// that start. It fills from the chunk at hand, then moves to further chunks until the row set is
// full or the rows end. A failed move ends the call, a failed value does not.
TROBIX_Retcode ResultSet::fetch() {
  TROBIX_TRACE_METHOD(this, "ResultSet::fetch");
  m_error.clear();
  if (m_reconnected) {
    m_error.setRuntimeError(*this, TROBIX_ERR_SESSION_RECONNECTED);
    return TROBIX_NOT_OK;
  }
  if (assertValid() != TROBIX_OK || assertPositionInside() != TROBIX_OK) return TROBIX_NOT_OK;
  const std::int64_t s = m_rowsetstartrow;
  const std::int64_t n = m_rowsetsize;
  // Puts the chunk back on the row set's first row, which it may have left since the move. If the
  // chunk does not hold that row, a forward-only cursor cannot go back for it, while a scrollable
  // one fetches it.
  if (m_currentchunk == nullptr || !m_currentchunk->setRow(s)) {
    if (m_type == TROBIX_Statement::FORWARD_ONLY) return assertNotForwardOnly();
    const TROBIX_Retcode rc = executeFetchAbsolute(s);
    if (rc != TROBIX_OK) return rc;
  }
  try {
    m_rowstatus.resize(static_cast<std::size_t>(n), 0);
  } catch (const viz::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return TROBIX_NOT_OK;
  }
  // The chunk may hold fewer rows than asked for: with a row-set size of 10 and 4 rows left, `k`
  // is 4 and the loop below seeks the other 6.
  std::int64_t k = m_currentchunk->getFetchedRowSetRows(static_cast<std::uint32_t>(n));
  m_fetchedrows = 0;
  m_rowset.clearReadLOBs();
  if (k == 0) {
    m_error.setRuntimeError(*this, TROBIX_ERR_ROW_NOT_FOUND);
    return TROBIX_NO_DATA_FOUND;
  }
  TROBIX_Retcode result = fillRowsWithData(1, static_cast<std::int32_t>(k));
  m_fetchedrows = static_cast<std::uint32_t>(k);
  while (m_fetchedrows < n && !m_currentchunk->isLast()) {
    const std::int64_t next = s + m_fetchedrows;
    // Once the row count is known, the end is seen here without a move that could only run off the
    // rows.
    if (s > 0 && isRowsInResultSetKnown() && next > m_rowsinresultset) break;
    // Negative rows count from the end: from -3, three rows bring `next` to 0, past the last row.
    // Going on would leave the end-relative numbering and reach rows from the front.
    if (s < 0 && next >= 0) break;
    const TROBIX_Retcode rc =
        m_type == TROBIX_Statement::FORWARD_ONLY ? executeFetchNext(m_currentchunk->getSize()) : executeFetchAbsolute(next);
    if (rc == TROBIX_NO_DATA_FOUND) {
      // The end of the rows is no error of its own; a fill that failed
      // before keeps its.
      if (result != TROBIX_NOT_OK) m_error.clear();
      break;
    }
    // The rows placed so far stay counted in m_fetchedrows.
    if (rc != TROBIX_OK) return rc;
    // Asks only for what the row set still lacks, so that no row lands past the caller's arrays.
    k = m_currentchunk->getFetchedRowSetRows(static_cast<std::uint32_t>(n - m_fetchedrows));
    if (k == 0) break;
    // Must come before m_fetchedrows grows: with 4 rows placed and `k` 3, this fills row-set rows
    // 5 to 7.
    const TROBIX_Retcode filled = fillRowsWithData(m_fetchedrows + 1, static_cast<std::int32_t>(k));
    merge(result, filled);
    m_fetchedrows += static_cast<std::uint32_t>(k);
  }
  return result;
}

}  // namespace TROBIX
