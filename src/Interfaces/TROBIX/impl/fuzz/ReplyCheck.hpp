#pragma once
// The fuzz exercise of the checks a reply meets before anything of it is
// taken: the session's header check against the request it should answer,
// and a statement's reading of the reply segment. Besides "no crash, no
// over-read" (ASan watches every read of the reply), the promises checked:
// - Read with an ExpectedReply, a reply is refused as another request's
//   exactly when its header does not carry the expected session id and
//   packet count, and then right after its 56 header bytes (a var part too
//   short for a segment header, or too large to read, is refused with its own
//   error as soon as the packet header is whole, whatever the request): nothing of its
//   body is read and nothing allocated for it. replyAnswersRequest answers
//   the same for the same bytes, with the protocol error and a text when it
//   says no. A reply taken arrives whole and unchanged.
// - A statement takes a reply (parseResult returns anything but
//   TROBIX_NOT_OK) only when it holds together: a query's reply makes a
//   result set (and brings its rows part, but for a procedure's), and any
//   other reply makes none; a reply to a row change carries a
//   count unless it is an error segment (also one that leaves LOB values to
//   be written: the connection does not defer counts to them); no count
//   part is short of its values or holds a count below -3; no result part
//   says "row not found" beside rows. A reply refused as broken (error 51)
//   makes no result set and leaves the count as it was.
//
// Input: byte 0 chooses the expected header (bits 0-3: the byte of the
// reply's session id and packet count to change, 12 and up none; bits 4-6:
// the bit to flip in it), byte 1 the size of the pieces the reply arrives in
// (1 to 64 bytes), byte 2 the statement's setting (bit 0:
// SIMULATE_NODATAFOUND), then the reply packet. Header-only; used by the
// fuzzer and by the test that runs the seeds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/runtime/ReplyReader.hpp"
#include "Interfaces/TROBIX/impl/runtime/SocketCommunication.hpp"
#include "Interfaces/TROBIX/impl/runtime/StopWatch.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"
#include "Interfaces/TROBIX/impl/support/Stream.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "testsupport/FakeRuntime.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace TROBIX {
namespace fuzz {

// The reply in pieces of at most `piece` bytes; past its end a peer that
// closed the connection.
class ReplyStream : public Communication::Raw::Stream {
 public:
  ReplyStream(const unsigned char* data, std::size_t size, std::size_t piece)
      : m_data(data), m_size(size), m_piece(piece) {}

  void connect() override {}
  void accept(const void*, std::size_t) override {}
  std::size_t send(const void*, std::size_t length, std::int64_t&) override { return length; }
  std::size_t send(const struct iovec*, int, std::int64_t&) override { return 0; }
  std::size_t receive(void* data, std::size_t length, std::int64_t& time) override {
    time = 0;
    if (m_at == m_size) {
      viz::runtime_error e(__FILE__, __LINE__, Network::ERR_NETWORK_SOCKET_SHUTDOWN);
      viz::tThrow(e);
    }
    const std::size_t n = std::min({length, m_piece, m_size - m_at});
    std::memcpy(data, m_data + m_at, n);
    m_at += n;
    return n;
  }
  std::size_t receive(void* data, std::size_t length, Mode, std::int64_t& time) override {
    return receive(data, length, time);
  }
  void shutdown() override {}
  Mode getMode() const override { return ModeBlocking; }
  bool isEncrypted() const override { return false; }
  void waitMessage(std::uint32_t) override {}
  void setTimeout(std::uint32_t) override {}

  std::size_t consumed() const { return m_at; }

