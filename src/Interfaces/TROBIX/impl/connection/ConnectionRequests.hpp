#pragma once
// The requests a connection sends for itself: commit, rollback, drop of a
// statement id, close of a result set, one SQL text of its own and the
// start and join of a distributed transaction. Each
// builder adds one segment for one session to a request that holds a
// buffer (Connection::getRequestPacket), with the stateful parts every
// request carries first. Nothing is sent here.

#include <cstdint>

#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"

namespace TROBIX {

class Connection;
class RequestPacket;

namespace impl {

enum class Built {
  Ok,
  NoSegment,  // no room for the segment
  NoPart,     // the segment stands, its part did not fit
};

// Commit: CommitOptions with hold-cursor-over-commit false. Autocommit is
// off in all of these but the drops and the SQL text, which carry the
// connection's mode.
Built addCommitSegment(RequestPacket& packet, Connection& conn, ClientConnectionID connID);
Built addRollbackSegment(RequestPacket& packet, Connection& conn, ClientConnectionID connID);
Built addDropStatementSegment(RequestPacket& packet, Connection& conn, const StatementID& id);
Built addCloseResultSetSegment(RequestPacket& packet, Connection& conn, const ResultSetID& id);
// ExecuteDirect with `statement` (NUL-terminated) unconverted as its
// command; NoPart when the text does not fit whole.
Built addExecuteDirectSegment(RequestPacket& packet, Connection& conn, const char* statement,
                              ClientConnectionID connID);

// XA start: no part. XA join: the TransactionID part holding `token`
// (`size` bytes) as one variable-length field. Both carry the connection's
// autocommit mode.
Built addXaStartSegment(RequestPacket& packet, Connection& conn, ClientConnectionID connID);
Built addXaJoinSegment(RequestPacket& packet, Connection& conn, ClientConnectionID connID,
                       const unsigned char* token, std::uint32_t size);

// Hands the request's buffer back to `conn`'s packet cache.
void returnRequestBuffer(Connection& conn, RequestPacket& packet);

}  // namespace impl
}  // namespace TROBIX
