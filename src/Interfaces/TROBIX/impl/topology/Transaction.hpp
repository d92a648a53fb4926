#pragma once
// TROBIX::Transaction: a connection's record of its transaction across its
// sessions: the state, the primary session (which starts the transaction and
// carries commit and rollback), the sessions that joined to read or to write,
// the distributed-transaction token, the count of ended transactions and the
// commands of the current write transaction.
//
// The record sends nothing. The connection feeds it events; an event that
// contradicts the state is refused with a viz::exception carrying one of the
// codes 200501-200505, and a refused event, or one whose allocation fails,
// leaves the record as it was (a token whose copy fails is left empty).
//
// Threads: the connection's round-trip lock serialises the changes of the
// record that must agree with what a request was sent for (a session's
// start, its joins, the end); the XA requests, which run under the status
// lock, add their token and member without it. Each event and each test of
// the member sets is therefore whole under the record's own mutex, taken
// innermost. The state, the primary session, whether a token is held, the
// command count and the transaction count may be read at any time without a
// lock (a statement asks before it takes the lock whether it may be sent
// again; result sets and LOBs ask whether their transaction ended): such a
// read is a snapshot that another thread may outdate at once. The token's
// bytes are stored and read by the XA requests, under the status lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "Interfaces/TROBIX/impl/topology/SessionIDs.hpp"
#include "Interfaces/TROBIX/impl/topology/TransactionToken.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "viz/base/set.hpp"

namespace viz {
class allocator;
}

namespace TROBIX {

// Sessions of a connection (ClientConnectionID: numbered from 1; 0 names none).
typedef viz::set<ClientConnectionID> ClientConnectionIDSet;

class Transaction {
 public:
  // The member sets take their nodes from allocator.smallSizeAllocator(), the
  // token its heap copy from `allocator`, which must outlive the record.
  explicit Transaction(viz::allocator& allocator);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  TROBIX_Connection::TransactionStatus getState() const noexcept { return state.load(std::memory_order_acquire); }
  ClientConnectionID getPrimaryConnection() const noexcept {
    return primaryConnection.load(std::memory_order_acquire);
  }
  std::int64_t getTransactionCount() const noexcept {
    return transactionCount.load(std::memory_order_acquire);
  }
  const TransactionToken& getToken() const noexcept { return token; }
  bool isDistributed() const noexcept { return distributed.load(std::memory_order_acquire); }

  // Stores the id and answers true when it differs from the primary session;
  // no check is made.
  // In line: every autocommit statement chooses its primary session anew.
  bool setPrimaryConnection(ClientConnectionID id) noexcept {
    if (id == primaryConnection) return false;
    primaryConnection = id;
    return true;
  }
  void addCommandInTransaction() noexcept { commandsInTransaction.fetch_add(1, std::memory_order_acq_rel); }
  bool existsCommandInTransaction() const noexcept {
    return commandsInTransaction.load(std::memory_order_acquire) != 0;
  }

  // ---- Events. Each checks first and throws on refusal (see the state
  // table in Transaction.cpp); viz::bad_alloc passes through unchanged. ----
  void onReadTransactionStarted(ClientConnectionID id);
  void onWriteTransactionStarted(ClientConnectionID id);
  void onJoinToReadTransaction(ClientConnectionID id);
  void onJoinToWriteTransaction(ClientConnectionID id);
  void switchToWriteTransaction(ClientConnectionID id);
  // Replaces the token; only the primary session may store one.
  void setToken(ClientConnectionID id, const unsigned char* data, std::size_t size);
  // Back to no transaction, no primary session, no members, no token and no
  // commands; the transaction count rises by one. Never refused.
  void end() noexcept;
  // end() for a caller that holds the lock which serialises the starts,
  // the primary session and the command count (the connection's round-trip
  // lock). A record found with no transaction, no commands and no token
  // holds nothing the member lock guards that could change meanwhile: the
  // members are empty without a transaction, a join is refused without one,
  // and the token, the one thing the XA requests add without that lock, is
  // read once. Only the primary session is dropped and the count rises
  // then, without the member lock; any other record ends as by end().
  // In line: it ends the transaction of every reply in autocommit.
  void endSerialised() noexcept {
    // Each a sequentially consistent load: the token test is the point at
    // which the record is found empty, the others cannot change before it.
    if (state.load() == TROBIX_Connection::NO_TRANSACTION && commandsInTransaction.load() == 0 &&
        !distributed.load()) {
      primaryConnection.store(0);
      transactionCount.fetch_add(1, std::memory_order_acq_rel);
      return;
    }
    end();
  }

  bool isTransactionParticipant(ClientConnectionID id) const noexcept;
  bool isWriteTransactionParticipant(ClientConnectionID id) const noexcept;
  bool isReadTransactionParticipant(ClientConnectionID id) const noexcept;

  // Checks that throw when they fail: 200501 unless `id` is the primary
  // session; 200503 when no primary session is set.
  void assertIsStarter(ClientConnectionID id) const;
  void assertPrimaryConnectionIsSet() const;

  // Three lines (TRANSACTION, STATE, PRIMARY), and the read and write members
  // while a transaction is open. The token is traced by the connection.
  friend viz::basic_ostream<char>& operator<<(viz::basic_ostream<char>& os, const Transaction& t);

 private:
  // Puts `id` into the write set and then takes it out of the read set, so a
  // failed insertion changes nothing. The helpers below it need m_members_lock.
  void moveToWriteMembers(ClientConnectionID id);
  bool isWriteMember(ClientConnectionID id) const noexcept;
  bool isMember(ClientConnectionID id) const noexcept;

  viz::allocator& m_allocator;
  // Makes each event and each membership test whole; nothing is taken
  // while it is held but the set allocator's own lock.
  mutable std::mutex m_members_lock;
  std::atomic<TROBIX_Connection::TransactionStatus> state;
  std::atomic<ClientConnectionID> primaryConnection;
  ClientConnectionIDSet writeTransactionMembers;
  ClientConnectionIDSet readTransactionMembers;
  TransactionToken token;
  std::atomic<bool> distributed;  // token.isValid(), readable without the lock
  std::atomic<std::int64_t> transactionCount;  // ended transactions; never reset
  std::atomic<std::uint32_t> commandsInTransaction;
};

// "NO TRANSACTION", "READ TRANSACTION", "WRITE TRANSACTION", or
// "INVALID (<n>)" for any other value.
viz::basic_ostream<char>& operator<<(viz::basic_ostream<char>& os,
                                     TROBIX_Connection::TransactionStatus status);

}  // namespace TROBIX