 private:
  const unsigned char* m_data;
  std::size_t m_size;
  std::size_t m_piece;
  std::size_t m_at = 0;
};

inline std::uint64_t readLE(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The header check; false when a promise broke.
inline bool exerciseHeaderCheck(std::uint8_t choice, std::size_t piece, const unsigned char* reply,
                                std::size_t size) {
  if (size < 56) return true;
  unsigned char expected[12];
  std::memcpy(expected, reply, sizeof expected);
  if ((choice & 15) < 12) expected[choice & 15] ^= static_cast<unsigned char>(1u << (choice >> 4 & 7));
  const std::uint64_t sessionId = readLE(expected, 8);
  const std::int32_t packetCount = static_cast<std::int32_t>(readLE(expected + 8, 4));
  const bool answers = std::memcmp(expected, reply, sizeof expected) == 0;

  Runtime::Error direct;
  if (replyAnswersRequest(reply, size, sessionId, packetCount, direct) != answers) return false;
  if (answers != (direct.errorcode == 0) || answers != (direct.errortext[0] == '\0')) return false;
  if (!answers && direct.errorcode != static_cast<std::int32_t>(ERR_TROBIX_PROTOCOL_ERROR.get().error_no()))
    return false;

  // A reply that announces more than arrives would have its buffer
  // allocated before the read fails: only a refused one is read then.
  const std::size_t total = static_cast<std::size_t>(readLE(reply + 12, 4)) + 32;
  if (answers && total > size) return true;

  unsigned char own[128];
  void* buffer = own;
  std::size_t received = 0;
  std::int64_t time = 0;
  int error = 0;
  ReplyStream stream(reply, size, piece);
  ExpectedReply scope(sessionId, packetCount);
  try {
    const support::StopWatch watch;
    receiveReplyPacket(stream, stream, buffer, sizeof own, received, time, watch,
                       viz::allocator::global_allocator(), &scope);
  } catch (viz::exception& e) {
    error = e.error_no();
    e.mark_processed();
  }
  bool kept = true;
  // A var part that cannot hold a segment header, or larger than any reply
  // this client reads, is refused as soon as the packet header is whole,
  // whichever request it answers: waiting for the segment header could wait
  // for bytes the peer never means to send.
  const std::uint32_t varpart = static_cast<std::uint32_t>(readLE(reply + 12, 4));
  const bool tooShort = varpart < Communication::Protocol::kSegmentHeaderSize;
  if (tooShort || varpart > SocketCommunication::kMaxVarPartLength) {
    const int judged = static_cast<int>(
        (tooShort ? ERR_TROBIX_PROTOCOL_ERROR : ERR_TROBIX_REPLY_TOO_LARGE).get().error_no());
    if (error != judged || stream.consumed() > 56 || buffer != own || scope.refused()) kept = false;
  } else if (scope.refused() == answers) {
    kept = false;
  } else if (!answers) {
    Runtime::Error described;
    scope.describeRefusal(described);
    if (error != static_cast<int>(ERR_TROBIX_PROTOCOL_ERROR.get().error_no()) || stream.consumed() != 56 ||
        buffer != own || std::strcmp(described.errortext, direct.errortext) != 0)
      kept = false;
  } else if (error == 0 && (received != total || std::memcmp(buffer, reply, received) != 0)) {
    kept = false;
  }
  if (buffer != own) viz::allocator::global_allocator().deallocate(buffer);
  return kept;
}

// What the parts of a segment say, walked as a statement walks them.
struct SegmentFacts {
  bool countPart = false;
  bool badCount = false;  // a count part short of its values, without one, or below -3
  bool rowNotFoundBesideRows = false;
  bool rowsPart = false;  // a result part of a kind rows come in
};

inline SegmentFacts factsOf(const Communication::Protocol::ReplySegment& segment) {
  namespace P = Communication::Protocol;
  SegmentFacts facts;
  int partsLeft = segment.getNumberOfParts();
  for (P::Part part = segment.getFirstPart(); part.isValid() && partsLeft > 0;
       part = segment.GetNextPart(part), --partsLeft) {
    switch (part.getPartKind()) {
      case P::PartKind_RowsAffected: {
        facts.countPart = true;
        const int counts = part.getArgumentCount();
        if (counts < 1 || part.getLength() / 4 < static_cast<unsigned>(counts)) {
          facts.badCount = true;
          break;
        }
        for (int i = 0; i < counts; ++i)
          if (part.getInt4(4 * i) < -3) facts.badCount = true;
        break;
      }
      case P::PartKind_ResultSet:
      case P::PartKind_ColumnResultSet:
      case P::PartKind_RowSlotImageResultSet:
        facts.rowsPart = true;
        if (P::ResultSetPart(part).isRowNotFound() && part.getArgumentCount() != 0)
          facts.rowNotFoundBesideRows = true;
        break;
      default:
        break;
    }
  }
  return facts;
}

// A statement's reading of the reply; false when a promise broke.
inline bool exerciseStatementReply(std::uint8_t settings, const unsigned char* data, std::size_t size) {
  namespace P = Communication::Protocol;
  if (size < 56 || size > 0x7FFFFFFFu) return true;
  // The round trip hands over only a reply that validates, in a buffer of
  // its own.
  std::vector<unsigned char> bytes(data, data + size);
  P::ReplyPacket check(reinterpret_cast<P::RawPacket*>(bytes.data()));
  if (!check.validate(static_cast<unsigned>(bytes.size())) || !check.GetFirstSegment().isValid()) return true;

  testsupport::FakeRuntime runtime;
  Environment environment(&runtime);
  Connection* connection = environment.getConnection(viz::allocator::global_allocator());
  if (connection == nullptr) return true;
  bool kept = true;
  {
    connection->getProperties().put("SIMULATE_NODATAFOUND", settings & 1 ? "1" : "0");
    connection->setFlagsFromConnectionProperties(true);
    statementtest::CapturingStatement statement(*connection);
    // Session 7 is none of the connection's: a refusal ends no session.
    ReplyPacket reply(bytes.data(), nullptr, nullptr, static_cast<std::uint32_t>(bytes.size()), 7);
    const P::ReplySegment segment = reply.GetFirstSegment();
    const SegmentFacts facts = factsOf(segment);
    const P::FunctionCodeEnum code = segment.GetFunctionCode();
    const bool query = code == P::FunctionCode_Select || code == P::FunctionCode_SelectForUpdate ||
                       code == P::FunctionCode_DBProcedureCallWithResultSet;
    const bool dml =
        code == P::FunctionCode_Insert || code == P::FunctionCode_Update || code == P::FunctionCode_Delete;
    const std::int64_t countBefore = statement.rowsAffected();
    const TROBIX_Retcode rc = statement.parseResult(reply, nullptr);
    const std::size_t sets = statement.getResultSetCount();
    if (rc != TROBIX_NOT_OK) {
      if (query ? sets == 0 : sets != 0) kept = false;
      if (query && code != P::FunctionCode_DBProcedureCallWithResultSet && !facts.rowsPart) kept = false;
      if (facts.badCount || facts.rowNotFoundBesideRows) kept = false;
      if (dml && !facts.countPart && !segment.isErrorSegment()) kept = false;
    } else if (statement.error().getErrorCode() == -10905 && (sets != 0 || statement.rowsAffected() != countBefore)) {
      kept = false;
    }
  }
  environment.releaseConnection(connection);
  return kept;
}

inline bool exerciseReplyCheck(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return true;
  const std::size_t piece = 1 + data[1] % 64;
  return exerciseHeaderCheck(data[0], piece, data + 3, size - 3) &&
         exerciseStatementReply(data[2], data + 3, size - 3);
}

}  // namespace fuzz
}  // namespace TROBIX
