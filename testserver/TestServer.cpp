#include "TestServer.hpp"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace TestServer {

namespace P = Communication::Protocol;

namespace {

constexpr std::uint32_t kMaxRequestVarPart = 256u << 20;

bool readAll(int fd, unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::uint32_t readU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void writeU32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

Bytes emptyReply(std::uint64_t sessionId, std::int32_t packetCount, bool errorSegment) {
  Bytes out(P::kPacketHeaderSize + P::kSegmentHeaderSize + 8, 0);
  P::ReplyPacket reply(reinterpret_cast<P::RawPacket*>(out.data()), static_cast<unsigned>(out.size()));
  reply.Init(sessionId, packetCount);
  reply.AddSegment(false);
  out.resize(reply.getLength());
  if (errorSegment) out[P::kPacketHeaderSize + 12] = P::SegmentKind_Error;
  return out;
}

int messageTypeOf(const Bytes& request) {
  if (request.size() < P::kPacketHeaderSize + P::kSegmentHeaderSize) return -1;
  if (readU32(request.data() + 12) < P::kSegmentHeaderSize) return -1;
  return request[P::kPacketHeaderSize + 13];
}

struct Server::Session {
  int fd = -1;
  std::thread thread;
  Bytes initial;
  std::vector<Bytes> requests;
};

Server::Server() : Server(Options()) {}

Server::Server(const Options& options) : m_options(options), m_echo(options.echo) {
  // Distinct values in every field, minor fields above 255.
  const unsigned char version[8] = {0x04, 0x34, 0x12, 0x05, 0x78, 0x56, 0x00, 0x00};
  std::memcpy(m_version, version, sizeof m_version);
}

Server::~Server() { stop(); }

bool Server::start() {
  const int family = m_options.ipv6 ? AF_INET6 : AF_INET;
  m_listener = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listener < 0) return false;
  struct sockaddr_storage storage;
  std::memset(&storage, 0, sizeof storage);
  socklen_t length;
  if (m_options.ipv6) {
    auto* sa = reinterpret_cast<struct sockaddr_in6*>(&storage);
    sa->sin6_family = AF_INET6;
    sa->sin6_addr = in6addr_loopback;
    length = sizeof *sa;
  } else {
    auto* sa = reinterpret_cast<struct sockaddr_in*>(&storage);
    sa->sin_family = AF_INET;
    sa->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *sa;
  }
  if (::bind(m_listener, reinterpret_cast<struct sockaddr*>(&storage), length) != 0 ||
      ::getsockname(m_listener, reinterpret_cast<struct sockaddr*>(&storage), &length) != 0 ||
      ::listen(m_listener, 64) != 0) {
    ::close(m_listener);
    m_listener = -1;
    return false;
  }
  m_port = ntohs(m_options.ipv6 ? reinterpret_cast<struct sockaddr_in6*>(&storage)->sin6_port
                                : reinterpret_cast<struct sockaddr_in*>(&storage)->sin_port);
  m_acceptor = std::thread([this] { acceptLoop(); });
  return true;
}

void Server::stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_listener < 0 && !m_acceptor.joinable()) return;
    m_stopping = true;
    if (m_listener >= 0) ::shutdown(m_listener, SHUT_RDWR);
    for (auto& s : m_sessions)
      if (s->fd >= 0) ::shutdown(s->fd, SHUT_RDWR);
  }
  m_changed.notify_all();
  if (m_acceptor.joinable()) m_acceptor.join();
  for (auto& s : m_sessions)
    if (s->thread.joinable()) s->thread.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& s : m_sessions)
    if (s->fd >= 0) {
      ::close(s->fd);
      s->fd = -1;
    }
  if (m_listener >= 0) ::close(m_listener);
  m_listener = -1;
}

std::string Server::location() const {
  return (m_options.ipv6 ? std::string("[::1]:") : std::string("127.0.0.1:")) + std::to_string(m_port);
}

void Server::acceptLoop() {
  for (;;) {
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    m_sessions.push_back(std::make_unique<Session>());
    Session& session = *m_sessions.back();
    session.fd = fd;
    session.thread = std::thread([this, &session] { serve(session); });
    m_changed.notify_all();
  }
}

