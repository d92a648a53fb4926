#pragma once
// TROBIX::PreparedStatement: a statement prepared once on the server and
// executed with one row of bound host variables. Prepare sends the text in
// a Prepare request and keeps the reply's statement id, parameter and
// column translators in a ParseInfo; execute sends an Execute request with
// the statement id and the parameters filled by those translators, and
// walks its reply as a direct statement does. Every statement id is dropped
// on the server when the statement is prepared again or released.
//
// A procedure call's INOUT and OUT values arrive in an output-parameters
// part; the statement keeps a copy and converts each into its binding, and
// getObject reads them again later, piece by piece.
//
// LOB values that do not fit into the Execute request go on in WriteLOB
// requests after its reply, filled to the packet size; bound LOB objects
// stay open for putData until closed, within the execute's transaction. The
// statement also reads the LOB values of output parameters.
//
// A data-at-execute value is handed over after execute answered
// TROBIX_NEED_DATA: nextParameter names the parameter, putData hands over its
// pieces, and the nextParameter after the last one sends the request and
// answers with the execution's result (PreparedStatementDataAtExecute.cpp).
// One thread at a time.
//
// A wait for data (a data-at-execute sequence, or LOB objects left open for
// writing) belongs to the transaction it began in, outside autocommit. While
// that transaction lasts the wait is live: a commit is refused naming the
// statement, and bind and clearParameters fail with error 68. Once it ended
// (a rollback, a DDL or COMMIT sent by another statement, the server) the
// wait is over: the statement's next call drops it first, so bind, clear and
// execute start anew and nextParameter and putData answer error 69, nothing
// sent. In autocommit no transaction holds the wait; it ends only with its
// sequence, or with a new execute.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"
#include "Interfaces/TROBIX/impl/lob/LOBHost.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/statement/DataAtExecuteDescriptor.hpp"
#include "Interfaces/TROBIX/impl/statement/ItabTransfer.hpp"
#include "Interfaces/TROBIX/impl/statement/OutputValues.hpp"
#include "Interfaces/TROBIX/impl/statement/ParseInfo.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatementTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/SplitBufferPool.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "viz/base/vector.hpp"

namespace Communication {
namespace Protocol {
class ParametersPart;
class RequestSegment;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {

class ItabReader;
class ItabWriter;
class ResultSetShm;

class PreparedStatement : public Statement, public ReadLOBHost, public WriteLOBHost {
 public:
  enum StatementStatus {
    STATUS_OTHER = 0,
    STATUS_PARAMDATA = 1,
    STATUS_PUTDATA = 2,
    STATUS_PARAMDATA_BATCH = 3,
    STATUS_PUTDATA_BATCH = 4,
    STATUS_KEEP = 5,
    STATUS_LOBSCLOSED = 6,
  };
  using DataAtExecuteDescriptor = TROBIX::DataAtExecuteDescriptor;
  // At most this many prepares of one text after its session was reconnected.
  static constexpr int kMaxPrepareAttempts = 4;
  // Re-prepares after the first whose session was lost and reconnected.
  static constexpr int kMaxReprepareRetries = 2;
  // Bound positions go no further than a parameter count can reach.
  static constexpr unsigned kMaxParameterIndex = 32767;
  // The scale of bindings that name none: the value's own.
  static constexpr unsigned kDefaultScale = 64;

  // `connection` must outlive the statement. Raises viz::bad_alloc.
  explicit PreparedStatement(Connection& connection);
  ~PreparedStatement() override;

  // Prepares `sql` (`length` bytes or -3 for zero-terminated) on the
  // primary session, dropping the ids of an earlier prepare first. An empty
  // text fails with error 37 and keeps the earlier preparation.
  TROBIX_Retcode prepare(const char* sql, TROBIX_Length length, TROBIX_StringEncoding encoding);
  // Runs the prepared statement once with row 0 of the bound parameters.
  // TROBIX_NEED_DATA (nothing sent) for a data-at-execute indicator.
  TROBIX_Retcode execute();
  // The entry of every execution: runs the statement with every bound row,
  // one row through execute(), an INSERT array without autocommit, LOB or
  // data at execute through executeBatch2() (when SPLITBATCHCOMMANDS is
  // on), any other array through executeBatch().
  TROBIX_Retcode executeBatchSelector();
  // Runs the bound rows on one session in a stream of Execute requests,
  // each with as many consecutive rows as fit (up to the connection's
  // records-per-batch limit), one reply awaited before the next request.
  // Each row's status is the reply's count for it (or TROBIX_EXECUTE_FAILED),
  // the rows affected their total; row errors of all replies are collected
  // and every failed row has an entry (error 119 fills the gap). Refused
  // before anything is sent: queries (39), output parameters (40), an
  // unbound input (42) and LOB objects (120). A row's LOB data follows it in
  // the request, the last row's rest in WriteLOB requests. A row with a
  // data-at-execute value stops the stream with TROBIX_NEED_DATA; the rows
  // before it wait in the request. A lost reply ends the stream: nothing is
  // sent twice.
  TROBIX_Retcode executeBatch() override;
  // Runs the bound rows of an INSERT split over the sessions of the volumes
  // that hold its table, one stream of Execute requests per session (each
  // row to its hash volume's session, or in round-robin turns), merged into
  // one row status, rows affected and one error per failed row. A lost
  // transaction fails every row.
  TROBIX_Retcode executeBatch2();

  // ---- Data at execute (PreparedStatementDataAtExecute.cpp) ----

  // After TROBIX_NEED_DATA: TROBIX_NEED_DATA with the 1-based position of
  // the parameter whose data is wanted next in `index` and its bound data
  // address for the current row in `address`; after the last parameter the
  // request goes out and the execution's result comes back. Error 69 with no
  // sequence open, 42 when the current parameter received no piece.
  TROBIX_Retcode nextParameter(short& index, void*& address);
  // The same; a non-zero `index` must name the parameter that comes next
  // (53 for one that is no data-at-execute parameter of the row, 54 for one
  // already served, 55 for one further on).
  TROBIX_Retcode nextParameterByIndex(int& index, void*& address);
  // One piece of the current parameter, in its bound host type;
  // `lengthindicator` the piece's length, -3 terminated, -1 NULL, -5
  // DEFAULT. Error 69 outside a sequence, 72 after a NULL or DEFAULT piece,
  // 70 after a value converted whole.
  TROBIX_Retcode putData(void* data, TROBIX_Length* lengthindicator);
  // Ends any sequence; never fails.
  void clearParamData();
  // The common exit of the data-at-execute paths: ends the sequence and
  // passes `rc` through.
  TROBIX_Retcode clearParamForReturn(TROBIX_Retcode rc);
  // True while the statement waits for data (a data-at-execute sequence, or
  // LOB objects left open for writing) that it began to wait for in the
  // transaction counted `transactioncount`: ending that transaction would
  // end the statement half done. Safe to ask from another thread.
  bool awaitsDataIn(std::int64_t transactioncount) const final;
  // Appends to `text` the statement's SQL as it was when its last wait for
  // data began; false when the append failed. Safe to ask from another
  // thread while the statement lives.
  bool appendWaitingSQL(EncodedString& text) const final;

