// The row set as the read host of its rows' LOB values: getObject of LOB
// columns (handles and pieces), the calls of the handles it made (read,
// search, length, close, keep-alive onto the connection) and the LOB
// columns of the bound-column fill.
#include "Interfaces/TROBIX/impl/resultset/RowSet.hpp"

#include <atomic>
#include <cstdint>
#include <new>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/connection/KeepAliveLOBHost.hpp"
#include "Interfaces/TROBIX/impl/connection/LOBRequests.hpp"
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/lob/ReadLOB.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "Interfaces/TROBIX/impl/connection/CursorTrace.hpp"
#include "Interfaces/TROBIX/impl/resultset/HeapResultSetPart.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "viz/base/construct.hpp"
#include "viz/base/new.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

using Conversion::Translator;

namespace {

constexpr TROBIX_Length kIndicatorKeepAlive = -7;
constexpr TROBIX_Length kIndicatorNoTotal = -4;

bool failed(TROBIX_Retcode rc) { return rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC && rc != TROBIX_NO_DATA_FOUND; }

}  // namespace

// The connection item the row set's handles name: a result set is no
// connection item of its own, and a handle needs one whose read host is the
// row set. The connection keeps it after the row set: a handle the
// application kept then finds no host and answers the invalid-LOB error on
// the connection, where no result set is left to hold it. So does a handle
// made before a later row set took the item over: that row set's result
// set is another statement's, or none the application has yet. A closed
// result set (kept for the statement's next execute) is out of the
// application's reach as well, so the connection holds its refusals too.
class RowSet::LOBItem : public ConnectionItem {
 public:
  explicit LOBItem(Connection& connection) : ConnectionItem(connection) {}
  // A null `rowset` leaves the item without host.
  void attach(RowSet* rowset) {
    clearError();
    m_firstkey.store(LOB::keyMark(), std::memory_order_relaxed);
    m_rowset.store(rowset, std::memory_order_release);
  }
  ReadLOBHost* getGetvalHost() override { return m_rowset.load(std::memory_order_acquire); }
  void reportLOBError(const void* key) override {
    RowSet* rowset = m_rowset.load(std::memory_order_acquire);
    const bool current =
        rowset != nullptr && !LOB::givenBefore(key, m_firstkey.load(std::memory_order_relaxed));
    if (current) rowset->reportHandleError();
    if ((!current || rowset->m_resultset->isClosed()) && getConnection() != nullptr)
      getConnection()->error().assign(error());
  }

 private:
  std::atomic<RowSet*> m_rowset{nullptr};
  // The mark of the keys when the row set took the item.
  std::atomic<std::uintptr_t> m_firstkey{0};
};

RowSet::~RowSet() {
  clearLOBs();
  clearReadLOBs();
  if (m_lobitem != nullptr) {
    m_lobitem->attach(nullptr);
    m_lobitem->getConnection()->keepAliveLOBs().releaseLOBItem(m_lobitem);
  }
}

void RowSet::restartLOBs() {
  if (m_lobitem != nullptr) m_lobitem->attach(this);
}

void RowSet::reportHandleError() {
  if (m_lobitem == nullptr) return;
  m_error.assign(m_lobitem->error());
  // Only copies the error; the refusal's result is the caller's.
  static_cast<void>(reportToHandle(TROBIX_NOT_OK));
}

Connection* RowSet::lobConnection() const { return m_resultset->m_host.getLOBConnection(); }

LOBOwner* RowSet::getLOBItem() {
  if (m_lobitem != nullptr) return m_lobitem;
  Connection* connection = lobConnection();
  if (connection == nullptr) return nullptr;
  KeepAliveLOBHost& items = connection->keepAliveLOBs();
  if (ConnectionItem* spare = items.reuseLOBItem()) {
    m_lobitem = static_cast<LOBItem*>(spare);
    m_lobitem->attach(this);
    return m_lobitem;
  }
  viz::allocator& allocator = connection->allocator;
  void* memory = allocator.allocateNoThrow(sizeof(LOBItem));
  if (memory == nullptr) return nullptr;
  LOBItem* item = nullptr;
  try {
    item = new (memory) LOBItem(*connection);
  } catch (...) {
    allocator.deallocate(memory);
    return nullptr;
  }
  if (!items.addLOBItem(item)) {
    viz::destroy(item, allocator);
    return nullptr;
  }
  item->attach(this);
  m_lobitem = item;
  return m_lobitem;
}

