// The LOB bank's reference counts on rows written through connections of
// the server's database: what stays, what goes, and what a failed
// statement leaves.
#include "LobBank.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "Database.hpp"

namespace TestServer {
namespace {

class LobBankTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(database.ok());
    db = database.open();
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(run("CREATE TABLE T (K INTEGER UNIQUE, B BLOB, C INT)"));
    ASSERT_TRUE(run("CREATE TABLE U (B BLOB)"));
  }
  void TearDown() override { sqlite3_close(db); }

  bool run(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

  // A new banked value, taken by a row of T under key `k` as the server's
  // WriteLOB statement takes it.
  LobBank::Reference insert(int k, const std::string& bytes = std::string(100, 'v')) {
    LobBank::Reference reference;
    bank().put(std::make_shared<const LobValue>(bytes, false), reference);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO T VALUES (?, ?, 0)", -1, &statement, nullptr);
    sqlite3_bind_int(statement, 1, k);
    sqlite3_bind_blob(statement, 2, reference.data(), static_cast<int>(reference.size()), SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    bank().drop(reference);
    return reference;
  }

  bool held(const LobBank::Reference& reference) const {
    return bank().find(reference.data(), reference.size()) != nullptr;
  }

  LobBank& bank() const { return database.lobs(); }

  Database database;
  sqlite3* db = nullptr;
};

TEST_F(LobBankTest, AValueStaysWhileARowRefersToIt) {
  struct Case {
    const char* name;
    std::vector<std::string> statements;
    bool held;
  };
  const Case cases[] = {
      {"taken by its row", {}, true},
      {"row deleted", {"DELETE FROM T"}, false},
      {"row deleted without a condition", {"DELETE FROM T WHERE 1"}, false},
      {"another column updated", {"UPDATE T SET C = 5"}, true},
      {"value replaced", {"UPDATE T SET B = NULL"}, false},
      {"copied, original deleted", {"INSERT INTO U SELECT B FROM T", "DELETE FROM T"}, true},
      {"copied, both deleted", {"INSERT INTO U SELECT B FROM T", "DELETE FROM T", "DELETE FROM U"}, false},
      {"deletion rolled back", {"BEGIN", "DELETE FROM T", "ROLLBACK"}, true},
      // What an explicit transaction lets go of stays.
      {"deletion committed in a transaction", {"BEGIN", "DELETE FROM T", "COMMIT"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(run("DELETE FROM T") && run("DELETE FROM U"));
    const LobBank::Reference reference = insert(1);
    for (const std::string& sql : c.statements) ASSERT_TRUE(run(sql)) << sql;
    EXPECT_EQ(held(reference), c.held);
    // The bytes are the value's.
    if (c.held) {
      EXPECT_EQ(bank().find(reference.data(), reference.size())->bytes(), std::string(100, 'v'));
    }
  }
}

TEST_F(LobBankTest, AFailedStatementLetsGoOfNothing) {
  const LobBank::Reference first = insert(1);
  const LobBank::Reference second = insert(2);
  // The first row changes, the second breaks the key: all is taken back.
  EXPECT_FALSE(run("UPDATE T SET K = 3, B = NULL"));
  // The next statement that commits must not count the failed one.
  ASSERT_TRUE(run("INSERT INTO U VALUES (NULL)"));
  EXPECT_TRUE(held(first));
  EXPECT_TRUE(held(second));
  ASSERT_TRUE(run("DELETE FROM T WHERE K = 1"));
  EXPECT_FALSE(held(first));
  EXPECT_TRUE(held(second));
}

TEST_F(LobBankTest, AValueNoRowTookGoesWithDrop) {
  LobBank::Reference reference;
  bank().put(std::make_shared<const LobValue>(std::string(10, 'x'), false), reference);
  EXPECT_TRUE(held(reference));
  bank().drop(reference);
  EXPECT_FALSE(held(reference));
  EXPECT_EQ(bank().size(), 0u);
}

TEST_F(LobBankTest, OnlyTheBanksOwnReferencesAreFound) {
  const LobBank::Reference reference = insert(1);
  LobBank::Reference forged = reference;
  forged[0] ^= 1;  // another bank's tag
  EXPECT_EQ(bank().find(forged.data(), forged.size()), nullptr);
  EXPECT_EQ(bank().find(reference.data(), reference.size() - 1), nullptr);
  EXPECT_EQ(bank().find(nullptr, 0), nullptr);
  // A row of another bank's bytes counts nothing.
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO U VALUES (?)", -1, &statement, nullptr);
  sqlite3_bind_blob(statement, 1, forged.data(), static_cast<int>(forged.size()), SQLITE_STATIC);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
  sqlite3_finalize(statement);
  ASSERT_TRUE(run("DELETE FROM T"));
  EXPECT_FALSE(held(reference));
}

TEST_F(LobBankTest, RowsOfEveryConnectionCount) {
  sqlite3* other = database.open();
  ASSERT_NE(other, nullptr);
  const LobBank::Reference reference = insert(1);
  ASSERT_EQ(sqlite3_exec(other, "DELETE FROM T", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(held(reference));
  sqlite3_close(other);
}

TEST(LobValue, CharacterOffsetsCountCodeUnits) {
  // "a", U+00E9, U+1F600 as a CESU-8 pair, 1030 times: past a mark.
  std::string text;
  for (int i = 0; i < 1030; ++i) text += "a\xC3\xA9\xED\xA0\xBD\xED\xB8\x80";
  const LobValue value(text, true);
  EXPECT_EQ(value.units(), 4u * 1030);
  const struct {
    std::uint64_t unit;
    std::size_t offset;
  } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {4, 9}, {1024, 256 * 9},
               {4 * 1029 + 3, 1029 * 9 + 6}, {4 * 1030, text.size()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    EXPECT_EQ(value.offsetOf(c.unit), c.offset);
    EXPECT_EQ(value.unitAt(c.offset), c.unit);
  }
  const LobValue binary(std::string(5, 'b'), false);
  EXPECT_EQ(binary.units(), 5u);
  EXPECT_EQ(binary.offsetOf(9), 5u);
}

}  // namespace
}  // namespace TestServer
