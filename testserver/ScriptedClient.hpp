#pragma once
// A scripted client of the loopback server for tests, benchmarks and the
// native sample: a blocking socket, requests built with the protocol
// library, and the client authentication manager for the logon tokens.
// One thread at a time.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace TestServer {

using Bytes = std::vector<unsigned char>;

class ScriptedClient {
 public:
  // Connects to 127.0.0.1:port (or [::1]) with a receive time-out.
  explicit ScriptedClient(std::uint16_t port, bool ipv6 = false, unsigned timeoutMs = 30000);
  ~ScriptedClient();
  ScriptedClient(const ScriptedClient&) = delete;
  ScriptedClient& operator=(const ScriptedClient&) = delete;

  bool isOpen() const { return m_fd >= 0; }
  // The socket, for callers that exchange raw bytes on the logged-on session.
  int fd() const { return m_fd; }
  // Sends the 14-byte initial request; the 8 version bytes, empty on failure.
  Bytes handshake();
  // Sends a whole packet and reads one reply packet; empty on failure.
  Bytes roundTrip(const Bytes& request);

  // A request of one segment; `fill` adds the parts. The header carries the
  // current session id and the next packet count.
  Bytes request(Communication::Protocol::MessageTypeEnum type,
                const std::function<void(Communication::Protocol::RequestSegment&)>& fill = nullptr);

  struct ConnectRequest {
    int dataFormat = 6;
    int distributionMode = 3;
    // Sends the session id of the first reply in the CONNECT header.
    bool connectWithSessionId = false;
    // The client id part of the CONNECT ("<pid>@<host>"); none when empty.
    std::string clientId;
    // The authentication policy (Manager::AuthenticationPolicy); -1 for
    // the default.
    int policy = -1;
  };
  // Handshake, AUTHENTICATE rounds and CONNECT; the CONNECT reply, or the
  // first error reply, or empty when the exchange broke off.
  Bytes logon(const std::string& user, const std::string& password, const ConnectRequest& connect);
  Bytes logon(const std::string& user, const std::string& password) { return logon(user, password, ConnectRequest()); }
  int authenticateRequests() const { return m_authenticateRequests; }

  // Statement requests; each returns the reply (empty on failure).
  // `fetchSize` 0 sends no fetch-size part.
  Bytes executeDirect(const std::string& sql, bool autocommit, int fetchSize = 0, bool scrollable = false);
  Bytes fetch(Communication::Protocol::MessageTypeEnum type, std::uint64_t resultSetId, int fetchSize,
              long position = 0);
  Bytes closeResultSet(std::uint64_t resultSetId);
  Bytes prepare(const std::string& sql);
  // `rows` rows of parameter fields, already encoded.
  Bytes execute(std::uint64_t statementId, const Bytes& fields, int rows, bool autocommit, int fetchSize = 0);
  Bytes dropStatement(std::uint64_t statementId);
  // A request of one segment without parts.
  Bytes simple(Communication::Protocol::MessageTypeEnum type) { return roundTrip(request(type)); }
  std::uint64_t sessionId() const { return m_sessionId; }

 private:
  int m_fd = -1;
  std::uint64_t m_sessionId = 0;
  int m_packetCount = 0;
  int m_authenticateRequests = 0;
};

// The first segment of a reply packet; invalid when the reply does not validate.
// The reply is validated in place.
Communication::Protocol::ReplySegment firstSegment(Bytes& reply);
// The data bytes of a part (empty for an invalid one).
Bytes dataOf(const Communication::Protocol::Part& part);
// The result-set or statement id of a reply, 0 without one.
std::uint64_t resultSetIdOf(Bytes reply);
std::uint64_t statementIdOf(Bytes reply);

}  // namespace TestServer
