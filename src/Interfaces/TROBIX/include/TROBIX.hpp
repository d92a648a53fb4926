#pragma once
// The native interface of the client library: the handle classes prefixed
// TROBIX_ in namespace TROBIX and the runtime entry points. A program needs
// this header and libtrobix.so, nothing else.
//
// A handle is one to three pointers over an implementation object of the
// library. The caller constructs TROBIX_Environment and TROBIX_ConnectProperties
// and provides the memory of TROBIX_LOB values; every other handle comes from
// a create or get operation of another handle and is released through it.
//
// No exception leaves a method of these classes. A method on a null handle
// returns TROBIX_INVALID_OBJECT (-10909) or a neutral default (null, 0,
// false); every other failure is a return code with its entries in the
// handle's error(). Operations the library does not offer yet return
// TROBIX_NOT_OK with error -10808.
//
// Threads: one connection may be used from several threads (its work is
// serialised inside the library, and cancel runs beside a running statement;
// its error() tells each thread the errors of that thread's own last call);
// a statement and the handles it hands out are used by one thread at a time.

#include "TROBIX_Types.hpp"

#ifndef TROBIX_EXPORT
#define TROBIX_EXPORT __attribute__((visibility("default")))
#endif

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

// Implementation objects, opaque to callers.
class Runtime;
class Environment;
class Connection;
class ConnectionItem;
class Statement;
class PreparedStatement;
class BatchPreparedStatement;
class ResultSet;
class ResultSetShm;
class ItabReader;
class ItabWriter;
class LOB;
class Error;
class SQLWarning;
class ConnectProperties;
class ClientInfo;
class Profile;
class ResultSetMetaData;
class ParameterMetaData;
struct TROBIX_ConnectionItemStorage;
struct TROBIX_EnvironmentItemStorage;
class TROBIX_StatementStorage;
struct TROBIX_PreparedStatementStorage;
struct TROBIX_ResultSetStorage;
// The library's own access to the handles' fields.
struct HandleAccess;

class TROBIX_Connection;
class TROBIX_Statement;
class TROBIX_PreparedStatement;
class TROBIX_ResultSet;

// The process's client runtime, made on the first call (concurrent first
// callers wait; exactly one constructs). The error text arguments are
// accepted and not written.
TROBIX_EXPORT Runtime* GetClientRuntime(char* errortext = nullptr, int size = 0);
// A runtime over the client runtime whose locks do nothing, for programs
// that use the library from one thread only.
TROBIX_EXPORT Runtime* GetSingleThreadClientRuntime(char* errortext = nullptr, int size = 0);

// Reads one error list: the entry at the list's current position, which
// nextError moves on. Bound to null it reports no error.
class TROBIX_EXPORT TROBIX_ErrorHndl {
 public:
  TROBIX_ErrorHndl();
  explicit TROBIX_ErrorHndl(Error* error);

  // The native error number; 0 when there is no entry (or the position is
  // past the last); -10760 for an entry lost for lack of memory.
  TROBIX_Int4 getErrorCode() const;
  // The message text, "" without an entry. Owned by the error list: valid
  // until the next call on the item (on a connection, the same thread's next
  // call: each thread reads the errors of its own calls there).
  const char* getErrorText() const;
  // The 5-character SQL state; "" for a null list, "0000" past the last entry.
  const char* getSQLState() const;
  // True when there is an entry with a non-zero code (warnings included).
  operator bool() const;
  // Moves to the next entry: TROBIX_OK while one is there, else
  // TROBIX_NO_DATA_FOUND.
  TROBIX_Retcode nextError();
  // Binds the handle to the process's shared out-of-memory error.
  void setMemoryAllocationFailed();

 private:
  friend struct HandleAccess;
  Error* m_error;
};

