#pragma once
// The loopback test server: a peer of the wire protocol for tests and
// benchmarks, in process (the `Server` class) or as the executable
// trobix_testserver.
//
// It plays the volumes of one distributed database, each on its own free
// port of 127.0.0.1 (or ::1), runs one thread per listener and per session,
// answers the 14-byte initial request with configured version bytes and
// records the initial request and every request packet raw per session.
// AUTHENTICATE and CONNECT requests log the configured users on (SCRAMSHA256,
// or SCRAMMD5 in MD5 mode); the CONNECT reply carries the connect options
// and one topology line per volume.
// Each request gets the reply set for its first segment's message type
// (canned bytes or a builder), else the default reply, else an empty reply
// segment; DBConnectInfo requests can be answered from a configured host,
// port and flag. Echo mode sends every request packet back unchanged. Fault
// hooks stay silent, close, reset, delay, hold until released, truncate or
// announce a bad var-part length instead of a proper reply. With a TLS key file every session runs
// inside TLS (the client's TLS filter on the server side).
//
// All members may be called from any thread while sessions run.

#include <chrono>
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

#include "Database.hpp"
#include "Catalog.hpp"
#include "Logon.hpp"
#include "Partitions.hpp"
#include "Procedures.hpp"
#include "Replies.hpp"
#include "TransactionFlags.hpp"
#include "X509Logon.hpp"
#include "Xa.hpp"

namespace TestServer {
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
  Hold,              // answer normally once releaseReplies() is called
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

// A connect option the CONNECT reply grants besides the ones the server
// sets itself (ConnectionID, CompleteArrayExecution, DataFormatVersion2,
// EngineDataFormatVersion, ClientDistributionMode).
struct ConnectOptionSetting {
  enum class Kind { Int, Bool, String };
  int key;
  Kind kind;
  int number;  // the value of an Int, or a Bool (0 false)
  std::string text;
};

// The environment variable whose arguments every server of the process
// takes on top of its options, so that whole suites run once more against
// a server of another kind: the blank-separated flags that change how
// results are laid out, as the executable takes them ("--big-endian",
// "--computed-offsets", "--prefer-row-slot"). In-process servers, the
// executable and so the tests' server processes all read it.
constexpr char kArgumentsVariable[] = "TROBIX_TESTSERVER_ARGS";

class Server {
 public:
  struct Options {
    bool ipv6 = false;
    bool echo = false;
    // One listener per volume, in this order; the first is the master.
    std::vector<std::uint32_t> volumes = {1};
    std::vector<User> users = {{"SYSTEM", "Manager1"}};
    // The highest data format version granted.
    int dataFormatLevel = 7;
    // The distribution modes granted (ANDed with the client's request).
    int distributionMode = 3;
    // SCRAMMD5 instead of SCRAMSHA256.
    bool scramMD5 = false;
    // The tenant database name in the topology lines.
    std::string tenant;
    // NULL BOOLEAN values go out as 0xFF instead of 1.
    bool booleanNullFF = false;
    // Tenant database names and the index of the volume that holds each,
    // for DBConnectInfo requests.
    std::map<std::string, std::size_t> tenants;
    // The Kuvo bulk transfer and tables as statement parameters, granted in
    // every CONNECT reply unless turned off.
    bool bdxEnabled = true;
    bool itabParameter = true;
    // Further options of every CONNECT reply, in this order.
    std::vector<ConnectOptionSetting> connectOptions;
    // Rows of a query's first chunk when its request names no fetch size.
    int defaultFetchSize = 32;
    // Results in the layouts a client announces: row-slot rather than
    // columnar when it announced both; columnar images with computed
    // offsets, with column IDs, with extra type information, and with
    // big-endian numbers (announced by the endianness connect option).
    bool preferRowSlot = false;
    bool imageOffsetsComputed = false;
    bool imageColumnIDs = false;
    bool imageExtraTypeInfo = false;
    bool bigEndian = false;
    // When set, every session runs inside TLS from its first byte on, with
    // this key file (key block, then certificates) and trust file.
    std::string tlsKeyFile;
    std::string tlsTrustFile;
    // The crypto provider of the server's TLS ("openssl", "ambrelcipher").
    std::string tlsProvider = "openssl";
    // Kerberos mode, when not empty: the database users who log on by
    // Kerberos and their principals. The server's keytab comes from its
    // process environment (KRB5_KTNAME); it accepts under the host names
    // below. Issued session cookies go to an in-memory catalog that all
    // volumes share and that validates session-cookie logons. The catalog
    // hook is the process's, so one server in Kerberos mode runs at a time.
    std::vector<KerberosUser> kerberosUsers;
    std::vector<std::string> kerberosHostnames = {"localhost"};
    // X.509 mode, when x509TrustFile is set: logons by the X.509 method are
    // checked against the trust file (X509Logon.hpp: the key file is what the
    // library's TLS context needs besides), and a leaf's subject, as the
    // library prints it, names its user in x509Users. The mapped users are
    // the X.509 users of the in-memory catalog (the one of Kerberos mode,
    // made for either mode); chains come from addX509Chain. Password logons
    // go on as before.
    std::string x509KeyFile;
    std::string x509TrustFile;
    std::map<std::string, std::string> x509Users;
    // Tables held on several volumes: a prepare whose text names one (as
    // a word, in upper case) answers with a TableLocation part of these.
    std::map<std::string, std::vector<std::uint32_t>> tableLocations;
    // Every request packet kept for requests(), and every XA token for
    // xaTokens(); a benchmark's server turns it off so that its memory
    // stays flat.
    bool recordRequests = true;
    // What the server knows of a session that ended (its requests, ids and
    // flags) stays until the server stops, for a test that looks at it
    // afterwards. A server left running (the executable) turns it off: an
    // ended session then leaves nothing behind, and the lookups by its
    // index find nothing (empty, 0, false; waitForSessionEnd true).
    bool keepEndedSessions = true;
    // Procedures besides the built-in ones (Procedures.hpp).
    std::vector<Procedure> procedures;
    // Partitioned tables by name (upper case): prepared INSERTs into one
    // are answered with their partition information, and their rows counted.
    std::map<std::string, PartitionedTable> partitionedTables;
    // The most bytes of a LOB value its row brings (0: none, every read asks).
    std::size_t lobInlineSize = 1024;
    // The size from which written LOB values stay in the bank (0: none).
    std::size_t lobBankMinimum = 0;
    // Ports wished for the volumes in order (0 or missing: a free one), so a
    // test can bring a stopped server back on its old port.
    std::vector<std::uint16_t> ports;
  };

