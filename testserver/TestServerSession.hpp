#pragma once
// What the server keeps of one session, for the server's own source files.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Logon.hpp"
#include "Replies.hpp"
#include "SqlSession.hpp"
#include "TestServer.hpp"

namespace TestServer {

struct Server::Session {
  std::size_t index = 0;
  // Closed by the session's thread as it ends (under the server's mutex).
  int fd = -1;
  std::size_t volume = 0;
  std::thread thread;
  Bytes initial;
  std::vector<Bytes> requests;
  // Only the session's own thread touches the logon; the id and the
  // connected flag are read by others under the server's mutex.
  std::unique_ptr<Logon> logon;
  std::uint64_t sessionId = 0;
  bool connected = false;
  std::unique_ptr<SqlSession> sql;
  // Set by a Disconnect request: the session ends after the reply.
  bool closing = false;
  // Set by a reset hook: the session is reset after the reply.
  bool resetAfterReply = false;
  // Why the TLS handshake failed; guarded by the server's mutex.
  std::string tlsError;
  // Under the server's mutex: flags for the next reply after logon.
  bool hasNextFlags = false;
  ReplyFlags nextFlags;
  // Under the server's mutex: the granted connection id, whether a request
  // is held, and how it was released (0 not yet).
  int connectionId = 0;
  bool held = false;
  int released = 0;
  // Under the server's mutex: the session's SQL session answers a request.
  bool running = false;
  // Set by a cancel while a request runs, read by the SQL session's
  // statement as it steps; cleared before each request.
  std::atomic<bool> cancel{false};
  // Under the server's mutex: set once the session's SQL session is gone.
  bool ended = false;
  // Under the server's mutex: a fault or hook ended the session with a reset.
  bool reset = false;
  // The largest request the session brought: memory it may leave free in
  // the heap once it ends.
  std::size_t largestRequest = 0;
  // Likewise the most bytes of rows its SQL session read ahead at once;
  // written by the session's thread, read once it was joined.
  std::size_t largestReadAhead = 0;
};

}  // namespace TestServer
