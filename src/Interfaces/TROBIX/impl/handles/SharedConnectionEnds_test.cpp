// One connection whose LOB writes, statements and close meet the ends that
// other calls bring (a switch of auto-commit, a lost session replaced by a
// reconnect or by none, a close while another thread waits for a reply),
// through the exported classes against the loopback server: no handle is
// written once freed, no statement is left waiting for data that can never
// come, and a close leaves the connection closed for every thread.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/handles/ExportedConnectionTest.hpp"
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "testsupport/BlockCountingAllocator.hpp"

namespace TROBIX {
namespace {

using lifecycletest::ExportedConnectionTest;

// Keeps every freed block of a LOB handle's size filled with a mark and
// never hands it out again, so that a write into a freed handle shows.
class QuarantineAllocator : public viz::testing::BlockCountingAllocator {
 public:
  static constexpr unsigned char kMark = 0xA5;
  ~QuarantineAllocator() override {
    for (void* block : m_kept) BlockCountingAllocator::deallocateImpl(block, nullptr);
  }
  void deallocateImpl(void* block, const void* caller) noexcept override {
    if (block != nullptr && getBlockSize(block) >= sizeof(LOB) && getBlockSize(block) < sizeof(LOB) + 16) {
      std::lock_guard<std::mutex> lock(m_lock);
      try {
        m_kept.push_back(block);
        std::memset(block, kMark, sizeof(LOB));
        return;
      } catch (const std::bad_alloc&) {
        // Freed for good instead: this block is not watched.
      }
    }
    BlockCountingAllocator::deallocateImpl(block, caller);
  }
  // How many blocks kept were written after they were freed.
  std::size_t writtenAfterFree() {
    std::lock_guard<std::mutex> lock(m_lock);
    std::size_t written = 0;
    for (const void* block : m_kept) {
      const unsigned char* bytes = static_cast<const unsigned char*>(block);
      for (std::size_t i = 0; i < sizeof(LOB); ++i) {
        if (bytes[i] != kMark) {
          ++written;
          break;
        }
      }
    }
    return written;
  }
  std::size_t kept() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_kept.size();
  }

