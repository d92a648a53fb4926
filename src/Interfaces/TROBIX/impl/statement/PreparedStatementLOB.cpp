// The prepared statement as the host of its LOB values: the rest of the LOB
// parameters of an execute in WriteLOB requests after its reply, the data
// of the LOB objects bound for it (putData, closeLOB), the rows affected
// that deferred LOB writing moves to the last WriteLOB reply, and the reads
// of LOB output values.
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/connection/ConnectionRequests.hpp"
#include "Interfaces/TROBIX/impl/connection/LOBRequests.hpp"
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/lob/ReadLOB.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/lob/WriteLOB.hpp"
#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/ErrorNumbers.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementFailure.hpp"
#include "Interfaces/TROBIX/impl/statement/WriteLOBRequest.hpp"
#include "Interfaces/TROBIX/impl/support/PropertyText.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "viz/base/construct.hpp"
#include "viz/base/new.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

// What a packet grows by when a LOB flags part finds no room.
constexpr std::uint64_t kLOBFlagsRoom = 1024;
// The most one piece handed to putData may announce.
constexpr TROBIX_Length kMaxPieceLength = 2147483647;

// A read's length indicator while the total is not known.
constexpr TROBIX_Length kIndicatorNoTotal = -4;
// A piece that is no text of its encoding.
constexpr std::int32_t kNoTextCode = errorNumber(TROBIX_ERR_STRING_CONVERSION);

bool isUnfinished(const WriteLOB* writelob) { return writelob != nullptr && !writelob->isFinished(); }

// A LOB host type for a plain one (BINARY, ASCII, UTF8, UCS2 of either
// order); the LOB host types stand for themselves; NOTSET for the others.
TROBIX_HostType lobHostTypeOf(TROBIX_HostType hosttype) {
  switch (hosttype) {
    case TROBIX_HOSTTYPE_BINARY:
      return TROBIX_HOSTTYPE_BLOB;
    case TROBIX_HOSTTYPE_ASCII:
      return TROBIX_HOSTTYPE_ASCII_LOB;
    case TROBIX_HOSTTYPE_UTF8:
      return TROBIX_HOSTTYPE_UTF8_LOB;
    case TROBIX_HOSTTYPE_UCS2:
      return TROBIX_HOSTTYPE_UCS2_LOB;
    case TROBIX_HOSTTYPE_UCS2_SWAPPED:
      return TROBIX_HOSTTYPE_UCS2_SWAPPED_LOB;
    default:
      return LOB::getDataHostType(hosttype) != TROBIX_HOSTTYPE_PARAMETER_NOTSET ? hosttype
                                                                               : TROBIX_HOSTTYPE_PARAMETER_NOTSET;
  }
}

}  // namespace

void PreparedStatement::clearLOBState() {
  clearWriteLOBs();
  clearReadLOBs();
  clearLOBs();
}

