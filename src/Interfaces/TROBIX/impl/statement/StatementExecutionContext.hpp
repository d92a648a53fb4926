#pragma once
// TROBIX::StatementExecutionContext: one split array execution of a
// prepared INSERT. It makes one batch stream per session that holds the
// target table, hands each row to its stream (by the row's hash volume, or
// in round-robin turns that follow the average request size), lets the
// streams send and receive, and at the end turns every row's result into
// the statement's row status and one error per failed row.
//
// Made and released by one call of PreparedStatement::executeBatch2, on the
// calling thread; the statement must outlive it. The streams' sessions are
// joined to the transaction when they are made; processData checks that
// they still take part in it and sends and evaluates every request under
// one hold of the connection's round-trip lock, so that another thread's
// commit cannot end that transaction between a request and its reply.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/PhysicalConnection.hpp"
#include "Interfaces/TROBIX/impl/connection/PhysicalConnectionSet.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"
#include "viz/base/string.hpp"

namespace Communication {
namespace Protocol {
class Part;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {

class BatchStream;
class Connection;
class PreparedStatement;
class RowStatusCollection;
struct Parameter;
namespace Conversion {
class Translator;
}

typedef std::unique_ptr<BatchStream> BatchStreamPtr;

class StatementExecutionContext {
 public:
  enum BatchStrategy {
    NONE = 0,
    ROUND_ROBIN = 1,
    HASH = 2,
  };

  // An input parameter as each row converts it.
  struct Input {
    std::uint32_t index;  // 1-based
    Conversion::Translator* translator;
    const Parameter* parameter;
  };

  // Builds the streams; a failure (choosing a session, memory) is in the
  // statement's error list, the streams built so far stay. `candidate`
  // when the statement found every row's values there and none a LOB.
  StatementExecutionContext(PreparedStatement* statement, bool candidate);
  StatementExecutionContext(const StatementExecutionContext&) = delete;
  StatementExecutionContext& operator=(const StatementExecutionContext&) = delete;
  virtual ~StatementExecutionContext();

  // Puts every row into its stream, sends, receives and evaluates (with
  // `datasetComplete`; without, the filled requests stay unsent). When the
  // streams' sessions no longer take part in the transaction and cannot
  // be joined again to the same sessions, every row fails and nothing is
  // sent.
  TROBIX_Retcode processData(bool datasetComplete);
  // The stream of row m_currentrow; TROBIX_NOT_OK when there is none.
  TROBIX_Retcode getStreamForRow(BatchStream*& stream) {
    // Rows routed ahead take their stream from the block.
    const std::int64_t ahead = m_currentrow - m_routedfirst;
    if (ahead >= 0 && ahead < m_routedcount) {
      stream = m_routed[ahead];
      return TROBIX_OK;
    }
    return chooseStreamForRow(stream);
  }

  Connection* getConnection() const;
  PreparedStatement* getStatement() const { return m_statement; }
  // Requests of round-robin turns ask their server to run them locally.
  bool getExecuteLocally() const { return m_stream_strategy == ROUND_ROBIN; }
  // A stream is about to send a request of `rows` rows.
  void updateChunkLength(std::uint32_t rows);
  // Row `row` failed on the client with `error` (copied); the first record
  // of a row wins.
  void addErrorRow(std::int64_t row, const Error& error);
  // The results of a stream's answered (or failed) request, taking over its
  // error objects; the first record of a row wins. Empties `status`.
  void takeResults(RowStatusCollection& status);
  // The same for a reply without row errors whose RowsAffected part is
  // `counts` (checked by the caller): row i's result is its entry i.
  void takeRowsAffected(RowStatusCollection& status, const Communication::Protocol::Part& counts);

  // Whether the transaction the rows started in has ended since (a lost
  // session, a reconnect, a rollback the server made): the rows fail then.
  bool transactionEnded() const;

  // The statement's input parameters in order (valid in processData).
  const std::vector<Input>& getInputs() const { return m_inputs; }
  // No row asks for a value later and no input is a LOB: rows convert
  // without looking for either.
  bool hasPlainRows() const { return m_plainrows; }

  BatchStrategy getStrategy() const { return m_stream_strategy; }
  std::size_t getStreamCount() const { return m_streams.size(); }
  std::uint32_t getChunkSize() const { return m_roundrobin_chunksize; }

