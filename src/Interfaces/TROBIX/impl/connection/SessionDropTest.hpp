#pragma once
// For tests of threads sharing one connection while another session of the
// loopback server ends the connection's sessions. Test-only.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestServerFixture.hpp"

namespace TROBIX {
namespace droptest {

// Tells the workers to stop and joins them on every way out of a test.
struct JoinedOnExit {
  std::atomic<bool>& stop;
  std::vector<std::thread>& workers;
  ~JoinedOnExit() {
    stop.store(true);
    for (std::thread& w : workers)
      if (w.joinable()) w.join();
  }
};

// Ends, through `admin` (session `adminSession` of `server`), one session
// logged on after it and not in `gone`, and waits until it has ended;
// sessions the client closed itself meanwhile are skipped. The session is
// added to `gone`.
inline void dropOne(TestServer::Server& server, TestServer::ScriptedClient& admin, std::size_t adminSession,
                    std::set<std::size_t>& gone) {
  for (std::size_t s = server.sessionCount(); s-- > adminSession + 1;) {
    if (gone.count(s) != 0 || !server.connected(s)) continue;
    gone.insert(s);
    const std::string command = "ALTER SYSTEM DISCONNECT SESSION '" + std::to_string(server.connectionIdOf(s)) + "'";
    const int code = TestServer::summarize(admin.executeDirect(command, true)).errorCode;
    if (code != 0) continue;  // ended already: the client let it go
    ASSERT_TRUE(server.waitForSessionEnd(s));
    return;
  }
}

}  // namespace droptest
}  // namespace TROBIX
