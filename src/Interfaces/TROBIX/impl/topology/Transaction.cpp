/*
 * Keeps the record of one connection's transaction as a small state machine fed by session ids. An
 * event takes the member mutex, tests the id against the primary session or the member sets,
 * changes the sets and, where the state moves, stores the new state last. The primary session must
 * already be set when a transaction starts, because a start is accepted only from it. A write join
 * also needs a token stored beforehand, and end() empties the record for the next transaction.
 * State, primary session and counters are atomics, so they can be read without the mutex, while
 * the sets need it.
 */
#include "Interfaces/TROBIX/impl/topology/Transaction.hpp"

#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

// The events by state (S: the session named by the event):
//
//   event                      NO_TRANSACTION         READ_TRANSACTION       WRITE_TRANSACTION
//   onReadTransactionStarted   S primary; -> READ     S member; stays        S member; stays
//   onWriteTransactionStarted  S primary; -> WRITE    S primary; -> WRITE    one writer: primary set
//                                                                            and S primary, else S a
//                                                                            writer; stays
//   onJoinToReadTransaction    200502                 S reads; stays         S reads; stays
//   onJoinToWriteTransaction   200502                 token (200504), S writes; stays
//   switchToWriteTransaction   S primary; S writes; -> WRITE in every state
//   setToken                   primary set and S primary; stays
//   end                        -> NO_TRANSACTION, count + 1

