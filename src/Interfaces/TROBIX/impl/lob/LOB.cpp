/*
 * Passes reads, writes and closes of one LOB value from a handle to the host that transfers the
 * data. An application's key is first resolved to a handle through the item's hosts; the handle
 * then checks its status and direction before it forwards a call. The position, the series flag
 * and m_reads carry over from one read to the next, so a read without a position depends on the
 * calls before it. Position 0 marks a finished or failed sequence, after which such a read starts
 * again at 1.
 */
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"

#include <atomic>
#include <cstdint>
#include <new>

#include "Interfaces/TROBIX/impl/conversion/LOBData.hpp"
#include "Interfaces/TROBIX/impl/lob/LOBHost.hpp"
#include "Interfaces/TROBIX/impl/lob/LOBOwner.hpp"
#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

namespace {

// keyOf shifts the serial left by one, which drops its top bit and leaves 63 of the 64 to tell
// keys apart.
static_assert(sizeof(std::uintptr_t) == 8, "keys count on 63 bits");

// Keys run up from 1 and are never reused: at a billion handles a second
// the 63 bits last some three hundred years.
std::atomic<std::uintptr_t> lastSerial{0};

// Serial 1 gives key 3 and serial 2 gives key 5. The low bit keeps a key odd and never null, and
// the shift keeps keys in the order of their serials, which givenBefore relies on.
std::uintptr_t keyOf(std::uintptr_t serial) { return serial << 1 | 1; }

// fetch_add returns the serial before the increment, hence the + 1. Relaxed order is enough,
// because the key only has to be unique and publishes no other data.
void* nextKey() {
  return reinterpret_cast<void*>(keyOf(lastSerial.fetch_add(1, std::memory_order_relaxed) + 1));
}

}  // namespace

// forReading picks the one host the handle asks for; the other pointer stays null, and readable
// and writable tell the direction by that null.
LOB::LOB(std::int32_t column, std::int64_t row, TROBIX_HostType hosttype, bool forReading, const LocatorID& locator,
         LOBOwner& citem)
    : m_column(column),
      m_row(row),
      m_locator(locator),
      m_lobhosttype(hosttype),
      m_citem(&citem),
      m_getvalhost(forReading ? citem.getGetvalHost() : nullptr),
      m_putvalhost(forReading ? nullptr : citem.getPutvalHost()),
      m_allocator(citem.lobAllocator()),
      m_keepalive(false),
      m_key(nextKey()) {}

// The clone takes over locator, status and position, so it reads on where the original stood. The
// series flag and m_reads are not copied: its first read starts at a whole character. The index is
// stored as the row, and m_keptfor stays at its default until setKeptFor.
LOB::LOB(std::int64_t lobindex, const LOB& lob, LOBOwner& citem)
    : m_column(1),
      m_row(lobindex),
      m_locator(lob.m_locator),
      m_lobhosttype(lob.m_lobhosttype),
      m_citem(&citem),
      m_getvalhost(citem.getGetvalHost()),
      m_putvalhost(nullptr),
      m_status(lob.m_status),
      m_position(lob.m_position),
      m_allocator(citem.lobAllocator()),
      m_keepalive(true),
      m_key(nextKey()) {}

// After keys 3 and 5 the last serial is 2 and the mark is 7, which is exactly the next key to be
// given: 3 and 5 lie below it, 7 does not.
std::uintptr_t LOB::keyMark() { return keyOf(lastSerial.load(std::memory_order_relaxed) + 1); }

LOB* LOB::named(const void* key, LOBOwner* item) {
  if (key == nullptr || item == nullptr) return nullptr;
  // The key is only handed on for lookup, never dereferenced, so a stale one is harmless here.
  // Since keys are unique, asking the read host first affects the cost of the search, not its
  // result.
  if (ReadLOBHost* reader = item->getGetvalHost()) {
    if (LOB* lob = reader->findLOB(key)) return lob;
  }
  WriteLOBHost* writer = item->getPutvalHost();
  return writer == nullptr ? nullptr : writer->findLOB(key);
}

