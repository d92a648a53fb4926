#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "Interfaces/TROBIX/impl/process/AllocatedObject.hpp"
#include "Interfaces/TROBIX/impl/conversion/DataConversion.hpp"
#include "Interfaces/TROBIX/impl/conversion/OutputConverterRoutines.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextOutput.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/conversion/ValueReaders.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/connection/CursorTrace.hpp"
#include "viz/base/new.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

using namespace Communication::Protocol;

namespace {

// The row bytes a closed result set keeps for the next execute's first rows.
constexpr std::size_t kKeptRowBytes = 64 * 1024;

// deleteFrom, and the owner's pointer forgets the object.
template <class T>
void destroyWith(viz::allocator& allocator, T*& object) noexcept {
  deleteFrom(allocator, object);
  object = nullptr;
}

// The error list's lock; on failure the objects handed to the result set
// are freed before the exception leaves its constructor.
Runtime::Spinlock* makeLock(CursorHost& host, viz::allocator& allocator, FetchInfo* fetchinfo,
                            FetchChunk* firstchunk) {
  Runtime::Spinlock* lock = nullptr;
  try {
    lock = host.getRuntime().createSpinlock(allocator);
    if (lock == nullptr) throw viz::bad_alloc(__FILE__, __LINE__, true);
  } catch (...) {
    destroyWith(allocator, firstchunk);
    destroyWith(allocator, fetchinfo);
    throw;
  }
  return lock;
}

}  // namespace

ResultSet::ResultSet(CursorHost& host, FetchCounters& counters, viz::allocator& allocator, FetchInfo* fetchinfo,
                     FetchChunk* firstchunk, const Settings& settings, bool empty, bool cursorclosed)
    : m_host(host),
      m_runtime(host.getRuntime()),
      m_counters(counters),
      m_allocator(allocator),
      m_error(makeLock(host, allocator, fetchinfo, firstchunk), allocator),
      m_fetchinfo(fetchinfo),
      m_parameters(allocator),
      m_rowstatus(allocator),
      m_rowset(*this, makeLock(host, allocator, fetchinfo, firstchunk), allocator) {
  try {
    m_rowstatus.push_back(1);
  } catch (...) {
    // Taken over even when the constructor fails.
    destroyWith(allocator, firstchunk);
    destroyOwned();
    throw;
  }
  start(settings, fetchinfo, firstchunk, empty, cursorclosed, host.getPacketSize());
}

// Inline into start, its only caller.
[[gnu::always_inline]] inline void ResultSet::limitFetchSize(std::uint64_t packetsize) {
  m_fetchsize =
      m_fetchinfo == nullptr ? 1 : m_fetchinfo->getEstimatedFetchSize(static_cast<std::size_t>(packetsize));
}

// Inline into the constructor and reopen, its only callers: every execute of
// a query starts a result set.
[[gnu::always_inline]] inline void ResultSet::start(const Settings& settings, FetchInfo* fetchinfo,
                                                    FetchChunk* firstchunk, bool empty, bool cursorclosed,
                                                    std::uint64_t packetsize) {
  m_type = settings.type;
  m_holdability = settings.holdability;
  m_transactioncount = settings.transactioncount;
  m_maxrows = settings.maxrows;
  m_empty = empty;
  m_fetchsize = settings.fetchsize;
  m_safe_fetchsize = 1;
  m_rowsetsize = 1;
  m_rowsetsize_old = 1;
  m_rowsetstartrow = 1;
  m_rowsinresultset = -1;
  m_largestknownabspos = 1;
  m_closed = false;
  m_cursorclosed = cursorclosed;
  m_reconnected = false;
  m_positionstate = POSITION_BEFORE_FIRST;
  m_positionstateofchunk = POSITION_NOT_AVAILABLE;
  m_fetchinfo = fetchinfo;
  m_currentchunkvalid = false;
  m_currentchunk = nullptr;
  m_fetcherror = false;
  m_serverProcessingTime = 0;
  m_binding_type = 0;
  m_fetchedrows = 0;
  m_recordFormat = ROW_WISE;
  if (m_fetchsize == DEFAULT_FETCHSIZE) limitFetchSize(packetsize);
  if (empty) {
    m_rowsinresultset = 0;
    destroyWith(m_allocator, firstchunk);
  } else if (firstchunk != nullptr) {
    // No chunk to let go and no row count known yet: setCurrentFetchChunk's
    // part that places the chunk is all there is to do.
    placeFetchChunk(firstchunk);
    m_positionstate = POSITION_BEFORE_FIRST;
  }
}

