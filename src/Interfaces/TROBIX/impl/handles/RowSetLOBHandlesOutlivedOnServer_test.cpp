// LOB handles of a result set kept by the application past their row set:
// the statement executed again or released, the handle answers NOT_OK with
// the invalid-LOB error on the connection (the row set that would hold it is
// gone or out of reach), or on the result set that took its place, and never
// reads freed memory. A later row set takes the freed row
// set's item over, and its own handles read; the old handles stay refused
// even where a later handle took their memory.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/lob/LOBHost.hpp"
#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/ExportedConnectionOnServer.hpp"

namespace TROBIX {
namespace {

class RowSetLOBHandlesOutlived : public testsupport::ExportedConnectionOnServer {
 protected:
  void SetUp() override {
    ExportedConnectionOnServer::SetUp();
    if (HasFatalFailure()) return;
    run("CREATE TABLE L (ID INT, B BLOB)");
    run("INSERT INTO L VALUES (1, X'0A0B0C')");
  }
  // The BLOB handle of the first row of a select on `on`.
  static void handleOf(TROBIX_Statement* on, TROBIX_LOB& blob) {
    ASSERT_EQ(TROBIX_OK, on->execute("SELECT ID, B FROM L")) << errorOf(on);
    TROBIX_ResultSet* rows = on->getResultSet();
    ASSERT_NE(nullptr, rows);
    ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
    TROBIX_Length indicator = 0;
    ASSERT_EQ(TROBIX_OK, rows->getObject(2, TROBIX_HOSTTYPE_BLOB, &blob, &indicator, sizeof blob, false))
        << errorOf(rows);
  }
  // Every call of `blob` is refused with the invalid-LOB error on the connection.
  void expectRefused(TROBIX_LOB& blob) {
    char buffer[8];
    TROBIX_Length indicator = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      connection->clearError();
      EXPECT_EQ(TROBIX_NOT_OK, blob.getData(buffer, &indicator, sizeof buffer, false));
      EXPECT_EQ(-10318, connection->error().getErrorCode()) << errorOf(connection);
    }
    connection->clearError();
    EXPECT_EQ(-1, blob.getLength());
    EXPECT_EQ(-10318, connection->error().getErrorCode()) << errorOf(connection);
  }
};

TEST_F(RowSetLOBHandlesOutlived, AHandleOfAStatementExecutedAgainIsRefused) {
  TROBIX_LOB blob;
  handleOf(statement, blob);
  ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO L VALUES (2, X'0D')")) << errorOf(statement);
  expectRefused(blob);
}

// A query executed again may reuse the old result set: the refusal is on the
// connection all the same, and the new result set stays clean.
TEST_F(RowSetLOBHandlesOutlived, AHandleOfAStatementQueriedAgainIsRefusedOnTheConnection) {
  TROBIX_LOB blob;
  handleOf(statement, blob);
  ASSERT_EQ(TROBIX_OK, statement->execute("SELECT ID FROM L")) << errorOf(statement);
  TROBIX_ResultSet* rows = statement->getResultSet();
  ASSERT_NE(nullptr, rows);
  char buffer[8];
  TROBIX_Length indicator = 0;
  connection->clearError();
  EXPECT_EQ(TROBIX_NOT_OK, blob.getData(buffer, &indicator, sizeof buffer, false));
  EXPECT_EQ(-10318, connection->error().getErrorCode()) << errorOf(connection);
  EXPECT_EQ(0, rows->error().getErrorCode()) << errorOf(rows);
  ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
}

TEST_F(RowSetLOBHandlesOutlived, AHandleOfAReleasedStatementIsRefused) {
  TROBIX_LOB blob;
  handleOf(statement, blob);
  connection->releaseStatement(statement);
  statement = nullptr;
  expectRefused(blob);
}

// A row set of another statement takes the freed row set's item over, and
// its own handle reads its value; the old handle's refusal stays on the
// connection, not on that other statement's result set.
TEST_F(RowSetLOBHandlesOutlived, ARowSetTakingTheFreedItemOverReadsItsOwnHandle) {
  TROBIX_LOB stale;
  handleOf(statement, stale);
  connection->releaseStatement(statement);
  expectRefused(stale);
  statement = connection->createStatement();
  ASSERT_NE(nullptr, statement);
  TROBIX_LOB fresh;
  handleOf(statement, fresh);
  char buffer[8];
  TROBIX_Length indicator = 0;
  ASSERT_EQ(TROBIX_OK, fresh.getData(buffer, &indicator, sizeof buffer, false))
      << errorOf(statement->getResultSet());
  EXPECT_EQ(3, indicator);
  EXPECT_EQ(std::string("\x0A\x0B\x0C"), std::string(buffer, 3));
  EXPECT_EQ(3, fresh.getLength());
  TROBIX_ResultSet* rows = statement->getResultSet();
  expectRefused(stale);
  EXPECT_EQ(0, rows->error().getErrorCode()) << errorOf(rows);
}

// A value longer than a row brings is read from the server: once the
// connection is closed, every read answers that the session is gone, not
// only the first.
TEST_F(RowSetLOBHandlesOutlived, AReadAfterItsConnectionClosedFailsAlikeEachTime) {
  run("INSERT INTO L VALUES (2, zeroblob(100000))");
  ASSERT_EQ(TROBIX_OK, statement->execute("SELECT ID, B FROM L WHERE ID = 2")) << errorOf(statement);
  TROBIX_ResultSet* rows = statement->getResultSet();
  ASSERT_NE(nullptr, rows);
  ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
  TROBIX_LOB blob;
  TROBIX_Length indicator = 0;
  ASSERT_EQ(TROBIX_OK, rows->getObject(2, TROBIX_HOSTTYPE_BLOB, &blob, &indicator, sizeof blob, false))
      << errorOf(rows);
  char buffer[16];
  ASSERT_EQ(TROBIX_DATA_TRUNC, blob.getData(buffer, &indicator, sizeof buffer, false)) << errorOf(rows);
  ASSERT_EQ(TROBIX_OK, connection->close()) << errorOf(connection);
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(TROBIX_NOT_OK, blob.getData(buffer, &indicator, sizeof buffer, 90000, false));
    EXPECT_EQ(-10821, rows->error().getErrorCode()) << errorOf(rows);
  }
}

