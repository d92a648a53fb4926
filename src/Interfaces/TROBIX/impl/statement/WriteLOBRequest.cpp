/*
 * Starts a WriteLOB request by adding a segment to the packet and a WriteLOBRequest part to that
 * segment, handing both back through the reference parameters.
 */
#include "Interfaces/TROBIX/impl/statement/WriteLOBRequest.hpp"

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"

namespace TROBIX {

bool openWriteLOBRequest(RequestPacket& request, Connection& connection, ClientConnectionID session,
                         Communication::Protocol::RequestSegment& segment,
                         Communication::Protocol::WriteLOBRequestPart& part) {
  namespace P = Communication::Protocol;
  segment = request.addSegment(P::MessageType_WriteLOB, connection.getAutoCommit(), false, connection, session);
  if (segment.isValid()) part = P::WriteLOBRequestPart(segment.AddPart(P::PartKind_WriteLOBRequest));
  // Without a valid segment `part` keeps the caller's value, so the segment is tested first and a
  // stale part cannot count as success.
  return segment.isValid() && part.isValid();
}

}  // namespace TROBIX
