// Sessions over their lifetime: accepting them (and refusing the one a full
// descriptor table or a thread that cannot start leaves unserved), handing
// back an ended session's socket, thread and memory at once, stopping them
// all, and what the server tells of a session by its index.
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "TestServer.hpp"
#include "TestServerSession.hpp"

namespace TestServer {

namespace {

// From this size on a session's requests may leave free memory in the heap
// that the process keeps (the executable asks malloc to keep what is freed,
// for speed); the session's end gives it back to the system.
constexpr std::size_t kTrimAfterRequest = std::size_t{1} << 20;

// Closes an accepted socket with a reset: the client learns at once that
// it was refused rather than waiting for an answer.
void refuse(int fd) {
  struct linger lg = {1, 0};
  // A refused connection closes either way; the reset only makes it quick.
  (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  (void)::close(fd);
}

bool outOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

void Server::stopSessions() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_listeners.empty() && m_acceptors.empty()) return;
    m_stopping = true;
    for (int l : m_listeners)
      if (l >= 0) ::shutdown(l, SHUT_RDWR);
    for (auto& s : m_sessions) {
      if (s.second->fd >= 0) ::shutdown(s.second->fd, SHUT_RDWR);
      // A closed socket does not stop a statement that runs for minutes
      // without reading or writing it: stopped as a cancel stops it, so that
      // the join below does not wait for it to finish.
      s.second->cancel = true;
    }
  }
  m_changed.notify_all();
  for (std::thread& t : m_acceptors)
    if (t.joinable()) t.join();
  m_acceptors.clear();
  // No session starts any more: the reaper ends once it joined every one.
  if (m_reaper.joinable()) m_reaper.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  for (int l : m_listeners)
    if (l >= 0) ::close(l);
  m_listeners.clear();
  for (int h : m_portHolders)
    if (h >= 0) ::close(h);
  m_portHolders.clear();
}

void Server::acceptLoop(std::size_t volume) {
  const int listener = m_listeners[volume];
  // Kept open for the moment the descriptor table is full: closed, it makes
  // room to accept the one connection that cannot be served and refuse it,
  // so that its client hears at once and the next one is accepted again.
  int reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    int error = errno;
    if (fd < 0 && outOfDescriptors(error)) {
      // A full table fails the accept whether or not a client waits: wait
      // for one (a stop wakes this too), then try again, as sessions may
      // have ended meanwhile.
      struct pollfd wait = {listener, POLLIN, 0};
      // A failed poll leaves the accept below to tell what is wrong.
      (void)::poll(&wait, 1, -1);
      fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      error = errno;
      if (fd < 0 && outOfDescriptors(error) && reserve >= 0) {
        (void)::close(reserve);  // /dev/null, read never
        fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) refuse(fd);
        fd = -1;
        reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      }
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stopping) {
      if (fd >= 0) ::close(fd);
      break;
    }
    if (fd < 0) {
      if (error == EINTR || error == ECONNABORTED || outOfDescriptors(error)) {
        if (reserve < 0 && outOfDescriptors(error)) {
          // Nothing left to refuse with: try again once a session has given
          // its descriptors back, rather than spin or stop listening. With no
          // session open the table is not full of the server's own: the
          // next accept waits for a client (its poll) as ever.
          const std::size_t live = m_liveSessions;
          if (live > 0) m_changed.wait(lock, [&] { return m_liveSessions < live || m_stopping; });
          lock.unlock();
          reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        continue;
      }
      break;
    }
    const int on = 1;
    // Only latency: a session without it still works.
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::size_t index = m_sessionsAccepted;
    try {
      std::unique_ptr<Session> made(new Session);
      Session& session = *made;
      session.index = index;
      session.fd = fd;
      session.volume = volume;
      m_sessions.emplace(index, std::move(made));
      try {
        session.thread = std::thread([this, &session] { runSession(session); });
      } catch (...) {
        m_sessions.erase(index);
        throw;
      }
    } catch (const std::system_error&) {
      // No thread for this client (address space or threads used up): it
      // alone is refused.
      refuse(fd);
      continue;
    } catch (const std::bad_alloc&) {
      refuse(fd);
      continue;
    }
    ++m_sessionsAccepted;
    ++m_liveSessions;
    m_changed.notify_all();
  }
  if (reserve >= 0) (void)::close(reserve);  // /dev/null
}