void RowSet::clearLOBsLeft(bool handlestoo) {
  if (getReadLOBCount() != 0) clearReadLOBs();
  if (handlestoo && hasLOBs()) clearLOBs();
}

TROBIX_Retcode RowSet::reportToHandle(TROBIX_Retcode rc) {
  if (!failed(rc)) return rc;
  Error& rserror = m_resultset->m_error;
  if (!m_error && rserror) m_error.assign(rserror);
  rserror.assign(m_error);
  if (m_lobitem != nullptr) m_lobitem->error().assign(m_error);
  return rc;
}

TROBIX_Retcode RowSet::fetchLOBChunk(ReadLOB& readlob, Conversion::TranslatorItem& citem) {
  Connection* connection = lobConnection();
  if (connection == nullptr) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return TROBIX_NOT_OK;
  }
  return LOBRequests(*connection).readChunk(*this, readlob, citem);
}

HeapResultSetPart* RowSet::rowPart(std::int32_t column, std::int64_t row) {
  ResultSet& rs = *m_resultset;
  if (rs.assertPositionInside() != TROBIX_OK) return nullptr;
  FetchChunk* chunk = rs.m_currentchunk;
  if (chunk == nullptr) {
    m_error.setRuntimeError(*this, TROBIX_ERR_NODATA_AT_INDEX_I, column);
    return nullptr;
  }
  // The image layouts carry no LOB descriptors.
  if (chunk->isColumnar() || chunk->isRowSlot()) {
    const Translator* translator = rs.getColumnTranslator(static_cast<unsigned>(column));
    m_error.setRuntimeError(*this, TROBIX_ERR_CONVERSION_NOT_SUPPORTED_ISS, column,
                            translator == nullptr ? "" : translator->getDataTypeName(), "LOB TYPE");
    return nullptr;
  }
  const std::int64_t offset = chunk->getCurrentOffset() + (row - chunk->getLogicalPos());
  if (offset < 0 || offset >= chunk->getSize()) {
    m_error.setRuntimeError(*this, TROBIX_ERR_INVALID_ROWSET_POS_I, static_cast<int>(row));
    return nullptr;
  }
  chunk->positionHolder(offset);
  return &chunk->getDataPart();
}

void RowSet::restoreRowPart() {
  FetchChunk* chunk = m_resultset->m_currentchunk;
  if (chunk != nullptr) chunk->positionHolder(chunk->getCurrentOffset());
}

ReadLOB* RowSet::addRowReadLOB(const Translator& translator, HeapResultSetPart& part, std::int64_t row,
                               Conversion::TranslatorItem& citem) {
  ReadLOB* readlob = translator.createReadLOB(part, part.getClientConnectionID(), citem, row);
  if (readlob == nullptr) return nullptr;
  if (readlob->isBroken()) {
    // The row's reply contradicts itself: its session ends as after a stray
    // reply, before anything is sized by the value's lengths.
    viz::destroy(readlob, citem.getAllocator());
    if (Connection* connection = lobConnection()) {
      // A fetch goes out without EXECUTE_NO_RECONNECT.
      (void)connection->endSessionForUnansweredRequest(part.getClientConnectionID(), "fetch", ReadLOB::kBrokenLengths,
                                                       citem.getError(), Connection::ExecutionFlags());
    }
    return nullptr;
  }
  bool added = false;
  try {
    added = addReadLOB(readlob);
  } catch (const viz::bad_alloc&) {
    citem.getError().addMemoryAllocationFailed(1);
  }
  if (!added) {
    viz::destroy(readlob, citem.getAllocator());
    if (!citem.getError()) citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_LOB);
    return nullptr;
  }
  return readlob;
}

