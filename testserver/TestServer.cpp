/*
 * Runs a loopback database server for tests, with one listener and one acceptor thread per
 * configured volume. A connection swaps a 14-byte opening for 8 version bytes, then loops: read a
 * request, pick a fault, build the reply, send or spoil it. Authenticate and Connect lead to a
 * SqlSession, which answers the statements from then on. Settings made by tests, counters and
 * session records are shared under m_mutex, and threads that wait for a change sleep on m_changed.
 * Where both locks are needed, m_stopMutex is taken before m_mutex.
 */
#include "TestServer.hpp"

#include <algorithm>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/Segment.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/MultiLineOptionsPart.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "Channel.hpp"
#include "Authentication/Common/Allocator.hpp"
#include "Authentication/GSS/Manager.hpp"
#include "Replies.hpp"
#include "Socket.hpp"
#include "SqlSession.hpp"
#include "TestServerArguments.hpp"
#include "TestServerSession.hpp"

namespace TestServer {

namespace P = Communication::Protocol;

namespace {

// 256 MiB. A request header that announces more ends the session without a reply.
constexpr std::uint32_t kMaxRequestVarPart = 256u << 20;

// Little-endian whatever the host: the bytes 2C 01 00 00 give 300. The casts come before the
// shifts because a byte promoted to int and shifted by 24 could reach the sign bit.
std::uint32_t readU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The inverse of readU32: 300 becomes 2C 01 00 00.
void writeU32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Whether a request's SQL text is a SET SCHEMA; a malformed request is not.
bool isSetSchema(const Bytes& request) {
  // The packet class wants writable memory, so it works on a copy and the recorded request stays
  // as it came.
  Bytes copy(request);
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(copy.data()));
  if (!packet.validate(static_cast<unsigned>(copy.size()), false)) return false;
  P::Part part = packet.getFirstSegment().FindPart(P::PartKind_Command);
  if (!part.isValid() || part.getReadData() == nullptr) return false;
  static const char kSetSchema[] = "SET SCHEMA";
  const std::string command(reinterpret_cast<const char*>(part.getReadData()),
                            static_cast<std::size_t>(part.getLength()));
  // sizeof counts the terminating zero, hence the minus 1: ten characters are compared. "SET
  // SCHEMA A" matches; "set schema A" and the shorter "SET" do not.
  return command.compare(0, sizeof kSetSchema - 1, kSetSchema) == 0;
}

// Reads the `varPart` bytes that follow the header already in `request`,
// growing it by what came so far and never by what the header claims: a
// client that announces 256 MiB and sends 46 bytes costs a chunk, not the
// announced size. False when the client goes first.
bool readVarPart(Channel& channel, std::uint32_t varPart, Bytes& request) {
  // With a 32-byte header already read and 204800 bytes to come, the chunks are 65536, then 65568
  // (all that is there by then), then the remaining 73696.
  constexpr std::size_t kFirstChunk = 64u << 10;
  std::size_t left = varPart;
  while (left > 0) {
    // Each chunk is as large as what arrived before it, so a large request
    // is read in a few dozen steps and the buffer is at most twice its bytes.
    const std::size_t chunk = std::min(left, std::max(kFirstChunk, request.size()));
    const std::size_t at = request.size();
    request.resize(at + chunk);
    // On failure the request keeps its enlarged buffer, whose capacity serve records.
    if (!channel.readAll(request.data() + at, chunk)) return false;
    left -= chunk;
  }
  return true;
}

}  // namespace

Bytes emptyReply(std::uint64_t sessionId, std::int32_t packetCount, bool errorSegment) {
  // The 8 bytes are spare room for building; the resize below cuts the buffer to the length the
  // packet reports.
  Bytes out(P::kPacketHeaderSize + P::kSegmentHeaderSize + 8, 0);
  P::ReplyPacket reply(reinterpret_cast<P::RawPacket*>(out.data()), static_cast<unsigned>(out.size()));
  reply.Init(sessionId, packetCount);
  reply.AddSegment(false);
  out.resize(reply.getLength());
  // Byte 12 of a segment header is the segment kind. Overwriting it gives an error segment that
  // holds no error part, which is what the bareErrors hook sends.
  if (errorSegment) out[P::kPacketHeaderSize + 12] = P::SegmentKind_Error;
  return out;
}

// Gives -1 for a request too short to hold a segment header, or whose announced variable part is.
// Callers use the result as a map key, so such requests are counted together under -1. Otherwise
// it is byte 13 of the segment header, right after the segment kind.
int messageTypeOf(const Bytes& request) {
  if (request.size() < P::kPacketHeaderSize + P::kSegmentHeaderSize) return -1;
  if (readU32(request.data() + 12) < P::kSegmentHeaderSize) return -1;
  return request[P::kPacketHeaderSize + 13];
}

Server::Server() : Server(Options()) {}

// withEnvironmentArguments writes to m_argumentsError while m_options is being initialized, so
// m_argumentsError has to be declared before m_options. A constructor has no result to return, so
// the error is only kept here and start reports it.
Server::Server(const Options& options)
    : m_options(withEnvironmentArguments(options, m_argumentsError)),
      m_verifiers(options.users),
      m_echo(options.echo),
      m_nextSessionId(0x5E55000000000001ull),
      m_nextConnectionId(200001) {
  // Distinct values in every field, minor fields above 255.
  const unsigned char version[8] = {0x04, 0x34, 0x12, 0x05, 0x78, 0x56, 0x00, 0x00};
  std::memcpy(m_version, version, sizeof m_version);
  m_xa.keepIssued(m_options.recordRequests);
}

// The acceptor, reaper and session threads work on this object, so they have to end before its
// members are destroyed.
Server::~Server() { stop(); }