 private:
  std::mutex m_lock;
  std::vector<void*> m_kept;
};

class SharedConnectionEnds : public ExportedConnectionTest {
 protected:
  void SetUp() override {
    ExportedConnectionTest::SetUp();
    if (HasFatalFailure()) return;
    admin->executeDirect("CREATE TABLE L (A INT, B BLOB)", true);
  }
  void TearDown() override {
    if (insert != nullptr) connection->releaseStatement(insert);
    ExportedConnectionTest::TearDown();
  }
  // Connects (from `allocator` when given) with auto-commit on and prepares
  // the INSERT into L.
  void connectWithInsert(viz::allocator* allocator = nullptr, const char* reconnect = nullptr) {
    connection = allocator == nullptr ? environment.createConnection() : environment.createConnection(*allocator);
    ASSERT_NE(nullptr, connection);
    TROBIX_ConnectProperties properties;
    if (reconnect != nullptr) properties.setProperty("RECONNECT", reconnect);
    ASSERT_NO_FATAL_FAILURE(connectWith(properties));
    connection->setAutoCommit(true);
    statement = connection->createStatement();
    ASSERT_NE(nullptr, statement);
    insert = connection->createPreparedStatement();
    ASSERT_NE(nullptr, insert);
    ASSERT_EQ(TROBIX_OK, insert->prepare("INSERT INTO L VALUES (?, ?)")) << errorOf(insert);
  }
  // As connectWithInsert, on a new connection: the one before, if any, is
  // released with its statements.
  void connectAnewWithInsert(const char* reconnect = nullptr) {
    if (connection != nullptr) {
      connection->releaseStatement(insert);
      insert = nullptr;
      connection->releaseStatement(statement);
      statement = nullptr;
      environment.releaseConnection(connection);
      connection = nullptr;
    }
    connectWithInsert(nullptr, reconnect);
  }
  // Executes the INSERT of row `a` with its BLOB as `lob`, and writes two bytes.
  void startRow(int& a, TROBIX_LOB& lob) {
    ASSERT_EQ(TROBIX_OK, insert->bindParameter(1, TROBIX_HOSTTYPE_INT4, &a, nullptr, sizeof a, false))
        << errorOf(insert);
    ASSERT_EQ(TROBIX_OK, insert->bindParameter(2, TROBIX_HOSTTYPE_BLOB, &lob, &lobIndicator, sizeof lob, false))
        << errorOf(insert);
    ASSERT_EQ(TROBIX_OK, insert->execute()) << errorOf(insert);
    TROBIX_Length two = 2;
    ASSERT_EQ(TROBIX_OK, lob.putData(piece, &two)) << errorOf(insert);
  }
  TROBIX_PreparedStatement* insert = nullptr;
  TROBIX_Length lobIndicator = 0;
  char piece[3] = "xy";
};

// The statement's last LOB closes, and the wait it ends belongs to a
// transaction that is over by the connection's settings: the statement
// lets go of its handles, the one being closed among them.
TEST_F(SharedConnectionEnds, ALOBClosedAfterAutoCommitWasSwitchedOffIsNotWrittenOnceFreed) {
  static QuarantineAllocator allocator;
  ASSERT_NO_FATAL_FAILURE(connectWithInsert(&allocator));
  int a = 1;
  TROBIX_LOB lob;
  ASSERT_NO_FATAL_FAILURE(startRow(a, lob));
  connection->setAutoCommit(false);
  EXPECT_EQ(TROBIX_OK, lob.close()) << errorOf(insert);
  EXPECT_EQ(0u, allocator.writtenAfterFree()) << "of " << allocator.kept() << " blocks kept";
  // The handle is gone with its statement's execution; the statement runs anew.
  EXPECT_EQ(TROBIX_INVALID_OBJECT, lob.close());
  a = 2;
  ASSERT_NO_FATAL_FAILURE(startRow(a, lob));
  ASSERT_EQ(TROBIX_OK, lob.close()) << errorOf(insert);
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  EXPECT_EQ(1, rowsOf("SELECT A FROM L WHERE A = 2"));
  EXPECT_EQ(0u, allocator.writtenAfterFree());
}

// A LOB open for writing whose transaction a rollback ended: the close is
// refused as the transaction's end, and ends the statement, which runs again
// at once (it waited for data that could never come, for good).
TEST_F(SharedConnectionEnds, ALOBCloseRefusedForItsTransactionsEndEndsItsStatement) {
  ASSERT_NO_FATAL_FAILURE(connectWithInsert());
  connection->setAutoCommit(false);
  TROBIX_LOB lob;
  int a = 1;
  ASSERT_NO_FATAL_FAILURE(startRow(a, lob));
  ASSERT_EQ(TROBIX_OK, connection->rollback()) << errorOf(connection);
  EXPECT_EQ(TROBIX_NOT_OK, lob.close());
  EXPECT_EQ(-10320, insert->error().getErrorCode()) << errorOf(insert);
  // Nothing waits for the value: the statement runs again, and its row is stored.
  connection->setAutoCommit(true);
  a = 2;
  TROBIX_LOB next;
  ASSERT_NO_FATAL_FAILURE(startRow(a, next));
  ASSERT_EQ(TROBIX_OK, next.close()) << errorOf(insert);
  EXPECT_EQ(1, rowsOf("SELECT A FROM L WHERE A = 2"));
}

// A LOB open for writing whose session is lost: its close is refused with
// the reason, and ends the statement as a failed execute does, so the same
// statement runs again at once. Never -10922 (invalid transaction state).
TEST_F(SharedConnectionEnds, ALOBCloseRefusedForALostSessionEndsItsStatement) {
  struct Case {
    const char* what;
    bool ownPutData;       // the LOB's own putData meets the loss, else another statement's call
    bool noServer;         // the reconnect finds no server
    int closeError;        // what the close gives
  };
  const Case kCases[] = {
      {"another statement reconnects", false, false, -10108},
      {"the LOB's own write reconnects", true, false, -10108},
      {"another statement finds no server to reconnect to", false, true, -10821},
  };
  int a = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(connectAnewWithInsert());
    TROBIX_LOB lob;
    ++a;
    ASSERT_NO_FATAL_FAILURE(startRow(a, lob));
    if (c.noServer) server.stopListener(0);
    dropSession();
    TROBIX_Length two = 2;
    if (c.ownPutData) {
      EXPECT_EQ(TROBIX_NOT_OK, lob.putData(piece, &two));
      const int lost = insert->error().getErrorCode();
      EXPECT_TRUE(lost == -10807 || lost == -10108) << errorOf(insert);
      // The thread reads what its own LOB write met on the connection too.
      EXPECT_EQ(lost, connection->error().getErrorCode());
    } else {
      // A write: a lost query would be sent again on the new session.
      EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (1)"));
      const int lost = statement->error().getErrorCode();
      EXPECT_TRUE(lost == -10807 || lost == -10108) << errorOf(statement);
      EXPECT_EQ(TROBIX_NOT_OK, lob.putData(piece, &two));
      EXPECT_EQ(c.closeError, insert->error().getErrorCode()) << errorOf(insert);
    }
    EXPECT_EQ(TROBIX_NOT_OK, lob.close());
    EXPECT_EQ(c.closeError, insert->error().getErrorCode()) << errorOf(insert);
    if (c.closeError == -10108) {
      EXPECT_EQ(-10108, connection->error().getErrorCode());
    }
    EXPECT_EQ(TROBIX_INVALID_OBJECT, lob.close());
    if (c.noServer) {
      ASSERT_TRUE(server.startListener(0));
    }
    // Nothing waits for the value: the statement runs again, and its row is stored.
    ++a;
    ASSERT_NO_FATAL_FAILURE(startRow(a, lob));
    ASSERT_EQ(TROBIX_OK, lob.close()) << errorOf(insert);
    EXPECT_EQ(1, rowsOf("SELECT A FROM L WHERE A = " + std::to_string(a)));
    EXPECT_EQ(0, rowsOf("SELECT A FROM L WHERE A = " + std::to_string(a - 1)));
  }
}

