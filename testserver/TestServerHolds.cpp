// Held requests, the session commands that release them, and gathered
// statements.
#include <sys/socket.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "TestServer.hpp"
#include "TestServerSession.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace TestServer {

namespace P = Communication::Protocol;

namespace {

const char kCancelCommand[] = "ALTER SYSTEM CANCEL SESSION '";
const char kDisconnectCommand[] = "ALTER SYSTEM DISCONNECT SESSION '";
// Session::released uses 0 for "no answer yet", so these start at 1. holdRequest itself picks
// kStopped when the server stops before an answer came.
enum Released { kCancelled = 1, kDisconnected = 2, kStopped = 3, kGoesOn = 4 };

}  // namespace

void Server::holdNextStatement() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_holdNext = true;
}

// Arms a hold for one request of this type; -1 means none is armed. It is separate from
// m_holdNext, and holdRequest uses up at most one of the two per request.
void Server::holdNextRequest(int messageType) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_holdType = messageType;
}

std::size_t Server::releaseHeld() {
  std::size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A hold no request took yet would catch a later test's request.
    m_holdNext = false;
    m_holdType = -1;
    for (auto& entry : m_sessions) {
      Session* s = entry.second.get();
      // A session that already has an answer but has not woken yet is neither overwritten nor
      // counted.
      if (!s->held || s->released != 0) continue;
      s->released = kGoesOn;
      ++count;
    }
  }
  m_changed.notify_all();
  return count;
}

// Blocks until some session has the given flag set, and returns its key in m_sessions, which is
// not the connectionId. The loop does not break, so the last match in iteration order wins. The
// result is -1 if the server stops with no match.
int Server::waitForSessionWith(bool Session::*state) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  int index = -1;
  m_changed.wait(lock, [&] {
    for (const auto& entry : m_sessions)
      if ((*entry.second).*state) index = static_cast<int>(entry.first);
    return index >= 0 || m_stopping;
  });
  return index;
}

int Server::waitForHeld() const { return waitForSessionWith(&Session::held); }

int Server::waitForRunning() const { return waitForSessionWith(&Session::running); }

std::vector<std::string> Server::sessionCommands() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sessionCommands;
}

// Returns false for anything but the two session commands, leaving reply untouched so that the
// request can be handled otherwise. It takes m_mutex itself, so the caller must not hold it.
bool Server::sessionCommandReply(Session& session, const Bytes& request, Bytes& reply) {
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(const_cast<unsigned char*>(request.data())));
  P::Part part = packet.getFirstSegment().FindPart(P::PartKind_Command);
  if (!part.isValid() || part.getReadData() == nullptr) return false;
  const std::string command(reinterpret_cast<const char*>(part.getReadData()),
                            static_cast<std::size_t>(part.getLength()));
  const bool cancel = command.compare(0, sizeof kCancelCommand - 1, kCancelCommand) == 0;
  if (!cancel && command.compare(0, sizeof kDisconnectCommand - 1, kDisconnectCommand) != 0) return false;
  const std::size_t at = cancel ? sizeof kCancelCommand - 1 : sizeof kDisconnectCommand - 1;
  const std::size_t end = command.find('\'', at);
  const std::string digits = command.substr(at, end == std::string::npos ? std::string::npos : end - at);
  // The closing quote must be the last character: '12' gives 12, while a missing quote or trailing
  // text gives -1. At most nine digits keeps stoi within int, since 999999999 fits.
  const bool wellFormed = end == command.size() - 1 && !digits.empty() && digits.size() < 10 &&
                          digits.find_first_not_of("0123456789") == std::string::npos;
  const int id = wellFormed ? std::stoi(digits) : -1;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorded as the requests are: a server left running keeps none.
    if (m_options.recordRequests) m_sessionCommands.push_back(command);
    for (auto& entry : m_sessions) {
      Session* s = entry.second.get();
      // A session cannot name itself: its own id gets the same error as an unknown one.
      if (s == &session || s->connectionId != id || !s->connected || id <= 0) continue;
      found = true;
      // Cancelling an idle session changes nothing but still counts as found, so the sender gets
      // an empty reply and no error.
      if (cancel) {
        if (s->held) {
          s->released = kCancelled;
        } else if (s->running) {
          // The statement stops at its next step; it rolls back.
          s->cancel = true;
        }
      } else {
        s->released = kDisconnected;
        // A statement that runs stops, and the session's end rolls its
        // transaction back.
        if (s->running) s->cancel = true;
        // shutdown ends blocked reads and writes but keeps the descriptor open, so its number
        // cannot be reused while the session's thread still has it.
        if (s->fd >= 0) ::shutdown(s->fd, SHUT_RDWR);
      }
    }
    m_changed.notify_all();
  }
  const int packetCount = requestPacketCount(request);
  reply = found ? emptyReply(session.sessionId, packetCount)
                : errorReply(session.sessionId, packetCount, 7, "HY000", "invalid session id: " + digits);
  return true;
}

// Blocks the session's thread while its request is held. False means the request should now be
// executed normally; true means it is finished, with either a reply or an empty one and
// session.closing set.
bool Server::holdRequest(Session& session, const Bytes& request, Bytes& reply) {
  const int messageType = messageTypeOf(request);
  const bool statement = messageType == P::MessageType_ExecuteDirect || messageType == P::MessageType_Execute ||
                         messageType == P::MessageType_Prepare;
  int released = 0;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The hold is used up under the lock, so two sessions arriving together cannot both take it. A
    // statement that takes m_holdNext leaves m_holdType armed, even if its type matches.
    if (statement && m_holdNext) {
      m_holdNext = false;
    } else if (messageType == m_holdType) {
      m_holdType = -1;
    } else {
      return false;
    }
    session.held = true;
    session.released = 0;
    // Wakes waitForHeld, which shares this condition variable with the wait below.
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return session.released != 0 || m_stopping; });
    // An answer already given wins over a server stop that happens at the same time.
    released = session.released != 0 ? session.released : static_cast<int>(kStopped);
    session.held = false;
    session.released = 0;
  }
  if (released == kGoesOn) return false;
  if (released == kCancelled && session.sql) {
    // As for a statement stopped while it runs, the transaction goes.
    reply = session.sql->cancelled(request, session.sessionId);
    return true;
  }
  // Reached on disconnect, on server stop, and on a cancel when the session has no sql object.
  session.closing = true;
  dropSql(session);
  reply.clear();
  return true;
}

// Sets up a meeting point for the next count statements. With 3, the first two wait in
// gatherStatement, the third releases them, and a fourth passes straight through because no places
// are left.
void Server::gatherNextStatements(std::size_t count, unsigned /*ms*/) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_gatherWanted = count;
  m_gatherPlaces = count;
  m_gatherArrived = 0;
  m_gathered = 0;
}

std::size_t Server::gatheredStatements() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_gathered;
}

void Server::gatherStatement() {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_gatherPlaces == 0) return;
  --m_gatherPlaces;
  ++m_gatherArrived;
  m_changed.notify_all();
  m_changed.wait(lock, [&] { return m_gatherArrived >= m_gatherWanted || m_stopping; });
  // The first statement to be answered records how many had arrived.
  if (m_gathered == 0) m_gathered = m_gatherArrived;
}

std::size_t Server::requestCount(int messageType) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_requestCounts.find(messageType);
  return it == m_requestCounts.end() ? 0 : it->second;
}

}  // namespace TestServer
