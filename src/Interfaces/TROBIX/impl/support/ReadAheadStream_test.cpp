#include "Interfaces/TROBIX/impl/support/ReadAheadStream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Communication {
namespace Raw {
namespace {

using Bytes = std::vector<unsigned char>;

// Delivers scripted bytes at most `piece` per receive and records each
// receive's requested length; non-blocking receives answer 0 once the
// script is spent. Sends and time-outs are recorded.
class ScriptStream : public Stream {
 public:
  ScriptStream(const Bytes& data, std::size_t piece) : m_data(data), m_piece(piece) {}

  void connect() override {}
  void accept(const void*, std::size_t) override {}
  std::size_t send(const void*, std::size_t length, std::int64_t& time) override {
    time = 5;
    m_sent += length;
    return length;
  }
  std::size_t send(const struct iovec*, int, std::int64_t&) override { return 0; }
  std::size_t receive(void* data, std::size_t length, std::int64_t& time) override {
    return receive(data, length, ModeBlocking, time);
  }
  std::size_t receive(void* data, std::size_t length, Mode mode, std::int64_t& time) override {
    time = 3;
    m_asked.push_back(length);
    const std::size_t n = std::min({length, m_piece, m_data.size() - m_at});
    if (n == 0 && mode == ModeBlocking) ADD_FAILURE() << "a blocking receive past the script";
    if (n > 0) std::memcpy(data, m_data.data() + m_at, n);
    m_at += n;
    return n;
  }
  void shutdown() override {}
  Mode getMode() const override { return ModeNonBlocking; }
  bool isEncrypted() const override { return true; }
  void waitMessage(std::uint32_t) override {}
  void setTimeout(std::uint32_t ms) override { m_timeouts.push_back(ms); }

  std::vector<std::size_t> m_asked;
  std::vector<std::uint32_t> m_timeouts;
  std::size_t m_sent = 0;

 private:
  Bytes m_data;
  std::size_t m_piece;
  std::size_t m_at = 0;
};

Bytes counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 31 + 7);
  return b;
}

// Reads `asks` lengths in turn (each receive once) and returns what came.
Bytes readAll(ReadAheadStream& stream, const std::vector<std::size_t>& asks) {
  Bytes out;
  for (std::size_t ask : asks) {
    Bytes piece(ask);
    std::int64_t time = -1;
    const std::size_t n = stream.receive(piece.data(), ask, time);
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<long>(n));
  }
  return out;
}

constexpr std::size_t kCap = ReadAheadStream::kCapacity;

TEST(ReadAheadStream, SmallReadsComeFromOneBlockInOrder) {
  const Bytes wire = counting(300);
  ScriptStream next(wire, kCap);
  ReadAheadStream stream(next);
  // 56 + 100 + 144 bytes asked: the first receive reads the whole block.
  EXPECT_EQ(wire, readAll(stream, {56, 100, 144}));
  ASSERT_EQ(1u, next.m_asked.size());
  EXPECT_EQ(kCap, next.m_asked[0]);
  EXPECT_EQ(0u, stream.kept());
}

// A receive hands out only what is kept, never blocks for the rest, and
// reports no system-call time for kept bytes.
TEST(ReadAheadStream, AReceiveDeliversAtMostWhatIsKept) {
  ScriptStream next(counting(100), kCap);
  ReadAheadStream stream(next);
  unsigned char out[200];
  std::int64_t time = -1;
  EXPECT_EQ(10u, stream.receive(out, 10, time));
  EXPECT_EQ(3, time);
  EXPECT_EQ(90u, stream.kept());
  EXPECT_EQ(90u, stream.receive(out, sizeof out, time));
  EXPECT_EQ(0, time);
  EXPECT_EQ(1u, next.m_asked.size());
  EXPECT_EQ(0, std::memcmp(counting(100).data() + 10, out, 90));
}