// One warning of an item's warning chain.
class TROBIX_EXPORT TROBIX_SQLWarning {
 public:
  explicit TROBIX_SQLWarning(SQLWarning* warning = nullptr);
  TROBIX_SQLWarningCode getWarningCode() const;
  // The next warning of the chain, null at its end.
  TROBIX_SQLWarning* getNextWarning() const;

 private:
  friend struct HandleAccess;
  SQLWarning* m_warning;
};

// A map of connect properties (keys are case-sensitive text) owned by the
// handle.
class TROBIX_EXPORT TROBIX_ConnectProperties {
 public:
  TROBIX_ConnectProperties();
  explicit TROBIX_ConnectProperties(viz::allocator& allocator);
  TROBIX_ConnectProperties(const TROBIX_ConnectProperties& other);
  TROBIX_ConnectProperties& operator=(const TROBIX_ConnectProperties&) = delete;
  ~TROBIX_ConnectProperties();

  void setProperty(const char* key, const char* value);
  // `defaultValue` when the key is not set.
  const char* getProperty(const char* key, const char* defaultValue = nullptr) const;
  void eraseProperty(const char* key);

 private:
  friend struct HandleAccess;
  ConnectProperties* m_prop;
};

// The client information of a connection, sent to the server with the next
// request.
class TROBIX_EXPORT TROBIX_ClientInfo {
 public:
  explicit TROBIX_ClientInfo(ClientInfo* clientinfo = nullptr);

  void setProperty(const char* key, const char* value);
  void setProperty(const char* key, const char* value, TROBIX_StringEncoding encoding);
  void setProperty(const char* key, const char* value, TROBIX_Length length, TROBIX_StringEncoding encoding);
  // The stored text, valid until the key is set again or erased (by any
  // thread: threads sharing the connection read with the copying form).
  const char* getProperty(const char* key, const char* defaultValue = nullptr);
  // Converts the value into the caller's buffer; TROBIX_NO_DATA_FOUND for a
  // handle over nothing.
  TROBIX_Retcode getProperty(const char* key, char* valueAddr, TROBIX_Length* lengthIndicator, TROBIX_Length size,
                             TROBIX_StringEncoding encoding, bool terminate);

 private:
  friend struct HandleAccess;
  ClientInfo* m_prop;
};

// The process-wide profile counters.
class TROBIX_EXPORT TROBIX_Profile {
 public:
  explicit TROBIX_Profile(Profile* profile = nullptr);

  TROBIX_UInt8 getCounter(TROBIX_ProfileCountValues index);
  // Sums the counters of every environment, connection and statement into
  // the profile.
  void collectCounters();
  void resetCounters();

 private:
  friend struct HandleAccess;
  Profile* m_profile;
};

// The common part of every handle of a connection's objects: its error list
// and warnings.
class TROBIX_EXPORT TROBIX_ConnectionItem {
 public:
  TROBIX_ConnectionItem(ConnectionItem* item, bool forConnection, TROBIX_Connection* self);
  TROBIX_ConnectionItem(const TROBIX_ConnectionItem&) = delete;
  TROBIX_ConnectionItem& operator=(const TROBIX_ConnectionItem&) = delete;
  ~TROBIX_ConnectionItem();

  // The errors of the last operation (on a connection, the calling thread's
  // last one). Valid while the handle lives.
  TROBIX_ErrorHndl& error();
  void clearError();
  // The first warning, null without one. Invalid after clearWarnings.
  TROBIX_SQLWarning* warning();
  void clearWarnings();

 protected:
  friend struct HandleAccess;
  // Without an implementation item: the handle of a result set or row set.
  explicit TROBIX_ConnectionItem(ResultSet* resultset);
  TROBIX_ConnectionItemStorage* m_citem;
};

class TROBIX_EXPORT TROBIX_ResultSetMetaData {
 public:
  enum ColumnNullBehavior { columnNoNulls = 0, columnNullable = 1, columnNullableUnknown = 2 };

  explicit TROBIX_ResultSetMetaData(ResultSetMetaData* metadata = nullptr);

