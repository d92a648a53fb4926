#pragma once
// Waits on state for the socket and thread tests, each bounded only to turn
// a fault into a failure instead of a hang:
//   currentThreadId   the kernel's id of the calling thread
//   waitUntilAsleep   until a thread of this process sleeps in the kernel
//   waitUntilBlocked  until a thread of this process sleeps inside one of
//                     the given system calls
//   waitForChild      until a child ended, killing it past the bound
//   waitUntilNoClient until no established loopback connection goes to a port
//   waitUntilAccepted until a listening port has no connection left to accept
//   Watchdog          runs an action unless disarmed within its bound

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

constexpr std::chrono::seconds kBound{10};

inline pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// True once the thread `tid` of this process sleeps in the kernel (state S
// or D), where a wait on a futex, a semaphore or a pipe puts it. False when
// it has not within `bound`, which only guards against a hang, or when the
// thread has ended.
inline bool waitUntilAsleep(pid_t tid, std::chrono::seconds bound = kBound) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(path);
    std::string stat;
    if (!std::getline(in, stat)) return false;  // the thread has ended
    // The state follows the name, which is in parentheses and may hold any
    // character: the last ')' ends it.
    const std::string::size_type close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size()) {
      const char state = stat[close + 2];
      if (state == 'S' || state == 'D') return true;
    }
    std::this_thread::yield();
  }
  return false;
}

// The system calls a receive blocks in, plain or timed.
inline std::vector<long> receiveCalls() {
  return {SYS_recvfrom, SYS_recvmsg, SYS_read, SYS_ppoll, SYS_pselect6,
#ifdef SYS_poll
          SYS_poll,
#endif
  };
}

// True once thread `tid` sleeps inside one of `calls`; a running or runnable
// thread shows no system call, so a match means it is blocked there.
inline bool waitUntilBlocked(pid_t tid, const std::vector<long>& calls,
                             std::chrono::steady_clock::duration bound = kBound) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(path);
    long number = -1;
    if (in >> number) {
      for (long c : calls)
        if (c == number) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Waits for child `pid` and stores its wait status; past `bound` kills it,
// reaps it and answers false.
inline bool waitForChild(pid_t pid, int& status, std::chrono::seconds bound = kBound) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool ended = true;
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, static_cast<int>(bound.count() * 1000));
    } while (rc < 0 && errno == EINTR);
    ended = rc != 0;
    if (!ended) (void)::kill(pid, SIGKILL);  // reaped below; the kill cannot fail for our own unreaped child
    (void)::close(pidfd);                    // a descriptor only read from: nothing to lose
  }
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return ended;
}

// True once no IPv4 connection in state ESTABLISHED has `port` as its remote
// port: every client socket to that port has seen its peer's reset (a reset
// socket leaves the table at once) or was closed.
inline bool waitUntilNoClient(std::uint16_t port, std::chrono::steady_clock::duration bound = kBound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the heading
    bool found = false;
    while (!found && std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      if (!(fields >> slot >> local >> remote >> state)) continue;
      const std::size_t colon = remote.find(':');
      if (colon == std::string::npos) continue;
      found = std::stoul(remote.substr(colon + 1), nullptr, 16) == port && state == "01";
    }
    if (!found) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// True once the IPv4 listener on `port` has no connection waiting in its
// accept queue (the table shows the queue's length as the receive queue).
inline bool waitUntilAccepted(std::uint16_t port, std::chrono::steady_clock::duration bound = kBound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the heading
    bool waiting = false;
    while (!waiting && std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues;
      if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
      const std::size_t colon = local.find(':');
      const std::size_t queueColon = queues.find(':');
      if (colon == std::string::npos || queueColon == std::string::npos || state != "0A") continue;
      waiting = std::stoul(local.substr(colon + 1), nullptr, 16) == port &&
                std::stoul(queues.substr(queueColon + 1), nullptr, 16) != 0;
    }
    if (!waiting) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Calls `onExpiry` on its own thread unless destroyed within `bound`: frees a
// call that would otherwise block for ever, so the test fails and ends.
class Watchdog {
 public:
  explicit Watchdog(std::function<void()> onExpiry, std::chrono::seconds bound = kBound)
      : m_thread([this, onExpiry, bound] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (!m_changed.wait_for(lock, bound, [this] { return m_disarmed; })) onExpiry();
        }) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_disarmed = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_disarmed = false;
  std::thread m_thread;
};

}  // namespace testsupport
