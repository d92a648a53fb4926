#include "Interfaces/TROBIX/impl/runtime/ReplyReader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/StopWatch.hpp"
#include "Interfaces/TROBIX/impl/support/ReadAheadStream.hpp"
#include "Interfaces/TROBIX/impl/support/Stream.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/exception.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "viz/base/stdexcept.hpp"

namespace TROBIX {
namespace {

using Bytes = std::vector<unsigned char>;

// Hands out scripted bytes at most `piece` at a time; past the end it acts as
// a peer that closed the connection.
class PieceStream : public Communication::Raw::Stream {
 public:
  PieceStream(const Bytes& data, std::size_t piece) : m_data(data), m_piece(piece) {}

  void connect() override {}
  void accept(const void*, std::size_t) override {}
  std::size_t send(const void*, std::size_t length, std::int64_t&) override { return length; }
  std::size_t send(const struct iovec*, int, std::int64_t&) override { return 0; }
  std::size_t receive(void* data, std::size_t length, std::int64_t& time) override {
    time = 1;
    if (m_at == m_data.size()) {
      viz::runtime_error e(__FILE__, __LINE__, Network::ERR_NETWORK_SOCKET_SHUTDOWN);
      viz::tThrow(e);
    }
    const std::size_t n = std::min({length, m_piece, m_data.size() - m_at});
    std::memcpy(data, m_data.data() + m_at, n);
    m_at += n;
    ++m_reads;
    return n;
  }
  std::size_t receive(void* data, std::size_t length, Mode, std::int64_t& time) override {
    return receive(data, length, time);
  }
  void shutdown() override {}
  Mode getMode() const override { return ModeBlocking; }
  bool isEncrypted() const override { return false; }
  void waitMessage(std::uint32_t) override {}
  void setTimeout(std::uint32_t ms) override { m_timeouts.push_back(ms); }

  std::size_t consumed() const { return m_at; }
  std::vector<std::uint32_t> m_timeouts;
  int m_reads = 0;