  int getColumnCount();
  TROBIX_Retcode getColumnName(int index, char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                               TROBIX_Length* bufferLength);
  TROBIX_Retcode getColumnLabel(int index, char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                                TROBIX_Length* bufferLength);
  TROBIX_Retcode getTableName(int index, char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                              TROBIX_Length* bufferLength);
  TROBIX_Retcode getSchemaName(int index, char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                               TROBIX_Length* bufferLength);
  TROBIX_SQLType getColumnType(int index);
  int getColumnLength(int index);
  int getPrecision(int index);
  int getScale(int index);
  int getPhysicalLength(int index);
  ColumnNullBehavior isNullable(int index);
  bool isIdentity(int index);
  // Always false.
  bool isWritable(int index);

 private:
  friend struct HandleAccess;
  ResultSetMetaData* m_metadata;
};

class TROBIX_EXPORT TROBIX_ParameterMetaData {
 public:
  enum ParameterNullBehavior { parameterNoNulls = 0, parameterNullable = 1, parameterNullableUnknown = 2 };
  enum ParameterMode {
    parameterModeUnknown = 0,
    parameterModeIn = 1,
    parameterModeInOut = 2,
    parameterModeOut = 4,
  };

  explicit TROBIX_ParameterMetaData(ParameterMetaData* metadata = nullptr);

  int getParameterCount();
  TROBIX_Retcode getParameterName(int index, char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                                  TROBIX_Length* bufferLength);
  TROBIX_SQLType getParameterType(int index);
  int getParameterLength(int index);
  int getPrecision(int index);
  int getScale(int index);
  int getPhysicalLength(int index);
  ParameterNullBehavior isNullable(int index);
  ParameterMode getParameterMode(int index);
  bool isIdentity(int index);

 private:
  friend struct HandleAccess;
  ParameterMetaData* m_metadata;
};

// The caller's entry object: makes and releases connections.
class TROBIX_EXPORT TROBIX_Environment {
 public:
  // Over `runtime` with the runtime's global allocator.
  explicit TROBIX_Environment(Runtime* runtime);
  // `allocator` must be the runtime's global allocator.
  TROBIX_Environment(viz::allocator& allocator, Runtime* runtime);
  TROBIX_Environment(const TROBIX_Environment&) = delete;
  TROBIX_Environment& operator=(const TROBIX_Environment&) = delete;
  // Releases every connection handle it made; their memory stays, and
  // calls on them answer as for a handle without a connection.
  ~TROBIX_Environment();

  // A new connection handle, null when none could be made.
  TROBIX_Connection* createConnection();
  // The same from `allocator`; its statements' getConnection() is null.
  TROBIX_Connection* createConnection(viz::allocator& allocator);
  // Frees the handle, its statements and the connection behind it.
  void releaseConnection(TROBIX_Connection* connection);

  static const char* getLibraryVersion();
  viz::allocator& getAllocator();
  void setTraceOptions(const TROBIX_ConnectProperties& traceoptions);
  void getTraceOptions(TROBIX_ConnectProperties& traceoptions);
  void setTracewriter(TROBIX_Tracewriter tracewriter);
  // Fills the structure `versions` points at.
  void getSupportedBdxVersions(TROBIX_VersionIdRanges*& versions);
  TROBIX_Profile* getProfile();

 private:
  friend struct HandleAccess;
  TROBIX_EnvironmentItemStorage* m_eitem;
};

class TROBIX_BatchPreparedStatement;

// One logical connection to the database.
class TROBIX_EXPORT TROBIX_Connection : public TROBIX_ConnectionItem {
 public:
  enum TransactionStatus : int {
    NO_TRANSACTION = 0,
    READ_TRANSACTION = 1,
    WRITE_TRANSACTION = 2,
  };

  explicit TROBIX_Connection(Connection* connection);

