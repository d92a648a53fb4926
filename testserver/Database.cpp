#include "Database.hpp"

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "DecimalArithmetic.hpp"
#include "SqlFence.hpp"
#include "Types.hpp"

namespace TestServer {

Database::Database() {
  const char* base = ::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/trobix_testserver.XXXXXX";
  if (::mkdtemp(&pattern[0]) == nullptr) return;
  m_directory = pattern;
  m_file = m_directory + "/db.sqlite";
  // WAL once for the file; later connections find it set.
  sqlite3* db = open();
  // Large pages before the file takes its first: a scan of a large table
  // then reads it in few system calls.
  if (db == nullptr || sqlite3_exec(db, "PRAGMA page_size=65536; PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
    m_directory.clear();
  // The one-row table every client may select from, checked as tables of
  // clients' DDL are.
  else if (sqlite3_exec(db, "CREATE TABLE DUMMY (DUMMY VARCHAR(1)); INSERT INTO DUMMY VALUES ('X')", nullptr,
                        nullptr, nullptr) != SQLITE_OK ||
           !addColumnChecks(db))
    m_directory.clear();
  sqlite3_close(db);
}

Database::~Database() {
  if (m_directory.empty()) return;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((m_file + suffix).c_str());
  ::rmdir(m_directory.c_str());
}

sqlite3* Database::open() const {
  if (m_file.empty()) return nullptr;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(m_file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  // Sessions on other volumes may hold the write lock for a while.
  sqlite3_busy_timeout(db, 10000);
  // The file goes with the server: it need survive the server's end, not
  // the machine's, so a commit waits for no disk.
  sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  // A declared foreign key holds, as on a server; SQLite would store orphans.
  if (sqlite3_exec(db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr) != SQLITE_OK || !addDecimalCollation(db) ||
      !addDecimalFit(db) || !addDecimalArithmetic(db) || !m_lobs->watch(db) || !fenceSql(db)) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

}  // namespace TestServer