// Applies `fault` before or instead of sending `reply`; false when the
// session ends or stays silent.
static bool sendWithFault(int fd, const Bytes& reply, const FaultSpec& fault) {
  switch (fault.fault) {
    case Fault::None:
      return writeAll(fd, reply.data(), reply.size());
    case Fault::Silent:
      return false;
    case Fault::CloseBeforeReply:
      ::shutdown(fd, SHUT_RDWR);
      return false;
    case Fault::CloseAfterBytes:
      writeAll(fd, reply.data(), fault.bytes < reply.size() ? fault.bytes : reply.size());
      ::shutdown(fd, SHUT_RDWR);
      return false;
    case Fault::Reset: {
      struct linger lg = {1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
      // Closing with linger 0 sends the reset; shutdown first would send FIN.
      return false;
    }
    case Fault::Delay:
      std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
      return writeAll(fd, reply.data(), reply.size());
    case Fault::Truncate:
      writeAll(fd, reply.data(), fault.bytes < reply.size() ? fault.bytes : reply.size());
      return false;
    case Fault::VarPartLength: {
      Bytes header(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(
                                                      reply.size() < 56 ? reply.size() : 56));
      header.resize(56, 0);
      writeU32(header.data() + 12, fault.varPart);
      writeAll(fd, header.data(), header.size());
      return false;
    }
  }
  return false;
}

void Server::serve(Session& session) {
  const int fd = session.fd;
  unsigned char initial[14];
  if (!readAll(fd, initial, sizeof initial)) return;
  FaultSpec handshakeFault;
  unsigned char version[8];
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    session.initial.assign(initial, initial + sizeof initial);
    handshakeFault = m_handshakeFault;
    std::memcpy(version, m_version, sizeof version);
    m_changed.notify_all();
  }
  const bool resetOnEnd = [&] {
    if (!sendWithFault(fd, Bytes(version, version + 8), handshakeFault)) {
      return handshakeFault.fault == Fault::Reset;
    }
    for (;;) {
      Bytes request(P::kPacketHeaderSize);
      if (!readAll(fd, request.data(), request.size())) return false;
      const std::uint32_t varPart = readU32(request.data() + 12);
      if (varPart > kMaxRequestVarPart) return false;
      request.resize(P::kPacketHeaderSize + varPart);
      if (!readAll(fd, request.data() + P::kPacketHeaderSize, varPart)) return false;
      FaultSpec fault;
      Bytes reply;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        session.requests.push_back(request);
        fault = m_fault;
        m_changed.notify_all();
      }
      reply = replyTo(request);
      if (!sendWithFault(fd, reply, fault)) return fault.fault == Fault::Reset;
    }
  }();
  if (resetOnEnd) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ::close(session.fd);
    session.fd = -1;
    return;
  }
  // Silent faults keep the session open until the client goes or stop().
  unsigned char sink[4096];
  while (::recv(fd, sink, sizeof sink, 0) > 0) {
  }
}

Bytes Server::replyTo(const Bytes& request) {
  ReplyBuilder builder;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_echo) return request;
    auto it = m_builders.find(messageTypeOf(request));
    if (it != m_builders.end()) {
      builder = it->second;
    } else if (m_hasDefaultReply) {
      return m_defaultReply;
    }
  }
  if (builder) return builder(request);
  std::uint64_t sessionId = 0;
  std::memcpy(&sessionId, request.data(), sizeof sessionId);
  return emptyReply(sessionId, static_cast<std::int32_t>(readU32(request.data() + 8)));
}

void Server::setVersion(const unsigned char (&version)[8]) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::memcpy(m_version, version, sizeof m_version);
}

void Server::setHandshakeFault(const FaultSpec& fault) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_handshakeFault = fault;
}

void Server::setReply(int messageType, const Bytes& reply) {
  setReplyBuilder(messageType, [reply](const Bytes&) { return reply; });
}

void Server::setReplyBuilder(int messageType, ReplyBuilder builder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_builders[messageType] = std::move(builder);
}

void Server::setDefaultReply(const Bytes& reply) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_defaultReply = reply;
  m_hasDefaultReply = true;
}

void Server::setDBConnectInfo(const std::string& host, int port, bool onCorrectDatabase, bool withFlag) {
  setReplyBuilder(P::MessageType_DBConnectInfo, [=](const Bytes&) {
    Bytes out(1024, 0);
    P::ReplyPacket reply(reinterpret_cast<P::RawPacket*>(out.data()), static_cast<unsigned>(out.size()));
    reply.Init(0, 0);
    P::ReplySegment segment = reply.AddSegment(false);
    P::Part raw = segment.AddPart(P::PartKind_DBConnectInfo);
    P::DBConnectInfoPart part(raw);
    part.addHost(host.data(), static_cast<int>(host.size()));
    if (port >= 0) part.addPort(port);
    if (withFlag) part.addOnCorrectDatabase(onCorrectDatabase);
    segment.ClosePart(part);
    out.resize(reply.getLength());
    return out;
  });
}

void Server::setFault(const FaultSpec& fault) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fault = fault;
}

void Server::setEcho(bool echo) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_echo = echo;
}

std::size_t Server::sessionCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sessions.size();
}

Bytes Server::initialRequest(std::size_t session) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return session < m_sessions.size() ? m_sessions[session]->initial : Bytes();
}

std::vector<Bytes> Server::requests(std::size_t session) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return session < m_sessions.size() ? m_sessions[session]->requests : std::vector<Bytes>();
}

bool Server::waitForSessions(std::size_t count, unsigned ms) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_sessions.size() >= count; });
}

bool Server::waitForRequests(std::size_t session, std::size_t count, unsigned ms) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
    return session < m_sessions.size() && m_sessions[session]->requests.size() >= count;
  });
}

}  // namespace TestServer