  // Lengths are byte lengths, -3 for zero-terminated text; the server node
  // and database are ASCII, user and password in `encoding`.
  TROBIX_Retcode connect(const char* servernode, TROBIX_Length servernodeLength, const char* serverdb,
                         TROBIX_Length serverdbLength, const char* username, TROBIX_Length usernameLength,
                         const char* password, TROBIX_Length passwordLength, TROBIX_StringEncoding encoding,
                         const TROBIX_ConnectProperties& properties);
  TROBIX_Retcode connect(const char* servernode, const char* serverdb, const char* username, const char* password,
                         TROBIX_StringEncoding encoding, const TROBIX_ConnectProperties& properties);
  TROBIX_Retcode connect(const char* servernode, const char* serverdb, const char* username, const char* password,
                         const TROBIX_ConnectProperties& properties);
  // Server, database and logon data all from the properties.
  TROBIX_Retcode connect(const TROBIX_ConnectProperties& properties);
  TROBIX_Retcode connect(const char* servernode, TROBIX_Length servernodeLength, const char* serverdb,
                         TROBIX_Length serverdbLength, const char* username, TROBIX_Length usernameLength,
                         const char* password, TROBIX_Length passwordLength, TROBIX_StringEncoding encoding);
  TROBIX_Retcode connect(const char* servernode, const char* serverdb, const char* username, const char* password,
                         TROBIX_StringEncoding encoding);
  TROBIX_Retcode connect(const char* servernode, const char* serverdb, const char* username, const char* password);
  // Not offered: TROBIX_NOT_OK with error -10808.
  TROBIX_Retcode connect(const char* connectURL, TROBIX_Length connectURLLength, const char* connectCommand,
                         TROBIX_Length connectCommandLength, TROBIX_StringEncoding encoding,
                         TROBIX_ConnectProperties& properties);
  TROBIX_Retcode connect();

  TROBIX_Retcode getConnectionFeatures(TROBIX_ConnectProperties& features);
  void getCurrentSchema(char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                        TROBIX_Length* bufferLength);
  TROBIX_ClientInfo* getClientInfo();

  TROBIX_Statement* createStatement();
  TROBIX_PreparedStatement* createPreparedStatement();
  TROBIX_BatchPreparedStatement* createBatchPreparedStatement();
  void releaseStatement(TROBIX_Statement* statement);
  void releaseStatement(TROBIX_PreparedStatement* statement);
  void releaseStatement(TROBIX_BatchPreparedStatement* statement);

  TROBIX_Retcode commit();
  TROBIX_Retcode rollback();
  TROBIX_Retcode close();
  // Commits, then closes.
  TROBIX_Retcode commitWorkRelease();
  // Closes a connection whose session is already gone.
  TROBIX_Retcode disconnect();
  // Stops the statement another thread runs on this connection; `force`
  // ends the server session instead.
  TROBIX_Retcode cancel();
  TROBIX_Retcode cancel(bool force);

  void setAutoCommit(bool autocommit);
  bool getAutoCommit();
  void setSQLMode(TROBIX_SQLMode sqlmode);
  TROBIX_Retcode setTransactionIsolation(int level);
  int getTransactionIsolation();
  bool isConnected();
  TransactionStatus getTransactionStatus();
  bool isDistributedTransaction();
  int getKernelVersion();
  bool isUnicodeDatabase();
  bool checkConnection();
  bool isScrollableCursorSupported();
  const void* getTableTypes();
  // Only the first pointer set is kept.
  void setTableTypes(void* tabletypes);
};

// SQL run directly, one text per execution.
class TROBIX_EXPORT TROBIX_Statement : public TROBIX_ConnectionItem {
 public:
  enum ResultSetType : int {
    FORWARD_ONLY = 1,
    SCROLL_SENSITIVE = 2,
    SCROLL_INSENSITIVE = 3,
  };
  enum ConcurrencyType : int {
    CONCUR_UPDATABLE = 10,
    CONCUR_READ_ONLY = 11,
  };
  enum HoldabilityType : int {
    CURSOR_HOLD_OVER_COMMIT = 20,
    CURSOR_CLOSE_ON_COMMIT = 21,
  };
  enum MultipleResultSetIterationMode : int {
    CLOSE_CURRENT_RESULT = 1,
    KEEP_CURRENT_RESULT = 2,
    CLOSE_ALL_RESULTSETS = 3,
  };

