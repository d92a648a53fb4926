/*
 * Runs a blocking TCP connection on one descriptor kept in an atomic, from connect through reads
 * and writes to close. A connect with a time limit makes the descriptor non-blocking while it
 * waits and blocking again afterwards. Timed sends and receives fix one deadline per call, give
 * the kernel the time still left before each system call, and clear both socket time-outs on the
 * way out. The gathered writes look at neither the time-out nor the abort flag. Failed system
 * calls end in one function that throws with the call's name, the system error and the peer.
 */
#include "Interfaces/TROBIX/impl/support/SimpleClientSocket.hpp"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "BasisClient/Diagnose/SystemError.hpp"
#include "BasisClient/Execution/RunOnce.hpp"
#include "BasisClient/System/SysTime.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace Network {

namespace {

// Size of the array that sendv keeps on its stack for the rest of a partial write. It does not
// limit the caller's count: buffers beyond it are sent from the caller's own array afterwards.
constexpr int kMaxGatheredBuffers = 64;

// Wall-clock microseconds, used for the receivetime and sendtime figures; deadlines are taken from
// System::getSystemMilliTimeUTC instead.
std::int64_t nowMicros() noexcept {
  struct timeval tv;
  if (gettimeofday(&tv, nullptr) != 0) return 0;
  return static_cast<std::int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// The clock may step back between two readings.
std::int64_t elapsed(std::int64_t start, std::int64_t end) noexcept {
  if (end >= start) return end - start;
  if (start > 0 && end > 0) return (INT64_MAX - start) + end;
  return 0;
}

// Milliseconds until `deadline`; 0 once it is reached (the low 32 bits are
// compared too, as a remaining time of 0 would mean "no time-out" to the
// socket options).
std::uint32_t millisLeft(std::uint64_t deadline) noexcept {
  const std::uint64_t now = System::getSystemMilliTimeUTC();
  if (now > deadline || static_cast<std::uint32_t>(now) == static_cast<std::uint32_t>(deadline)) return 0;
  // Unsigned subtraction stays right when the low halves wrap: now ending in 0xFFFFFFF0 and a
  // deadline ending in 0x00000010 give 0x20, so 32 ms. This needs a deadline less than 2^32 ms
  // ahead.
  return static_cast<std::uint32_t>(deadline) - static_cast<std::uint32_t>(now);
}

// Turns milliseconds into the timeval the socket options take: 1500 becomes 1 s and 500000 us.
// kNoTimeout becomes a zero timeval, which the kernel reads as waiting without limit, so a caller
// with no time left must not pass 0 here.
void setTimeoutOption(int handle, int option, std::uint32_t milliseconds, const SimpleClientSocket& socket,
                      const char* call) {
  struct timeval tv;
  if (milliseconds == SimpleClientSocket::kNoTimeout) {
    tv.tv_sec = 0, tv.tv_usec = 0;
  } else {
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
  }
  if (setsockopt(handle, SOL_SOCKET, option, &tv, sizeof tv) != 0) socket.systemCallFailed(call, 0);
}

}  // namespace

long safe_write(int handle, const void* data, std::size_t size, const std::atomic<bool>& aborted,
                bool retryWouldBlock) {
  for (;;) {
    const ssize_t n = ::send(handle, data, size, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<long>(n);
    const int error = errno;
    // With a socket time-out set, EAGAIN means that the time ran out. A timed send therefore
    // passes retryWouldBlock as false and gets the error back instead of looping here.
    if ((error == EAGAIN || error == ENOMEM) && retryWouldBlock) {
      Execution::milliSleep(0);
      errno = error;
      continue;
    }
    // The acquire load pairs with the release store in abort, so a signal sent after abort ends
    // the call with EINTR.
    if (error == EINTR && !aborted.load(std::memory_order_acquire)) continue;
    errno = error;
    return -1;
  }
}

SimpleClientSocket::SimpleClientSocket()
    : m_handle(-1),
      m_aborted(false),
      m_timeout(kNoTimeout),
      m_allocator(viz::allocator::global_allocator().createSubAllocator("SimpleClientSocket", viz::TC_OTHER)) {}

SimpleClientSocket::~SimpleClientSocket() { close(); }

void SimpleClientSocket::close() noexcept {
  // The exchange hands the descriptor to one caller. A second close finds -1 and does not touch a
  // number the system may have given out again.
  const int handle = m_handle.exchange(-1, std::memory_order_acq_rel);
  if (handle != -1) ::close(handle);
}

// For failures whose error is still in errno: ::close may overwrite it, and the
// systemCallFailed(call, 0) that follows has to report the first error.
void SimpleClientSocket::closeAfterFailure() noexcept {
  const int error = errno;
  close();
  errno = error;
}

void SimpleClientSocket::shutdownChannel() noexcept {
  const int handle = m_handle.load(std::memory_order_acquire);
  // A recv blocked in readOnce then returns 0 and ends in peerClosed, just as if the peer had
  // closed.
  if (handle != -1) ::shutdown(handle, SHUT_RDWR);
}

void SimpleClientSocket::peerClosed() {
  viz::runtime_error e(__FILE__, __LINE__, ERR_NETWORK_SOCKET_SHUTDOWN);
  viz::tThrow(e);
}

// Sends and receives share the error number of a connect time-out. The argument is the whole limit
// set by setTimeout, not the time that was left.
void SimpleClientSocket::throwTimeout() const {
  viz::runtime_error e(__FILE__, __LINE__, ERR_NETWORK_CONNECT_TIMEOUT);
  e << viz::message_argument<int>("timeout", static_cast<int>(m_timeout));
  viz::tThrow(e);
}

void SimpleClientSocket::connect(const Address& remoteAddress, std::uint32_t timeout) {
  if (isConnected()) {
    viz::runtime_error e(__FILE__, __LINE__, ERR_NETWORK_SOCKET_ALREADY_CONNECTED);
    viz::tThrow(e);
  }
  if (remoteAddress.isEmpty()) {
    viz::runtime_error e(__FILE__, __LINE__, ERR_NETWORK_INVALID_REMOTE_ADDRESS);
    viz::tThrow(e);
  }
  // Kept before the attempt, so that getRemoteCanonicalAddress can name the target even when the
  // connect fails.
  m_connectAddress = remoteAddress;
  const Address::AddrInfo& target = *remoteAddress.getAddrInfo();
  const int handle = ::socket(remoteAddress.getFamily(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle == -1) systemCallFailed("socket", 0);
  // Must come before setKeepAlive, which takes the descriptor from m_handle; from here on
  // shutdownChannel can reach it too.
  m_handle.store(handle, std::memory_order_release);
  try {
    setKeepAlive();
  } catch (...) {
    close();
    throw;
  }

  int flags = 0;
  const bool timed = timeout != kNoTimeout;
  if (timed) {
    flags = fcntl(handle, F_GETFL);
    if (flags == -1) {
      closeAfterFailure();
      systemCallFailed("fcntl(F_GETFL)", 0);
    }
    if (fcntl(handle, F_SETFL, flags | O_NONBLOCK) == -1) {
      closeAfterFailure();
      systemCallFailed("fcntl(F_SETFL, O_NONBLOCK)", 0);
    }
  }

  bool waited = false;
  if (::connect(handle, target.m_pAddress, static_cast<socklen_t>(target.m_Size)) != 0) {
    const int error = errno;
    // After EINTR the kernel goes on connecting, and a second ::connect would report that an
    // attempt is already running. It is awaited like EINPROGRESS, even without a time limit.
    if (!(error == EINTR || (error == EINPROGRESS && timed))) {
      close();
      systemCallFailed("connect", error);
    }
    waited = true;
    // poll, not select: a process may hold more descriptors than a select
    // set can name, and the new one is then beyond it. A signal does not
    // restart the wait's whole time.
    const std::uint64_t deadline = System::getSystemMilliTimeUTC() + (timed ? timeout : 0);
    int ready;
    do {
      struct pollfd writable = {handle, POLLOUT, 0};
      int wait = -1;
      if (timed) {
        const std::uint32_t left = millisLeft(deadline);
        // poll takes an int and waits without limit on a negative one, so a longer rest is cut to
        // INT_MAX, about 24.8 days. With 0 left, poll still looks once, and a connection that is
        // ready by then counts.
        wait = left > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
      }
      ready = ::poll(&writable, 1, wait);
    } while (ready == -1 && errno == EINTR);
    if (ready == -1) {
      closeAfterFailure();
      systemCallFailed("connect", 0);
    }
    if (ready == 0) {
      close();
      viz::runtime_error e(__FILE__, __LINE__, ERR_NETWORK_CONNECT_TIMEOUT);
      e << viz::message_argument<int>("timeout", static_cast<int>(timeout));
      viz::tThrow(e);
    }
    // A socket turns writable when the connect fails as well as when it succeeds, so the outcome
    // is read from SO_ERROR. A refused connect gives ECONNREFUSED here; errno does not hold it,
    // hence the explicit argument below.
    int pending = 0;
    socklen_t length = sizeof pending;
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
      closeAfterFailure();
      systemCallFailed("connect", 0);
    }
    if (pending != 0) {
      close();
      systemCallFailed("connect", pending);
    }
  }
  // Back to blocking mode, which the send and receive loops rely on. After an interrupted connect
  // without a limit, flags is still 0, which leaves the new socket blocking as well.
  if (timed || waited) {
    if (fcntl(handle, F_SETFL, flags) == -1) {
      closeAfterFailure();
      systemCallFailed("fcntl(F_SETFL, O_BLOCK)", 0);
    }
  }
  try {
    // Set only once connected, as systemCallFailed names this address as the peer. If the copy
    // throws, the socket is closed, so a failed connect leaves none open.
    m_remoteAddress = remoteAddress;
  } catch (...) {
    close();
    throw;
  }
}

inline std::size_t SimpleClientSocket::readOnce(int handle, void* position, std::size_t remaining,
                                         std::int64_t& receivetime) {
  const std::int64_t start = nowMicros();
  // `remaining` must be above 0: a stream read of 0 bytes returns 0, which is taken below for the
  // peer's close.
  const ssize_t n = ::recv(handle, position, remaining, 0);
  // Read before the clock can change it; only a failure sets it.
  const int error = n < 0 ? errno : 0;
  receivetime += elapsed(start, nowMicros());
  if (n > 0) return static_cast<std::size_t>(n);
  if (n == 0) peerClosed();
  // Returning 0 sends the caller round its loop; recvUnderOptions checks its deadline there, so an
  // expired socket time-out becomes the time-out error on the next turn.
  if (error == EAGAIN || (error == EINTR && !m_aborted.load(std::memory_order_acquire))) return 0;
  systemCallFailed("recv", error);
}

std::size_t SimpleClientSocket::recvSome(void* buffer, std::size_t size, std::int64_t& receivetime) {
  receivetime = 0;
  // Forgets an earlier abort: only one made during this call can end it.
  m_aborted.store(false, std::memory_order_relaxed);
  const int handle = m_handle.load(std::memory_order_relaxed);
  for (;;) {
    const std::size_t n = readOnce(handle, buffer, size, receivetime);
    if (n > 0) return n;
  }
}

std::size_t SimpleClientSocket::recvUnderOptions(void* buffer, std::size_t size, bool allowPartial,
                                                 std::int64_t& receivetime) {
  receivetime = 0;
  m_aborted.store(false, std::memory_order_relaxed);
  const int handle = m_handle.load(std::memory_order_relaxed);
  char* position = static_cast<char*>(buffer);
  std::size_t remaining = size;
  const bool timed = m_timeout != kNoTimeout;
  // One deadline covers the whole call, not each read. With a limit of 30000 ms and a first part
  // after 10000 ms, the next read waits at most 20000 ms.
  const std::uint64_t deadline = timed ? System::getSystemMilliTimeUTC() + m_timeout : 0;
  try {
    for (;;) {
      if (timed) {
        const std::uint32_t left = millisLeft(deadline);
        if (left == 0) throwTimeout();
        setReceiveTimeout(left);
      }
      const std::size_t n = readOnce(handle, position, remaining, receivetime);
      if (n == 0) continue;
      if (allowPartial) {
        if (timed) disableTimeouts();
        return n;
      }
      position += n;
      remaining -= n;
      if (remaining == 0) {
        if (timed) disableTimeouts();
        return size;
      }
    }
  } catch (...) {
    // The options belong to the descriptor and would outlive this call, since an untimed one sets
    // none of its own.
    if (timed) disableTimeoutsQuietly();
    throw;
  }
}

void SimpleClientSocket::send(const void* buffer, std::size_t size, std::int64_t& sendtime) {
  sendtime = 0;
  m_aborted.store(false, std::memory_order_relaxed);
  const int handle = m_handle.load(std::memory_order_relaxed);
  const char* position = static_cast<const char*>(buffer);
  std::size_t remaining = size;
  const bool timed = m_timeout != kNoTimeout;
  const std::uint64_t deadline = timed ? System::getSystemMilliTimeUTC() + m_timeout : 0;
  try {
    while (remaining > 0) {
      if (timed) {
        // A send time-out of 0 would mean none: a passed deadline ends here.
        const std::uint32_t left = millisLeft(deadline);
        if (left == 0) throwTimeout();
        setSendTimeout(left);
      }
      const std::int64_t start = nowMicros();
      // May write only part; the next turn sends the rest with the time then left. If that runs
      // out, the exception does not say how many bytes had gone out.
      const long n = safe_write(handle, position, remaining, m_aborted, !timed);
      // Saved at once, because reading the clock may change errno.
      const int error = errno;
      sendtime += elapsed(start, nowMicros());
      if (n < 0) {
        if (timed && error == EAGAIN) throwTimeout();
        systemCallFailed("send", error);
      }
      position += n;
      remaining -= static_cast<std::size_t>(n);
    }
    if (timed) disableTimeouts();
  } catch (...) {
    if (timed) disableTimeoutsQuietly();
    throw;
  }
}

// Sends until everything is written, however long the peer takes: m_timeout is not applied, and an
// interrupted call is made again even after abort.
void SimpleClientSocket::sendPiece(const void* data, std::size_t size, std::int64_t& sendtime) {
  // Written as it is, with no message header to fill and no window to keep.
  sendtime = 0;
  const int handle = m_handle.load(std::memory_order_relaxed);
  const char* position = static_cast<const char*>(data);
  std::size_t total = size;
  while (total > 0) {
    const std::int64_t start = nowMicros();
    const ssize_t n = ::send(handle, position, total, MSG_NOSIGNAL);
    // As in recv.
    const int error = n < 0 ? errno : 0;
    sendtime += elapsed(start, nowMicros());
    if (n < 0) {
      if (error == EINTR) continue;
      // Reported under the same call name as in sendv, so the error does not depend on the number
      // of buffers.
      systemCallFailed("writev", error);
    }
    position += n;
    total -= static_cast<std::size_t>(n);
  }
}

void SimpleClientSocket::sendv(const struct iovec* buffers, int count, std::int64_t& sendtime) {
  if (count == 1 && buffers != nullptr) {
    sendPiece(buffers[0].iov_base, buffers[0].iov_len, sendtime);
    return;
  }
  sendtime = 0;
  if (count <= 0 || buffers == nullptr) return;
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += buffers[i].iov_len;
  if (total == 0) return;
  const int handle = m_handle.load(std::memory_order_relaxed);

  // After a partial write the rest continues from a private window of the
  // array, so the caller's descriptors stay unchanged.
  struct iovec copy[kMaxGatheredBuffers];
  struct iovec* window = nullptr;
  int windowLeft = 0;
  const struct iovec* source = buffers;
  int sourceLeft = count;
  while (total > 0) {
    struct msghdr message;
    std::memset(&message, 0, sizeof message);
    if (windowLeft > 0) {
      message.msg_iov = window;
      message.msg_iovlen = static_cast<std::size_t>(windowLeft);
    } else {
      message.msg_iov = const_cast<struct iovec*>(source);
      // The kernel refuses a message of more than IOV_MAX buffers. Where that is 1024, 1500
      // buffers take at least two calls.
      message.msg_iovlen = static_cast<std::size_t>(sourceLeft < IOV_MAX ? sourceLeft : IOV_MAX);
    }
    const std::int64_t start = nowMicros();
    const ssize_t n = ::sendmsg(handle, &message, MSG_NOSIGNAL);
    // As in recv.
    const int error = n < 0 ? errno : 0;
    sendtime += elapsed(start, nowMicros());
    if (n < 0) {
      if (error == EINTR) continue;
      systemCallFailed("writev", error);
    }
    std::size_t written = static_cast<std::size_t>(n);
    total -= written;
    if (windowLeft > 0) {
      // Drops the buffers that were sent in full. Empty ones go too, since 0 >= 0 holds, so the
      // window never starts with an empty buffer.
      while (windowLeft > 0 && written >= window->iov_len) {
        written -= window->iov_len;
        ++window;
        --windowLeft;
      }
      if (windowLeft > 0) {
        window->iov_base = static_cast<char*>(window->iov_base) + written;
        window->iov_len -= written;
      }
      continue;
    }
    while (sourceLeft > 0 && written >= source->iov_len) {
      written -= source->iov_len;
      ++source;
      --sourceLeft;
    }
    // The write ended inside a buffer. With lengths 100, 200 and 300 and 150 bytes written, the
    // first is dropped and 50 remain: the copy starts 50 bytes into the second with 150 to go,
    // followed by the third. A write ending exactly between two buffers needs no copy.
    if (written > 0 && sourceLeft > 0) {
      windowLeft = sourceLeft < kMaxGatheredBuffers ? sourceLeft : kMaxGatheredBuffers;
      std::memcpy(copy, source, sizeof(struct iovec) * static_cast<std::size_t>(windowLeft));
      copy[0].iov_base = static_cast<char*>(copy[0].iov_base) + written;
      copy[0].iov_len -= written;
      window = copy;
      // The copied buffers now belong to the window, and source points behind them. It is used
      // again once the window is empty, which keeps the bytes in order.
      source += windowLeft;
      sourceLeft -= windowLeft;
    }
  }
}

void SimpleClientSocket::setKeepAlive() {
  const int on = 1;
  if (setsockopt(m_handle.load(std::memory_order_relaxed), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
    systemCallFailed("setsockopt(SO_KEEPALIVE)", 0);
}

void SimpleClientSocket::setSendTimeout(std::uint32_t milliseconds) {
  setTimeoutOption(m_handle.load(std::memory_order_relaxed), SO_SNDTIMEO, milliseconds, *this,
                   "setsockopt(SO_SNDTIMEO)");
}

void SimpleClientSocket::setReceiveTimeout(std::uint32_t milliseconds) {
  setTimeoutOption(m_handle.load(std::memory_order_relaxed), SO_RCVTIMEO, milliseconds, *this,
                   "setsockopt(SO_RCVTIMEO)");
}

void SimpleClientSocket::disableTimeouts() {
  setSendTimeout(kNoTimeout);
  setReceiveTimeout(kNoTimeout);
}

// Called from catch blocks, where an exception leaving this function would take the place of the
// one being rethrown.
void SimpleClientSocket::disableTimeoutsQuietly() noexcept {
  try {
    disableTimeouts();
  } catch (viz::exception& e) {
    // The failure that is already on its way matters more.
    e.mark_processed();
  } catch (...) {
  }
}

void SimpleClientSocket::getRemoteAddress(viz::string& out) const {
  if (m_remoteAddress.isEmpty()) {
    out.clear();
    return;
  }
  m_remoteAddress.getAddressName(out);
}

void SimpleClientSocket::getRemoteCanonicalAddress(viz::string& out) const {
  if (!m_remoteAddress.isEmpty()) {
    // A false result empties `out`, so the caller gets either a name or nothing.
    if (!m_remoteAddress.getCanonicalName(out)) out.clear();
  } else if (!m_connectAddress.isEmpty()) {
    if (!m_connectAddress.getCanonicalName(out)) out.clear();
  } else {
    out.clear();
  }
}

void SimpleClientSocket::systemCallFailed(const char* call, int sysrc) const {
  // Comes first, as building the texts below may change the thread's last error. Callers that ran
  // other calls in between pass the error they saved.
  if (sysrc == 0) sysrc = Diagnose::getSystemError();
  viz::allocator& allocator = m_allocator.is_valid() ? *m_allocator : viz::allocator::global_allocator();
  viz::string host(allocator);
  viz::string address(allocator);
  getRemoteAddress(address);
  if (!address.empty()) {
    char port[8];
    std::snprintf(port, sizeof port, "%u", static_cast<unsigned>(m_remoteAddress.getPort()));
    host.append(" {").append(address).append(":").append(port).append("}");
  }
  viz::runtime_error e(__FILE__, __LINE__, ERR_NETWORK_SYSTEM_CALL_FAILED);
  e << viz::msgarg_sysrc(sysrc) << viz::msgarg_text("call", call) << viz::msgarg_text("host", host.c_str());
  viz::tThrow(e);
}

}  // namespace Network
