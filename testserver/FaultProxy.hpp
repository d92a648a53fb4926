#pragma once
// A loopback TCP proxy between a client and one test-server volume that
// damages one reply per session. The requests go through untouched; the
// replies are cut into packets (after the 8 bytes of the initial handshake)
// and one of them, chosen with the session's number from a seed, is
// damaged, so that a failure replays with the same seed:
// - Double: the reply goes out twice. The copy is held back until the
//   server has answered the next request, and goes out just before that
//   answer, so the request it stands in for has run on the server.
// - FlipHeaderByte: one bit of the session id or the packet count flips.
// - Cut: the reply goes out only in part, and then the session closes.
// In every case the request whose reply the client does not get whole has
// reached the server and has run. With `messageTypes` set, only replies to
// requests of those message types count, are damaged and (a doubled one)
// stand in for another's reply, so that the damage lands on a call of a
// known kind whatever the seed. With `damagedSessions` 0 it relays only,
// and keeps what the server sent for a test that needs the server's half.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestServer {

class FaultProxy {
 public:
  enum class Damage { Double, FlipHeaderByte, Cut };

  struct Options {
    std::uint64_t seed = 1;
    // The kinds to choose from; one per damaged reply.
    std::vector<Damage> kinds = {Damage::Double};
    // The damaged reply's index within its session (0 is the reply to the
    // first request after the handshake) lies in [firstReply, lastReply].
    std::size_t firstReply = 2;
    std::size_t lastReply = 8;
    // Sessions, in the order they come, that get a damaged reply; the
    // sessions after them pass untouched.
    std::size_t damagedSessions = static_cast<std::size_t>(-1);
    // The message types of the requests whose replies count (firstReply and
    // lastReply index those replies only); empty: every request.
    std::vector<int> messageTypes;
  };

  // What was done to one session.
  struct Applied {
    std::size_t session;
    std::size_t reply;
    Damage damage;
    // The message type of the request whose answer the client got damaged
    // (a doubled reply: the request the copy came before); -1 unknown.
    int messageType = -1;
  };

  // Relays to the test-server volume listening on loopback `port`.
  FaultProxy(std::uint16_t port, const Options& options);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  // Listens on a free loopback port; false when that fails.
  bool start();
  // Closes every session and waits for their threads.
  void stop();
  int port() const { return m_port; }
  // "127.0.0.1:<port>", for a host list.
  std::string location() const;

  // The damages done so far, in order.
  std::vector<Applied> applied() const;
  // The reply packets the server sent in session `session` (from 0, in the
  // order sessions came), each whole and as received, before any damage.
  std::vector<std::vector<unsigned char>> replies(std::size_t session) const;
  // Waits until `count` damages were done (true) or the proxy stops (false).
  bool waitForDamages(std::size_t count) const;
  // The damage that session `session` gets, from the seed.
  Applied planFor(std::size_t session) const;

  static const char* nameOf(Damage damage);

 private:
  struct Session;

  void acceptLoop();
  void relayRequests(Session& session);
  void relayReplies(Session& session, std::size_t number);
  void record(const Applied& applied);
  // The message type of the next request of `session` not yet answered,
  // -1 when none was seen; taken off the queue.
  int takeRequestType(Session& session);
  bool counts(int messageType) const;

  const std::uint16_t m_targetPort;
  const Options m_options;
  int m_listener = -1;
  int m_port = 0;
  std::thread m_acceptor;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  bool m_stopping = false;
  std::vector<std::unique_ptr<Session>> m_sessions;
  std::vector<Applied> m_applied;
};

}  // namespace TestServer
