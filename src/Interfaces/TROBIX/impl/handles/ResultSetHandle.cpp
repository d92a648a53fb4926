// TROBIX_ResultSet, TROBIX_RowSet and TROBIX_UpdatableRowSet: the handles
// of a statement's result and its row-set views. No locks; the result set
// clears its own error.

#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"
#include "Interfaces/TROBIX/impl/resultset/RowSet.hpp"

namespace TROBIX {
namespace {

// Turns calls on the exported result-set and row-set handles into calls on the ResultSet behind
// them. Each forwarding method passes a lambda to resultSetForm, directly or through
// resultSetCall, rowSetCall or readObject, which resolves the handle, answers for one with no
// result set and runs the lambda under guarded with the result set's error. A row-set handle also
// names a ResultSet, and the RowSet is looked up anew on each call that needs it. The row-set and
// metadata handles given out are members of the storage made in the TROBIX_ResultSet constructor,
// so they live only as long as that handle.
const TROBIX_Int4 kInvalidObjectStatus = TROBIX_INVALID_OBJECT;

// The item form over the result set behind a result-set or row-set handle.
template <class H, class R, class F>
R resultSetForm(H* handle, R nullResult, R failure, F&& work) {
  // The handle passed in is usually a method's own this, which a compiler may take to be non-null
  // and so drop a plain null test. The test has to stay on the value that comes back from opaque.
  handle = opaque(handle);
  if (handle == nullptr) return nullResult;
  ResultSet* resultset = HandleAccess::resultSet(handle);
  // A handle that names no result set gives the same answer as a null one, and work doesn't run.
  // There is no error object to report through here, so nullResult is all the caller learns.
  if (resultset == nullptr) return nullResult;
  // R is deduced from both nullResult and failure, so the two must have exactly the same type, and
  // what work returns is converted to it. This is why callers write TROBIX_Int8(0) or cast
  // nullptr: two plain zeros would make R an int and force a row number through int.
  return guarded(*resultset, resultset->error(), failure, [&]() -> R { return work(*resultset); });
}

// The form for methods that return a code: a null handle gives TROBIX_INVALID_OBJECT, while
// TROBIX_NOT_OK is the failure value handed to guarded.
template <class H, class F>
TROBIX_Retcode resultSetCall(H* handle, F&& work) {
  return resultSetForm(handle, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK, std::forward<F>(work));
}

// The row set of the result set behind `handle`: null with the result
// set's error ("Result set is closed") when there is none.
template <class H, class F>
TROBIX_Retcode rowSetCall(H* handle, F&& work) {
  return resultSetCall(handle, [&](ResultSet& r) {
    RowSet* rowset = r.getRowSet();
    return rowset == nullptr ? TROBIX_NOT_OK : work(r, *rowset);
  });
}

// A value of the current row, read by the row set. The result set keeps
// the row set's error on its own list, which the handles report, unless it
// has one of its own; the row-set handle leaves truncation on the row set.
TROBIX_Retcode readObject(TROBIX_ResultSet* handle, int index, TROBIX_HostType type, void* address,
                          TROBIX_Length* lengthindicator, TROBIX_Length size, TROBIX_Length* startPos,
                          bool terminate) {
  return resultSetCall(handle, [&](ResultSet& r) {
    // The order of arguments changes here: address and size come before the type. address is a
    // void pointer, so swapping it with lengthindicator would still compile.
    return r.getObject(index, address, size, type, lengthindicator, terminate, startPos);
  });
}

// Reads from the row set directly and not through ResultSet::getObject, so carrying an error over
// to the result set is left to this function.
TROBIX_Retcode readObject(TROBIX_RowSet* handle, int index, TROBIX_HostType type, void* address,
                          TROBIX_Length* lengthindicator, TROBIX_Length size, TROBIX_Length* startPos,
                          bool terminate) {
  return rowSetCall(handle, [&](ResultSet& r, RowSet& rowset) {
    const TROBIX_Retcode rc =
        rowset.getObject(index, address, size, type, lengthindicator, terminate, startPos, -1, false);
    // Any code but TROBIX_OK and TROBIX_DATA_TRUNC qualifies. The copy also needs an error on the
    // row set and none yet on the result set, so an earlier error there is not overwritten. With
    // TROBIX_NOT_OK and an empty result-set error, the row set's error is assigned; with
    // TROBIX_DATA_TRUNC it is left where it is.
    const bool copy = rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC;
    if (copy && static_cast<bool>(rowset.error()) && !static_cast<bool>(r.error())) r.error().assign(rowset.error());
    return rc;
  });
}

}  // namespace

// ---- TROBIX_ResultSet ----

TROBIX_ResultSet::TROBIX_ResultSet(TROBIX_Statement* statement, ResultSet* resultset)
    : TROBIX_ConnectionItem(resultset),
      m_cresult(newFrom<TROBIX_ResultSetStorage>(resultset->getAllocator(), statement, resultset->getAllocator(),
                                                 resultset)) {}

TROBIX_ResultSet::~TROBIX_ResultSet() {
  // Without storage there is nothing to release and no allocator to release it with.
  if (m_cresult == nullptr) return;
  // The records of a detached handle name no result set, so the allocator
  // they came from is the storage's.
  viz::allocator& allocator = m_cresult->m_allocator;
  // Both row-set handles are members of the storage, so what they hold must be released before
  // deleteFrom destroys them.
  HandleAccess::releaseStorage(&m_cresult->m_rowset, allocator);
  HandleAccess::releaseStorage(&m_cresult->m_upd_rowset, allocator);
  deleteFrom(allocator, m_cresult);
  m_cresult = nullptr;
  // Runs after the storage is gone, which is why the allocator was bound to a local reference
  // first; reading it through m_cresult here would go through a null pointer.
  HandleAccess::releaseStorage(this, allocator);
}

TROBIX_Retcode TROBIX_ResultSet::next() {
  return resultSetCall(this, [](ResultSet& r) { return r.next(); });
}

TROBIX_Retcode TROBIX_ResultSet::previous() {
  return resultSetCall(this, [](ResultSet& r) { return r.previous(); });
}

TROBIX_Retcode TROBIX_ResultSet::first() {
  return resultSetCall(this, [](ResultSet& r) { return r.first(); });
}

TROBIX_Retcode TROBIX_ResultSet::last() {
  return resultSetCall(this, [](ResultSet& r) { return r.last(); });
}

TROBIX_Retcode TROBIX_ResultSet::absolute(TROBIX_Int8 row) {
  return resultSetCall(this, [row](ResultSet& r) { return r.absolute(row); });
}

TROBIX_Retcode TROBIX_ResultSet::relative(TROBIX_Int8 offset) {
  return resultSetCall(this, [offset](ResultSet& r) { return r.relative(offset); });
}

// Returns 0 for a handle without a result set and also as the failure value, so 0 alone doesn't
// tell the two apart.
TROBIX_Int8 TROBIX_ResultSet::getRowNumber() {
  return resultSetForm(this, TROBIX_Int8(0), TROBIX_Int8(0), [](ResultSet& r) { return r.getRowNumber(); });
}

// The null start position lets the read go on where the last read of the same column stopped, so
// calling again after TROBIX_DATA_TRUNC yields the next piece.
TROBIX_Retcode TROBIX_ResultSet::getObject(int index, TROBIX_HostType type, void* address,
                                           TROBIX_Length* lengthindicator, TROBIX_Length size, bool terminate) {
  return readObject(this, index, type, address, lengthindicator, size, nullptr, terminate);
}

// Reads from a given position; 1 is the start of the value, so passing 1 reads a column from the
// beginning again. startPos is this method's own copy, so a change made through the pointer
// doesn't reach the caller.
TROBIX_Retcode TROBIX_ResultSet::getObject(int index, TROBIX_HostType type, void* address,
                                           TROBIX_Length* lengthindicator, TROBIX_Length size,
                                           TROBIX_Length startPos, bool terminate) {
  return readObject(this, index, type, address, lengthindicator, size, &startPos, terminate);
}

TROBIX_Retcode TROBIX_ResultSet::bindColumn(unsigned int index, TROBIX_HostType type, void* address,
                                            TROBIX_Length* lengthindicator, TROBIX_Length size, bool terminate) {
  return resultSetCall(
      this, [&](ResultSet& r) { return r.bindColumn(index, type, address, lengthindicator, size, terminate); });
}

TROBIX_Retcode TROBIX_ResultSet::bindColumn(unsigned int index, TROBIX_HostType type, void* address,
                                            TROBIX_Length* lengthindicator, TROBIX_Length* paramPosIndicator,
                                            TROBIX_Length size, bool terminate) {
  return resultSetCall(this, [&](ResultSet& r) {
    return r.bindColumn(index, type, address, lengthindicator, paramPosIndicator, size, terminate);
  });
}

TROBIX_Retcode TROBIX_ResultSet::clearColumns() {
  return resultSetCall(this, [](ResultSet& r) { return r.clearColumns(); });
}

TROBIX_Retcode TROBIX_ResultSet::setBindingType(TROBIX_size_t size) {
  return resultSetCall(this, [size](ResultSet& r) { return r.setBindingType(size); });
}

TROBIX_Retcode TROBIX_ResultSet::setRowSetSize(unsigned int rowsetsize) {
  return resultSetCall(this, [rowsetsize](ResultSet& r) { return r.setRowSetSize(rowsetsize); });
}

unsigned int TROBIX_ResultSet::getRowSetSize() {
  return resultSetForm(this, 0u, 0u, [](ResultSet& r) { return r.queryRowSetSize(); });
}

TROBIX_Retcode TROBIX_ResultSet::setFetchSize(int fetchsize) {
  return resultSetCall(this, [fetchsize](ResultSet& r) { return r.setFetchSize(fetchsize); });
}

TROBIX_Int8 TROBIX_ResultSet::getResultCount() {
  return resultSetForm(this, TROBIX_Int8(0), TROBIX_Int8(0), [](ResultSet& r) { return r.queryResultCount(); });
}

TROBIX_Int8 TROBIX_ResultSet::getServerProcessingTime() {
  // Unlike getRowNumber and getResultCount, a handle without a result set gives
  // TROBIX_INVALID_OBJECT here, which keeps it apart from a time of 0.
  return resultSetForm(this, TROBIX_Int8(TROBIX_INVALID_OBJECT), TROBIX_Int8(0),
                       [](ResultSet& r) { return r.getServerProcessingTime(); });
}

TROBIX_RowSet* TROBIX_ResultSet::getRowSet() {
  return resultSetForm(this, static_cast<TROBIX_RowSet*>(nullptr), static_cast<TROBIX_RowSet*>(nullptr),
                       [&](ResultSet& r) -> TROBIX_RowSet* {
                         // The row set is only tested for; what the caller gets is the address of
                         // the handle inside the storage. It is the same pointer on every
                         // successful call, and the caller must not delete it.
                         return r.getRowSet() == nullptr ? nullptr : &m_cresult->m_rowset;
                       });
}

TROBIX_UpdatableRowSet* TROBIX_ResultSet::getUpdatableRowSet() {
  return resultSetForm(this, static_cast<TROBIX_UpdatableRowSet*>(nullptr),
                       static_cast<TROBIX_UpdatableRowSet*>(nullptr),
                       [&](ResultSet& r) -> TROBIX_UpdatableRowSet* {
                         return r.getRowSet() == nullptr ? nullptr : &m_cresult->m_upd_rowset;
                       });
}

// Points the storage's metadata handle at the result set's metadata and returns that metadata, so
// a caller can tell whether there is any. When there is none, the handle keeps what it named
// before. The const_cast is needed because the handle holds a non-const pointer.
const ResultSetMetaData* HandleAccess::describedBy(TROBIX_ResultSet* handle, ResultSet& resultset) {
  const ResultSetMetaData* metadata = resultset.getResultSetMetaData();
  if (metadata != nullptr) {
    HandleAccess::metadata(handle->m_cresult->m_columninfo) = const_cast<ResultSetMetaData*>(metadata);
  }
  return metadata;
}

TROBIX_ResultSetMetaData* TROBIX_ResultSet::getResultSetMetaData() {
  return resultSetForm(this, static_cast<TROBIX_ResultSetMetaData*>(nullptr),
                       static_cast<TROBIX_ResultSetMetaData*>(nullptr),
                       [&](ResultSet& r) -> TROBIX_ResultSetMetaData* {
                         return HandleAccess::describedBy(this, r) == nullptr ? nullptr : &m_cresult->m_columninfo;
                       });
}

// Doesn't go through resultSetForm: the statement is kept in the storage, so it can be returned
// even when the handle no longer names a result set, and the result set's error is not involved.
TROBIX_Statement* TROBIX_ResultSet::getStatement() {
  TROBIX_ResultSet* self = opaque(this);
  return self == nullptr || self->m_cresult == nullptr ? nullptr : self->m_cresult->m_statement;
}

// Result sets are read-only: the statement refuses updatable concurrency.
bool TROBIX_ResultSet::isUpdatable() { return false; }

// A handle without a result set counts as closed, and so does a failed call.
bool TROBIX_ResultSet::isClosed() {
  return resultSetForm(this, true, true, [](ResultSet& r) { return r.isClosed(); });
}

// The layout the last value was read from.
TROBIX_ResultSet::RecordFormat TROBIX_ResultSet::getRecordFormat() {
  // The cast carries the number over unchanged, so the result set's record format values must
  // match those of RecordFormat.
  return resultSetForm(this, ROW_WISE, ROW_WISE,
                       [](ResultSet& r) { return static_cast<RecordFormat>(r.getRecordFormat()); });
}

TROBIX_Retcode TROBIX_ResultSet::close() {
  return resultSetCall(this, [this](ResultSet& r) { return HandleAccess::closeByCaller(this, r); });
}

// ---- TROBIX_RowSet ----

TROBIX_RowSet::TROBIX_RowSet(ResultSet* resultset) : TROBIX_ConnectionItem(resultset) {}

// Goes through rowSetCall, so it gives TROBIX_NOT_OK when the result set has no row set; setPos
// does the same.
TROBIX_Retcode TROBIX_RowSet::fetch() {
  return rowSetCall(this, [](ResultSet&, RowSet& rowset) { return rowset.fetch(); });
}

TROBIX_Retcode TROBIX_RowSet::setPos(unsigned int pos) {
  return rowSetCall(this, [pos](ResultSet&, RowSet& rowset) { return rowset.setPos(pos); });
}

TROBIX_Retcode TROBIX_RowSet::getObject(int index, TROBIX_HostType type, void* address,
                                        TROBIX_Length* lengthindicator, TROBIX_Length size, bool terminate) {
  return readObject(this, index, type, address, lengthindicator, size, nullptr, terminate);
}

TROBIX_Retcode TROBIX_RowSet::getObject(int index, TROBIX_HostType type, void* address,
                                        TROBIX_Length* lengthindicator, TROBIX_Length size, TROBIX_Length startPos,
                                        bool terminate) {
  return readObject(this, index, type, address, lengthindicator, size, &startPos, terminate);
}

// Takes the count from the result set, so it needs no row set. 0 can mean no rows fetched, a
// failed call or a handle without a result set.
int TROBIX_RowSet::getRowsAffected() {
  return resultSetForm(this, 0, 0, [](ResultSet& r) { return static_cast<int>(r.getFetchedRows()); });
}

const TROBIX_Int4* TROBIX_RowSet::getRowStatus() {
  // A handle without a result set and a failed call both yield the address of a constant with
  // static lifetime, so the first status can be read and is TROBIX_INVALID_OBJECT. Only that one
  // element exists, whatever the row-set size, so a caller must not index past it.
  return resultSetForm(this, &kInvalidObjectStatus, &kInvalidObjectStatus,
                       [](ResultSet& r) -> const TROBIX_Int4* { return r.getRowStatus(); });
}

// ---- TROBIX_UpdatableRowSet ----

TROBIX_UpdatableRowSet::TROBIX_UpdatableRowSet(ResultSet* resultset) : TROBIX_RowSet(resultset) {}

// The row number is ignored. The call needs a result set but no row set, so it ends in
// notImplemented even where fetch would fail for lack of one; the other three methods of this
// handle work alike.
TROBIX_Retcode TROBIX_UpdatableRowSet::insertRow(unsigned int) {
  return resultSetCall(this, [](ResultSet& r) { return notImplemented(r, r.error(), "updatable row set"); });
}

TROBIX_Retcode TROBIX_UpdatableRowSet::updateRow(unsigned int) {
  return resultSetCall(this, [](ResultSet& r) { return notImplemented(r, r.error(), "updatable row set"); });
}

TROBIX_Retcode TROBIX_UpdatableRowSet::deleteRow(unsigned int) {
  return resultSetCall(this, [](ResultSet& r) { return notImplemented(r, r.error(), "updatable row set"); });
}

TROBIX_Retcode TROBIX_UpdatableRowSet::putData(void*, TROBIX_Length*) {
  return resultSetCall(this, [](ResultSet& r) { return notImplemented(r, r.error(), "updatable row set"); });
}

}  // namespace TROBIX
