#pragma once
// TROBIX::TROBIX_Connection: the exported handle of one logical connection.
// Only the transaction status enumeration stands here so far; the
// implementation's transaction record uses it as the type of its state, and
// the exported getTransactionStatus hands it to callers unchanged.

namespace TROBIX {

class TROBIX_Connection {
 public:
  // Callers compare these values; they are part of the exported interface.
  enum TransactionStatus : int {
    NO_TRANSACTION = 0,
    READ_TRANSACTION = 1,
    WRITE_TRANSACTION = 2,
  };
};

}  // namespace TROBIX