// Opens all listeners or none. Threads come last, so every failure before them can simply return
// false.
bool Server::start() {
  if (!m_argumentsError.empty()) {
    std::fprintf(stderr, "trobix_testserver: unknown argument in %s: %s\n", kArgumentsVariable,
                 m_argumentsError.c_str());
    return false;
  }
  // A server that already listens is not started twice, and one without volumes has nothing to
  // listen on.
  if (!m_listeners.empty() || m_options.volumes.empty()) return false;
  const bool x509 = !m_options.x509TrustFile.empty();
  if (x509 && !m_x509) m_x509.reset(new X509Trust(m_options.x509KeyFile, m_options.x509TrustFile));
  // Built once and kept until stop. It needs the names of all three kinds of user, since a logon
  // may look up any of them.
  if ((!m_options.kerberosUsers.empty() || x509) && m_catalog == nullptr) {
    std::vector<std::string> names;
    for (const KerberosUser& u : m_options.kerberosUsers) names.push_back(u.name);
    for (const User& u : m_options.users) names.push_back(u.name);
    for (const auto& u : m_options.x509Users) names.push_back(u.second);
    viz::allocator& a = viz::allocator::global_allocator();
    // Placed in memory of the same allocator that is handed over with the handle. Do not delete
    // the pointer: stop gives the catalog up by resetting the handle.
    m_catalog = new (a.allocate(sizeof(Catalog))) Catalog(names, m_options.x509Users);
    Authentication::Catalog::AbstractCatalogInfo::setCatalogInfoHandle(m_catalog, a);
  }
  if (!m_options.kerberosUsers.empty()) {
    viz::allocator& gssAlloc = Authentication::getAllocator();
    Authentication::GSS::HostnameListPtr hosts;
    // Both the list and its strings take the authentication library's allocator, as the manager
    // goes on using them after this block ends.
    new (hosts, gssAlloc) viz::vector<viz::string>(gssAlloc);
    for (const std::string& h : m_options.kerberosHostnames) hosts->push_back(viz::string(h.c_str(), gssAlloc));
    Authentication::GSS::Manager::getInstance().setHostnames(hosts);
  }
  if (!m_database) m_database.reset(new Database);
  if (!m_database->ok()) return false;
  for (std::size_t i = 0; i < m_options.volumes.size(); ++i) {
    // Volumes beyond the list of ports pass 0 and let the system choose. With three volumes and
    // ports {30015}, volume 0 gets 30015 and the other two get free ports. listenOnLoopback puts
    // the chosen port back into the variable, and m_ports hands it on to location and the
    // topology.
    std::uint16_t port = i < m_options.ports.size() ? m_options.ports[i] : 0;
    int fd = listenOnLoopback(m_options.ipv6, port);
    // Sessions take the option over from their listener, so that
    // startListener can bind the port again while they run.
    const int on = 1;
    if (fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
      ::close(fd);
      fd = -1;
    }
    // One failure undoes the listeners opened before it. The lists must end up empty, or the check
    // at the top would turn down a later start.
    if (fd < 0) {
      for (int l : m_listeners) ::close(l);
      m_listeners.clear();
      m_ports.clear();
      return false;
    }
    m_listeners.push_back(fd);
    m_ports.push_back(port);
  }
  // -1 means that no socket holds the port for a stopped listener.
  m_portHolders.assign(m_listeners.size(), -1);
  // The threads start when the listener, port and holder lists have their final size, because the
  // acceptors reach into them by index.
  m_reaper = std::thread([this] { reapSessions(); });
  for (std::size_t i = 0; i < m_listeners.size(); ++i) m_acceptors.emplace_back([this, i] { acceptLoop(i); });
  return true;
}

void Server::stop() {
  // A watchdog's thread may stop the server while the test's own thread
  // does: one of them joins the threads, the other waits until it is done.
  std::lock_guard<std::mutex> stopping(m_stopMutex);
  stopSessions();
  // Only after every session thread has ended: a logon still running reads
  // the catalog handle.
  if (m_catalog != nullptr) {
    Authentication::Catalog::AbstractCatalogInfo::resetCatalogInfoHandle();
    m_catalog = nullptr;
  }
  // Dropped after the sessions have ended; the next start builds a new one from the configured
  // files.
  m_x509.reset();
}

Bytes Server::addX509Chain(const std::string& pemFile) {
  // m_x509 changes only in start and stop, which the caller does not overlap.
  return m_x509 ? m_x509->addChain(pemFile) : Bytes();
}

// Stops new connections for one volume; sessions already accepted have sockets of their own and go
// on. The descriptor stays open here because the acceptor may still be using it: once closed, its
// number could be given to an unrelated socket.
void Server::stopListener(std::size_t index) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The socket stops listening (connects are refused) and its acceptor's
  // accept fails, which ends that thread; stop() closes the socket.
  if (index >= m_listeners.size()) return;
  ::shutdown(m_listeners[index], SHUT_RDWR);
  // A listener on a port the system chose gives the port back when it shuts:
  // another process's server could take it, and this volume's clients would
  // log on to a foreign database. A socket bound to it at once keeps it.
  // (A listener on a wished port keeps it itself, and the bind fails.)
  if (index < m_portHolders.size() && m_portHolders[index] < 0) {
    m_portHolders[index] = holdPortOnLoopback(m_options.ipv6, m_ports[index]);
  }
}

// Replaces the listener of one volume on the port it had before. m_stopMutex is held throughout,
// so that stop cannot join or close the same things meanwhile, while m_mutex is held only around
// the changes to the lists. Returns false for an unknown index, on a stopping server, or when the
// port cannot be bound.
bool Server::startListener(std::size_t index) {
  std::lock_guard<std::mutex> stopping(m_stopMutex);
  std::thread acceptor;
  int old = -1;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping || index >= m_listeners.size() || index >= m_acceptors.size()) return false;
    // Ends the acceptor whether or not the listener was stopped before.
    ::shutdown(m_listeners[index], SHUT_RDWR);
    // Moved out so that the join below can run without m_mutex: joining with it held would
    // deadlock as soon as the acceptor wanted the lock.
    acceptor = std::move(m_acceptors[index]);
    old = m_listeners[index];
    // The holder occupies the port that is about to be bound, so it has to go first.
    if (index < m_portHolders.size() && m_portHolders[index] >= 0) {
      ::close(m_portHolders[index]);
      m_portHolders[index] = -1;
    }
  }
  // The old acceptor must be gone before its list entry changes, or it could go on accepting on
  // the new socket beside the new thread.
  if (acceptor.joinable()) acceptor.join();
  std::uint16_t port = m_ports[index];
  const int fd = listenOnLoopback(m_options.ipv6, port);
  std::lock_guard<std::mutex> lock(m_mutex);
  ::close(old);
  // -1 when the port could not be bound again: the volume stays unreachable.
  m_listeners[index] = fd;
  // A later call may try again: shutdown and close on -1 just fail, and the moved-out thread is
  // not joinable, so the join is passed over.
  if (fd < 0) return false;
  m_acceptors[index] = std::thread([this, index] { acceptLoop(index); });
  return true;
}

