// A trace switched on from outside while a connection is open reaches that
// connection at its next call: through this process's entry in the
// trace-control file. The calls go through the exported handles, as applications
// and the Python module make them. The lines go to the trace file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/SecureStore/impl/SecureStore.hpp"
#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceSharedMemory.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/MapProperties.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace {

ClientRuntime& rt() { return *static_cast<ClientRuntime*>(GetClientRuntime()); }

std::string errorOf(TROBIX_ConnectionItem* item) {
  return std::to_string(item->error().getErrorCode()) + " " + item->error().getErrorText();
}

// The path of the trace-control file this process's runtime attached.
std::string controlFilePath() {
  viz::allocator& alloc = viz::allocator::global_allocator();
  viz::string profile(alloc);
  rt().lockSecureStore();
  SecureStore::UserProfile::getUserProfilePath(profile, viz::string(rt().getVirtualHostName(), alloc), false);
  rt().unlockSecureStore();
  return profile.c_str();
}

class LiveTraceSwitch : public TestServer::TestServerFixture {
 protected:
  void SetUp() override {
    TestServer::TestServerFixture::SetUp();
    const std::string profile = controlFilePath();
    controller.attachPath((profile + "/TROBIX.shm").c_str());
    const std::string pattern = profile + "/live-%p.prt";
    tracefile = profile + "/live-" + std::to_string(::getpid()) + ".prt";
    testsupport::MapProperties options;
    options.m_map = {{"FILENAME", pattern}};
    rt().setTraceOptions(options);
    connection = environment.createConnection();
    ASSERT_NE(nullptr, connection);
    ASSERT_EQ(TROBIX_OK, connection->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1"))
        << errorOf(connection);
    connection->setAutoCommit(true);
    statement = connection->createStatement();
    ASSERT_NE(nullptr, statement);
    prepared = connection->createPreparedStatement();
    ASSERT_NE(nullptr, prepared);
  }
  // Leaves the runtime as one that never had a switch: this process's entry
  // empty and taken.
  void TearDown() override {
    EXPECT_TRUE(controller.setProcessTraceFlags(self, ""));
    bool enabled = true;
    rt().updateTraceFlags(enabled);
    EXPECT_FALSE(enabled);
    rt().setTraceOptions(testsupport::MapProperties());
    (void)std::remove(tracefile.c_str());  // absent when a test failed early
    if (connection != nullptr) environment.releaseConnection(connection);
    TestServer::TestServerFixture::TearDown();
  }

 public:
  void run(const char* sql) { ASSERT_EQ(TROBIX_OK, statement->execute(sql)) << sql << ": " << errorOf(statement); }

  // The file holds what one period of tracing wrote: switching on opens it
  // anew, switching off closes it.
  std::string traceText() const {
    std::ifstream in(tracefile);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TROBIX_Environment environment{GetClientRuntime()};
  TROBIX_Connection* connection = nullptr;
  TROBIX_Statement* statement = nullptr;
  TROBIX_PreparedStatement* prepared = nullptr;
  TraceSharedMemory controller;
  const std::int32_t self = static_cast<std::int32_t>(::getpid());
  std::string tracefile;
};

struct SwitchCase {
  const char* name;
  std::function<void(LiveTraceSwitch&, bool on)> flip;
};

// The other way from outside, the user configuration with a request to
// re-read it, is not taken here: the request goes to every process of the
// user, and would switch the trace of test processes running beside this one.
const SwitchCase kSwitches[] = {
    {"this process's entry in the trace-control file",
     [](LiveTraceSwitch& t, bool on) { ASSERT_TRUE(t.controller.setProcessTraceFlags(t.self, on ? "a" : "")); }},
};

// One call of each kind, each the first after the switch: the values and
// texts of the calls just before and just after it stay out of the trace.
struct EntryCase {
  const char* name;
  // Makes the call whose trace shows `marker`; `marker` differs per call.
  std::function<void(LiveTraceSwitch&, int marker)> call;
  // What the call with `marker` writes to the SQL trace.
  std::function<std::string(int marker)> traced;
  // Further lines the traced call writes.
  std::vector<std::string> also;
};

TEST_F(LiveTraceSwitch, ASwitchFromOutsideReachesTheOpenConnectionAtItsNextCall) {
  run("CREATE TABLE T (A INT)");
  run("CREATE TABLE F (A INT)");
  for (int a = 1; a <= 12; ++a) run(("INSERT INTO F VALUES (" + std::to_string(a) + ")").c_str());
  ASSERT_EQ(TROBIX_OK, prepared->prepare("INSERT INTO T VALUES (?)")) << errorOf(prepared);
  std::int32_t value = 0;
  TROBIX_Length indicator = 4;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &value, &indicator, 0, 0, 0, false))
      << errorOf(prepared);
  // The fetches move through one result set, row by row, so that each of
  // them is a call of its own on an open cursor.
  run("SELECT A FROM F ORDER BY A");
  TROBIX_ResultSet* rows = statement->getResultSet();
  ASSERT_NE(nullptr, rows);
  TROBIX_Statement* other = connection->createStatement();
  ASSERT_NE(nullptr, other);