// A connection that a close, commitWorkRelease or disconnect left behind is
// open and usable (reconnecting once a lost session is met, as RECONNECT
// says), or closed: later calls return -10821 and open nothing. Never open
// with every call failing.
void expectUsableOrClosed(TROBIX_Connection& connection, TROBIX_Statement& statement) {
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  // The first call may meet a lost session and reconnect.
  for (int call = 0; call < 2 && rc != TROBIX_OK; ++call) rc = statement.execute("SELECT COUNT(*) FROM T");
  if (rc == TROBIX_OK) {
    EXPECT_TRUE(connection.isConnected());
    return;
  }
  EXPECT_EQ(-10821, statement.error().getErrorCode())
      << "left open but unusable: " << statement.error().getErrorText();
  EXPECT_FALSE(connection.isConnected());
}

// A close, commitWorkRelease or disconnect while another thread waits for a
// reply the server holds: after its wait it breaks that session; the waiting
// call hears the loss. close and disconnect then close, and no later call of
// any thread opens the connection again; commitWorkRelease, whose commit met
// the break, leaves the connection open and usable.
TEST_F(SharedConnectionEnds, AnEndWhileAnotherThreadWaitsLeavesTheConnectionClosedOrUsable) {
  struct Case {
    const char* what;
    TROBIX_Retcode (*end)(TROBIX_Connection&);
    const char* reconnect;
    bool closes;
  };
  const auto close = [](TROBIX_Connection& c) { return c.close(); };
  const auto disconnect = [](TROBIX_Connection& c) { return c.disconnect(); };
  const auto commitWorkRelease = [](TROBIX_Connection& c) { return c.commitWorkRelease(); };
  const Case kCases[] = {
      {"close", close, nullptr, true},
      {"disconnect", disconnect, nullptr, true},
      {"disconnect, reconnecting", disconnect, "1", true},
      {"commitWorkRelease", commitWorkRelease, nullptr, false},
      {"commitWorkRelease, reconnecting", commitWorkRelease, "1", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(connectAnewWithInsert(c.reconnect));
    const std::size_t sessions = server.sessionCount();
    server.holdNextStatement();
    TROBIX_Retcode waited = TROBIX_OK;
    int waitedError = 0;
    std::thread other([&] {
      waited = statement->execute("INSERT INTO T VALUES (1)");
      waitedError = statement->error().getErrorCode();
    });
    const int held = server.waitForHeld();
    if (held != static_cast<int>(session)) {
      server.releaseHeld();
      other.join();
      FAIL() << "held on session " << held;
    }
    const TROBIX_Retcode ended = c.end(*connection);
    const int endError = connection->error().getErrorCode();
    const std::string endText = connection->error().getErrorText();
    other.join();
    server.releaseHeld();
    EXPECT_EQ(TROBIX_NOT_OK, waited);
    EXPECT_EQ(-10807, waitedError);
    if (c.closes) {
      EXPECT_EQ(TROBIX_OK, ended) << endError << " " << endText;
      EXPECT_EQ(-10807, endError) << endText;
      EXPECT_NE(std::string::npos, endText.find("Session aborted by close")) << endText;
      EXPECT_FALSE(connection->isConnected());
      // Closed for good: the next calls are refused, and nothing logs on again.
      EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (2)"));
      EXPECT_EQ(-10821, statement->error().getErrorCode()) << errorOf(statement);
      EXPECT_EQ(TROBIX_NOT_OK, connection->commit());
      EXPECT_EQ(-10821, connection->error().getErrorCode()) << errorOf(connection);
      EXPECT_FALSE(connection->isConnected());
      EXPECT_EQ(sessions, server.sessionCount());
    } else {
      EXPECT_EQ(TROBIX_NOT_OK, ended);
      EXPECT_NE(0, endError) << "refused without a reason";
      // A commit that met the session this call broke says so, not that
      // the session was never there.
      if (endError == -10807) {
        EXPECT_NE(std::string::npos, endText.find("Session aborted by close")) << endText;
      }
    }
    expectUsableOrClosed(*connection, *statement);
    // The broken session has ended on the server too: the next case's
    // statement is the next one held.
    EXPECT_TRUE(server.waitForSessionEnd(session));
  }
}

// Two closes at once. Beside a request the server holds, both wait for it
// (one breaks it, or both) and both return TROBIX_OK, error() saying
// "Session aborted by close" for a close that broke it, empty otherwise; with nothing held they race through the close: each
// returns TROBIX_OK with no -10821 left in error(), or, having begun once the
// other was over, TROBIX_NOT_OK with -10821. Either way the connection is
// closed for every thread.
TEST_F(SharedConnectionEnds, TwoClosesAtOnceBothCloseAndSayWhatTheGuideSays) {
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    const bool held = round == 0;
    SCOPED_TRACE("round " + std::to_string(round) + (held ? ", beside a held request" : ""));
    ASSERT_NO_FATAL_FAILURE(connectAnewWithInsert());
    std::thread waiting;
    if (held) {
      server.holdNextStatement();
      waiting = std::thread([&] { (void)statement->execute("INSERT INTO T VALUES (1)"); });  // broken by a close
      if (server.waitForHeld() != static_cast<int>(session)) {
        server.releaseHeld();
        waiting.join();
        FAIL() << "not held on the connection's session";
      }
    }
    std::mutex startMutex;
    std::condition_variable started;
    int ready = 0;
    struct Outcome {
      TROBIX_Retcode rc = TROBIX_OK;
      int code = 0;
      std::string text;
    } outcomes[2];
    std::vector<std::thread> closers;
    for (Outcome& outcome : outcomes) {
      closers.emplace_back([&] {
        {
          std::unique_lock<std::mutex> lock(startMutex);
          ++ready;
          started.notify_all();
          started.wait(lock, [&] { return ready == 2; });
        }
        outcome.rc = connection->close();
        outcome.code = connection->error().getErrorCode();
        const char* text = connection->error().getErrorText();
        outcome.text = text != nullptr ? text : "";
      });
    }
    for (std::thread& c : closers) c.join();
    if (held) {
      waiting.join();
      server.releaseHeld();
    }
    int aborted = 0;
    for (const Outcome& o : outcomes) {
      if (o.code == -10807) ++aborted;
      if (held || o.rc == TROBIX_OK) {
        EXPECT_EQ(TROBIX_OK, o.rc) << o.code << " " << o.text;
        if (o.code != 0) {
          EXPECT_EQ(-10807, o.code) << o.text;
          EXPECT_NE(std::string::npos, o.text.find("Session aborted by close")) << o.text;
        }
      } else {
        EXPECT_EQ(-10821, o.code) << o.text;
      }
    }
    // The close that broke the request says so.
    if (held) {
      EXPECT_LE(1, aborted);
    }
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(TROBIX_NOT_OK, statement->execute("SELECT COUNT(*) FROM T"));
    EXPECT_EQ(-10821, statement->error().getErrorCode()) << errorOf(statement);
    if (held) {
      EXPECT_TRUE(server.waitForSessionEnd(session));
    }
  }
}