std::string Server::location(std::size_t index) const {
  // An IPv6 address needs the brackets to set it apart from the port, as in [::1]:30015.
  return (m_options.ipv6 ? std::string("[::1]:") : std::string("127.0.0.1:")) + std::to_string(port(index));
}

// Applies `fault` before or instead of sending `reply`; false when the
// session ends or stays silent.
static bool sendWithFault(Channel& channel, const Bytes& reply, const FaultSpec& fault) {
  const int fd = channel.fd();
  // The return value tells serve whether to read another request. True means the whole reply was
  // written; false ends the loop, and serve looks at the fault to decide whether the end is a
  // reset.
  switch (fault.fault) {
    case Fault::None:
      return channel.writeAll(reply.data(), reply.size());
    // Nothing is sent and nothing is shut, so the client keeps waiting on an open connection until
    // it gives up or the server stops.
    case Fault::Silent:
      return false;
    case Fault::CloseBeforeReply:
      ::shutdown(fd, SHUT_RDWR);
      return false;
    // Sends at most the whole reply: with bytes 10 and a reply of 100 the client gets 10 and then
    // the end of the stream, with bytes 200 it gets all 100.
    case Fault::CloseAfterBytes:
      channel.writeAll(reply.data(), fault.bytes < reply.size() ? fault.bytes : reply.size());
      ::shutdown(fd, SHUT_RDWR);
      return false;
    case Fault::Reset: {
      struct linger lg = {1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
      // Closing with linger 0 sends the reset; shutdown first would send FIN.
      return false;
    }
    // Delays this session's thread alone; m_mutex is not held here, so other sessions go on.
    case Fault::Delay:
      std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
      return channel.writeAll(reply.data(), reply.size());
    case Fault::Hold:
      // The session waited for the release before (Server::holdReply).
      return channel.writeAll(reply.data(), reply.size());
    // Cuts the reply as CloseAfterBytes does but leaves the connection open, so the client waits
    // for the rest instead of seeing an end.
    case Fault::Truncate:
      channel.writeAll(reply.data(), fault.bytes < reply.size() ? fault.bytes : reply.size());
      return false;
    // Sends just the 32-byte packet header and the 24-byte segment header, with the length field
    // at offset 12 replaced by a false one. A shorter reply is filled up with zeros first, so the
    // 8 version bytes of a handshake become 56.
    case Fault::VarPartLength: {
      Bytes header(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(
                                                      reply.size() < 56 ? reply.size() : 56));
      header.resize(56, 0);
      writeU32(header.data() + 12, fault.varPart);
      channel.writeAll(header.data(), header.size());
      return false;
    }
  }
  return false;
}

// Serves one connection from its first byte to its end. True tells the caller that linger 0 is
// set, so that closing the socket sends a reset; false stands for any other end. Each way out
// passes through endSession.
bool Server::serve(Session& session) {
  const int fd = session.fd;
  Channel channel(fd);
  std::string tlsError;
  // Without a key file the connection stays plain. The handshake runs outside the lock because it
  // waits for the client.
  if (!m_options.tlsKeyFile.empty() &&
      !channel.startTls(m_options.tlsProvider, m_options.tlsKeyFile, m_options.tlsTrustFile, tlsError)) {
    {
      // The error text is stored before endSession marks the session as ended, so a test woken by
      // the end finds the reason.
      std::lock_guard<std::mutex> lock(m_mutex);
      session.tlsError = tlsError;
      m_changed.notify_all();
    }
    ::shutdown(fd, SHUT_RDWR);
    endSession(session);
    return false;
  }
  unsigned char initial[14];
  // The opening has a fixed size and no length field; a client that leaves before 14 bytes have
  // come ends the session unrecorded.
  if (!channel.readAll(initial, sizeof initial)) {
    endSession(session);
    return false;
  }
  FaultSpec handshakeFault;
  unsigned char version[8];
  {
    // Version and fault are copied under the lock and sent without it, so a slow client does not
    // block the tests' setters.
    std::lock_guard<std::mutex> lock(m_mutex);
    session.initial.assign(initial, initial + sizeof initial);
    handshakeFault = m_handshakeFault;
    std::memcpy(version, m_version, sizeof version);
    m_changed.notify_all();
  }
  // The loop sits in a lambda so that its many returns all lead to the endSession below. The value
  // says whether the socket is to be reset.
  const bool resetOnEnd = [&] {
    if (handshakeFault.fault == Fault::Hold && !holdReply()) return false;
    if (!sendWithFault(channel, Bytes(version, version + 8), handshakeFault)) {
      return handshakeFault.fault == Fault::Reset;
    }
    for (;;) {
      Bytes request(P::kPacketHeaderSize);
      if (!channel.readAll(request.data(), request.size())) return false;
      // Offset 12 of the packet header holds the number of bytes that follow the header.
      const std::uint32_t varPart = readU32(request.data() + 12);
      if (varPart > kMaxRequestVarPart) return false;
      if (!readVarPart(channel, varPart, request)) {
        // A request left unfinished took its memory all the same: the
        // session's end gives it back like that of one read whole.
        std::lock_guard<std::mutex> lock(m_mutex);
        session.largestRequest = std::max(session.largestRequest, request.capacity());
        return false;
      }
      FaultSpec fault;
      Bytes reply;
      bool bare = false;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before it is answered, so a test can find the request even when a fault
        // swallows the reply.
        if (m_options.recordRequests) session.requests.push_back(request);
        session.largestRequest = std::max(session.largestRequest, request.size());
        ++m_requestCounts[messageTypeOf(request)];
        // Later assignments win: the standing fault gives way to the lost-reply hooks, those to
        // the one-shot fault, and that to a fault for the message type. With a standing Delay and
        // a typed Silent for Execute with times 2, two Execute requests stay unanswered and the
        // third is delayed.
        fault = m_fault;
        // Counted down, so that a lost reply is lost once: a count kept
        // beside the hooks started again at every later change of another
        // hook and lost one more reply of a later test.
        if (m_hooks.loseExecuteReply > 0 && messageTypeOf(request) == P::MessageType_Execute &&
            --m_hooks.loseExecuteReply == 0)
          fault = FaultSpec{Fault::CloseBeforeReply, 0, 0, 0};
        // Counts down to one lost reply: a value of 3 lets two WriteLOB replies through and loses
        // the third. The value 0 means the hook is off.
        if (m_hooks.loseWriteLobReply > 0 && messageTypeOf(request) == P::MessageType_WriteLOB &&
            --m_hooks.loseWriteLobReply == 0)
          fault = FaultSpec{Fault::CloseBeforeReply, 0, 0, 0};
        // Unlike the two countdowns above, this loses each of the next n replies: a value of 3
        // drops three. The text is looked at last, since isSetSchema copies and parses the
        // request.
        if (m_hooks.dropSetSchemas > 0 && messageTypeOf(request) == P::MessageType_ExecuteDirect &&
            isSetSchema(request)) {
          --m_hooks.dropSetSchemas;
          fault = FaultSpec{Fault::CloseBeforeReply, 0, 0, 0};
        }
        // Used up by the first request to get here, whichever session sent it, even if a typed
        // fault then takes its place.
        if (m_nextFault.fault != Fault::None) {
          fault = m_nextFault;
          m_nextFault = FaultSpec();
        }
        // A bare request never reaches replyTo, so its statement does not run. With the lost-reply
        // hooks above it does run, and just the answer is missing.
        if (m_hooks.bareErrors > 0 && messageTypeOf(request) == m_hooks.bareErrorType) {
          --m_hooks.bareErrors;
          bare = true;
        }
        // An entry whose times have run down to 0 stays in the map without effect.
        auto typed = m_typedFaults.find(messageTypeOf(request));
        if (typed != m_typedFaults.end() && typed->second.times > 0) {
          fault = typed->second.fault;
          --typed->second.times;
        }
        m_changed.notify_all();
      }
      // Called without the lock: replyTo takes m_mutex itself, which is not recursive, and may run
      // a statement for a long time.
      reply = bare ? emptyReply(requestSessionId(request), requestPacketCount(request), true)
                   : replyTo(session, request);
      ReplyFlags flags;
      bool replaceFlags = false;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        // connectReply has already set connected when its own reply gets here, so the message type
        // is checked too. Otherwise the flags would be spent on the Connect reply instead of the
        // first one after it.
        if (session.hasNextFlags && session.connected && messageTypeOf(request) != P::MessageType_Connect) {
          flags = session.nextFlags;
          session.hasNextFlags = false;
          replaceFlags = true;
        }
      }
      if (replaceFlags) {
        reply = withTransactionFlags(reply, flags);
        if (flags.sessionClosing) {
          // Dropping the SQL session here makes the rollback complete before the client can read
          // that its session is closing.
          session.closing = true;
          dropSql(session);
        }
      }
      // The reply is held after the request has been carried out, so a test sees the effects while
      // the client still waits. False means the server is stopping.
      if (fault.fault == Fault::Hold && !holdReply()) return false;
      if (!sendWithFault(channel, reply, fault)) return fault.fault == Fault::Reset;
      // The reply has gone out whole by now; linger 0 makes the later close a reset instead of an
      // orderly end.
      if (session.resetAfterReply) {
        struct linger lg = {1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        return true;
      }
      // Set by Disconnect, the fatal hooks or a closing flag: the client gets its reply first and
      // then the end of the stream.
      if (session.closing) {
        ::shutdown(fd, SHUT_RDWR);
        return false;
      }
    }
  }();
  // A session that ends uncommitted rolls back, and frees the write lock.
  endSession(session);
  // The socket closes with linger 0 as the thread ends (runSession).
  if (resetOnEnd) return true;
  // Silent faults keep the session open until the client goes or stop().
  unsigned char sink[4096];
  // Whatever the client still sends is thrown away. After a shutdown recv returns 0 at once, so
  // the loop delays just those sessions whose connection was left open.
  while (::recv(fd, sink, sizeof sink, 0) > 0) {
  }
  return false;
}

