#pragma once
// Drives every segment of a received reply, once validated, through the
// three readers of TROBIX::ReplySegment (server errors, statement context,
// transaction action) on a connection of a fake runtime: for the reply
// fuzzer and for the mutation test of the readers. The reply is copied into
// a buffer of exactly its size, so a sanitizer sees any read beyond it.
// Header-only; for tests and fuzzers only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/StatementContextInfo.hpp"
#include "testsupport/FakeRuntime.hpp"

namespace TROBIX {
namespace testsupport {

// Returns the number of segments read; 0 for a reply validate refuses.
inline int exerciseReplySegmentReaders(const std::uint8_t* input, std::size_t size) {
  static FakeRuntime runtime;
  static Environment environment(&runtime);
  static Connection* connection = environment.getConnection();
  if (connection == nullptr || size > 0x7FFFFFFF) return 0;
  std::vector<unsigned char> buffer(input, input + size);
  Communication::Protocol::ReplyPacket packet(size == 0 ? nullptr
                                                        : reinterpret_cast<Communication::Protocol::RawPacket*>(
                                                              buffer.data()));
  if (!packet.validate(static_cast<unsigned>(size))) return 0;
  // Only the counted segments were validated; bytes after them are not a segment.
  int segments = 0;
  const int count = static_cast<int>(packet.getNumberOfSegments());
  for (Communication::Protocol::ReplySegment s = packet.GetFirstSegment(); s.isValid() && segments < count;
       s = packet.GetNextSegment(s)) {
    ReplySegment segment(s);
    Error error(runtime.createSpinlock(runtime.global_allocator()), runtime.global_allocator());
    segment.getSQLError(error, *connection);
    StatementContextInfo context(runtime.global_allocator());
    segment.getStatementContext(context);
    bool ddl = false;
    segment.getTransactionAction(true, false, ddl, Connection::ExecutionFlags(),
                                 Communication::Protocol::MessageType_ExecuteDirect, error);
    ++segments;
  }
  return segments;
}

}  // namespace testsupport
}  // namespace TROBIX
