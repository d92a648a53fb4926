#pragma once
// A WriteLOB request: how a statement opens one and the flags it goes with,
// the same for the pieces written at execute, by putData and late.

#include "Interfaces/TROBIX/impl/connection/ExecuteFlags.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/topology/SessionIDs.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace TROBIX {

class Connection;

// On the statement's own session, as a command: a piece belongs to the
// execution that opened its LOB.
constexpr int kWriteLOBFlags = ExecuteOptions::EXECUTE_CONNECTIONBOUND | ExecuteOptions::EXECUTE_COMMAND;

// Opens a WriteLOB request to `session` in `request` (which holds a buffer),
// under the connection's autocommit, with its one part. False when the
// segment or the part does not fit.
bool openWriteLOBRequest(RequestPacket& request, Connection& connection, ClientConnectionID session,
                         Communication::Protocol::RequestSegment& segment,
                         Communication::Protocol::WriteLOBRequestPart& part);

}  // namespace TROBIX