void Server::runSession(Session& session) {
  bool reset = false;
  try {
    reset = serve(session);
  } catch (const std::exception&) {
    // Memory used up while serving (the address space capped): this session
    // ends, rolled back; the server and the other sessions go on.
    endSession(session);
  }
  session.logon.reset();
  std::lock_guard<std::mutex> lock(m_mutex);
  if (session.fd >= 0) {
    if (reset) {
      struct linger lg = {1, 0};
      // The fault asked for a reset; without it the client sees a close.
      (void)::setsockopt(session.fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    }
    (void)::close(session.fd);  // the session is over: nothing to flush
    session.fd = -1;
  }
  session.reset = reset;
  m_ended.push_back(session.index);
  m_changed.notify_all();
}

void Server::reapSessions() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [&] { return !m_ended.empty() || (m_stopping && m_liveSessions == 0); });
    if (m_ended.empty()) return;
    std::vector<std::size_t> ended;
    ended.swap(m_ended);
    std::vector<std::thread> threads;
    for (std::size_t index : ended) threads.push_back(std::move(m_sessions.at(index)->thread));
    lock.unlock();
    for (std::thread& t : threads) t.join();
    lock.lock();
    bool trim = false;
    for (std::size_t index : ended) {
      Session& session = *m_sessions.at(index);
      trim = trim || session.largestRequest >= kTrimAfterRequest || session.largestReadAhead >= kTrimAfterRequest;
      if (!m_options.keepEndedSessions) m_sessions.erase(index);
    }
    if (trim) {
      lock.unlock();
      // Whether anything could be given back does not matter.
      (void)malloc_trim(0);
      lock.lock();
    }
    // Counted as gone once all of it is given back, so that waitForIdle
    // sees the server as it stays.
    m_liveSessions -= ended.size();
    m_changed.notify_all();
  }
}

void Server::waitForIdle() const {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [&] { return m_liveSessions == 0 || m_stopping; });
}

Server::Session* Server::sessionAt(std::size_t index) const {
  const auto it = m_sessions.find(index);
  return it == m_sessions.end() ? nullptr : it->second.get();
}

void Server::setNextReplyFlags(std::size_t session, const ReplyFlags& flags) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Session* s = sessionAt(session);
  if (s == nullptr) return;
  s->nextFlags = flags;
  s->hasNextFlags = true;
}

std::size_t Server::volumeOf(std::size_t session) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Session* s = sessionAt(session);
  return s != nullptr ? s->volume : 0;
}

std::uint64_t Server::sessionIdOf(std::size_t session) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Session* s = sessionAt(session);
  return s != nullptr ? s->sessionId : 0;
}

bool Server::connected(std::size_t session) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Session* s = sessionAt(session);
  return s != nullptr && s->connected;
}

int Server::connectionIdOf(std::size_t session) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Session* s = sessionAt(session);
  return s != nullptr ? s->connectionId : 0;
}

std::size_t Server::sessionCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sessionsAccepted;
}

Bytes Server::initialRequest(std::size_t session) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Session* s = sessionAt(session);
  return s != nullptr ? s->initial : Bytes();
}

std::string Server::tlsError(std::size_t session) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Session* s = sessionAt(session);
  return s != nullptr ? s->tlsError : std::string();
}

std::vector<Bytes> Server::requests(std::size_t session) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Session* s = sessionAt(session);
  return s != nullptr ? s->requests : std::vector<Bytes>();
}

std::size_t Server::requestCountOf(std::size_t session) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Session* s = sessionAt(session);
  return s != nullptr ? s->requests.size() : 0;
}

std::size_t Server::visitRequests(std::size_t session, std::size_t from,
                                  const std::function<void(const Bytes&)>& visit) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Session* s = sessionAt(session);
  if (s == nullptr) return 0;
  for (std::size_t i = from; i < s->requests.size(); ++i) visit(s->requests[i]);
  return s->requests.size();
}

bool Server::waitForSessions(std::size_t count) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [&] { return m_sessionsAccepted >= count || m_stopping; });
  return m_sessionsAccepted >= count;
}

bool Server::waitForRequests(std::size_t session, std::size_t count) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  const auto reached = [&] {
    const Session* s = sessionAt(session);
    return s != nullptr && s->requests.size() >= count;
  };
  m_changed.wait(lock, [&] { return reached() || m_stopping; });
  return reached();
}

bool Server::waitForReset(std::size_t session) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  const auto reset = [&] {
    const Session* s = sessionAt(session);
    return s != nullptr && s->reset;
  };
  m_changed.wait(lock, [&] { return reset() || m_stopping; });
  return reset();
}

bool Server::waitForSessionEnd(std::size_t session) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  // A session whose record went has ended.
  const auto ended = [&] {
    const Session* s = sessionAt(session);
    return session < m_sessionsAccepted && (s == nullptr || s->ended);
  };
  m_changed.wait(lock, [&] { return ended() || m_stopping; });
  return ended();
}

}  // namespace TestServer