// ---- Kept-alive handles of one connection on two threads ----

// One thread reads a kept-alive LOB by its handle while another keeps
// making kept-alive LOBs of the same connection and closing them and their
// result sets: the handle's lookup and the other thread's changes to the
// connection's kept-alive LOBs never meet unguarded, and every read answers
// the value.
TEST_F(RowSetLOBHandlesOutlived, AKeptHandleReadsWhileAnotherThreadKeepsAndClosesLOBs) {
  TROBIX_LOB kept;
  handleOf(statement, kept);
  ASSERT_EQ(TROBIX_OK, kept.setKeepAlive(true)) << errorOf(connection);
  run("INSERT INTO L VALUES (2, X'0D')");
  TROBIX_Statement* other = connection->createStatement();
  ASSERT_NE(nullptr, other);
  // Where a whole read leaves the handle; asking it takes no round trip.
  auto readWhole = [&kept]() -> TROBIX_Length {
    char buffer[8];
    TROBIX_Length indicator = 0;
    const bool whole = kept.getData(buffer, &indicator, sizeof buffer, 1, false) == TROBIX_OK && indicator == 3 &&
                       std::string(buffer, 3) == "\x0A\x0B\x0C" && kept.getLength() == 3;
    return whole ? kept.getPosition() : -1;
  };
  const TROBIX_Length after = readWhole();
  ASSERT_LT(0, after) << errorOf(connection);
  std::atomic<int> reads{0};
  std::atomic<bool> done{false};
  std::atomic<int> wrongReads{0};
  std::thread reader([&] {
    while (!done.load()) {
      if (readWhole() != after || kept.getPosition() != after) wrongReads.fetch_add(1);
      reads.fetch_add(1);
    }
  });
  int failedRounds = 0;
  for (int round = 0; round < 100; ++round) {
    // Each round overlaps at least one read.
    const int seen = reads.load();
    while (reads.load() == seen) std::this_thread::yield();
    // Two at a time: the connection's record of its kept LOBs reshapes
    // around the one read, not only beside it.
    TROBIX_LOB made[2];
    TROBIX_ResultSet* rows = other->execute("SELECT ID, B FROM L") == TROBIX_OK ? other->getResultSet() : nullptr;
    bool ok = rows != nullptr;
    for (TROBIX_LOB& lob : made) {
      TROBIX_Length indicator = 0;
      ok = ok && rows->next() == TROBIX_OK &&
           rows->getObject(2, TROBIX_HOSTTYPE_BLOB, &lob, &indicator, sizeof lob, false) == TROBIX_OK &&
           lob.setKeepAlive(true) == TROBIX_OK;
    }
    for (TROBIX_LOB& lob : made) ok = ok && lob.close() == TROBIX_OK;
    if (!ok || rows->close() != TROBIX_OK) ++failedRounds;
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(0, failedRounds) << errorOf(other) << " / " << errorOf(connection);
  EXPECT_EQ(0, wrongReads.load());
  EXPECT_EQ(TROBIX_OK, kept.close());
  connection->releaseStatement(other);
}

// ---- A stale handle and a later value in the memory it named ----
//
// A freed handle's memory may hold the next handle the same item hands out.
// The connection's allocator hands a freed block of a handle's size back to
// the next request of that size, as a busy heap often does, in every build
// (the sanitizers' heaps keep freed memory aside). Each case makes a handle
// stale in its own way and takes a fresh one of the other row until the
// fresh one lands where the stale one was, on the same item; the stale one
// must then be refused, never read the fresh value.

class RecyclingAllocator : public viz::testing::BlockCountingAllocator {
 public:
  ~RecyclingAllocator() override {
    for (void* block : m_spare) BlockCountingAllocator::deallocateImpl(block, nullptr);
  }
  void* allocateNoThrowImpl(std::size_t n, const void* caller) noexcept override {
    if (n != sizeof(LOB)) return BlockCountingAllocator::allocateNoThrowImpl(n, caller);
    std::lock_guard<std::mutex> lock(m_lock);
    void* block = nullptr;
    if (!m_spare.empty()) {
      block = m_spare.back();
      m_spare.pop_back();
    } else {
      block = BlockCountingAllocator::allocateNoThrowImpl(n, caller);
    }
    if (block != nullptr && !m_sized.insert(block).second) std::abort();  // handed out twice
    return block;
  }
  void deallocateImpl(void* block, const void* caller) noexcept override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_sized.erase(block) != 0) {
        try {
          m_spare.push_back(block);
          return;
        } catch (const std::bad_alloc&) {
          // Freed for good instead: no reuse this time.
        }
      }
    }
    BlockCountingAllocator::deallocateImpl(block, caller);
  }

 private:
  std::mutex m_lock;
  std::set<void*> m_sized;     // blocks of a handle's size, in use
  std::vector<void*> m_spare;  // freed ones, the last first
};

