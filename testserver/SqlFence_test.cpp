// A client's SQL reaches the server's own database only: statements that
// would attach, write or load a file, or write the schema's rows, are
// refused with an error, and no file they name is made or read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "ScriptedClient.hpp"
#include "TestServer.hpp"
#include "TestServerFixture.hpp"

namespace TestServer {
namespace {

namespace P = Communication::Protocol;

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A private directory of the test, as another user's home would be: 0700,
// holding a 0600 database file of its own.
class PrivateDirectory {
 public:
  PrivateDirectory() {
    const char* base = ::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/sqlfence.XXXXXX";
    if (::mkdtemp(&pattern[0]) != nullptr) m_path = pattern;
  }
  ~PrivateDirectory() {
    for (const char* name : {"made.db", "made.db-journal", "uri.db", "vacuumed.db", "secret.db"})
      (void)std::remove((m_path + "/" + name).c_str());  // most were never made
    (void)::rmdir(m_path.c_str());  // a leftover is the test's failure, reported there
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

TEST(TestServerSqlFence, StatementsThatReachFilesAreRefused) {
  PrivateDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string secret = dir.path() + "/secret.db";
  {
    std::ofstream(secret) << "SQLite format 3";
  }
  ASSERT_EQ(0, ::chmod(secret.c_str(), 0600));
  Server server;
  ASSERT_TRUE(server.start());
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  ASSERT_EQ(0, errorOf(client->executeDirect("CREATE TABLE F (A INT)", true)));

  struct Case {
    std::string sql;
    std::string file;  // a file the statement would make; "" none
  };
  const Case cases[] = {
      {"ATTACH DATABASE '" + dir.path() + "/made.db' AS M", dir.path() + "/made.db"},
      {"ATTACH DATABASE '" + secret + "' AS S", ""},
      {"ATTACH DATABASE 'file:" + dir.path() + "/uri.db?mode=rwc' AS U", dir.path() + "/uri.db"},
      {"VACUUM INTO '" + dir.path() + "/vacuumed.db'", dir.path() + "/vacuumed.db"},
      {"DETACH DATABASE TEMP", ""},
      {"SELECT load_extension('" + dir.path() + "/lib.so')", ""},
      {"PRAGMA writable_schema = ON", ""},
      {"PRAGMA temp_store_directory = '" + dir.path() + "'", ""},
      {"SELECT * FROM pragma_database_list", ""},
      {"UPDATE sqlite_master SET sql = 'CREATE TABLE F (B INT)' WHERE name = 'F'", ""},
      // A tokenizer is named by its code address: one a client makes up
      // would be called by the server.
      {"SELECT hex(fts3_tokenizer('simple'))", ""},
      {"SELECT fts3_tokenizer('made', X'4141414141414141')", ""},
      {"CREATE VIRTUAL TABLE V USING fts3(a, tokenize=simple)", ""},
      {"CREATE VIRTUAL TABLE W USING fts4(a)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const Summary reply = summarize(client->executeDirect(c.sql, true));
    EXPECT_EQ(P::SegmentKind_Error, reply.segmentKind);
    EXPECT_NE(0, reply.errorCode);
    if (!c.file.empty()) {
      EXPECT_FALSE(exists(c.file));
    }
  }
  // The table reads as before, and its description still answers.
  EXPECT_EQ(0, errorOf(client->executeDirect("INSERT INTO F VALUES (1)", true)));
  EXPECT_EQ(0, errorOf(client->executeDirect("SELECT name FROM pragma_table_info('F')", true)));
  EXPECT_EQ(0, errorOf(client->executeDirect("PRAGMA table_info(F)", true)));
  EXPECT_EQ(1, summarize(client->executeDirect("DELETE FROM F", true)).rowsAffected);
}

}  // namespace
}  // namespace TestServer