  // Binds position `index` (1-based). Error 68 outside STATUS_OTHER, 47 for
  // 0 or above 32767, 58 without address and indicator, 59 for a negative
  // length. `precision` is not used.
  TROBIX_Retcode bindParameter(unsigned int index, TROBIX_HostType type, void* address,
                               TROBIX_Length* lengthindicator, TROBIX_Length datalength, TROBIX_Length precision,
                               TROBIX_Length scale, bool terminate);
  // Binds position `index` by address: `address` is an array of data
  // pointers, one per row. Scale 64; otherwise as bindParameter.
  TROBIX_Retcode bindParameterAddr(unsigned int index, TROBIX_HostType type, void* address,
                                   TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate);
  // The layout of every binding: 0 column-wise (arrays of elements and of
  // 8-byte indicators), n > 0 row-wise in rows of n bytes. Allowed in every
  // state.
  TROBIX_Retcode setBindingType(std::size_t size);
  std::size_t getBindingType() const { return m_bindingtype; }
  // Forgets the bindings (`unbind`) and the output values; error 68 during
  // data at execute.
  TROBIX_Retcode clearParameters(bool unbind, bool closelobs);
  // The caller's clear of every binding: error 68 also while LOB objects
  // are open for writing (STATUS_KEEP), whose row it would drop unsaid.
  TROBIX_Retcode clearBoundParameters();

  // Converts the stored output value of `paramindex` into `buf` as
  // `datatype`. Character and binary values come piece by piece: a call on
  // the position of the last call continues where that one stopped;
  // `startposition`, when given, sets the 1-based place (0 counts as 1).
  // TROBIX_NO_DATA_FOUND when no output values are stored; error 53 for a
  // position outside the parameters, 59 for a negative `buflen`.
  TROBIX_Retcode getObject(int paramindex, void* buf, TROBIX_Length buflen, TROBIX_HostType datatype,
                           TROBIX_Length* lengthindicator, TROBIX_Length* startposition, bool terminate);

  using Statement::resetResults;
  // Ends the last execution's results and drops its output values.
  TROBIX_Retcode resetResults(bool clearResultSet, bool clearItab);

  // Null before prepare (no error).
  const ParseInfo* getParameterMetaData();
  // The columns of the statement's result: of a query, the parse
  // information; of a procedure call with a result set, the metadata of the
  // current result set (null before one came). Null with error 38 before
  // prepare; null without error for a statement that is no query.
  const ResultSetMetaData* getResultSetMetaData();
  bool isQuery() const override;
  // The volumes an execute reply names become the statement's locations.
  void handleTableLocation(Communication::Protocol::TableLocationPart& part) override;
  void handlePartitionInformation(Communication::Protocol::PartitionInformationPart& part, bool first) override;
  // A query's execute reply described other columns than the prepare's
  // (the table changed): the parse information takes the reply's
  // translators and `columns` is freed; the parse information's collection
  // is returned. Otherwise `columns` comes back unchanged.
  Conversion::TranslatorCollection* updateColumnMetaData(Conversion::TranslatorCollection* columns) override;
  // Not for a procedure call, whatever its reply names.
  bool countsOneRow() const override;
  bool countsWithLastLOBWrite() const override;

  // ---- Whole internal tables (PreparedStatementItab.cpp) ----

  // An INSERT or UPDATE makes the statement's writer, a query its reader;
  // the table description is checked against the statement first where the
  // road asks for it. The descriptors and the block stay the caller's and
  // must outlive the writer or reader.
  TROBIX_Retcode executeItab(BdxItabDescriptor_v0_0& descriptor, bool isLocalOperation);
  TROBIX_Retcode executeInsertItab(BdxItabDescriptor_v0_0& descriptor, bool isLocalOperation);
  // `block` is a versioned parameter block (ExecuteModifyParamData_v0_0 or
  // ExecuteReadParamData_v0_0 by the statement's function code).
  TROBIX_Retcode executeItab(void* block, bool isLocalOperation);
  // A query into a shared-memory area: executes, reads the first chunk into
  // the area and makes the statement's shared-memory result.
  TROBIX_Retcode executeItab(const BdxShmDescriptor_v0_0& shm, BdxItabDescriptor_v0_0& descriptor,
                             std::uint32_t maxFetchSize, bool isLocalOperation);
  // The table description against the statement's parameters (`checkParams`)
  // or result columns; `initialFields` counts the fields the server fills.
  TROBIX_Retcode checkKuvoTargetFieldConsistency(const BdxItabDescriptor_v0_0& descriptor,
                                                 std::uint16_t& initialFields, bool checkParams);
  ItabWriter* getItabWriter() const { return m_itab.writer(); }
  ItabReader* getItabReader() const { return m_itab.reader(); }
  ResultSetShm* getResultSetShm() const { return m_itab.resultSetShm(); }