namespace {

const int kNotConnected = 10;
const char kNotConnectedText[] = "session not connected: authenticate and connect first";

}  // namespace

// Picks who answers, first match first: echo, a builder set for the message type, the built-in
// logon and database lookup, the default reply, the SQL session. A request that nobody claims gets
// an empty reply, or an error when the session is not connected.
Bytes Server::replyTo(Session& session, const Bytes& request) {
  ReplyBuilder builder;
  const int messageType = messageTypeOf(request);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Echo goes before everything else, so with it on even a logon gets its own bytes back.
    if (m_echo) return request;
    auto it = m_builders.find(messageType);
    if (it != m_builders.end()) {
      // Copied so that it can run after the lock is released; a builder that called one of the
      // setters would otherwise deadlock.
      builder = it->second;
    } else if (messageType == P::MessageType_Authenticate || messageType == P::MessageType_Connect ||
               (messageType == P::MessageType_DBConnectInfo && !m_options.tenants.empty())) {
      // Handled below, outside the lock.
    } else if (m_hasDefaultReply) {
      // Reached after the logon messages have been sorted out above, so a client can still log on
      // while a default reply is set. A builder does replace the logon.
      return m_defaultReply;
    }
  }
  if (builder) return builder(request);
  if (messageType == P::MessageType_Authenticate || messageType == P::MessageType_Connect) {
    // Held like any other request, so that a test can act while a logon
    // waits for its answer.
    Bytes controlled;
    if (holdRequest(session, request, controlled)) return controlled;
    return logonReply(session, request);
  }
  // Without tenants this message gets no special treatment: it goes to the SQL session, or is
  // refused before Connect.
  if (messageType == P::MessageType_DBConnectInfo && !m_options.tenants.empty())
    return dbConnectInfoReply(session, request);
  if (session.sql) {
    Bytes copy(request);
    P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(copy.data()));
    if (!packet.validate(static_cast<unsigned>(copy.size()), false))
      return errorReply(session.sessionId, requestPacketCount(request), 2, "HY000", "malformed request");
    // The SQL session is dropped before the reply is sent, so its rollback is over when the client
    // reads the answer. serve closes the connection afterwards.
    if (messageType == P::MessageType_Disconnect) {
      session.closing = true;
      dropSql(session);
      return emptyReply(session.sessionId, requestPacketCount(request));
    }
    Hooks hooks;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // The request works on a snapshot of the hooks, so a test that changes them meanwhile
      // affects later requests only. Countdowns have to be lowered in m_hooks itself.
      hooks = m_hooks;
      // Counted over all sessions: this request is one of the first n
      // Prepare requests or not (the prepares of a batch are not counted).
      hooks.prepareWithoutId = 0;
      // The snapshot carries just 0 or 1 for this request. With the hook at 2, the first two
      // Prepare requests see 1 and the third sees 0.
      if (m_hooks.prepareWithoutId > 0 && messageType == P::MessageType_Prepare) {
        --m_hooks.prepareWithoutId;
        hooks.prepareWithoutId = 1;
      }
    }
    const bool statement = messageType == P::MessageType_ExecuteDirect || messageType == P::MessageType_Execute ||
                           messageType == P::MessageType_Prepare;
    // These hooks are not counted down: while one is set, each session ends at its next statement.
    // When both are set, the fatal error is the one reported.
    if (statement && (hooks.fatalError || hooks.sessionClosing)) {
      // The session ends after this reply; what it did not commit rolls back.
      session.closing = true;
      dropSql(session);
      if (hooks.fatalError)
        return errorReply(session.sessionId, requestPacketCount(request), 1033, "HY000",
                          "fatal error in the test server", P::ErrorLevel_FatalError);
      ReplyWriter writer(session.sessionId, requestPacketCount(request), 1024);
      static const char kText[] = "transaction rolled back: session closing";
      writer.segment().addErrorPart(1034, 0, sizeof kText - 1, P::ErrorLevel_Error, "HY000",
                                    reinterpret_cast<const unsigned char*>(kText));
      P::TransactionFlagPart flags = writer.segment().addTransactionFlagPart();
      // The generic option calls are paired with an increment of the argument count here, made
      // only on success, so that the count matches the options really written.
      if (flags.addBoolOption(P::TransactionFlag_SessionClosingTransactionErrror, true) == P::PI_OK)
        flags.incrementArgumentCount();
      writer.segment().ClosePart(flags);
      return writer.finish();
    }
    // Only noted here; serve acts on it once the reply has been written.
    if (statement && hooks.resetIdle) session.resetAfterReply = true;
    Bytes controlled;
    // Session commands are answered before the hold and before running is set, so a test cannot
    // hold them and they do not show as a running statement.
    if (messageType == P::MessageType_ExecuteDirect && sessionCommandReply(session, copy, controlled))
      return controlled;
    // When the hold itself supplies an answer, the SQL session does not see the request at all.
    if (holdRequest(session, copy, controlled)) return controlled;
    if (statement) gatherStatement();
    session.sql->setHooks(hooks);
    {
      // A cancel that came before this request has nothing to stop; a stop
      // of the server stops this one too.
      std::lock_guard<std::mutex> lock(m_mutex);
      session.cancel = m_stopping;
      // Announced before the statement begins, so a test waiting on m_changed can act while it
      // runs.
      session.running = true;
    }
    m_changed.notify_all();
    Bytes reply;
    // Runs without m_mutex, since a test must be able to take the lock to cancel it. False means
    // the SQL session does not serve this message type, and the empty reply at the end answers
    // instead.
    const bool served = session.sql->reply(messageType, copy, session.sessionId, reply);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      session.running = false;
    }
    if (served) return reply;
  }
  std::uint64_t sessionId = 0;
  // The session id is in bytes 0 to 7 of the packet header and the packet count in bytes 8 to 11.
  // serve reads a full header first, so they are present.
  std::memcpy(&sessionId, request.data(), sizeof sessionId);
  const std::int32_t packetCount = static_cast<std::int32_t>(readU32(request.data() + 8));
  // Nothing but logon is served before CONNECT succeeded.
  if (!session.sql)
    return errorReply(sessionId, packetCount, kNotConnected, "28000", kNotConnectedText);
  return emptyReply(sessionId, packetCount);
}