// commitWorkRelease refused for the thread's own LOB still open: the caller
// reads why, and the connection stays open as it was. Once the LOB is closed
// and committed, a lost session is replaced as RECONNECT says, as on any
// connection.
TEST_F(SharedConnectionEnds, ARefusedCommitWorkReleaseSaysWhyAndLeavesTheConnectionUsable) {
  ASSERT_NO_FATAL_FAILURE(connectWithInsert(nullptr, "1"));
  connection->setAutoCommit(false);
  TROBIX_LOB lob;
  int a = 1;
  ASSERT_NO_FATAL_FAILURE(startRow(a, lob));
  EXPECT_EQ(TROBIX_NOT_OK, connection->commitWorkRelease());
  EXPECT_EQ(-10200, connection->error().getErrorCode()) << errorOf(connection);
  EXPECT_TRUE(connection->isConnected());
  ASSERT_EQ(TROBIX_OK, lob.close()) << errorOf(insert);
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  EXPECT_EQ(1, rowsOf("SELECT A FROM L WHERE A = 1"));
  connection->setAutoCommit(true);
  ASSERT_NO_FATAL_FAILURE(dropSession());
  expectUsableOrClosed(*connection, *statement);
  EXPECT_TRUE(connection->isConnected());
  // And it still closes.
  EXPECT_EQ(TROBIX_OK, connection->commitWorkRelease()) << errorOf(connection);
  EXPECT_FALSE(connection->isConnected());
}

