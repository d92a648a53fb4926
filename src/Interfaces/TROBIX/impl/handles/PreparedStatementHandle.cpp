// TROBIX_PreparedStatement and TROBIX_BatchPreparedStatement.

#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/ItabReader.hpp"
#include "Interfaces/TROBIX/impl/statement/ItabWriter.hpp"
#include "Interfaces/TROBIX/impl/statement/ResultSetShm.hpp"
#include "Interfaces/TROBIX/impl/statement/BatchPreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"

namespace TROBIX {
namespace {

// Every exported call of a prepared handle goes through here: find the statement, then run `work`
// on it inside guarded with the statement's own error list. A null handle and a handle without a
// statement both give nullResult, and neither leaves an error entry, as there is no list to put
// one on.
template <class R, class F>
R preparedForm(TROBIX_PreparedStatement* handle, R nullResult, R failure, F&& work) {
  // The null test below is made on what opaque returns, not on the caller's `this`: a compiler may
  // assume `this` is never null and drop a direct test.
  handle = opaque(handle);
  if (handle == nullptr) return nullResult;
  PreparedStatement* statement = HandleAccess::preparedStatement(handle);
  if (statement == nullptr) return nullResult;
  // The wrapper fixes the return type to R, so a work that returns a bare nullptr or a derived
  // handle still gives guarded one type.
  return guarded(*statement, statement->error(), failure, [&]() -> R { return work(*statement); });
}

// The form for calls that answer with a code. TROBIX_INVALID_OBJECT means there was no statement
// to work on, TROBIX_NOT_OK goes to guarded as the failure value, so a caller can tell the two
// apart.
template <class F>
TROBIX_Retcode preparedCall(TROBIX_PreparedStatement* handle, F&& work) {
  return preparedForm(handle, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK, std::forward<F>(work));
}

// Refuses a call by way of the statement, so that notImplemented gets the error list the caller
// will read; a handle without a statement still answers TROBIX_INVALID_OBJECT.
TROBIX_Retcode notOffered(TROBIX_PreparedStatement* handle, const char* feature) {
  return preparedCall(handle, [feature](PreparedStatement& s) { return notImplemented(s, s.error(), feature); });
}

}  // namespace

TROBIX_PreparedStatement::TROBIX_PreparedStatement(PreparedStatement* statement)
    : TROBIX_Statement(statement), m_pcstmt(nullptr) {
  // The allocator is passed twice: the first allocates the storage, the second is kept inside it
  // as m_allocator, which the destructor needs to give the memory back.
  m_pcstmt = newFrom<TROBIX_PreparedStatementStorage>(statement->getAllocator(), statement->getAllocator());
}

TROBIX_PreparedStatement::~TROBIX_PreparedStatement() {
  if (m_pcstmt == nullptr) return;
  // Storage has to go back to the allocator it came from, and that is read from the storage
  // itself, so the statement is not asked here.
  deleteFrom(m_pcstmt->m_allocator, m_pcstmt);
  m_pcstmt = nullptr;
}

TROBIX_Retcode TROBIX_PreparedStatement::prepare(const char* sql, TROBIX_Length sqlLength,
                                                 TROBIX_StringEncoding encoding) {
  return preparedCall(this, [&](PreparedStatement& s) {
    // The result handles belong to the text prepared before. They are dropped first, so they are
    // gone even when the new prepare fails.
    clearResultSet();
    return s.prepare(sql, sqlLength, encoding);
  });
}

TROBIX_Retcode TROBIX_PreparedStatement::prepare(const char* sql, TROBIX_StringEncoding encoding) {
  TROBIX_PreparedStatement* self = opaque(this);
  // This form has no length to pass on, so -3 goes in its place. The handle is tested here as
  // well, because the forwarding call is itself made through it.
  return self == nullptr ? TROBIX_INVALID_OBJECT : self->prepare(sql, -3, encoding);
}

TROBIX_Retcode TROBIX_PreparedStatement::prepare(const char* sql) {
  TROBIX_PreparedStatement* self = opaque(this);
  return self == nullptr ? TROBIX_INVALID_OBJECT : self->prepare(sql, -3, TROBIX_StringEncodingType::Ascii);
}

// The execute shared by execute() and TROBIX_PreparedExecute::run. It tests and guards nothing
// itself: the caller must have a handle with a statement and wrap the call for errors, as
// preparedCall does in one and caught in the other.
TROBIX_Retcode HandleAccess::executePrepared(TROBIX_PreparedStatement* handle, PreparedStatement& statement) {
  // Dropped before the server is asked, so after a failed execute no handle of the earlier result
  // is left to read from.
  handle->clearResultSet();
  return statement.executeBatchSelector();
}

TROBIX_Retcode TROBIX_PreparedStatement::execute() {
  return preparedCall(this, [&](PreparedStatement& s) { return HandleAccess::executePrepared(this, s); });
}

// The size stays with the statement for later executes. After setBatchSize(3), an execute meant
// for one bound row needs setBatchSize(1) first, or it would take two more rows from the bindings.
TROBIX_Retcode TROBIX_PreparedStatement::setBatchSize(unsigned int rowarraysize) {
  return preparedCall(this, [rowarraysize](PreparedStatement& s) { return s.setRowArraySize(rowarraysize); });
}

TROBIX_Retcode TROBIX_PreparedStatement::bindParameter(unsigned int index, TROBIX_HostType type, void* address,
                                                       TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                                       bool terminate) {
  TROBIX_PreparedStatement* self = opaque(this);
  if (self == nullptr) return TROBIX_INVALID_OBJECT;
  // Picks the overload with precision and scale, handing it 38 and 64 where the caller gave none,
  // so both forms bind along one path.
  return self->bindParameter(index, type, address, lengthindicator, datalength, 38, 64, terminate);
}

TROBIX_Retcode TROBIX_PreparedStatement::bindParameter(unsigned int index, TROBIX_HostType type, void* address,
                                                       TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                                       TROBIX_Int4 precision, TROBIX_Int4 scale, bool terminate) {
  return preparedCall(this, [&](PreparedStatement& s) {
    return s.bindParameter(index, type, address, lengthindicator, datalength, precision, scale, terminate);
  });
}

// Unlike bindParameter, `address` is not the value but an array with one value address per row.
// For a single INT8 it is the address of a pointer that points to the number.
TROBIX_Retcode TROBIX_PreparedStatement::bindParameterAddr(unsigned int index, TROBIX_HostType type, void* address,
                                                           TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                                           bool terminate) {
  return preparedCall(this, [&](PreparedStatement& s) {
    return s.bindParameterAddr(index, type, address, lengthindicator, datalength, terminate);
  });
}

TROBIX_Retcode TROBIX_PreparedStatement::setBindingType(TROBIX_size_t size) {
  return preparedCall(this, [size](PreparedStatement& s) { return s.setBindingType(size); });
}

TROBIX_Retcode TROBIX_PreparedStatement::clearParameters() {
  return preparedCall(this, [](PreparedStatement& s) { return s.clearBoundParameters(); });
}

// Drives data at execute. When execute answers TROBIX_NEED_DATA, this call names the waiting
// parameter, putData hands over its pieces, and a further nextParameter ends the sequence with
// TROBIX_OK once nothing is left to supply. A rollback in between ends the wait, and both calls
// then fail.
TROBIX_Retcode TROBIX_PreparedStatement::nextParameter(short& index, void*& data) {
  return preparedCall(this, [&](PreparedStatement& s) { return s.nextParameter(index, data); });
}

TROBIX_Retcode TROBIX_PreparedStatement::nextParameterByIndex(int& index, void*& data) {
  return preparedCall(this, [&](PreparedStatement& s) { return s.nextParameterByIndex(index, data); });
}

TROBIX_Retcode TROBIX_PreparedStatement::nextParameterByIndex(short& index, void*& data) {
  TROBIX_PreparedStatement* self = opaque(this);
  if (self == nullptr) return TROBIX_INVALID_OBJECT;
  // The int form does the work on a copy that starts with the caller's index, so `index` itself
  // changes only when the result is known to fit.
  int wide = index;
  const TROBIX_Retcode rc = self->nextParameterByIndex(wide, data);
  // Only these two codes end the call here. Others, TROBIX_NEED_DATA among them, come with an
  // index the caller has to receive.
  if (rc == TROBIX_NOT_OK || rc == TROBIX_INVALID_OBJECT) return rc;
  // A short ends at 32767: index 32768 would arrive as -32768 and name no parameter, so it is
  // reported as an error and `index` keeps its old value.
  if (wide > 32767) {
    // No null test is needed: without a statement the int form has already answered
    // TROBIX_INVALID_OBJECT.
    PreparedStatement* s = HandleAccess::preparedStatement(self);
    return guarded(*s, s->error(), TROBIX_NOT_OK, [&] {
      s->error().setRuntimeError(*s, TROBIX_ERR_INVALID_PARAMETERINDEX);
      return TROBIX_NOT_OK;
    });
  }
  index = static_cast<short>(wide);
  return rc;
}

TROBIX_Retcode TROBIX_PreparedStatement::putData(void* data, TROBIX_Length* lengthindicator) {
  return preparedCall(this, [&](PreparedStatement& s) { return s.putData(data, lengthindicator); });
}

TROBIX_Retcode TROBIX_PreparedStatement::getObject(int index, TROBIX_HostType type, void* address,
                                                   TROBIX_Length* lengthindicator, TROBIX_Length size,
                                                   bool terminate) {
  return preparedCall(this, [&](PreparedStatement& s) {
    // The statement takes address and size before the type, unlike the exported call; the nullptr
    // fills an argument that the exported call does not offer.
    return s.getObject(index, address, size, type, lengthindicator, nullptr, terminate);
  });
}

TROBIX_ParameterMetaData* TROBIX_PreparedStatement::getParameterMetaData() {
  return preparedForm(this, static_cast<TROBIX_ParameterMetaData*>(nullptr),
                      static_cast<TROBIX_ParameterMetaData*>(nullptr),
                      [&](PreparedStatement& s) -> TROBIX_ParameterMetaData* {
                        const ParseInfo* info = s.getParameterMetaData();
                        if (info == nullptr) return nullptr;
                        const ClientSettings& c = s.getConnection()->settings();
                        // The object is bound again at each request, so a caller that prepares
                        // another text must ask again before using the handle it holds.
                        m_pcstmt->m_parameters.bind(info, c.getReportDecfloatScale(), c.getMapDataTypes());
                        HandleAccess::metadata(m_pcstmt->m_paraminfo) = &m_pcstmt->m_parameters;
                        // Points into the handle's own storage: each request gives the same
                        // address, the caller must not free it, and it ends with the prepared
                        // handle.
                        return &m_pcstmt->m_paraminfo;
                      });
}

TROBIX_ResultSetMetaData* TROBIX_PreparedStatement::getResultSetMetaData() {
  return preparedForm(this, static_cast<TROBIX_ResultSetMetaData*>(nullptr),
                      static_cast<TROBIX_ResultSetMetaData*>(nullptr),
                      [&](PreparedStatement& s) -> TROBIX_ResultSetMetaData* {
                        const ResultSetMetaData* metadata = s.getResultSetMetaData();
                        if (metadata == nullptr) return nullptr;
                        // The handle refers to the statement's own metadata without a copy. The
                        // cast only fits the const pointer to the slot's type.
                        HandleAccess::metadata(m_pcstmt->m_columninfo) = const_cast<ResultSetMetaData*>(metadata);
                        return &m_pcstmt->m_columninfo;
                      });
}

// The table executions drop the result handles like every execution. The
// exported descriptors have the layouts of the bulk-transfer ones.
TROBIX_Retcode TROBIX_PreparedStatement::executeItab(void* data, bool isLocalOperation) {
  return preparedCall(this, [&](PreparedStatement& s) {
    clearResultSet();
    return s.executeItab(data, isLocalOperation);
  });
}

TROBIX_Retcode TROBIX_PreparedStatement::executeItab(TROBIX_ItabDescriptor& itabMetadata, bool isLocalOperation) {
  return preparedCall(this, [&](PreparedStatement& s) {
    clearResultSet();
    // The cast is not checked by the compiler, so a change to the layout of either descriptor type
    // has to be made in both. Nothing is copied: the statement works on the caller's descriptor.
    return s.executeItab(*reinterpret_cast<BdxItabDescriptor_v0_0*>(&itabMetadata), isLocalOperation);
  });
}

TROBIX_Retcode TROBIX_PreparedStatement::executeItab(TROBIX_ShmDescriptor& shmDesc, TROBIX_ItabDescriptor& metadata,
                                                     unsigned int maxFetchSize, bool isLocalOperation) {
  return preparedCall(this, [&](PreparedStatement& s) {
    clearResultSet();
    return s.executeItab(shmDesc, *reinterpret_cast<BdxItabDescriptor_v0_0*>(&metadata), maxFetchSize,
                         isLocalOperation);
  });
}

TROBIX_Retcode TROBIX_PreparedStatement::executeInsertItab(TROBIX_ItabDescriptor& itabMetadata, bool isLocalOperation) {
  return preparedCall(this, [&](PreparedStatement& s) {
    clearResultSet();
    return s.executeInsertItab(*reinterpret_cast<BdxItabDescriptor_v0_0*>(&itabMetadata), isLocalOperation);
  });
}

TROBIX_Retcode TROBIX_PreparedStatement::executeInsertItab(TROBIX_ShmDescriptor&, TROBIX_ItabDescriptor&,
                                                           TROBIX_ItabChunkMetadata&, bool) {
  return TROBIX_NOT_OK;
}

// Each handle is made on first request over the statement's object and
// kept until the next execution drops it.
TROBIX_ResultSetShm* TROBIX_PreparedStatement::getResultSetShm() {
  return preparedForm(this, static_cast<TROBIX_ResultSetShm*>(nullptr), static_cast<TROBIX_ResultSetShm*>(nullptr),
                      [&](PreparedStatement& s) -> TROBIX_ResultSetShm* {
                        TROBIX_StatementStorage& storage = *m_cstmt;
                        // The statement is asked only while no handle is kept. If it has no
                        // object, nothing is stored and null is returned, so a later request tries
                        // again.
                        if (storage.m_resultsetshm == nullptr && s.getResultSetShm() != nullptr)
                          storage.m_resultsetshm =
                              newFrom<TROBIX_ResultSetShm>(*storage.m_allocator, this, s.getResultSetShm());
                        return storage.m_resultsetshm;
                      });
}

TROBIX_ItabWriter* TROBIX_PreparedStatement::getItabWriter() {
  return preparedForm(this, static_cast<TROBIX_ItabWriter*>(nullptr), static_cast<TROBIX_ItabWriter*>(nullptr),
                      [&](PreparedStatement& s) -> TROBIX_ItabWriter* {
                        TROBIX_StatementStorage& storage = *m_cstmt;
                        // Kept in the base class's storage, beside the other result handles, and
                        // not in m_pcstmt. A writer fetched before an execution must be fetched
                        // again after it.
                        if (storage.m_itabwriter == nullptr && s.getItabWriter() != nullptr)
                          storage.m_itabwriter = newFrom<TROBIX_ItabWriter>(*storage.m_allocator, this, s.getItabWriter());
                        return storage.m_itabwriter;
                      });
}

TROBIX_ItabReader* TROBIX_PreparedStatement::getItabReader() {
  return preparedForm(this, static_cast<TROBIX_ItabReader*>(nullptr), static_cast<TROBIX_ItabReader*>(nullptr),
                      [&](PreparedStatement& s) -> TROBIX_ItabReader* {
                        TROBIX_StatementStorage& storage = *m_cstmt;
                        if (storage.m_itabreader == nullptr && s.getItabReader() != nullptr)
                          storage.m_itabreader = newFrom<TROBIX_ItabReader>(*storage.m_allocator, this, s.getItabReader());
                        return storage.m_itabreader;
                      });
}

TROBIX_Retcode TROBIX_PreparedStatement::startBatch() { return notOffered(this, "startBatch"); }

TROBIX_Retcode TROBIX_PreparedStatement::endBatch() { return notOffered(this, "endBatch"); }

TROBIX_Retcode TROBIX_PreparedStatement::addBatchParameters(unsigned int) {
  return notOffered(this, "addBatchParameters");
}

// ---- TROBIX_BatchPreparedStatement ----

namespace {

// The counterpart of preparedForm for a batch: the caller passes the batch in, and errors go to
// the batch's own list.
template <class R, class F>
R batchForm(TROBIX_BatchPreparedStatement* handle, BatchPreparedStatement* batch, R nullResult, R failure,
            F&& work) {
  if (opaque(handle) == nullptr || batch == nullptr) return nullResult;
  return guarded(*batch, batch->error(), failure, [&]() -> R { return work(*batch); });
}

// The handle over statement `index` taken out of `batch`: a prepared
// statement's handle for a text queued for preparation. The statement is
// in its connection's list already; the handle joins it there.
template <class H>
H* takeStatement(BatchPreparedStatement& batch, std::int64_t index) {
  Statement* statement = batch.getStatement(index);
  if (statement == nullptr) return nullptr;
  Connection& connection = *batch.getConnection();
  try {
    // The flag decides the downcast, which nothing checks at run time: isPrepared must be true
    // only for an index whose statement is a PreparedStatement.
    if (batch.isPrepared(index))
      return HandleAccess::newStatementHandle<TROBIX_PreparedStatement>(static_cast<PreparedStatement*>(statement),
                                                                        connection.getAllocator());
    // Both returns convert to H*, so H can be TROBIX_Statement or a base of it but not
    // TROBIX_PreparedStatement; getPreparedStatement casts down for that reason.
    return HandleAccess::newStatementHandle<TROBIX_Statement>(statement, connection.getAllocator());
  } catch (...) {
    // No handle exists yet that could release the statement, so it is released here before the
    // exception goes on to guarded.
    releaseStatement(connection, statement);
    throw;
  }
}

}  // namespace

TROBIX_BatchPreparedStatement::TROBIX_BatchPreparedStatement(TROBIX_Connection* connection,
                                                             BatchPreparedStatement* statement)
    : m_statement(statement), m_conn(connection) {}

TROBIX_BatchPreparedStatement::~TROBIX_BatchPreparedStatement() {
  // The handle owns the batch object. The allocator is fetched from the object before it is
  // destroyed, through ConnectionItem's getter by its qualified name.
  if (m_statement != nullptr) deleteFrom(m_statement->ConnectionItem::getAllocator(), m_statement);
  m_statement = nullptr;
}

// A text queued here later yields a TROBIX_PreparedStatement, one queued with addForExecution a
// plain TROBIX_Statement.
TROBIX_Retcode TROBIX_BatchPreparedStatement::addForPreparation(const char* sql, TROBIX_Length sqlLength,
                                                                TROBIX_StringEncoding encoding) {
  return batchForm(this, m_statement, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK, [&](BatchPreparedStatement& b) {
    return b.addForPreparation(sql, sqlLength, encoding);
  });
}

TROBIX_Retcode TROBIX_BatchPreparedStatement::addForExecution(const char* sql, TROBIX_Length sqlLength,
                                                              TROBIX_StringEncoding encoding) {
  return batchForm(this, m_statement, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK, [&](BatchPreparedStatement& b) {
    return b.addForExecution(sql, sqlLength, encoding);
  });
}

TROBIX_Retcode TROBIX_BatchPreparedStatement::execute() {
  return batchForm(this, m_statement, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK,
                   [](BatchPreparedStatement& b) { return b.execute(); });
}

// Serves both kinds: for a text queued for preparation the handle returned is in fact a
// TROBIX_PreparedStatement.
TROBIX_Statement* TROBIX_BatchPreparedStatement::getStatement(TROBIX_Int8 index) {
  return batchForm(this, m_statement, static_cast<TROBIX_Statement*>(nullptr), static_cast<TROBIX_Statement*>(nullptr),
                   [&](BatchPreparedStatement& b) { return takeStatement<TROBIX_Statement>(b, index); });
}

TROBIX_PreparedStatement* TROBIX_BatchPreparedStatement::getPreparedStatement(TROBIX_Int8 index) {
  return batchForm(this, m_statement, static_cast<TROBIX_PreparedStatement*>(nullptr),
                   static_cast<TROBIX_PreparedStatement*>(nullptr),
                   [&](BatchPreparedStatement& b) -> TROBIX_PreparedStatement* {
                     // A text queued for execution has no prepared statement.
                     if (!b.isPrepared(index)) {
                       // The kind is tested before anything is taken out, so the refused statement
                       // stays in the batch and getStatement can still fetch it. Older entries are
                       // cleared so that this error stands alone.
                       b.clearError();
                       b.error().setRuntimeError(b, TROBIX_ERR_INVALID_PARAMETERINDEX_I, static_cast<int>(index));
                       return nullptr;
                     }
                     // The downcast holds because isPrepared was just found true, which makes
                     // takeStatement build a prepared handle; a null result stays null.
                     return static_cast<TROBIX_PreparedStatement*>(takeStatement<TROBIX_Statement>(b, index));
                   });
}

// Closes the batch but keeps the object: m_statement stays set, so later calls still reach it, and
// the memory is freed by the destructor.
TROBIX_Retcode TROBIX_BatchPreparedStatement::close() {
  return batchForm(this, m_statement, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK,
                   [](BatchPreparedStatement& b) { return b.close(); });
}

}  // namespace TROBIX