  // For the internal-table writer and reader: the session to send on and
  // the statement's id there (prepared there when missing), errors in the
  // statement's list.
  TROBIX_Retcode selectSessionAndStatementID(StatementID& id);
  // The round trip of a request bound to `session` (the statement's id
  // there, a locator, a dialogue begun there), with the session enlisted in
  // the transaction as the record holds it when the request goes out, under
  // the same hold of the round-trip lock (Connection::sendEnlisted): the
  // reply meets the record it was sent for. TROBIX_NOT_OK with the reason
  // in `err` when the session may not take part; then nothing was sent.
  TROBIX_Retcode enlistedRoundTrip(ClientConnectionID session, bool isForWriteCommand, RequestPacket& request,
                                   ReplyPacket& reply, const Connection::ExecutionFlags& flags, Error& err,
                                   bool& receiveFailed);
  // enlistedRoundTrip as the statement's own kind of command.
  TROBIX_Retcode enlistedRoundTrip(ClientConnectionID session, RequestPacket& request, ReplyPacket& reply,
                                   const Connection::ExecutionFlags& flags, Error& err, bool& receiveFailed);
  // The round trip of a request that goes on with an execution the server
  // has begun on `session` and not finished (the rest of a LOB value, the
  // next chunk or stream turn), enlisted as the statement's kind of command
  // under the same hold of the round-trip lock. It belongs to the
  // transaction the execution's first request was sent in: it joins none
  // of its own. Nothing is sent, and the server's half-made statement never
  // completes, when the record no longer admits the session because another
  // session's write transaction began since (-10922), and for LOB data
  // (`lobData`) when the transaction of the execute has ended
  // (lobTransactionEnded; its count read by enlistedRoundTrip), or when the
  // session is no longer in the connection's transaction: error 93; the
  // server's refusal of a piece whose transaction another thread ended
  // while it went reads as error 93 too. A reply that
  // does not answer the statement's kind (replyAnswersPrepare) ends its
  // session (refuseOtherKind): TROBIX_NOT_OK. `flags` go out as
  // executeFlags makes them, so that a reply ends the transaction by its
  // function code only for a statement prepared as COMMIT or ROLLBACK.
  TROBIX_Retcode continuingRoundTrip(ClientConnectionID session, RequestPacket& request, ReplyPacket& reply,
                                     const Connection::ExecutionFlags& flags, Error& err, bool& receiveFailed,
                                     bool lobData = true);
  // A Parameters part with row 0 of the bound inputs, when the statement has
  // inputs; TROBIX_BUFFER_FULL when it does not fit.
  TROBIX_Retcode addInputParameters(Communication::Protocol::RequestSegment& segment);
  // The row statuses of `rows` rows from the reply's RowsAffected part, and
  // the rows affected their sum.
  void setItabRowCounts(const Communication::Protocol::ReplySegment& segment, std::size_t rows);
  // No row count yet: rows affected 0, the row status array empty, or
  // `rows` rows waiting for their counts (-2).
  void expectItabRowCounts(std::size_t rows);
  void setItabRowsAffected(std::int64_t rows) { m_rowsaffected = rows; }
  // The SQL trace line that opens an internal-table select by `reader`.
  void traceItabSelect(const void* reader) const { m_trace.itabSelect(reader); }
  void setFirstRowStatus(std::int64_t status) { setRowStatus(0, status); }
  // Forgets the execution's LOB states and handles.
  void clearLOBState();
  // Starts waiting for data in `status` (a data-at-execute state or
  // STATUS_KEEP), in the connection's current transaction.
  void awaitData(StatementStatus status);
  // A wait whose transaction ended (rolled back, or ended by the server)
  // will never be completed: its sequence and LOB states go, so that the
  // statement can be bound and executed anew.
  void dropWaitOfEndedTransaction();
  // Whether the wait in `status` is over: its transaction ended.
  bool waitEnded(StatementStatus status) const;
  // The WriteLOB requests after an execute's reply; LOB objects stay open
  // (STATUS_KEEP) for putData, the other write states go. A failure ends
  // the execution: row 0 failed, every LOB state and handle gone.
  TROBIX_Retcode writeLOBsAfterExecute(ReplyPacket& reply, bool* gotReply);
  // Grows the request's buffer by `room` bytes (rounded up to 8), the
  // packet as it stands copied over; `segment`, the first, is found again.
  TROBIX_Retcode growRequestBuffer(RequestPacket& request, Communication::Protocol::RequestSegment& segment,
                             std::uint64_t room);

  // ---- Kuvo streams and the table parameter (KuvoStreamDialogue.cpp,
  // ItabParameter.cpp); the application's callbacks run between exchanges,
  // on the calling thread. ----

  // Whether the reply's first segment asks for stream rows (a procedure
  // call's stream dialogue) rather than being the final reply.
  static bool isKuvoStreamPacket(const ReplyPacket& replypacket);
  // The 1-based position of the first stream binding (host type
  // TROBIX_HOSTTYPE_STREAM) whose table handle carries `kuvotabid`; -1
  // when none does.
  int getKuvoTableParameterIndex(int kuvotabid) const;
  // Serves the server's stream requests through the bound callbacks, one
  // answer per turn, until a reply holds no stream request; that reply is
  // then left in `replypacket` for the ordinary evaluation. TROBIX_OK, or
  // TROBIX_SUCCESS_WITH_INFO when an exchange brought a warning. A request
  // that cannot be served is reported to the server (sendKuvoStreamError)
  // and ends the dialogue with TROBIX_NOT_OK: an unknown table (75), a
  // write request without its rows (80), a mask longer than 128 bytes (86),
  // a callback's failure (the translator's error).
  TROBIX_Retcode handleKuvoStreams(ReplyPacket& replypacket);
  // One turn of a dialogue: sends `request` to `ccid`, the answer landing in
  // `replypacket`. TROBIX_OK to go on (a warning turns `result` into
  // TROBIX_SUCCESS_WITH_INFO), else the failure that ends the dialogue.
  TROBIX_Retcode dialogueTurn(ClientConnectionID ccid, RequestPacket& request, ReplyPacket& replypacket,
                              TROBIX_Retcode& result);
  // Sends the statement's errors (error 86 when it holds none) to the
  // session of `replypacket` in one error part of a `messageType` message;
  // the server's answer lands in `replypacket`, while the statement keeps
  // the errors it sent. The exchange's result.
  TROBIX_Retcode sendError(Communication::Protocol::MessageTypeEnum messageType, ReplyPacket& replypacket);
  TROBIX_Retcode sendKuvoStreamError(ReplyPacket& replypacket);
  // sendError for the table parameter's dialogue; an error the server
  // answers with replaces the statement's.
  TROBIX_Retcode sendItabError(ReplyPacket& replypacket);

  // The table parameter at 0-based `index` (host type
  // TROBIX_HOSTTYPE_KUVO_ITAB) into an execute request: its description
  // and first chunk. Refused without the connection's table-parameter
  // support (2), for a version other than 0.0 (111), without table or
  // memory descriptor (124), when the parts do not fit (49) or the chunk
  // header does not describe a chunk in its area (124).
  TROBIX_Retcode writeItabParameter(RequestPacket& request, Communication::Protocol::RequestSegment& segment,
                                    std::size_t index);
  TROBIX_Retcode writeItabDescription(Communication::Protocol::RequestSegment& segment,
                                      const TROBIX_KUVO_ITAB& itab);
  // The chunk at the start of the table's area in a chunk part, marked first
  // with `firstchunk` and last when the table is complete; the request grows
  // when the chunk needs more room than it has.
  TROBIX_Retcode writeItabData(RequestPacket& request, Communication::Protocol::RequestSegment& segment,
                               const TROBIX_KUVO_ITAB& itab, bool firstchunk);
  // While the server's reply asks for the next chunk (ItabWrite), has the
  // application's callback refill the area of the parameter the reply
  // names and sends the chunk on the same session. A failure is reported to
  // the server (sendItabError): an itab parameter part with more than one
  // entry (2), a parameter the server names that is no usable table
  // binding (125, no callback called), a failing callback (126).
  TROBIX_Retcode handleItabWrite(const StatementID& id, ReplyPacket& replypacket);