namespace {

const int kAuthenticationFailed = 10;
const char kAuthenticationFailedText[] = "authentication failed";

// The address the client dialled, as text.
std::string dialledHost(int fd) {
  struct sockaddr_storage storage;
  socklen_t length = sizeof storage;
  char text[INET6_ADDRSTRLEN] = "";
  // The local address of an accepted socket is the one the client connected to. On failure the
  // result is an empty string.
  if (::getsockname(fd, reinterpret_cast<struct sockaddr*>(&storage), &length) != 0) return std::string();
  if (storage.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<struct sockaddr_in6*>(&storage)->sin6_addr, text, sizeof text);
  } else {
    ::inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(&storage)->sin_addr, text, sizeof text);
  }
  return text;
}

}  // namespace

// Answers both logon messages. Authenticate may come several times, each round advancing the Logon
// kept in the session; Connect then finishes it in connectReply. Each cause of refusal gives the
// same error with session id 0, so a client cannot tell a wrong password from a malformed packet.
Bytes Server::logonReply(Session& session, const Bytes& request) {
  const int packetCount = requestPacketCount(request);
  bool refuse;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Read for each logon message, so a refusal switched on between Authenticate and Connect still
    // stops the logon.
    refuse = m_refuseLogon;
  }
  Bytes copy(request);
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(copy.data()));
  P::Part part;
  // A packet that fails validation leaves the part as constructed, and the validity check below
  // turns it into a refusal.
  if (packet.validate(static_cast<unsigned>(copy.size()), false))
    part = packet.getFirstSegment().FindPart(P::PartKind_Authentication);
  const auto refused = [&] {
    // A refused logon leaves no session behind: the next AUTHENTICATE starts over.
    session.logon.reset();
    return errorReply(0, packetCount, kAuthenticationFailed, "28000", kAuthenticationFailedText);
  };
  if (refuse || !part.isValid() || part.getLength() == 0) return refused();
  const Bytes token(part.getReadData(), part.getReadData() + part.getLength());
  if (messageTypeOf(request) == P::MessageType_Connect) {
    Bytes reply = connectReply(session, copy, token);
    // Empty bytes are connectReply's sign for a refusal; its other errors come back as finished
    // replies.
    if (reply.empty()) return refused();
    return reply;
  }
  // Made in the first round and kept for the later ones. A refusal resets it, so the next
  // Authenticate begins with a fresh one.
  if (!session.logon)
    session.logon.reset(new Logon(m_verifiers, m_options.scramMD5, &m_options.kerberosUsers,
                                  !m_options.x509TrustFile.empty()));
  Bytes out;
  if (!session.logon->authenticate(token.data(), token.size(), out)) return refused();
  std::uint64_t id;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Given in the first successful round and kept from then on, also through a refused logon that
    // is tried again on the same connection.
    if (session.sessionId == 0) session.sessionId = m_nextSessionId++;
    id = session.sessionId;
  }
  ReplyWriter writer(id, packetCount, out.size() + 256);
  P::Part reply = writer.segment().AddPart(P::PartKind_Authentication);
  reply.AddArgument(out.data(), static_cast<int>(out.size()));
  writer.segment().ClosePart(reply);
  return writer.finish();
}