  // Both take the arguments of kArgumentsVariable on top of the options.
  Server();
  explicit Server(const Options& options);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // Binds a free loopback port per volume and starts accepting; false when
  // the address family has no loopback here, or when kArgumentsVariable
  // holds an argument the server does not know (said on standard error).
  bool start();
  // The first argument of kArgumentsVariable the server does not know, or empty.
  const std::string& argumentsError() const { return m_argumentsError; }
  // Ends every session and joins every thread; any thread may call it,
  // also while another one stops the server.
  void stop();
  // The port of the volume at `index` (0 for none).
  std::uint16_t port(std::size_t index = 0) const { return index < m_ports.size() ? m_ports[index] : 0; }
  const std::vector<std::uint16_t>& ports() const { return m_ports; }
  // "127.0.0.1:<port>" or "[::1]:<port>".
  std::string location(std::size_t index = 0) const;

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
  // A fault for the next reply only, on whichever session sends first.
  void setNextFault(const FaultSpec& fault);
  void setEcho(bool echo);
  // Refuses every later logon with an error reply.
  void setRefuseLogon(bool refuse);
  // Stops accepting on the listener of the volume at `index`: later
  // connects to its port are refused; its open sessions go on.
  void stopListener(std::size_t index);
  // Listens again on the port of the volume at `index` after stopListener;
  // false when the port cannot be bound again or the server stops.
  bool startListener(std::size_t index);
  // The catalog of Kerberos mode (null otherwise); valid while the server runs.
  const Catalog* catalog() const { return m_catalog; }
  // X.509 mode: the certificates of a PEM file as one chain held by the
  // server, and the 8 bytes that name it in an X509Internal token; empty
  // outside X.509 mode or for a file without certificates.
  Bytes addX509Chain(const std::string& pemFile);
  // Fault hooks of logon and SQL for every later request.
  void setHooks(const Hooks& hooks);
  // The hooks in force, so that a caller can change one and keep the others.
  Hooks hooks() const;
  // The next reply of session `session` after its logon carries `flags` in
  // place of its own transaction flags (once).
  void setNextReplyFlags(std::size_t session, const ReplyFlags& flags);