TROBIX_Retcode RowSet::completeRead(TROBIX_Retcode rc, const Translator& translator, ReadLOB& readlob,
                                    const Parameter& binding, void* buf, TROBIX_Length* lengthindicator,
                                    TROBIX_Length buflen, TROBIX_Length& offset, TROBIX_Length& dataoffset,
                                    Conversion::TranslatorItem& citem) {
  while (rc == TROBIX_NEED_DATA) {
    // A lost exchange loses the value: its chunk is asked for again by the
    // next read, never taken as the whole of it.
    if (fetchLOBChunk(readlob, citem) != TROBIX_OK || citem.getError()) {
      readlob.clearData();
      return TROBIX_NOT_OK;
    }
    rc = translator.getData(nullptr, buf, lengthindicator, buflen, binding, offset, dataoffset, citem, &readlob);
  }
  if (rc == TROBIX_OK && lengthindicator != nullptr && *lengthindicator == kIndicatorNoTotal)
    *lengthindicator = dataoffset;
  return rc;
}

TROBIX_Retcode RowSet::getLOBObject(const Translator& translator, std::int32_t columnindex, void* buf,
                                    TROBIX_Length buflen, TROBIX_HostType datatype, TROBIX_Length* lengthindicator,
                                    bool terminate, TROBIX_Length* startpos, std::int64_t row) {
  ResultSet& rs = *m_resultset;
  HeapResultSetPart* part = rowPart(columnindex, row);
  if (part == nullptr) return TROBIX_NOT_OK;
  Parameter binding(datatype, terminate, buf, lengthindicator, buflen, 64, false);
  ReadLOB* readlob = getReadLOB(columnindex, row);
  TROBIX_Retcode rc = TROBIX_OK;
  TROBIX_Length dataoffset = 0;
  TraceOStream* os = rs.sqlTrace();
  if (os != nullptr) {
    rs.traceCursorLine(*os, "::GETOBJECT ");
    *os << "COLUMN" << viz::endl << impl::kBindingHeader << viz::endl;
    impl::writeBindingLine(*os, columnindex, datatype, buf, buflen, lengthindicator,
                           startpos == nullptr ? 0 : *startpos);
  }
  if (readlob == nullptr) {
    const unsigned char* value = part->getColumnData(static_cast<int>(translator.getOutputIndex()));
    if (value == nullptr) {
      m_error.setRuntimeError(*this, part->isCorrupt() ? TROBIX_ERR_INVALID_REPLYPACKET : TROBIX_ERR_NODATA_AT_INDEX_I,
                              columnindex);
      restoreRowPart();
      return TROBIX_NOT_OK;
    }
    if (translator.isNull(value, *this)) {
      TROBIX_Length offset = 1;
      rc = translator.getData(part, buf, lengthindicator, buflen, binding, offset, dataoffset, *this, nullptr);
      restoreRowPart();
      return rc;
    }
    readlob = addRowReadLOB(translator, *part, row, *this);
    if (readlob == nullptr) {
      restoreRowPart();
      return m_error ? TROBIX_NOT_OK : TROBIX_OK;
    }
  }
  if (os != nullptr) *os << "LOCATOR: " << readlob->getLocatorID() << viz::endl;
  if (columnindex != m_lastgetobjectcolumn) {
    m_lastgetobjectcolumn = columnindex;
    m_offset = 1;
    readlob->setReadOffset(1);
    readlob->reads().restart();
  }
  const bool handle = isHostLOBType(datatype);
  // The indicator of a single read is output only: the caller's variable
  // may hold anything before the call, so it cannot carry a keep-alive
  // request (the handle's setKeepAlive makes one). A bound column's
  // indicator, set once with the binding, still can.
  if (lengthindicator != nullptr) *lengthindicator = 0;
  if (startpos != nullptr) {
    m_offset = *startpos == 0 ? 1 : *startpos;
    readlob->setReadOffset(m_offset);
    readlob->reads().restart();
  }
  // Pieces of the value go on from the last read of the column, as a
  // handle's do: the read after its end finds nothing, and a buffer with
  // room for nothing, asked again, is refused.
  const bool noRoom = !handle && buflen <= LOBReadSeries::terminatorBytes(datatype, terminate);
  if (!handle) {
    const TROBIX_Retcode refused = readlob->reads().refuseNext(
        noRoom, m_error, *this, columnindex, translator.getDataTypeName(), datatype, hosttype_tostr(datatype));
    if (refused != TROBIX_OK) {
      restoreRowPart();
      return refused;
    }
  }
  // A handle is made whole, from no position.
  TROBIX_Length handleoffset = 1;
  TROBIX_Length& offset = handle ? handleoffset : m_offset;
  // The read keeps the buffer and the offset to its end: chunks can land in place.
  const ReadLOB::DirectChunks direct(*readlob);
  rc = translator.getData(part, buf, lengthindicator, buflen, binding, offset, dataoffset, *this, readlob);
  restoreRowPart();
  rc = completeRead(rc, translator, *readlob, binding, buf, lengthindicator, buflen, offset, dataoffset, rs);
  if (failed(rc) && !m_error && rs.m_error) m_error.assign(rs.m_error);
  if (!handle) readlob->reads().noteRead(rc, noRoom);
  if (os != nullptr && !handle && (rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC)) {
    *os << "DATA" << viz::endl << impl::kDataHeader << viz::endl;
    impl::writeDataLine(*os, columnindex, datatype, buf, buflen, lengthindicator, terminate);
  }
  return rc;
}