namespace {

const int kSessionRefused = 4;
const char kSessionRefusedText[] = "session refused: the server cannot open its database now (descriptors or memory used up)";

}  // namespace

// Completes a logon: checks the last token, settles the options, opens the SQL session and
// describes the volumes. The request must have passed validate, as it does in logonReply. The
// result is the reply, an error reply, or empty bytes for a refusal.
Bytes Server::connectReply(Session& session, const Bytes& request, const Bytes& token) {
  // Connect without an Authenticate before it, or after a refusal, has no Logon to finish.
  if (!session.logon) return Bytes();
  const std::uint64_t headerId = requestSessionId(request);
  // The client may send the id of the first reply or 0.
  if (headerId != 0 && headerId != session.sessionId) return Bytes();
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(const_cast<unsigned char*>(request.data())));
  P::ConnectOptionsPart asked(packet.getFirstSegment().FindPart(P::PartKind_ConnectOptions));
  std::string osUser;
  // These values stand when the client sends no options part: format 1, no distribution and no
  // scrollable results.
  int dataFormat = 1;
  int distribution = 0;
  bool scrollable = false;
  LayoutSettings layouts;
  if (asked.isValid()) {
    scrollable = asked.getBooleanOption(P::ConnectOption_ScrollableResultSet);
    layouts.columnar = asked.getColumnWiseResultSetSupport(layouts.columnarTypes);
    layouts.rowSlot = asked.getRowSlotImageResultSupport(layouts.rowSlotTypes);
    unsigned length = 0;
    const char* text = asked.getOSUser(length);
    if (text != nullptr) osUser.assign(text, length);
    dataFormat = asked.getDataFormat();
    distribution = asked.getClientDistributionMode();
  }
  // The client id: the process id, "@", the host name.
  std::string clientPid;
  std::string clientHost;
  const P::Part clientId = packet.getFirstSegment().FindPart(P::PartKind_ClientID);
  if (clientId.isValid() && clientId.getLength() > 0) {
    const std::string id(reinterpret_cast<const char*>(clientId.getReadData()), clientId.getLength());
    // Splits at the first @: "4711@host1" gives process id 4711 and host host1. Without an @ both
    // stay empty and the logon goes on.
    const std::size_t at = id.find('@');
    if (at != std::string::npos) {
      clientPid = id.substr(0, at);
      clientHost = id.substr(at + 1);
    }
  }
  Bytes out;
  if (!session.logon->connect(token.data(), token.size(), osUser, clientHost, clientPid, out)) return Bytes();
  int connectionId;
  std::uint64_t id;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Taken after the last token has been accepted, so refused logons use up no connection ids.
    connectionId = m_nextConnectionId++;
    session.connectionId = connectionId;
    session.connected = true;
    id = session.sessionId;
  }

  // Room for the fixed parts, the host entries and the configured options: two volumes and one
  // option with a text of 10 characters give 4096 + 1024 + 26 = 5146.
  std::size_t capacity = 4096 + 512 * m_options.volumes.size();
  for (const ConnectOptionSetting& o : m_options.connectOptions) capacity += 16 + o.text.size();
  ReplyWriter writer(id, requestPacketCount(request), capacity);
  P::ReplySegment& segment = writer.segment();
  P::Part auth = segment.AddPart(P::PartKind_Authentication);
  auth.AddArgument(out.data(), static_cast<int>(out.size()));
  segment.ClosePart(auth);

  P::ConnectOptionsPart options = segment.addConnectOptionsPart();
  options.addConnectionID(connectionId);
  options.addCompleteArrayExecution(true);
  // The lower of the two levels: a client asking for 8 from a server at 6 gets 6, one asking for 1
  // gets 1. The engine's own level is announced separately further down.
  const int granted = dataFormat < m_options.dataFormatLevel ? dataFormat : m_options.dataFormatLevel;
  if (options.addIntOption(P::ConnectOption_DataFormatVersion2, granted) == P::PI_OK) options.incrementArgumentCount();
  SessionSettings settings;
  settings.dataFormatLevel = granted;
  settings.schema = session.logon->user();
  settings.booleanNull = m_options.booleanNullFF ? BooleanNull::FF : BooleanNull::One;
  settings.defaultFetchSize = m_options.defaultFetchSize;
  settings.tableLocations = m_options.tableLocations;
  // The transaction registry and, below, the partition ledger belong to the server and are shared
  // by pointer, so what one session records there is visible to the others.
  settings.xa = &m_xa;
  layouts.preferRowSlot = m_options.preferRowSlot;
  layouts.image.storeOffsets = !m_options.imageOffsetsComputed;
  layouts.image.columnIDs = m_options.imageColumnIDs;
  layouts.image.extraTypeInfo = m_options.imageExtraTypeInfo;
  layouts.image.bigEndian = m_options.bigEndian;
  settings.layouts = layouts;
  if (m_options.bigEndian && options.addIntOption(P::ConnectOption_Endianness, 0) == P::PI_OK)
    options.incrementArgumentCount();
  // Scrollable results are served to every client that asks for them,
  // unless the options below answer for them.
  scrollable = scrollable && std::none_of(m_options.connectOptions.begin(), m_options.connectOptions.end(),
                                          [](const ConnectOptionSetting& o) {
                                            return o.key == P::ConnectOption_ScrollableResultSet;
                                          });
  // Left out when the configured options hold this key, since they are appended further down and
  // the option would appear twice.
  if (scrollable && options.addBoolOption(P::ConnectOption_ScrollableResultSet, true) == P::PI_OK)
    options.incrementArgumentCount();
  settings.procedures = m_options.procedures;
  settings.partitionedTables = m_options.partitionedTables;
  settings.partitionLedger = &m_partitions;
  settings.volume = session.volume < m_options.volumes.size() ? m_options.volumes[session.volume] : 0;
  settings.lobInlineSize = m_options.lobInlineSize;
  settings.lobBankMinimum = m_options.lobBankMinimum;
  // Opened while the reply is still being built, because a failure has to replace the whole reply
  // with an error.
  session.sql.reset(new SqlSession(*m_database, settings));
  if (!session.sql->usable()) {
    // Out of descriptors or memory: this client is refused, the server and
    // its other sessions go on.
    dropSql(session);
    session.logon.reset();
    {
      // Undoes what was set above for the accepted logon. The connection stays open, so the client
      // may authenticate again.
      std::lock_guard<std::mutex> lock(m_mutex);
      session.connected = false;
      session.connectionId = 0;
    }
    return errorReply(id, requestPacketCount(request), kSessionRefused, "HY001", kSessionRefusedText);
  }
  // The SQL session keeps a pointer into the session, so it must be dropped before the session
  // goes away.
  session.sql->setCancelFlag(&session.cancel);
  options.addEngineDataFormatVersion(m_options.dataFormatLevel);
  if (m_options.bdxEnabled) options.addBdxEnabled(true);
  if (m_options.itabParameter) options.addSupportsItabParameter(true);
  Hooks hooks;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    hooks = m_hooks;
  }
  // A bit set: what remains are the modes both sides support. Client 3 and server 2 give 2.
  int mode = distribution & m_options.distributionMode;
  // distribution & -distribution is the lowest bit the client asked for. A client asking for 3
  // loses 1 and is left with 2; one asking for 6 loses 2 and is left with 4.
  if (hooks.distributionLacking) mode &= ~(distribution & -distribution);
  if (hooks.distributionFlipping) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Alternates over the connects of all sessions, hence the lock. From mode 3, an even count
    // leaves 2 and an odd one leaves 1.
    mode &= (m_flippedConnects++ % 2 == 0) ? 2 : 1;
  }
  options.addClientDistributionMode(static_cast<P::DistributionMode>(mode));
  for (const ConnectOptionSetting& o : m_options.connectOptions) {
    const P::ConnectOptionsEnum key = static_cast<P::ConnectOptionsEnum>(o.key);
    // Starts as a failure, so an option that no kind matches, or that does not fit, is not
    // counted.
    P::PI_Retcode rc = P::PI_NOT_OK;
    if (o.kind == ConnectOptionSetting::Kind::Int) rc = options.addIntOption(key, o.number);
    if (o.kind == ConnectOptionSetting::Kind::Bool) rc = options.addBoolOption(key, o.number != 0);
    if (o.kind == ConnectOptionSetting::Kind::String)
      rc = options.addStringOption(key, o.text.data(), static_cast<unsigned>(o.text.size()));
    if (rc == P::PI_OK) options.incrementArgumentCount();
  }
  segment.ClosePart(options);

  // The topology names the address the client itself used, with each volume's own port, so the
  // client can reach the others the same way.
  const std::string host = dialledHost(session.fd);
  P::TopologyInformationPart topology = segment.addTopologyInformationPart();
  for (std::size_t i = 0; i < m_options.volumes.size(); ++i) {
    const bool own = i == session.volume;
    // Each volume gets an entry, and the one this session is on is marked as its own. Index 0
    // carries the master mark; movedMaster shifts it to index 1, but not with a single volume,
    // where no entry would carry it.
    topology.addHostInfo(own && hooks.ownVolumeZero ? 0 : static_cast<int>(m_options.volumes[i]), host.data(),
                         static_cast<unsigned>(host.size()), m_ports[i], m_options.tenant.data(),
                         static_cast<unsigned>(m_options.tenant.size()), 1.0,
                         i == (hooks.movedMaster && m_options.volumes.size() > 1 ? 1u : 0u), false, own, 3);
  }
  segment.ClosePart(topology);
  if (hooks.connectWarning) {
    static const char kWarning[] = "connected with a warning from the test server";
    // The capacity above leaves room for it; should it not fit, no reply
    // goes out rather than one without the warning a test asked for.
    if (segment.addErrorPart(1347, 0, sizeof kWarning - 1, P::ErrorLevel_Warning, "01000",
                             reinterpret_cast<const unsigned char*>(kWarning)) != P::PI_OK)
      return Bytes();
  }
  // Set when the reply is otherwise ready, so a refused logon is not followed by a reset; serve
  // sends the reply and then resets.
  if (hooks.resetAfterConnect) session.resetAfterReply = true;
  return writer.finish();
}