  // The sessions accepted so far, ended ones included; a session's index
  // is its place in that count.
  std::size_t sessionCount() const;
  Bytes initialRequest(std::size_t session) const;
  // The index of the volume the session was opened on.
  std::size_t volumeOf(std::size_t session) const;
  // The session id granted by the logon, 0 before.
  std::uint64_t sessionIdOf(std::size_t session) const;
  // True once the session's CONNECT succeeded.
  bool connected(std::size_t session) const;
  // The request packets the session sent so far, in order: a copy of each.
  // A test that counts them, or looks at a few, reads them with the calls
  // below instead; a copy of every packet at every look adds up fast where
  // the packets are large.
  std::vector<Bytes> requests(std::size_t session) const;
  // How many request packets the session sent so far (0 for a session the
  // server does not know): the mark from which a later look reads what came
  // after.
  std::size_t requestCountOf(std::size_t session) const;
  // Runs `visit` on each request packet the session sent, from index `from`
  // on, in order, without copying them, and returns the number of packets
  // (the mark for the next look). It runs under the server's lock: the
  // packets cannot change under it, and the server's threads wait until it
  // returns (nothing is lost; a request that arrives meanwhile shows to the
  // next look). So `visit` does no more than read the packet, and never calls
  // the server (it would wait on itself); the reference does not outlive it.
  std::size_t visitRequests(std::size_t session, std::size_t from,
                            const std::function<void(const Bytes&)>& visit) const;
  // Wait for the count, on state alone and without a time bound (a wait
  // that does not end shows as a test that does not end); false only when
  // the server stops first.
  bool waitForSessions(std::size_t count) const;
  bool waitForRequests(std::size_t session, std::size_t count) const;
  // Why the session's TLS handshake failed; empty when it did not.
  std::string tlsError(std::size_t session) const;
  // Waits until a reset hook or fault reset the session, on state alone;
  // false only when the server stops first.
  bool waitForReset(std::size_t session) const;
  // Waits until no session is open, every ended one's socket, thread and
  // memory handed back (or the server stops).
  void waitForIdle() const;
  // Waits until the session has ended on the server (what it left
  // uncommitted is rolled back); true when it has, false when the server
  // stops first.
  bool waitForSessionEnd(std::size_t session) const;

  // Replies that a Hold fault keeps back: waiting until `count` of them are
  // held (true when they are, false when the server stops first), how many
  // wait now, and
  // the release of every one held so far, which then goes out. stop() ends
  // the held ones unanswered.
  bool waitForHeldReplies(std::size_t count) const;
  std::size_t heldReplies() const;
  void releaseReplies();

  // The next statement (ExecuteDirect, Execute, Prepare) of any session is
  // held unanswered until a session command names its session, releaseHeld
  // lets it go on or the server stops. "ALTER SYSTEM CANCEL SESSION '<id>'" answers a held statement with
  // error 139 and stops a running one with it, rolling back the session's
  // transaction; "ALTER SYSTEM DISCONNECT SESSION '<id>'" closes that session's
  // socket; an id no session holds gets error 7.
  void holdNextStatement();
  // The next request of `messageType` of any session is held as a statement
  // of holdNextStatement is, so that a test sees what a client does while it
  // waits for that reply.
  void holdNextRequest(int messageType);
  // Waits until a request is held; the held session's
  // index, or -1 when the server stops first.
  int waitForHeld() const;
  // Waits until a session's SQL request is being answered (past holds and
  // gatherings: a cancel now stops it); that session's index, or -1 when
  // the server stops first.
  int waitForRunning() const;
  // Lets every held request go on, answered as if it had not been held, and
  // drops the holds no request took yet; how many requests were held.
  std::size_t releaseHeld();
  // The next `count` statements (ExecuteDirect, Execute, Prepare) of any
  // sessions wait unanswered until `count` of them have arrived (`ms` is not
  // used) or the server stops; then all are answered.
  void gatherNextStatements(std::size_t count, unsigned ms);
  // How many statements of the last gathering had arrived when the first of
  // them was answered; 0 before any was.
  std::size_t gatheredStatements() const;
  // The requests received whose first segment is of `messageType`, over all
  // sessions (counted also when requests are not recorded).
  std::size_t requestCount(int messageType) const;
  // A fault for the next `times` replies to requests of `messageType`, on
  // any session; it takes the place of the faults set for every reply.
  void setFaultFor(int messageType, const FaultSpec& fault, unsigned times);
  // The length of the tokens later XA starts issue (1 to 300 bytes; 8 at
  // first). Byte i of the n-th token issued is (n + i) mod 256.
  void setXaTokenLength(std::size_t length);
  // Every token XA starts issued, in order (none when requests are not
  // recorded).
  std::vector<Bytes> xaTokens() const;

  // The rows of partitioned tables that Execute requests brought to the
  // volume with id `volume`, and how many of them belong elsewhere.
  PartitionCounts partitionCounts(std::uint32_t volume) const { return m_partitions.counts(volume); }