// With nothing kept, a receive of the read-ahead's size or more goes
// straight into the caller's memory; below it, through the block.
TEST(ReadAheadStream, LargeReceivesBypassTheBlock) {
  struct Row {
    std::size_t ask;
    std::size_t asked;  // of the predecessor
  };
  const Row rows[] = {{kCap - 1, kCap}, {kCap, kCap}, {kCap + 1, kCap + 1}, {3 * kCap, 3 * kCap}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.ask));
    const Bytes wire = counting(4 * kCap);
    ScriptStream next(wire, 4 * kCap);
    ReadAheadStream stream(next);
    const Bytes got = readAll(stream, {r.ask});
    ASSERT_EQ(1u, next.m_asked.size());
    EXPECT_EQ(r.asked, next.m_asked[0]);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + static_cast<long>(std::min(r.ask, wire.size()))), got);
    EXPECT_EQ(r.ask < kCap ? kCap - r.ask : 0u, stream.kept());
  }
}

// Pieces of every size from the predecessor come out as the same bytes in
// the same order, whatever lengths the reader asks for.
TEST(ReadAheadStream, AnyCutsGiveTheSameBytes) {
  const Bytes wire = counting(3 * kCap + 77);
  for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(56), kCap - 1, kCap + 3, 4 * kCap}) {
    for (std::size_t ask : {std::size_t(1), std::size_t(13), std::size_t(56), kCap, 2 * kCap + 1}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + ", asks of " + std::to_string(ask));
      ScriptStream next(wire, piece);
      ReadAheadStream stream(next);
      Bytes got;
      while (got.size() < wire.size()) {
        const Bytes more = readAll(stream, {std::min(ask, wire.size() - got.size())});
        ASSERT_FALSE(more.empty());
        got.insert(got.end(), more.begin(), more.end());
      }
      EXPECT_EQ(wire, got);
      EXPECT_EQ(0u, stream.kept());
    }
  }
}

// A fill receives once only when nothing is kept; what it kept can be
// looked at and taken in part, and a receive goes on behind what was taken.
TEST(ReadAheadStream, FillKeepsOneReceiveToLookAtAndTakeFrom) {
  const Bytes wire = counting(100);
  ScriptStream next(wire, 60);
  ReadAheadStream stream(next);
  std::int64_t time = -1;
  stream.fill(time);
  EXPECT_EQ(3, time);
  ASSERT_EQ(60u, stream.kept());
  EXPECT_EQ(0, std::memcmp(wire.data(), stream.keptData(), 60));
  stream.consume(50);
  stream.fill(time);  // 10 still kept: no receive
  EXPECT_EQ(0, time);
  EXPECT_EQ(1u, next.m_asked.size());
  EXPECT_EQ(Bytes(wire.begin() + 50, wire.end()), readAll(stream, {10, 40}));
  EXPECT_EQ(2u, next.m_asked.size());
}

TEST(ReadAheadStream, NonBlockingAndEmptyReceives) {
  ScriptStream next(counting(20), kCap);
  ReadAheadStream stream(next);
  unsigned char out[64];
  std::int64_t time = -1;
  EXPECT_EQ(0u, stream.receive(out, 0, time));  // asks nothing of the predecessor
  EXPECT_EQ(0, time);
  EXPECT_TRUE(next.m_asked.empty());
  EXPECT_EQ(5u, stream.receive(out, 5, Stream::ModeNonBlocking, time));
  EXPECT_EQ(15u, stream.receive(out, sizeof out, Stream::ModeNonBlocking, time));
  EXPECT_EQ(0u, stream.receive(out, sizeof out, Stream::ModeNonBlocking, time));  // the predecessor's 0
  EXPECT_EQ(0u, stream.kept());
  EXPECT_EQ(2u, next.m_asked.size());
}

TEST(ReadAheadStream, EverythingElseGoesToThePredecessor) {
  ScriptStream next(Bytes(), 1);
  ReadAheadStream stream(next);
  std::int64_t time = 0;
  unsigned char data[9] = {};
  EXPECT_EQ(9u, stream.send(data, sizeof data, time));
  EXPECT_EQ(5, time);
  EXPECT_EQ(9u, next.m_sent);
  stream.setTimeout(1234);
  ASSERT_EQ(1u, next.m_timeouts.size());
  EXPECT_EQ(1234u, next.m_timeouts[0]);
  EXPECT_EQ(Stream::ModeNonBlocking, stream.getMode());
  EXPECT_TRUE(stream.isEncrypted());
}

}  // namespace
}  // namespace Raw
}  // namespace Communication