 private:
  Bytes m_data;
  std::size_t m_piece;
  std::size_t m_at = 0;
};

// A reply written out by hand: packet header, one reply segment header, then
// `body` bytes of part data.
Bytes reply(std::uint32_t varpart, std::uint8_t segmentKind, std::size_t bodyBytes) {
  Bytes b = {
      0x11, 0, 0, 0, 0, 0, 0, 0,                           // session id 0x11
      0x02, 0, 0, 0,                                       // packet count 2
      static_cast<unsigned char>(varpart), static_cast<unsigned char>(varpart >> 8),
      static_cast<unsigned char>(varpart >> 16), static_cast<unsigned char>(varpart >> 24),  // var-part length
      0, 0, 0, 0,                                          // var-part size
      1, 0,                                                // one segment
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                        // options, fillers
      static_cast<unsigned char>(varpart), static_cast<unsigned char>(varpart >> 8), 0, 0,  // segment length
      0, 0, 0, 0,                                          // segment offset
      0, 0,                                                // no parts
      1, 0,                                                // segment number 1
      segmentKind,                                         // 2 reply, 5 error
      0, 0, 0,                                             // options, function code
      0, 0, 0, 0, 0, 0, 0, 0,                              // filler
  };
  for (std::size_t i = 0; i < bodyBytes; ++i) b.push_back(static_cast<unsigned char>(i * 7 + 1));
  return b;
}

struct Outcome {
  int error = 0;  // 0: received
  std::size_t received = 0;
  bool newBuffer = false;
};

// Through any stream, or straight over a read-ahead (`Reader` picks the
// receiveReplyPacket that reads it).
template <class Reader>
Outcome readFrom(Reader& stream, Communication::Raw::Stream& timeouts, std::size_t capacity,
                 viz::testing::BlockCountingAllocator& counting, Bytes* got, ExpectedReply* expected = nullptr) {
  std::vector<unsigned char> mine(capacity + 1);
  void* buffer = mine.data();
  Outcome o;
  std::int64_t time = 0;
  try {
    support::StopWatch watch;
    receiveReplyPacket(stream, timeouts, buffer, capacity, o.received, time, watch, counting, expected);
  } catch (viz::exception& e) {
    o.error = e.error_no();
    e.mark_processed();
  }
  o.newBuffer = buffer != mine.data();
  if (o.error == 0 && got != nullptr) got->assign(static_cast<unsigned char*>(buffer), static_cast<unsigned char*>(buffer) + o.received);
  if (o.newBuffer) counting.deallocate(buffer);
  return o;
}

Outcome readFrom(PieceStream& stream, std::size_t capacity, viz::testing::BlockCountingAllocator& counting,
                 Bytes* got, ExpectedReply* expected = nullptr) {
  return readFrom(stream, stream, capacity, counting, got, expected);
}

struct ReceiveCase {
  const char* name;
  Bytes wire;
  std::size_t capacity;
  int error;
  std::size_t received;
  bool newBuffer;
  std::size_t consumedAtMost;  // nothing read beyond the failing step
};

std::vector<ReceiveCase> receiveCases() {
  const Bytes full = reply(24 + 40, 2, 40);
  Bytes cutHeader(full.begin(), full.begin() + 30);
  Bytes cutBody(full.begin(), full.begin() + 70);
  const std::size_t kAhead = Communication::Raw::ReadAheadStream::kCapacity;
  // A peer that sends a packet header whose var part cannot hold a segment
  // and then waits: the stream ends behind the header, and a reader that
  // waits for the segment header meets that end (89008) instead of refusing.
  const Bytes varPart0 = reply(0, 2, 0);
  const Bytes aloneVarPart0(varPart0.begin(), varPart0.begin() + 32);
  const Bytes varPart12 = reply(12, 2, 0);
  const Bytes aloneVarPart12(varPart12.begin(), varPart12.begin() + 44);
  const Bytes tooLarge = reply(0xFFFFFFFFu, 2, 0);
  const Bytes aloneTooLarge(tooLarge.begin(), tooLarge.begin() + 32);
  return {
      {"header only", reply(24, 2, 0), 56, 0, 56, false, 56},
      {"a packet header alone, var part 0", aloneVarPart0, 4096, 200104, 0, false, 32},
      {"a packet header and 12 bytes, var part 12", aloneVarPart12, 4096, 200104, 0, false, 44},
      {"a packet header alone, var part 0xFFFFFFFF", aloneTooLarge, 4096, 200108, 0, false, 32},
      {"a packet header alone, var part 0, into a buffer of a read-ahead's read", aloneVarPart0, kAhead, 200104, 0,
       false, 32},
      {"fits the caller's buffer", full, 200, 0, 96, false, 96},
      {"larger than the buffer", full, 95, 0, 96, true, 96},
      {"error segment", reply(24 + 40, 5, 40), 4096, 0, 96, true, 96},
      {"var part below 24", reply(23, 2, 40), 4096, 200104, 0, false, 56},
      {"var part 0", reply(0, 2, 40), 4096, 200104, 0, false, 56},
      {"var part at the limit + 1", reply(0x7FFFFFE0u, 2, 40), 4096, 200108, 0, false, 56},
      {"var part 0xFFFFFFFF", reply(0xFFFFFFFFu, 2, 40), 4096, 200108, 0, false, 56},
      {"peer close inside header", cutHeader, 4096, 89008, 0, false, 30},
      {"peer close inside body", cutBody, 4096, 89008, 0, false, 70},
      {"peer close inside body of a large reply", cutBody, 10, 89008, 0, false, 70},
      // A buffer that takes a whole read of a read-ahead is read into straight.
      {"a buffer of a read-ahead's read", full, kAhead, 0, 96, false, 96},
      {"error segment into a buffer of a read-ahead's read", reply(24 + 40, 5, 40), kAhead, 0, 96, true, 96},
      {"var part below 24 into a buffer of a read-ahead's read", reply(23, 2, 40), kAhead, 200104, 0, false, 56},
      {"var part at the limit + 1 into a buffer of a read-ahead's read", reply(0x7FFFFFE0u, 2, 40), kAhead, 200108, 0,
       false, 56},
      {"peer close inside header into a buffer of a read-ahead's read", cutHeader, kAhead, 89008, 0, false, 30},
      {"peer close inside body into a buffer of a read-ahead's read", cutBody, kAhead, 89008, 0, false, 70},
  };
}

TEST(ReplyReader, ReceiveTableInPieces) {
  for (const ReceiveCase& c : receiveCases()) {
    for (std::size_t piece : {1, 2, 3, 4, 5, 7, 13, 55, 56, 57, 1 << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      PieceStream stream(c.wire, piece);
      viz::testing::BlockCountingAllocator counting;
      Bytes got;
      Outcome o = readFrom(stream, c.capacity, counting, &got);
      EXPECT_EQ(c.error, o.error);
      EXPECT_EQ(c.received, o.received);
      EXPECT_EQ(c.newBuffer, o.newBuffer);
      EXPECT_LE(stream.consumed(), c.consumedAtMost);
      EXPECT_EQ(0, counting.liveBlocks());  // a failed read frees its new buffer
      if (c.error == 0) {
        EXPECT_EQ(c.newBuffer ? 1 : 0, counting.allocations());
        EXPECT_EQ(Bytes(c.wire.begin(), c.wire.begin() + static_cast<long>(c.received)), got);
      }
      EXPECT_TRUE(stream.m_timeouts.empty());  // no limit: no time-outs set
    }
  }
}

// Straight over a read-ahead every case ends as through any stream, however
// the bytes come; a whole reply takes one receive, and the bytes behind it
// stay for the next read.
TEST(ReplyReader, ReceiveTableOverAReadAhead) {
  const Bytes next = {0xA1, 0xA2, 0xA3};
  for (const ReceiveCase& c : receiveCases()) {
    for (std::size_t piece : {1, 3, 55, 56, 57, 100, 1 << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      Bytes wire = c.wire;
      if (c.error == 0) wire.insert(wire.end(), next.begin(), next.end());
      PieceStream source(wire, piece);
      Communication::Raw::ReadAheadStream stream(source);
      viz::testing::BlockCountingAllocator counting;
      Bytes got;
      Outcome o = readFrom(stream, source, c.capacity, counting, &got);
      EXPECT_EQ(c.error, o.error);
      EXPECT_EQ(c.received, o.received);
      EXPECT_EQ(c.newBuffer, o.newBuffer);
      EXPECT_EQ(0, counting.liveBlocks());
      if (c.error != 0) continue;
      EXPECT_EQ(c.newBuffer ? 1 : 0, counting.allocations());
      EXPECT_EQ(Bytes(c.wire.begin(), c.wire.begin() + static_cast<long>(c.received)), got);
      if (piece == (1 << 20)) {
        EXPECT_EQ(1, source.m_reads);
      }
      unsigned char after[3] = {};
      EXPECT_LE(0, receiveExactly(stream, source, after, sizeof after, support::StopWatch()));
      EXPECT_EQ(next, Bytes(after, after + sizeof after));
    }
  }
}

TEST(ReplyReader, TimeLimitIsSetBeforeAndClearedAfterEachRead) {
  PieceStream stream(reply(24, 2, 0), 20);
  viz::testing::BlockCountingAllocator counting;
  unsigned char mine[64];
  void* buffer = mine;
  std::size_t received = 0;
  std::int64_t time = 0;
  support::StopWatch watch(60000);
  receiveReplyPacket(stream, stream, buffer, sizeof mine, received, time, watch, counting, nullptr);
  ASSERT_EQ(6u, stream.m_timeouts.size());  // three reads of 20, 20, 16
  for (std::size_t i = 0; i < stream.m_timeouts.size(); i += 2) {
    EXPECT_GT(stream.m_timeouts[i], 0u);
    EXPECT_LE(stream.m_timeouts[i], 60000u);
    EXPECT_EQ(0xFFFFFFFFu, stream.m_timeouts[i + 1]);
  }
  EXPECT_EQ(3, time);
}

// A reply that arrives alone and whole in one read straight into the
// caller's buffer stays there (an error reply goes to a new buffer), with
// nothing kept; the next reply is read straight again.
TEST(ReplyReader, AReplyThatArrivesAloneStaysWhereItWasReadStraight) {
  const std::size_t kAhead = Communication::Raw::ReadAheadStream::kCapacity;
  struct Row {
    const char* name;
    std::uint8_t segmentKind;
    std::size_t body;
    bool newBuffer;
  };
  const Row rows[] = {
      {"a reply", 2, 40, false},
      {"a header alone", 2, 0, false},
      {"an error reply", 5, 40, true},
      {"a reply filling the read", 2, kAhead - 56, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes first = reply(static_cast<std::uint32_t>(24 + row.body), row.segmentKind, row.body);
    Bytes second = reply(24 + 8, 2, 8);
    second[8] = 3;  // the next request's reply
    Bytes wire = first;
    wire.insert(wire.end(), second.begin(), second.end());
    PieceStream transport(wire, first.size());  // the first read brings the first reply only
    Communication::Raw::ReadAheadStream stream(transport);
    viz::testing::BlockCountingAllocator counting;
    Bytes got;
    ExpectedReply expected(0x11, 2);
    const Outcome o = readFrom(stream, transport, kAhead, counting, &got, &expected);
    EXPECT_EQ(0, o.error);
    EXPECT_EQ(row.newBuffer, o.newBuffer);
    EXPECT_EQ(row.newBuffer ? 1 : 0, counting.allocations());
    EXPECT_EQ(first, got);
    EXPECT_TRUE(expected.answered());
    EXPECT_EQ(1, transport.m_reads);
    EXPECT_EQ(0u, stream.kept());
    ExpectedReply next(0x11, 3);
    EXPECT_EQ(0, readFrom(stream, transport, kAhead, counting, &got, &next).error);
    EXPECT_EQ(second, got);
    EXPECT_EQ(0, counting.liveBlocks());
  }
}

// Over a read-ahead, read straight into the caller's buffer or among the
// kept bytes, each read of the transport runs under the time left, and
// the limit is cleared after it.
TEST(ReplyReader, TimeLimitIsSetAroundEachReadOverAReadAhead) {
  const std::size_t kAhead = Communication::Raw::ReadAheadStream::kCapacity;
  for (std::size_t capacity : {std::size_t(4096), kAhead}) {
    SCOPED_TRACE("buffer of " + std::to_string(capacity));
    const Bytes wire = reply(24 + 40, 2, 40);
    PieceStream transport(wire, 20);  // reads of 20, 20, 20, 20, 16
    Communication::Raw::ReadAheadStream stream(transport);
    viz::testing::BlockCountingAllocator counting;
    std::vector<unsigned char> mine(capacity);
    void* buffer = mine.data();
    std::size_t received = 0;
    std::int64_t time = 0;
    support::StopWatch watch(60000);
    receiveReplyPacket(stream, transport, buffer, capacity, received, time, watch, counting, nullptr);
    EXPECT_EQ(wire.size(), received);
    EXPECT_EQ(wire, Bytes(mine.begin(), mine.begin() + static_cast<long>(received)));
    EXPECT_EQ(5, transport.m_reads);
    EXPECT_EQ(5, time);
    // Kept bytes handed out may get a pair of their own.
    ASSERT_LE(10u, transport.m_timeouts.size());
    ASSERT_EQ(0u, transport.m_timeouts.size() % 2);
    for (std::size_t i = 0; i < transport.m_timeouts.size(); i += 2) {
      EXPECT_GT(transport.m_timeouts[i], 0u);
      EXPECT_LE(transport.m_timeouts[i], 60000u);
      EXPECT_EQ(0xFFFFFFFFu, transport.m_timeouts[i + 1]);
    }
  }
}

// A reply that does not answer the request the thread waits for is refused
// right after its 56 header bytes: its body, which may be large or never
// come, is not read, and no buffer is allocated for it. One that answers
// is read whole, and where no reply is expected nothing is compared.
TEST(ReplyReader, AnotherRequestsReplyIsRefusedAfterItsHeader) {
  struct Row {
    const char* name;
    bool expecting;
    std::uint64_t sessionId;
    std::int32_t packetCount;
    std::uint8_t segmentKind;
    bool refused;
  };
  // The wire reply carries session id 0x11 and packet count 2.
  const Row rows[] = {
      {"the request's own reply", true, 0x11, 2, 2, false},
      {"nothing expected", false, 0, 0, 2, false},
      {"a doubled reply (the previous count)", true, 0x11, 3, 2, true},
      {"the next request's reply", true, 0x11, 1, 2, true},
      {"another session id", true, 0x12, 2, 2, true},
      {"another session id, high byte", true, 0x11 | 1ull << 63, 2, 2, true},
      {"a stray error reply", true, 0x11, 3, 5, true},
  };
  for (const Row& row : rows) {
    for (std::size_t piece : {1, 7, 56, 57, 1 << 20}) {
      SCOPED_TRACE(std::string(row.name) + ", pieces of " + std::to_string(piece));
      PieceStream stream(reply(24 + 4000, row.segmentKind, 4000), piece);
      viz::testing::BlockCountingAllocator counting;
      std::unique_ptr<ExpectedReply> expected;
      if (row.expecting) expected.reset(new ExpectedReply(row.sessionId, row.packetCount));
      const Outcome o = readFrom(stream, 8192, counting, nullptr, expected.get());
      if (row.refused) {
        EXPECT_EQ(200104, o.error);
        EXPECT_EQ(56u, stream.consumed());
        EXPECT_EQ(0, counting.allocations());
        ASSERT_TRUE(expected->refused());
        EXPECT_FALSE(expected->answered());
        Runtime::Error error;
        expected->describeRefusal(error);
        EXPECT_EQ(200104, error.errorcode);
        EXPECT_NE(nullptr, std::strstr(error.errortext, "does not answer the request (reply: session id 17, packet "
                                                        "count 2; request: session id"))
            << error.errortext;
      } else {
        EXPECT_EQ(0, o.error);
        EXPECT_EQ(4056u, o.received);
        EXPECT_EQ(4056u, stream.consumed());
        if (expected) {
          EXPECT_FALSE(expected->refused());
          EXPECT_TRUE(expected->answered());
          Runtime::Error error;
          expected->describeRefusal(error);
          EXPECT_EQ(0, error.errorcode);
        }
      }
    }
  }
}

// A reply is judged by the ExpectedReply its receive is given, and by no
// other alive on the thread: the same reply is refused by one, admitted by
// another, and read unchecked by a receive given none.
TEST(ReplyReader, AReplyIsJudgedByTheExpectedReplyItsReceiveIsGiven) {
  viz::testing::BlockCountingAllocator counting;
  ExpectedReply refusing(0x11, 5);
  {
    PieceStream stream(reply(24, 2, 0), 56);
    EXPECT_EQ(200104, readFrom(stream, 64, counting, nullptr, &refusing).error);
    EXPECT_TRUE(refusing.refused());
  }
  {
    ExpectedReply admitting(0x11, 2);
    PieceStream stream(reply(24, 2, 0), 56);
    EXPECT_EQ(0, readFrom(stream, 64, counting, nullptr, &admitting).error);
    EXPECT_FALSE(admitting.refused());
  }
  PieceStream stream(reply(24, 2, 0), 56);
  EXPECT_EQ(0, readFrom(stream, 64, counting, nullptr).error);
}

// A logon reply is judged by an ExpectedReply of its own: packet count 0 always, and
// the session id granted so far unless none is yet (0) or the reply is a
// refusal (an error segment), which may come before any id and name none.
TEST(ReplyReader, ALogonReplyIsAdmittedByItsCountAndByTheSessionWhereOneIsKnown) {
  struct Row {
    const char* name;
    std::uint64_t expectedId;  // the expected session id
    std::uint64_t replyId;
    std::uint32_t replyCount;
    std::uint8_t segmentKind;  // 2 reply, 5 error
    bool refused;
  };
  const Row rows[] = {
      {"no id yet: any id", 0, 0x11, 0, 2, false},
      {"no id yet: id 0", 0, 0, 0, 2, false},
      {"no id yet: count 1", 0, 0x11, 1, 2, true},
      {"no id yet: an error of count 1", 0, 0x11, 1, 5, true},
      {"its own id", 0x11, 0x11, 0, 2, false},
      {"its own id, count 1", 0x11, 0x11, 1, 2, true},
      {"another id", 0x11, 0x12, 0, 2, true},
      {"another id, high byte", 0x11, 0x11 | 1ull << 63, 0, 2, true},
      {"another id, an error", 0x11, 0x12, 0, 5, false},
      {"another id, an error of count 1", 0x11, 0x12, 1, 5, true},
  };
  for (const Row& row : rows) {
    Bytes wire = reply(24 + 40, row.segmentKind, 40);
    for (int i = 0; i < 8; ++i) wire[i] = static_cast<unsigned char>(row.replyId >> (8 * i));  // session id
    for (int i = 0; i < 4; ++i) wire[8 + i] = static_cast<unsigned char>(row.replyCount >> (8 * i));  // count
    for (std::size_t piece : {1, 56, 1 << 20}) {
      SCOPED_TRACE(std::string(row.name) + ", pieces of " + std::to_string(piece));
      PieceStream stream(wire, piece);
      viz::testing::BlockCountingAllocator counting;
      ExpectedReply expected(ExpectedReply::Logon(), row.expectedId);
      const Outcome o = readFrom(stream, 4096, counting, nullptr, &expected);
      EXPECT_EQ(row.refused, expected.refused());
      // Admitted from any session is not answered: the round trip compares again.
      EXPECT_EQ(!row.refused && row.replyId == row.expectedId, expected.answered());
      if (row.refused) {
        EXPECT_EQ(200104, o.error);
        EXPECT_EQ(56u, stream.consumed());
        Runtime::Error error;
        expected.describeRefusal(error);
        const std::string request = "request: session id " + std::to_string(row.expectedId) + ", packet count 0";
        EXPECT_NE(nullptr, std::strstr(error.errortext, request.c_str())) << error.errortext;
      } else {
        EXPECT_EQ(0, o.error);
        EXPECT_EQ(wire.size(), o.received);
      }
    }
  }
}

// Replies read through the read-ahead the socket session puts above its
// socket: a reply that fits the read-ahead and arrived whole costs one read
// of the transport, header and body together; one that came in pieces is
// put together whatever the cuts (inside the packet header, inside the
// segment header, across the body); bytes of the reply behind it are kept
// for the next receive, which then reads nothing. Each case reads the
// wire's two replies one after the other.
TEST(ReplyReader, ReadAheadReadsAReplyThatFitsInOneReadAndAssemblesSplitOnes) {
  struct Case {
    const char* name;
    std::size_t firstBody;   // part-data bytes of the first reply
    std::size_t secondBody;  // of the second
    std::size_t capacity;    // the caller's buffer
    std::size_t piece;       // at most this many bytes per transport read
    int reads;               // transport reads for both replies; -1: not checked
  };
  constexpr std::size_t kAll = std::size_t(1) << 24;
  const std::size_t kAhead = Communication::Raw::ReadAheadStream::kCapacity;
  const Case cases[] = {
      {"both fit and arrive together: one read for both", 40, 200, 4096, kAll, 1},
      {"the header alone fits", 0, 0, 4096, kAll, 1},
      {"larger than the caller's buffer", 40, 40, 95, kAll, 1},
      // A caller's buffer that can take a whole read of the read-ahead is
      // read into straight, as many times.
      {"both fit and arrive together, read straight", 40, 200, kAhead, kAll, 1},
      {"larger than the read-ahead, read straight", kAhead, 16, kAhead, kAll, 2},
      {"read straight, one byte at a time", 40, 24, kAhead, 1, -1},
      {"read straight, header cut inside the segment header", 40, 24, kAhead, 45, -1},
      {"read straight, cut one byte past the header", 40, 24, kAhead, 57, -1},
      {"read straight, large, cut at odd places", 2 * kAhead + 5, 24, 4 * kAhead, 7001, -1},
      // The first read brings the first reply and the head of the second,
      // cut inside its packet header; the rest of the second takes one more.
      {"read straight, the read ends inside the next reply's header", kAhead - 56 - 30, 40, kAhead, kAhead, 2},
      // The body beyond the read-ahead goes straight into the buffer: one
      // read fills the read-ahead, one more the rest; the second reply
      // follows in a third.
      {"larger than the read-ahead", 3 * kAhead, 16, 4 * kAhead, kAll, 3},
      {"larger than both buffers", 3 * kAhead, 16, 1000, kAll, 3},
      {"one byte at a time", 40, 24, 4096, 1, -1},
      {"header cut inside the packet header", 40, 24, 4096, 20, -1},
      {"header cut inside the segment header", 40, 24, 4096, 45, -1},
      {"cut one byte past the header", 40, 24, 4096, 57, -1},
      {"large, cut at odd places", 2 * kAhead + 5, 24, 4096, 7001, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes first = reply(static_cast<std::uint32_t>(24 + c.firstBody), 2, c.firstBody);
    Bytes second = reply(static_cast<std::uint32_t>(24 + c.secondBody), 2, c.secondBody);
    second[8] = 3;  // packet count 3: the next request's reply
    for (std::size_t i = 56; i < second.size(); ++i) second[i] ^= 0xA5;  // a body unlike the first's
    Bytes wire = first;
    wire.insert(wire.end(), second.begin(), second.end());
    PieceStream transport(wire, c.piece);
    Communication::Raw::ReadAheadStream stream(transport);
    viz::testing::BlockCountingAllocator counting;
    Bytes got;
    {
      ExpectedReply expected(0x11, 2);
      const Outcome o = readFrom(stream, transport, c.capacity, counting, &got, &expected);
      EXPECT_EQ(0, o.error);
      EXPECT_EQ(first.size() > c.capacity, o.newBuffer);
      EXPECT_EQ(first, got);
    }
    {
      ExpectedReply expected(0x11, 3);
      const Outcome o = readFrom(stream, transport, c.capacity, counting, &got, &expected);
      EXPECT_EQ(0, o.error);
      EXPECT_EQ(second, got);
    }
    EXPECT_EQ(wire.size(), transport.consumed());
    EXPECT_EQ(0u, stream.kept());
    if (c.reads >= 0) {
      EXPECT_EQ(c.reads, transport.m_reads);
    }
    EXPECT_EQ(0, counting.liveBlocks());
  }
}

// A refused reply through the read-ahead: refused after its header as
// before, with no buffer allocated, whatever of its body came with the
// header (it goes with the session).
TEST(ReplyReader, ReadAheadStillRefusesAnotherRequestsReplyAfterItsHeader) {
  for (std::size_t capacity : {std::size_t(8192), Communication::Raw::ReadAheadStream::kCapacity}) {
    for (std::size_t piece : {std::size_t(1), std::size_t(56), std::size_t(1) << 20}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + ", buffer of " + std::to_string(capacity));
      PieceStream transport(reply(24 + 4000, 2, 4000), piece);
      Communication::Raw::ReadAheadStream stream(transport);
      viz::testing::BlockCountingAllocator counting;
      ExpectedReply expected(0x11, 3);
      EXPECT_EQ(200104, readFrom(stream, transport, capacity, counting, nullptr, &expected).error);
      EXPECT_TRUE(expected.refused());
      EXPECT_EQ(0, counting.allocations());
    }
  }
}

// A reply header written out by hand: session id 0x0102030405060708 (bytes
// 0-7, low byte first), packet count 6 (bytes 8-11), var-part length 24.
Bytes answeringHeader() {
  Bytes header(32, 0);
  const unsigned char id[8] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  std::memcpy(header.data(), id, sizeof id);
  header[8] = 6;
  header[12] = 24;
  return header;
}

TEST(ReplyAnswersRequest, SessionIdAndPacketCountMustBothMatch) {
  struct Row {
    const char* name;
    std::size_t byte;  // flipped in the header; 32: none
    std::size_t length;
    bool answers;
  };
  const Row rows[] = {
      {"the request's own reply", 32, 32, true},
      {"the previous request's count (a doubled reply)", 8, 32, false},
      {"another count's top byte", 11, 32, false},
      {"another session id, low byte", 0, 32, false},
      {"another session id, high byte", 7, 32, false},
      {"shorter than a header: left to the structure check", 8, 31, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes header = answeringHeader();
    if (row.byte < 32) header[row.byte] ^= (row.byte == 8 ? 0x03 : 0x40);  // 6 ^ 3 = 5
    Runtime::Error error;
    EXPECT_EQ(row.answers, replyAnswersRequest(header.data(), row.length, 0x0102030405060708ull, 6, error));
    if (row.answers) {
      EXPECT_EQ(0, error.errorcode);
    } else {
      EXPECT_EQ(static_cast<std::int32_t>(ERR_TROBIX_PROTOCOL_ERROR.get().error_no()), error.errorcode);
      EXPECT_NE(nullptr, std::strstr(error.errortext, "does not answer the request")) << error.errortext;
      EXPECT_NE(nullptr, std::strstr(error.errortext, "request: session id 72623859790382856, packet count 6"))
          << error.errortext;
    }
  }
}

}  // namespace
}  // namespace TROBIX
