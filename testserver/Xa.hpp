#pragma once
// Distributed transactions of the test server. Every session owns one
// SQLite connection; an XA start lends the session's connection, with its
// open transaction, under a fresh token kept in a registry all volumes
// share. A session that joins with a known token runs its statements on the
// lent connection until the starter commits or rolls back there, so the
// rows of every joined volume commit or vanish together.
//
// The registry may be used from any thread; a SharedConnection only under
// its own mutex.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct sqlite3;

namespace TestServer {

using Bytes = std::vector<unsigned char>;

// One SQLite connection and its transaction, shared by the session that
// opened it and the sessions that joined its distributed transaction.
struct SharedConnection {
  // Takes `db` over (null: no database); closed with the last owner.
  explicit SharedConnection(sqlite3* db);
  ~SharedConnection();
  SharedConnection(const SharedConnection&) = delete;
  SharedConnection& operator=(const SharedConnection&) = delete;

  sqlite3* const db;
  // Held by a session for every request it serves on `db`.
  std::mutex mutex;
  // Under `mutex`: whether a transaction is open, and how many ended so
  // far (a join holds on to the number it joined).
  bool inTransaction = false;
  std::uint64_t ended = 0;
};

class XaRegistry {
 public:
  static constexpr std::size_t kMaxTokenBytes = 300;

  // The length of later tokens, 1 to kMaxTokenBytes (others are clamped).
  void setTokenLength(std::size_t length);
  // A token not issued before for `connection`'s transaction number
  // `transaction`.
  Bytes issue(const std::shared_ptr<SharedConnection>& connection, std::uint64_t transaction);
  // The connection of `token` and the transaction number it was issued in;
  // null for an unknown token or a connection that is gone.
  std::shared_ptr<SharedConnection> find(const Bytes& token, std::uint64_t& transaction) const;
  // Every token issued, in order, while kept (the default); a server left
  // running keeps none, so that its memory does not grow with them.
  std::vector<Bytes> issued() const;
  void keepIssued(bool keep);
  // How many tokens the registry holds to answer find(): those of a
  // connection that is gone, or of a transaction its connection has ended
  // and left behind, go when the next token is issued.
  std::size_t held() const;

 private:
  struct Entry {
    std::weak_ptr<SharedConnection> connection;
    std::uint64_t transaction;
  };
  mutable std::mutex m_mutex;
  std::size_t m_length = 8;
  std::uint64_t m_serial = 0;
  std::map<Bytes, Entry> m_tokens;
  std::vector<Bytes> m_issued;
  bool m_keepIssued = true;
};

}  // namespace TestServer
