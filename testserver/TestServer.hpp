#pragma once
// The loopback test server: a peer of the wire protocol for tests and
// benchmarks, in process (the `Server` class) or as the executable
// trobix_testserver.
//
// It listens on a free port of 127.0.0.1 (or ::1), runs one thread per
// session, answers the 14-byte initial request with configured version bytes
// and records the initial request and every request packet raw per session.
// Each request gets the reply set for its first segment's message type
// (canned bytes or a builder), else the default reply, else an empty reply
// segment; DBConnectInfo requests can be answered from a configured host,
// port and flag. Echo mode sends every request packet back unchanged. Fault
// hooks stay silent, close, reset, delay, truncate or announce a bad var-part
// length instead of a proper reply.
//
// All members may be called from any thread while sessions run.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestServer {

using Bytes = std::vector<unsigned char>;
// Builds the reply to a whole request packet.
using ReplyBuilder = std::function<Bytes(const Bytes& request)>;

enum class Fault {
  None,
  Silent,            // read the request, never answer
  CloseBeforeReply,  // close the session instead of answering
  CloseAfterBytes,   // send `bytes` bytes of the reply, then close
  Reset,             // close with SO_LINGER 0, so the client sees a reset
  Delay,             // wait `delayMs`, then answer normally
  Truncate,          // send `bytes` bytes of the reply, then stay silent
  VarPartLength,     // send a reply header announcing `varPart` bytes, then stay silent
};

struct FaultSpec {
  Fault fault = Fault::None;
  std::size_t bytes = 0;
  unsigned delayMs = 0;
  std::uint32_t varPart = 0;
};

// A reply with one empty reply segment (56 bytes), or an error segment.
Bytes emptyReply(std::uint64_t sessionId = 0, std::int32_t packetCount = 0, bool errorSegment = false);
// The message type of a request's first segment; -1 when it has none.
int messageTypeOf(const Bytes& request);

class Server {
 public:
  struct Options {
    bool ipv6 = false;
    bool echo = false;
  };

  Server();
  explicit Server(const Options& options);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // Binds a free loopback port and starts accepting; false when the address
  // family has no loopback here.
  bool start();
  // Ends every session and joins every thread.
  void stop();
  std::uint16_t port() const { return m_port; }
  // "127.0.0.1:<port>" or "[::1]:<port>".
  std::string location() const;

  void setVersion(const unsigned char (&version)[8]);
  // A fault for the version reply of every later handshake.
  void setHandshakeFault(const FaultSpec& fault);
  void setReply(int messageType, const Bytes& reply);
  void setReplyBuilder(int messageType, ReplyBuilder builder);
  void setDefaultReply(const Bytes& reply);
  // Answers DBConnectInfo with these options; a negative port leaves it out,
  // as does `withFlag` false for the on-correct-database flag.
  void setDBConnectInfo(const std::string& host, int port, bool onCorrectDatabase, bool withFlag = true);
  // A fault for every later reply.
  void setFault(const FaultSpec& fault);
  void setEcho(bool echo);

  std::size_t sessionCount() const;
  Bytes initialRequest(std::size_t session) const;
  std::vector<Bytes> requests(std::size_t session) const;
  // Waits up to `ms` milliseconds for the count; true when reached.
  bool waitForSessions(std::size_t count, unsigned ms) const;
  bool waitForRequests(std::size_t session, std::size_t count, unsigned ms) const;

 private:
  struct Session;
  void acceptLoop();
  void serve(Session& session);
  Bytes replyTo(const Bytes& request);

  const Options m_options;
  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::thread m_acceptor;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  bool m_stopping = false;
  unsigned char m_version[8];
  FaultSpec m_handshakeFault;
  FaultSpec m_fault;
  bool m_echo;
  std::map<int, ReplyBuilder> m_builders;
  Bytes m_defaultReply;
  bool m_hasDefaultReply = false;
  std::vector<std::unique_ptr<Session>> m_sessions;
};

}  // namespace TestServer