  // ---- LOB values (PreparedStatementLOB.cpp) ----

  ReadLOBHost* getGetvalHost() override { return this; }
  WriteLOBHost* getPutvalHost() override { return this; }
  // Sends the rest of every unfinished LOB value of the execute whose reply
  // is `replypacket` (values of LOB objects excepted: putData sends those)
  // on the reply's session, in WriteLOB requests filled to the packet size;
  // `replypacket` ends as the last WriteLOB reply. Errors 103, 104 and 105
  // when the reply's locators do not match the unfinished values, 49 when
  // no request can be built; a failed round trip or an error reply returns
  // TROBIX_NOT_OK at once, nothing sent again. `gotReply` (may be null)
  // tells whether a WriteLOB reply arrived. `warnings` (may be null) gets
  // the warnings of every WriteLOB reply that succeeded, the last included
  // unless `lastLeft` (the caller reads that reply as its result).
  TROBIX_Retcode handleLOBWrite(ReplyPacket& replypacket, Error& err, bool updateRowCount, bool* gotReply,
                                Error* warnings = nullptr, bool lastLeft = false);
  // With the client information DEFERRED_LOB_WRITING on ("1", "yes" or
  // "true" in any case), the rows affected of `replypacket`'s RowsAffected
  // part, or 0 when the statement holds an error. A broken count part
  // ends the reply's session (see refuseReply): TROBIX_NOT_OK.
  // `last`: the reply ends the statement's LOB writes, and carries the
  // count the execute reply left to it (refused without it).
  TROBIX_Retcode updateRowCountForDeferredLOBWriting(ReplyPacket& replypacket, bool last);
  // The data of a LOB object bound for the last execute: sent whole before
  // the call returns. Error 68 unless LOB objects are open (STATUS_KEEP), 89
  // for a LOB that is not the statement's, 93 once the transaction of the
  // execute has ended.
  TROBIX_Retcode putData(LOB* lob, void* data, TROBIX_Length* lengthindicator) override;
  TROBIX_Retcode putData(LOB* lob, void* data, TROBIX_Length* lengthindicator,
                         TROBIX_StringEncodingType::Encoding encoding) override;
  // Ends a written LOB (its last, empty piece; closing the last open one
  // leaves STATUS_KEEP), or closes an output LOB. A last piece the server
  // refused (or whose session was lost) ends the statement with its error:
  // every LOB of it is done.
  TROBIX_Retcode closeLOB(LOB* lob) override;
  // Of an output LOB: bytes of a BLOB host type, characters of the
  // character ones, -1 otherwise or with error 53 or 89.
  TROBIX_Length getLength(LOB* lob) override;
  // Reads an output LOB from *posindicator.
  TROBIX_Retcode getData(LOB* lob, void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                         TROBIX_Length* posindicator, bool terminate, bool calledFromLOB) override;
  // Searching and keeping alive are the row set's: TROBIX_NOT_OK, no effect.
  TROBIX_Retcode getData(LOB* lob, void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                         TROBIX_Length* posindicator, void* pattern, TROBIX_Length patternLength,
                         TROBIX_Length* patternPosition, bool terminate, bool calledFromLOB) override;
  TROBIX_Retcode setKeepAlive(bool keepalive, LOBOwner** lobconnectionitem, LOB** lobdata,
                              bool notrace) override;

  const ParseInfo* getParseInfo() const { return m_parseinfo; }
  // Whether the Execute reply `segment` (single or array) answers this
  // statement: it carries an error or names a kind its Prepare reply lets
  // it name. A reply that does not is no answer to it: its counts or
  // results would pass for this statement's. The text to end its session
  // with is kOtherKindReply.
  // (The view goes by value: one a caller holds stays in a register.)
  bool replyAnswersPrepare(Communication::Protocol::ReplySegment segment) const;
  // `flags` for an Execute of this statement: one prepared as COMMIT or
  // ROLLBACK adds EXECUTE_ENDS_TRANSACTION.
  Connection::ExecutionFlags executeFlags(int flags) const;
  static constexpr const char* kOtherKindReply =
      "Protocol error: the EXECUTE reply names another kind of statement than its PREPARE reply";
  StatementStatus getStatus() const { return m_status.load(); }
  // Stamped as a wait of the current transaction.
  void setStatus(StatementStatus status) { awaitData(status); }
  std::size_t getBoundParameterCount() const { return m_parameters.size(); }
  const Parameter& getParameter(std::size_t position) const { return m_parameters[position - 1]; }

 protected:
  // Takes `info` (from the statement's allocator) as the statement's parse
  // information, for hosts that prepare without a server (fuzzers, tests).
  void adoptParseInfo(ParseInfo* info) {
    destroyParseInfo();
    m_parseinfo = info;
  }

  TROBIX_Retcode fetchLOBChunk(ReadLOB& readlob, Conversion::TranslatorItem& citem) override;

