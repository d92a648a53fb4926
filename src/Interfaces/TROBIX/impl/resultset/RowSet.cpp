/*
 * Runs the fetch and column-read calls of a result set's row set, leaving the data access and
 * conversion to the result set and keeping only the state that reading in pieces needs. A column
 * read passes a fixed series of checks, sends LOB columns down their own path, settles where in
 * the value to start, and then has the result set convert from there. The last column, the
 * position, its unit and the last truncated read form one shared state, so a step that restarts
 * the position must also drop the remembered length query. Errors from the conversions land on the
 * row set's own list, while a failed fetch has the result set's list copied over.
 */
#include "Interfaces/TROBIX/impl/resultset/RowSet.hpp"

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/connection/CursorTrace.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

// LOBHost is built here although the class does not list it as a direct base: it is a virtual
// base, and the most derived class constructs those.
RowSet::RowSet(ResultSet& resultset, Runtime::Spinlock* lock, viz::allocator& allocator)
    : LOBHost(allocator),
      ReadLOBHost(allocator),
      m_resultset(&resultset),
      m_error(lock, allocator),
      m_lastgetobjectcolumn(0),
      m_offset(1),
      m_pending(allocator),
      m_columns(allocator) {}

std::int64_t RowSet::getDefaultRow() const { return m_resultset->getDefaultRow(); }

