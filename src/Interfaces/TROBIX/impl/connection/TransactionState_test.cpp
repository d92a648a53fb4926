#include "Interfaces/TROBIX/impl/connection/TransactionState.hpp"

#include <gtest/gtest.h>

#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

// Which requests a transaction whose writes were lost refuses: those that
// may write, a commit, and the start, join or prepare that goes out only
// ahead of a write; never a request in autocommit, nor one that only reads
// or ends the transaction by a rollback.
TEST(TransactionState, LostTransactionRefusesWhatCouldStoreOrAddWrites) {
  struct Case {
    P::MessageTypeEnum type;
    bool mayWrite;
    bool refused;  // outside autocommit, once the writes are lost
  };
  const Case cases[] = {
      {P::MessageType_ExecuteDirect, true, true},  {P::MessageType_Execute, true, true},
      {P::MessageType_WriteLOB, true, true},       {P::MessageType_KuvoStream, true, true},
      {P::MessageType_ExecQidNextItab, true, true}, {P::MessageType_ExecuteItab, true, true},
      {P::MessageType_InsertNextItab, true, true}, {P::MessageType_Commit, false, true},
      {P::MessageType_XA_Start, false, true},      {P::MessageType_XA_Join, false, true},
      {P::MessageType_Prepare, false, true},       {P::MessageType_Rollback, false, false},
      {P::MessageType_FetchNext, false, false},    {P::MessageType_ReadLOB, false, false},
      {P::MessageType_FindLOB, false, false},      {P::MessageType_CloseResultSet, false, false},
      {P::MessageType_DropStatementID, false, false}, {P::MessageType_Disconnect, false, false},
  };
  TransactionState state(viz::allocator::global_allocator());
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(c.mayWrite, TransactionState::mayWrite(c.type));
    state.clearLost();
    EXPECT_FALSE(state.refuses(c.type, false));
    state.markLost();
    EXPECT_EQ(c.refused, state.refuses(c.type, false));
    EXPECT_FALSE(state.refuses(c.type, true));
  }
}

// Writes count as lost with the transaction's end only outside autocommit
// and only for a write transaction that ran commands; the lost state stays
// until it is cleared, through any later end.
TEST(TransactionState, WritesOfAnEndingTransactionAreLostOnlyWhenItWrote) {
  struct Case {
    const char* name;
    bool write;
    bool command;
    bool autocommit;
    bool lost;
  };
  const Case cases[] = {
      {"write transaction with a command", true, true, false, true},
      {"write transaction without commands", true, false, false, false},
      {"read transaction with a command", false, true, false, false},
      {"write transaction with a command in autocommit", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool forget : {false, true}) {
      TransactionState state(viz::allocator::global_allocator());
      ASSERT_TRUE(state.record().setPrimaryConnection(1));
      if (c.write) {
        state.record().onWriteTransactionStarted(1);
      } else {
        state.record().onReadTransactionStarted(1);
      }
      if (c.command) state.addCommand();
      const std::int64_t ended = state.count();
      if (forget) {
        state.forgetReleasedSessions(c.autocommit);
        EXPECT_EQ(TROBIX_Connection::NO_TRANSACTION, state.status());
        EXPECT_EQ(ended + 1, state.count());
      } else {
        state.noteWritesOfEnding(c.autocommit);
        EXPECT_EQ(c.write ? TROBIX_Connection::WRITE_TRANSACTION : TROBIX_Connection::READ_TRANSACTION,
                  state.status());
      }
      EXPECT_EQ(c.lost, state.isLost());
      // A transaction that wrote nothing does not undo an earlier loss.
      state.markLost();
      state.forgetReleasedSessions(false);
      EXPECT_TRUE(state.isLost());
    }
  }
}

// A result set outlives the transaction it was made in only when it is
// held over commit.
TEST(TransactionState, ResultSurvivesItsTransactionOnlyWhenHeldOverCommit) {
  TransactionState state(viz::allocator::global_allocator());
  const std::int64_t made = state.count();
  EXPECT_TRUE(state.resultSurvives(CURSOR_CLOSE_ON_COMMIT, made));
  EXPECT_TRUE(state.resultSurvives(CURSOR_HOLD_OVER_COMMIT, made));
  state.record().end();
  EXPECT_FALSE(state.resultSurvives(CURSOR_CLOSE_ON_COMMIT, made));
  EXPECT_TRUE(state.resultSurvives(CURSOR_HOLD_OVER_COMMIT, made));
  EXPECT_TRUE(state.resultSurvives(CURSOR_CLOSE_ON_COMMIT, state.count()));
}

}  // namespace
}  // namespace TROBIX