 private:
  // The part addLOBFlags adds, once some LOB value is unfinished.
  TROBIX_Retcode addLOBFlagsPart(RequestPacket& request, Communication::Protocol::RequestSegment& segment);
  TROBIX_Retcode prepare(const EncodedString& sql);
  // Gives each unfinished write LOB, in list order, its locator from the
  // WriteLOB reply part of `reply` (with `emptyIsAbsent` a part without
  // entries counts as none); errors 103, 104, 105.
  TROBIX_Retcode assignLocators(ReplyPacket& reply, Error& err, bool emptyIsAbsent);
  // The checks putData and a writing closeLOB share; the write LOB of `lob`.
  // The LOB's write stream, or nullptr with the error set; `endedWithTransaction`
  // (when given) tells whether the refusal was its transaction's end.
  WriteLOB* writeLOBOf(LOB* lob, bool* endedWithTransaction = nullptr);
  // Ends an execution whose LOB values the server will take no more (it
  // refused the last piece, or their session is gone): nothing waits for
  // data, the write states go and the handles become invalid.
  void endLOBWrites();
  // Whether the transaction a LOB value of this execution belongs to has
  // ended: a transaction's once the count moved on; an autocommit
  // execution's once the count moved on with autocommit switched off.
  bool lobTransactionEnded(const Connection& connection) const;
  // A piece of `writelob` failed in its round trip, or was refused as no
  // text before it went (`sent` false): the value is marked so that its
  // later pieces and its close fail with the same error.
  void noteLOBRefusal(WriteLOB& writelob, bool sent);
  // Whether a value of this execution was marked refused; when so, its
  // refusal is in the error list again (and, answerLOBRefusal, the
  // execution ends).
  bool repeatLOBRefusal();
  bool answerLOBRefusal();
  // `rc` of a LOB write; a -10807 or -10108 it failed with is copied to the
  // calling thread's error list of the connection as well.
  TROBIX_Retcode passSessionError(TROBIX_Retcode rc);
  // Closes the part of a WriteLOB request (openWriteLOBRequest) and sends
  // the request on `session` with kWriteLOBFlags, giving its buffer back
  // either way: the round trip's result. A part whose padding does not fit
  // would go out cut short: it does not go (`sent` false), with
  // TROBIX_ERR_PACKET_EXHAUSTED in `err` and TROBIX_NOT_OK.
  TROBIX_Retcode sendWriteLOBRequest(ClientConnectionID session, RequestPacket& request,
                                     Communication::Protocol::RequestSegment& segment,
                                     Communication::Protocol::WriteLOBRequestPart& part, ReplyPacket& reply,
                                     Error& err, bool& sent, bool& receiveFailed);
  // One WriteLOB request of `writelob`'s current piece: TROBIX_DATA_TRUNC
  // when more of it remains. `sent` (when given) is set once the request
  // goes to the server.
  TROBIX_Retcode sendLOBPiece(WriteLOB& writelob, bool closeatend, ReplyPacket& reply,
                              bool* sent = nullptr);
  // A LOB output value: its read state, and its content read into the
  // binding as far as the buffer goes (or a handle of a LOB host type).
  TROBIX_Retcode fillOutputLOB(const Conversion::Translator& translator, const Parameter& parameter);
  // The read state of a stored LOB output value, made and registered; null
  // for a NULL value, or with the error recorded.
  ReadLOB* addOutputReadLOB(const Conversion::Translator& translator);
  // A stored output value into its bound parameter through the result
  // columns' converters; the second does the conversion itself, from the
  // 1-based character or byte `readoffset` on (0: from the start), with
  // what was delivered in *delivered as ResultSet::convertWith has it. A
  // NULL value leaves the buffer alone, as a column's does, unless
  // `nullTerminator` asks for the empty text a bound variable gets.
  TROBIX_Retcode fillOutputValue(const Conversion::Translator& translator, const Parameter& parameter);
  TROBIX_Retcode convertOutputValue(const Conversion::Translator& translator, TROBIX_HostType hosttype, void* buffer,
                                    TROBIX_Length bufferlength, TROBIX_Length* indicator, bool terminate,
                                    bool nullTerminator, TROBIX_Length readoffset, TROBIX_Length* delivered);
  // getObject, and with `lobhandle` the read of an output LOB's handle
  // (getData), whose host type is a LOB host type naming the encoding.
  TROBIX_Retcode readOutput(int paramindex, void* buf, TROBIX_Length buflen, TROBIX_HostType datatype,
                            TROBIX_Length* lengthindicator, TROBIX_Length* startposition, bool terminate,
                            bool lobhandle);
  // getObject of a stored value that is no LOB, from the output values'
  // position on, which moves past what was delivered as a column's does.
  // A number or date read on from beyond its start: error 71.
  TROBIX_Retcode readOutputValue(const Conversion::Translator& translator, void* buf, TROBIX_Length buflen,
                                 TROBIX_HostType datatype, TROBIX_Length* lengthindicator, bool terminate);
  // The write state of a LOB parameter's value, its field and what of its
  // data fits into `parameters`; TROBIX_BUFFER_FULL when the field does not.
  TROBIX_Retcode addLOBParameter(Communication::Protocol::ParametersPart& parameters,
                                 const Conversion::Translator& translator, const Parameter& parameter,
                                 std::int64_t row = 0);
  // The field of row `row` of a LOB parameter without a WriteLOB: its value
  // is asked for at execute unless the translator writes it (a NULL; the
  // writer of a NULL value writes nothing). TROBIX_BUFFER_FULL as above.
  TROBIX_Retcode addLOBField(Communication::Protocol::ParametersPart& parameters, Conversion::Translator& translator,
                             const Parameter& parameter, TROBIX_Length row, TROBIX_Length rowsize);
  // With implicit LOB streaming granted, a LOB flags part telling the
  // server that values go on after the execute, when some do. The LOB data
  // filled the packet: it grows by the part's room, the data stays.
  TROBIX_Retcode addLOBFlags(RequestPacket& request, Communication::Protocol::RequestSegment& segment);
  // Appends what fits of every unfinished LOB value after the row:
  // TROBIX_DATA_TRUNC when some data is left for WriteLOB requests.
  TROBIX_Retcode handleLOBsForExecute(Communication::Protocol::ParametersPart& parameters);
  // getObject of a LOB output value through its translator, as a LOB
  // column's: from the output values' position on, or a handle of a LOB
  // host type. A NULL reads as NULL; error 89 when a value that is not NULL
  // has no read state.
  TROBIX_Retcode readOutputLOB(const Conversion::Translator& translator, int paramindex, void* buf,
                               TROBIX_Length buflen, TROBIX_HostType datatype, TROBIX_Length* lengthindicator,
                               bool terminate);
  // A LOB handle's read of its output value, from the output values'
  // position on; error 89 when the value has no read state, 43 for a host
  // type no LOB converts into.
  TROBIX_Retcode readOutputLOBHandle(int paramindex, void* buf, TROBIX_Length buflen, TROBIX_HostType datatype,
                                     TROBIX_Length* lengthindicator, bool terminate);
  // Goes on with a read of a LOB output value that asked for more data
  // (`rc` TROBIX_NEED_DATA): one ReadLOB round trip per chunk until the read
  // ends. A complete read that did not know the total (-4) reports the
  // bytes delivered. A failed round trip frees the read state's chunk and
  // answers TROBIX_NOT_OK.
  TROBIX_Retcode completeOutputLOBRead(TROBIX_Retcode rc, const Conversion::Translator& translator,
                                       ReadLOB& readlob, const Parameter& binding, void* buf,
                                       TROBIX_Length* lengthindicator, TROBIX_Length buflen, TROBIX_Length& offset,
                                       TROBIX_Length& dataoffset);
  TROBIX_Retcode bind(unsigned int index, TROBIX_HostType type, void* address, TROBIX_Length* lengthindicator,
                      TROBIX_Length datalength, unsigned scale, bool addrbound, bool terminate);
  TROBIX_Retcode executePrepare(const EncodedString& sql, bool reprepare, ClientConnectionID clientConnectionID,
                                Error& error);
  TROBIX_Retcode handlePrepareResult(const Communication::Protocol::ReplySegment& segment, bool reprepare,
                                     ClientConnectionID clientConnectionID, Error& error);
  bool isMDXError(const Error& error) const;
  // The binding of input position `index`; null after error 42 when it
  // has none. In line, with the refusal apart: every execute asks it of
  // each input.
  const Parameter* boundInput(unsigned int index) {
    if (index > m_parameters.size() || m_parameters[index - 1].m_hosttype == TROBIX_HOSTTYPE_PARAMETER_NOTSET)
      return refuseUnboundInput(index);
    return &m_parameters[index - 1];
  }
  // Records error 42 for input position `index`; null.
  [[gnu::noinline]] const Parameter* refuseUnboundInput(unsigned int index);
  // The id of the statement on `session`, prepared there when missing.
  // A failed re-prepare leaves the parse information as it was.
  TROBIX_Retcode statementIDFor(ClientConnectionID session, StatementID& id);
  // The session chosen anew over the statement's locations and the id
  // valid there, prepared there when missing. A re-prepare whose session
  // was lost and reconnected outside a write transaction goes again (at
  // most three attempts), each time on a session chosen anew. `session` is
  // set also when the call fails.
  TROBIX_Retcode selectPhysicalConnectionAndStatementId(ClientConnectionID& session, StatementID& id,
                                                        Error& selectError);
  // The id on `session`, prepared there into `prepareError` when missing;
  // error 38 when the prepare gave none for it.
  TROBIX_Retcode reprepareOn(ClientConnectionID session, StatementID& id, Error& prepareError);
  // The Execute request of row 0 for `id` in a packet of `packetSize`
  // bytes (0: the session's), marked to run locally with `localonly`;
  // TROBIX_BUFFER_FULL when a value did not fit.
  TROBIX_Retcode buildExecute(RequestPacket& request, const StatementID& id, std::uint32_t packetSize,
                              bool localonly = false);
  // Opens the Execute segment of `request` for `id` up to its statement id
  // part: a copy of the head the last build wrote when nothing it was made
  // of changed (m_keptexecute), else built. Invalid when it does not fit.
  Communication::Protocol::RequestSegment openExecuteSegment(RequestPacket& request, const StatementID& id,
                                                             bool autocommit, bool scrollInsensitive);
  // The session of row 0: for a hash-partitioned statement the session of
  // the volume its key values name, `localonly` when that volume alone
  // holds the row and the request goes to its session; else the ordinary
  // choice over the locations. 0 with the error set when there is none.
  ClientConnectionID selectRoutedSession(bool& localonly);
  // Session selection yielded none: with RECONNECT the connection connects
  // again and `err` holds -10108 (nothing was sent, the call may be made
  // again), else -10821; a reason the selection gave stays. TROBIX_NOT_OK.
  TROBIX_Retcode failNoSession(Error& err);
  // The one way a request bound to `session` goes out: enlisted in the
  // transaction as the record holds it, under the same hold of the
  // round-trip lock as the enlistment (Connection::sendEnlistedChoosing,
  // whose `choose` names the session to try when one may not take part).
  // Under that hold `ready(flags)` gives the request's flags as the
  // transaction stands then, or false to send nothing after all. False,
  // with the reason in `err`, when no session took part; `rc` is the round
  // trip's result, TROBIX_NOT_OK when nothing went out. Defined beside its
  // callers in PreparedStatement.cpp.
  template <class Choose, class Ready>
  bool sendEnlistedRequest(ClientConnectionID session, bool isForWriteCommand, RequestPacket& request,
                           ReplyPacket& reply, Error& err, bool& receiveFailed, TROBIX_Retcode& rc, Choose choose,
                           Ready ready);
  TROBIX_Retcode executeDirectly(ClientConnectionID session);
  // execute() without its guard against exceptions.
  TROBIX_Retcode executeRow();
  // executeBatch() without its guard.
  TROBIX_Retcode executeStream();
  // What refuses an array before anything is sent; TROBIX_OK when none.
  TROBIX_Retcode checkArray(std::int64_t rows);
  // Whether an array of more than one row takes the split road: an INSERT
  // without autocommit, LOB or data at execute.
  bool isSplitCandidate() const;
  // Whether a row of the bound array asks for parameter `parameter`'s value
  // later (the parameter is bound).
  bool anyDataAtExecute(const Parameter& parameter) const;
  // The start both array roads share: refused while data at execute is
  // awaited, and one row runs as execute() does. True when that ended the
  // call with `rc`.
  bool arrayEndsEarly(std::int64_t rows, TROBIX_Retcode& rc);
  // executeBatch2(); `candidate` when isSplitCandidate() held (every row's
  // values are there, none a LOB).
  TROBIX_Retcode executeBatch2(bool candidate);
  // executeBatch2(candidate) without its guard.
  TROBIX_Retcode executeSplit(bool candidate);
  // Starts the request of one stream step: segment, statement id and (with
  // input parameters) an open Parameters part, FirstPacket on the first.
  TROBIX_Retcode executeBatchInitPacket(RequestPacket& request, const StatementID& id,
                                        Communication::Protocol::RequestSegment& segment,
                                        Communication::Protocol::ParametersPart& datapart, bool firstpacket,
                                        std::uint32_t packetSize);
  // Puts rows from `inputcursor` on into `datapart` while they fit, at most
  // `maxRows` in all, and sets its attributes and row count; a first row
  // that does not fit alone grows the packet. `startindex` (0-based) resumes
  // the first row after a data-at-execute value; such a row stops again at a
  // plain data-at-execute parameter numbered `nextindex` or later.
  // TROBIX_NEED_DATA (m_status STATUS_PARAMDATA_BATCH, the row open) at a
  // row with data at execute, which a new row registers in m_paramdata;
  // TROBIX_NOT_OK when a row does not convert (`inputcursor` past the rows
  // before it).
  // `lobtruncated` tells that LOB data of the last row is left for
  // WriteLOB requests.
  TROBIX_Retcode executeBatchFillData(RequestPacket& request, Communication::Protocol::RequestSegment& segment,
                                      Communication::Protocol::ParametersPart& datapart, std::int64_t& inputcursor,
                                      std::int64_t firstrecord, std::int64_t maxRows, bool& lobtruncated,
                                      unsigned startindex = 0, unsigned nextindex = 0);
  // Sets the part's attributes and its count of the rows [firstrecord,
  // inputcursor).
  void finishBatchPart(Communication::Protocol::ParametersPart& datapart, std::int64_t inputcursor,
                       std::int64_t firstrecord);
  // One stream step on `session`: the round trip and the evaluation of its
  // reply into the rows [firstrecord, inputcursor). `handlelobwrite`: the
  // last row's LOB waits for the application's data (see evalBatchReply).
  TROBIX_Retcode executeBatchSendCommand(RequestPacket& request, Communication::Protocol::RequestSegment& segment,
                                         ClientConnectionID session, std::int64_t inputcursor,
                                         std::int64_t firstrecord, bool lobtruncated, bool& breakexecution,
                                         bool handlelobwrite = false);
  // Doubles `request`, keeping what it holds; the views follow. Error 41
  // when it cannot grow.
  TROBIX_Retcode growRequestPacket(RequestPacket& request, Communication::Protocol::RequestSegment& segment,
                                   Communication::Protocol::ParametersPart& datapart);
  // The data-at-execute steps by state.
  TROBIX_Retcode nextParameterInternal(int& index, void*& address);
  TROBIX_Retcode nextParameterParamData(int& index, void*& address);
  TROBIX_Retcode nextParameterPutData(int& index, void*& address);
  TROBIX_Retcode nextParameterParamDataBatch(int& index, void*& address);
  TROBIX_Retcode nextParameterPutDataBatch(int& index, void*& address);
  TROBIX_Retcode putDataInternal(void* data, TROBIX_Length* lengthindicator);
  // Completes the value of the current parameter.
  TROBIX_Retcode closeCurrentPutData(bool sendmessage);
  // Sends the single row's execute request and evaluates its reply; the
  // LOB data left goes on in WriteLOB requests up to a LOB that waits for
  // data (TROBIX_NEED_DATA).
  TROBIX_Retcode executeForLateBinding();
  // Sends the pending WriteLOB request of the current LOB (`close`: its
  // last) and the LOB data left after it, up to a LOB that waits for data.
  TROBIX_Retcode writeLOBForLateBinding(bool close);
  // The same; `reply` ends as the last WriteLOB reply.
  TROBIX_Retcode writeLOBForLateBinding(bool close, ReplyPacket& reply);
  // The row whose late LOB data did not arrive: row 0, or an array's row
  // `inputcursor`, failed.
  void failLateLOBRow();
  // A single row's count from a WriteLOB reply under deferred LOB writing
  // (TROBIX_NOT_OK, the row failed, when the reply's count is broken);
  // nothing for an array's rows.
  TROBIX_Retcode updateLateRowCount(ReplyPacket& reply);
  // The data left of every unfinished LOB value after `reply` (which names
  // the locators when `assign`), in WriteLOB requests filled to the packet
  // size; the current LOB is closed with `closecurrent`. TROBIX_NEED_DATA
  // when a LOB waits for the application's data.
  TROBIX_Retcode writeLOBsLate(ReplyPacket& reply, bool closecurrent, bool assign);
  // A piece of the current LOB once its execute went: into the pending
  // WriteLOB request, which goes when it is full.
  TROBIX_Retcode putDataLate(Conversion::Translator& translator, const Parameter& parameter, void* data,
                             TROBIX_Length* lengthindicator);
  // Row 0 from position `startindex` (1-based) on into the descriptor's
  // part: values bound now, the data-at-execute parameters registered on
  // the first call (errors 87 for LOB objects mixed with them). Stops, the
  // row open, at a plain data-at-execute parameter.
  TROBIX_Retcode executeFillDirectData(unsigned startindex);
  // An array's sequence after the row `inputcursor` got its last value: the
  // row completed from `startindex` (0: it is complete), the rest of the
  // array filled and sent request by request, each on a newly chosen
  // session, until a row with data at execute or the end.
  TROBIX_Retcode continueBatch(unsigned startindex, int& index, void*& address);
  // A piece that does not fit behind the rows before its own: those rows go
  // out, and the row (from the descriptor's rowstart: the open row, or the
  // complete row with the LOB data written behind it) moves into a new
  // request on a newly chosen session, its LOB values' fields with it.
  TROBIX_Retcode cutBatchRequest();
  // Closes and sends the request of an array's sequence holding the rows
  // [firstrecord, inputcursor); its errors join the sequence's.
  TROBIX_Retcode sendLateBatchRequest(RequestPacket& request, Communication::Protocol::RequestSegment& segment,
                                      Communication::Protocol::ParametersPart& datapart, ClientConnectionID session,
                                      std::int64_t inputcursor, std::int64_t firstrecord, bool lobtruncated,
                                      bool& breakexecution, bool handlelobwrite = false);
  // A LOB piece of the array row `inputcursor` that does not fit its
  // request: the request goes with the rows up to this one, and the rest of
  // the row's LOB data follows in WriteLOB requests, piece by piece as the
  // application hands it over (descriptor status WRITELOB).
  TROBIX_Retcode sendBatchRowForLOB();
  // The array row whose request went before its LOB data was complete, at
  // its parameter's end: the LOB closed (the row's counts from the last
  // WriteLOB reply when its request's reply gave none), then the next
  // parameter of the row, or the rest of the array.
  TROBIX_Retcode finishLateBatchLOB(int& index, void*& address);
  // Starts the sequence's next request on a newly chosen `session`.
  TROBIX_Retcode startLateBatchRequest(RequestPacket& request, Communication::Protocol::RequestSegment& segment,
                                       Communication::Protocol::ParametersPart& datapart, ClientConnectionID& session);
  // Ends an array's sequence with `rc` and the errors of all its requests.
  TROBIX_Retcode endBatchSequence(TROBIX_Retcode rc);
  // The bound address of `position` for `row`, as nextParameter hands it out.
  void* dataAddress(unsigned position, std::int64_t row) const;
  // Asks for the array row's next data-at-execute value (TROBIX_NEED_DATA);
  // a descriptor that has none ends the sequence.
  TROBIX_Retcode askNextBatchValue(int& index, void*& address);
  // The reply of one stream step into the row statuses of its rows; with
  // `lobtruncated` the rest of the last row's LOB data follows in WriteLOB
  // requests, and when the server counts the rows only after it, from the
  // last WriteLOB reply.
  // With `handlelobwrite` that LOB waits for the application's data: what
  // it has handed over goes, and the descriptor's status becomes WRITELOB.
  // `warningsread`: the LOB writing that got `reply` took its warnings.
  TROBIX_Retcode evalBatchReply(ReplyPacket& reply, std::int64_t inputcursor, std::int64_t firstrecord,
                                bool lobtruncated, bool& breakexecution, bool handlelobwrite = false,
                                bool warningsread = false);
  // Adds the warnings beside `reply`, when it succeeded, to `into` (never
  // the statement's own list, which it leaves as it was).
  void collectReplyWarnings(ReplyPacket& reply, Error& into);
  // Adds the warnings kept apart in `kept` to the statement's list: `rc`,
  // or TROBIX_SUCCESS_WITH_INFO for a TROBIX_OK beside a warning.
  TROBIX_Retcode withKeptWarnings(TROBIX_Retcode rc, const Error& kept);
  // The warnings beside a WriteLOB reply to a value handed over at execute.
  void keepLateLOBWarnings(ReplyPacket& reply);
  // evalBatchReply but for the warnings beside a reply that succeeded,
  // which it reads first and keeps across the LOB writing that follows.
  TROBIX_Retcode evalBatchReplyRows(ReplyPacket& reply, std::int64_t inputcursor, std::int64_t firstrecord,
                                    bool lobtruncated, bool& breakexecution, bool handlelobwrite);
  // The rest of the LOB data of a request whose rows the server counts
  // only after it: the WriteLOB requests, then the last reply's counts.
  TROBIX_Retcode finishBatchLOBs(ReplyPacket& reply, std::int64_t inputcursor, std::int64_t firstrecord,
                                 bool& breakexecution);
  // Ends the session of `reply`, to an array's rows [begin, end), which
  // does not count them as sent (see refuseReply): under autocommit they
  // are marked TROBIX_SUCCESS_NO_INFO (the server may have stored them;
  // not counted in the rows affected), else they and every row of the call
  // before them fail, as the transaction they went with is lost.
  // TROBIX_NOT_OK.
  TROBIX_Retcode refuseUncountedRows(ReplyPacket& reply, std::int64_t begin, std::int64_t end, const char* reason);
  // Row `row` of an array did not complete after all: failed, and what a
  // reply counted for it no longer in the rows affected.
  void failBatchRow(std::int64_t row);
  // Statuses of rows [begin, end) from the reply's RowsAffected part.
  void setRowsAffected(const Communication::Protocol::ReplySegment& segment, std::int64_t begin, std::int64_t end);
  // Fails each row of [begin, end) that a reply naming no error left
  // failed with -10511, ahead of the warnings in the error list.
  void nameRowsFailedWithoutError(std::int64_t begin, std::int64_t end);
  // Pads the error list with error 119 to one entry per failed row.
  void setErrorForEachBatchRowFailed(TROBIX_Retcode rc);
  void traceErroneousBatchRows();
  // The statement's text names a password: its requests mark their values
  // secret, so that the packet trace masks them.
  bool hasSecretValues() const { return ParseInfo::valuesAreSecret(m_parseinfo); }
  void dropStatementIDs();
  void destroyParseInfo();
  // The reply of an execute in its fixed order: results, then output values.
  // `writeLOBs` false: the LOB data left is the caller's to send (data at
  // execute).
  TROBIX_Retcode evaluateReply(ReplyPacket& reply, bool query, bool writeLOBs = true);
  // TROBIX_NOT_OK when the statement holds an error already, or when the
  // reply names a kind that does not answer this statement (see
  // replyAnswersPrepare): then its session ends, as refuseReply does.
  TROBIX_Retcode checkReplyKind(ReplyPacket& reply);
  // The same check whatever the statement's error list holds: the reply
  // of another kind ends its session (TROBIX_NOT_OK), any other is left to
  // the caller (TROBIX_OK). A statement without parse information has no
  // kind to answer.
  TROBIX_Retcode refuseOtherKind(ReplyPacket& reply);
  // Keeps the reply's output values and converts each into its binding;
  // the results ranked NOT_OK > OVERFLOW > DATA_TRUNC > OK, the error that
  // of the first failing value.
  TROBIX_Retcode fillOutputParameters(ReplyPacket& reply);
  // Copies the reply's output-parameters part (error 113 without one).
  TROBIX_Retcode storeOutputData(ReplyPacket& reply);
  void clearOutputValues();
  TROBIX_Retcode performPreExecutionOperations();
  // The 0-based position of the first table binding among the inputs; -1
  // for none.
  int tableParameterIndex() const;
  // Runs the stream dialogue of a procedure call or the table parameter's
  // refills when the execute's reply asks for them; a reply that still asks
  // afterwards, or asks a statement that cannot answer, is refused (49).
  TROBIX_Retcode continueKuvoDialogue(const StatementID& id, ReplyPacket& reply);
  // Every check of a query's internal-table execution; `hasLobs` tells
  // whether LOB values are bound.
  TROBIX_Retcode checkParametersSet(bool& hasLobs);

