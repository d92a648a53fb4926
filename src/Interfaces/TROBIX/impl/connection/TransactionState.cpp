#include "Interfaces/TROBIX/impl/connection/TransactionState.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

void TransactionState::noteWritesOfEnding(bool autocommit) {
  if (!autocommit && hasWrites()) markLost();
}

void TransactionState::forgetReleasedSessions(bool autocommit) {
  noteWritesOfEnding(autocommit);
  m_record.end();
}

bool TransactionState::mayWrite(P::MessageTypeEnum type) {
  switch (type) {
    case P::MessageType_ExecuteDirect:
    case P::MessageType_Execute:
    case P::MessageType_WriteLOB:
    case P::MessageType_KuvoStream:
    case P::MessageType_ExecQidNextItab:
    case P::MessageType_ExecuteItab:
    case P::MessageType_InsertNextItab:
      return true;
    default:
      return false;
  }
}

bool TransactionState::refuses(P::MessageTypeEnum type, bool autocommit) const {
  // A request in autocommit is a transaction of its own; one that cannot
  // write adds nothing a commit could store. A distributed start or join
  // goes out only for a write, a prepare only for an execute that is
  // refused here.
  return isLost() && !autocommit &&
         (type == P::MessageType_Commit || type == P::MessageType_XA_Start || type == P::MessageType_XA_Join ||
          type == P::MessageType_Prepare || mayWrite(type));
}

}  // namespace TROBIX