 protected:
  virtual void createSingleHostBatchStream();

 private:
  // A row without a result yet.
  static constexpr std::int32_t kNoResult = INT32_MIN;

  // Checks that every input is bound and lists them in m_inputs.
  TROBIX_Retcode checkParameterBinding();
  void initializeBatchStreams();
  void createPartitionBatchStreams();
  // One stream per session of the statement's locations; false when a
  // session could not be had.
  bool createStreamsOfAllSessions();
  // The sessions of every volume of the statement's locations, joined to
  // the transaction; false, with the reason in the statement's error
  // (an XA start's in the connection's), when one could not join.
  bool joinAllSessions(ClientConnectionIDSet& sessions);
  // The joins the streams were made with, made again out of the round-trip
  // lock (Connection::sendEnlistedAll's rejoinAll): false when a session
  // could not join or the sessions are not `streamSessions` any more, with
  // the reason in the statement's error or none (the caller then notes one).
  bool joinAgain(const ClientConnectionIDSet& streamSessions);
  // processData once the streams' sessions take part in the transaction,
  // under the hold that checked it.
  TROBIX_Retcode processRows(bool datasetComplete);
  // Every row failed, nothing sent: TROBIX_NOT_OK.
  TROBIX_Retcode failUnsent();
  void addStream(ClientConnectionID session);
  // getStreamForRow past the rows routed ahead.
  TROBIX_Retcode chooseStreamForRow(BatchStream*& stream);
  TROBIX_Retcode finalizeBatchErrorProcessing();
  void updateFinalReturnCode(TROBIX_Retcode rc);
  void addPreviousRowFailedError(Error::ErrorDetailsVector& errorDetails);
  void advanceStream();
  // The stream of `volume`; null when none.
  BatchStream* streamOfVolume(std::uint32_t volume) const;
  // Receives the stream's reply in flight, then sends its request; false
  // with the result in `rc` when that ends the execution.
  bool sendNext(BatchStream& stream, TROBIX_Retcode& rc);
  // `result` becomes row `row`'s unless the row has one.
  void keepResult(std::int64_t row, std::int32_t result);
  // Enters `error` (owned from here on) for `row` unless the row has one.
  void enterError(std::int64_t row, Error* error);
  // The streams of the rows from m_currentrow on, kRoutedRows of them (one
  // when traced), into m_routed.
  void routeBlock();

  // Rows routed ahead of their conversion.
  static constexpr std::size_t kRoutedRows = 64;

  PreparedStatement* const m_statement;
  const bool m_plainrows;
  std::vector<Input> m_inputs;
  const std::int64_t m_totalrows;
  std::int64_t m_streamrows;
  const std::size_t m_bindingtype;
  TROBIX_Retcode m_total_rc = TROBIX_OK;
  std::vector<BatchStreamPtr> m_streams;
  // The stream of each volume, the first for a volume winning; a handful,
  // searched in order for a volume id past the slots. Slot v: the stream
  // of volume v (null: none).
  std::vector<std::pair<std::uint32_t, BatchStream*>> m_streams_by_volume;
  static constexpr std::uint32_t kVolumeSlots = 64;
  BatchStream* m_streamofvolume[kVolumeSlots] = {};
  BatchStrategy m_stream_strategy = NONE;
  std::uint32_t m_in_current_stream = 0;
  std::uint32_t m_roundrobin_chunksize = 1;
  std::uint32_t m_streams_collected = 0;
  std::uint32_t m_nextstream = 0;
  // Until the evaluation the statement's row status r - 1 holds row r's
  // result (kNoResult: none); the error of each failed row (owned).
  bool m_evaluated = false;
  std::map<std::int64_t, Error*> m_total_errors;
  std::int64_t m_currentrow = 1;
  viz::string m_hashbuffer;
  // The streams of rows m_routedfirst .. m_routedfirst + m_routedcount - 1.
  BatchStream* m_routed[kRoutedRows] = {};
  std::int64_t m_routedfirst = 0;
  std::int64_t m_routedcount = 0;
  BatchStream* m_rowstream = nullptr;
  // The streams were made for every session of the locations (else for
  // one session chosen among them).
  bool m_allsessions = false;
  // The connection's transaction count when the rows started, read under
  // the hold that sends them: a change means the transaction ended under
  // the execution.
  std::int64_t m_transactioncount = 0;
};

}  // namespace TROBIX