// ---- The handles' calls ----

TROBIX_Retcode RowSet::getData(LOB* lob, void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                               TROBIX_Length* posindicator, bool terminate, bool /*calledFromLOB*/) {
  TROBIX_TRACE_METHOD(this, "RowSet::getData");
  m_error.clear();
  ReadLOB* readlob = getReadLOB(lob->getColumn(), lob->getRow());
  if (readlob == nullptr) {
    m_error.setRuntimeError(*this, TROBIX_ERR_INVALID_LOB);
    return traceReturn(reportToHandle(TROBIX_NOT_OK), TROBIX_TRACE_FRAME);
  }
  m_lastgetobjectcolumn = lob->getColumn();
  // The column's reads go on from where the handle leaves the value.
  readlob->reads().restart();
  TROBIX_Length length = 0;
  TROBIX_Length position = *posindicator == 0 ? 1 : *posindicator;
  if (!lob->continuesSeries()) readlob->setReadOffset(position);
  const TROBIX_Retcode rc = readLOBData(*readlob, nullptr, lob->getHostType(), data,
                                        lengthindicator != nullptr ? lengthindicator : &length, datalength,
                                        &position, terminate, *this);
  if (rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) {
    *posindicator = position;
    m_offset = position;
  }
  return traceReturn(reportToHandle(rc), TROBIX_TRACE_FRAME);
}

