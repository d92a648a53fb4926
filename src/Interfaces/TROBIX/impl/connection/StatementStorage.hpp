#pragma once
// TROBIX::TROBIX_StatementStorage: the record the exported layer keeps for
// one statement, linked into its connection's statement list. The
// connection walks that list under the list's lock to tell every statement
// of a rollback or a reconnect and to collect their counters; the exported
// connection releases the statement handles it finds there.
//
// Every statement carries one (a statement made inside the library has no
// handle: m_self stays null). The handle fields are written by the thread
// that uses the statement handle; the links only under the list's lock.

#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/runtime/Profile.hpp"

namespace TROBIX {

class TROBIX_ResultSet;
class TROBIX_ResultSetShm;
class TROBIX_ItabWriter;
class TROBIX_ItabReader;

class TROBIX_StatementStorage : public ProfileListItem<TROBIX_StatementStorage> {
 public:
  // `statement` (may be null) must outlive the record's place in a list.
  explicit TROBIX_StatementStorage(ConnectionItem* statement = nullptr) : m_statement(statement) {}
  TROBIX_StatementStorage(const TROBIX_StatementStorage&) = delete;
  TROBIX_StatementStorage& operator=(const TROBIX_StatementStorage&) = delete;
  ConnectionItem* getStatement() const { return m_statement; }

  // The statement's allocator, which the handles below come from; set with m_self.
  viz::allocator* m_allocator = nullptr;
  // The handle of the current result set, made on first request.
  TROBIX_ResultSet* m_resultset = nullptr;
  // Handles of earlier result sets (after getMoreResults), newest first.
  TROBIX_ResultSet* m_previous_resultsets = nullptr;
  // A handle whose result set its caller had closed when the statement ran
  // again, kept without an object for the next result set: a repeated
  // execute then makes no handle. A handle still open is freed instead, so
  // that a caller who kept it never reads the next result through it.
  TROBIX_ResultSet* m_spare_resultset = nullptr;
  TROBIX_ResultSetShm* m_resultsetshm = nullptr;
  TROBIX_ItabWriter* m_itabwriter = nullptr;
  TROBIX_ItabReader* m_itabreader = nullptr;
  // The owning handle is a TROBIX_PreparedStatement.
  bool m_prepared = false;
  // The owning handle (a TROBIX_Statement or TROBIX_PreparedStatement);
  // null while the statement has none.
  void* m_self = nullptr;

 private:
  ConnectionItem* m_statement;
};

typedef ProfileList<TROBIX_StatementStorage> StatementList;

}  // namespace TROBIX