// One thread reads a fetched BLOB in pieces, each a request of its own,
// while another commits again and again on the same connection: a read
// after a commit finds its locator ended with the transaction (-10321) or
// reads on; every failure says why, and neither thread waits on the other
// for ever (the read's failure and the commit take the connection's locks
// in one order).
TEST_F(SharedConnectionEnds, ALOBReadBesideAnotherThreadsCommitsFailsOnlyWithAReason) {
  constexpr int kRounds = 10;
  constexpr TROBIX_Length kPiece = 1000;
  // Longer than one read brings: the value is read in several requests.
  const std::string value(200000, '\0');
  admin->executeDirect("INSERT INTO L VALUES (1, zeroblob(200000))", true);
  ASSERT_NO_FATAL_FAILURE(connectWithInsert());
  connection->setAutoCommit(false);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(TROBIX_OK, statement->execute("SELECT B FROM L")) << errorOf(statement);
    TROBIX_ResultSet* rows = statement->getResultSet();
    ASSERT_NE(nullptr, rows);
    ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
    TROBIX_LOB lob;
    TROBIX_Length indicator = 0;
    ASSERT_EQ(TROBIX_OK, rows->getObject(1, TROBIX_HOSTTYPE_BLOB, &lob, &indicator, sizeof lob, false))
        << errorOf(rows);
    std::atomic<bool> done{false};
    int commitFailures = 0;
    std::thread committer([&] {
      while (!done.load()) {
        if (connection->commit() != TROBIX_OK && connection->error().getErrorCode() == 0) ++commitFailures;
      }
    });
    std::string read;
    TROBIX_Retcode rc = TROBIX_DATA_TRUNC;
    int code = 0;
    while (rc == TROBIX_DATA_TRUNC || rc == TROBIX_OK) {
      char buffer[kPiece];
      indicator = 0;
      rc = lob.getData(buffer, &indicator, kPiece, false);
      if (rc == TROBIX_DATA_TRUNC || rc == TROBIX_OK)
        read.append(buffer, static_cast<std::size_t>(indicator < kPiece && indicator >= 0 ? indicator : kPiece));
      if (rc == TROBIX_NOT_OK) code = rows->error().getErrorCode();
    }
    done.store(true);
    committer.join();
    EXPECT_EQ(0, commitFailures) << "a commit failed without a reason";
    if (rc == TROBIX_NOT_OK) {
      EXPECT_NE(0, code) << "a read failed without a reason";
    } else {
      EXPECT_EQ(TROBIX_NO_DATA_FOUND, rc) << errorOf(rows);
    }
    EXPECT_EQ(value.substr(0, read.size()), read);
  }
  connection->setAutoCommit(true);
}

// Runs its hook when its thread ends, as an application's thread-local
// (a statement cache) whose destructor calls the connection.
struct AtThreadEnd {
  ~AtThreadEnd() {
    if (hook) hook();
  }
  std::function<void()> hook;
};
thread_local AtThreadEnd atThreadEnd;

