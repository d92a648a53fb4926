/*
 * Serves reads, searches, length queries and closes on LOB handles that stay usable after their
 * row set is gone. A registered LOB is a handle and a reader that share column 1 and a row number,
 * so each operation first checks the handle and then finds its reader by that row. A record shared
 * by these operations counts the open LOBs of each result set and notes which reader was used
 * last. Closing a result set and closing its LOBs may come in either order; whichever comes last
 * makes the cursor ready to be dropped. Both also sweep out handles that have become finished.
 */
#include "Interfaces/TROBIX/impl/connection/KeepAliveLOBHost.hpp"

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/connection/LOBRequests.hpp"
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/lob/ReadLOB.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/connection/CursorTrace.hpp"
#include "viz/base/construct.hpp"
#include "viz/base/new.hpp"

namespace TROBIX {


namespace {

// The SQL trace stream with the heading of an operation on a kept-alive
// LOB written to it: `tag`, then the LOB's index; null while it is off.
TraceOStream* traceLOB(Runtime& runtime, const char* tag, const LOB& lob) {
  // The handle is read only while the trace is on, but callers must still have checked that it is
  // registered, since a freed one would be read here.
  TraceOStream* os = connectionTraceStream(runtime, kTraceSql);
  if (os != nullptr) *os << viz::endl << tag << viz::endl << "INDEX: " << lob.getRow() << viz::endl;
  return os;
}

// A kept-alive handle is done when the application closed it and its result
// set is closed or gone: nothing can read through it any more. The handle
// being closed right now is not done yet: its close still writes to it.
struct DoneHandles {
  const KeepAliveLOBs& record;
  // Null when no handle is being closed, and then no handle is exempt.
  const LOB* closing;
  // A static function with an untyped context, because freeLOBsIf takes a plain function and a
  // pointer to pass through.
  static bool done(const LOB& lob, const void* context) {
    const DoneHandles& self = *static_cast<const DoneHandles*>(context);
    if (!lob.isKeepAlive() || &lob == self.closing || lob.getStatus() != LOB::STATUS_CLOSED) return false;
    return self.record.isFinished(lob.getKeptFor());
  }
};

// Runs under the status lock its callers hold. The record must be up to date first, as it decides
// which result sets count as finished.
void freeDoneHandles(LOBHost& host, const KeepAliveLOBs& record, const LOB* closing) {
  const DoneHandles context{record, closing};
  host.freeLOBsIf(&DoneHandles::done, &context);
}

}  // namespace

// LOBHost is a virtual base, so this most derived class has to construct it itself. The status
// lock is kept as a reference to the connection's pointer, so the argument must be that long-lived
// variable and not a temporary.
KeepAliveLOBHost::KeepAliveLOBHost(Connection& connection, viz::allocator& allocator, void* const& statusLock)
    : LOBHost(allocator),
      ReadLOBHost(allocator),
      m_connection(connection),
      m_statuslock(statusLock),
      m_record(allocator),
      m_lobitems(allocator) {}

// Items are destroyed whether or not they are marked in use, through the connection's allocator,
// which must therefore still exist at this point.
KeepAliveLOBHost::~KeepAliveLOBHost() {
  clearReadLOBs();
  for (std::pair<ConnectionItem*, bool>& entry : m_lobitems) viz::destroy(entry.first, m_connection.allocator);
}

ConnectionItem* KeepAliveLOBHost::reuseLOBItem() {
  std::lock_guard<std::mutex> lock(m_lobitemslock);
  for (std::pair<ConnectionItem*, bool>& entry : m_lobitems) {
    if (!entry.second) {
      // Marked while the lock is still held, so two threads cannot be given the same item.
      entry.second = true;
      return entry.first;
    }
  }
  return nullptr;
}

bool KeepAliveLOBHost::addLOBItem(ConnectionItem* item) {
  std::lock_guard<std::mutex> lock(m_lobitemslock);
  try {
    // Recorded as in use from the start, so a concurrent reuseLOBItem cannot hand it to another
    // row set before its first owner releases it.
    m_lobitems.push_back(std::make_pair(item, true));
  } catch (const viz::bad_alloc&) {
    return false;
  }
  return true;
}

void KeepAliveLOBHost::releaseLOBItem(ConnectionItem* item) noexcept {
  std::lock_guard<std::mutex> lock(m_lobitemslock);
  for (std::pair<ConnectionItem*, bool>& entry : m_lobitems) {
    // Only the mark changes; the item stays allocated and in the list for the next reuseLOBItem.
    // An item that is not in the list changes nothing.
    if (entry.first == item) entry.second = false;
  }
}

TROBIX_Retcode KeepAliveLOBHost::registerLOB(ReadLOB* readlob, LOB* lob, const ResultSetID& resultsetid,
                                             Error& error) {
  TROBIX_TRACE_METHOD(&m_connection, "Connection::registerKeepAliveLOB");
  Runtime::MutexScope status(m_connection.runtime, m_statuslock);
  // These two flags record how far the registration got, so that the handler undoes only what this
  // call added.
  bool readerAdded = false;
  bool lobAdded = false;
  try {
    if (!addReadLOB(readlob)) {
      error.setRuntimeError(m_connection, TROBIX_ERR_INVALID_LOB);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    readerAdded = true;
    lob->setKeptFor(resultsetid);
    // Asked before addLOB, as afterwards the answer would be yes in every case. A handle that was
    // registered before this call is thus left in place on failure.
    lobAdded = !checkLOB(lob);
    addLOB(lob);
    // Counted last: if this throws, the handle and the reader are taken out again and no count has
    // to be reversed.
    m_record.countOpen(resultsetid);
  } catch (const viz::bad_alloc&) {
    if (lobAdded) removeLOB(lob);
    if (readerAdded) removeReadLOB(readlob);
    error.addMemoryAllocationFailed(1);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

bool KeepAliveLOBHost::closeResultSetDropsCursor(const ResultSetID& resultsetid) {
  Runtime::MutexScope status(m_connection.runtime, m_statuslock);
  // Must come before the sweep, which would otherwise still see this result set as open. With one
  // LOB open this yields true, so the method returns false and the cursor waits; with none it
  // returns true.
  const bool lobsOpen = m_record.closeResultSet(resultsetid);
  // The handles of this result, and of any other finished one, go with it
  // rather than with the connection.
  freeDoneHandles(*this, m_record, nullptr);
  return !lobsOpen;
}

// The caller must hold the status lock for as long as it uses the reader, because closeLOB
// destroys readers under that lock. An unregistered handle is refused before its row is read.
ReadLOB* KeepAliveLOBHost::readerOf(LOB* lob) {
  if (!checkLOB(lob)) return nullptr;
  ReadLOB* readlob = getReadLOB(1, lob->getRow());
  if (readlob == nullptr) m_connection.error().setRuntimeError(m_connection, TROBIX_ERR_INVALID_LOB);
  return readlob;
}

LOB* KeepAliveLOBHost::findLOB(const void* key) const {
  Runtime::MutexScope status(m_connection.runtime, m_statuslock);
  // The qualified name calls the base lookup; unqualified, this would call itself and never end.
  return LOBHost::findLOB(key);
}

TROBIX_Length KeepAliveLOBHost::getLength(LOB* lob) {
  TROBIX_TRACE_METHOD(&m_connection, "Connection::getLength");
  m_connection.clearError();
  Runtime::MutexScope status(m_connection.runtime, m_statuslock);
  // A handle outside the set may be gone: nothing of it is read or traced.
  const bool known = checkLOB(lob);
  TraceOStream* os = known ? traceLOB(m_connection.runtime, "::LOB GETLENGTH (KEEPALIVE)", *lob) : nullptr;
  const ReadLOB* readlob = known ? getReadLOB(1, lob->getRow()) : nullptr;
  // Covers both an unknown handle and a registered one whose reader closeLOB has already deleted;
  // both give -1.
  if (readlob == nullptr) {
    m_connection.error().setRuntimeError(m_connection, TROBIX_ERR_INVALID_LOB);
    return traceReturn(TROBIX_Length(-1), TROBIX_TRACE_FRAME);
  }
  if (os != nullptr) *os << "LOCATOR: " << readlob->getLocatorID() << viz::endl;
  const TROBIX_Length length = lengthOf(*lob, *readlob);
  // A negative length is a failure and is passed on unchanged, without a LENGTH line in the trace.
  if (length < 0) return traceReturn(length, TROBIX_TRACE_FRAME);
  if (os != nullptr) *os << "LENGTH: " << length << viz::endl;
  return traceReturn(length, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode KeepAliveLOBHost::getData(LOB* lob, void* data, TROBIX_Length* lengthindicator,
                                         TROBIX_Length datalength, TROBIX_Length* posindicator, bool terminate,
                                         bool /*calledFromLOB*/) {
  TROBIX_TRACE_METHOD(&m_connection, "Connection::getData");
  Runtime::MutexScope status(m_connection.runtime, m_statuslock);
  ReadLOB* readlob = readerOf(lob);
  if (readlob == nullptr) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  TraceOStream* os = traceLOB(m_connection.runtime, "::LOB GETDATA (KEEPALIVE)", *lob);
  if (os != nullptr) {
    *os << "LOCATOR: " << readlob->getLocatorID() << viz::endl << impl::kBindingHeader << viz::endl;
    impl::writeBindingLine(*os, static_cast<std::int32_t>(lob->getRow()), lob->getHostType(), data, datalength,
                           lengthindicator, posindicator == nullptr ? 0 : *posindicator);
  }
  // Another LOB read in between: without a position this one starts over.
  const bool continued = m_record.readThrough(readlob);
  TROBIX_Length length = 0;
  // Positions count from 1, and a given 0 is taken as 1. Without a position, a read that continues
  // the last one starts at the reader's offset: after another LOB was read in between, it starts
  // at 1 instead.
  TROBIX_Length position = posindicator != nullptr ? (*posindicator == 0 ? 1 : *posindicator)
                           : continued           ? readlob->getReadOffset()
                                                 : 1;
  const TROBIX_HostType plain = LOB::getDataHostType(lob->getHostType());
  if (plain == TROBIX_HOSTTYPE_PARAMETER_NOTSET) {
    m_connection.error().setRuntimeError(m_connection, TROBIX_ERR_INVALID_LOB);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (os != nullptr && posindicator != nullptr) *os << "POSITION: " << position << viz::endl;
  // The reader's offset is left alone only when this read follows on from the last one and the
  // handle continues its series; in every other case it is moved to the chosen position.
  if (!continued || !lob->continuesSeries()) readlob->setReadOffset(position);
  ConnectionTranslatorItem item(m_connection);
  // The local length stands in for a missing indicator, so the read and the data trace below both
  // have one to work with.
  TROBIX_Length* indicator = lengthindicator != nullptr ? lengthindicator : &length;
  const TROBIX_Retcode rc = readLOBData(*readlob, nullptr, lob->getHostType(), data, indicator, datalength,
                                        &position, terminate, item);
  if (os != nullptr && (rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC)) {
    *os << "DATA" << viz::endl << impl::kDataHeader << viz::endl;
    impl::writeDataLine(*os, static_cast<std::int32_t>(lob->getRow()), lob->getHostType(), data, datalength,
                        indicator, terminate);
  }
  // On any other return code the caller's position keeps its old value.
  if (posindicator != nullptr && (rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC)) *posindicator = position;
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode KeepAliveLOBHost::getData(LOB* lob, void* data, TROBIX_Length* lengthindicator,
                                         TROBIX_Length datalength, TROBIX_Length* posindicator, void* pattern,
                                         TROBIX_Length patternLength, TROBIX_Length* patternPosition, bool terminate,
                                         bool /*calledFromLOB*/) {
  TROBIX_TRACE_METHOD(&m_connection, "Connection::getData(search)");
  Runtime::MutexScope status(m_connection.runtime, m_statuslock);
  ReadLOB* readlob = readerOf(lob);
  if (readlob == nullptr) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  // The search reads from the position it finds, never on from a last read.
  (void)m_record.readThrough(readlob);
  const TROBIX_Length start = posindicator == nullptr || *posindicator == 0 ? 1 : *posindicator;
  const bool binary = LOB::getDataHostType(lob->getHostType()) == TROBIX_HOSTTYPE_BINARY;
  TraceOStream* os = traceLOB(m_connection.runtime, "::LOB GETDATA (KEEPALIVE)", *lob);
  if (os != nullptr) {
    *os << "LOCATOR: " << readlob->getLocatorID() << viz::endl
        << "::LOB SEARCH(KEEPALIVE) " << viz::endl
        << "INDEX:  " << lob->getRow() << viz::endl
        << "PATTERN: ";
    // A negative pattern length is traced as an empty pattern; the search itself receives the
    // length as given.
    const std::size_t size = patternLength > 0 ? static_cast<std::size_t>(patternLength) : 0;
    if (binary) {
      *os << tracehex(pattern, size);
    } else {
      *os << traceencodedstring(patternEncoding(lob->getHostType()), static_cast<const char*>(pattern), size);
    }
    *os << viz::endl << "START POSITION: " << (posindicator == nullptr ? 1 : *posindicator) << viz::endl;
  }
  ConnectionTranslatorItem item(m_connection);
  TROBIX_Length position = 0;
  const TROBIX_Retcode rc =
      LOBRequests(m_connection).find(*readlob, lob->getHostType(), pattern, patternLength, start, item, position);
  // Includes the pattern not being found, so patternPosition is written only after a match.
  if (rc != TROBIX_OK) return traceReturn(rc, TROBIX_TRACE_FRAME);
  if (patternPosition != nullptr) *patternPosition = position;
  if (os != nullptr) *os << "FOUND POSITION: " << position << viz::endl;
  readlob->setUseAbsoluteOffset();
  // Without room for data the call is a pure search and ends with the position reported.
  if (datalength <= 0) return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  // The match is handed on as an explicit position: found at 5, the read starts at 5. The local
  // variable receives the advanced position, so the caller's posindicator is not changed by a
  // search. The inner call enters the status lock again on this thread, so that lock has to allow
  // re-entry.
  return traceReturn(getData(lob, data, lengthindicator, datalength, &position, terminate, true),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode KeepAliveLOBHost::closeLOB(LOB* lob) {
  TROBIX_TRACE_METHOD(&m_connection, "Connection::closeLOB");
  Runtime::MutexScope status(m_connection.runtime, m_statuslock);
  if (!checkLOB(lob)) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  TraceOStream* os = traceLOB(m_connection.runtime, "::LOB CLOSE (KEEPALIVE)", *lob);
  ResultSetID resultsetid;
  if (ReadLOB* readlob = getReadLOB(1, lob->getRow())) {
    // Copied out before the reader is destroyed, since the count and the cursor drop below still
    // need it.
    resultsetid = readlob->getResultSetID();
    if (os != nullptr)
      *os << "LOCATOR: " << readlob->getLocatorID() << viz::endl << "RESULT ID: " << resultsetid << viz::endl;
    // The reader leaves both the host's set and the record before it is destroyed, so neither
    // keeps a pointer to freed memory.
    removeReadLOB(readlob);
    m_record.forget(readlob);
    viz::destroy(readlob, getReadLOBAllocator());
  }
  // With two LOBs open on a closed result set, the first close leaves the cursor alone and the
  // second one drops it.
  if (m_record.closeOneLOB(resultsetid)) {
    // A failed drop is on the connection's error already; the LOB's close
    // succeeds regardless.
    (void)m_connection.dropCursor(resultsetid, m_connection.error());
    m_record.forgetResultSet(resultsetid);
  }
  // Runs after the count went down, so this close can release handles closed earlier for the same
  // result set. The handle passed in is spared and is left for a later sweep or the end of the
  // host.
  freeDoneHandles(*this, m_record, lob);
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode KeepAliveLOBHost::setKeepAlive(bool, LOBOwner**, LOB**, bool) { return TROBIX_NOT_OK; }

// Takes no lock itself; the reads above reach it with the status lock already held.
TROBIX_Retcode KeepAliveLOBHost::fetchLOBChunk(ReadLOB& readlob, Conversion::TranslatorItem& citem) {
  return LOBRequests(m_connection).readChunk(*this, readlob, citem);
}

}  // namespace TROBIX
