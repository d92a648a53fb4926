#pragma once
// `Communication::Raw::ReadAheadStream`: a stream that reads its predecessor
// in blocks of kCapacity bytes, so that a reader asking first for a header
// and then for the body behind it gets both from one system call when they
// arrived together. Bytes read beyond what was asked for are kept, in order,
// for the next receive: nothing of a following packet is lost or reordered.
// A receive of kCapacity bytes or more with nothing kept goes straight into
// the caller's memory, so a large body is not copied twice.
//
// Sends, the mode, encryption, waits and time-outs go to the predecessor
// unchanged. One thread at a time, as for any stream.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/support/Stream.hpp"

namespace Communication {
namespace Raw {

class ReadAheadStream : public Stream {
 public:
  // Large enough for the header and body of the usual reply (a statement's
  // answer, a short fetch), small enough that the copy out of it costs far
  // less than the system call it saves.
  static constexpr std::size_t kCapacity = 16384;

  // `predecessor` must outlive this stream.
  explicit ReadAheadStream(Stream& predecessor) noexcept : m_predecessor(predecessor) {}

  void connect() override { m_predecessor.connect(); }
  void accept(const void* data, std::size_t length) override { m_predecessor.accept(data, length); }
  std::size_t send(const void* data, std::size_t length, std::int64_t& time) override {
    return m_predecessor.send(data, length, time);
  }
  std::size_t send(const struct iovec* buffers, int count, std::int64_t& time) override {
    return m_predecessor.send(buffers, count, time);
  }
  // Kept bytes first (no system call, `time` 0); otherwise one receive of
  // the predecessor, which blocks as it would for `length` bytes.
  std::size_t receive(void* data, std::size_t length, std::int64_t& time) override;
  // In non-blocking mode kept bytes are delivered as in blocking mode; with
  // none kept the predecessor answers.
  std::size_t receive(void* data, std::size_t length, Mode mode, std::int64_t& time) override;
  void shutdown() override { m_predecessor.shutdown(); }
  Mode getMode() const override { return m_predecessor.getMode(); }
  bool isEncrypted() const override { return m_predecessor.isEncrypted(); }
  void waitMessage(std::uint32_t milliseconds) override { m_predecessor.waitMessage(milliseconds); }
  void setTimeout(std::uint32_t milliseconds) override { m_predecessor.setTimeout(milliseconds); }

  // Bytes received from the predecessor and not yet delivered.
  std::size_t kept() const noexcept { return m_end - m_begin; }
  // With nothing kept, one receive of the predecessor into the kept bytes,
  // as a receive would make it (`time` its time); `time` 0 otherwise. So a
  // reader can look at what arrived before it takes any.
  void fill(std::int64_t& time);
  // The kept bytes, valid until the next receive or fill.
  const unsigned char* keptData() const noexcept { return m_buffer + m_begin; }
  // Takes the first `n` kept bytes (n <= kept()) as delivered.
  void consume(std::size_t n) noexcept { m_begin += n; }
  // With nothing kept, one receive of the predecessor straight into the
  // reader's own memory (`length` at most kCapacity), as fill would make it
  // into the kept bytes: a reader that knows where the bytes go saves their
  // copy. What it read beyond what it takes it gives back with keep().
  std::size_t receiveUnkept(void* data, std::size_t length, std::int64_t& time) {
    return m_predecessor.receive(data, length, time);
  }
  // With nothing kept, keeps the `n` bytes at `data` (n <= kCapacity), read
  // by receiveUnkept behind what the reader took, for the next receive.
  void keep(const void* data, std::size_t n) noexcept;

 private:
  std::size_t receiveFrom(void* data, std::size_t length, Mode mode, bool withMode, std::int64_t& time);

  Stream& m_predecessor;
  // Kept bytes are m_buffer[m_begin, m_end).
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
  unsigned char m_buffer[kCapacity];
};

}  // namespace Raw
}  // namespace Communication