// Tells a client which volume serves the database it names. With tenant T1 on index 1 and ports
// {30015, 30017}, asking for T1 on volume 0 yields the host and 30017 with the flag false; asking
// on volume 1 yields just the flag, true.
Bytes Server::dbConnectInfoReply(const Session& session, const Bytes& request) {
  const int packetCount = requestPacketCount(request);
  Bytes copy(request);
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(copy.data()));
  if (!packet.validate(static_cast<unsigned>(copy.size()), false))
    return errorReply(session.sessionId, packetCount, 2, "HY000", "malformed request");
  P::DBConnectInfoPart asked(packet.getFirstSegment().FindPart(P::PartKind_DBConnectInfo));
  std::string name;
  unsigned length = 0;
  const unsigned char* text = nullptr;
  if (asked.isValid() && asked.findOption(P::DBConnectInfo_DatabaseName) == P::PI_OK)
    text = asked.getOptionStringValue(length);
  if (text != nullptr) name.assign(reinterpret_cast<const char*>(text), length);
  auto it = m_options.tenants.find(name);
  // A tenant assigned to an index that has no listener is reported like an unknown name, which
  // keeps the port lookup below in range. A request without a name is looked up as the empty
  // string.
  if (it == m_options.tenants.end() || it->second >= m_ports.size())
    return errorReply(session.sessionId, packetCount, 3, "HY000", "database not found: " + name);
  ReplyWriter writer(session.sessionId, packetCount, 1024);
  P::DBConnectInfoPart part(writer.segment().AddPart(P::PartKind_DBConnectInfo));
  if (it->second == session.volume) {
    part.addOnCorrectDatabase(true);
  } else {
    const std::string host = dialledHost(session.fd);
    part.addHost(host.data(), static_cast<int>(host.size()));
    part.addPort(m_ports[it->second]);
    part.addOnCorrectDatabase(false);
  }
  writer.segment().ClosePart(part);
  return writer.finish();
}