bool ResultSet::reusable() const {
  return m_closed && m_ownedhost != nullptr && (m_sparefetchinfo == nullptr || !m_sparefetchinfo->hasLOBColumn());
}

Conversion::TranslatorCollection* ResultSet::spareTranslators() const {
  return m_closed && m_sparefetchinfo != nullptr ? m_sparefetchinfo->ownedTranslators() : nullptr;
}

void ResultSet::reopen(const ResultSetHandover& handover, const Settings& settings) {
  // The connection's settings may have changed since the last cursor: read
  // again for this one, at one go.
  const CursorHost::CursorStart read = m_host.getCursorStart();
  FetchInfo* info = m_sparefetchinfo;
  m_sparefetchinfo = nullptr;
  // The row read's column table was learnt from the spare's translators
  // (the result set's until its close): it serves the new result only
  // where these are kept as they are. Forgotten first, so that a failure
  // below cannot leave it standing for other translators.
  if (info == nullptr || !info->keepsTranslators(handover.translators, handover.sharedTranslators))
    m_rowset.forgetColumns();
  if (info != nullptr) {
    info->reset(handover.id, handover.translators, handover.sharedTranslators, read);
  } else {
    try {
      info = newFrom<FetchInfo>(m_allocator, m_host, m_counters, handover.id, handover.translators,
                                handover.sharedTranslators, m_allocator);
    } catch (...) {
      if (!handover.sharedTranslators) deleteFrom(handover.translators->getAllocator(), handover.translators);
      throw;
    }
  }
  // The fetch information holds the translators from here on; a failure
  // below leaves it in place for the destructor.
  m_sparefetchinfo = info;
  FetchChunk* chunk = nullptr;
  if (!handover.rowNotFound && handover.part.isValid()) {
    if (m_sparechunk != nullptr) {
      m_sparechunk->reload(m_allocator, handover.part, handover.id.getClientConnectionID(), settings.maxrows,
                           m_counters, *info, read.dataformat, settings.type);
      chunk = m_sparechunk;
      m_sparechunk = nullptr;
    } else {
      chunk = newFrom<FetchChunk>(m_allocator, m_allocator, FetchChunk::TYPE_FIRST, std::int64_t{1}, handover.part,
                                  handover.id.getClientConnectionID(), settings.maxrows, std::int64_t{-1},
                                  static_cast<FetchChunk*>(nullptr), &m_counters, info, settings.type);
    }
  }
  m_sparefetchinfo = nullptr;
  m_error.clear();
  m_rowset.restart();
  // The bindings and row status are as a new result set has them since the
  // close, which nothing changes on a closed result set.
  start(settings, info, chunk, handover.rowNotFound, handover.cursorClosed, read.packetsize);
}

ResultSet::~ResultSet() {
  destroyOwned();
  destroyWith(m_allocator, m_ownedhost);
}

void ResultSet::destroyOwned() noexcept {
  destroyWith(m_allocator, m_currentchunk);
  destroyWith(m_allocator, m_fetchinfo);
  destroyWith(m_allocator, m_sparechunk);
  destroyWith(m_allocator, m_sparefetchinfo);
}

// ---- Trace ----

TraceOStream* ResultSet::sqlTrace() const {
  // Tested first: reads of every value ask, and tracing is mostly off.
  return isTraceEnabled() ? connectionTraceStream(m_host.getRuntime(), kTraceSql) : nullptr;
}

void ResultSet::traceCursorLine(TraceOStream& os, const char* tag) const {
  impl::writeCursorLine(os, tag, m_host.getCursorName(), getResultSetID(), this);
}