TROBIX_Retcode RowSet::getData(LOB* lob, void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                               TROBIX_Length* posindicator, void* pattern, TROBIX_Length patternLength,
                               TROBIX_Length* patternPosition, bool terminate, bool /*calledFromLOB*/) {
  TROBIX_TRACE_METHOD(this, "RowSet::getData(search)");
  m_error.clear();
  ResultSet& rs = *m_resultset;
  const TROBIX_Length start = posindicator == nullptr || *posindicator == 0 ? 1 : *posindicator;
  const bool binary = LOB::getDataHostType(lob->getHostType()) == TROBIX_HOSTTYPE_BINARY;
  if (TraceOStream* os = rs.sqlTrace()) {
    rs.traceCursorLine(*os, "::LOB SEARCH ");
    *os << "COLUMN:  " << lob->getColumn() << viz::endl << "ROW   :  " << lob->getRow() << viz::endl << "PATTERN: ";
    const std::size_t size = patternLength > 0 ? static_cast<std::size_t>(patternLength) : 0;
    if (binary) {
      *os << tracehex(pattern, size);
    } else {
      *os << traceencodedstring(patternEncoding(lob->getHostType()), static_cast<const char*>(pattern), size);
    }
    *os << viz::endl << "START POSITION: " << start << viz::endl;
  }
  ReadLOB* readlob = getReadLOB(lob->getColumn(), lob->getRow());
  Connection* connection = lobConnection();
  if (readlob == nullptr || connection == nullptr) {
    m_error.setRuntimeError(*this, readlob == nullptr ? TROBIX_ERR_INVALID_LOB : TROBIX_ERR_SESSION_NOT_CONNECTED);
    return traceReturn(reportToHandle(TROBIX_NOT_OK), TROBIX_TRACE_FRAME);
  }
  m_lastgetobjectcolumn = lob->getColumn();
  TROBIX_Length position = 0;
  const TROBIX_Retcode rc =
      LOBRequests(*connection).find(*readlob, lob->getHostType(), pattern, patternLength, start, *this, position);
  if (rc != TROBIX_OK) return traceReturn(reportToHandle(rc), TROBIX_TRACE_FRAME);
  if (TraceOStream* os = rs.sqlTrace()) {
    *os << "LOCATOR: " << readlob->getLocatorID() << viz::endl << "FOUND POSITION: " << position << viz::endl;
  }
  if (patternPosition != nullptr) *patternPosition = position;
  readlob->setUseAbsoluteOffset();
  if (datalength <= 0) return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  return traceReturn(getData(lob, data, lengthindicator, datalength, &position, terminate, true), TROBIX_TRACE_FRAME);
}

