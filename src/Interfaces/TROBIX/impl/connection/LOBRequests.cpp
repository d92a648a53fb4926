// The LOB requests of a connection: ReadLOB and FindLOB round trips on the
// session of a locator.
#include "Interfaces/TROBIX/impl/connection/LOBRequests.hpp"

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionEnlistment.hpp"

#include "Interfaces/TROBIX/impl/connection/ConnectionRequests.hpp"
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/lob/ReadLOB.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

constexpr int kLOBFlags = Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_COMMAND;

// A LOB request (ReadLOB, FindLOB) for readlob's session whose one part
// `fill` writes, sent and answered into `reply`.
template <class Fill>
TROBIX_Retcode lobExchange(Connection& connection, const ReadLOB& readlob, P::MessageTypeEnum type,
                           P::PartKindEnum kind, ReplyPacket& reply, Error& err, Fill fill) {
  RequestPacket request(connection);
  TROBIX_Retcode rc = connection.getRequestPacket(request, err, 0);
  if (rc != TROBIX_OK) return rc;
  const ClientConnectionID session = readlob.getClientConnectionID();
  // No EXECUTE_REPEATABLE: the locator dies with its session, and a request
  // sent again on a new one could only fail or find another LOB.
  Connection::ExecutionFlags flags;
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
  const bool sent = connection.sendEnlisted(session, false, err, [&] {
    P::RequestSegment segment = request.addSegment(type, connection.getAutoCommit(), false, connection, session);
    P::Part part;
    if (!segment.isValid() || segment.AddPart(kind, part) != P::PI_OK) {
      err.setRuntimeError(connection, TROBIX_ERR_INVALID_REQUESTPACKET);
      return;
    }
    if (!fill(part)) return;
    if (segment.ClosePart(part) != P::PI_OK) {
      err.setRuntimeError(connection, TROBIX_ERR_PACKET_EXHAUSTED);
      return;
    }
    built = true;
    rc = connection.sqlaexecute(session, request, reply, flags, err, receiveFailed);
  });
  impl::returnRequestBuffer(connection, request);
  if (!sent || !built) return TROBIX_NOT_OK;
  connection.applyAnnouncedIsolation();
  if (rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) return TROBIX_NOT_OK;
  return err ? TROBIX_NOT_OK : TROBIX_OK;
}

// One ReadLOB round trip for the chunk readlob asked for, on the session
// of its locator; the reply stays in `reply`. TROBIX_OK, or TROBIX_NOT_OK
// with the reason on `error`.
TROBIX_Retcode readLOB(Connection& connection, const ReadLOB& readlob, ReplyPacket& reply, Error& err) {
  TROBIX_Retcode added = TROBIX_OK;
  const TROBIX_Retcode rc = lobExchange(connection, readlob, P::MessageType_ReadLOB, P::PartKind_ReadLOBRequest,
                                        reply, err, [&](P::Part& part) {
                                          P::ReadLOBRequestPart request(part);
                                          added = readlob.addReadLOBDescriptor(request);
                                          part = request;
                                          return added == TROBIX_OK;
                                        });
  if (added != TROBIX_OK) err.setRuntimeError(connection, TROBIX_ERR_INVALID_REQUESTPACKET);
  return rc;
}

// A read or search the server refused after the transaction the value was
// fetched in ended (a commit or rollback of any thread): its locator went
// with that transaction, and the value reads as invalidated, not as the
// server's answer about an unknown locator.
void noteEndedLocator(Connection& connection, const ReadLOB& readlob, Error& err) {
  if (err.getErrorCode() <= 0 || !connection.transactionEndedSince(readlob.getFetchedIn())) return;
  err.clear();
  err.setRuntimeError(connection, TROBIX_ERR_LOB_INVALID_I, readlob.getColumn());
}

}  // namespace

TROBIX_Retcode LOBRequests::readChunk(ReadLOBHost& host, ReadLOB& readlob, Conversion::TranslatorItem& citem,
                                      std::uint32_t& received) {
  received = 0;
  ReplyPacket reply;
  if (readLOB(m_connection, readlob, reply, citem.getError()) != TROBIX_OK) {
    noteEndedLocator(m_connection, readlob, citem.getError());
    return TROBIX_NOT_OK;
  }
  const P::ReplySegment segment = reply.GetFirstSegment();
  const P::Part part = segment.isValid() ? segment.FindPart(P::PartKind_ReadLOBReply) : P::Part();
  const std::uint32_t before = part.isValid() ? part.getLength() : 0;
  int updatecount = 0;
  if (host.updateSingleReadLOB(&readlob, part, citem, updatecount) != TROBIX_OK) return TROBIX_NOT_OK;
  received = before;
  return TROBIX_OK;
}

TROBIX_Retcode LOBRequests::readChunk(ReadLOBHost& host, ReadLOB& readlob, Conversion::TranslatorItem& citem) {
  std::uint32_t received = 0;
  if (readChunk(host, readlob, citem, received) != TROBIX_OK) return TROBIX_NOT_OK;
  m_connection.count(ProfileCounters::LONGDATAREADSIZE, received);
  return TROBIX_OK;
}

TROBIX_Retcode LOBRequests::find(ReadLOB& readlob, TROBIX_HostType hosttype, const void* pattern,
                                 TROBIX_Length patternLength, TROBIX_Length start, Conversion::TranslatorItem& citem,
                                 TROBIX_Length& position) {
  const bool binary = LOB::getDataHostType(hosttype) == TROBIX_HOSTTYPE_BINARY;
  const auto* bytes = static_cast<const unsigned char*>(pattern);
  const TROBIX_StringEncodingType::Encoding encoding = ReadLOBHost::patternEncoding(hosttype);
  TROBIX_Retcode fillrc = TROBIX_OK;
  ReplyPacket reply;
  TROBIX_Retcode rc = lobExchange(m_connection, readlob, P::MessageType_FindLOB, P::PartKind_FindLOBRequest, reply,
                                  citem.getError(), [&](P::Part& part) {
                                    P::FindLOBRequestPart find(part);
                                    fillrc = binary ? readlob.addFindBLOBRequest(find, bytes, patternLength, start,
                                                                                 citem)
                                                    : readlob.addFindCLOBRequest(find, bytes, patternLength,
                                                                                 encoding, start, citem);
                                    part = find;
                                    return fillrc == TROBIX_OK;
                                  });
  if (rc != TROBIX_OK && fillrc == TROBIX_OK) noteEndedLocator(m_connection, readlob, citem.getError());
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
    citem.getError().setRuntimeError(m_connection, TROBIX_ERR_INVALID_REPLYPACKET);
    return TROBIX_NOT_OK;
  }
  position = static_cast<TROBIX_Length>(offset) + 1;
  return TROBIX_OK;
}

}  // namespace TROBIX