  explicit TROBIX_Statement(Statement* statement);
  explicit TROBIX_Statement(PreparedStatement* statement);
  ~TROBIX_Statement();

  // Each execution first drops the result-set handles of the last one.
  TROBIX_Retcode execute(const char* sql, TROBIX_Length sqlLength, TROBIX_StringEncoding encoding);
  TROBIX_Retcode execute(const char* sql, TROBIX_StringEncoding encoding);
  TROBIX_Retcode execute(const char* sql);
  TROBIX_Retcode executeBatch();
  TROBIX_Retcode addBatch(const char* sql, TROBIX_Length sqlLength, TROBIX_StringEncoding encoding);
  TROBIX_Retcode addBatch(const char* sql, TROBIX_StringEncoding encoding);
  TROBIX_Retcode addBatch(const char* sql);
  void clearBatch();

  // The handle of the current result set (the same until the next
  // execution), null without one.
  TROBIX_ResultSet* getResultSet();
  TROBIX_Retcode getMoreResults(MultipleResultSetIterationMode iterationMode, bool useColumnBindings);

  void setResultSetFetchSize(int fetchsize);
  void setMaxRows(unsigned int maxrows);
  unsigned int getMaxRows();
  TROBIX_Retcode setCursorName(const char* buffer, TROBIX_Length length, TROBIX_StringEncoding encoding);
  TROBIX_Retcode getCursorName(char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                               TROBIX_Length* bufferLength);
  TROBIX_Retcode getTableName(char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                              TROBIX_Length* bufferLength);
  TROBIX_Retcode setCommandInfo(const char* buffer, TROBIX_Length length, int lineNumber);
  void setResultSetType(ResultSetType type);
  ResultSetType getResultSetType();
  void setResultSetConcurrencyType(ConcurrencyType concurrency);
  ConcurrencyType getResultSetConcurrencyType();
  void setResultSetHoldability(HoldabilityType holdability);
  HoldabilityType getResultSetHoldability();

  bool isQuery();
  bool isDML();
  bool isProcedureCall();
  bool isQueryCall();
  bool isUpdateCall();
  bool isKUVOStreamRequest();
  int getKernelVersion();
  TROBIX_Int8 getRowsAffected();
  TROBIX_Int8 getServerProcessingTime();
  // The status of each row of the last batch.
  const TROBIX_Int4* getRowStatus();
  TROBIX_UInt4 getBatchSize();
  TROBIX_Connection* getConnection();
  TROBIX_Retcode getLastInsertedKey(int tag, TROBIX_HostType hosttype, void* paramAddr,
                                    TROBIX_Length* lengthIndicator, TROBIX_Length size, bool terminate);
  // Drops the result-set and table handles this statement handed out.
  void clearResultSet();

 protected:
  friend struct HandleAccess;
  TROBIX_StatementStorage* m_cstmt;
};

class TROBIX_ResultSetShm;
class TROBIX_ItabReader;
class TROBIX_ItabWriter;

// SQL prepared once and executed with bound parameters.
class TROBIX_EXPORT TROBIX_PreparedStatement : public TROBIX_Statement {
 public:
  explicit TROBIX_PreparedStatement(PreparedStatement* statement);
  ~TROBIX_PreparedStatement();