  const EntryCase entries[] = {
      {"PreparedStatement::execute",
       [&value](LiveTraceSwitch& t, int marker) {
         value = marker;
         ASSERT_EQ(TROBIX_OK, t.prepared->execute()) << errorOf(t.prepared);
       },
       [](int marker) { return "\n1     INT4          4             4             " + std::to_string(marker) + "\n"; },
       {"::EXECUTE WITH COMMIT ", "SQL COMMAND : INSERT INTO T VALUES (?)"}},
      {"Statement::execute",
       [other](LiveTraceSwitch&, int marker) {
         const std::string sql = "INSERT INTO T VALUES (" + std::to_string(marker) + ")";
         ASSERT_EQ(TROBIX_OK, other->execute(sql.c_str())) << errorOf(other);
       },
       [](int marker) { return "SQL COMMAND : INSERT INTO T VALUES (" + std::to_string(marker) + ")\n"; },
       {"::EXECUTE DIRECT "}},
      {"ResultSet::next",
       [rows](LiveTraceSwitch&, int marker) {
         ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
         std::int32_t a = 0;
         TROBIX_Length length = 0;
         ASSERT_EQ(TROBIX_OK, rows->getObject(1, TROBIX_HOSTTYPE_INT4, &a, &length, sizeof a, false))
             << errorOf(rows);
         ASSERT_EQ(marker, a);
       },
       // The row reached is the marker: one fetch line per traced move.
       [](int) { return std::string("::FETCH NEXT "); },
       {}},
  };
  int next = 100;
  int row = 0;
  for (const SwitchCase& s : kSwitches) {
    for (const EntryCase& e : entries) {
      SCOPED_TRACE(std::string(s.name) + ", " + e.name);
      const bool fetch = std::string(e.name) == "ResultSet::next";
      const int before = fetch ? ++row : ++next;
      e.call(*this, before);
      s.flip(*this, true);
      // The connection stays open; its very next call is traced.
      const int traced = fetch ? ++row : ++next;
      e.call(*this, traced);
      s.flip(*this, false);
      const int after = fetch ? ++row : ++next;
      e.call(*this, after);
      const std::string text = traceText();
      const std::string line = e.traced(traced);
      const std::size_t at = text.find(line);
      EXPECT_NE(std::string::npos, at) << text;
      for (const std::string& more : e.also) EXPECT_NE(std::string::npos, text.find(more)) << more << "\n" << text;
      if (fetch) {
        // Only the move between the switches wrote its line.
        EXPECT_EQ(std::string::npos, text.find(line, at + 1)) << text;
      } else {
        EXPECT_EQ(std::string::npos, text.find(e.traced(before))) << text;
        EXPECT_EQ(std::string::npos, text.find(e.traced(after))) << text;
      }
    }
  }
  connection->releaseStatement(other);
}

// Threads run statements while another switches the trace's file name and
// flags through the environment, as the guide lets any thread: every line
// goes to a file named, none to the default file in the working directory
// (a switch off names no file, and lines still on their way then are
// dropped, not written to a file of the default name).
TEST_F(LiveTraceSwitch, FileNameAndFlagsSwitchedWhileThreadsRunStatements) {
  const std::string profile = controlFilePath();
  const std::string pid = std::to_string(::getpid());
  const std::string patterns[2] = {profile + "/switched-a-%p.prt", profile + "/switched-b-%p.prt"};
  const std::string files[2] = {profile + "/switched-a-" + pid + ".prt", profile + "/switched-b-" + pid + ".prt"};
  const std::string fallback = "trobixtrace-" + pid + ".prt";
  ASSERT_NE(0, ::access(fallback.c_str(), F_OK)) << fallback << " is there before the test";
  constexpr int kThreads = 3;
  constexpr int kSwitches = 120;
  std::atomic<bool> done{false};
  std::atomic<long> executed{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      TROBIX_Statement* mine = connection->createStatement();
      if (mine == nullptr) {
        failed.fetch_add(1);
        return;
      }
      while (!done.load()) {
        if (mine->execute("SELECT 1 FROM DUMMY") != TROBIX_OK) failed.fetch_add(1);
        executed.fetch_add(1);
      }
      connection->releaseStatement(mine);
    });
  }
  for (int i = 0; i < kSwitches; ++i) {
    // On into one file, on into the other, then off with no name given.
    TROBIX_ConnectProperties options;
    if (i % 3 != 2) {
      options.setProperty("FILENAME", patterns[i % 3].c_str());
      options.setProperty("SQL", "1");
    }
    environment.setTraceOptions(options);
    // Statements run under each setting before the next switch.
    const long before = executed.load();
    while (executed.load() < before + kThreads && failed.load() == 0) std::this_thread::yield();
  }
  done.store(true);
  for (std::thread& t : threads) t.join();
  rt().setTraceOptions(static_cast<const char*>(nullptr));
  EXPECT_EQ(0, failed.load());
  const bool fallbackWritten = ::access(fallback.c_str(), F_OK) == 0;
  (void)std::remove(fallback.c_str());  // absent unless the test fails
  EXPECT_FALSE(fallbackWritten) << "the trace went to " << fallback;
  for (const std::string& file : files) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_NE(std::string::npos, text.str().find("SELECT 1 FROM DUMMY")) << file;
    (void)std::remove(file.c_str());
  }
}

}  // namespace
}  // namespace TROBIX
