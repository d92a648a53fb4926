#pragma once
// TROBIX::Statement: a statement of a connection that runs SQL text
// directly. One execution is one ExecuteDirect request (the session's
// stateful parts, the command part with the text in UTF-8, the command-info
// part when set; the commit flag is the connection's autocommit), sent
// through the connection's round trip; its reply is then walked into rows
// affected, server processing time, function code and result sets.
//
// The statement also holds its settings (result-set type, concurrency,
// holdability, fetch size, maximum rows, cursor name, command info), the row
// status array of array executions, the queued SQL texts of a batch, the
// result sets of its last execution (which it owns) and its profile
// counters.
//
// Every public operation returns a TROBIX_Retcode and leaves its errors in
// the statement's error list; nothing is thrown out of one. A statement is
// used by one thread at a time; the connection serialises the round trips.
// Created and released by its connection, which must outlive it.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/connection/KeptSegment.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/connection/StatementStorage.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorCollection.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementProfile.hpp"
#include "Interfaces/TROBIX/impl/resultset/StatementResultSet.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "viz/base/vector.hpp"

namespace Communication {
namespace Protocol {
class PartitionInformationPart;
class ReplySegment;
class ResultSetMetaDataPart;
class RowsAffectedPart;
class TableLocationPart;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {

class ReplyPacket;
class RequestPacket;

namespace Conversion {
class TranslatorCollection;
struct TranslatorSettings;
}  // namespace Conversion

typedef Communication::Protocol::FunctionCodeEnum FunctionCode;

class Statement : public ConnectionItem, public RuntimeItem, public StatementProfile,
                  public Conversion::TranslatorItem {
 public:
  // A statement has one error list (only the connection keeps one a
  // thread): these hide ConnectionItem's, which would ask which it is.
  Error& error() { return singleErrorList(); }
  const Error& error() const { return singleErrorList(); }
  void clearError() const { singleErrorList().clear(); }

  enum CommandInfoState {
    COMMANDINFO_SET = 0,
    COMMANDINFO_NOT_SET = 1,
  };
  // At most this many sends of one text after the session was reconnected.
  static constexpr int kMaxRepeats = 3;
  // Room a request keeps beside its command text.
  static constexpr std::uint32_t kRequestOverhead = 1024;

  // `connection` must outlive the statement. Raises viz::bad_alloc.
  explicit Statement(Connection& connection);
  // Leaves the statement list it joined.
  ~Statement() override;

  // Links the statement into `statements` (null: none), so that the
  // connection tells it of a reconnect or rollback and collects its counters.
  void joinStatementList(StatementList* statements);
  // Unlinks it from the list it joined; nothing when it joined none.
  void leaveStatementList();
  // The exported layer's record of the statement (its handle, if any).
  TROBIX_StatementStorage& getStorage() { return m_storage; }

  // ---- Direct execution ----

  // Runs `sql` (`length` bytes, or -3 for a zero-terminated text, in
  // `encoding`) as one request. TROBIX_OK, TROBIX_SUCCESS_WITH_INFO (the
  // server's warning kept), TROBIX_NO_DATA_FOUND (a query without rows, or a
  // DML statement that changed no row under SIMULATE_NODATAFOUND), or a
  // failure with its error: 37 for an empty text and 46 for a text that is
  // not valid in its encoding (nothing sent in either case).
  TROBIX_Retcode execute(const char* sql, TROBIX_Length length, TROBIX_StringEncoding encoding,
                         bool recycleObjects);

  // True when the statement holds at least one result set.
  virtual bool isQuery() const;
  // Whether `text` starts, after white space and opening parentheses, with
  // the query keyword (any case). Comments are not skipped; a text in an
  // encoding other than Ascii, UCS-2 or UTF-8 is never a query.
  static bool isQuery(const EncodedString& text);
  static bool isQuery(const char* text, std::size_t length, TROBIX_StringEncoding encoding);

  // ---- Batches of SQL texts (one request per text) ----

  // Queues a copy of the text; a query is refused (error 39).
  virtual TROBIX_Retcode addBatch(const char* sql, TROBIX_Length length, TROBIX_StringEncoding encoding);
  // Runs the queued texts in order; TROBIX_NO_DATA_FOUND without any.
  virtual TROBIX_Retcode executeBatch();
  virtual TROBIX_Retcode clearBatch();

  // ---- Replies ----

  // Walks the reply's first segment (error 51 without one).
  TROBIX_Retcode parseResult(ReplyPacket& replyPacket, Conversion::TranslatorCollection* columns = nullptr);
  // Walks `segment` of the session `cstamp`; `columns` are the caller's
  // column translators (a prepared statement's), kept when the reply's
  // metadata matches them.
  TROBIX_Retcode parseResult(const Communication::Protocol::ReplySegment& segment, ClientConnectionID cstamp,
                             Conversion::TranslatorCollection* columns);
  // Ends the last execution's results: rows affected 0, and with
  // `clearResultSet` its result sets closed and freed.
  TROBIX_Retcode resetResults(bool clearResultSet);
  virtual FunctionCode getFunctionCode() const { return m_functioncode; }
  virtual void handleTableLocation(Communication::Protocol::TableLocationPart& part);
  virtual void handlePartitionInformation(Communication::Protocol::PartitionInformationPart& part, bool first);
  virtual Conversion::TranslatorCollection* updateColumnMetaData(Conversion::TranslatorCollection* columns);
  // Whether the statement's execution is one row, answered by one count: a
  // procedure call may run statements of many rows, each counted.
  virtual bool countsOneRow() const;
  // Whether a reply that leaves LOB values to be written may come without
  // the rows' count, which then comes with the last LOB write (the
  // connection's client information DEFERRED_LOB_WRITING is on).
  virtual bool countsWithLastLOBWrite() const;

  // The current result set, null after the last.
  StatementResultSet* getResultSet();
  // getResultSet for a caller that found no trace on: it has no line to write.
  StatementResultSet* getResultSetUntraced() {
    if (m_resultset_index >= m_resultsets.size()) return nullptr;
    clearError();
    return m_resultsets[m_resultset_index];
  }
  std::size_t getResultSetCount() const { return m_resultsets.size(); }
  // 0 after a reconnect when the last execution ran without autocommit.
  std::int64_t getRowsAffected();
  // getRowsAffected for a caller that found no trace on; the reconnect's
  // error is still recorded by getRowsAffected itself.
  std::int64_t getRowsAffectedUntraced() {
    return m_lastexecautocommit || !isReconnected() ? m_rowsaffected : getRowsAffected();
  }
  std::int64_t getServerProcessingTime() const { return m_serverProcessingTime; }
  TROBIX_Retcode getMoreResults(TROBIX_Statement::MultipleResultSetIterationMode mode, bool useColumnBindings);
  TROBIX_Retcode getTableName(char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                              TROBIX_Length* bufferLength);
  // Not available: error 2.
  TROBIX_Retcode getLastInsertedKey(int index, int hosttype, void* buffer, TROBIX_Length* length,
                                    TROBIX_Length bufferSize, bool terminate);

  // ---- Settings ----

  TROBIX_Retcode setRowArraySize(std::int64_t size);
  std::int64_t getRowArraySize() const { return static_cast<std::int64_t>(m_rowstatusarray.size()); }
  const std::int32_t* getRowStatus() const { return m_rowstatusarray.data(); }
  // Whether texts were added to a batch since its last clear.
  bool hasBatchTexts() const { return m_batchelements != nullptr; }
  void setMaxRows(std::uint32_t maxrows);
  std::uint32_t getMaxRows() const;
  // Sizes above 32767, 0 and below become 32767.
  void setFetchSize(std::int32_t fetchsize);
  std::int32_t getFetchSize() const;
  void setResultSetType(TROBIX_Statement::ResultSetType type);
  TROBIX_Statement::ResultSetType getResultSetType() const;
  // The type without the read's clearing of the error list.
  TROBIX_Statement::ResultSetType getResultSetTypeUntraced() const { return m_resultsettype; }
  void setResultSetConcurrencyType(TROBIX_Statement::ConcurrencyType concurrency);
  TROBIX_Statement::ConcurrencyType getResultSetConcurrencyType() const;
  void setResultSetHoldability(TROBIX_Statement::HoldabilityType holdability);
  TROBIX_Statement::HoldabilityType getResultSetHoldability() const;
  TROBIX_Retcode setCursorName(const char* name, TROBIX_Length length, TROBIX_StringEncoding encoding);
  // Zero-terminated in `encoding`; TROBIX_DATA_TRUNC when cut short.
  TROBIX_Retcode getCursorName(char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                               TROBIX_Length* bufferLength);
  // Length -1 clears the command info; otherwise every later execution
  // carries the text (Ascii) and line.
  TROBIX_Retcode setCommandInfo(const char* text, TROBIX_Length length, std::int32_t line);

  // ---- Translator item ----
  Error& getError() override { return error(); }
  viz::allocator& getAllocator() const override { return ConnectionItem::getAllocator(); }
  Runtime* getTraceRuntime() const override { return &runtime; }
  int getDataFormatVersion() const override;
  bool getSpatialSupport() const override;
  bool getChopBlanks() const override;
  bool getChopBlanksInput() const override;
  bool getSpaceOption() const override;
  bool getKuvoTimeFormat() const override;
  bool getDisableKuvoTime() const override;
  char getDecimalSeparator() const override;
  int getClientSqlMode() const override;
  // TranslatorSettings::of(*this) read from the connection in one go, where
  // `of` asks the six getters above one by one: for the reply parse, which
  // needs it for every result it describes.
  // Inline: the parse of every reply with columns reads it.
  inline Conversion::TranslatorSettings translatorSettings() const;
  // The statement keeps the LOBs of its parameters itself.
  ConnectionItem* getLOBItem() override { return this; }
  // The statement's share of its connection's profile counts.
  void submitProfileCounters(ConnectionProfile& connection) override { submitCounters(connection); }
  std::int64_t getTransactionCount() const override;

  // Reasons of refuseReply (below) for a reply's counts.
  static constexpr const char* kBrokenCounts = "Protocol error: reply has a broken rows-affected count";
  static constexpr const char* kNoCounts = "Protocol error: reply to a row change has no rows-affected count";
  static constexpr const char* kMiscountedRows = "Protocol error: reply's rows-affected count is not one per row sent";
  // An execute's reply whose LOB locators do not match the values still to go.
  static constexpr const char* kLocatorsMismatched =
      "Protocol error: the reply's LOB locators do not match the values still to go";

 protected:
  // The result sets' requests go through the statement's round trip.
  friend class StatementCursorHost;
  friend StatementResultSet* createFetchingResultSet(Statement& statement, const ResultSetHandover& handover);
  // The result-set object of `handover`, from the statement's allocator:
  // a fetching result set (tests without a server put plainer ones here).
  // Takes the handover's translators; raises viz::bad_alloc.
  virtual StatementResultSet* newResultSet(const ResultSetHandover& handover);

  // TROBIX_OK when a request may carry the statement's result-set settings;
  // otherwise records TROBIX_ERR_NOT_IMPLEMENTED_SSI in `executionError`
  // and answers TROBIX_NOT_OK, before anything is sent: an updatable
  // result, a scroll-sensitive one, or a scroll-insensitive one on a
  // connection without scrollable results (whose message names the connect
  // property that asks for them). A request sent anyway would give a
  // result the server cannot move in.
  TROBIX_Retcode assertResultSetSettingsCarried(Error& executionError) {
    // The usual result, forward only and read only, every connection carries.
    if (m_resultsettype == TROBIX_Statement::FORWARD_ONLY &&
        m_resultsetconcurrency != TROBIX_Statement::CONCUR_UPDATABLE)
      return TROBIX_OK;
    return checkResultSetSettingsCarried(executionError);
  }
  // One request for `sql` on the session `clientConnectionID` (0: the
  // primary), errors into `executionError`.
  TROBIX_Retcode sendSQL(ClientConnectionID clientConnectionID, const EncodedString& sql, ReplyPacket& replyPacket,
                         Error& executionError, Connection::ExecutionFlags flags, bool& receiveFailed);
  TROBIX_Retcode sendSQL(const EncodedString& sql, ReplyPacket& replyPacket, Connection::ExecutionFlags flags,
                         bool& receiveFailed);
  // Whether `sql` may be sent again after its session was reconnected.
  bool isRepeatableCommand(bool receiveFailed, const EncodedString& sql) const;
  // The same for a command whose kind is known (`query`: it reads only;
  // `ddl`: DDL autocommit would have committed it).
  bool isRepeatableCommand(bool receiveFailed, bool query, bool ddl) const;
  // isQuery(sql), read once for the text held in m_sqltext while it stays.
  bool isQueryText(const EncodedString& sql) const;
  // One translator per column of `part` appended to `columns`.
  TROBIX_Retcode parseResultSetMetaData(const Communication::Protocol::ResultSetMetaDataPart& part,
                                        Conversion::TranslatorCollection& columns);
  // Counts the execution by the reply's function code; inline, as every
  // reply's parse counts one.
  inline void addExecuteStatistic();
  void destroyResultSets();
  // The server processing time option of a statement-context part.
  void readServerProcessingTime(const Communication::Protocol::Part& part);
  // The first count of `part` (-1 for an insert reads as 1). A part
  // without a count, whose counts run past its data, or with a count below
  // -3 (only -1, -2 and -3 have a meaning) is a broken reply:
  // error 51, `rowsAffected` unchanged.
  TROBIX_Retcode extractRowsAffected(const Communication::Protocol::RowsAffectedPart& part,
                                     std::int64_t& rowsAffected);
  // A reply of session `cstamp` that contradicts itself (`reason` says
  // how): error 51, and where the session is one of the connection's it
  // ends as after a stray reply (-10807 with `reason`, reconnect if on).
  // Always TROBIX_NOT_OK.
  TROBIX_Retcode refuseReply(ClientConnectionID cstamp, const char* reason);
  // Row `row` from a wire count: -3 failed, -2 done without count.
  void setRowStatus(std::size_t row, std::int64_t value);
  // The status a wire count gives a row whose status was `previous`, as
  // selects without branches: a loop over a chunk's counts then handles
  // several rows per instruction.
  static constexpr std::int32_t rowStatusFor(std::int32_t value, std::int32_t previous) noexcept {
    std::int32_t status = value == -2 ? static_cast<std::int32_t>(TROBIX_SUCCESS_NO_INFO) : previous;
    status = value == -3 ? static_cast<std::int32_t>(TROBIX_EXECUTE_FAILED) : status;
    return value >= 0 ? value : status;
  }
  // One request/reply exchange through the connection's round trip.
  virtual TROBIX_Retcode roundTrip(ClientConnectionID clientConnectionID, RequestPacket& requestPacket,
                                   ReplyPacket& replyPacket, Connection::ExecutionFlags flags, Error& executionError,
                                   bool& receiveFailed);

  viz::vector<std::int32_t> m_rowstatusarray;
  std::int64_t m_rowsaffected;
  bool m_lastexecautocommit;
  // The last execute reply left LOB values to go without a count: a row
  // change's count then comes with the last LOB write's reply.
  bool m_countwithlastlobwrite = false;
  std::int64_t m_serverProcessingTime;
  FunctionCode m_functioncode;
  EncodedString m_cursorname;
  TROBIX_Statement::ResultSetType m_resultsettype;
  TROBIX_Statement::HoldabilityType m_resultsetholdability;
  std::int64_t m_transactioncount;
  TROBIX_Statement::ConcurrencyType m_resultsetconcurrency;
  EncodedString m_commandinfo_source;
  std::int32_t m_commandinfo_line;
  CommandInfoState m_commandinfo_state;
  std::int32_t m_fetchsize;
  std::uint32_t m_maxrows;
  viz::vector<StatementResultSet*> m_resultsets;  // owned
  // The first result set of the last execute, closed, kept for the next
  // one to reuse (see resetResults); owned.
  StatementResultSet* m_spareresultset = nullptr;
  std::size_t m_resultset_index;
  viz::vector<EncodedString*>* m_batchelements;  // owned, with its texts
  // The caller's text of the last execute as given and in UTF-8: kept, so
  // that their buffers serve the next execute without an allocation.
  EncodedString m_hosttext;
  EncodedString m_sqltext;

  // The entries of an error part beside the results (warnings) into the
  // statement's error list.
  void readWarnings(const Communication::Protocol::Part& part);

 private:
  // assertResultSetSettingsCarried for a result other than the usual one.
  TROBIX_Retcode checkResultSetSettingsCarried(Error& executionError);

  TROBIX_StatementStorage m_storage;
  StatementList* m_statementlist;  // the list m_storage is in, or null
  // Whether m_sqltext reads as a query (1) or not (0), -1 until asked;
  // forgotten whenever the text is written. Every execute asks, and an
  // execute of the text held is the usual one.
  mutable signed char m_sqltextQuery = -1;
  // The session sendCommand looked up for the request it sends, for
  // roundTrip to take instead of looking it up again; null otherwise.
  viz::smart_ptr<PhysicalConnection>* m_tripsession = nullptr;
  // The request segment sendCommand built last, for a send of the same
  // text with nothing else changed to write in one copy.
  KeptSegment m_keptsegment{allocator};
  // Whether m_keptsegment was kept last from m_sqltext as it reads now;
  // dropped whenever the text is written or another text is kept.
  bool m_keptsqltext = false;

  TROBIX_Retcode execute(const EncodedString& sql, bool recycle, bool internal);
  // execute(sql, recycle, internal), in the frame of its caller.
  TROBIX_Retcode executeText(const EncodedString& sql, bool internal);
  // resetResults(clearResultSet), in the frame of its caller.
  TROBIX_Retcode resetResultsInFrame(bool clearResultSet);
  // Destroys one of the statement's result sets, allocated from `allocator`.
  static void destroyResultSet(viz::allocator& allocator, StatementResultSet* resultSet);
  // sendSQL(clientConnectionID, ...), in the frame of its caller.
  TROBIX_Retcode sendText(ClientConnectionID clientConnectionID, const EncodedString& sql, ReplyPacket& replyPacket,
                          Error& executionError, Connection::ExecutionFlags flags, bool& receiveFailed);
  TROBIX_Retcode sendCommand(ClientConnectionID clientConnectionID, RequestPacket& requestPacket,
                             const EncodedString& sql, Connection::ExecutionFlags givenflags,
                             ReplyPacket& replyPacket, Error& executionError, bool& receiveFailed);
  // sendCommand's build and round trip of its request on `session` (found:
  // the session when the caller has it), in its frame, under its hold of
  // the round-trip lock: the round trip's result, or TROBIX_NOT_OK with the
  // reason in `executionError` when the build failed and nothing was sent.
  TROBIX_Retcode buildAndSend(ClientConnectionID session, bool primary, viz::smart_ptr<PhysicalConnection>* found,
                              RequestPacket& requestPacket, const EncodedString& sql,
                              Connection::ExecutionFlags flags, bool autocommit, bool scrollInsensitive,
                              ReplyPacket& replyPacket, Error& executionError, bool& receiveFailed);
  // sendCommand's build of its segment with the command (and command
  // information) part, under its hold of the round-trip lock; false with
  // the reason in `executionError`.
  bool buildSegment(RequestPacket& requestPacket, Communication::Protocol::MessageTypeEnum messageType,
                    bool autocommit, bool scrollInsensitive, bool holdOverCommit, ClientConnectionID session,
                    const viz::smart_ptr<PhysicalConnection>& pconn, bool primary, const EncodedString& sql,
                    Error& executionError);
  // Makes the owned result-set object of `handover` and appends it. Raises
  // viz::bad_alloc (the handover's translators are then freed).
  TROBIX_Retcode createResultSet(ResultSetHandover& handover);
  // Converts host text into a new UTF-8 string; null with error 46 (or the
  // memory error) when it cannot be converted.
  EncodedString* toUTF8(const char* text, TROBIX_Length length, TROBIX_StringEncoding encoding);
  void clearBatchElements();
  Conversion::TranslatorCollection* newCollection();
  void freeCollection(Conversion::TranslatorCollection* collection);
};

inline Conversion::TranslatorSettings Statement::translatorSettings() const {
  const Connection& connection = *getConnection();
  Conversion::TranslatorSettings settings;
  settings.dataformatversion = connection.features().getDataFormatVersion();
  settings.sqlmode = connection.getSQLMode();
  settings.spatialsupport = connection.settings().isSpatialTypesSupported();
  settings.chopblanks = connection.settings().getChopBlanks();
  settings.kuvotimeformat = connection.settings().isKuvoTimeFormat();
  settings.disablekuvotime = connection.settings().getDisableKuvoTime();
  return settings;
}

inline void Statement::addExecuteStatistic() {
  namespace P = Communication::Protocol;
  switch (m_functioncode) {
    case P::FunctionCode_Insert:
      count(INSERTCOUNT_STMT);
      break;
    case P::FunctionCode_Update:
      count(UPDATECOUNT_STMT);
      break;
    case P::FunctionCode_Delete:
      count(DELETECOUNT_STMT);
      break;
    case P::FunctionCode_Select:
    case P::FunctionCode_SelectForUpdate:
      count(SELECTCOUNT_STMT);
      break;
    case P::FunctionCode_DBProcedureCall:
    case P::FunctionCode_DBProcedureCallWithResultSet:
      count(CALLDBPROCEDURECOUNT_STMT);
      break;
    default:
      break;
  }
}

// Statements trace through the runtime of their connection.
inline Runtime* traceRuntimeOf(const Statement* statement) { return statement->getTraceRuntime(); }

}  // namespace TROBIX