TROBIX_Retcode PreparedStatement::addLOBParameter(P::ParametersPart& parameters,
                                                  const Conversion::Translator& translator,
                                                  const Parameter& parameter, std::int64_t row) {
  bool bufferfull = false;
  WriteLOB* writelob = translator.createWriteLOB(parameters, parameter, *this, error(), row,
                                                 static_cast<TROBIX_Length>(m_bindingtype), bufferfull);
  // The translator leaves no writer behind on a failure. A full row: the
  // packet doubles and the row is written again.
  if (bufferfull) return TROBIX_BUFFER_FULL;
  if (error()) return TROBIX_NOT_OK;
  if (writelob == nullptr) return TROBIX_OK;
  try {
    addWriteLOB(writelob);
  } catch (...) {
    viz::destroy(writelob, getAllocator());
    throw;
  }
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::handleLOBsForExecute(P::ParametersPart& parameters) {
  for (std::size_t k = 0; k < getWriteLOBCount(); ++k) {
    WriteLOB* writelob = getWriteLOB(k);
    if (!isUnfinished(writelob)) continue;
    const TROBIX_Retcode rc = writelob->transferStream(parameters, *this, true);
    if (rc != TROBIX_OK) return rc;
  }
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::addLOBFlags(RequestPacket& request, P::RequestSegment& segment) {
  if (!getConnection()->features().getImplicitLobStreaming()) return TROBIX_OK;
  bool unfinished = false;
  for (std::size_t k = 0; k < getWriteLOBCount(); ++k) unfinished = unfinished || isUnfinished(getWriteLOB(k));
  return unfinished ? addLOBFlagsPart(request, segment) : TROBIX_OK;
}

// Apart from addLOBFlags, which every execute asks: the part's views and
// bytes would give its frame a stack-protector check.
[[gnu::noinline]] TROBIX_Retcode PreparedStatement::addLOBFlagsPart(RequestPacket& request,
                                                                    P::RequestSegment& segment) {
  // One option: implicit streaming, BOOLEAN, true.
  const unsigned char option[3] = {P::LOBFlag_ImplicitStreaming, P::TypeCode_BOOLEAN, 1};
  P::Part part;
  if (segment.AddPart(P::PartKind_LOBFlags, part) != P::PI_OK) {
    // Built again in a larger packet, the LOB data would fill that too.
    if (growRequestBuffer(request, segment, kLOBFlagsRoom) != TROBIX_OK ||
        segment.AddPart(P::PartKind_LOBFlags, part) != P::PI_OK)
      return TROBIX_BUFFER_FULL;
  }
  if (part.AddData(option, sizeof option) != P::PI_OK) return TROBIX_BUFFER_FULL;
  part.setArgumentCount(1);
  return segment.ClosePart(part) == P::PI_OK ? TROBIX_OK : TROBIX_BUFFER_FULL;
}

TROBIX_Retcode PreparedStatement::growRequestBuffer(RequestPacket& request, P::RequestSegment& segment,
                                              std::uint64_t room) {
  const std::uint64_t old = static_cast<std::uint64_t>(request.getVarPartSize()) + P::kPacketHeaderSize;
  const std::uint64_t size = (old + room + 7) / 8 * 8;
  if (size > 0xFFFFFFFFu) return TROBIX_BUFFER_FULL;
  void* grown = request.allocator.allocate(static_cast<std::size_t>(size));
  void* previous = request.releaseBuffer();
  std::memcpy(grown, previous, static_cast<std::size_t>(old));
  request.ReplaceRawPacketPointer(static_cast<P::RawPacket*>(grown), static_cast<unsigned>(size));
  getConnection()->releasePacket(previous, static_cast<std::uint32_t>(old));
  segment = request.getFirstSegment();
  return segment.isValid() ? TROBIX_OK : TROBIX_BUFFER_FULL;
}

TROBIX_Retcode PreparedStatement::writeLOBsAfterExecute(ReplyPacket& reply, bool* gotReply) {
  bool hostLOBs = false;
  for (std::size_t k = 0; k < getWriteLOBCount(); ++k) hostLOBs = hostLOBs || getWriteLOB(k)->isLOBObjectData();
  // Each WriteLOB round trip starts the error list anew: the warnings the
  // execute's reply left there and those beside each WriteLOB reply are
  // kept apart and join it once the values are written, whatever that came
  // to. A caller that reads the last reply as its result (gotReply) reads
  // that reply's warnings itself.
  Error warnings(runtime.createSpinlock(getAllocator()), getAllocator());
  if (error().getTotalErrorCount() != 0 && error().isWarning()) {
    warnings.assign(error());
    error().clear();
  }
  const TROBIX_Retcode rc = handleLOBWrite(reply, error(), true, gotReply, &warnings, gotReply != nullptr);
  error().add(warnings);
  if (rc != TROBIX_OK) {
    // No value is left half written as if it were whole, and nothing of it
    // goes again.
    if (!m_rowstatusarray.empty()) m_rowstatusarray[0] = TROBIX_EXECUTE_FAILED;
    clearLOBState();
    return rc;
  }
  if (hostLOBs && getOpenLOBsCount() > 0) {
    awaitData(STATUS_KEEP);
  } else if (!hostLOBs) {
    clearWriteLOBs();
  }
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::assignLocators(ReplyPacket& reply, Error& err, bool emptyIsAbsent) {
  const P::ReplySegment segment = reply.isValid() ? reply.GetFirstSegment() : P::ReplySegment();
  const P::Part found = segment.isValid() ? segment.FindPart(P::PartKind_WriteLOBReply) : P::Part();
  const std::size_t lobs = getWriteLOBCount();
  if (!found.isValid() || (emptyIsAbsent && found.getArgumentCount() == 0)) {
    for (std::size_t k = 0; k < lobs; ++k) {
      if (isUnfinished(getWriteLOB(k))) {
        err.setRuntimeError(*this, TROBIX_ERR_MISSING_LOCATOR_ID);
        return TROBIX_NOT_OK;
      }
    }
    return TROBIX_OK;
  }
  P::WriteLOBReplyPart part(found);
  const int entries = part.getArgumentCount();
  const ClientConnectionID session = reply.getClientConnectionID();
  std::size_t k = 0;
  for (int entry = 0; entry < entries; ++entry) {
    unsigned char locator[8];
    if ((entry > 0 && part.nextLOB() != P::PI_OK) || part.getLocatorID(locator) != P::PI_OK) {
      err.setRuntimeError(*this, TROBIX_ERR_MISSING_LOCATOR_ID);
      return TROBIX_NOT_OK;
    }
    while (k < lobs && !isUnfinished(getWriteLOB(k))) ++k;
    if (k == lobs) {
      err.setRuntimeError(*this, TROBIX_ERR_TOO_MANY_LOCATOR_IDS_I, entries);
      return TROBIX_NOT_OK;
    }
    WriteLOB* writelob = getWriteLOB(k++);
    writelob->setLocatorID(LocatorID(locator, session));
    writelob->clearDescriptorPointer();
    writelob->setInWriteLOB();
  }
  for (; k < lobs; ++k) {
    if (isUnfinished(getWriteLOB(k))) {
      err.setRuntimeError(*this, TROBIX_ERR_NO_LOCATOR_ID_FOUND_I, static_cast<int>(k));
      return TROBIX_NOT_OK;
    }
  }
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::handleLOBWrite(ReplyPacket& replypacket, Error& err, bool updateRowCount,
                                                 bool* gotReply, Error* warnings, bool lastLeft) {
  TROBIX_TRACE_METHOD(this, "PreparedStatement::handleLOBWrite");
  if (gotReply != nullptr) *gotReply = false;
  TROBIX_Retcode rc = assignLocators(replypacket, err, false);
  // The execute's reply of one row (the caller that counts its rows here)
  // names the locators of exactly the values still to go: one that names
  // more, fewer or none is damaged, and the server, waiting for values the
  // client cannot send, is out of step with it. An array's reply may leave
  // a failed row without one; its caller tells that apart.
  if (rc != TROBIX_OK && updateRowCount)
    return traceReturn(refuseReply(replypacket.getClientConnectionID(), kLocatorsMismatched), TROBIX_TRACE_FRAME);
  if (rc != TROBIX_OK) return traceReturn(rc, TROBIX_TRACE_FRAME);
  Connection& connection = *getConnection();
  const ClientConnectionID session = replypacket.getClientConnectionID();
  const std::size_t lobs = getWriteLOBCount();
  std::size_t start = 0;
  // A WriteLOB reply that succeeded and whose warnings are not taken yet:
  // taken before the next round trip replaces it, or at the end.
  bool untaken = false;
  // Whether `replypacket` is a WriteLOB reply rather than the execute's.
  bool sent = false;
  const auto take = [&] {
    if (untaken && warnings != nullptr) collectReplyWarnings(replypacket, *warnings);
    untaken = false;
  };
  // Nothing more goes: the warnings of the reply before stay.
  const auto failBeforeSend = [&](TROBIX_Retcode failed) {
    take();
    return traceReturn(failed, TROBIX_TRACE_FRAME);
  };
  for (;;) {
    RequestPacket request(*this);
    P::RequestSegment segment;
    P::WriteLOBRequestPart part;
    int count = 0;
    for (std::size_t k = start; k < lobs; ++k) {
      WriteLOB* writelob = getWriteLOB(k);
      // LOB objects get their data through putData.
      if (!isUnfinished(writelob) || writelob->isLOBObjectData()) continue;
      if (count == 0) {
        if (connection.getRequestPacket(request, err, 0) != TROBIX_OK) return failBeforeSend(TROBIX_NOT_OK);
        if (!openWriteLOBRequest(request, connection, session, segment, part)) {
          impl::returnRequestBuffer(connection, request);
          err.setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
          return failBeforeSend(TROBIX_NOT_OK);
        }
      }
      writelob->clearDescriptorPointer();
      const int before = part.getArgumentCount();
      rc = writelob->transferStream(part, *this, true, false);
      if (rc == TROBIX_DATA_TRUNC) {
        // The next request starts with this LOB; one that took nothing into
        // an empty request would never go.
        if (part.getArgumentCount() == before && count == 0) {
          impl::returnRequestBuffer(connection, request);
          err.setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
          return failBeforeSend(TROBIX_NOT_OK);
        }
        ++count;
        break;
      }
      if (rc != TROBIX_OK) {
        impl::returnRequestBuffer(connection, request);
        return failBeforeSend(rc);
      }
      ++count;
      start = k + 1;
    }
    if (count == 0) break;
    take();
    bool receiveFailed = false;
    bool wentOut = false;
    // The rest of a value goes on with the execute's statement.
    rc = sendWriteLOBRequest(session, request, segment, part, replypacket, err, wentOut, receiveFailed);
    if (!wentOut) return failBeforeSend(rc);
    sent = true;
    if (gotReply != nullptr && !receiveFailed && replypacket.isValid()) *gotReply = true;
    if ((rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) || err) {
      // A statement that failed at its last piece affected no row; it
      // fails all the same whatever the count part says.
      if (updateRowCount) (void)updateRowCountForDeferredLOBWriting(replypacket, true);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    // The next round trip starts the error list anew.
    untaken = true;
  }
  if (!lastLeft) take();
  // The count comes with the reply that ends the LOB writes: not while a
  // LOB object's data is still to come through putData.
  bool hostLOBsOpen = false;
  for (std::size_t k = 0; k < lobs; ++k)
    hostLOBsOpen = hostLOBsOpen || (isUnfinished(getWriteLOB(k)) && getWriteLOB(k)->isLOBObjectData());
  if (updateRowCount && updateRowCountForDeferredLOBWriting(replypacket, sent && !hostLOBsOpen) != TROBIX_OK)
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

bool PreparedStatement::countsWithLastLOBWrite() const {
  const ClientInfo* info = getConnection()->getClientInfo();
  // Copied: another thread may set the value meanwhile.
  char value[8] = {};
  return info != nullptr && info->copyValue("DEFERRED_LOB_WRITING", value, sizeof value) &&
         ::support::isTrueText(value);
}

TROBIX_Retcode PreparedStatement::updateRowCountForDeferredLOBWriting(ReplyPacket& replypacket, bool last) {
  if (!countsWithLastLOBWrite()) return TROBIX_OK;
  const P::FunctionCodeEnum code = m_parseinfo != nullptr ? m_parseinfo->getFunctionCode() : P::FunctionCode_Nil;
  const bool change =
      code == P::FunctionCode_Insert || code == P::FunctionCode_Update || code == P::FunctionCode_Delete;
  const bool countdue = last && change && m_countwithlastlobwrite;
  if (last) m_countwithlastlobwrite = false;
  if (error().getTotalErrorCount() != 0 && !error().isWarning()) {
    m_rowsaffected = 0;
    return TROBIX_OK;
  }
  const P::ReplySegment segment = replypacket.isValid() ? replypacket.GetFirstSegment() : P::ReplySegment();
  const P::Part part = segment.isValid() ? segment.FindPart(P::PartKind_RowsAffected) : P::Part();
  // A broken count part claims no rows, and the statement whose count it
  // was does not pass for done.
  if (part.isValid() && extractRowsAffected(P::RowsAffectedPart(part), m_rowsaffected) != TROBIX_OK) {
    m_rowsaffected = 0;
    return refuseReply(replypacket.getClientConnectionID(), kBrokenCounts);
  }
  // Without the count the execute reply left to it, the change would pass
  // for done with no row changed.
  if (!part.isValid() && countdue) {
    m_rowsaffected = 0;
    return refuseReply(replypacket.getClientConnectionID(), kNoCounts);
  }
  return TROBIX_OK;
}

WriteLOB* PreparedStatement::writeLOBOf(LOB* lob, bool* endedWithTransaction) {
  if (assertOpen() != TROBIX_OK || assertNotReconnected() != TROBIX_OK) return nullptr;
  if (m_status != STATUS_KEEP) {
    error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_DATA_EXPECTED);
    return nullptr;
  }
  // The handle is looked at only once it is known to be one of ours.
  WriteLOB* writelob = nullptr;
  if (checkLOB(lob) && m_parseinfo != nullptr && lob->getColumn() >= 1 &&
      static_cast<unsigned>(lob->getColumn()) <= m_parseinfo->getParameterCount() &&
      m_parseinfo->getParameterTranslator(static_cast<unsigned>(lob->getColumn())) != nullptr)
    writelob = getWriteLOB(static_cast<std::uint32_t>(lob->getColumn()), lob->getRow());
  if (writelob == nullptr) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_LOB);
    return nullptr;
  }
  // Under autocommit the execution is a transaction of its own, which the
  // server ends with the statement's last LOB piece: the replies in between
  // end none the LOB belongs to.
  if (!m_lastexecautocommit && !writelob->isValidForTransaction(getConnection()->transaction().count())) {
    error().setRuntimeError(*this, TROBIX_ERR_LOB_CLOSED_TRANSACTION_END);
    if (endedWithTransaction != nullptr) *endedWithTransaction = true;
    return nullptr;
  }
  return writelob;
}

TROBIX_Retcode PreparedStatement::sendLOBPiece(WriteLOB& writelob, bool closeatend, ReplyPacket& reply, bool* sent) {
  Connection& connection = *getConnection();
  RequestPacket request(*this);
  if (connection.getRequestPacket(request, error(), 0) != TROBIX_OK) return TROBIX_NOT_OK;
  const ClientConnectionID session = writelob.getClientConnectionID();
  P::RequestSegment segment;
  P::WriteLOBRequestPart part;
  if (!openWriteLOBRequest(request, connection, session, segment, part)) {
    impl::returnRequestBuffer(connection, request);
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return TROBIX_NOT_OK;
  }
  writelob.clearDescriptorPointer();
  const TROBIX_Retcode rc = writelob.transferStream(part, *this, closeatend, true);
  // A request that took nothing would be offered the same piece forever.
  if ((rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC) || part.getArgumentCount() == 0) {
    impl::returnRequestBuffer(connection, request);
    if (rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC ? TROBIX_NOT_OK : rc;
  }
  bool receiveFailed = false;
  bool wentOut = false;
  const TROBIX_Retcode exchanged =
      sendWriteLOBRequest(session, request, segment, part, reply, error(), wentOut, receiveFailed);
  if (wentOut && sent != nullptr) *sent = true;
  if ((exchanged != TROBIX_OK && exchanged != TROBIX_SUCCESS_WITH_INFO) || error()) return TROBIX_NOT_OK;
  return rc;
}

TROBIX_Retcode PreparedStatement::sendWriteLOBRequest(ClientConnectionID session, RequestPacket& request,
                                                      P::RequestSegment& segment, P::WriteLOBRequestPart& part,
                                                      ReplyPacket& reply, Error& err, bool& sent,
                                                      bool& receiveFailed) {
  Connection& connection = *getConnection();
  sent = false;
  if (segment.ClosePart(part) != P::PI_OK) {
    impl::returnRequestBuffer(connection, request);
    err.setRuntimeError(*this, TROBIX_ERR_PACKET_EXHAUSTED);
    return TROBIX_NOT_OK;
  }
  Connection::ExecutionFlags flags;
  flags.m_flags = kWriteLOBFlags;
  sent = true;
  const TROBIX_Retcode rc = continuingRoundTrip(session, request, reply, flags, err, receiveFailed);
  impl::returnRequestBuffer(connection, request);
  return rc;
}

TROBIX_Retcode PreparedStatement::putData(LOB* lob, void* data, TROBIX_Length* lengthindicator) {
  return putData(lob, data, lengthindicator, TROBIX_StringEncodingType::Unknown);
}

TROBIX_Retcode PreparedStatement::putData(LOB* lob, void* data, TROBIX_Length* lengthindicator,
                                          TROBIX_StringEncodingType::Encoding encoding) {
  TROBIX_TRACE_METHOD(this, "PreparedStatement::putData");
  clearError();
  return traceReturn(passSessionError(impl::guarded(*this, [&]() -> TROBIX_Retcode {
                       WriteLOB* writelob = writeLOBOf(lob);
                       if (writelob == nullptr) return TROBIX_NOT_OK;
                       // Nothing more goes to a value already cut.
                       if (repeatLOBRefusal()) return TROBIX_NOT_OK;
                       const auto* bytes = static_cast<const unsigned char*>(data);
                       const TROBIX_Retcode set =
                           encoding == TROBIX_StringEncodingType::Unknown
                               ? writelob->setData(bytes, lengthindicator, kMaxPieceLength, false, *this)
                               : writelob->setData(bytes, lengthindicator, kMaxPieceLength, false, encoding, *this);
                       // A piece that is no text is refused whole, nothing of
                       // it sent; the value without it is not what the caller
                       // wrote, so it is never stored either.
                       const auto noText = [&] { return error().getErrorCode() == kNoTextCode; };
                       if (set != TROBIX_OK) {
                         if (noText()) noteLOBRefusal(*writelob, false);
                         return set;
                       }
                       // All of the piece goes before the call returns. One
                       // that failed in its round trip (its transaction ended,
                       // its session went, the server refused it) may have left
                       // part of itself with the server: the value is cut.
                       bool sent = false;
                       for (;;) {
                         ReplyPacket reply;
                         const TROBIX_Retcode rc = sendLOBPiece(*writelob, false, reply, &sent);
                         if (rc == TROBIX_DATA_TRUNC) continue;
                         if (rc != TROBIX_OK && (sent || noText())) noteLOBRefusal(*writelob, sent);
                         return rc;
                       }
                     })),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode PreparedStatement::closeLOB(LOB* lob) {
  TROBIX_TRACE_METHOD(this, "PreparedStatement::closeLOB");
  clearError();
  return traceReturn(passSessionError(impl::guarded(*this, [&]() -> TROBIX_Retcode {
                       if (!checkLOB(lob)) return TROBIX_NOT_OK;
                       if (lob->getColumn() < 1) return TROBIX_NOT_OK;
                       ReadLOB* readlob = getReadLOB(lob->getColumn(), lob->getRow());
                       if (readlob != nullptr && getWriteLOB(static_cast<std::uint32_t>(lob->getColumn()),
                                                             lob->getRow()) == nullptr) {
                         // Cannot fail: closing a read LOB only lets go of its local copy.
                         if (!readlob->isClosed() && !readlob->isKeepAlive()) (void)readlob->close();
                         return TROBIX_OK;
                       }
                       const std::size_t open = getOpenLOBsCount();
                       bool endedWithTransaction = false;
                       WriteLOB* writelob = writeLOBOf(lob, &endedWithTransaction);
                       if (writelob == nullptr) {
                         // The session the value went to was lost and replaced,
                         // or the transaction it belonged to ended (a commit, a
                         // rollback, auto-commit switched on): the statement's
                         // row went with it. Nothing waits for this value any
                         // more, as after a failed execute.
                         if (m_status == STATUS_KEEP && (isReconnected() || endedWithTransaction)) endLOBWrites();
                         return TROBIX_NOT_OK;
                       }
                       // A value cut by a refused piece is never stored as if
                       // whole: the close answers that refusal, sending nothing,
                       // and ends the execution (one whose refused piece never
                       // went waits for the rollback in a transaction).
                       if (answerLOBRefusal()) return TROBIX_NOT_OK;
                       TROBIX_Length none = 0;
                       const TROBIX_Retcode set = writelob->setData(nullptr, &none, 0, false, *this);
                       if (set != TROBIX_OK) return set;
                       ReplyPacket reply;
                       bool sent = false;
                       const TROBIX_Retcode rc = sendLOBPiece(*writelob, true, reply, &sent);
                       const TROBIX_Retcode counted = updateRowCountForDeferredLOBWriting(reply, open <= 1);
                       if (rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC) {
                         // The last piece went: the server ended the statement with
                         // it (a refusal of the row, or its session lost), as it
                         // ends a failed execute. Nothing waits for this value any
                         // more; the error stays for the caller. A close refused
                         // before it went (a character left incomplete) keeps the
                         // statement of a transaction waiting, so that only a
                         // rollback ends it; under autocommit no transaction would.
                         if (sent || m_lastexecautocommit) endLOBWrites();
                         return TROBIX_NOT_OK;
                       }
                       if (counted != TROBIX_OK) return TROBIX_NOT_OK;
                       // Cannot fail: open write LOBs exist only after an execute
                       // finished, whose states clearParameters accepts.
                       if (open <= 1) (void)clearParameters(false, false);
                       return TROBIX_OK;
                     })),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode PreparedStatement::passSessionError(TROBIX_Retcode rc) {
  // The session's end is the connection's news: the calling thread reads
  // it there too, as after an execute that met it.
  if (rc == TROBIX_NOT_OK && (error().isConnectionLoss() || error().isReconnect()))
    getConnection()->error().assign(error());
  return rc;
}

bool PreparedStatement::lobTransactionEnded(const Connection& connection) const {
  // Under autocommit the execution is a transaction of its own, which the
  // server ends with the statement's last LOB piece; the count moves with
  // every reply then, and each round trip of the statement reads it again.
  return connection.transaction().count() != m_transactioncount &&
         (!m_lastexecautocommit || !connection.getAutoCommit());
}

void PreparedStatement::noteLOBRefusal(WriteLOB& writelob, bool sent) {
  writelob.markRefused();
  m_lobrefusalsent = sent;
  try {
    m_lobrefusal = Error::cloneErrorDetails(error().getErrorDetails(), getAllocator());
  } catch (const viz::bad_alloc& e) {
    e.mark_processed();
    m_lobrefusal = Error::ErrorDetailsPtr();
  }
}

bool PreparedStatement::repeatLOBRefusal() {
  bool refused = false;
  for (std::size_t k = 0; k < getWriteLOBCount(); ++k) refused = refused || getWriteLOB(k)->isRefused();
  if (!refused) return false;
  error().clear();
  if (m_lobrefusal.is_valid() && !m_lobrefusal->empty()) {
    error().addErrorCollection(*m_lobrefusal);
  } else {
    // The refusal's copy could not be made.
    error().addMemoryAllocationFailed(1);
  }
  return true;
}

bool PreparedStatement::answerLOBRefusal() {
  if (!repeatLOBRefusal()) return false;
  // A refusal that never went leaves the server waiting for the value, as
  // a close with a character left incomplete does: in a transaction the
  // statement waits for the rollback, so that no commit stores the value
  // without its refused piece.
  if (m_lobrefusalsent || m_lastexecautocommit) endLOBWrites();
  return true;
}

void PreparedStatement::endLOBWrites() {
  clearParamData();
  clearWriteLOBs();
  clearReadLOBs();
  invalidateLOBs();
}

TROBIX_Length PreparedStatement::getLength(LOB* lob) {
  TROBIX_TRACE_METHOD(this, "PreparedStatement::getLength");
  clearError();
  if (!checkLOB(lob)) return traceReturn(TROBIX_Length(-1), TROBIX_TRACE_FRAME);
  const int column = lob->getColumn();
  if (m_parseinfo == nullptr || column < 1 || static_cast<unsigned>(column) > m_parseinfo->getParameterCount() ||
      m_parseinfo->getParameterTranslator(static_cast<unsigned>(column)) == nullptr) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_PARAMETERINDEX_I, column);
    return traceReturn(TROBIX_Length(-1), TROBIX_TRACE_FRAME);
  }
  const ReadLOB* readlob = getReadLOB(column, lob->getRow());
  if (readlob == nullptr) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_LOB);
    return traceReturn(TROBIX_Length(-1), TROBIX_TRACE_FRAME);
  }
  std::uint64_t size = 0;
  switch (lob->getDataHostType()) {
    case TROBIX_HOSTTYPE_BINARY:
      size = readlob->getByteSize();
      break;
    case TROBIX_HOSTTYPE_ASCII:
    case TROBIX_HOSTTYPE_UTF8:
    case TROBIX_HOSTTYPE_UCS2:
    case TROBIX_HOSTTYPE_UCS2_SWAPPED:
      size = readlob->getCharacterSize();
      break;
    default:
      if (lob->getHostType() != TROBIX_HOSTTYPE_CESU8_CLOB) return traceReturn(TROBIX_Length(-1), TROBIX_TRACE_FRAME);
      size = readlob->getCharacterSize();
  }
  return traceReturn(size > 0x7FFFFFFFFFFFFFFFull ? TROBIX_Length(-1) : static_cast<TROBIX_Length>(size),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode PreparedStatement::getData(LOB* lob, void* data, TROBIX_Length* lengthindicator,
                                          TROBIX_Length datalength, TROBIX_Length* posindicator, bool terminate,
                                          bool) {
  TROBIX_TRACE_METHOD(this, "PreparedStatement::getData");
  if (!checkLOB(lob)) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  TROBIX_Length start = posindicator == nullptr || *posindicator == 0 ? 0 : *posindicator;
  if (!lob->continuesSeries()) {
    ReadLOB* readlob = getReadLOB(lob->getColumn(), lob->getRow());
    if (readlob != nullptr) readlob->setReadOffset(start == 0 ? 1 : start);
  }
  TROBIX_Retcode rc = readOutput(lob->getColumn(), data, datalength, lob->getHostType(), lengthindicator,
                                 start == 0 ? nullptr : &start, terminate, true);
  if (posindicator != nullptr && (rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC))
    *posindicator = m_outputvalues.position();
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode PreparedStatement::getData(LOB* lob, void* data, TROBIX_Length* lengthindicator,
                                          TROBIX_Length datalength, TROBIX_Length* posindicator, void* pattern,
                                          TROBIX_Length patternLength, TROBIX_Length* patternPosition, bool terminate,
                                          bool) {
  TROBIX_TRACE_METHOD(this, "PreparedStatement::getData(search)");
  clearError();
  if (!checkLOB(lob)) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  ReadLOB* readlob = getReadLOB(lob->getColumn(), lob->getRow());
  Connection* connection = getConnection();
  if (readlob == nullptr || connection == nullptr) {
    error().setRuntimeError(*this, readlob == nullptr ? TROBIX_ERR_INVALID_LOB : TROBIX_ERR_SESSION_NOT_CONNECTED);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  const TROBIX_Length start = posindicator == nullptr || *posindicator == 0 ? 1 : *posindicator;
  TROBIX_Length position = 0;
  const TROBIX_Retcode rc =
      LOBRequests(*connection).find(*readlob, lob->getHostType(), pattern, patternLength, start, *this, position);
  if (rc != TROBIX_OK) return traceReturn(rc, TROBIX_TRACE_FRAME);
  if (patternPosition != nullptr) *patternPosition = position;
  // The read that follows a match starts at the match, not where the last
  // sequential read of this value ended.
  readlob->setUseAbsoluteOffset();
  if (datalength <= 0) return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  return traceReturn(getData(lob, data, lengthindicator, datalength, &position, terminate, true),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode PreparedStatement::setKeepAlive(bool, LOBOwner**, LOB**, bool) { return TROBIX_NOT_OK; }

TROBIX_Retcode PreparedStatement::readOutputLOB(const Conversion::Translator& translator, int paramindex, void* buf,
                                                TROBIX_Length buflen, TROBIX_HostType datatype,
                                                TROBIX_Length* lengthindicator, bool terminate) {
  HeapResultSetPart* values = m_outputvalues.hasValues() ? &m_outputvalues.atFirstRow() : nullptr;
  const Parameter binding(datatype, terminate, buf, lengthindicator, buflen, kDefaultScale, false);
  TROBIX_Length dataoffset = 0;
  ReadLOB* readlob = getReadLOB(paramindex, 1);
  if (readlob == nullptr) {
    const unsigned char* value =
        values == nullptr ? nullptr : m_outputvalues.columnData(static_cast<std::int32_t>(translator.getOutputIndex()));
    if (value == nullptr) {
      error().setRuntimeError(*this, TROBIX_ERR_INVALID_LOB);
      return TROBIX_NOT_OK;
    }
    // A NULL value has no read state to read through.
    if (translator.isNull(value, *this)) {
      TROBIX_Length offset = 1;
      return translator.getData(&m_outputvalues.atFirstRow(), buf, lengthindicator, buflen, binding, offset,
                                dataoffset, *this, nullptr);
    }
    // A value bound to no host variable gets its read state on its first
    // read, as a column's does.
    readlob = addOutputReadLOB(translator);
    if (readlob == nullptr) {
      if (!error()) error().setRuntimeError(*this, TROBIX_ERR_INVALID_LOB);
      return TROBIX_NOT_OK;
    }
    values = &m_outputvalues.atFirstRow();
  }
  const bool handle = isHostLOBType(datatype);
  // The indicator is output only: what the caller's variable held before
  // the call (uninitialised, or -7 by chance) asks for nothing.
  if (lengthindicator != nullptr) *lengthindicator = 0;
  // Pieces go on from the last read as a column's do: the read after the
  // value's end finds nothing, and a buffer with room for nothing, asked
  // again, is refused.
  LOBReadSeries& reads = readlob->reads();
  const bool noRoom = !handle && buflen <= LOBReadSeries::terminatorBytes(datatype, terminate);
  if (!handle) {
    const TROBIX_Retcode refused = reads.refuseNext(noRoom, error(), *this, paramindex, translator.getDataTypeName(),
                                                    datatype, hosttype_tostr(datatype));
    if (refused != TROBIX_OK) return refused;
  }
  // A handle is made whole, from no position.
  TROBIX_Length handleoffset = 1;
  TROBIX_Length position = m_outputvalues.position();
  TROBIX_Length& offset = handle ? handleoffset : position;
  // The read keeps the buffer and the offset to its end: chunks can land in place.
  const ReadLOB::DirectChunks direct(*readlob);
  TROBIX_Retcode rc =
      translator.getData(values, buf, lengthindicator, buflen, binding, offset, dataoffset, *this, readlob);
  rc = completeOutputLOBRead(rc, translator, *readlob, binding, buf, lengthindicator, buflen, offset, dataoffset);
  m_outputvalues.moveTo(position);
  if (!handle) reads.noteRead(rc, noRoom);
  return rc;
}

TROBIX_Retcode PreparedStatement::completeOutputLOBRead(TROBIX_Retcode rc, const Conversion::Translator& translator,
                                                        ReadLOB& readlob, const Parameter& binding, void* buf,
                                                        TROBIX_Length* lengthindicator, TROBIX_Length buflen,
                                                        TROBIX_Length& offset, TROBIX_Length& dataoffset) {
  while (rc == TROBIX_NEED_DATA) {
    // A lost exchange loses the value, as for a column.
    if (fetchLOBChunk(readlob, *this) != TROBIX_OK || error()) {
      readlob.clearData();
      return TROBIX_NOT_OK;
    }
    rc = translator.getData(nullptr, buf, lengthindicator, buflen, binding, offset, dataoffset, *this, &readlob);
  }
  if (rc == TROBIX_OK && lengthindicator != nullptr && *lengthindicator == kIndicatorNoTotal)
    *lengthindicator = dataoffset;
  return rc;
}

TROBIX_Retcode PreparedStatement::readOutputLOBHandle(int paramindex, void* buf, TROBIX_Length buflen,
                                                      TROBIX_HostType datatype, TROBIX_Length* lengthindicator,
                                                      bool terminate) {
  ReadLOB* readlob = getReadLOB(paramindex, 1);
  if (readlob == nullptr) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_LOB);
    return TROBIX_NOT_OK;
  }
  const TROBIX_HostType hosttype = lobHostTypeOf(datatype);
  if (hosttype == TROBIX_HOSTTYPE_PARAMETER_NOTSET) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_HOSTTYPE_SI, hosttype_tostr(datatype), paramindex);
    return TROBIX_NOT_OK;
  }
  TROBIX_Length scratch = 0;
  TROBIX_Length position = m_outputvalues.position();
  // getObject of the value goes on from where the handle leaves it.
  readlob->reads().restart();
  try {
    const TROBIX_Retcode rc = readLOBData(*readlob, nullptr, hosttype, buf,
                                          lengthindicator != nullptr ? lengthindicator : &scratch, buflen, &position,
                                          terminate, *this);
    m_outputvalues.moveTo(position);
    return rc;
  } catch (...) {
    // What was read before the failure counts as read.
    m_outputvalues.moveTo(position);
    throw;
  }
}

ReadLOB* PreparedStatement::addOutputReadLOB(const Conversion::Translator& translator) {
  HeapResultSetPart& values = m_outputvalues.atFirstRow();
  ReadLOB* readlob = translator.createReadLOB(values, values.getClientConnectionID(), *this, 1);
  if (readlob == nullptr) return nullptr;
  if (readlob->isBroken()) {
    viz::destroy(readlob, getAllocator());
    (void)refuseReply(values.getClientConnectionID(), ReadLOB::kBrokenLengths);
    return nullptr;
  }
  bool added = false;
  try {
    added = addReadLOB(readlob);
  } catch (...) {
    viz::destroy(readlob, getAllocator());
    throw;
  }
  if (!added) {
    viz::destroy(readlob, getAllocator());
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_LOB);
    return nullptr;
  }
  return readlob;
}

TROBIX_Retcode PreparedStatement::fillOutputLOB(const Conversion::Translator& translator, const Parameter& parameter) {
  ReadLOB* readlob = addOutputReadLOB(translator);
  if (readlob == nullptr) return error() ? TROBIX_NOT_OK : TROBIX_OK;
  HeapResultSetPart& values = m_outputvalues.atFirstRow();
  void* data = Conversion::impl::rowData(parameter, 0, static_cast<TROBIX_Length>(m_bindingtype));
  TROBIX_Length* indicator = Conversion::impl::rowIndicator(parameter, 0, static_cast<TROBIX_Length>(m_bindingtype));
  if (indicator != nullptr && *indicator != -7) *indicator = 0;
  const TROBIX_Length length = parameter.getBytesLength();
  TROBIX_Length offset = 1;
  TROBIX_Length dataoffset = 0;
  // A bound buffer gets the value once: a buffer too narrow for its first
  // character reports the truncation, as a character output parameter does.
  const ReadLOB::OneRead once(*readlob);
  const TROBIX_Retcode rc = translator.getData(&values, data, indicator, length, parameter, offset, dataoffset,
                                               *this, readlob);
  // The host buffer is filled to its end, chunk by chunk.
  return completeOutputLOBRead(rc, translator, *readlob, parameter, data, indicator, length, offset, dataoffset);
}

TROBIX_Retcode PreparedStatement::fetchLOBChunk(ReadLOB& readlob, Conversion::TranslatorItem& citem) {
  std::uint32_t received = 0;
  if (LOBRequests(*getConnection()).readChunk(*this, readlob, citem, received) != TROBIX_OK) return TROBIX_NOT_OK;
  count(LONGDATAREADSIZE_STMT, received);
  return TROBIX_OK;
}

}  // namespace TROBIX
