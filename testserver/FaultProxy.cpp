#include "FaultProxy.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "Socket.hpp"

namespace TestServer {

namespace {

constexpr std::size_t kHandshakeReplySize = 8;
constexpr std::size_t kHandshakeRequestSize = 14;
constexpr std::size_t kHeaderSize = 32;
// The message type is byte 13 of the first segment's header.
constexpr std::size_t kMessageTypeOffset = kHeaderSize + 13;
// A reply above this is not the test server's; the relay gives up.
constexpr std::uint32_t kMaxVarPart = 64u << 20;

std::uint32_t readU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// One whole reply packet from `fd`; false when the server went.
bool readPacket(int fd, std::vector<unsigned char>& packet) {
  packet.assign(kHeaderSize, 0);
  if (!readAll(fd, packet.data(), kHeaderSize)) return false;
  const std::uint32_t varPart = readU32(packet.data() + 12);
  if (varPart > kMaxVarPart) return false;
  packet.resize(kHeaderSize + varPart);
  return varPart == 0 || readAll(fd, packet.data() + kHeaderSize, varPart);
}

bool writePacket(int fd, const std::vector<unsigned char>& packet) {
  return writeAll(fd, packet.data(), packet.size());
}

}  // namespace

struct FaultProxy::Session {
  int client = -1;
  int server = -1;
  std::thread requests;
  std::thread replies;
  // The message types of the requests relayed and not yet answered, in
  // order (guarded by the proxy's mutex).
  std::deque<int> requestTypes;
  // The reply packets the server sent (guarded by the proxy's mutex).
  std::vector<std::vector<unsigned char>> repliesSeen;

  // Ends both directions; the relays' blocking reads return.
  void shutdown() const {
    if (client >= 0) ::shutdown(client, SHUT_RDWR);
    if (server >= 0) ::shutdown(server, SHUT_RDWR);
  }
};

FaultProxy::FaultProxy(std::uint16_t port, const Options& options) : m_targetPort(port), m_options(options) {}

FaultProxy::~FaultProxy() { stop(); }

const char* FaultProxy::nameOf(Damage damage) {
  switch (damage) {
    case Damage::Double:
      return "doubled reply";
    case Damage::FlipHeaderByte:
      return "flipped header byte";
    case Damage::Cut:
      return "cut reply";
  }
  return "";
}

bool FaultProxy::start() {
  std::uint16_t port = 0;
  m_listener = listenOnLoopback(false, port);
  if (m_listener < 0) return false;
  m_port = port;
  m_acceptor = std::thread([this] { acceptLoop(); });
  return true;
}

void FaultProxy::stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) return;
    m_stopping = true;
    if (m_listener >= 0) ::shutdown(m_listener, SHUT_RDWR);
    for (const auto& s : m_sessions) s->shutdown();
  }
  m_changed.notify_all();
  if (m_acceptor.joinable()) m_acceptor.join();
  // No session is added once the acceptor has ended.
  for (const auto& s : m_sessions) {
    if (s->requests.joinable()) s->requests.join();
    if (s->replies.joinable()) s->replies.join();
    if (s->client >= 0) ::close(s->client);
    if (s->server >= 0) ::close(s->server);
  }
  if (m_listener >= 0) ::close(m_listener);
  m_listener = -1;
}

std::string FaultProxy::location() const { return "127.0.0.1:" + std::to_string(m_port); }

std::vector<FaultProxy::Applied> FaultProxy::applied() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_applied;
}

std::vector<std::vector<unsigned char>> FaultProxy::replies(std::size_t session) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return session < m_sessions.size() ? m_sessions[session]->repliesSeen : std::vector<std::vector<unsigned char>>();
}

bool FaultProxy::waitForDamages(std::size_t count) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [&] { return m_applied.size() >= count || m_stopping; });
  return m_applied.size() >= count;
}

FaultProxy::Applied FaultProxy::planFor(std::size_t session) const {
  std::mt19937_64 random(m_options.seed * 0x9E3779B97F4A7C15ull + session);
  const std::size_t span = m_options.lastReply >= m_options.firstReply ? m_options.lastReply - m_options.firstReply + 1 : 1;
  Applied plan;
  plan.session = session;
  plan.reply = m_options.firstReply + static_cast<std::size_t>(random() % span);
  plan.damage = m_options.kinds.empty() ? Damage::Double
                                        : m_options.kinds[static_cast<std::size_t>(random() % m_options.kinds.size())];
  return plan;
}