// Takes effect for handshakes still to come; serve copies the bytes under the lock, so a client
// never sees a mixture of two versions.
void Server::setVersion(const unsigned char (&version)[8]) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::memcpy(m_version, version, sizeof m_version);
}

void Server::setHandshakeFault(const FaultSpec& fault) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_handshakeFault = fault;
}

// The reply is captured by value, so the caller's buffer may go. It is sent as it stands, without
// the session id or packet count of the request.
void Server::setReply(int messageType, const Bytes& reply) {
  setReplyBuilder(messageType, [reply](const Bytes&) { return reply; });
}

// Replaces an earlier builder for the type. An empty builder brings back the built-in handling and
// also shields the type from the default reply, because replyTo finds the entry but has nothing to
// call.
void Server::setReplyBuilder(int messageType, ReplyBuilder builder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_builders[messageType] = std::move(builder);
}

void Server::setDefaultReply(const Bytes& reply) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_defaultReply = reply;
  // A flag of its own, so that even an empty reply counts as set.
  m_hasDefaultReply = true;
}

// Scripts the answer to a database lookup in place of dbConnectInfoReply. A negative port or
// withFlag false leaves that option out, so a test can see how a client copes with an incomplete
// answer.
void Server::setDBConnectInfo(const std::string& host, int port, bool onCorrectDatabase, bool withFlag) {
  // Everything is captured by value, as the builder runs later on a session's thread, when the
  // arguments are gone.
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

// Stays in force for each request of each session until it is replaced; a default FaultSpec turns
// it off.
void Server::setFault(const FaultSpec& fault) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fault = fault;
}

// Holds one fault: a second call before a request has taken the first replaces it.
void Server::setNextFault(const FaultSpec& fault) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_nextFault = fault;
}

void Server::setEcho(bool echo) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_echo = echo;
}

// Replaces all hooks at once, including the counts. To change one, start from hooks(), which
// returns the counts as they have run down so far.
void Server::setHooks(const Hooks& hooks) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_hooks = hooks;
}

Hooks Server::hooks() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_hooks;
}

void Server::setRefuseLogon(bool refuse) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_refuseLogon = refuse;
}

// Destroys the SQL session, which rolls back what it did not commit. Its read-ahead figure would
// be lost with it, so the highest value is saved first. May be called again when there is none
// left.
void Server::dropSql(Session& session) {
  if (session.sql) session.largestReadAhead = std::max(session.largestReadAhead, session.sql->mostReadAhead());
  session.sql.reset();
}

void Server::endSession(Session& session) {
  // Dropped before ended is set, so whoever sees the session ended can rely on its rollback being
  // done. It also happens outside m_mutex, which is not needed for the rollback.
  dropSql(session);
  std::lock_guard<std::mutex> lock(m_mutex);
  session.ended = true;
  m_changed.notify_all();
}

// Waits for the next release after its own arrival. It remembers the count of releases on entry,
// say 4, and wakes when it is no longer 4, so an earlier release does not let it through and one
// release frees all that wait. False when the server is stopping, even if a release came too.
bool Server::holdReply() {
  std::unique_lock<std::mutex> lock(m_mutex);
  const std::uint64_t releases = m_replyReleases;
  ++m_heldReplies;
  m_changed.notify_all();
  m_changed.wait(lock, [&] { return m_replyReleases != releases || m_stopping; });
  --m_heldReplies;
  return !m_stopping;
}

// Blocks until enough replies are held at the same time. False when the server stops before that,
// so a waiting test does not hang.
bool Server::waitForHeldReplies(std::size_t count) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [&] { return m_heldReplies >= count || m_stopping; });
  return m_heldReplies >= count;
}

std::size_t Server::heldReplies() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_heldReplies;
}

// Frees the replies held at this moment; with none held it has no effect on later ones. The lock
// is given up before the wake-up so that the threads woken can take it at once.
void Server::releaseReplies() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_replyReleases;
  }
  m_changed.notify_all();
}

}  // namespace TestServer
