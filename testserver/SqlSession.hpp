#pragma once
// The SQL side of one logged-on session: its own SQLite connection, its
// transaction state, and the replies to the statement requests it serves.
// One thread at a time (the session's).

#include <cstdint>
#include <string>

#include "Replies.hpp"

struct sqlite3;

namespace TestServer {

class Database;

// The function code of a statement by its first keyword.
int functionCodeOf(const std::string& sql);

class SqlSession {
 public:
  explicit SqlSession(const Database& database);
  // Closing rolls back what was not committed.
  ~SqlSession();
  SqlSession(const SqlSession&) = delete;
  SqlSession& operator=(const SqlSession&) = delete;

  // The reply to a request of message type `messageType`; false when this
  // class does not serve that type. `request` has been validated.
  bool reply(int messageType, const Bytes& request, std::uint64_t sessionId, Bytes& out);

 private:
  Bytes executeDirect(const Bytes& request, std::uint64_t sessionId);
  Bytes endTransaction(bool commit, const Bytes& request, std::uint64_t sessionId);
  Bytes failure(const Bytes& request, std::uint64_t sessionId, int rc);
  // Begins the transaction when the client is not in autocommit.
  bool begin();
  void addStatementContext(Communication::Protocol::ReplySegment& segment);

  sqlite3* m_db;
  bool m_inTransaction = false;
  bool m_wrote = false;
  std::uint64_t m_sequence = 0;
};

}  // namespace TestServer
