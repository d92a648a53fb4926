// The connection as the read host of kept-alive LOBs: LOBs that outlived
// their row set are read, measured, searched and closed through the
// connection's own sessions, and the cursor of their result set stays open
// on the server until the last of them is closed.
#include "Interfaces/TROBIX/impl/Connection.hpp"

#include "Interfaces/TROBIX/impl/ConnectionRequests.hpp"
#include "Interfaces/TROBIX/impl/ConnectionTranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/LOB.hpp"
#include "Interfaces/TROBIX/impl/ReadLOB.hpp"
#include "Interfaces/TROBIX/impl/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/resultset/CursorTrace.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "viz/base/construct.hpp"
#include "viz/base/new.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;
using Conversion::ReadLOB;

namespace {

constexpr int kLOBFlags = Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_COMMAND;

// The SQL trace stream with the heading of an operation on a kept-alive
// LOB written to it: `tag`, then the LOB's index; null while it is off.
TraceOStream* traceLOB(Runtime& runtime, const char* tag, const LOB& lob) {
  TraceOStream* os = connectionTraceStream(runtime, kTraceSql);
  if (os != nullptr) *os << viz::endl << tag << viz::endl << "INDEX: " << lob.getRow() << viz::endl;
  return os;
}

// A kept-alive handle is done when the application closed it and its result
// set is closed or gone: nothing can read through it any more. The handle
// being closed right now is not done yet: its close still writes to it.
struct DoneHandles {
  const KeepAliveLOBs& record;
  const LOB* closing;
  static bool done(const LOB& lob, const void* context) {
    const DoneHandles& self = *static_cast<const DoneHandles*>(context);
    if (!lob.isKeepAlive() || &lob == self.closing || lob.getStatus() != LOB::STATUS_CLOSED) return false;
    return self.record.isFinished(lob.getKeptFor());
  }
};

void freeDoneHandles(LOBHost& host, const KeepAliveLOBs& record, const LOB* closing) {
  const DoneHandles context{record, closing};
  host.freeLOBsIf(&DoneHandles::done, &context);
}

}  // namespace

