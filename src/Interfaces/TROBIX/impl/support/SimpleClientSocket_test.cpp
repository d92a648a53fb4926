#include "Interfaces/TROBIX/impl/support/SimpleClientSocket.hpp"

#include <poll.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/ChildProcess.hpp"
#include "testsupport/TestWaits.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

namespace Network {
namespace {

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

// A listening socket on a free loopback port; the test accepts by hand, as
// the kernel completes connects from the backlog.
class Listener {
 public:
  Listener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, ::bind(m_fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa));
    socklen_t len = sizeof sa;
    EXPECT_EQ(0, ::getsockname(m_fd, reinterpret_cast<struct sockaddr*>(&sa), &len));
    m_port = ntohs(sa.sin_port);
    EXPECT_EQ(0, ::listen(m_fd, 8));
  }
  ~Listener() { ::close(m_fd); }
  std::uint16_t port() const { return m_port; }
  int accept() { return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int m_fd;
  std::uint16_t m_port;
};

Address loopback(std::uint16_t port) { return Address(Address::PROT_ANYTCPIP, "127.0.0.1", port, &alloc()); }

struct Caught {
  int number = 0;
  std::string call;
  std::string host;
};

template <class F>
Caught caught(F f) {
  Caught c;
  try {
    f();
    c.number = -1;
  } catch (viz::exception& e) {
    c.number = e.error_no();
    c.call = e.get_msgarg_by_name("call");
    c.host = e.get_msgarg_by_name("host");
    e.mark_processed();
  }
  return c;
}

std::uint32_t optionMillis(int fd, int option) {
  struct timeval tv;
  socklen_t len = sizeof tv;
  EXPECT_EQ(0, getsockopt(fd, SOL_SOCKET, option, &tv, &len));
  return static_cast<std::uint32_t>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

TEST(SimpleClientSocket, ConnectRefusedWithAndWithoutTimeout) {
  const ::testsupport::RefusingPort refusing;
  const std::uint16_t port = refusing.port();
  ASSERT_NE(0, port);
  for (std::uint32_t timeout : {SimpleClientSocket::kNoTimeout, 10000u}) {
    SCOPED_TRACE(timeout);
    SimpleClientSocket s;
    Caught c = caught([&] { s.connect(loopback(port), timeout); });
    EXPECT_EQ(89006, c.number);
    EXPECT_EQ("connect", c.call);
    EXPECT_EQ("", c.host);  // no peer yet: no host text
    EXPECT_FALSE(s.isConnected());
  }
}

TEST(SimpleClientSocket, RefusesSecondConnectAndEmptyAddress) {
  Listener l;
  SimpleClientSocket s;
  EXPECT_EQ(89005, caught([&] { s.connect(Address(), 100); }).number);
  s.connect(loopback(l.port()), 10000);
  EXPECT_EQ(89004, caught([&] { s.connect(loopback(l.port()), 10000); }).number);
  viz::string peer(alloc());
  s.getRemoteAddress(peer);
  EXPECT_STREQ("127.0.0.1", peer.c_str());
  EXPECT_NE(0, fcntl(s.getHandle(), F_GETFD) & FD_CLOEXEC);  // not inherited by programs the host starts
  s.close();
  EXPECT_FALSE(s.isConnected());
}

TEST(SimpleClientSocket, PartialAndWholeReceive) {
  Listener l;
  SimpleClientSocket s;
  s.connect(loopback(l.port()), SimpleClientSocket::kNoTimeout);
  int peer = l.accept();
  ASSERT_GE(peer, 0);
  ASSERT_EQ(3, ::write(peer, "abc", 3));
  char buffer[16] = {};
  std::int64_t t = -1;
  // The rest goes out only once the partial receive returned the first part.
  std::promise<void> firstPartSeen;
  std::thread later([&, seen = firstPartSeen.get_future()] {
    seen.wait();
    EXPECT_EQ(4, ::send(peer, "defg", 4, MSG_NOSIGNAL));
  });
  std::size_t n = 0;
  // The receives wait without a time-out: one that does not return shows as
  // a test that does not end.
  EXPECT_EQ(-1, caught([&] { n = s.recv(buffer, sizeof buffer, true, t); }).number);
  firstPartSeen.set_value();
  EXPECT_EQ(3u, n);
  EXPECT_GE(t, 0);
  EXPECT_EQ(-1, caught([&] { n = s.recv(buffer + 3, 4, false, t); }).number);  // waits for the late bytes
  later.join();
  EXPECT_EQ(4u, n);
  EXPECT_EQ(std::string("abcdefg"), std::string(buffer, 7));
  ::close(peer);
  EXPECT_EQ(89008, caught([&] { s.recv(buffer, 1, false, t); }).number);
}

TEST(SimpleClientSocket, TimeoutBetweenPartialReadsClearsOptions) {
  Listener l;
  SimpleClientSocket s;
  s.connect(loopback(l.port()), 10000);
  int peer = l.accept();
  ASSERT_GE(peer, 0);
  const int fd = s.getHandle();
  ASSERT_GE(fd, 0);
  char buffer[8];
  std::int64_t t = 0;

  // After a partial read the receive waits again with the time left, not
  // with none and not with no wait at all: the rest, sent once it waits,
  // completes the read. The 30 s only guard against a hang.
  ASSERT_EQ(2, ::write(peer, "ab", 2));
  s.setTimeout(30000);
  const pid_t receiving = ::testsupport::currentThreadId();
  std::uint32_t waitingWith = 0;
  std::thread rest([&] {
    EXPECT_TRUE(::testsupport::waitUntilBlocked(receiving, ::testsupport::receiveCalls(),
                                                ::testsupport::exactly(static_cast<std::uintptr_t>(fd))));
    waitingWith = optionMillis(fd, SO_RCVTIMEO);
    EXPECT_EQ(6, ::send(peer, "cdefgh", 6, MSG_NOSIGNAL));
  });
  std::size_t n = 0;
  EXPECT_EQ(-1, caught([&] { n = s.recv(buffer, sizeof buffer, false, t); }).number);
  rest.join();
  EXPECT_EQ(8u, n);
  EXPECT_EQ("abcdefgh", std::string(buffer, sizeof buffer));
  EXPECT_GT(waitingWith, 0u);
  EXPECT_LE(waitingWith, 30000u);
  EXPECT_EQ(0u, optionMillis(fd, SO_RCVTIMEO));
  EXPECT_EQ(0u, optionMillis(fd, SO_SNDTIMEO));

  // The rest never comes: the time-out's own error ends the read, and the
  // options are cleared again.
  ASSERT_EQ(2, ::write(peer, "ab", 2));
  s.setTimeout(150);
  EXPECT_EQ(89009, caught([&] { s.recv(buffer, sizeof buffer, false, t); }).number);
  EXPECT_EQ(0u, optionMillis(fd, SO_RCVTIMEO));
  EXPECT_EQ(0u, optionMillis(fd, SO_SNDTIMEO));
  ::close(peer);
}

TEST(SimpleClientSocket, TimedSendToAPeerThatDoesNotReadTimesOut) {
  Listener l;
  SimpleClientSocket s;
  s.connect(loopback(l.port()), 10000);
  int peer = l.accept();
  s.setTimeout(200);
  std::vector<char> big(64 << 20, 'x');
  std::int64_t t = 0;
  // The peer never reads: only the time-out's error can end the send.
  EXPECT_EQ(89009, caught([&] { s.send(big.data(), big.size(), t); }).number);
  ::close(peer);
}

TEST(SimpleClientSocket, SystemCallFailureNamesThePeer) {
  Listener l;
  SimpleClientSocket s;
  s.connect(loopback(l.port()), 10000);
  try {
    s.systemCallFailed("recv", 104);
  } catch (viz::exception& e) {
    EXPECT_EQ(89006, e.error_no());
    EXPECT_EQ(" {127.0.0.1:" + std::to_string(l.port()) + "}", std::string(e.get_msgarg_by_name("host")));
    EXPECT_STREQ("104", e.get_msgarg_by_name("sysrc"));
    e.mark_processed();
  }
}

// Sends `total` bytes in `count` buffers of growing size while the peer reads
// slowly, so the gathered write comes back partial several times; one
// buffer alone is the 3 MB one.
TEST(SimpleClientSocket, GatheredSendSurvivesPartialWrites) {
  for (int count : {1, 3, 70, 1500}) {
    SCOPED_TRACE(count);
    Listener l;
    SimpleClientSocket s;
    s.connect(loopback(l.port()), 10000);
    int peer = l.accept();
    std::vector<std::vector<char>> data;
    std::vector<struct iovec> iov;
    std::string expected;
    for (int i = 0; i < count; ++i) {
      data.emplace_back(static_cast<std::size_t>((i * 7919) % 9000 + (i % 5 == 0 ? 0 : 1)), static_cast<char>('a' + i % 26));
      if (i == 1 || count == 1) data.back().assign(3 << 20, 'Z');
      expected.append(data.back().begin(), data.back().end());
    }
    for (auto& d : data) iov.push_back({d.data(), d.size()});
    const std::vector<struct iovec> before = iov;
    std::string got;
    std::thread reader([&] {
      char chunk[65536];
      while (got.size() < expected.size()) {
        ssize_t n = ::read(peer, chunk, sizeof chunk);
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
      }
    });
    std::int64_t t = 0;
    s.sendv(iov.data(), static_cast<int>(iov.size()), t);
    reader.join();
    EXPECT_TRUE(got == expected);
    for (std::size_t i = 0; i < iov.size(); ++i) {
      EXPECT_EQ(before[i].iov_base, iov[i].iov_base);
      EXPECT_EQ(before[i].iov_len, iov[i].iov_len);
    }
    ::close(peer);
  }
}

// A reset peer gives the send error and never SIGPIPE, for the plain send
// and the gathered one of one piece or two; run in a child with SIGPIPE at
// its default disposition.
TEST(SimpleClientSocket, ResetPeerFailsTheSendWithoutSignal) {
  for (int gathered : {0, 1, 2}) {
    SCOPED_TRACE(gathered);
    Listener l;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGPIPE, SIG_DFL);
      int rc = 1;
      try {
        SimpleClientSocket s;
        s.connect(loopback(l.port()), 10000);
        int peer = l.accept();
        if (peer < 0) _exit(5);
        struct linger lg = {1, 0};
        if (setsockopt(peer, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0) _exit(6);
        ::close(peer);
        // The reset has arrived once the socket reports the hang-up.
        struct pollfd hangup = {s.getHandle(), POLLIN, 0};
        if (::poll(&hangup, 1, 10000) != 1) _exit(4);
        char data[4096] = {};
        struct iovec iov[2] = {{data, 100}, {data, sizeof data}};
        std::int64_t t = 0;
        for (int i = 0; i < 10; ++i) {
          if (gathered != 0)
            s.sendv(iov, gathered, t);
          else
            s.send(data, sizeof data, t);
        }
      } catch (viz::exception& e) {
        rc = e.error_no() == 89006 ? 0 : 2;
        e.mark_processed();
      }
      _exit(rc);
    }
    int status = 0;
    ASSERT_TRUE(::testsupport::waitForChildStatus(child, status)) << "the child hung";
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status));
  }
}