void ResultSet::traceMoveLine(const char* tag, std::int64_t argument) const {
  TraceOStream* os = sqlTrace();
  if (os == nullptr) return;
  const std::size_t length = std::char_traits<char>::length(tag);
  if (length > 0 && tag[length - 1] == '(') {
    char withArgument[48];
    std::snprintf(withArgument, sizeof withArgument, "%s%lld) ", tag, static_cast<long long>(argument));
    traceCursorLine(*os, withArgument);
  } else {
    traceCursorLine(*os, tag);
  }
}

// ---- Checks ----

TROBIX_Retcode ResultSet::assertNotClosed() {
  if (!m_host.isOpen()) {
    m_error.setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return TROBIX_NOT_OK;
  }
  if (m_closed) {
    m_error.setRuntimeError(*this, TROBIX_ERR_RESULTSET_IS_CLOSED);
    return TROBIX_NOT_OK;
  }
  if (!m_host.checkResultValidity(m_holdability, m_transactioncount)) {
    m_error.setRuntimeError(*this, TROBIX_ERR_RESULTSET_IS_CLOSED_TRANSACTIONEND);
    return TROBIX_NOT_OK;
  }
  return TROBIX_OK;
}

TROBIX_Retcode ResultSet::assertValid() {
  ErrorCode code = TROBIX_ERR_UNKNOWN;
  if (m_fetcherror) {
    code = TROBIX_ERR_RESULTSET_IS_CLOSED_FETCHERROR;
  } else if (m_reconnected) {
    code = TROBIX_ERR_SESSION_RECONNECTED;
  } else if (m_closed) {
    code = TROBIX_ERR_RESULTSET_IS_CLOSED;
  } else if (!m_host.checkResultValidity(m_holdability, m_transactioncount)) {
    code = TROBIX_ERR_RESULTSET_IS_CLOSED_TRANSACTIONEND;
  } else {
    return TROBIX_OK;
  }
  m_error.setRuntimeError(*this, code);
  return TROBIX_NOT_OK;
}

TROBIX_Retcode ResultSet::assertNotForwardOnly() {
  if (m_type != TROBIX_Statement::FORWARD_ONLY) return TROBIX_OK;
  m_error.setRuntimeError(*this, TROBIX_ERR_RESULTSET_IS_FORWARD_ONLY);
  return TROBIX_NOT_OK;
}

TROBIX_Retcode ResultSet::assertPositionInside() {
  if (m_positionstate == POSITION_INSIDE) return TROBIX_OK;
  m_error.setRuntimeError(*this, m_positionstate == POSITION_BEFORE_FIRST ? TROBIX_ERR_RESULTSET_BEFOREFIRST
                                                                          : TROBIX_ERR_RESULTSET_AFTERLAST);
  return TROBIX_NOT_OK;
}

// ---- Close and drop ----

// Inline into close, which every execute after a result set comes to.
[[gnu::always_inline]] inline bool ResultSet::closeCommon() {
  bool sent = false;
  if (!m_cursorclosed) {
    const bool lob = m_fetchinfo != nullptr && m_fetchinfo->hasLOBColumn();
    bool mayBeOpen;
    if (m_currentchunk != nullptr) {
      mayBeOpen = !m_currentchunk->isResultSetClosed() || (m_empty && lob);
    } else if (m_empty) {
      mayBeOpen = lob;
    } else {
      mayBeOpen = m_positionstate == POSITION_BEFORE_FIRST;
    }
    if (mayBeOpen && m_fetchinfo != nullptr && m_host.checkResultValidity(m_holdability, m_transactioncount)) {
      // A failure is recorded in m_error, which close reports and drop keeps.
      (void)m_host.closeCursor(m_fetchinfo->getResultSetID(), m_error);
      sent = true;
    }
    m_cursorclosed = true;
  }
  m_closed = true;
  m_parameters.clear();
  m_rowstatus.resize(1);
  m_rowstatus[0] = 1;
  // Nearly every result set read no LOB: the inline test finds nothing to let go.
  m_rowset.clearLOBsOnMove(true);
  // Kept for reopen out of the readers' reach, which find the result set
  // as closed as before; a large result's rows are let go now.
  if (m_sparefetchinfo == nullptr) {
    m_sparefetchinfo = m_fetchinfo;
    m_fetchinfo = nullptr;
  }
  if (m_sparechunk == nullptr && m_currentchunk != nullptr) {
    m_sparechunk = m_currentchunk;
    m_currentchunk = nullptr;
    m_sparechunk->releaseRowsAbove(kKeptRowBytes);
  }
  destroyWith(m_allocator, m_currentchunk);
  destroyWith(m_allocator, m_fetchinfo);
  m_currentchunkvalid = false;
  return sent;
}