TROBIX_Length RowSet::getLength(LOB* lob) {
  TROBIX_TRACE_METHOD(this, "RowSet::getLength");
  m_error.clear();
  ResultSet& rs = *m_resultset;
  const std::int32_t column = lob->getColumn();
  const std::int64_t row = lob->getRow();
  TraceOStream* os = rs.sqlTrace();
  if (os != nullptr) {
    *os << viz::endl << "::LOB GETLENGTH" << viz::endl << "ROW   : " << row << viz::endl << "COLUMN: " << column
        << viz::endl;
  }
  // The rows of the current row set, and no other.
  const std::int64_t start = rs.m_rowsetstartrow;
  if (row < start || row - start >= static_cast<std::int64_t>(rs.getRowSetSize())) {
    m_error.setRuntimeError(*this, TROBIX_ERR_INVALID_ROWSET_POS_I, static_cast<int>(row));
    // This call answers with a length; reportToHandle only copies the error
    // to the handle and hands back the code it was given.
    (void)reportToHandle(TROBIX_NOT_OK);
    return traceReturn(TROBIX_Length(-1), TROBIX_TRACE_FRAME);
  }
  const Translator* translator = rs.getColumnTranslator(static_cast<unsigned>(column));
  if (translator == nullptr) {
    m_error.setRuntimeError(*this, TROBIX_ERR_INVALID_COLUMNINDEX_I, column);
    // As above: the length -1 is the answer.
    (void)reportToHandle(TROBIX_NOT_OK);
    return traceReturn(TROBIX_Length(-1), TROBIX_TRACE_FRAME);
  }
  ReadLOB* readlob = getReadLOB(column, row);
  if (readlob == nullptr) {
    HeapResultSetPart* part = rowPart(column, row);
    if (part != nullptr) readlob = addRowReadLOB(*translator, *part, row, *this);
    restoreRowPart();
    if (readlob == nullptr) {
      if (!m_error) m_error.setRuntimeError(*this, TROBIX_ERR_INVALID_LOB);
      // As above: the length -1 is the answer.
      (void)reportToHandle(TROBIX_NOT_OK);
      return traceReturn(TROBIX_Length(-1), TROBIX_TRACE_FRAME);
    }
  }
  const TROBIX_Length length = lengthOf(*lob, *readlob);
  if (os != nullptr) *os << "LOCATOR: " << readlob->getLocatorID() << viz::endl << "LENGTH: " << length << viz::endl;
  return traceReturn(length, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode RowSet::closeLOB(LOB* lob) {
  TROBIX_TRACE_METHOD(this, "RowSet::closeLOB");
  ReadLOB* readlob = getReadLOB(lob->getColumn(), lob->getRow());
  if (readlob == nullptr) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  // Cannot fail: closing a read LOB only lets go of its local copy.
  if (!readlob->isClosed() && !readlob->isKeepAlive()) (void)readlob->close();
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode RowSet::setKeepAlive(bool keepalive, LOBOwner** lobconnectionitem, LOB** lobdata,
                                    bool notrace) {
  TROBIX_TRACE_METHOD(this, "RowSet::setKeepAlive");
  m_error.clear();
  ResultSet& rs = *m_resultset;
  LOB* lob = *lobdata;
  const std::int32_t column = lob->getColumn();
  const std::int64_t row = lob->getRow();
  if (!notrace) {
    if (TraceOStream* os = rs.sqlTrace()) {
      *os << viz::endl << "::LOB KEEPALIVE " << (keepalive ? "TRUE" : "FALSE") << viz::endl << "ROW   : " << row
          << viz::endl << "COLUMN: " << column << viz::endl;
    }
  }
  if (rs.getColumnTranslator(static_cast<unsigned>(column)) == nullptr) {
    m_error.setRuntimeError(*this, TROBIX_ERR_INVALID_COLUMNINDEX_I, column);
    return traceReturn(reportToHandle(TROBIX_NOT_OK), TROBIX_TRACE_FRAME);
  }
  ReadLOB* readlob = getReadLOB(column, row);
  if (readlob == nullptr) {
    m_error.setRuntimeError(*this, TROBIX_ERR_INVALID_LOB);
    return traceReturn(reportToHandle(TROBIX_NOT_OK), TROBIX_TRACE_FRAME);
  }
  if (keepalive == readlob->isKeepAlive()) return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  if (!keepalive) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  Connection* connection = lobConnection();
  if (connection == nullptr) {
    m_error.setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return traceReturn(reportToHandle(TROBIX_NOT_OK), TROBIX_TRACE_FRAME);
  }
  const std::int64_t index = connection->keepAliveLOBs().nextRow();
  ConnectionTranslatorItem connectionitem(*connection);
  ReadLOB* readclone = nullptr;
  try {
    readclone = readlob->cloneForKeepAlive(index, connectionitem, rs.getResultSetID());
  } catch (const viz::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return traceReturn(reportToHandle(TROBIX_NOT_OK), TROBIX_TRACE_FRAME);
  }
  LOB* lobclone = lob->cloneForKeepAlive(index, connection, m_error, notrace);
  if (lobclone == nullptr) {
    viz::destroy(readclone, connectionitem.getAllocator());
    return traceReturn(reportToHandle(TROBIX_NOT_OK), TROBIX_TRACE_FRAME);
  }
  if (connection->keepAliveLOBs().registerLOB(readclone, lobclone, rs.getResultSetID(), m_error) != TROBIX_OK) {
    viz::destroy(readclone, connectionitem.getAllocator());
    lobclone->invalidate();
    lobclone->destroy();
    return traceReturn(reportToHandle(TROBIX_NOT_OK), TROBIX_TRACE_FRAME);
  }
  *lobconnectionitem = connection;
  *lobdata = lobclone;
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// ---- The fill ----

TROBIX_Retcode RowSet::fillLOB(const Translator& translator, HeapResultSetPart& part, const Parameter& binding,
                               void* target, TROBIX_Length* indicator, std::int64_t row) {
  ResultSet& rs = *m_resultset;
  const std::int32_t column = static_cast<std::int32_t>(translator.getIndex());
  const unsigned char* value = part.getColumnData(static_cast<int>(translator.getOutputIndex()));
  if (value == nullptr) {
    rs.m_error.setRuntimeError(rs, part.isCorrupt() ? TROBIX_ERR_INVALID_REPLYPACKET : TROBIX_ERR_NODATA_AT_INDEX_I,
                               column);
    return TROBIX_NOT_OK;
  }
  TROBIX_Length offset = 1;
  TROBIX_Length dataoffset = 0;
  // The bound size itself: the size a host type implies knows no CESU-8,
  // whose NULL then got no terminator.
  if (translator.isNull(value, rs))
    return translator.getData(&part, target, indicator, binding.m_byteslength, binding, offset, dataoffset, rs,
                              nullptr);
  // A value read by getObject before the fetch is read again from the row.
  if (ReadLOB* previous = getReadLOB(column, row)) {
    removeReadLOB(previous);
    viz::destroy(previous, getAllocator());
  }
  ReadLOB* readlob = addRowReadLOB(translator, part, row, rs);
  if (readlob == nullptr) return rs.m_error ? TROBIX_NOT_OK : TROBIX_OK;
  const bool handle = isHostLOBType(binding.m_hosttype);
  if (indicator != nullptr && !(handle && *indicator == kIndicatorKeepAlive)) *indicator = 0;
  const TROBIX_Length length = binding.getBytesLength();
  // A bound buffer gets the value once: a buffer too narrow for its first
  // character reports the truncation, as a bound character column does.
  const ReadLOB::OneRead once(*readlob);
  const TROBIX_Retcode rc =
      translator.getData(&part, target, indicator, length, binding, offset, dataoffset, rs, readlob);
  if (rc != TROBIX_NEED_DATA) {
    return completeRead(rc, translator, *readlob, binding, target, indicator, length, offset, dataoffset, rs);
  }
  try {
    m_pending.push_back(PendingLOB{&translator, readlob, &binding, target, indicator, dataoffset});
  } catch (const viz::bad_alloc&) {
    rs.m_error.addMemoryAllocationFailed(1);
    return TROBIX_NOT_OK;
  }
  return TROBIX_OK;
}

TROBIX_Retcode RowSet::finishLOBFill() {
  ResultSet& rs = *m_resultset;
  TROBIX_Retcode result = TROBIX_OK;
  for (PendingLOB& pending : m_pending) {
    TROBIX_Length offset = 0;
    const ReadLOB::OneRead once(*pending.readlob);
    TROBIX_Retcode rc =
        completeRead(TROBIX_NEED_DATA, *pending.translator, *pending.readlob, *pending.binding, pending.target,
                     pending.indicator, pending.binding->getBytesLength(), offset, pending.dataoffset, rs);
    if (rc != TROBIX_DATA_TRUNC && rs.m_error) rc = TROBIX_NOT_OK;
    // The value's row tells of its truncation or failure as it would of a
    // character column's, unless a column before it failed or was cut.
    const std::int64_t index = pending.readlob->getRow() - rs.m_rowsetstartrow;
    if ((rc == TROBIX_NOT_OK || rc == TROBIX_DATA_TRUNC) && index >= 0 &&
        static_cast<std::uint64_t>(index) < rs.m_rowstatus.size()) {
      std::int32_t& status = rs.m_rowstatus[static_cast<std::size_t>(index)];
      if (status != TROBIX_NOT_OK && status != TROBIX_DATA_TRUNC && status != TROBIX_OVERFLOW) status = rc;
    }
    if (rc == TROBIX_NOT_OK) {
      result = TROBIX_NOT_OK;
      break;
    }
    if (rc == TROBIX_DATA_TRUNC && result == TROBIX_OK) result = TROBIX_DATA_TRUNC;
  }
  m_pending.clear();
  return result;
}

}  // namespace TROBIX