TROBIX_HostType LOB::getDataHostType(TROBIX_HostType hosttype) {
  switch (hosttype) {
    case TROBIX_HOSTTYPE_BLOB:
      return TROBIX_HOSTTYPE_BINARY;
    case TROBIX_HOSTTYPE_ASCII_LOB:
      return TROBIX_HOSTTYPE_ASCII;
    case TROBIX_HOSTTYPE_UTF8_LOB:
      return TROBIX_HOSTTYPE_UTF8;
    case TROBIX_HOSTTYPE_UCS2_LOB:
      return TROBIX_HOSTTYPE_UCS2;
    case TROBIX_HOSTTYPE_UCS2_SWAPPED_LOB:
      return TROBIX_HOSTTYPE_UCS2_SWAPPED;
    default:
      return TROBIX_HOSTTYPE_PARAMETER_NOTSET;
  }
}

bool LOB::isUCS2() const { return LOBReadSeries::isUCS2(getDataHostType(m_lobhosttype)); }

bool LOB::assertOpen() {
  switch (m_status) {
    case STATUS_VALID:
      return true;
    case STATUS_CLOSED:
      m_citem->lobErrors().setRuntimeError(*m_citem, TROBIX_ERR_LOB_CLOSED_I, m_column);
      return false;
    case STATUS_NULLORDEFAULT:
      m_citem->lobErrors().setRuntimeError(*m_citem, TROBIX_ERR_LOB_NULLDEFAULT_I, m_column);
      return false;
    default:
      m_citem->lobErrors().setRuntimeError(*m_citem, TROBIX_ERR_LOB_INVALID_I, m_column);
      return false;
  }
}

bool LOB::readable() {
  // The status goes first, so a closed handle reports that it is closed and not that it is
  // write-only.
  if (!assertOpen()) return false;
  if (m_getvalhost != nullptr) return true;
  m_citem->lobErrors().setRuntimeError(*m_citem, TROBIX_ERR_LOB_WRITEONLY_I, m_column);
  return false;
}

TROBIX_Length LOB::getLength() {
  TROBIX_TRACE_METHOD(m_citem, "LOB::getLength");
  return traceReturn(readable() ? m_getvalhost->getLength(this) : TROBIX_Length(-1), TROBIX_TRACE_FRAME);
}

