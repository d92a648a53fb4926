#pragma once
// `Network::SimpleClientSocket`: a blocking TCP client socket with an
// optional connect time-out and an optional time-out per send or receive.
//
// One thread at a time connects, sends and receives. Another thread may call
// `abort` (an interrupted call then fails instead of being retried) or
// `shutdownChannel` (wakes a call blocked in the socket; the descriptor stays
// for the owner to close, so its number cannot be reused under the blocked
// call). Every failure throws a viz exception with a network error code
// (89001-89009); nothing is returned as a code. Sends never raise SIGPIPE:
// a reset peer gives the send error. The descriptor is close-on-exec.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/support/Address.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/string.hpp"

struct iovec;

namespace Network {

class SimpleClientSocket {
 public:
  static constexpr std::uint32_t kNoTimeout = 0xFFFFFFFFu;

  SimpleClientSocket();
  SimpleClientSocket(const SimpleClientSocket&) = delete;
  SimpleClientSocket& operator=(const SimpleClientSocket&) = delete;
  // Closes an open descriptor; errors are ignored.
  ~SimpleClientSocket();

  // Opens a stream socket and connects it to `remoteAddress`, waiting at most
  // `timeout` milliseconds (kNoTimeout: the system's own limit). Throws
  // ERR_NETWORK_SOCKET_ALREADY_CONNECTED, ERR_NETWORK_INVALID_REMOTE_ADDRESS,
  // ERR_NETWORK_CONNECT_TIMEOUT or ERR_NETWORK_SYSTEM_CALL_FAILED; after a
  // failure the socket is closed and may be connected again.
  void connect(const Address& remoteAddress, std::uint32_t timeout);
  // Closes the descriptor when open; the addresses stay.
  void close() noexcept;
  bool isConnected() const noexcept { return m_handle.load(std::memory_order_acquire) != -1; }
  // The descriptor, -1 when closed; for socket options the class does not set.
  int getHandle() const noexcept { return m_handle.load(std::memory_order_acquire); }

  // Reads into `buffer`: with `allowPartial` returns after the first read,
  // else only when `size` bytes arrived. Honours `m_timeout`. A peer close
  // throws ERR_NETWORK_SOCKET_SHUTDOWN. `receivetime` gets the microseconds
  // spent inside the system calls.
  std::size_t recv(void* buffer, std::size_t size, bool allowPartial, std::int64_t& receivetime) {
    if (allowPartial && m_timeout == kNoTimeout) return recvSome(buffer, size, receivetime);
    return recvUnderOptions(buffer, size, allowPartial, receivetime);
  }
  // Writes all `size` bytes, honouring `m_timeout`; a send that cannot finish
  // in time throws ERR_NETWORK_CONNECT_TIMEOUT.
  void send(const void* buffer, std::size_t size, std::int64_t& sendtime);
  // Writes all buffers in order; the caller's array stays unchanged.
  void sendv(const struct iovec* buffers, int count, std::int64_t& sendtime);
  // sendv of the one buffer `data`, `size` bytes: the usual request.
  void sendPiece(const void* data, std::size_t size, std::int64_t& sendtime);

  void setKeepAlive();
  void setSendTimeout(std::uint32_t milliseconds);
  void setReceiveTimeout(std::uint32_t milliseconds);
  void disableTimeouts();

  // Time-out of the following sends and receives, in milliseconds.
  void setTimeout(std::uint32_t milliseconds) noexcept { m_timeout = milliseconds; }
  std::uint32_t getTimeout() const noexcept { return m_timeout; }
  // Any thread: makes an interrupted call fail instead of being retried.
  void abort() noexcept { m_aborted.store(true, std::memory_order_release); }
  // Any thread: ends a call blocked on the socket (and every later one)
  // without releasing the descriptor.
  void shutdownChannel() noexcept;

  // The peer's numeric address; empty without one.
  void getRemoteAddress(viz::string& out) const;
  // The peer's canonical name, else that of the last connect attempt.
  void getRemoteCanonicalAddress(viz::string& out) const;
  const Address& getConnectAddress() const noexcept { return m_connectAddress; }

  // Throws ERR_NETWORK_SYSTEM_CALL_FAILED for `call`; `sysrc` 0 takes the
  // thread's last system error.
  [[noreturn]] void systemCallFailed(const char* call, int sysrc) const;

 private:
  // The usual read of a reply, after the first read without time-out: no
  // socket option to set or clear around it.
  std::size_t recvSome(void* buffer, std::size_t size, std::int64_t& receivetime);
  // Any other.
  std::size_t recvUnderOptions(void* buffer, std::size_t size, bool allowPartial, std::int64_t& receivetime);
  // One recv: the count read (> 0), or 0 when it is to be made again (a
  // time-out's EAGAIN, an interrupt without abort); throws for a peer close
  // or a failure. Adds its time to `receivetime`.
  // In line in each of the two loops above.
  inline __attribute__((always_inline)) std::size_t readOnce(int handle, void* position, std::size_t remaining,
                                                             std::int64_t& receivetime);
  void closeAfterFailure() noexcept;
  void disableTimeoutsQuietly() noexcept;
  [[noreturn]] void throwTimeout() const;
  // Apart from the reads, which then keep no exception on their frame.
  [[noreturn]] __attribute__((noinline, cold)) static void peerClosed();

  // Written by the owning thread; read by shutdownChannel on any thread.
  std::atomic<int> m_handle;
  Address m_localAddress;
  Address m_remoteAddress;
  Address m_connectAddress;
  // Set by other threads; read after an interrupted call.
  std::atomic<bool> m_aborted;
  std::uint32_t m_timeout;
  viz::allocator::handle m_allocator;
};

// Writes `size` bytes once without SIGPIPE: retries after EINTR unless
// `aborted` is set, and after EAGAIN or ENOMEM (after a zero sleep) when
// `retryWouldBlock`. Returns the count written or -1.
long safe_write(int handle, const void* data, std::size_t size, const std::atomic<bool>& aborted,
                bool retryWouldBlock = true);

}  // namespace Network