  // The split road reads the bindings, re-prepares per session and writes
  // the row statuses.
  friend class BatchStream;
  friend class StatementExecutionContext;
  // A batch of texts makes prepared statements from its reply segments.
  friend class BatchPreparedStatement;

  // The request buffers the split road's streams left for the next split
  // execution.
  SplitBufferPool m_splitbuffers;
  // The head of the last Execute segment built, for the next execute.
  KeptSegment m_keptexecute{allocator};
  ParseInfo* m_parseinfo;  // owned
  viz::vector<Parameter> m_parameters;
  std::size_t m_bindingtype;
  std::atomic<StatementStatus> m_status;
  // The connection's transaction count when the statement began to wait
  // for data; a wait begun in a transaction that ended since is over.
  std::atomic<std::int64_t> m_awaitingsince{0};
  // The text of the statement that waits, copied when the wait begins: a
  // commit on another thread names it while this thread may prepare anew.
  mutable std::mutex m_waitinglock;
  EncodedString m_waitingsql;  // under m_waitinglock
  DataAtExecuteDescriptor m_paramdata;
  OutputValues m_outputvalues;
  ItabTransfer m_itab;
  // What the last LOB piece refused in its round trip met: the close of a
  // value marked refused (WriteLOB::markRefused) answers it again.
  Error::ErrorDetailsPtr m_lobrefusal;
  // Whether that piece went to the server, which then ended the statement;
  // one refused before it went leaves the server waiting for the value.
  bool m_lobrefusalsent = false;
  // Reads the parse information, parameters and binding type above.
  PreparedStatementTrace m_trace;
};

}  // namespace TROBIX
