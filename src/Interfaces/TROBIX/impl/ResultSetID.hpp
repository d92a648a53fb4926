#pragma once
// TROBIX::ResultSetID and TROBIX::StatementID: the server's 8-byte names of
// an open cursor and of a prepared statement, each with the client
// connection id of the session that issued it (an id means nothing on any
// other session). Plain values, copied freely; the bytes are never read.

#include <cstring>

#include "Interfaces/TROBIX/impl/topology/Transaction.hpp"

namespace TROBIX {

typedef unsigned char ResultSetIDType[8];
typedef unsigned char StatementIDType[8];

struct ResultSetID {
  ResultSetIDType m_resultsetid = {};
  ClientConnectionID m_cstamp = 0;
};

// By the id bytes as unsigned bytes from the first, then by session.
inline bool operator<(const ResultSetID& a, const ResultSetID& b) {
  const int c = std::memcmp(a.m_resultsetid, b.m_resultsetid, sizeof a.m_resultsetid);
  return c != 0 ? c < 0 : a.m_cstamp < b.m_cstamp;
}

struct StatementID {
  StatementIDType m_statementid = {};
  ClientConnectionID m_cstamp = 0;
};

}  // namespace TROBIX
