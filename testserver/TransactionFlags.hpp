#pragma once
// Chosen transaction flags for one reply: a test asks the server to put
// them into a session's next reply in place of the flags the reply carries
// on its own, so the client sees a commit, a rollback, a transaction start,
// a new isolation level or a closing session whenever the test wants it.

#include <vector>

namespace TestServer {

using Bytes = std::vector<unsigned char>;

struct ReplyFlags {
  bool committed = false;
  bool rolledBack = false;
  bool writeTransactionStarted = false;
  bool noWriteTransactionStarted = false;
  int newIsolationLevel = -1;   // -1: no NewIsolationLevel option
  bool sessionClosing = false;  // the server also ends the session after the reply
};

// `reply` (one segment) with its transaction-flags part dropped and one
// holding `flags` appended; other replies come back unchanged.
Bytes withTransactionFlags(const Bytes& reply, const ReplyFlags& flags);

}  // namespace TestServer