  TROBIX_Retcode prepare(const char* sql, TROBIX_Length sqlLength, TROBIX_StringEncoding encoding);
  TROBIX_Retcode prepare(const char* sql, TROBIX_StringEncoding encoding);
  TROBIX_Retcode prepare(const char* sql);
  using TROBIX_Statement::execute;
  TROBIX_Retcode execute();
  TROBIX_Retcode setBatchSize(unsigned int rowarraysize);
  TROBIX_Retcode bindParameter(unsigned int index, TROBIX_HostType type, void* address,
                               TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate);
  TROBIX_Retcode bindParameter(unsigned int index, TROBIX_HostType type, void* address,
                               TROBIX_Length* lengthindicator, TROBIX_Length datalength, TROBIX_Int4 precision,
                               TROBIX_Int4 scale, bool terminate);
  TROBIX_Retcode bindParameterAddr(unsigned int index, TROBIX_HostType type, void* address,
                                   TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate);
  TROBIX_Retcode setBindingType(TROBIX_size_t size);
  TROBIX_Retcode clearParameters();
  TROBIX_Retcode nextParameter(short& index, void*& data);
  TROBIX_Retcode nextParameterByIndex(int& index, void*& data);
  TROBIX_Retcode nextParameterByIndex(short& index, void*& data);
  TROBIX_Retcode putData(void* data, TROBIX_Length* lengthindicator);
  // Reads output parameter `index`.
  TROBIX_Retcode getObject(int index, TROBIX_HostType type, void* address, TROBIX_Length* lengthindicator,
                           TROBIX_Length size, bool terminate);
  TROBIX_ParameterMetaData* getParameterMetaData();
  TROBIX_ResultSetMetaData* getResultSetMetaData();

  TROBIX_Retcode executeItab(void* data, bool isLocalOperation);
  TROBIX_Retcode executeItab(TROBIX_ItabDescriptor& itabMetadata, bool isLocalOperation);
  TROBIX_Retcode executeItab(TROBIX_ShmDescriptor& shmDesc, TROBIX_ItabDescriptor& metadata,
                             unsigned int maxFetchSize, bool isLocalOperation);
  TROBIX_Retcode executeInsertItab(TROBIX_ItabDescriptor& itabMetadata, bool isLocalOperation);
  TROBIX_Retcode executeInsertItab(TROBIX_ShmDescriptor& shmDesc, TROBIX_ItabDescriptor& itabMetadata,
                                   TROBIX_ItabChunkMetadata& chunkMetadata, bool isLocalOperation);
  TROBIX_ResultSetShm* getResultSetShm();
  TROBIX_ItabWriter* getItabWriter();
  TROBIX_ItabReader* getItabReader();

  TROBIX_Retcode startBatch();
  TROBIX_Retcode endBatch();
  TROBIX_Retcode addBatchParameters(unsigned int count);

 private:
  friend struct HandleAccess;
  TROBIX_PreparedStatementStorage* m_pcstmt;
};

// Statements collected for preparation and execution as one group.
class TROBIX_EXPORT TROBIX_BatchPreparedStatement {
 public:
  TROBIX_BatchPreparedStatement(TROBIX_Connection* connection, BatchPreparedStatement* statement);
  TROBIX_BatchPreparedStatement(const TROBIX_BatchPreparedStatement&) = delete;
  TROBIX_BatchPreparedStatement& operator=(const TROBIX_BatchPreparedStatement&) = delete;
  ~TROBIX_BatchPreparedStatement();

  TROBIX_Retcode addForPreparation(const char* sql, TROBIX_Length sqlLength, TROBIX_StringEncoding encoding);
  TROBIX_Retcode addForExecution(const char* sql, TROBIX_Length sqlLength, TROBIX_StringEncoding encoding);
  TROBIX_Retcode execute();
  TROBIX_Statement* getStatement(TROBIX_Int8 index);
  TROBIX_PreparedStatement* getPreparedStatement(TROBIX_Int8 index);
  TROBIX_Retcode close();

 private:
  friend struct HandleAccess;
  BatchPreparedStatement* m_statement;
  TROBIX_Connection* m_conn;
};