class StaleLOBHandleReuse : public RowSetLOBHandlesOutlived {
 protected:
  void SetUp() override {
    RowSetLOBHandlesOutlived::SetUp();
    if (HasFatalFailure()) return;
    run("INSERT INTO L VALUES (2, X'0D0E')");
  }
  static std::string valueOf(int id) { return id == 1 ? std::string("\x0A\x0B\x0C") : std::string("\x0D\x0E"); }
  // Executes a select of row `id` on `on` and moves to it.
  static TROBIX_ResultSet* select(TROBIX_Statement* on, int id) {
    const std::string sql = "SELECT ID, B FROM L WHERE ID = " + std::to_string(id);
    EXPECT_EQ(TROBIX_OK, on->execute(sql.c_str())) << errorOf(on);
    TROBIX_ResultSet* rows = on->getResultSet();
    EXPECT_NE(nullptr, rows);
    if (rows != nullptr) {
      EXPECT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
    }
    return rows;
  }
  static void handleAt(TROBIX_ResultSet* rows, TROBIX_LOB& blob) {
    TROBIX_Length indicator = 0;
    ASSERT_NE(nullptr, rows);
    ASSERT_EQ(TROBIX_OK, rows->getObject(2, TROBIX_HOSTTYPE_BLOB, &blob, &indicator, sizeof blob, false))
        << errorOf(rows);
  }
  // The LOB object a handle's item resolves it to; null when none.
  static const void* objectOf(TROBIX_LOB& blob) {
    ConnectionItem* item = HandleAccess::lobItem(blob);
    LOBHost* host = item == nullptr ? nullptr : item->getGetvalHost();
    return host == nullptr ? nullptr : host->findLOB(HandleAccess::lobKey(blob));
  }
  static std::string read(TROBIX_LOB& blob, TROBIX_Retcode& rc) {
    char buffer[8] = {};
    TROBIX_Length indicator = 0;
    rc = blob.getData(buffer, &indicator, sizeof buffer, 1, false);
    return indicator > 0 && indicator <= 8 ? std::string(buffer, static_cast<std::size_t>(indicator)) : "";
  }
  // Outlives every connection of the test's environment.
  viz::allocator* connectionAllocator() override {
    static RecyclingAllocator allocator;
    return &allocator;
  }
};