TROBIX_Retcode ResultSet::close() {
  TROBIX_TRACE_METHOD(this, "ResultSet::close");
  m_error.clear();
  if (!m_host.isOpen()) {
    m_error.setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return TROBIX_NOT_OK;
  }
  if (m_closed) {
    m_error.setRuntimeError(*this, TROBIX_ERR_RESULTSET_IS_CLOSED);
    return TROBIX_NOT_OK;
  }
  // Only the close request records an error here: a cursor the server
  // closed already leaves the list as cleared above.
  const bool sent = closeCommon();
  return sent && m_error ? TROBIX_NOT_OK : TROBIX_OK;
}

TROBIX_Retcode ResultSet::copyBindInformation(StatementResultSet& previous, Error& error) {
  const ResultSet* other = dynamic_cast<const ResultSet*>(&previous);
  if (other == nullptr) return TROBIX_OK;  // a result set without bindings
  try {
    m_parameters.assign(other->m_parameters.begin(), other->m_parameters.end());
  } catch (const viz::bad_alloc&) {
    error.addMemoryAllocationFailed(1);
    return TROBIX_NOT_OK;
  }
  m_binding_type = other->m_binding_type;
  m_rowsetsize_old = m_rowsetsize;
  m_rowsetsize = other->m_rowsetsize;
  return TROBIX_OK;
}

void ResultSet::drop() {
  TROBIX_TRACE_METHOD(this, "ResultSet::drop");
  if (!m_host.isOpen()) {
    m_error.setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return;
  }
  if (m_closed) return;
  // Whether a request went out does not matter: its error stays listed.
  (void)closeCommon();
}

// ---- Fetch size and row count ----

TROBIX_Retcode ResultSet::setFetchSize(std::int64_t fetchsize) {
  TROBIX_TRACE_METHOD(this, "ResultSet::setFetchSize");
  m_error.clear();
  if (assertValid() != TROBIX_OK) return TROBIX_NOT_OK;
  if (fetchsize < 0) {
    // A negative count of rows is the caller's mistake, reported as such.
    m_error.setRuntimeError(*this, TROBIX_ERR_INVALID_ROWSETSIZE);
    return TROBIX_NOT_OK;
  }
  if (fetchsize == 0 || fetchsize > DEFAULT_FETCHSIZE) fetchsize = DEFAULT_FETCHSIZE;
  if (fetchsize != m_fetchsize) {
    forceFetchCommand();
    m_fetchsize = fetchsize;
  }
  m_safe_fetchsize = std::min(m_safe_fetchsize, fetchsize);
  return TROBIX_OK;
}

TROBIX_Retcode ResultSet::getRowsInResult() {
  m_error.setRuntimeError(*this, TROBIX_ERR_NOT_IMPLEMENTED_SSI, "row count", "ResultSet", __LINE__);
  return TROBIX_NOT_OK;
}

void ResultSet::setRowsInResultSet(std::int64_t rows) {
  if (m_maxrows > 0 && rows > m_maxrows) rows = m_maxrows;
  m_rowsinresultset = rows;
}

inline void ResultSet::updateRowsInResultSet() {
  if (isRowsInResultSetKnown() || m_currentchunk == nullptr) return;
  const FetchChunk& c = *m_currentchunk;
  std::int64_t rows = -1;
  if (c.isLast() && c.isFirst()) {
    rows = c.getSize();
  } else if (c.isLast()) {
    if (c.isForward()) rows = c.getEnd();
  } else if (c.isForward()) {
    m_largestknownabspos = std::max(m_largestknownabspos, c.getEnd());
  } else if (c.isFirst()) {
    rows = -c.getStart();
  }
  if (rows < 0) return;
  setRowsInResultSet(rows);
  m_currentchunk->setRowsInResultSet(m_rowsinresultset);
}

