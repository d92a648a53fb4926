#pragma once
// TROBIX::TROBIX_StatementStorage: the record the exported layer keeps for
// one statement handle, linked into its connection's statement list. The
// connection walks that list under the list's lock to tell every statement
// of a rollback or a reconnect.

#include "Interfaces/TROBIX/impl/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/Profile.hpp"

namespace TROBIX {

class TROBIX_StatementStorage : public ProfileListItem<TROBIX_StatementStorage> {
 public:
  // `statement` (may be null) must outlive the record's place in a list.
  explicit TROBIX_StatementStorage(ConnectionItem* statement = nullptr) : m_statement(statement) {}
  ConnectionItem* getStatement() const { return m_statement; }

 private:
  ConnectionItem* m_statement;
};

typedef ProfileList<TROBIX_StatementStorage> StatementList;

}  // namespace TROBIX