class TROBIX_RowSet;
class TROBIX_UpdatableRowSet;

// The rows of a row set: the bound columns filled together, and single
// values of one of its rows.
class TROBIX_EXPORT TROBIX_RowSet : public TROBIX_ConnectionItem {
 public:
  explicit TROBIX_RowSet(ResultSet* resultset);

  // Fills the bound columns with the rows of the current row set.
  TROBIX_Retcode fetch();
  TROBIX_Retcode setPos(unsigned int pos);
  TROBIX_Retcode getObject(int index, TROBIX_HostType type, void* address, TROBIX_Length* lengthindicator,
                           TROBIX_Length size, bool terminate);
  TROBIX_Retcode getObject(int index, TROBIX_HostType type, void* address, TROBIX_Length* lengthindicator,
                           TROBIX_Length size, TROBIX_Length startPos, bool terminate);
  int getRowsAffected();
  const TROBIX_Int4* getRowStatus();
};

// Row changes through a row set; not offered (TROBIX_NOT_OK, error -10808).
class TROBIX_EXPORT TROBIX_UpdatableRowSet : public TROBIX_RowSet {
 public:
  explicit TROBIX_UpdatableRowSet(ResultSet* resultset);

  TROBIX_Retcode insertRow(unsigned int position);
  TROBIX_Retcode updateRow(unsigned int position);
  TROBIX_Retcode deleteRow(unsigned int position);
  TROBIX_Retcode putData(void* data, TROBIX_Length* lengthindicator);
};

// A cursor over the rows of one result.
class TROBIX_EXPORT TROBIX_ResultSet : public TROBIX_ConnectionItem {
 public:
  enum RecordFormat {
    ROW_WISE = 1,
    DIRECT_RECORD_COLUMN_WISE = 2,
    DIRECT_RECORD_ROW_WISE = 3,
  };

  TROBIX_ResultSet(TROBIX_Statement* statement, ResultSet* resultset);
  // The result set behind it stays open.
  ~TROBIX_ResultSet();

  TROBIX_Retcode next();
  TROBIX_Retcode previous();
  TROBIX_Retcode first();
  TROBIX_Retcode last();
  TROBIX_Retcode absolute(TROBIX_Int8 row);
  TROBIX_Retcode relative(TROBIX_Int8 offset);
  TROBIX_Int8 getRowNumber();
  // Column `index` (1-based) of the current row into the host buffer.
  TROBIX_Retcode getObject(int index, TROBIX_HostType type, void* address, TROBIX_Length* lengthindicator,
                           TROBIX_Length size, bool terminate);
  TROBIX_Retcode getObject(int index, TROBIX_HostType type, void* address, TROBIX_Length* lengthindicator,
                           TROBIX_Length size, TROBIX_Length startPos, bool terminate);
  TROBIX_Retcode bindColumn(unsigned int index, TROBIX_HostType type, void* address, TROBIX_Length* lengthindicator,
                            TROBIX_Length size, bool terminate);
  TROBIX_Retcode bindColumn(unsigned int index, TROBIX_HostType type, void* address, TROBIX_Length* lengthindicator,
                            TROBIX_Length* paramPosIndicator, TROBIX_Length size, bool terminate);
  TROBIX_Retcode clearColumns();
  TROBIX_Retcode setBindingType(TROBIX_size_t size);
  TROBIX_Retcode setRowSetSize(unsigned int rowsetsize);
  unsigned int getRowSetSize();
  TROBIX_Retcode setFetchSize(int fetchsize);
  TROBIX_Int8 getResultCount();
  TROBIX_Int8 getServerProcessingTime();
  TROBIX_RowSet* getRowSet();
  TROBIX_UpdatableRowSet* getUpdatableRowSet();
  TROBIX_ResultSetMetaData* getResultSetMetaData();
  TROBIX_Statement* getStatement();
  bool isUpdatable();
  bool isClosed();
  RecordFormat getRecordFormat();
  // Closes the cursor; the handle stays its statement's.
  TROBIX_Retcode close();

