#pragma once
// Writes LOB parameters the way a prepared statement does, for tests and
// benchmarks: an Execute whose parameters part carries the LOB fields and
// as much data as fits after the row, then WriteLOB requests filled to the
// packet size until every value is complete. Header-only; for tests only.

#include <cstring>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionRequests.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/lob/WriteLOB.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace TROBIX {
namespace testsupport {

class LOBWriteDriver {
 public:
  // `item` takes the writers' errors; both must outlive the driver.
  LOBWriteDriver(Connection& connection, Conversion::TranslatorItem& item) : m_connection(connection), m_item(item) {}

  // Prepares `sql` on the primary session; false with the error on the
  // connection.
  bool prepare(const char* sql, StatementID& id) {
    namespace P = Communication::Protocol;
    RequestPacket request(m_connection);
    if (m_connection.getRequestPacket(request, m_connection.error(), 0) != TROBIX_OK) return false;
    P::RequestSegment segment =
        request.addSegment(P::MessageType_Prepare, m_connection.getAutoCommit(), false, m_connection, 0);
    P::Part command = segment.AddPart(P::PartKind_Command);
    command.AddData(sql, static_cast<unsigned>(std::strlen(sql)));
    segment.ClosePart(command);
    ReplyPacket reply;
    const bool ok = exchange(0, request, reply);
    impl::returnRequestBuffer(m_connection, request);
    if (!ok) return false;
    const P::Part part = reply.GetFirstSegment().FindPart(P::PartKind_StatementID);
    if (!part.isValid() || part.getLength() != 8) return false;
    id = StatementID(*reinterpret_cast<const StatementIDType*>(part.getReadData()), reply.getClientConnectionID());
    return true;
  }

  // Executes `id` with one row of the LOB parameters `lobs` (in parameter
  // order). True once every value is complete and the server answered
  // without an error; false at the first failed round trip, sending no
  // further request.
  bool execute(const StatementID& id, const std::vector<WriteLOB*>& lobs) {
    namespace P = Communication::Protocol;
    writeRequests = 0;
    {
      RequestPacket request(m_connection);
      if (m_connection.getRequestPacket(request, m_connection.error(), 0) != TROBIX_OK) return false;
      P::RequestSegment segment =
          request.addSegment(P::MessageType_Execute, m_connection.getAutoCommit(), false, m_connection, id.m_cstamp);
      segment.AddStatementIDPart(id.id());
      P::ParametersPart part(segment.AddPart(P::PartKind_Parameters));
      for (WriteLOB* lob : lobs) {
        // A NULL value is its type code with the NULL bit alone.
        const unsigned char null = 0x80 | 25;
        if (lob->isNull() ? part.addRawData(&null, 1) != P::PI_OK
                          : lob->putExecuteDescriptor(part, m_item) != TROBIX_OK)
          return false;
      }
      if (part.commitCurrentRow() != P::PI_OK) return false;
      part.setArgumentCount(1);
      for (WriteLOB* lob : lobs) {
        if (lob->transferStream(part, m_item, true) == TROBIX_NOT_OK) return false;
      }
      segment.ClosePart(part);
      ReplyPacket reply;
      const bool ok = exchange(id.m_cstamp, request, reply);
      impl::returnRequestBuffer(m_connection, request);
      if (!ok || !takeLocators(reply, lobs)) return false;
    }
    for (;;) {
      std::vector<WriteLOB*> open;
      for (WriteLOB* lob : lobs) {
        if (!lob->isFinished()) open.push_back(lob);
      }
      if (open.empty()) return true;
      RequestPacket request(m_connection);
      if (m_connection.getRequestPacket(request, m_connection.error(), 0) != TROBIX_OK) return false;
      P::RequestSegment segment =
          request.addSegment(P::MessageType_WriteLOB, m_connection.getAutoCommit(), false, m_connection, id.m_cstamp);
      P::WriteLOBRequestPart part(segment.AddPart(P::PartKind_WriteLOBRequest));
      for (WriteLOB* lob : open) {
        lob->clearDescriptorPointer();
        const TROBIX_Retcode rc = lob->transferStream(part, m_item, true, false);
        if (rc == TROBIX_NOT_OK) return false;
        if (rc == TROBIX_DATA_TRUNC) break;  // the request is full
      }
      segment.ClosePart(part);
      ++writeRequests;
      ReplyPacket reply;
      const bool ok = exchange(id.m_cstamp, request, reply);
      impl::returnRequestBuffer(m_connection, request);
      if (!ok) return false;
    }
  }

  int writeRequests = 0;

 private:
  bool exchange(ClientConnectionID session, RequestPacket& request, ReplyPacket& reply) {
    Connection::ExecutionFlags flags;
    flags.m_flags = Connection::EXECUTE_CONNECTIONBOUND;
    bool receiveFailed = false;
    const TROBIX_Retcode rc =
        m_connection.sqlaexecute(session, request, reply, flags, m_connection.error(), receiveFailed);
    return (rc == TROBIX_OK || rc == TROBIX_SUCCESS_WITH_INFO) && !m_connection.error();
  }

  // The reply names one locator per unfinished value, in parameter order.
  bool takeLocators(ReplyPacket& reply, const std::vector<WriteLOB*>& lobs) {
    namespace P = Communication::Protocol;
    P::WriteLOBReplyPart part(reply.GetFirstSegment().FindPart(P::PartKind_WriteLOBReply));
    bool first = true;
    for (WriteLOB* lob : lobs) {
      if (lob->isFinished()) continue;
      unsigned char locator[8];
      if (!part.isValid() || (!first && part.nextLOB() != P::PI_OK) || part.getLocatorID(locator) != P::PI_OK)
        return false;
      first = false;
      lob->setLocatorID(LocatorID(locator, reply.getClientConnectionID()));
      lob->setInWriteLOB();
    }
    return true;
  }

  Connection& m_connection;
  Conversion::TranslatorItem& m_item;
};

}  // namespace testsupport
}  // namespace TROBIX