void FaultProxy::record(const Applied& applied) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_applied.push_back(applied);
  m_changed.notify_all();
}

void FaultProxy::acceptLoop() {
  for (;;) {
    const int client = ::accept(m_listener, nullptr, nullptr);
    if (client < 0) return;
    const int server = connectLoopback(m_targetPort, false, 0);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping || server < 0) {
      ::close(client);
      if (server >= 0) ::close(server);
      if (m_stopping) return;
      continue;
    }
    m_sessions.emplace_back(new Session);
    Session& session = *m_sessions.back();
    session.client = client;
    session.server = server;
    const std::size_t number = m_sessions.size() - 1;
    session.requests = std::thread([this, &session] { relayRequests(session); });
    session.replies = std::thread([this, &session, number] { relayReplies(session, number); });
  }
}

void FaultProxy::relayRequests(Session& session) {
  unsigned char buffer[16384];
  // Walks the packets as they pass: the bytes of the handshake and of each
  // packet still to come, and the start of the packet being read.
  std::size_t skip = kHandshakeRequestSize;
  std::vector<unsigned char> head;
  for (;;) {
    const ssize_t n = ::recv(session.client, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    // Queued before the bytes go on, so a reply never comes before its type.
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
      if (skip > 0) {
        const std::size_t step = std::min(skip, static_cast<std::size_t>(n) - at);
        skip -= step;
        at += step;
        continue;
      }
      head.push_back(buffer[at++]);
      if (head.size() < kMessageTypeOffset + 1) continue;
      const std::uint32_t varPart = readU32(head.data() + 12);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        session.requestTypes.push_back(varPart >= 24 ? head[kMessageTypeOffset] : -1);
      }
      // A var part too short for its own segment header: nothing to skip.
      skip = kHeaderSize + varPart > head.size() ? kHeaderSize + varPart - head.size() : 0;
      head.clear();
    }
    if (!writeAll(session.server, buffer, static_cast<std::size_t>(n))) break;
  }
  session.shutdown();
}

int FaultProxy::takeRequestType(Session& session) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (session.requestTypes.empty()) return -1;
  const int type = session.requestTypes.front();
  session.requestTypes.pop_front();
  return type;
}

bool FaultProxy::counts(int messageType) const {
  if (m_options.messageTypes.empty()) return true;
  return std::find(m_options.messageTypes.begin(), m_options.messageTypes.end(), messageType) !=
         m_options.messageTypes.end();
}

void FaultProxy::relayReplies(Session& session, std::size_t number) {
  const bool damaged = number < m_options.damagedSessions;
  const Applied plan = planFor(number);
  // The bit that a flipped header byte flips, from the same seed.
  std::mt19937_64 random(m_options.seed ^ (0xA5A5A5A5ull + number));
  const std::size_t flipByte = static_cast<std::size_t>(random() % 12);  // session id or packet count
  const unsigned char flipMask = static_cast<unsigned char>(1u << (random() % 8));

  unsigned char handshake[kHandshakeReplySize];
  bool ok = readAll(session.server, handshake, sizeof handshake) && writeAll(session.client, handshake, sizeof handshake);
  std::vector<unsigned char> packet;
  std::vector<unsigned char> held;  // a doubled reply waiting for the next one
  // `index` counts the replies that count (those to requests of the listed
  // message types).
  std::size_t index = 0;
  while (ok && readPacket(session.server, packet)) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      session.repliesSeen.push_back(packet);
    }
    const int type = takeRequestType(session);
    const bool counted = counts(type);
    if (!counted) {
      ok = writePacket(session.client, packet);
      continue;
    }
    if (!held.empty()) {
      ok = writePacket(session.client, held);
      held.clear();
      Applied applied = plan;
      applied.messageType = type;
      record(applied);
      if (!ok) break;
    }
    if (!damaged || index++ != plan.reply) {
      ok = writePacket(session.client, packet);
      continue;
    }
    Applied applied = plan;
    applied.messageType = type;
    switch (plan.damage) {
      case Damage::Double:
        ok = writePacket(session.client, packet);
        held = packet;
        break;
      case Damage::FlipHeaderByte:
        packet[flipByte] ^= flipMask;
        record(applied);
        ok = writePacket(session.client, packet);
        break;
      case Damage::Cut:
        record(applied);
        // Header and half the rest, then the session ends.
        (void)writeAll(session.client, packet.data(), kHeaderSize + (packet.size() - kHeaderSize) / 2);  // it ends anyway
        ok = false;
        break;
    }
  }
  session.shutdown();
}

}  // namespace TestServer