  // The connection id the CONNECT reply granted the session, 0 before.
  int connectionIdOf(std::size_t session) const;
  // The session commands received, in order, as sent (while requests are
  // recorded).
  std::vector<std::string> sessionCommands() const;

 private:
  struct Session;
  // Ends the acceptors and every session thread and closes their sockets.
  void stopSessions();
  void acceptLoop(std::size_t volume);
  // A session's thread: serves it, then hands its socket back and leaves
  // it to the reaper.
  void runSession(Session& session);
  // True when the session ends with a reset (linger 0) rather than a close.
  bool serve(Session& session);
  // Joins the threads of ended sessions as they end, and drops their
  // records unless kept.
  void reapSessions();
  // The session at `index`, null when none (not yet, or dropped); under
  // m_mutex.
  Session* sessionAt(std::size_t index) const;
  Bytes replyTo(Session& session, const Bytes& request);
  Bytes logonReply(Session& session, const Bytes& request);
  Bytes connectReply(Session& session, const Bytes& request, const Bytes& token);
  Bytes dbConnectInfoReply(const Session& session, const Bytes& request);
  // The reply to a session command; false when `request` is none.
  bool sessionCommandReply(Session& session, const Bytes& request, Bytes& reply);
  // Holds the request when asked; false when not held or released by
  // releaseHeld, else `reply` is what the held request gets (empty: the
  // session ends).
  bool holdRequest(Session& session, const Bytes& request, Bytes& reply);
  // Waits until the flag `state` of a session is set (under the mutex);
  // the last such session's index, or -1 when the server stops first.
  int waitForSessionWith(bool Session::*state) const;
  // Waits while a gathering that this statement joins is not complete.
  void gatherStatement();
  // Keeps a reply of a Hold fault back until released; false when the
  // server stops instead.
  bool holdReply();
  // Ends the session's SQL session (rolling back), keeping what its reading
  // ahead took for the trim at the session's end.
  void dropSql(Session& session);
  // Ends the session's SQL session (rolling back) and records that it ended.
  void endSession(Session& session);

  // Before m_options, whose initialisation sets it: the first argument of
  // kArgumentsVariable the server does not know, or empty.
  std::string m_argumentsError;
  const Options m_options;
  const Verifiers m_verifiers;
  std::unique_ptr<Database> m_database;
  std::vector<int> m_listeners;
  std::vector<int> m_portHolders;  // per listener: the port of a stopped one, or -1
  std::vector<std::uint16_t> m_ports;
  std::vector<std::thread> m_acceptors;

  // Held by stop() throughout, so that two stops never join one thread.
  std::mutex m_stopMutex;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  bool m_stopping = false;
  unsigned char m_version[8];
  FaultSpec m_handshakeFault;
  FaultSpec m_fault;
  FaultSpec m_nextFault;
  bool m_echo;
  bool m_refuseLogon = false;
  // Owned by the authentication hook while the server runs.
  Catalog* m_catalog = nullptr;
  std::unique_ptr<X509Trust> m_x509;  // X.509 mode, while the server runs
  Hooks m_hooks;
  std::uint64_t m_nextSessionId;
  int m_nextConnectionId;
  unsigned m_flippedConnects = 0;
  std::map<int, ReplyBuilder> m_builders;
  Bytes m_defaultReply;
  bool m_hasDefaultReply = false;
  // By index; an ended session's record goes unless keepEndedSessions.
  std::map<std::size_t, std::unique_ptr<Session>> m_sessions;
  std::size_t m_sessionsAccepted = 0;
  // Sessions whose threads run (ended ones until the reaper joined them).
  std::size_t m_liveSessions = 0;
  // Ended sessions whose threads the reaper joins next.
  std::vector<std::size_t> m_ended;
  std::thread m_reaper;
  struct TypedFault {
    FaultSpec fault;
    unsigned times = 0;
  };
  std::map<int, TypedFault> m_typedFaults;
  XaRegistry m_xa;
  PartitionLedger m_partitions;
  bool m_holdNext = false;
  int m_holdType = -1;  // the message type holdNextRequest holds next, -1 none
  // The gathering of statements (gatherNextStatements).
  std::size_t m_gatherWanted = 0;
  std::size_t m_gatherPlaces = 0;
  std::size_t m_gatherArrived = 0;
  std::size_t m_gathered = 0;
  std::map<int, std::size_t> m_requestCounts;
  // Replies held by Hold faults, and the releases so far.
  std::size_t m_heldReplies = 0;
  std::uint64_t m_replyReleases = 0;
  std::vector<std::string> m_sessionCommands;
};

}  // namespace TestServer