// A thread-local made before the thread's first call on the connection is
// destroyed after everything the library made for the thread later: its
// destructor's calls still find the thread's own error list, which no other
// thread may have freed meanwhile (it would then be read and written after
// free, or be another thread's). So too when the destructor makes the
// thread's first call, and for several threads ending at once.
TEST_F(SharedConnectionEnds, AThreadLocalsDestructorCallsTheConnectionWithItsOwnErrors) {
  ASSERT_NO_FATAL_FAILURE(connectWithInsert());
  struct Case {
    const char* what;
    bool calledBefore;  // the thread called the connection before it ended
    int threads;
  };
  const Case kCases[] = {
      {"called before", true, 1},
      {"first call at the end", false, 1},
      {"four threads, called before", true, 4},
      {"four threads, first call at the end", false, 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::mutex lock;
    std::condition_variable changed;
    int ending = 0;            // threads whose thread-local is being destroyed
    bool otherCalled = false;  // another thread has made its own list since
    int endingCalled = 0;
    std::vector<int> endingErrors(static_cast<std::size_t>(c.threads), 0);
    std::vector<std::string> endingTexts(static_cast<std::size_t>(c.threads));
    std::vector<std::thread> ends;
    for (int t = 0; t < c.threads; ++t) {
      ends.emplace_back([&, t] {
        atThreadEnd.hook = [&, t] {
          std::unique_lock<std::mutex> held(lock);
          ++ending;
          changed.notify_all();
          changed.wait(held, [&] { return otherCalled; });
          held.unlock();
          const TROBIX_Retcode rc = connection->setTransactionIsolation(42 + t);
          const int code = connection->error().getErrorCode();
          const std::string text = connection->error().getErrorText();
          held.lock();
          endingErrors[static_cast<std::size_t>(t)] = rc == TROBIX_NOT_OK ? code : 1;
          endingTexts[static_cast<std::size_t>(t)] = text;
          ++endingCalled;
          changed.notify_all();
        };
        // Made after the thread-local above: the library's records of this thread.
        if (c.calledBefore) {
          EXPECT_TRUE(connection->getAutoCommit());
        }
      });
    }
    std::thread other([&] {
      {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return ending == c.threads; });
      }
      EXPECT_TRUE(connection->getAutoCommit());
      std::unique_lock<std::mutex> held(lock);
      otherCalled = true;
      changed.notify_all();
      changed.wait(held, [&] { return endingCalled == c.threads; });
      held.unlock();
      // Its own last call failed in nothing.
      EXPECT_EQ(0, connection->error().getErrorCode()) << connection->error().getErrorText();
    });
    for (std::thread& e : ends) e.join();
    other.join();
    for (int t = 0; t < c.threads; ++t) {
      EXPECT_EQ(-10101, endingErrors[static_cast<std::size_t>(t)]) << endingTexts[static_cast<std::size_t>(t)];
      EXPECT_NE(std::string::npos, endingTexts[static_cast<std::size_t>(t)].find(std::to_string(42 + t)))
          << endingTexts[static_cast<std::size_t>(t)];
    }
    // The lists of the threads that ended are freed by a later thread's first call.
    std::thread later([&] { EXPECT_TRUE(connection->getAutoCommit()); });
    later.join();
  }
}


// Closes that meet a connection closed before any of them began, two or
// three at once: none of them closes anything, so none is "at once" with
// another close, and each is refused with -10821, as one alone is.
TEST_F(SharedConnectionEnds, ClosesAtOnceOnAConnectionClosedBeforeAreEachRefused) {
  ASSERT_NO_FATAL_FAILURE(connectWithInsert());
  ASSERT_EQ(TROBIX_OK, connection->close()) << errorOf(connection);
  constexpr int kRounds = 10;
  for (const int closers : {2, 3}) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(std::to_string(closers) + " closes, round " + std::to_string(round));
      std::mutex startMutex;
      std::condition_variable started;
      int ready = 0;
      std::vector<TROBIX_Retcode> codes(static_cast<std::size_t>(closers), TROBIX_OK);
      std::vector<int> errors(static_cast<std::size_t>(closers), 0);
      std::vector<std::thread> threads;
      for (int c = 0; c < closers; ++c) {
        threads.emplace_back([&, c] {
          {
            std::unique_lock<std::mutex> lock(startMutex);
            ++ready;
            started.notify_all();
            started.wait(lock, [&] { return ready == closers; });
          }
          codes[static_cast<std::size_t>(c)] = connection->close();
          errors[static_cast<std::size_t>(c)] = connection->error().getErrorCode();
        });
      }
      for (std::thread& t : threads) t.join();
      for (int c = 0; c < closers; ++c) {
        EXPECT_EQ(TROBIX_NOT_OK, codes[static_cast<std::size_t>(c)]) << "close " << c;
        EXPECT_EQ(-10821, errors[static_cast<std::size_t>(c)]) << "close " << c;
      }
      EXPECT_FALSE(connection->isConnected());
    }
  }
}


}  // namespace
}  // namespace TROBIX
