#pragma once
// A connection without a server whose transaction record stands as other
// threads' statements left it, for tests of how a statement takes part in
// it. Test-only.

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "testsupport/ConnectionFixture.hpp"

namespace TROBIX {
namespace recordtest {

enum class Held { None, Read, Write };

class HeldRecordTest : public testsupport::ConnectionFixture {
 protected:
  Transaction& record() { return connection->transaction().record(); }

  // No transaction with `holder` as the primary session, a read
  // transaction of `holder`, or a write transaction of `holder` that
  // `joiner` joined under a token; `joiner` takes part in a read one too
  // when `joinsReads`.
  void hold(Held held, ClientConnectionID holder, ClientConnectionID joiner, bool joinsReads) {
    record().end();
    connection->updatePrimaryConnection(holder);
    if (held == Held::Read) {
      record().onReadTransactionStarted(holder);
      if (joinsReads) record().onJoinToReadTransaction(joiner);
    } else if (held == Held::Write) {
      record().onWriteTransactionStarted(holder);
      const unsigned char token[] = {7, 7};
      record().setToken(holder, token, sizeof token);
      record().onJoinToWriteTransaction(joiner);
    }
  }

  Error newError() { return Error(runtime.createSpinlock(allocator), allocator); }
};

}  // namespace recordtest
}  // namespace TROBIX