namespace TROBIX {

namespace {

// File and line come from the caller, so the exception names the check that failed and not this
// helper. Callers carry on after a check as if it had passed, which holds only because this never
// returns.
[[noreturn]] void refuse(const char* file, int line, const viz::error_code& code) {
  viz::exception e(file, line, code);
  viz::tThrow(e);
}

[[noreturn]] void refuseNonMember(const char* file, int line, ClientConnectionID id) {
  viz::exception e(file, line, ERR_TROBIX_CONNECTION_NOT_MEMBER_OF_TRANSACTION);
  e << viz::message_argument<int>("id", id);
  viz::tThrow(e);
}

}  // namespace

Transaction::Transaction(viz::allocator& allocator)
    : m_allocator(allocator),
      state(TROBIX_Connection::NO_TRANSACTION),
      primaryConnection(0),
      writeTransactionMembers(allocator.smallSizeAllocator()),
      readTransactionMembers(allocator.smallSizeAllocator()),
      token(),
      distributed(false),
      transactionCount(0),
      commandsInTransaction(0) {}

Transaction::~Transaction() = default;

// Takes no lock: the primary session is an atomic, so this works whether or not the caller holds
// m_members_lock. With no primary set the stored id is 0, and a session numbered from 1 is
// refused.
void Transaction::assertIsStarter(ClientConnectionID id) const {
  if (id != primaryConnection) {
    refuse(__FILE__, __LINE__, ERR_TROBIX_TRANSACTION_STARTED_ON_OTHER_CONNECTION);
  }
}

void Transaction::assertPrimaryConnectionIsSet() const {
  if (primaryConnection == 0) refuse(__FILE__, __LINE__, ERR_TROBIX_NO_PRIMARY_CONNECTION_SET);
}

void Transaction::moveToWriteMembers(ClientConnectionID id) {
  writeTransactionMembers.insert(id);
  readTransactionMembers.erase(id);
}

bool Transaction::isWriteMember(ClientConnectionID id) const noexcept {
  return writeTransactionMembers.find(id) != writeTransactionMembers.end();
}

// Searches the write set first, then the read set. It must not lock, because the events call it
// with the non-recursive mutex already held; the public participant tests lock first and then call
// such helpers.
bool Transaction::isMember(ClientConnectionID id) const noexcept {
  return isWriteMember(id) || readTransactionMembers.find(id) != readTransactionMembers.end();
}

void Transaction::onReadTransactionStarted(ClientConnectionID id) {
  std::lock_guard<std::mutex> lock(m_members_lock);
  if (state == TROBIX_Connection::NO_TRANSACTION) {
    assertIsStarter(id);
    // The insertion may throw, so it comes before the state change; a failed allocation then
    // leaves the state at NO_TRANSACTION.
    readTransactionMembers.insert(id);
    state = TROBIX_Connection::READ_TRANSACTION;
  } else if (!isMember(id)) {
    // A read start inside a write transaction leaves it a write transaction.
    refuseNonMember(__FILE__, __LINE__, id);
  }
}

void Transaction::onWriteTransactionStarted(ClientConnectionID id) {
  std::lock_guard<std::mutex> lock(m_members_lock);
  switch (state) {
    case TROBIX_Connection::NO_TRANSACTION:
    case TROBIX_Connection::READ_TRANSACTION:
      assertIsStarter(id);
      moveToWriteMembers(id);
      state = TROBIX_Connection::WRITE_TRANSACTION;
      break;
    default:
      // With a single writer, only the primary session may start again; with several, any writer
      // may. For example, with primary 1 and writers {1}, a start from session 2 is refused as not
      // the starter; once 2 has joined and the writers are {1, 2}, it passes.
      if (writeTransactionMembers.size() == 1) {
        // Tested first so that a missing primary session gets its own error code, not the one for
        // a start on another connection.
        assertPrimaryConnectionIsSet();
        assertIsStarter(id);
      } else if (!isWriteMember(id)) {
        refuseNonMember(__FILE__, __LINE__, id);
      }
      break;
  }
}

void Transaction::onJoinToReadTransaction(ClientConnectionID id) {
  std::lock_guard<std::mutex> lock(m_members_lock);
  if (state == TROBIX_Connection::NO_TRANSACTION) {
    refuse(__FILE__, __LINE__, ERR_TROBIX_NO_TRANSACTION_STARTED);
  }
  // The write set is not consulted, so a writer that joins to read is in both sets until it is
  // next moved to the writers or the transaction ends.
  readTransactionMembers.insert(id);
}

void Transaction::onJoinToWriteTransaction(ClientConnectionID id) {
  std::lock_guard<std::mutex> lock(m_members_lock);
  if (state == TROBIX_Connection::NO_TRANSACTION) {
    refuse(__FILE__, __LINE__, ERR_TROBIX_NO_TRANSACTION_STARTED);
  }
  // Without a token a further session cannot join to write, even while a transaction is open.
  if (!token.isValid()) refuse(__FILE__, __LINE__, ERR_TROBIX_NO_XA_TRANSACTION_STARTED);
  moveToWriteMembers(id);
}

// Other readers keep their place: with primary 1 and readers {1, 2}, a switch by 1 leaves writers
// {1} and readers {2}.
void Transaction::switchToWriteTransaction(ClientConnectionID id) {
  std::lock_guard<std::mutex> lock(m_members_lock);
  assertIsStarter(id);
  moveToWriteMembers(id);
  state = TROBIX_Connection::WRITE_TRANSACTION;
}

void Transaction::setToken(ClientConnectionID id, const unsigned char* data, std::size_t size) {
  assertPrimaryConnectionIsSet();
  assertIsStarter(id);
  std::lock_guard<std::mutex> lock(m_members_lock);
  token.setData(data, size, m_allocator);
  // Copies the token's validity into the atomic for lock-free readers. A size of 0 stores an empty
  // token, so this becomes false and later write joins are refused.
  distributed.store(token.isValid(), std::memory_order_release);
}

// Each atomic is stored separately, so a reader without the lock can see NO_TRANSACTION before the
// count has risen.
void Transaction::end() noexcept {
  std::lock_guard<std::mutex> lock(m_members_lock);
  state = TROBIX_Connection::NO_TRANSACTION;
  primaryConnection = 0;
  token.clear();
  distributed.store(false, std::memory_order_release);
  writeTransactionMembers.clear();
  readTransactionMembers.clear();
  transactionCount.fetch_add(1, std::memory_order_acq_rel);
  commandsInTransaction.store(0, std::memory_order_release);
}

bool Transaction::isTransactionParticipant(ClientConnectionID id) const noexcept {
  std::lock_guard<std::mutex> lock(m_members_lock);
  return isMember(id);
}

bool Transaction::isWriteTransactionParticipant(ClientConnectionID id) const noexcept {
  std::lock_guard<std::mutex> lock(m_members_lock);
  return isWriteMember(id);
}

bool Transaction::isReadTransactionParticipant(ClientConnectionID id) const noexcept {
  std::lock_guard<std::mutex> lock(m_members_lock);
  return readTransactionMembers.find(id) != readTransactionMembers.end();
}

namespace {

// Needs m_members_lock held by the caller while it walks the set. The separator is empty before
// the first id only: members 1 and 2 give "[1, 2]", an empty set "[]".
void traceMembers(viz::basic_ostream<char>& os, const char* label, const ClientConnectionIDSet& members) {
  os << label << "[";
  const char* separator = "";
  for (ClientConnectionID id : members) {
    os << separator << id;
    separator = ", ";
  }
  os << "]" << viz::endl;
}

}  // namespace

viz::basic_ostream<char>& operator<<(viz::basic_ostream<char>& os, const Transaction& t) {
  os << "TRANSACTION:" << viz::endl;
  os << "  STATE: " << t.getState() << viz::endl;
  os << "  PRIMARY: " << t.getPrimaryConnection() << viz::endl;
  if (t.getState() != TROBIX_Connection::NO_TRANSACTION) {
    // The state was tested before locking, so a transaction that ends in between is printed with
    // empty member lists. The calling thread must not already hold this mutex.
    std::lock_guard<std::mutex> lock(t.m_members_lock);
    traceMembers(os, "  TRANSACTION MEMBERS (READ): ", t.readTransactionMembers);
    traceMembers(os, "  TRANSACTION MEMBERS (WRITE): ", t.writeTransactionMembers);
  }
  return os;
}

viz::basic_ostream<char>& operator<<(viz::basic_ostream<char>& os,
                                     TROBIX_Connection::TransactionStatus status) {
  switch (status) {
    case TROBIX_Connection::NO_TRANSACTION:
      return os << "NO TRANSACTION";
    case TROBIX_Connection::READ_TRANSACTION:
      return os << "READ TRANSACTION";
    case TROBIX_Connection::WRITE_TRANSACTION:
      return os << "WRITE TRANSACTION";
  }
  // Reached only by a value that matches no enumerator; it is printed as a number.
  return os << "INVALID (" << static_cast<int>(status) << ")";
}

}  // namespace TROBIX
