/*
 * Checks the transaction record of a connection and the token that goes with it. Most tests bring
 * a fresh Transaction into a named start state with prepare(), fire one event through apply(), and
 * compare the outcome with a table row. A refused or failed event is judged by taking snapshot()
 * before and after it, so the record must read the same on both sides. Later tests cover ending a
 * transaction by two routes, the printed forms, token storage inside and outside the object, and
 * behaviour when memory runs out. The tests share no mutable state, since each builds its own
 * records and allocators.
 */
#include "Interfaces/TROBIX/impl/topology/Transaction.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "viz/base/new.hpp"
#include "viz/base/sstream.hpp"
#include "viz/base/string_output.hpp"
#include "viz/base/viz_except.hpp"

namespace TROBIX {
namespace {

using viz::testing::BlockCountingAllocator;
typedef TROBIX_Connection TC;

// The zero in third place means the length has to come from sizeof; reading these bytes as
// zero-terminated text would stop after two of the four.
const unsigned char kToken4[] = {0x0A, 0xFF, 0x00, 0x7F};

// Goes through the value's own stream operator, so comparisons on the result also pin the printed
// format. The text is copied into a std::string on return, before the local stream that owns the
// buffer is destroyed.
template <class T>
std::string traced(const T& value) {
  viz::ostringstream os(viz::allocator::global_allocator());
  os << value;
  return os.c_str();
}

// Everything an observer can tell about a record, for "unchanged" checks.
std::string snapshot(const Transaction& t) {
  std::string s = traced(t) + traced(t.getToken()) + "#" + std::to_string(t.getTransactionCount());
  // Membership is probed id by id because the printed form leaves both sets out when no
  // transaction is open. The range 0 to 11 takes in the ids 1, 2, 3 and 9 used by the event table;
  // an id of 12 or more would go unnoticed here.
  for (ClientConnectionID id = 0; id < 12; ++id) {
    s += t.isReadTransactionParticipant(id) ? 'r' : '.';
    s += t.isWriteTransactionParticipant(id) ? 'w' : '.';
  }
  return s;
}

// Sessions of the table: the primary 1, a reader 2, a writer 3, a stranger 9.
enum Start {
  kNoTx,          // NO_TRANSACTION, primary 1, token stored
  kNoTxNoPrimary, // NO_TRANSACTION, primary 0
  kRead,          // READ_TRANSACTION, primary 1, readers {1, 2}, writer {3}, token
  kWrite,         // WRITE_TRANSACTION, primary 1, writer {1}, reader {2}, no token
  kWrite2,        // WRITE_TRANSACTION, primary 1, writers {1, 3}, reader {2}, token
  kWriteNoPrimary // WRITE_TRANSACTION, primary 0, writer {1}
};

// Expects a fresh record and builds the state through the public events, which have their own
// preconditions, so the order within each case matters: the primary comes first, then the start of
// the transaction, then joins. A refused step would throw out of prepare() and fail the test.
void prepare(Transaction& t, Start start) {
  switch (start) {
    case kNoTx:
      t.setPrimaryConnection(1);
      t.setToken(1, kToken4, sizeof kToken4);
      break;
    case kNoTxNoPrimary:
      break;
    case kRead:
      t.setPrimaryConnection(1);
      t.onReadTransactionStarted(1);
      t.onJoinToReadTransaction(2);
      // The token has to be stored before session 3 joins as a writer: a write join inside a
      // transaction without a token is refused with 200504.
      t.setToken(1, kToken4, sizeof kToken4);
      t.onJoinToWriteTransaction(3);
      break;
    case kWrite:
      t.setPrimaryConnection(1);
      t.onWriteTransactionStarted(1);
      t.onJoinToReadTransaction(2);
      break;
    case kWrite2:
      t.setPrimaryConnection(1);
      t.onWriteTransactionStarted(1);
      t.onJoinToReadTransaction(2);
      t.setToken(1, kToken4, sizeof kToken4);
      t.onJoinToWriteTransaction(3);
      break;
    case kWriteNoPrimary:
      t.setPrimaryConnection(1);
      t.onWriteTransactionStarted(1);
      // The primary is dropped only after the start, because a write start with primary 0 is
      // refused. Session 1 therefore stays a writer in an open transaction that has no primary.
      t.setPrimaryConnection(0);
      break;
  }
}

enum Event { kReadStart, kWriteStart, kJoinRead, kJoinWrite, kSwitch, kSetToken };

// The token stored here differs from kToken4 in length and content, so a token replaced by an
// event that should have been refused shows up in snapshot(). With 3 bytes it also stays inside
// the token object and needs no allocation.
void apply(Transaction& t, Event event, ClientConnectionID id) {
  static const unsigned char kOther[] = {1, 2, 3};
  switch (event) {
    case kReadStart: t.onReadTransactionStarted(id); break;
    case kWriteStart: t.onWriteTransactionStarted(id); break;
    case kJoinRead: t.onJoinToReadTransaction(id); break;
    case kJoinWrite: t.onJoinToWriteTransaction(id); break;
    case kSwitch: t.switchToWriteTransaction(id); break;
    case kSetToken: t.setToken(id, kOther, sizeof kOther); break;
  }
}

struct EventCase {
  Start start;
  Event event;
  ClientConnectionID id;
  int error;                     // 0: accepted
  TC::TransactionStatus after;   // state when accepted
  // Refused rows carry "" here and NO_TRANSACTION in `after`; neither is read for them, because
  // the test moves on once it has compared the snapshots.
  const char* membership;        // of `id` when accepted: "r", "w", "rw" or "-"
};

// Rows that differ in one point show the rule. In a write transaction without a token (kWrite) a
// write start by session 2 gives 200501; with a token (kWrite2) it gives 200505, and writer 3 is
// accepted though it is not the primary. The joins are not symmetric: reader 2 joining to write
// leaves the reader set and ends as "w", while writer 3 joining to read stays a writer and ends as
// "rw".
const EventCase kEventCases[] = {
    // Read start: from the primary only while no transaction is open, then
    // from any member of either set; never a change of state inside one.
    {kNoTx, kReadStart, 1, 0, TC::READ_TRANSACTION, "r"},
    {kNoTx, kReadStart, 2, 200501, TC::NO_TRANSACTION, ""},
    {kNoTx, kReadStart, 9, 200501, TC::NO_TRANSACTION, ""},
    {kNoTxNoPrimary, kReadStart, 1, 200501, TC::NO_TRANSACTION, ""},
    {kRead, kReadStart, 1, 0, TC::READ_TRANSACTION, "r"},
    {kRead, kReadStart, 2, 0, TC::READ_TRANSACTION, "r"},
    {kRead, kReadStart, 3, 0, TC::READ_TRANSACTION, "w"},
    {kRead, kReadStart, 9, 200505, TC::NO_TRANSACTION, ""},
    {kWrite, kReadStart, 1, 0, TC::WRITE_TRANSACTION, "w"},
    {kWrite, kReadStart, 2, 0, TC::WRITE_TRANSACTION, "r"},
    {kWrite, kReadStart, 3, 200505, TC::NO_TRANSACTION, ""},
    {kWrite, kReadStart, 9, 200505, TC::NO_TRANSACTION, ""},
    // Write start.
    {kNoTx, kWriteStart, 1, 0, TC::WRITE_TRANSACTION, "w"},
    {kNoTx, kWriteStart, 2, 200501, TC::NO_TRANSACTION, ""},
    {kNoTx, kWriteStart, 9, 200501, TC::NO_TRANSACTION, ""},
    {kNoTxNoPrimary, kWriteStart, 1, 200501, TC::NO_TRANSACTION, ""},
    {kRead, kWriteStart, 1, 0, TC::WRITE_TRANSACTION, "w"},
    {kRead, kWriteStart, 2, 200501, TC::NO_TRANSACTION, ""},
    {kRead, kWriteStart, 3, 200501, TC::NO_TRANSACTION, ""},
    {kWrite, kWriteStart, 1, 0, TC::WRITE_TRANSACTION, "w"},
    {kWrite, kWriteStart, 2, 200501, TC::NO_TRANSACTION, ""},
    {kWrite, kWriteStart, 9, 200501, TC::NO_TRANSACTION, ""},
    {kWriteNoPrimary, kWriteStart, 1, 200503, TC::NO_TRANSACTION, ""},
    {kWrite2, kWriteStart, 1, 0, TC::WRITE_TRANSACTION, "w"},
    {kWrite2, kWriteStart, 3, 0, TC::WRITE_TRANSACTION, "w"},
    {kWrite2, kWriteStart, 2, 200505, TC::NO_TRANSACTION, ""},
    {kWrite2, kWriteStart, 9, 200505, TC::NO_TRANSACTION, ""},
    // Read join: only inside a transaction; a second join changes nothing,
    // and a writer joined to read is in both sets.
    {kNoTx, kJoinRead, 9, 200502, TC::NO_TRANSACTION, ""},
    {kNoTxNoPrimary, kJoinRead, 9, 200502, TC::NO_TRANSACTION, ""},
    {kRead, kJoinRead, 9, 0, TC::READ_TRANSACTION, "r"},
    {kRead, kJoinRead, 2, 0, TC::READ_TRANSACTION, "r"},
    {kRead, kJoinRead, 3, 0, TC::READ_TRANSACTION, "rw"},
    {kWrite, kJoinRead, 9, 0, TC::WRITE_TRANSACTION, "r"},
    // Write join: needs a transaction (even with a token) and then a token.
    {kNoTx, kJoinWrite, 9, 200502, TC::NO_TRANSACTION, ""},
    {kRead, kJoinWrite, 9, 0, TC::READ_TRANSACTION, "w"},
    {kRead, kJoinWrite, 2, 0, TC::READ_TRANSACTION, "w"},
    {kRead, kJoinWrite, 3, 0, TC::READ_TRANSACTION, "w"},
    {kWrite, kJoinWrite, 9, 200504, TC::NO_TRANSACTION, ""},
    {kWrite2, kJoinWrite, 2, 0, TC::WRITE_TRANSACTION, "w"},
    // Switch to write: the primary only, from any state.
    {kNoTx, kSwitch, 1, 0, TC::WRITE_TRANSACTION, "w"},
    {kNoTx, kSwitch, 9, 200501, TC::NO_TRANSACTION, ""},
    {kNoTxNoPrimary, kSwitch, 1, 200501, TC::NO_TRANSACTION, ""},
    {kRead, kSwitch, 1, 0, TC::WRITE_TRANSACTION, "w"},
    {kRead, kSwitch, 2, 200501, TC::NO_TRANSACTION, ""},
    {kWrite, kSwitch, 1, 0, TC::WRITE_TRANSACTION, "w"},
    {kWrite, kSwitch, 3, 200501, TC::NO_TRANSACTION, ""},
    // Token: a primary must be set, and only it may store one.
    {kNoTx, kSetToken, 1, 0, TC::NO_TRANSACTION, "-"},
    {kNoTx, kSetToken, 9, 200501, TC::NO_TRANSACTION, ""},
    {kNoTxNoPrimary, kSetToken, 1, 200503, TC::NO_TRANSACTION, ""},
    {kNoTxNoPrimary, kSetToken, 0, 200503, TC::NO_TRANSACTION, ""},
    {kWriteNoPrimary, kSetToken, 1, 200503, TC::NO_TRANSACTION, ""},
    {kRead, kSetToken, 1, 0, TC::READ_TRANSACTION, "r"},
    {kWrite, kSetToken, 2, 200501, TC::NO_TRANSACTION, ""},
    {kWrite2, kSetToken, 1, 0, TC::WRITE_TRANSACTION, "w"},
};

TEST(Transaction, EventsByStateAndSession) {
  for (const EventCase& c : kEventCases) {
    // The enumerators print as numbers, so "start 2 event 3 id 9" means kRead, kJoinWrite, session
    // 9. Reordering Start or Event changes what a failure message refers to.
    SCOPED_TRACE(::testing::Message() << "start " << c.start << " event " << c.event << " id " << c.id);
    Transaction t(viz::allocator::global_allocator());
    prepare(t, c.start);
    const std::string before = snapshot(t);
    if (c.error != 0) {
      try {
        apply(t, c.event, c.id);
        // Reached only when the event did not throw. It records a failure without leaving the
        // test, so the remaining rows still run.
        ADD_FAILURE() << "accepted";
      } catch (const viz::exception& e) {
        EXPECT_EQ(c.error, e.error_no());
        // Of the refusals in the table, this is the one whose message argument is checked: it must
        // name the session that was turned away.
        if (c.error == 200505) {
          EXPECT_STREQ(std::to_string(c.id).c_str(), e.get_msgarg_by_name("id"));
        }
      }
      EXPECT_EQ(before, snapshot(t));
      continue;
    }
    apply(t, c.event, c.id);
    EXPECT_EQ(c.after, t.getState());
    std::string membership;
    if (t.isReadTransactionParticipant(c.id)) membership += 'r';
    if (t.isWriteTransactionParticipant(c.id)) membership += 'w';
    // A session in neither set is written as "-", which keeps an accepted row such as storing a
    // token with no transaction open apart from the unused "" of refused rows.
    EXPECT_EQ(std::string(c.membership), membership.empty() ? "-" : membership);
  }
}

// The second token is shorter than the first, so bytes left over from the first would appear after
// 1122 in the trace.
TEST(Transaction, SetTokenReplacesTheEarlierToken) {
  Transaction t(viz::allocator::global_allocator());
  t.setPrimaryConnection(4);
  EXPECT_FALSE(t.isDistributed());
  t.setToken(4, kToken4, sizeof kToken4);
  const unsigned char second[] = {0x11, 0x22};
  t.setToken(4, second, sizeof second);
  EXPECT_TRUE(t.isDistributed());
  EXPECT_EQ("T[1122]", traced(t.getToken()));
}

// The return value tells whether the stored id changed. A new record already has primary 0, so
// setting 0 reports false, as does setting 5 a second time.
TEST(Transaction, PrimaryConnectionReportsChangesOnly) {
  Transaction t(viz::allocator::global_allocator());
  EXPECT_FALSE(t.setPrimaryConnection(0));
  EXPECT_TRUE(t.setPrimaryConnection(5));
  EXPECT_FALSE(t.setPrimaryConnection(5));
  EXPECT_EQ(5, t.getPrimaryConnection());
}

TEST(Transaction, EndResetsAllButTheCountWhichRisesEachTime) {
  Transaction t(viz::allocator::global_allocator());
  prepare(t, kWrite2);
  t.addCommandInTransaction();
  EXPECT_TRUE(t.existsCommandInTransaction());
  // Still 0 with a transaction open: the count rises at the end of a transaction, not at its
  // start. The second end() below finds nothing open and still raises it, giving 2.
  EXPECT_EQ(0, t.getTransactionCount());
  t.end();
  t.end();
  EXPECT_EQ(2, t.getTransactionCount());
  EXPECT_EQ(TC::NO_TRANSACTION, t.getState());
  EXPECT_EQ(0, t.getPrimaryConnection());
  EXPECT_FALSE(t.isDistributed());
  EXPECT_FALSE(t.existsCommandInTransaction());
  for (ClientConnectionID id : {1, 2, 3}) EXPECT_FALSE(t.isTransactionParticipant(id));
}

// The end for a caller that holds the start lock leaves every record as
// end() does; only one without a transaction, token or command skips the
// member lock, so the cases next to it (a token or a command left without a
// transaction) must still be cleared, and a primary session dropped.
TEST(Transaction, SerialisedEndLeavesWhatEndLeaves) {
  enum Extra { kAsPrepared, kTokenWithoutPrimary, kPrimaryOnly };
  const struct {
    Start start;
    Extra extra;
  } cases[] = {{kNoTx, kAsPrepared},   {kNoTx, kTokenWithoutPrimary},  {kNoTxNoPrimary, kAsPrepared},
               {kNoTxNoPrimary, kPrimaryOnly}, {kRead, kAsPrepared}, {kWrite, kAsPrepared},
               {kWrite2, kAsPrepared}, {kWriteNoPrimary, kAsPrepared}};
  for (const auto& c : cases) {
    // Each of the eight rows runs with and without a command, which makes sixteen pairs of
    // records.
    for (const bool command : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "start " << c.start << " extra " << c.extra << " command " << command);
      Transaction expected(viz::allocator::global_allocator());
      Transaction serialised(viz::allocator::global_allocator());
      // Both records get exactly the same steps, so a difference after the two ends can come only
      // from end() and endSerialised() themselves.
      for (Transaction* t : {&expected, &serialised}) {
        prepare(*t, c.start);
        // Storing a token needs a primary, so prepare() stores it under session 1 and the primary
        // is taken away afterwards. That leaves a token with neither a transaction nor a primary.
        if (c.extra == kTokenWithoutPrimary) t->setPrimaryConnection(0);
        if (c.extra == kPrimaryOnly) t->setPrimaryConnection(4);
        if (command) t->addCommandInTransaction();
      }
      expected.end();
      serialised.endSerialised();
      EXPECT_EQ(snapshot(expected), snapshot(serialised));
      EXPECT_EQ(1, serialised.getTransactionCount());
      EXPECT_EQ(TC::NO_TRANSACTION, serialised.getState());
      EXPECT_EQ(0, serialised.getPrimaryConnection());
      EXPECT_FALSE(serialised.isDistributed());
      EXPECT_EQ("T[NIL]", traced(serialised.getToken()));
      // The command flag is not part of snapshot(), so it needs this check of its own.
      EXPECT_FALSE(serialised.existsCommandInTransaction());
      // This call meets a record that is already empty, the case that skips the member lock, and
      // the count must rise there too.
      serialised.endSerialised();
      EXPECT_EQ(2, serialised.getTransactionCount());
    }
  }
}

TEST(Transaction, TraceForms) {
  Transaction t(viz::allocator::global_allocator());
  t.setPrimaryConnection(3);
  // With no transaction the members are left out, whatever the sets hold.
  EXPECT_EQ("TRANSACTION:\n  STATE: NO TRANSACTION\n  PRIMARY: 3\n", traced(t));
  // Session 3 enters before session 1, yet the trace lists [1, 3]: members print in ascending
  // order, not in order of arrival. The later switch moves 3 from the read list to the write list.
  t.onReadTransactionStarted(3);
  t.onJoinToReadTransaction(1);
  EXPECT_EQ(
      "TRANSACTION:\n  STATE: READ TRANSACTION\n  PRIMARY: 3\n"
      "  TRANSACTION MEMBERS (READ): [1, 3]\n  TRANSACTION MEMBERS (WRITE): []\n",
      traced(t));
  t.switchToWriteTransaction(3);
  EXPECT_EQ(
      "TRANSACTION:\n  STATE: WRITE TRANSACTION\n  PRIMARY: 3\n"
      "  TRANSACTION MEMBERS (READ): [1]\n  TRANSACTION MEMBERS (WRITE): [3]\n",
      traced(t));

  EXPECT_EQ("NO TRANSACTION", traced(TC::NO_TRANSACTION));
  EXPECT_EQ("READ TRANSACTION", traced(TC::READ_TRANSACTION));
  EXPECT_EQ("WRITE TRANSACTION", traced(TC::WRITE_TRANSACTION));
  // TransactionStatus has int as its fixed underlying type, so 7 is a valid value of the enum
  // although no enumerator has it, and the printer has to cope with it.
  EXPECT_EQ("INVALID (7)", traced(static_cast<TC::TransactionStatus>(7)));
}

TEST(TransactionToken, InlineUpToSixteenBytesAndIndependentCopies) {
  BlockCountingAllocator ma;
  unsigned char bytes[17];
  // The last byte wraps: 0xF0 + 16 is 0x100, which the cast cuts to 0x00. That is why the 17-byte
  // trace ends in 00.
  for (unsigned i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(0xF0 + i);
  struct SizeCase {
    std::size_t size;
    bool heap;
    const char* trace;
  };
  const SizeCase cases[] = {
      {0, false, "T[NIL]"},
      {16, false, "T[F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF]"},
      {17, true, "T[F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF00]"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.size);
    {
      const long before = ma.allocations();
      TransactionToken token(bytes, c.size, ma);
      EXPECT_EQ(c.size != 0, token.isValid());
      EXPECT_EQ(c.size, token.getSize());
      EXPECT_EQ(c.heap, token.isOnHeap());
      // Sixteen bytes must cost no allocation and seventeen exactly one. The difference is taken
      // against `before` because the counter runs on across the cases.
      EXPECT_EQ(c.heap ? 1 : 0, ma.allocations() - before);
      EXPECT_EQ(c.trace, traced(token));

      TransactionToken copy(token);
      TransactionToken assigned;
      assigned = token;
      // The source is emptied before the copies are read, so a copy that merely pointed at the
      // source's bytes would be caught.
      token.clear();
      EXPECT_EQ(c.trace, traced(copy));
      EXPECT_EQ(c.trace, traced(assigned));
      if (c.heap) {
        EXPECT_NE(copy.getToken(), assigned.getToken());
      }

      // Assigning a token to itself must keep its bytes; an assignment that freed its buffer
      // before copying would lose them in the 17-byte case.
      const TransactionToken& self = assigned;
      assigned = self;
      EXPECT_EQ(c.trace, traced(assigned));
    }
    // Checked outside the inner block, once all three tokens have been destroyed, so a block still
    // live here is a leak.
    EXPECT_EQ(0, ma.liveBlocks());
  }
}

TEST(TransactionToken, HexFormWithLeadingZeros) {
  const unsigned char bytes[] = {0x0A, 0xFF};
  EXPECT_EQ("T[0AFF]", traced(TransactionToken(bytes, 2, viz::allocator::global_allocator())));
}

TEST(TransactionToken, NullBytesWithASizeAreRefused) {
  TransactionToken token;
  try {
    token.setData(nullptr, 3, viz::allocator::global_allocator());
    ADD_FAILURE() << "accepted";
  } catch (const viz::exception& e) {
    e.mark_processed();
  }
  EXPECT_FALSE(token.isValid());
}

// Every allocation of a member insertion or a token copy fails in turn: the
// event raises viz::bad_alloc, the state stays as it was and nothing leaks.
TEST(Transaction, AllocationFailuresLeaveTheStateAndLeakNothing) {
  // Forty bytes exceed the sixteen a token holds inline, so storing or copying this token has to
  // allocate and can be made to fail.
  unsigned char longToken[40];
  std::memset(longToken, 0x5A, sizeof longToken);
  struct FailCase {
    Start start;
    Event event;
    ClientConnectionID id;
  };
  // Each row makes its session a member of a set it is not yet in, which needs memory. Where the
  // session also changes sets, as reader 2 does on a write join, the failed insertion must leave
  // it in the old one.
  const FailCase cases[] = {
      {kNoTx, kReadStart, 1},  {kNoTx, kWriteStart, 1}, {kRead, kWriteStart, 1},
      {kRead, kJoinRead, 9},   {kRead, kJoinWrite, 2},  {kRead, kSwitch, 1},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << " event " << c.event);
    BlockCountingAllocator ma;
    {
      Transaction t(ma);
      prepare(t, c.start);
      const std::string before = snapshot(t);
      // Armed after prepare(), so the setup gets its memory and the failure falls on the event
      // under test.
      ma.setMalfunctionStartCounter(1);
      try {
        apply(t, c.event, c.id);
        ADD_FAILURE() << "no allocation failure";
      } catch (viz::bad_alloc& e) {
        e.mark_processed();
      }
      ma.setMalfunctionStartCounter(0);
      EXPECT_EQ(before, snapshot(t));
    }
    EXPECT_EQ(0, ma.liveBlocks());
  }

  // Token storage is tested apart from the table because apply() uses a 3-byte token, which never
  // allocates. The start state has no token, so isDistributed() staying false shows that the
  // failed call stored nothing.
  BlockCountingAllocator ma;
  {
    Transaction t(ma);
    prepare(t, kWrite);
    ma.setMalfunctionStartCounter(1);
    try {
      t.setToken(1, longToken, sizeof longToken);
      ADD_FAILURE() << "no allocation failure";
    } catch (viz::bad_alloc& e) {
      e.mark_processed();
    }
    ma.setMalfunctionStartCounter(0);
    EXPECT_EQ(TC::WRITE_TRANSACTION, t.getState());
    EXPECT_FALSE(t.isDistributed());
    // The same call succeeds once memory is available again, so the failure left the record
    // usable.
    t.setToken(1, longToken, sizeof longToken);
    EXPECT_TRUE(t.getToken().isOnHeap());

    // Copying a heap token allocates as well. When that fails, the target must remain the empty
    // token it was, not claim a size without bytes behind it.
    TransactionToken copy;
    ma.setMalfunctionStartCounter(1);
    try {
      copy = t.getToken();
      ADD_FAILURE() << "no allocation failure";
    } catch (viz::bad_alloc& e) {
      e.mark_processed();
    }
    ma.setMalfunctionStartCounter(0);
    EXPECT_FALSE(copy.isValid());
  }
  EXPECT_EQ(0, ma.liveBlocks());
}

}  // namespace
}  // namespace TROBIX
