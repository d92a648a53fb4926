#pragma once
// TROBIX::TransactionState: a connection's transaction as the connection
// sees it: the record of the transaction across its sessions (Transaction:
// its state, primary session, members, token and counts) and whether a lost
// session took writes of it with it, with the rules that read the two
// together: what may still run in a transaction whose writes were lost, and
// whether a result set outlived the transaction it was made in.
//
// It sends nothing and records no error: the connection holds it, sends
// the requests and records what it refuses. The XA start and join, commit
// and rollback and the enlistment of sessions stay with the connection,
// which owns the sessions and the locks they run under.
//
// Threads: the record's own comment says which lock serialises its changes
// and what may be read without one (Transaction.hpp). The lost-writes flag
// is an atomic read without a lock; it is set by the round trip that lost
// the session (under the round-trip lock) and cleared by a rollback or a
// new connect.

#include <atomic>
#include <cstdint>

#include "Interfaces/TROBIX/impl/connection/Holdability.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/topology/Transaction.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"

namespace viz {
class allocator;
}

namespace TROBIX {

class TransactionState {
 public:
  // The record takes its memory from `allocator` (see Transaction).
  explicit TransactionState(viz::allocator& allocator) : m_record(allocator) {}
  TransactionState(const TransactionState&) = delete;
  TransactionState& operator=(const TransactionState&) = delete;

  Transaction& record() { return m_record; }
  const Transaction& record() const { return m_record; }

  // Snapshots of the record, read without a lock (see Transaction.hpp).
  TROBIX_Connection::TransactionStatus status() const { return m_record.getState(); }
  bool isDistributed() const { return m_record.isDistributed(); }
  bool isWriteInProgress() const { return m_record.getState() == TROBIX_Connection::WRITE_TRANSACTION; }
  bool existsCommand() const { return m_record.existsCommandInTransaction(); }
  // Whether the transaction's end would take writes with it: a write
  // transaction that has run commands.
  bool hasWrites() const { return isWriteInProgress() && existsCommand(); }
  void addCommand() { m_record.addCommandInTransaction(); }
  // The number of transactions ended so far.
  std::int64_t count() const { return m_record.getTransactionCount(); }
  // Whether a result set made when count() was `transactioncount`, with
  // `holdability`, survives to now: one held over commit always does.
  bool resultSurvives(HoldabilityType holdability, std::int64_t transactioncount) const {
    return holdability == CURSOR_HOLD_OVER_COMMIT || transactioncount == count();
  }

  // ---- Writes lost with a session ----
  // A lost session ended a transaction that may hold writes (commands of a
  // write transaction, or a writing request reported down after it went
  // out). Until the application rolls back, nothing more runs in that
  // transaction: commit and every writing request outside autocommit fail
  // unsent, as a commit would store only what came after the loss. A
  // rollback or a new connect clears it.
  bool isLost() const { return m_writesLost.load(); }
  // A writing request was reported down after it went out.
  void markLost() { m_writesLost.store(true); }
  // The application rolled back, or connected anew.
  void clearLost() { m_writesLost.store(false); }
  // Notes, before the record ends with its sessions, whether the
  // transaction had written. `autocommit`: the connection's setting; in
  // autocommit every statement ended its own transaction, and nothing
  // spans the calls.
  void noteWritesOfEnding(bool autocommit);
  // The sessions were released and none took their place: the record
  // forgets the transaction they held, noting lost writes for the next
  // reconnect. Under the connection's round-trip lock.
  void forgetReleasedSessions(bool autocommit);
  // Whether a request of message type `type` (`autocommit`: its own flag)
  // would run in a lost transaction, and so is refused unsent.
  bool refuses(Communication::Protocol::MessageTypeEnum type, bool autocommit) const;
  // refuses, with -10807 saying why in `error` (recorded through `item`,
  // the connection) when it does.
  template <class Item>
  bool refuse(Item& item, Communication::Protocol::MessageTypeEnum type, bool autocommit, Error& error) const {
    if (!refuses(type, autocommit)) return false;
    error.clear();
    error.setRuntimeError(item, TROBIX_ERR_CONNECTION_DOWN_IIS, 0, static_cast<int>(sizeof kLostText - 1), kLostText);
    return true;
  }
  // Whether a request of message type `type` may change data.
  static bool mayWrite(Communication::Protocol::MessageTypeEnum type);

 private:
  // Why a request or a commit in a transaction a lost session ended fails.
  static constexpr char kLostText[] =
      "Transaction lost with its session: its changes are gone; roll back before going on";

  Transaction m_record;
  std::atomic<bool> m_writesLost{false};
};

}  // namespace TROBIX
