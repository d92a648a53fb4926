#pragma once
// TROBIX::ResultSetID: the server's 8-byte id of a result set and the client
// connection id of the session that produced it (0: the nil id). A value
// type; copying and comparing are cheap.

#include <cstdint>
#include <cstring>

namespace TROBIX {

typedef std::int32_t ClientConnectionID;

class ResultSetID {
 public:
  ResultSetID() : m_cstamp(0) { std::memset(m_id, 0, sizeof m_id); }
  ResultSetID(const unsigned char (&id)[8], ClientConnectionID cstamp) : m_cstamp(cstamp) {
    std::memcpy(m_id, id, sizeof m_id);
  }

  const unsigned char (&getID() const)[8] { return m_id; }
  unsigned char (&getID())[8] { return m_id; }
  ClientConnectionID getClientConnectionID() const { return m_cstamp; }
  void setClientConnectionID(ClientConnectionID cstamp) { m_cstamp = cstamp; }
  bool isNil() const { return m_cstamp == 0; }

  bool operator==(const ResultSetID& other) const {
    return m_cstamp == other.m_cstamp && std::memcmp(m_id, other.m_id, sizeof m_id) == 0;
  }
  bool operator!=(const ResultSetID& other) const { return !(*this == other); }
  bool operator<(const ResultSetID& other) const {
    if (m_cstamp != other.m_cstamp) return m_cstamp < other.m_cstamp;
    return std::memcmp(m_id, other.m_id, sizeof m_id) < 0;
  }

 private:
  unsigned char m_id[8];
  ClientConnectionID m_cstamp;
};

}  // namespace TROBIX