TROBIX_Retcode ResultSet::setCurrentFetchChunk(FetchChunk* chunk) {
  if (chunk == nullptr) {
    m_error.addMemoryAllocationFailed(1);
    return TROBIX_NOT_OK;
  }
  clearCurrentFetchChunk();
  m_positionstate = POSITION_INSIDE;
  const bool known = isRowsInResultSetKnown();
  placeFetchChunk(chunk);
  // A count learnt from this chunk was told it already.
  if (known) chunk->setRowsInResultSet(m_rowsinresultset);
  return TROBIX_OK;
}

inline void ResultSet::placeFetchChunk(FetchChunk* chunk) {
  m_positionstateofchunk = POSITION_INSIDE;
  m_currentchunk = chunk;
  m_safe_fetchsize = std::min(m_fetchsize, std::max(chunk->getSize(), m_safe_fetchsize));
  updateRowsInResultSet();
  m_currentchunkvalid = true;
}

void ResultSet::clearCurrentFetchChunk() {
  destroyWith(m_allocator, m_currentchunk);
  m_currentchunkvalid = false;
}

void ResultSet::forceFetchCommand() {
  if (m_type != TROBIX_Statement::FORWARD_ONLY) m_currentchunkvalid = false;
}

std::int64_t ResultSet::getInternalRowNumber() const {
  if (m_positionstate == POSITION_BEFORE_FIRST || m_currentchunk == nullptr) return 0;
  return m_currentchunk->getLogicalPos();
}

const ResultSetID& ResultSet::getResultSetID() const {
  static const ResultSetID kNone;
  return m_fetchinfo == nullptr ? kNone : m_fetchinfo->getResultSetID();
}

const ResultSetMetaData* ResultSet::getResultSetMetaData() {
  m_error.clear();
  if (assertNotClosed() != TROBIX_OK) return nullptr;
  return m_fetchinfo;
}

// ---- Values ----

TROBIX_Retcode ResultSet::getObject(std::int32_t column, void* buffer, TROBIX_Length bufferlength,
                                    TROBIX_HostType hosttype, TROBIX_Length* indicator, bool terminate,
                                    TROBIX_Length* startpos) {
  TROBIX_TRACE_METHOD(this, "ResultSet::getObject");
  m_error.clear();
  const TROBIX_Retcode rc =
      m_rowset.getObject(column, buffer, bufferlength, hosttype, indicator, terminate, startpos, -1, false);
  if (rc != TROBIX_OK && m_rowset.error() && !m_error) m_error.assign(m_rowset.error());
  return rc;
}

RowSet* ResultSet::getRowSet() {
  m_error.clear();
  return assertNotClosed() == TROBIX_OK ? &m_rowset : nullptr;
}

std::int64_t ResultSet::getDefaultRow() const {
  return m_currentchunk == nullptr ? m_rowsetstartrow : m_currentchunk->getLogicalPos();
}

TROBIX_Retcode ResultSet::readAndConvertValue(std::int32_t column, TROBIX_Length& readoffset,
                                              TROBIX_HostType hosttype, void* buffer, TROBIX_Length bufferlength,
                                              TROBIX_Length* indicator, bool terminate,
                                              Conversion::TranslatorItem& citem, Error& error) {
  const Conversion::Translator* translator = m_fetchinfo == nullptr || column < 1
                                                  ? nullptr
                                                  : m_fetchinfo->getColumnTranslator(static_cast<std::size_t>(column));
  if (translator == nullptr) {
    if (assertPositionInside() != TROBIX_OK) return TROBIX_NOT_OK;
    error.setRuntimeError(citem, TROBIX_ERR_NODATA_AT_INDEX_I, column);
    return TROBIX_NOT_OK;
  }
  return readAndConvertValue(*translator, column, readoffset, hosttype, buffer, bufferlength, indicator, terminate,
                             citem, error, kEveryStep);
}


