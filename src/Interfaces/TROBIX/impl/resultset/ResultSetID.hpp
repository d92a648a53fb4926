#pragma once
// TROBIX::ResultSetID and TROBIX::StatementID: the server's 8-byte names of
// an open cursor and of a prepared statement, each with the session
// (ClientConnectionID) that issued it, since an id means something only on
// that session. Plain values: copied freely, compared by value, never
// interpreted. A statement id on session 0 names no statement.

#include <cstdint>
#include <cstring>

#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"

namespace TROBIX {

typedef std::int32_t ClientConnectionID;
typedef unsigned char ResultSetIDType[8];
typedef unsigned char StatementIDType[8];

class ResultSetID {
 public:
  ResultSetID() : m_resultsetid(), m_cstamp(0) {}
  explicit ResultSetID(ClientConnectionID cstamp) : m_resultsetid(), m_cstamp(cstamp) {}
  ResultSetID(const ResultSetIDType& id, ClientConnectionID cstamp) : m_cstamp(cstamp) {
    std::memcpy(m_resultsetid, id, sizeof m_resultsetid);
  }

  const unsigned char* data() const { return m_resultsetid; }
  // What the request builder writes and the reply reader fills.
  const ResultSetIDType& id() const { return m_resultsetid; }
  ResultSetIDType& id() { return m_resultsetid; }
  const ResultSetIDType& getID() const { return m_resultsetid; }
  ResultSetIDType& getID() { return m_resultsetid; }
  // Session 0: the id names no cursor.
  bool isNil() const { return m_cstamp == 0; }
  ClientConnectionID getClientConnectionID() const { return m_cstamp; }
  void setClientConnectionID(ClientConnectionID cstamp) { m_cstamp = cstamp; }

  // Bytes as unsigned from byte 0, then the session (signed).
  bool operator<(const ResultSetID& other) const;
  bool operator==(const ResultSetID& other) const {
    return m_cstamp == other.m_cstamp && std::memcmp(m_resultsetid, other.m_resultsetid, 8) == 0;
  }
  bool operator!=(const ResultSetID& other) const { return !(*this == other); }

 private:
  ResultSetIDType m_resultsetid;
  ClientConnectionID m_cstamp;
};

class StatementID {
 public:
  StatementID() : m_statementid(), m_cstamp(0) {}
  StatementID(const StatementIDType& id, ClientConnectionID cstamp) : m_cstamp(cstamp) {
    std::memcpy(m_statementid, id, sizeof m_statementid);
  }

  const unsigned char* data() const { return m_statementid; }
  const StatementIDType& id() const { return m_statementid; }
  StatementIDType& id() { return m_statementid; }
  // 0 names no prepared statement, whatever the bytes hold.
  ClientConnectionID getClientConnectionID() const { return m_cstamp; }

 private:
  StatementIDType m_statementid;
  ClientConnectionID m_cstamp;
};

// "RESULT[" 16 upper-case hex digits ":" session "]".
TraceOStream& operator<<(TraceOStream& os, const ResultSetID& id);
// "STATEMENT[" 16 digits ":" session "] " (with the blank callers expect).
TraceOStream& operator<<(TraceOStream& os, const StatementID& id);

}  // namespace TROBIX