TROBIX_Retcode LOB::getData(void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                            TROBIX_Length* posindicator, bool terminate) {
  TROBIX_TRACE_METHOD(m_citem, "LOB::getData");
  traceArgument(TROBIX_TRACE_FRAME, "datalength", datalength);
  if (posindicator != nullptr) traceArgument(TROBIX_TRACE_FRAME, "position", *posindicator);
  if (!readable()) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  // The given position is stored before the refusal checks below, so it stays the handle's
  // position even when the read is refused with an error.
  if (posindicator != nullptr) m_position = *posindicator;
  // Only the read right after this handle's own last piece goes on inside a
  // character that piece cut; a position given starts at its character.
  m_series = m_series && posindicator == nullptr;
  // Outside a series, what m_reads noted about earlier pieces must not decide this read; without
  // the restart an end already delivered could answer a read from a new position.
  if (!m_series) m_reads.restart();
  const TROBIX_HostType target = getDataHostType(m_lobhosttype);
  // No room means that the terminator alone would fill the buffer: with a terminator of one byte,
  // a datalength of 1 is no room and 2 is.
  const bool noRoom = datalength <= LOBReadSeries::terminatorBytes(target, terminate);
  const TROBIX_Retcode refused = m_reads.refuseNext(noRoom, m_citem->lobErrors(), *m_citem, m_column,
                                                    hosttype_tostr(m_lobhosttype), target, hosttype_tostr(target));
  // The end of the value was already reported to this series, so the host is not asked. Position 0
  // and the restart make the next read without a position begin the value again.
  if (refused == TROBIX_NO_DATA_FOUND) {
    if (lengthindicator != nullptr) *lengthindicator = 0;
    m_position = 0;
    m_series = false;
    m_reads.restart();
    return traceReturn(TROBIX_NO_DATA_FOUND, TROBIX_TRACE_FRAME);
  }
  if (refused != TROBIX_OK) {
    // Refused here, before the host: the item passes it to where the
    // host's own refusals are read (a fetched LOB's result set).
    m_citem->reportLOBError(m_key);
    return traceReturn(refused, TROBIX_TRACE_FRAME);
  }
  // The host reads from `position` and leaves there where the next read
  // starts, so the handle follows what was delivered in the value's own
  // unit whatever the host encoding.
  TROBIX_Length position = m_position == 0 ? 1 : m_position;
  // Stands in when the caller passes no length indicator, so that the host is given a valid
  // pointer either way.
  TROBIX_Length length = datalength;
  const TROBIX_Retcode rc = m_getvalhost->getData(this, data, lengthindicator != nullptr ? lengthindicator : &length,
                                                  datalength, &position, terminate, true);
  // If the host moves the position from 1 to 11, the next read without a position starts at 11 and
  // continues the series. Any other result stores 0, which ends the series on the next line as
  // well.
  m_position = rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC ? position : 0;
  m_series = m_position != 0;
  m_reads.noteRead(rc, noRoom);
  traceArgument(TROBIX_TRACE_FRAME, "position", m_position);
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode LOB::getData(void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                            TROBIX_Length* posindicator, void* pattern, TROBIX_Length patternLength,
                            TROBIX_Length* patternPosition, bool terminate) {
  TROBIX_TRACE_METHOD(m_citem, "LOB::getData");
  traceArgument(TROBIX_TRACE_FRAME, "datalength", datalength);
  traceArgument(TROBIX_TRACE_FRAME, "patternLength", patternLength);
  if (!readable()) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  // The read at a match starts at its character.
  m_series = false;
  const TROBIX_Retcode rc = m_getvalhost->getData(this, data, lengthindicator, datalength, posindicator, pattern,
                                                  patternLength, patternPosition, terminate, true);
  // A failed search loses the place. Otherwise a position that is already 0 stays 0, even with a
  // posindicator given, and the next plain read starts at 1.
  if (rc == TROBIX_NOT_OK) {
    m_position = 0;
  } else if (m_position != 0) {
    // Taken after the host call, so a value the host left in *posindicator counts. With position
    // 5, datalength 10 and a delivered length of 4, the handle moves on to 9.
    if (posindicator != nullptr) m_position = *posindicator;
    if (lengthindicator != nullptr) {
      if (*lengthindicator < datalength) {
        m_position += *lengthindicator;
      } else {
        // getDataHostType has no case for the two UTF16 CLOB types, so isUCS2 cannot recognise
        // them by their data type and they are named here.
        const bool wide = isUCS2() || m_lobhosttype == TROBIX_HOSTTYPE_UTF16_BE_CLOB ||
                          m_lobhosttype == TROBIX_HOSTTYPE_UTF16_LE_CLOB;
        TROBIX_Length step = datalength;
        if (terminate && wide && datalength > 1) step -= 2;
        // The terminator's place in a full buffer holds no data: with datalength 10 and terminate,
        // the step is 9.
        if (terminate && !wide && datalength > 0) step -= 1;
        m_position += step;
      }
    }
  }
  if (patternPosition != nullptr) traceArgument(TROBIX_TRACE_FRAME, "patternPosition", *patternPosition);
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

bool LOB::writable() {
  if (!assertOpen()) return false;
  if (m_putvalhost != nullptr) return true;
  m_citem->lobErrors().setRuntimeError(*m_citem, TROBIX_ERR_LOB_READONLY_I, m_column);
  return false;
}

void LOB::advanceWritten(TROBIX_Retcode rc, const TROBIX_Length* lengthindicator) {
  // A write of 100 bytes at position 1 leads to 101. Without a length indicator the amount is
  // unknown, so the position becomes 0 and later writes leave it there. A failed write does not
  // move it.
  if (rc == TROBIX_OK && m_position != 0) m_position = lengthindicator != nullptr ? m_position + *lengthindicator : 0;
}

TROBIX_Retcode LOB::putData(void* data, TROBIX_Length* lengthindicator) {
  TROBIX_TRACE_METHOD(m_citem, "LOB::putData");
  if (lengthindicator != nullptr) traceArgument(TROBIX_TRACE_FRAME, "lengthindicator", *lengthindicator);
  if (!writable()) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  const TROBIX_Retcode rc = m_putvalhost->putData(this, data, lengthindicator);
  advanceWritten(rc, lengthindicator);
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode LOB::putData(void* data, TROBIX_Length* lengthindicator, TROBIX_StringEncodingType::Encoding encoding) {
  TROBIX_TRACE_METHOD(m_citem, "LOB::putData");
  if (lengthindicator != nullptr) traceArgument(TROBIX_TRACE_FRAME, "lengthindicator", *lengthindicator);
  traceArgument(TROBIX_TRACE_FRAME, "encoding", static_cast<int>(encoding));
  if (!writable()) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  const TROBIX_Retcode rc = m_putvalhost->putData(this, data, lengthindicator, encoding);
  advanceWritten(rc, lengthindicator);
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode LOB::close() {
  TROBIX_TRACE_METHOD(m_citem, "LOB::close");
  // The cast gives both branches the common base type, since the two host classes are different
  // pointer types.
  LOBHost* host = m_putvalhost != nullptr ? static_cast<LOBHost*>(m_putvalhost) : m_getvalhost;
  // A handle that is already closed, invalid or null becomes CLOSED without a call to the host, so
  // closing twice returns TROBIX_OK both times.
  if (m_status != STATUS_VALID || host == nullptr) {
    m_position = 0;
    m_status = STATUS_CLOSED;
    return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  }
  // The host may free this handle while it closes it (a statement whose
  // last LOB closes, or whose transaction ended, lets go of its handles):
  // nothing of it is touched unless the host still holds it.
  void* const key = m_key;
  const TROBIX_Retcode rc = host->closeLOB(this);
  // The lookup goes by the saved key and compares addresses only, so it reads nothing through
  // this. A later handle placed in the same memory has another key and is not mistaken for this
  // one. The handle becomes CLOSED whatever rc says, as long as the host still holds it.
  if (host->findLOB(key) == this) {
    m_position = 0;
    m_status = STATUS_CLOSED;
  }
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

LOB* LOB::cloneForKeepAlive(std::int64_t lobindex, LOBOwner* citem, Error& error, bool notrace) {
  // The host that clones may trace the move itself (notrace).
  CallStackInfo frame;
  CallStackInfoHolder holder;
  if (!notrace && isTraceEnabled()) {
    frame = CallStackInfo();
    holder.data = &frame;
    trace_enter(citem, frame, "LOB::cloneForKeepAlive", 1);
    traceArgument(holder, "lobindex", lobindex);
  }
  // The memory must come from citem's allocator, because the clone's constructor stores that same
  // allocator and destroy returns the memory to it.
  void* memory = citem->lobAllocator().allocateNoThrow(sizeof(LOB));
  if (memory == nullptr) {
    error.addMemoryAllocationFailed(1);
    return traceReturn(static_cast<LOB*>(nullptr), holder);
  }
  return traceReturn(new (memory) LOB(lobindex, *this, *citem), holder);
}

void LOB::destroy() noexcept {
  // The reference is taken before the destructor runs, since m_allocator is a member and may not
  // be read afterwards. The handle must lie in memory of this allocator, as a clone does.
  viz::allocator& allocator = m_allocator;
  this->~LOB();
  allocator.deallocate(this);
}

TraceOStream& operator<<(TraceOStream& os, const TraceLOBData& value) {
  const LOB* lob =
      value.lobdata == nullptr ? nullptr : LOB::named(value.lobdata->lobdata, value.lobdata->connectionitem);
  if (lob == nullptr) return os << "*** NULL ***";
  // A keep-alive handle carries its index in the row field and a fixed column of 1, so only the
  // index is printed.
  if (lob->isKeepAlive()) {
    os << "INDEX=" << lob->getRow();
  } else {
    os << "COLUMN=" << lob->getColumn() << " ROW=" << lob->getRow();
  }
  return os << " LOCATOR=" << lob->getLocatorID();
}

}  // namespace TROBIX