TROBIX_Retcode Connection::registerKeepAliveLOB(ReadLOB* readlob, LOB* lob, const ResultSetID& resultsetid,
                                                Error& error) {
  TROBIX_TRACE_METHOD(this, "Connection::registerKeepAliveLOB");
  Runtime::MutexScope status(runtime, m_status_lock);
  bool readerAdded = false;
  bool lobAdded = false;
  try {
    if (!addReadLOB(readlob)) {
      error.setRuntimeError(*this, TROBIX_ERR_INVALID_LOB);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    readerAdded = true;
    lob->setKeptFor(resultsetid);
    lobAdded = !checkLOB(lob);
    addLOB(lob);
    m_keepalive.countOpen(resultsetid);
  } catch (const viz::bad_alloc&) {
    if (lobAdded) removeLOB(lob);
    if (readerAdded) removeReadLOB(readlob);
    error.addMemoryAllocationFailed(1);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

ReadLOB* Connection::keepAliveReader(LOB* lob) {
  if (!checkLOB(lob)) return nullptr;
  ReadLOB* readlob = getReadLOB(1, lob->getRow());
  if (readlob == nullptr) error().setRuntimeError(*this, TROBIX_ERR_INVALID_LOB);
  return readlob;
}

TROBIX_Length Connection::getLength(LOB* lob) {
  TROBIX_TRACE_METHOD(this, "Connection::getLength");
  clearError();
  Runtime::MutexScope status(runtime, m_status_lock);
  // A handle outside the set may be gone: nothing of it is read or traced.
  const bool known = checkLOB(lob);
  TraceOStream* os = known ? traceLOB(runtime, "::LOB GETLENGTH (KEEPALIVE)", *lob) : nullptr;
  const ReadLOB* readlob = known ? getReadLOB(1, lob->getRow()) : nullptr;
  if (readlob == nullptr) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_LOB);
    return traceReturn(TROBIX_Length(-1), TROBIX_TRACE_FRAME);
  }
  if (os != nullptr) *os << "LOCATOR: " << readlob->getLocatorID() << viz::endl;
  const TROBIX_Length length = lengthOf(*lob, *readlob);
  if (length < 0) return traceReturn(length, TROBIX_TRACE_FRAME);
  if (os != nullptr) *os << "LENGTH: " << length << viz::endl;
  return traceReturn(length, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode Connection::getData(LOB* lob, void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                   TROBIX_Length* posindicator, bool terminate, bool /*calledFromLOB*/) {
  TROBIX_TRACE_METHOD(this, "Connection::getData");
  Runtime::MutexScope status(runtime, m_status_lock);
  ReadLOB* readlob = keepAliveReader(lob);
  if (readlob == nullptr) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  TraceOStream* os = traceLOB(runtime, "::LOB GETDATA (KEEPALIVE)", *lob);
  if (os != nullptr) {
    *os << "LOCATOR: " << readlob->getLocatorID() << viz::endl << impl::kBindingHeader << viz::endl;
    impl::writeBindingLine(*os, static_cast<std::int32_t>(lob->getRow()), lob->getHostType(), data, datalength,
                           lengthindicator, posindicator == nullptr ? 0 : *posindicator);
  }
  // Another LOB read in between: without a position this one starts over.
  const bool continued = m_keepalive.readThrough(readlob);
  TROBIX_Length length = 0;
  TROBIX_Length position = posindicator != nullptr ? (*posindicator == 0 ? 1 : *posindicator)
                           : continued           ? readlob->getReadOffset()
                                                 : 1;
  const TROBIX_HostType plain = LOB::getDataHostType(lob->getHostType());
  if (plain == TROBIX_HOSTTYPE_PARAMETER_NOTSET) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_LOB);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (os != nullptr && posindicator != nullptr) *os << "POSITION: " << position << viz::endl;
  ConnectionTranslatorItem item(*this);
  TROBIX_Length* indicator = lengthindicator != nullptr ? lengthindicator : &length;
  const TROBIX_Retcode rc = readLOBData(*readlob, nullptr, lob->getHostType(), data, indicator, datalength,
                                        &position, terminate, item);
  if (os != nullptr && (rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC)) {
    *os << "DATA" << viz::endl << impl::kDataHeader << viz::endl;
    impl::writeDataLine(*os, static_cast<std::int32_t>(lob->getRow()), lob->getHostType(), data, datalength,
                        indicator);
  }
  if (posindicator != nullptr && (rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC)) *posindicator = position;
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode Connection::getData(LOB* lob, void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                   TROBIX_Length* posindicator, void* pattern, TROBIX_Length patternLength,
                                   TROBIX_Length* patternPosition, bool terminate, bool /*calledFromLOB*/) {
  TROBIX_TRACE_METHOD(this, "Connection::getData(search)");
  Runtime::MutexScope status(runtime, m_status_lock);
  ReadLOB* readlob = keepAliveReader(lob);
  if (readlob == nullptr) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  // The search reads from the position it finds, never on from a last read.
  (void)m_keepalive.readThrough(readlob);
  const TROBIX_Length start = posindicator == nullptr || *posindicator == 0 ? 1 : *posindicator;
  const bool binary = LOB::getDataHostType(lob->getHostType()) == TROBIX_HOSTTYPE_BINARY;
  TraceOStream* os = traceLOB(runtime, "::LOB GETDATA (KEEPALIVE)", *lob);
  if (os != nullptr) {
    *os << "LOCATOR: " << readlob->getLocatorID() << viz::endl
        << "::LOB SEARCH(KEEPALIVE) " << viz::endl
        << "INDEX:  " << lob->getRow() << viz::endl
        << "PATTERN: ";
    const std::size_t size = patternLength > 0 ? static_cast<std::size_t>(patternLength) : 0;
    if (binary) {
      *os << tracehex(pattern, size);
    } else {
      *os << traceencodedstring(patternEncoding(lob->getHostType()), static_cast<const char*>(pattern), size);
    }
    *os << viz::endl << "START POSITION: " << (posindicator == nullptr ? 1 : *posindicator) << viz::endl;
  }
  ConnectionTranslatorItem item(*this);
  TROBIX_Length position = 0;
  const TROBIX_Retcode rc = findLOB(*readlob, lob->getHostType(), pattern, patternLength, start, item, position);
  if (rc != TROBIX_OK) return traceReturn(rc, TROBIX_TRACE_FRAME);
  if (patternPosition != nullptr) *patternPosition = position;
  if (os != nullptr) *os << "FOUND POSITION: " << position << viz::endl;
  readlob->setUseAbsoluteOffset();
  if (datalength <= 0) return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  return traceReturn(getData(lob, data, lengthindicator, datalength, &position, terminate, true),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode Connection::closeLOB(LOB* lob) {
  TROBIX_TRACE_METHOD(this, "Connection::closeLOB");
  Runtime::MutexScope status(runtime, m_status_lock);
  if (!checkLOB(lob)) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  TraceOStream* os = traceLOB(runtime, "::LOB CLOSE (KEEPALIVE)", *lob);
  ResultSetID resultsetid;
  if (ReadLOB* readlob = getReadLOB(1, lob->getRow())) {
    resultsetid = readlob->getResultSetID();
    if (os != nullptr)
      *os << "LOCATOR: " << readlob->getLocatorID() << viz::endl << "RESULT ID: " << resultsetid << viz::endl;
    removeReadLOB(readlob);
    m_keepalive.forget(readlob);
    viz::destroy(readlob, ConnectionItem::getAllocator());
  }
  if (m_keepalive.closeOneLOB(resultsetid)) {
    // A failed drop is on the connection's error already; the LOB's close
    // succeeds regardless.
    (void)dropCursor(resultsetid, error());
    m_keepalive.forgetResultSet(resultsetid);
  }
  freeDoneHandles(*this, m_keepalive, lob);
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode Connection::setKeepAlive(bool, ConnectionItem**, LOB**, bool) { return TROBIX_NOT_OK; }

TROBIX_Retcode Connection::closeCursor(const ResultSetID& resultsetid, Error& err) {
  TROBIX_TRACE_METHOD(this, "Connection::closeCursor");
  {
    Runtime::MutexScope status(runtime, m_status_lock);
    if (m_keepalive.closeResultSet(resultsetid)) {
      freeDoneHandles(*this, m_keepalive, nullptr);
      return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
    }
    // The handles of this result, and of any other finished one, go with
    // it rather than with the connection.
    freeDoneHandles(*this, m_keepalive, nullptr);
  }
  return traceReturn(dropCursor(resultsetid, err), TROBIX_TRACE_FRAME);
}

template <class Fill>
TROBIX_Retcode Connection::lobExchange(const ReadLOB& readlob, P::MessageTypeEnum type, P::PartKindEnum kind,
                                       ReplyPacket& reply, Error& err, Fill fill) {
  RequestPacket request(*this);
  TROBIX_Retcode rc = getRequestPacket(request, err, 0);
  if (rc != TROBIX_OK) return rc;
  const ClientConnectionID session = readlob.getClientConnectionID();
  // No EXECUTE_REPEATABLE: the locator dies with its session, and a request
  // sent again on a new one could only fail or find another LOB.
  ExecutionFlags flags;
  flags.m_flags = kLOBFlags;
  bool receiveFailed = false;
  bool built = false;
  // The locator's session takes part in the transaction as it stands when
  // the request goes out, not as it stood at some earlier hold of the lock
  // (in a write transaction it joins it first, as any other session does);
  // the segment is built after that, under the same hold: the session
  // context it carries names the primary session, which the enlistment may
  // have made this one.
  rc = TROBIX_NOT_OK;
  const bool sent = sendEnlisted(session, false, err, [&] {
    P::RequestSegment segment = request.addSegment(type, getAutoCommit(), false, *this, session);
    P::Part part;
    if (!segment.isValid() || segment.AddPart(kind, part) != P::PI_OK) {
      err.setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
      return;
    }
    if (!fill(part)) return;
    if (segment.ClosePart(part) != P::PI_OK) {
      err.setRuntimeError(*this, TROBIX_ERR_PACKET_EXHAUSTED);
      return;
    }
    built = true;
    rc = sqlaexecute(session, request, reply, flags, err, receiveFailed);
  });
  impl::returnRequestBuffer(*this, request);
  if (!sent || !built) return TROBIX_NOT_OK;
  applyAnnouncedIsolation();
  if (rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) return TROBIX_NOT_OK;
  return err ? TROBIX_NOT_OK : TROBIX_OK;
}

TROBIX_Retcode Connection::readLOB(const ReadLOB& readlob, ReplyPacket& reply, Error& err) {
  TROBIX_Retcode added = TROBIX_OK;
  const TROBIX_Retcode rc =
      lobExchange(readlob, P::MessageType_ReadLOB, P::PartKind_ReadLOBRequest, reply, err, [&](P::Part& part) {
        P::ReadLOBRequestPart request(part);
        added = readlob.addReadLOBDescriptor(request);
        part = request;
        return added == TROBIX_OK;
      });
  if (added != TROBIX_OK) err.setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
  return rc;
}

TROBIX_Retcode Connection::readLOBChunk(ReadLOBHost& host, ReadLOB& readlob, Conversion::TranslatorItem& citem,
                                        std::uint32_t& received) {
  received = 0;
  ReplyPacket reply;
  if (readLOB(readlob, reply, citem.getError()) != TROBIX_OK) return TROBIX_NOT_OK;
  const P::ReplySegment segment = reply.GetFirstSegment();
  const P::Part part = segment.isValid() ? segment.FindPart(P::PartKind_ReadLOBReply) : P::Part();
  const std::uint32_t before = part.isValid() ? part.getLength() : 0;
  int updatecount = 0;
  if (host.updateSingleReadLOB(&readlob, part, citem, updatecount) != TROBIX_OK) return TROBIX_NOT_OK;
  received = before;
  return TROBIX_OK;
}

TROBIX_Retcode Connection::readLOBChunk(ReadLOBHost& host, ReadLOB& readlob, Conversion::TranslatorItem& citem) {
  std::uint32_t received = 0;
  if (readLOBChunk(host, readlob, citem, received) != TROBIX_OK) return TROBIX_NOT_OK;
  count(LONGDATAREADSIZE, received);
  return TROBIX_OK;
}

TROBIX_Retcode Connection::fetchLOBChunk(ReadLOB& readlob, Conversion::TranslatorItem& citem) {
  return readLOBChunk(*this, readlob, citem);
}

TROBIX_Retcode Connection::findLOB(ReadLOB& readlob, TROBIX_HostType hosttype, const void* pattern,
                                   TROBIX_Length patternLength, TROBIX_Length start,
                                   Conversion::TranslatorItem& citem, TROBIX_Length& position) {
  const bool binary = LOB::getDataHostType(hosttype) == TROBIX_HOSTTYPE_BINARY;
  const auto* bytes = static_cast<const unsigned char*>(pattern);
  TROBIX_Retcode fillrc = TROBIX_OK;
  ReplyPacket reply;
  TROBIX_Retcode rc = lobExchange(readlob, P::MessageType_FindLOB, P::PartKind_FindLOBRequest, reply,
                                  citem.getError(), [&](P::Part& part) {
                                    P::FindLOBRequestPart find(part);
                                    fillrc = binary ? readlob.addFindBLOBRequest(find, bytes, patternLength, start,
                                                                                 citem)
                                                    : readlob.addFindCLOBRequest(find, bytes, patternLength,
                                                                                 patternEncoding(hosttype), start,
                                                                                 citem);
                                    part = find;
                                    return fillrc == TROBIX_OK;
                                  });
  if (rc != TROBIX_OK) return fillrc != TROBIX_OK ? fillrc : rc;
  const P::ReplySegment segment = reply.GetFirstSegment();
  long offset = -2;
  if (segment.isValid()) {
    const P::FindLOBReplyPart found(segment.FindPart(P::PartKind_FindLOBReply));
    if (!found.isValid() || found.getOffset(offset) != P::PI_OK) offset = -2;
  }
  reply.release();
  // Only the server's -1 says the pattern does not occur: a reply without
  // an offset answers nothing, and is never taken for "not found".
  if (offset == -1) return TROBIX_NO_DATA_FOUND;
  if (offset < 0) {
    citem.getError().setRuntimeError(*this, TROBIX_ERR_INVALID_REPLYPACKET);
    return TROBIX_NOT_OK;
  }
  position = static_cast<TROBIX_Length>(offset) + 1;
  return TROBIX_OK;
}

}  // namespace TROBIX
