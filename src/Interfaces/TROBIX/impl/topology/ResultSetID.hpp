#pragma once
// TROBIX::ResultSetID and TROBIX::StatementID: the server's 8-byte names of
// an open cursor and of a prepared statement, each with the client
// connection id of the session that issued it (an id means nothing on any
// other session). Plain values, copied freely, compared by value; the bytes
// are never interpreted. A statement id on session 0 names no statement.

#include <cstring>

#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "Interfaces/TROBIX/impl/topology/Transaction.hpp"

namespace TROBIX {

typedef unsigned char ResultSetIDType[8];
typedef unsigned char StatementIDType[8];

struct ResultSetID {
  ResultSetID() = default;
  explicit ResultSetID(ClientConnectionID cstamp) : m_cstamp(cstamp) {}
  ResultSetID(const ResultSetIDType& id, ClientConnectionID cstamp) : m_cstamp(cstamp) {
    std::memcpy(m_resultsetid, id, sizeof m_resultsetid);
  }

  const unsigned char* data() const { return m_resultsetid; }
  // What the request builder writes and the reply reader fills.
  const ResultSetIDType& id() const { return m_resultsetid; }
  ResultSetIDType& id() { return m_resultsetid; }
  ClientConnectionID getClientConnectionID() const { return m_cstamp; }
  void setClientConnectionID(ClientConnectionID cstamp) { m_cstamp = cstamp; }
  // Session 0: the id names no cursor.
  bool isNil() const { return m_cstamp == 0; }

  bool operator==(const ResultSetID& other) const {
    return m_cstamp == other.m_cstamp && std::memcmp(m_resultsetid, other.m_resultsetid, 8) == 0;
  }
  bool operator!=(const ResultSetID& other) const { return !(*this == other); }

  ResultSetIDType m_resultsetid = {};
  ClientConnectionID m_cstamp = 0;
};

// By the id bytes as unsigned bytes from the first, then by session.
inline bool operator<(const ResultSetID& a, const ResultSetID& b) {
  const int c = std::memcmp(a.m_resultsetid, b.m_resultsetid, sizeof a.m_resultsetid);
  return c != 0 ? c < 0 : a.m_cstamp < b.m_cstamp;
}

struct StatementID {
  StatementID() = default;
  StatementID(const StatementIDType& id, ClientConnectionID cstamp) : m_cstamp(cstamp) {
    std::memcpy(m_statementid, id, sizeof m_statementid);
  }

  const unsigned char* data() const { return m_statementid; }
  const StatementIDType& id() const { return m_statementid; }
  StatementIDType& id() { return m_statementid; }
  // 0 names no prepared statement, whatever the bytes hold.
  ClientConnectionID getClientConnectionID() const { return m_cstamp; }

  StatementIDType m_statementid = {};
  ClientConnectionID m_cstamp = 0;
};

// "RESULT[" 16 upper-case hex digits ":" session "]".
TraceOStream& operator<<(TraceOStream& os, const ResultSetID& id);
// "STATEMENT[" 16 digits ":" session "] " (with the blank callers expect).
TraceOStream& operator<<(TraceOStream& os, const StatementID& id);

}  // namespace TROBIX
