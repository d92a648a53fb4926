/*
 * Plays the client's side of a session over one blocking socket. Each statement method builds a
 * one-segment packet in request(), which stamps it with the session id and a running count, and
 * hands it to roundTrip(), which sends it and reads exactly one reply. logon() comes first: it
 * exchanges the version bytes, trades authentication tokens until the initiator is done, and
 * stores the session id that later requests carry. Failures of the socket surface as empty
 * replies, while server errors come back as ordinary replies for the caller to inspect.
 */
#include "ScriptedClient.hpp"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "Authentication/Manager/Manager.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "Socket.hpp"
#include "viz/base/allocator.hpp"

namespace TestServer {

namespace P = Communication::Protocol;
namespace A = Authentication;

namespace {

const unsigned char kInitialRequest[14] = {0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x00, 0x14,
                                           0x04, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01};

}  // namespace

P::ReplySegment firstSegment(Bytes& reply) {
  P::ReplyPacket packet(reinterpret_cast<P::RawPacket*>(reply.data()));
  // 32 bytes are the packet header that roundTrip reads first; a shorter buffer, such as the empty
  // reply of a failed exchange, must not reach validate().
  if (reply.size() < 32 || !packet.validate(static_cast<unsigned>(reply.size()))) return P::ReplySegment();
  return packet.GetFirstSegment();
}

// A failed connect does not throw: m_fd becomes -1, isOpen() is false and the exchanges return
// empty replies.
ScriptedClient::ScriptedClient(std::uint16_t port, bool ipv6, unsigned timeoutMs) {
  m_fd = connectLoopback(port, ipv6, timeoutMs);
}

// Only closes the socket; a session that should end with a Disconnect has to send it before.
ScriptedClient::~ScriptedClient() {
  if (m_fd >= 0) ::close(m_fd);
}

Bytes ScriptedClient::handshake() {
  Bytes version(8);
  if (m_fd < 0 || !writeAll(m_fd, kInitialRequest, sizeof kInitialRequest) ||
      !readAll(m_fd, version.data(), version.size()))
    return Bytes();
  return version;
}

Bytes ScriptedClient::roundTrip(const Bytes& request) {
  if (m_fd < 0 || !writeAll(m_fd, request.data(), request.size())) return Bytes();
  Bytes reply(32);
  if (!readAll(m_fd, reply.data(), reply.size())) return Bytes();
  // Bytes 12 to 15 of the header hold the number of bytes that follow it: 100 makes a reply of 132
  // bytes, and 0 a reply of the header alone.
  std::uint32_t varPart;
  std::memcpy(&varPart, reply.data() + 12, 4);
  // Bounds the allocation below, as the length comes from the peer.
  if (varPart > (1u << 30)) return Bytes();
  reply.resize(32 + varPart);
  if (!readAll(m_fd, reply.data() + 32, varPart)) return Bytes();
  return reply;
}

Bytes ScriptedClient::request(P::MessageTypeEnum type, const std::function<void(P::RequestSegment&)>& fill) {
  // The packet is built in a zeroed 1 MiB buffer, which bounds header and parts together, and is
  // cut to its real length at the end.
  Bytes out(1 << 20, 0);
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(out.data()));
  packet.reset(static_cast<unsigned>(out.size()));
  packet.setSessionID(m_sessionId);
  // Counts requests from 0 as they are built, whether or not they are sent.
  packet.setPacketCount(m_packetCount++);
  P::RequestSegment segment = packet.addSegment(type);
  if (fill) fill(segment);
  out.resize(packet.getLength());
  return out;
}

