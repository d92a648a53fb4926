// How a LOB value written through its handle ends when a transaction end
// cuts into it: whatever the order of pieces, commits, rollbacks and
// autocommit switches (made by the writing thread or by another), a value
// is either stored as every piece that was answered OK wrote it, or its
// close fails with the client's error and nothing of it is stored. Never a
// cut value with a close that succeeded, never a server's raw refusal.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/conversion/LOBData.hpp"
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"
#include "TestServer.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {
namespace preparedtest {
namespace {

// One step of a sequence.
enum Step {
  Piece,         // putData of the next piece (3 bytes, "abc", "def", ...)
  Commit,        // connection commit
  Rollback,      // connection rollback
  AutoOn,        // setAutoCommit(true)
  AutoOff,       // setAutoCommit(false)
  OtherCommit,   // a commit made by another thread
  OtherRollback  // a rollback made by another thread
};

struct EndCase {
  const char* name;
  bool autocommitAtExecute;
  std::vector<Step> steps;
  // The answers of the pieces in order, then the close's (0 where OK).
  std::vector<int> codes;
  // The value stored, in hex; null when no row may be stored.
  const char* stored;
};

const EndCase kCases[] = {
    {"piece refused after autocommit switched off and commit, then close under autocommit",
     true,
     {Piece, AutoOff, Commit, Piece, AutoOn},
     {0, -10320, -10320},
     nullptr},
    {"piece refused after autocommit switched off and rollback, then close under autocommit",
     true,
     {Piece, AutoOff, Rollback, Piece, AutoOn},
     {0, -10320, -10320},
     nullptr},
    {"piece refused after another thread's commit with autocommit off",
     true,
     {Piece, AutoOff, OtherCommit, Piece, AutoOn},
     {0, -10320, -10320},
     nullptr},
    {"autocommit execution goes on over a commit made with autocommit off and on again",
     true,
     {Piece, AutoOff, Commit, AutoOn, Piece},
     {0, 0, 0},
     "616263646566"},
    {"transaction execution: rollback, autocommit on, then a piece",
     false,
     {Piece, Rollback, AutoOn, Piece},
     {0, -10320, -10320},
     nullptr},
    {"transaction execution: another thread rolls back and switches autocommit on, then close",
     false,
     {Piece, OtherRollback, AutoOn},
     {0, -10320},
     nullptr},
    {"transaction execution: commit, autocommit on, then close",
     false,
     {Piece, Commit, AutoOn},
     {0, -10320},
     nullptr},
    {"transaction execution: another thread's commit, then a piece and close",
     false,
     {Piece, OtherCommit, Piece},
     {0, -10320, -10320},
     nullptr},
};

class PreparedLOBEnds : public PreparedOnServer {
 protected:
  void SetUp() override {
    PreparedOnServer::SetUp();
    connectOrFail();
  }
  // Rows of W with `id`, and of those the ones holding exactly `hex`.
  int rows(int id, const char* hex = nullptr) {
    std::string sql = "SELECT COUNT(*) FROM W WHERE ID = " + std::to_string(id);
    if (hex != nullptr) sql += std::string(" AND B = X'") + hex + "'";
    run(sql.c_str());
    const std::vector<int> count = intColumn(*direct);
    return count.size() == 1 ? count[0] : -1;
  }
};

TEST_F(PreparedLOBEnds, ARefusedPieceNeverEndsInAStoredValue) {
  run("CREATE TABLE W (ID INT, B BLOB)");
  const char* const pieces[] = {"abc", "def", "ghi", "jkl"};
  int id = 0;
  for (const EndCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ++id;
    connection->setAutoCommit(c.autocommitAtExecute);
    LOBData lob = {};
    TROBIX_Length indicator = 0;
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO W VALUES (?, ?)"));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &id, nullptr, 0, 0, 0, false));
    ASSERT_EQ(TROBIX_OK,
              prepared->bindParameter(2, TROBIX_HOSTTYPE_BLOB, &lob, &indicator, sizeof lob, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
    std::vector<int> codes;
    std::size_t next = 0;
    const auto answer = [&](TROBIX_Retcode rc) {
      codes.push_back(rc == TROBIX_OK ? 0 : prepared->error().getErrorCode());
      EXPECT_TRUE(rc == TROBIX_OK || rc == TROBIX_NOT_OK) << rc;
    };
    for (const Step step : c.steps) {
      switch (step) {
        case Piece: {
          LOB* handle = LOB::named(lob.lobdata, lob.connectionitem);
          ASSERT_NE(nullptr, handle);
          TROBIX_Length length = 3;
          answer(handle->putData(const_cast<char*>(pieces[next++]), &length));
          break;
        }
        case Commit:
          ASSERT_EQ(TROBIX_OK, connection->commit()) << errorText();
          break;
        case Rollback:
          ASSERT_EQ(TROBIX_OK, connection->rollback()) << errorText();
          break;
        case AutoOn:
          connection->setAutoCommit(true);
          break;
        case AutoOff:
          connection->setAutoCommit(false);
          break;
        case OtherCommit:
        case OtherRollback: {
          TROBIX_Retcode ended = TROBIX_NOT_OK;
          std::thread other([&] { ended = step == OtherCommit ? connection->commit() : connection->rollback(); });
          other.join();
          ASSERT_EQ(TROBIX_OK, ended);
          break;
        }
      }
    }
    LOB* handle = LOB::named(lob.lobdata, lob.connectionitem);
    if (handle != nullptr) {
      answer(handle->close());
    } else {
      codes.push_back(0);
    }
    EXPECT_EQ(c.codes, codes);
    // Whatever the close answered, the statement waits for nothing more.
    EXPECT_EQ(PreparedStatement::STATUS_OTHER, prepared->getStatus());
    if (!connection->getAutoCommit()) {
      ASSERT_EQ(TROBIX_OK, connection->commit()) << errorText();
    }
    if (c.stored == nullptr) {
      EXPECT_EQ(0, rows(id));
    } else {
      EXPECT_EQ(1, rows(id));
      EXPECT_EQ(1, rows(id, c.stored));
    }
    connection->setAutoCommit(true);
  }
}


// Writers and an ender share one connection: each writer executes INSERTs
// whose BLOB goes through its handle in three pieces and closes it, while
// the ender switches autocommit, rolls back, writes (on three volumes into
// a hash-partitioned table, so that the transaction spans sessions) and
// commits. Every call of a writer answers OK or one of the client's own
// LOB-end errors, and every row stored holds the whole value of a writer
// whose pieces and close were all answered OK.
struct EndsRun {
  std::size_t volumes;
};

class PreparedLOBEndsUnderThreads : public ::testing::TestWithParam<EndsRun> {};

constexpr int kWriters = 2;
constexpr int kRounds = 60;
constexpr int kPieces = 3;
constexpr TROBIX_Length kPieceSize = 700;

TEST_P(PreparedLOBEndsUnderThreads, EveryStoredValueIsWhatItsWriterWasToldAndNoServerErrorReachesIt) {
  const std::size_t volumes = GetParam().volumes;
  TestServer::Server::Options options;
  options.recordRequests = false;
  for (std::size_t v = 1; v <= volumes; ++v) options.volumes.push_back(static_cast<std::uint32_t>(v));
  if (volumes > 1) {
    TestServer::PartitionedTable byA;
    byA.keys = {{"A", 0}};
    for (std::uint32_t v = 1; v <= volumes; ++v) byA.partitions[v] = v;
    options.partitionedTables["H"] = byA;
  }
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());
  {
    auto admin = TestServer::logOn(server, 0);
    ASSERT_EQ(0, TestServer::summarize(admin->executeDirect("CREATE TABLE W (ID INT, B BLOB)", true)).errorCode);
    ASSERT_EQ(0, TestServer::summarize(admin->executeDirect("CREATE TABLE H (A INT)", true)).errorCode);
  }
  testsupport::ConnectionOnServer client;
  ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "1"}, {"DISTRIBUTION", "STATEMENT"}}))
      << client.errorText();
  Connection& connection = *client.connection;

  // What each writer was told per id: true when every piece and the close
  // answered OK.
  struct Writer {
    PreparedStatement* statement = nullptr;
    std::map<int, bool> told;
    std::vector<int> unexpected;  // codes no LOB write may answer
  };
  Writer writers[kWriters];
  const std::set<int> allowed = {-10320, -10108, -10821, -10807};
  const std::string piece(static_cast<std::size_t>(kPieceSize), 'p');
  std::atomic<int> running{kWriters};
  const auto write = [&](int w) {
    Writer& writer = writers[w];
    for (int round = 0; round < kRounds; ++round) {
      int id = w * 1000 + round + 1;
      LOBData lob = {};
      TROBIX_Length indicator = 0;
      PreparedStatement& statement = *writer.statement;
      if (statement.bindParameter(1, TROBIX_HOSTTYPE_INT4, &id, nullptr, 0, 0, 0, false) != TROBIX_OK ||
          statement.bindParameter(2, TROBIX_HOSTTYPE_BLOB, &lob, &indicator, sizeof lob, 0, 0, false) != TROBIX_OK) {
        writer.unexpected.push_back(statement.error().getErrorCode());
        continue;
      }
      if (statement.execute() != TROBIX_OK) {
        const int code = statement.error().getErrorCode();
        if (allowed.count(code) == 0) writer.unexpected.push_back(code);
        continue;
      }
      bool whole = true;
      const auto note = [&](TROBIX_Retcode rc) {
        if (rc == TROBIX_OK) return;
        whole = false;
        const int code = statement.error().getErrorCode();
        if (allowed.count(code) == 0) writer.unexpected.push_back(code);
      };
      for (int k = 0; k < kPieces; ++k) {
        LOB* handle = LOB::named(lob.lobdata, lob.connectionitem);
        if (handle == nullptr) break;
        TROBIX_Length length = kPieceSize;
        note(handle->putData(const_cast<char*>(piece.data()), &length));
      }
      LOB* handle = LOB::named(lob.lobdata, lob.connectionitem);
      if (handle != nullptr) {
        note(handle->close());
      } else {
        whole = false;
      }
      writer.told[id] = whole;
    }
    running.fetch_sub(1);
  };
  const auto end = [&] {
    int a = 0;
    while (running.load() > 0) {
      connection.setAutoCommit(false);
      (void)connection.rollback();  // refused or not, the writers' answers are what is checked
      if (volumes > 1) {
        const std::string insert = "INSERT INTO H VALUES (" + std::to_string(++a) + ")";
        Statement* other = createStatement(connection);
        if (other != nullptr) {
          (void)other->execute(insert.c_str(), -3, TROBIX_StringEncodingType::Ascii, true);  // as above
          releaseStatement(connection, other);
        }
      }
      (void)connection.commit();  // as above
      connection.setAutoCommit(true);
      // A round trip with autocommit on: the writers' pieces and closes go
      // on meanwhile, also those of values a piece of which was refused.
      Statement* query = createStatement(connection);
      if (query != nullptr) {
        (void)query->execute("SELECT COUNT(*) FROM W", -3, TROBIX_StringEncodingType::Ascii, true);  // as above
        releaseStatement(connection, query);
      }
    }
  };
  for (Writer& writer : writers) {
    writer.statement = new (connection.allocator.allocate(sizeof(PreparedStatement))) PreparedStatement(connection);
    ASSERT_EQ(TROBIX_OK, writer.statement->prepare("INSERT INTO W VALUES (?, ?)", -3,
                                                   TROBIX_StringEncodingType::Ascii));
  }
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) threads.emplace_back(write, w);
  threads.emplace_back(end);
  for (std::thread& t : threads) t.join();
  connection.setAutoCommit(true);

  Statement* reader = createStatement(connection);
  ASSERT_NE(nullptr, reader);
  const auto ints = [&](const char* sql) {
    std::vector<int> values;
    if (reader->execute(sql, -3, TROBIX_StringEncodingType::Ascii, true) != TROBIX_OK) return values;
    ResultSet* rs = dynamic_cast<ResultSet*>(reader->getResultSet());
    while (rs != nullptr && rs->next() == TROBIX_OK) {
      int value = 0;
      TROBIX_Length ind = 0;
      if (rs->getObject(1, &value, sizeof value, TROBIX_HOSTTYPE_INT4, &ind, false) != TROBIX_OK) break;
      values.push_back(value);
    }
    return values;
  };
  const std::string cut = "SELECT ID FROM W WHERE LENGTH(B) <> " + std::to_string(kPieces * kPieceSize);
  EXPECT_EQ(std::vector<int>(), ints(cut.c_str()));
  for (const int id : ints("SELECT ID FROM W")) {
    const Writer& writer = writers[id / 1000];
    const auto told = writer.told.find(id);
    ASSERT_NE(writer.told.end(), told) << id;
    EXPECT_TRUE(told->second) << "row " << id << " stored though its writer was told of a failure";
  }
  for (Writer& writer : writers) {
    EXPECT_EQ(std::vector<int>(), writer.unexpected);
    writer.statement->~PreparedStatement();
    connection.allocator.deallocate(writer.statement);
  }
  releaseStatement(connection, reader);
  server.stop();
}

INSTANTIATE_TEST_SUITE_P(Volumes, PreparedLOBEndsUnderThreads, ::testing::Values(EndsRun{1}, EndsRun{3}),
                         [](const ::testing::TestParamInfo<EndsRun>& info) {
                           return std::to_string(info.param.volumes) + "Volumes";
                         });

}  // namespace
}  // namespace preparedtest
}  // namespace TROBIX
