#pragma once
// `Communication::Raw::Stream`: the byte stream under a session. The socket
// adapter (ClientSocket.hpp) and the TLS filter implement it; the session
// writes requests into it and reads replies out of it.
//
// Failures throw viz exceptions. Times are microseconds spent inside system
// calls. One thread at a time uses a stream. The order of the virtual
// operations is part of the interface.

#include <cstddef>
#include <cstdint>

struct iovec;

namespace Communication {
namespace Raw {

class Stream {
 public:
  enum Mode { ModeBlocking = 0, ModeNonBlocking = 1 };

  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  virtual ~Stream() = default;

  // Completes the stream's own connection (for the TLS filter: the handshake).
  virtual void connect() = 0;
  // Server side; not used by the client.
  virtual void accept(const void* data, std::size_t length) = 0;
  // Writes all bytes; returns `length`.
  virtual std::size_t send(const void* data, std::size_t length, std::int64_t& time) = 0;
  // Writes all buffers in order; returns the sum of their lengths.
  virtual std::size_t send(const struct iovec* buffers, int count, std::int64_t& time) = 0;
  // Reads at least one byte and at most `length`; returns the count.
  virtual std::size_t receive(void* data, std::size_t length, std::int64_t& time) = 0;
  virtual std::size_t receive(void* data, std::size_t length, Mode mode, std::int64_t& time) = 0;
  virtual void shutdown() = 0;
  virtual Mode getMode() const = 0;
  virtual bool isEncrypted() const = 0;
  virtual void waitMessage(std::uint32_t milliseconds) = 0;
  // Time-out of the following calls in milliseconds, 0xFFFFFFFF for none.
  // This base version does nothing.
  virtual void setTimeout(std::uint32_t milliseconds) { (void)milliseconds; }
};

}  // namespace Raw
}  // namespace Communication
