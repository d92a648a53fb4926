#pragma once
// A connection of an environment over the client runtime, for tests that
// connect to the loopback test server: connect to some of the server's
// volumes, build simple requests, read the connection's error. The
// connection goes back to its environment when the helper ends.
// Header-only; for tests only.

#include <initializer_list>
#include <string>
#include <utility>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "TestServer.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace TROBIX {
namespace testsupport {

class ConnectionOnServer {
 public:
  // A server of volumes 1, 2 and 3 with table `table` on all of them.
  static TestServer::Server::Options threeVolumesHolding(const char* table) {
    TestServer::Server::Options o;
    o.volumes = {1, 2, 3};
    o.tableLocations[table] = {1, 2, 3};
    return o;
  }

  using Properties = std::initializer_list<std::pair<const char*, const char*>>;

  ConnectionOnServer() : ConnectionOnServer(GetClientRuntime()) {}
  // Over `runtime`, which must outlive the helper.
  explicit ConnectionOnServer(Runtime* runtime) : environment(runtime), connection(environment.getConnection()) {}
  ~ConnectionOnServer() { environment.releaseConnection(connection); }
  ConnectionOnServer(const ConnectionOnServer&) = delete;
  ConnectionOnServer& operator=(const ConnectionOnServer&) = delete;

  // Connects as the server's default user to the first volume (or the given
  // host list).
  TROBIX_Retcode connect(const TestServer::Server& server, Properties properties,
                         ClientConnectionID* id = nullptr, const std::string& hosts = std::string(),
                         const char* password = "Manager1") {
    const std::string list = hosts.empty() ? server.location() : hosts;
    return connectTo(list, properties, id, password);
  }
  TROBIX_Retcode connectTo(const std::string& hosts, Properties properties, ClientConnectionID* id = nullptr,
                           const char* password = "Manager1") {
    ConnectProperties map(environment.allocator);
    for (const auto& p : properties) map.put(p.first, p.second);
    return connection->connect(hosts.c_str(), -3, "SYS/00", -3, "SYSTEM", -3, password, -3,
                               TROBIX_StringEncodingType::Ascii, map, id);
  }

  // The connection's current error as "<code> <text>".
  std::string errorText() const { return errorText(connection->error()); }
  static std::string errorText(const Error& error) {
    if (error.getTotalErrorCount() == 0) return "(no error)";
    const char* text = error.getErrorText(Error::NPOS);
    return std::to_string(error.getErrorCode()) + " " + (text != nullptr ? text : "");
  }

  // An ExecuteDirect request for `sql` on the primary session, autocommit on.
  void addExecuteDirect(RequestPacket& request, const char* sql, bool autocommit = true,
                        ClientConnectionID session = 0) {
    Communication::Protocol::RequestSegment segment = request.addSegment(
        Communication::Protocol::MessageType_ExecuteDirect, autocommit, false, *connection, session);
    Communication::Protocol::Part command = segment.AddPart(Communication::Protocol::PartKind_Command);
    command.AddData(sql, static_cast<unsigned>(std::char_traits<char>::length(sql)));
    segment.ClosePart(command);
  }

  // Runs `sql` through sqlaexecute on `session` with `flags`.
  TROBIX_Retcode execute(const char* sql, Error& error, bool& receiveFailed, int flags = 0, bool autocommit = true,
                         ClientConnectionID session = 0) {
    RequestPacket request(*connection);
    connection->getRequestPacket(request, error, 0);
    addExecuteDirect(request, sql, autocommit, session);
    ReplyPacket reply;
    Connection::ExecutionFlags executionFlags;
    executionFlags.m_flags = flags;
    return connection->sqlaexecute(session, request, reply, executionFlags, error, receiveFailed);
  }

  Environment environment;
  Connection* connection;
};

}  // namespace testsupport
}  // namespace TROBIX