TROBIX_Retcode ResultSet::readAndConvertValue(const Conversion::Translator& translator, std::int32_t column,
                                              TROBIX_Length& readoffset, TROBIX_HostType hosttype, void* buffer,
                                              TROBIX_Length bufferlength, TROBIX_Length* indicator, bool terminate,
                                              Conversion::TranslatorItem& citem, Error& error,
                                              ValueReadSteps steps) {
  if (assertPositionInside() != TROBIX_OK) return TROBIX_NOT_OK;
  if (m_currentchunk == nullptr) {
    error.setRuntimeError(citem, TROBIX_ERR_NODATA_AT_INDEX_I, column);
    return TROBIX_NOT_OK;
  }
  // A row-set fill may have left the walker on another row.
  if (steps.position) m_currentchunk->positionHolder(m_currentchunk->getCurrentOffset());
  const bool image = m_currentchunk->isColumnar() || m_currentchunk->isRowSlot();
  TROBIX_Length ownindicator = 0;
  if (indicator == nullptr) indicator = &ownindicator;
  if (image) {
    // What the conversion reports it delivered: text may hold U+0000, so
    // the buffer cannot tell where the delivered text ends.
    TROBIX_Length delivered = -1;
    const TROBIX_Retcode rc = convertImageValue(translator, column, hosttype, buffer, bufferlength, indicator,
                                                terminate, readoffset, 0, citem, error, &delivered);
    moveAfterRead(translator, rc, steps.advance, hosttype, buffer, bufferlength, indicator, terminate, delivered,
                  readoffset);
    return rc;
  }
  m_recordFormat = ROW_WISE;
  HeapResultSetPart& part = m_currentchunk->getDataPart();
  const unsigned char* data = part.getColumnData(column);
  if (data == nullptr) {
    if (part.isCorrupt()) {
      error.setRuntimeError(citem, TROBIX_ERR_INVALID_REPLYPACKET);
    } else {
      error.setRuntimeError(citem, TROBIX_ERR_NODATA_AT_INDEX_I, column);
    }
    return TROBIX_NOT_OK;
  }
  // A trace wants the translators' lines, which the readers do not write.
  const Conversion::ValueReader reader =
      isTraceEnabled() ? nullptr : Conversion::valueReaderOf(translator.getDataType(), hosttype);
  bool byReader = false;
  const TROBIX_Retcode rc =
      convertRowWiseValue(translator, reader, column, data, part.getValueSize(), hosttype, buffer, bufferlength,
                          indicator, terminate, m_host.getChopBlanks(), readoffset, citem, error, steps.advance,
                          byReader);
  return rc;
}

void ResultSet::terminateNull(TROBIX_Retcode rc, TROBIX_HostType hosttype, void* buffer, TROBIX_Length bufferlength,
                              const TROBIX_Length* indicator, bool terminate) {
  // A NULL read as terminated text leaves an empty text, whatever the
  // column's type and the result's layout: the indicator says NULL, and a
  // program that reads the buffer as a string finds nothing of an earlier
  // value there.
  if (terminate && rc == TROBIX_OK && *indicator == -1)
    Conversion::impl::writeNullTerminator(buffer, bufferlength, hosttype);
}

TROBIX_Retcode ResultSet::convertRowWiseGenerally(const Conversion::Translator& translator, std::int32_t column,
                                                  const unsigned char* data, std::size_t size,
                                                  TROBIX_HostType hosttype, void* buffer, TROBIX_Length bufferlength,
                                                  TROBIX_Length* indicator, bool terminate, bool chopBlanks,
                                                  TROBIX_Length& readoffset, Conversion::TranslatorItem& citem,
                                                  Error& error, bool advance) {
  TROBIX_Length delivered = -1;
  const TROBIX_Retcode rc = convertWith(translator, column, data, size, hosttype, buffer, bufferlength, indicator,
                                        terminate, chopBlanks, readoffset, 0, citem, error, ROW_WISE, &delivered);
  moveAfterRead(translator, rc, advance, hosttype, buffer, bufferlength, indicator, terminate, delivered,
                readoffset);
  return rc;
}