 private:
  friend struct HandleAccess;
  TROBIX_ResultSetStorage* m_cresult;
};

// A large object value read or written piece by piece. The caller owns the value (the library fills
// it in when it reads or binds a LOB column or parameter); the library owns the object it names. A
// value kept past its object (the statement executed again or released, the cursor moved on)
// answers TROBIX_NOT_OK with error -10318, never another object's data. A parameter's value names
// its statement, though: it must not be used once that statement is released.
class TROBIX_EXPORT TROBIX_LOB {
 public:
  TROBIX_LOB() : m_lobdata(nullptr), m_citem(nullptr) {}

  TROBIX_Retcode getData(void* data, TROBIX_Length* lengthindicator, TROBIX_Length size, bool terminate);
  TROBIX_Retcode getData(void* data, TROBIX_Length* lengthindicator, TROBIX_Length size, TROBIX_Length position,
                         bool terminate);
  TROBIX_Retcode getData(void* data, TROBIX_Length* lengthindicator, TROBIX_Length size, TROBIX_Length position,
                         void* pattern, TROBIX_Length patternLength, TROBIX_Length* patternPosition,
                         bool terminate);
  TROBIX_Length getLength();
  TROBIX_Length getPosition();
  TROBIX_Retcode putData(void* data, TROBIX_Length* lengthindicator);
  TROBIX_Retcode putData(void* data, TROBIX_Length* lengthindicator, TROBIX_StringEncoding encoding);
  TROBIX_Retcode close();
  TROBIX_Length getPreferredDataSize();
  TROBIX_Retcode setKeepAlive(bool keepalive);

 private:
  friend struct HandleAccess;
  // A key the item's host resolves, never an address.
  void* m_lobdata;
  ConnectionItem* m_citem;
};

// Whole internal tables read, written and fetched through shared memory.
class TROBIX_EXPORT TROBIX_ItabReader : public TROBIX_ConnectionItem {
 public:
  TROBIX_ItabReader(TROBIX_Statement* statement, ItabReader* reader);
  ~TROBIX_ItabReader();

  TROBIX_Retcode read(TROBIX_ShmDescriptor& shmDesc, unsigned int maxFetchSize);
  TROBIX_Retcode read(unsigned int maxFetchSize);
  TROBIX_ItabChunkMetadata* getResultMetadata();
  void close();

 private:
  friend struct HandleAccess;
  ItabReader* m_citabreader;
};

class TROBIX_EXPORT TROBIX_ItabWriter : public TROBIX_ConnectionItem {
 public:
  TROBIX_ItabWriter(TROBIX_Statement* statement, ItabWriter* writer);
  ~TROBIX_ItabWriter();

  TROBIX_Retcode write(TROBIX_ShmDescriptor& shm, TROBIX_ItabChunkMetadata& chunkMetadata);
  TROBIX_Retcode write(TROBIX_ShmDescriptor& shm);
  TROBIX_Retcode write();
  void close();

 private:
  friend struct HandleAccess;
  ItabWriter* m_citabwriter;
};

class TROBIX_EXPORT TROBIX_ResultSetShm : public TROBIX_ConnectionItem {
 public:
  TROBIX_ResultSetShm(TROBIX_Statement* statement, ResultSetShm* resultset);
  ~TROBIX_ResultSetShm();

  TROBIX_Retcode nextChunk(TROBIX_ShmDescriptor& shmDesc, unsigned int maxFetchSize, bool isLocalOperation);
  TROBIX_ItabChunkMetadata* getResultMetadata();
  void close();

 private:
  friend struct HandleAccess;
  ResultSetShm* m_cresultset;
};

}  // namespace TROBIX

// Destroys the single-thread and the client runtime; a later
// GetClientRuntime builds a fresh one.
TROBIX_EXPORT void TROBIX_DetachDynamicLibrary();