TROBIX_Retcode RowSet::fetch() {
  TROBIX_TRACE_METHOD(this, "RowSet::fetch");
  if (TraceOStream* os = m_resultset->sqlTrace()) {
    m_resultset->traceCursorLine(*os, "::FETCH ");
    *os << "ROWSET SIZE: " << m_resultset->getRowSetSize() << viz::endl;
  }
  // Cleared before the fetch because the list is filled again only on a result other than
  // TROBIX_OK; a successful fetch therefore leaves it empty.
  m_error.clear();
  const TROBIX_Retcode rc = m_resultset->fetch();
  if (rc != TROBIX_OK) m_error.assign(m_resultset->error());
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode RowSet::setPos(std::uint32_t pos) {
  TROBIX_TRACE_METHOD(this, "RowSet::setPos");
  if (TraceOStream* os = m_resultset->sqlTrace())
    *os << viz::endl
        << "::SETPOS " << internal::currenttime_print() << " [" << static_cast<const void*>(this) << "]" << viz::endl
        << "POSITION: " << pos << viz::endl;
  m_error.clear();
  ResultSet& rs = *m_resultset;
  if (!rs.m_host.isOpen()) {
    m_error.setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (rs.assertNotClosed() != TROBIX_OK) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  if (rs.assertPositionInside() != TROBIX_OK) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  // The reading state restarts before pos is checked, so even a refused position makes the next
  // getObject without a start position begin at 1.
  m_lastgetobjectcolumn = 0;
  m_offset = 1;
  m_lengthQuery.forget();
  // With a row set size of 10, positions 1 to 10 pass and 0 or 11 are refused. This error goes to
  // the result set's list, unlike the one below.
  if (pos == 0 || pos > rs.getRowSetSize()) {
    rs.m_error.setRuntimeError(rs, TROBIX_ERR_INVALID_ROWSET_POS_I, static_cast<int>(pos));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // Callers and their tests read these words of the message as they stand.
  m_error.setRuntimeError(*this, TROBIX_ERR_NOT_IMPLEMENTED_SSI, "RowSet::setPos", "Interfaces/TROBIX/impl/RowSet",
                          823);
  return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode RowSet::getObject(std::int32_t columnindex, void* buf, TROBIX_Length buflen, TROBIX_HostType datatype,
                                 TROBIX_Length* lengthindicator, bool terminate, TROBIX_Length* startpos,
                                 std::int64_t row, bool /*calledFromLOB*/) {
  TROBIX_TRACE_METHOD(this, "RowSet::getObject");
  ResultSet& rs = *m_resultset;
  // The list is cleared first, so a refused row is the only entry.
  m_error.clear();
  if (row != -1) {
    const std::int64_t start = rs.m_rowsetstartrow;
    const std::uint32_t fetched = rs.getFetchedRows();
    // With start 11 and 5 rows fetched, rows 11 to 15 pass; for 16 the difference is 5, which is
    // refused. When no rows were fetched there is no range to test against, and the row goes on to
    // the checks below.
    if (fetched != 0 && (row < start || row - start >= fetched)) {
      m_error.setRuntimeError(*this, TROBIX_ERR_INVALID_ROWSET_POS_I, static_cast<int>(row));
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
  }
  if (!rs.m_host.isOpen()) {
    m_error.setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (rs.assertValid() != TROBIX_OK) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  // Zero is let through: a read without room is how a caller asks for the length.
  if (buflen < 0) {
    m_error.setRuntimeError(*this, TROBIX_ERR_NEGATIVE_BUFFERLEN_II, columnindex, static_cast<int>(buflen));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // The sign is tested before the cast, since -1 as unsigned would become a huge index. An index
  // below 1 and one without a translator end in the same error.
  const Conversion::Translator* translator =
      columnindex < 1 ? nullptr : rs.getColumnTranslator(static_cast<unsigned>(columnindex));
  if (translator == nullptr) {
    m_error.setRuntimeError(*this, TROBIX_ERR_INVALID_COLUMNINDEX_I, columnindex);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // LOB columns leave before the position handling below. Their read states are kept per column
  // and row, so -1 is replaced by the number of the current row.
  if (translator->isLOBType()) {
    return traceReturn(getLOBObject(*translator, columnindex, buf, buflen, datatype, lengthindicator, terminate,
                                    startpos, row == -1 ? rs.getDefaultRow() : row),
                       TROBIX_TRACE_FRAME);
  }
  // Only one column is remembered: reading column 2 in part, then column 3, then column 2 again
  // starts column 2 from 1.
  if (columnindex != m_lastgetobjectcolumn) {
    m_lastgetobjectcolumn = columnindex;
    m_offset = 1;
    m_lengthQuery.forget();
  }
  if (startpos != nullptr) {
    // A position given counts in the unit of the host type asked for.
    m_offset = *startpos == 0 ? 1 : *startpos;
    // An explicit position counts as a new request, so the same length query may be repeated with
    // it. Noting the unit now marks m_offset as already counted in the unit of datatype.
    m_lengthQuery.forget();
    noteReadUnit(datatype);
  } else if (positionUnitChanges(datatype)) {
    // The position was left by a read in another unit and has to be converted before it is used;
    // if that fails, nothing is read.
    if (alignReadPosition(*translator, columnindex, datatype) != TROBIX_OK)
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  TraceOStream* os = rs.sqlTrace();
  if (os != nullptr) {
    rs.traceCursorLine(*os, "::GETOBJECT ");
    *os << "COLUMN" << viz::endl << impl::kBindingHeader << viz::endl;
    impl::writeBindingLine(*os, columnindex, datatype, buf, buflen, lengthindicator,
                           startpos == nullptr ? 0 : *startpos);
    if (m_offset != 1) *os << "POSITION: " << m_offset << viz::endl;
  }
  // m_offset is both the start of this read and, afterwards, the start of the next piece.
  TROBIX_Retcode rc = rs.readAndConvertValue(*translator, columnindex, m_offset, datatype, buf, buflen,
                                             lengthindicator, terminate, *this, m_error, ResultSet::kEveryStep);
  if (rc == TROBIX_DATA_TRUNC) rc = answerTruncation(*translator, columnindex, datatype, buflen, terminate);
  noteReadUnit(datatype);
  if (os != nullptr && (rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC)) {
    *os << "DATA" << viz::endl << impl::kDataHeader << viz::endl;
    impl::writeDataLine(*os, columnindex, datatype, buf, buflen, lengthindicator, terminate);
  }
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode RowSet::answerTruncation(const Conversion::Translator& translator, std::int32_t column,
                                        TROBIX_HostType hosttype, TROBIX_Length buflen, bool terminate) {
  // A length query moves nothing: asked again at the same place (the
  // position, row, column and host type), it would answer the same for ever.
  const bool noRoom = LengthQuery::pieceHasNoRoom(hosttype, buflen, terminate);
  // The row is part of the place because setOffset resets the position without forgetting the
  // query. A length query on column 1 of row 4 and then of row 5 both stand at position 1, and
  // only the row tells them apart.
  const LengthQuery::Place place = {m_offset, getDefaultRow(), column, hosttype};
  if (m_lengthQuery.repeated(noRoom, place)) {
    return LengthQuery::refuse(m_error, *this, column, translator.getDataTypeName(), hosttype,
                               hosttype_tostr(hosttype));
  }
  // Noted only after the comparison; noting first would make every length query look like its own
  // repeat.
  m_lengthQuery.note(TROBIX_DATA_TRUNC, noRoom, place);
  return TROBIX_DATA_TRUNC;
}

TROBIX_Retcode RowSet::alignReadPosition(const Conversion::Translator& translator, std::int32_t column,
                                         TROBIX_HostType hosttype) {
  // The value's bytes as a BINARY read gives them, in whichever layout the
  // row came.
  struct Bytes : PositionUnit::ValueBytes {
    Bytes(RowSet& rows, const Conversion::Translator& translator, std::int32_t column)
        : rows(rows), translator(translator), column(column) {}
    TROBIX_Retcode read(unsigned char* buffer, TROBIX_Length length, TROBIX_Length& size) override {
      // A local start keeps m_offset out of this read, as m_offset is the very value being
      // converted; each call reads from the first byte again.
      TROBIX_Length from = 1;
      return rows.m_resultset->readAndConvertValue(translator, column, from, TROBIX_HOSTTYPE_BINARY, buffer, length,
                                                   &size, false, rows, rows.m_error, {true, false});
    }
    RowSet& rows;
    const Conversion::Translator& translator;
    const std::int32_t column;
  } bytes(*this, translator, column);
  // The reader holds references to this row set and the translator and lives on the stack, so it
  // serves only for the duration of this call.
  return m_offsetUnit.align(m_offset, translator, column, hosttype, bytes, *this, m_error, getAllocator());
}

// ---- TranslatorItem ----

viz::allocator& RowSet::getAllocator() const { return m_resultset->getAllocator(); }
// These settings are asked of the result set at each call and not copied, so conversions reporting
// to the row set work under the result set's current values.
Runtime* RowSet::getTraceRuntime() const { return m_resultset->getTraceRuntime(); }
int RowSet::getDataFormatVersion() const { return m_resultset->getDataFormatVersion(); }
bool RowSet::getSpatialSupport() const { return m_resultset->getSpatialSupport(); }
bool RowSet::getChopBlanks() const { return m_resultset->getChopBlanks(); }
bool RowSet::getChopBlanksInput() const { return m_resultset->getChopBlanksInput(); }
bool RowSet::getSpaceOption() const { return m_resultset->getSpaceOption(); }
bool RowSet::getKuvoTimeFormat() const { return m_resultset->getKuvoTimeFormat(); }
bool RowSet::getDisableKuvoTime() const { return m_resultset->getDisableKuvoTime(); }
char RowSet::getDecimalSeparator() const { return m_resultset->getDecimalSeparator(); }
int RowSet::getClientSqlMode() const { return m_resultset->getClientSqlMode(); }

}  // namespace TROBIX