void ResultSet::advanceReadOffset(const Conversion::Translator& translator, TROBIX_Retcode rc,
                                  TROBIX_HostType hosttype, void* buffer, TROBIX_Length bufferlength,
                                  TROBIX_Length* indicator, bool terminate, TROBIX_Length delivered,
                                  TROBIX_Length& readoffset) {
  Conversion::DataConversion::HostValue host;
  host.data = buffer;
  host.length = bufferlength;
  host.indicator = indicator;
  Conversion::DataConversion::ConversionOptions options;
  options.terminateString = terminate;
  options.readOffset = readoffset;
  options.translator = &translator;
  options.valueMetaData = &translator;
  options.delivered = &delivered;
  const TROBIX_Length advance =
      Conversion::DataConversion::getHostValueDataLength(hosttype, host, options, rc == TROBIX_DATA_TRUNC);
  readoffset += advance;
  // A read that delivered the rest of a character or binary value moves
  // past its end, so that the next read of the column finds no data; a
  // number or date is made as text anew at each read, and the advance
  // alone takes the position past its last character.
  const bool pieces =
      hosttype == TROBIX_HOSTTYPE_BINARY || Conversion::GenericOutputConverter::isTextHostType(hosttype);
  if (rc == TROBIX_OK && *indicator != -1 && pieces && !translator.isIntegralType()) ++readoffset;
}

TROBIX_Retcode ResultSet::convertValue(const Conversion::Translator& translator, std::int32_t column,
                                       const unsigned char* data, std::size_t size, TROBIX_HostType hosttype,
                                       void* buffer, TROBIX_Length bufferlength, TROBIX_Length* indicator,
                                       bool terminate, TROBIX_Length readoffset, TROBIX_Length rowoffset,
                                       Conversion::TranslatorItem& citem, Error& error, RecordFormat layout,
                                       TROBIX_Length* delivered) {
  return convertWith(translator, column, data, size, hosttype, buffer, bufferlength, indicator, terminate,
                     m_host.getChopBlanks(), readoffset, rowoffset, citem, error, layout, delivered);
}

TROBIX_Retcode ResultSet::convertWith(const Conversion::Translator& translator, std::int32_t column,
                                      const unsigned char* data, std::size_t size, TROBIX_HostType hosttype,
                                      void* buffer, TROBIX_Length bufferlength, TROBIX_Length* indicator,
                                      bool terminate, bool chopBlanks, TROBIX_Length readoffset,
                                      TROBIX_Length rowoffset, Conversion::TranslatorItem& citem, Error& error,
                                      RecordFormat layout, TROBIX_Length* delivered) {
  Conversion::DataConversion::DatabaseValue value;
  value.data = data;
  value.size = static_cast<TROBIX_Length>(size);
  Conversion::DataConversion::HostValue host;
  host.data = buffer;
  host.length = bufferlength;
  host.indicator = indicator;
  Conversion::DataConversion::ConversionOptions options;
  options.terminateString = terminate;
  options.chopBlanks = chopBlanks;
  options.readOffset = readoffset;
  options.rowOffset = rowoffset;
  options.translator = &translator;
  options.citem = &citem;
  options.valueMetaData = &translator;
  options.delivered = delivered;
  Conversion::DataConversion::ConversionError failure;
  options.error = &failure;
  try {
    TROBIX_Retcode rc = TROBIX_NOT_OK;
    if (layout == DIRECT_RECORD_COLUMN_WISE) {
      rc = Conversion::DataConversion::convertColumnarDatabaseToHostValue(translator.getDataType(), value, hosttype,
                                                                          host, options);
    } else if (layout == DIRECT_RECORD_ROW_WISE) {
      rc = Conversion::DataConversion::convertRowSlotDatabaseToHostValue(translator.getDataType(), value, hosttype,
                                                                         host, options);
    } else {
      rc = Conversion::DataConversion::convertDatabaseToHostValue(translator.getDataType(), value, hosttype, host,
                                                                  options);
    }
    if (failure.failed()) error.setConversionError(citem, failure, column);
    terminateNull(rc, hosttype, buffer, bufferlength, indicator, terminate);
    return rc;
  } catch (const viz::bad_alloc&) {
    error.addMemoryAllocationFailed(1);
  } catch (const viz::exception& failure) {
    error.setUnexpectedException(citem, failure, TROBIX_ERR_UNEXPECTED_EXCEPTION_SIIS);
  }
  return TROBIX_NOT_OK;
}

}  // namespace TROBIX