TEST_F(StaleLOBHandleReuse, AStaleHandleIsRefusedWhereALaterValueTookItsMemory) {
  // `make` fills `stale` with a handle of row `old`, calls `remember` on
  // it while it is live, makes it stale and fills `fresh` with a handle of
  // row 3 - old; it answers where the application reads the refusal.
  using Remember = std::function<void(TROBIX_LOB&)>;
  struct Case {
    const char* name;
    std::function<TROBIX_ConnectionItem*(int old, TROBIX_LOB& stale, const Remember& remember, TROBIX_LOB& fresh)> make;
  };
  TROBIX_Statement* second = connection->createStatement();
  ASSERT_NE(nullptr, second);
  const std::vector<Case> cases = {
      {"the statement executed again",
       [&](int old, TROBIX_LOB& stale, const Remember& remember, TROBIX_LOB& fresh) -> TROBIX_ConnectionItem* {
         handleAt(select(statement, old), stale);
         remember(stale);
         handleAt(select(statement, 3 - old), fresh);
         return connection;
       }},
      {"the statement released, another taking its item",
       [&](int old, TROBIX_LOB& stale, const Remember& remember, TROBIX_LOB& fresh) -> TROBIX_ConnectionItem* {
         handleAt(select(second, old), stale);
         remember(stale);
         connection->releaseStatement(second);
         second = connection->createStatement();
         handleAt(select(second, 3 - old), fresh);
         return connection;
       }},
      {"the cursor moved on with next()",
       [&](int old, TROBIX_LOB& stale, const Remember& remember, TROBIX_LOB& fresh) -> TROBIX_ConnectionItem* {
         const std::string sql = old == 1 ? "SELECT ID, B FROM L WHERE ID IN (1, 2) ORDER BY ID"
                                          : "SELECT ID, B FROM L WHERE ID IN (1, 2) ORDER BY ID DESC";
         EXPECT_EQ(TROBIX_OK, statement->execute(sql.c_str())) << errorOf(statement);
         TROBIX_ResultSet* rows = statement->getResultSet();
         EXPECT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
         handleAt(rows, stale);
         remember(stale);
         EXPECT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
         handleAt(rows, fresh);
         return rows;
       }},
      {"kept alive, closed, its result set closed",
       [&](int old, TROBIX_LOB& stale, const Remember& remember, TROBIX_LOB& fresh) -> TROBIX_ConnectionItem* {
         handleAt(select(statement, old), stale);
         EXPECT_EQ(TROBIX_OK, stale.setKeepAlive(true)) << errorOf(connection);
         remember(stale);
         EXPECT_EQ(TROBIX_OK, stale.close());
         EXPECT_EQ(TROBIX_OK, statement->getResultSet()->close());
         handleAt(select(statement, 3 - old), fresh);
         EXPECT_EQ(TROBIX_OK, fresh.setKeepAlive(true)) << errorOf(connection);
         return connection;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool reused = false;
    for (int attempt = 0; attempt < 64 && !reused && !HasFatalFailure(); ++attempt) {
      const int old = 1 + attempt % 2;
      TROBIX_LOB stale;
      TROBIX_LOB fresh;
      const void* staleObject = nullptr;
      ConnectionItem* staleItem = nullptr;
      TROBIX_ConnectionItem* reportedOn = c.make(
          old, stale,
          [&](TROBIX_LOB& live) {
            staleObject = objectOf(live);
            staleItem = HandleAccess::lobItem(live);
          },
          fresh);
      ASSERT_NE(nullptr, staleObject);
      reused = objectOf(fresh) == staleObject && HandleAccess::lobItem(fresh) == staleItem;
      if (!reused) continue;
      reportedOn->clearError();
      TROBIX_Retcode rc = TROBIX_OK;
      const std::string got = read(stale, rc);
      EXPECT_EQ(TROBIX_NOT_OK, rc) << "the stale handle read " << got.size() << " bytes";
      EXPECT_EQ(-10318, reportedOn->error().getErrorCode()) << errorOf(reportedOn);
      EXPECT_EQ(valueOf(3 - old), read(fresh, rc));
      EXPECT_EQ(TROBIX_OK, rc);
    }
    EXPECT_TRUE(reused) << "no fresh handle took the stale one's memory";
  }
  connection->releaseStatement(second);
}

}  // namespace
}  // namespace TROBIX