// A process holding more descriptors than a select() set can name still
// connects with a time limit (the wait then meets a handle above 2,000).
// Run in a child: the descriptors and the raised limit stay there.
TEST(SimpleClientSocket, ConnectsFromAProcessHoldingThousandsOfDescriptors) {
  constexpr int kHeld = 2000;
  struct rlimit limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < static_cast<rlim_t>(kHeld + 64))
    GTEST_SKIP() << "the hard descriptor limit " << limit.rlim_max << " is below " << kHeld + 64;
  Listener l;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit raised = limit;
    raised.rlim_cur = static_cast<rlim_t>(kHeld + 64);
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) _exit(3);
    for (int i = 0; i < kHeld; ++i)
      if (::open("/dev/null", O_RDONLY | O_CLOEXEC) < 0) _exit(4);
    int rc = 1;
    try {
      SimpleClientSocket s;
      s.connect(loopback(l.port()), 10000);
      rc = s.getHandle() >= kHeld ? 0 : 5;
    } catch (viz::exception& e) {
      e.mark_processed();
      rc = 2;
    }
    _exit(rc);
  }
  int status = 0;
  ASSERT_TRUE(::testsupport::waitForChildStatus(child, status)) << "the child hung";
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(SimpleClientSocket, ShutdownChannelWakesABlockedReceive) {
  Listener l;
  SimpleClientSocket s;
  s.connect(loopback(l.port()), 10000);
  int peer = l.accept();
  ASSERT_GE(peer, 0);
  const pid_t receiving = ::testsupport::currentThreadId();
  const int handle = s.getHandle();
  std::thread breaker([&] {
    EXPECT_TRUE(::testsupport::waitUntilBlocked(receiving, ::testsupport::receiveCalls(),
                                                ::testsupport::exactly(static_cast<std::uintptr_t>(handle))));
    s.abort();
    s.shutdownChannel();
  });
  char b[4];
  std::int64_t t = 0;
  // The receive waits without a time-out: one the shutdown does not wake
  // shows as a test that does not end.
  EXPECT_EQ(89008, caught([&] { s.recv(b, sizeof b, false, t); }).number);
  breaker.join();
  s.close();
  ::close(peer);
}

}  // namespace
}  // namespace Network