Bytes ScriptedClient::logon(const std::string& user, const std::string& password, const ConnectRequest& connect) {
  if (handshake().empty()) return Bytes();
  viz::smart_ptr<A::Manager::Initiator> initiator =
      A::Manager::createInitiatorSmartPtr(viz::allocator::global_allocator());
  initiator->setLogonName(user.c_str());
  initiator->setPolicy(connect.policy < 0 ? A::Manager::PolicyDefault
                                          : static_cast<A::Manager::AuthenticationPolicy>(connect.policy));
  // Without a password there is no verifier: the ticket logs on.
  if (!initiator->initialize(!password.empty()) ||
      (!password.empty() && !initiator->setPlainVerifier(password.data(), password.size())))
    return Bytes();
  A::Manager::Status status = A::Manager::StatusInitial;
  void* out = nullptr;
  std::size_t outLength = 0;
  if (!initiator->evaluate(nullptr, 0, out, outLength, status)) return Bytes();
  Bytes token(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + outLength);
  // An empty client-context part, then the token.
  const auto addToken = [&token](P::RequestSegment& s) {
    P::Part context = s.AddPart(P::PartKind_ClientContext);
    s.ClosePart(context);
    P::Part auth = s.AddPart(P::PartKind_Authentication);
    auth.AddArgument(token.data(), static_cast<int>(token.size()));
    s.ClosePart(auth);
  };
  while (status == A::Manager::StatusContinue) {
    const Bytes req = request(P::MessageType_Authenticate, addToken);
    ++m_authenticateRequests;
    Bytes reply = roundTrip(req);
    // firstSegment validates in place, so it works on a copy and the reply that may go back to the
    // caller stays as received.
    Bytes copy = reply;
    P::ReplySegment segment = firstSegment(copy);
    if (!segment.isValid()) return Bytes();
    if (segment.FindPart(P::PartKind_Error).isValid()) return reply;
    // The first reply's header starts with the session id. Storing it here makes the next
    // Authenticate round carry it; later rounds leave it alone.
    if (m_sessionId == 0) std::memcpy(&m_sessionId, reply.data(), 8);
    const Bytes in = dataOf(segment.FindPart(P::PartKind_Authentication));
    if (in.empty() || !initiator->evaluate(in.data(), in.size(), out, outLength, status)) return Bytes();
    // addToken holds `token` by reference, so this is what the next Authenticate sends, or the
    // Connect once the loop ends.
    token.assign(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + outLength);
  }
  if (status != A::Manager::StatusFinal) return Bytes();
  const std::uint64_t keep = m_sessionId;
  // request() reads m_sessionId while it builds the header, so clearing it gives the Connect a
  // session id of 0. The kept id is put back before any later request is built.
  if (!connect.connectWithSessionId) m_sessionId = 0;
  const Bytes req = request(P::MessageType_Connect, [&](P::RequestSegment& s) {
    addToken(s);
    P::ConnectOptionsPart options(s.AddPart(P::PartKind_ConnectOptions));
    // Format 3 is sent in this option alone. Any other goes into DataFormatVersion2 with 1 here,
    // so the default 6 is sent as the pair 1 and 6.
    options.addDataFormatVersion(connect.dataFormat == 3 ? 3 : 1);
    if (connect.dataFormat != 3 && options.addIntOption(P::ConnectOption_DataFormatVersion2, connect.dataFormat) == P::PI_OK)
      options.incrementArgumentCount();
    if (connect.distributionMode != 0) {
      options.addDistributionEnabled(true);
      options.addClientDistributionMode(static_cast<P::DistributionMode>(connect.distributionMode));
    }
    options.addOSUser("tester", 6);
    s.ClosePart(options);
    if (!connect.clientId.empty()) {
      P::Part id = s.AddPart(P::PartKind_ClientID);
      id.AddArgument(connect.clientId.data(), static_cast<int>(connect.clientId.size()));
      s.ClosePart(id);
    }
  });
  m_sessionId = keep;
  return roundTrip(req);
}

