#pragma once
// Test helpers of the statement tests: a statement whose round trip records
// each request and answers with canned reply bytes, and hand-written reply
// segments. Test-only.

#include <cstdint>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "Interfaces/TROBIX/impl/resultset/StatementResultSet.hpp"

namespace TROBIX {
namespace statementtest {

using Bytes = std::vector<std::uint8_t>;

inline void putLE(Bytes& bytes, std::uint64_t value, int size) {
  for (int b = 0; b < size; ++b) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
}

// A part: header (kind, attributes, 16-bit count, 32-bit count 0, length,
// size = the padded length) and its data padded to 8.
inline Bytes part(std::uint8_t kind, std::uint8_t attributes, std::int16_t count, const Bytes& data) {
  const std::size_t padded = (data.size() + 7) / 8 * 8;
  Bytes bytes = {kind, attributes};
  putLE(bytes, static_cast<std::uint16_t>(count), 2);
  putLE(bytes, 0, 4);
  putLE(bytes, data.size(), 4);
  putLE(bytes, padded, 4);
  bytes.insert(bytes.end(), data.begin(), data.end());
  bytes.resize(bytes.size() + padded - data.size(), 0);
  return bytes;
}

// A reply packet with one reply segment of `functionCode` holding `parts`.
inline Bytes reply(std::int16_t functionCode, const std::vector<Bytes>& parts) {
  Bytes body;
  for (const Bytes& p : parts) body.insert(body.end(), p.begin(), p.end());
  const std::size_t segmentLength = 24 + body.size();
  Bytes bytes;
  putLE(bytes, 0x1122334455667788ull, 8);  // session id
  putLE(bytes, 1, 4);                      // packet count
  putLE(bytes, segmentLength, 4);          // var part length
  putLE(bytes, segmentLength, 4);          // var part size
  putLE(bytes, 1, 2);                      // segments
  bytes.resize(32, 0);
  putLE(bytes, segmentLength, 4);  // segment length
  putLE(bytes, 0, 4);              // segment offset
  putLE(bytes, parts.size(), 2);   // parts
  putLE(bytes, 1, 2);              // segment number
  bytes.push_back(2);              // reply segment
  bytes.push_back(0);              // options
  putLE(bytes, static_cast<std::uint16_t>(functionCode), 2);
  bytes.resize(56, 0);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

inline Bytes le32(std::int32_t v) {
  Bytes b;
  putLE(b, static_cast<std::uint32_t>(v), 4);
  return b;
}

// One 24-byte result column of `type` without names, then no name area.
inline Bytes intColumn() {
  Bytes b = {0x02, 0x03};  // nullable, INT
  putLE(b, 0, 2);          // fraction
  putLE(b, 10, 2);         // length
  putLE(b, 0, 2);          // field offset
  for (int i = 0; i < 4; ++i) putLE(b, 0xFFFFFFFFu, 4);  // no names
  return b;
}

// A statement whose round trip records the request and answers from a
// queue of replies (an empty reply when the queue is empty).
class CapturingStatement : public Statement {
 public:
  using Statement::Statement;
  using Statement::extractRowsAffected;
  using Statement::sendSQL;
  using Statement::setRowStatus;

  struct Sent {
    Bytes bytes;                // header and var part in use
    std::uint32_t varPartSize;  // the buffer the request was built in, less 32
  };

  std::vector<Sent> sent;
  std::deque<Bytes> replies;
  ClientConnectionID cstamp = 7;

  // The statement's counters, for tests of their use.
  std::uint32_t counter(ProfileCounter c) const { return getCounter(c); }
  std::int64_t rowsAffected() const { return m_rowsaffected; }

 protected:
  // Described result sets: these tests look at what the reply walk found,
  // not at fetching.
  StatementResultSet* newResultSet(const ResultSetHandover& handover) override {
    void* memory = getAllocator().allocate(sizeof(DescribedResultSet));
    return new (memory) DescribedResultSet(handover);
  }

  TROBIX_Retcode roundTrip(ClientConnectionID, RequestPacket& request, ReplyPacket& replyPacket,
                           Connection::ExecutionFlags, Error&, bool& receiveFailed) override {
    receiveFailed = false;
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(request.GetRawPacket());
    sent.push_back({Bytes(raw, raw + 32 + request.getVarPartLength()), request.getVarPartSize()});
    if (!replies.empty()) {
      m_replybuffer = replies.front();
      replies.pop_front();
      replyPacket.setPacket(m_replybuffer.data(), nullptr, nullptr, static_cast<std::uint32_t>(m_replybuffer.size()),
                            cstamp);
    }
    return TROBIX_OK;
  }

 private:
  Bytes m_replybuffer;
};

}  // namespace statementtest
}  // namespace TROBIX