namespace {

void idBytes(std::uint64_t id, unsigned char (&bytes)[8]) {
  // Lowest byte first whatever the host's byte order: 0x0102 becomes 02 01 and six zeros. idOf
  // reverses this.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(id >> (8 * i));
}

void addId(P::RequestSegment& s, std::uint64_t id) {
  unsigned char bytes[8];
  idBytes(id, bytes);
  s.AddResultSetIDPart(bytes);
}

// Takes the reply by value because firstSegment works on the buffer itself; the caller's bytes
// stay untouched. A missing or too short part gives 0.
std::uint64_t idOf(Bytes reply, P::PartKindEnum kind) {
  P::ReplySegment segment = firstSegment(reply);
  P::Part part = segment.isValid() ? segment.FindPart(kind) : P::Part();
  if (!part.isValid() || part.getLength() < 8) return 0;
  std::uint64_t id = 0;
  for (int i = 7; i >= 0; --i) id = id << 8 | part.getReadData()[i];
  return id;
}

void addCommand(P::RequestSegment& s, const std::string& sql) {
  P::Part command = s.AddPart(P::PartKind_Command);
  command.AddData(sql.data(), static_cast<unsigned>(sql.size()));
  s.ClosePart(command);
}

}  // namespace

Bytes dataOf(const P::Part& part) {
  if (!part.isValid() || part.getReadData() == nullptr) return Bytes();
  return Bytes(part.getReadData(), part.getReadData() + part.getLength());
}

std::uint64_t resultSetIdOf(Bytes reply) { return idOf(reply, P::PartKind_ResultSetID); }

std::uint64_t statementIdOf(Bytes reply) { return idOf(reply, P::PartKind_StatementID); }

Bytes ScriptedClient::executeDirect(const std::string& sql, bool autocommit, int fetchSize, bool scrollable) {
  return roundTrip(request(P::MessageType_ExecuteDirect, [&](P::RequestSegment& s) {
    s.setAutoCommit(autocommit);
    s.setScrollInsensitive(scrollable);
    addCommand(s, sql);
    if (fetchSize > 0) s.addFetchSize(fetchSize);
  }));
}

Bytes ScriptedClient::fetch(P::MessageTypeEnum type, std::uint64_t resultSetId, int fetchSize, long position) {
  return roundTrip(request(type, [&](P::RequestSegment& s) {
    addId(s, resultSetId);
    // Other fetch types send no offset, so `position` has no effect for them.
    if (type == P::MessageType_FetchAbsolute || type == P::MessageType_FetchRelative) s.addFetchOffset(position);
    s.addFetchSize(fetchSize);
  }));
}

Bytes ScriptedClient::prepare(const std::string& sql) {
  return roundTrip(request(P::MessageType_Prepare, [&](P::RequestSegment& s) { addCommand(s, sql); }));
}

Bytes ScriptedClient::execute(std::uint64_t statementId, const Bytes& fields, int rows, bool autocommit,
                              int fetchSize) {
  return roundTrip(request(P::MessageType_Execute, [&](P::RequestSegment& s) {
    s.setAutoCommit(autocommit);
    unsigned char id[8];
    idBytes(statementId, id);
    s.AddStatementIDPart(id);
    if (rows > 0) {
      P::Part values = s.AddPart(P::PartKind_Parameters);
      values.AddData(fields.data(), static_cast<unsigned>(fields.size()));
      // The rows arrive as one encoded block, so their number has to be stated separately; with 0
      // rows the whole part is left out.
      values.setArgumentCount(rows);
      s.ClosePart(values);
    }
    if (fetchSize > 0) s.addFetchSize(fetchSize);
  }));
}

Bytes ScriptedClient::dropStatement(std::uint64_t statementId) {
  return roundTrip(request(P::MessageType_DropStatementID, [&](P::RequestSegment& s) {
    unsigned char id[8];
    idBytes(statementId, id);
    s.AddStatementIDPart(id);
  }));
}

Bytes ScriptedClient::closeResultSet(std::uint64_t resultSetId) {
  return roundTrip(request(P::MessageType_CloseResultSet, [&](P::RequestSegment& s) { addId(s, resultSetId); }));
}

}  // namespace TestServer
