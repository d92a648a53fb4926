#pragma once
// TROBIX::ResultSet: the client's side of one server cursor. It owns the
// cursor's fetch information and exactly one current chunk of rows; its
// cursor moves over the rows of the whole result and fetches a further
// chunk only when it leaves the rows it holds. Column values of the current
// row are converted into host buffers through the output converters.
//
// Row numbers are 1-based, negative ones count from the end. The number of
// rows becomes known only from the chunks (a forward chunk reaching the
// end, or a chunk counted from the end reaching row 1).
//
// Every operation returns TROBIX_OK when the cursor is on a row,
// TROBIX_NO_DATA_FOUND (error list empty) when it ran off the result, or
// TROBIX_NOT_OK with an entry in the result set's error list. Nothing is
// thrown out of an operation. One thread at a time; no locks.

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/conversion/ValueReaders.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/resultset/CursorHost.hpp"
#include "Interfaces/TROBIX/impl/resultset/FetchChunk.hpp"
#include "Interfaces/TROBIX/impl/resultset/FetchInfo.hpp"
#include "Interfaces/TROBIX/impl/resultset/RowSet.hpp"
#include "Interfaces/TROBIX/impl/resultset/StatementResultSet.hpp"

namespace TROBIX {

// Final: the handles and the statement reach it as itself, and their calls
// of its overrides then need no table.
class ResultSet final : public StatementResultSet, public Conversion::TranslatorItem {
 public:
  enum PositionState {
    POSITION_BEFORE_FIRST = 1,
    POSITION_INSIDE = 2,
    POSITION_AFTER_LAST = 3,
    POSITION_NOT_AVAILABLE = 4,
  };
  // The layout of the rows a value was read from last.
  enum RecordFormat {
    ROW_WISE = 1,
    DIRECT_RECORD_COLUMN_WISE = 2,
    DIRECT_RECORD_ROW_WISE = 3,
  };
  // The statement's default fetch size, fitted to the packet size.
  static constexpr std::int64_t DEFAULT_FETCHSIZE = 32767;

  struct Settings {
    TROBIX_Statement::ResultSetType type = TROBIX_Statement::FORWARD_ONLY;
    HoldabilityType holdability = CURSOR_HOLD_OVER_COMMIT;
    std::int64_t fetchsize = DEFAULT_FETCHSIZE;
    std::int64_t maxrows = 0;            // the statement's row limit; 0: none
    std::int64_t transactioncount = 0;   // the connection's count after the execute
  };

  // Takes over `fetchinfo` and `firstchunk` (both from `allocator`, the
  // chunk null for an empty result) even when it throws. `host` and
  // `counters` must outlive it. Raises viz::bad_alloc.
  ResultSet(CursorHost& host, FetchCounters& counters, viz::allocator& allocator, FetchInfo* fetchinfo,
            FetchChunk* firstchunk, const Settings& settings, bool empty, bool cursorclosed);
  ResultSet(const ResultSet&) = delete;
  ResultSet& operator=(const ResultSet&) = delete;
  // Frees what it owns; sends nothing (the server cursor stays open).
  ~ResultSet() override;
  // Takes over `host` (from the result set's allocator, destroyed through
  // its virtual destructor after everything else): for a host made for
  // this result set alone.
  void adoptHost(CursorHost* host) { m_ownedhost = host; }
  // The same object for the next cursor of the same statement: as if made
  // anew from `handover` and `settings` (bindings, row-set size, errors and
  // position as a new result set has them), keeping the blocks it has:
  // error locks, row status, fetch information and the chunk with its
  // buffer when large enough. Only a closed result set that reusable()
  // reopens. Takes the handover's translators; raises viz::bad_alloc and
  // the chunk's errors for rows that do not hold up, having freed what it
  // took over; the result set is then fit only to be destroyed.
  void reopen(const ResultSetHandover& handover, const Settings& settings);
  // Closed, its host its own, and without LOB columns, whose handles may
  // still be out with the caller.
  bool reusable() const override;
  Conversion::TranslatorCollection* spareTranslators() const override;

  // ---- TranslatorItem ----
  Error& getError() override { return m_error; }
  viz::allocator& getAllocator() const override { return m_allocator; }
  Runtime* getTraceRuntime() const final { return &m_runtime; }
  int getDataFormatVersion() const override { return m_host.getDataFormatVersion(); }
  bool getSpatialSupport() const override { return m_host.getSpatialSupport(); }
  bool getChopBlanks() const override { return m_host.getChopBlanks(); }
  bool getChopBlanksInput() const override { return m_host.getChopBlanksInput(); }
  bool getSpaceOption() const override { return m_host.getSpaceOption(); }
  bool getKuvoTimeFormat() const override { return m_host.getKuvoTimeFormat(); }
  bool getDisableKuvoTime() const override { return m_host.getDisableKuvoTime(); }
  char getDecimalSeparator() const override { return m_host.getDecimalSeparator(); }
  int getClientSqlMode() const override { return m_host.getClientSqlMode(); }
  // LOB handles of the rows are the row set's.
  LOBOwner* getLOBItem() override { return m_rowset.getLOBItem(); }

  Error& error() { return m_error; }
  // The connection was reconnected under the result set: it is unusable.
  void onReconnect() { m_reconnected = true; }

  // ---- Life ----
  // The caller's close: a second call records 65 "Result set is closed".
  // TROBIX_NOT_OK when an error was recorded (the result set is closed
  // all the same, unless the connection was gone or it was closed before).
  TROBIX_Retcode close() override;
  // The statement's close: silent when already closed.
  void drop() override;
  bool isClosed() const override { return m_closed; }
  // Takes over the bindings, binding type and row-set size of `previous`
  // (the statement's result before this one); errors go to `error`.
  TROBIX_Retcode copyBindInformation(StatementResultSet& previous, Error& error) override;
  Conversion::Translator* getColumnTranslator(unsigned column) const override {
    return m_fetchinfo == nullptr ? nullptr : m_fetchinfo->getColumnTranslator(column);
  }

  // ---- Fetch size and rows ----
  TROBIX_Retcode setFetchSize(std::int64_t fetchsize);
  std::int64_t getFetchSize() const { return m_fetchsize; }
  bool isRowsInResultSetKnown() const { return m_rowsinresultset != -1; }
  std::int64_t getRowsInResultSet() const { return m_rowsinresultset; }
  // Asking the server for the number of rows is not offered: records
  // error 2 and returns TROBIX_NOT_OK.
  TROBIX_Retcode getRowsInResult();

  // ---- Navigation ----
  TROBIX_Retcode next();
  TROBIX_Retcode previous();
  TROBIX_Retcode first();
  TROBIX_Retcode last();
  TROBIX_Retcode absolute(std::int64_t row);
  TROBIX_Retcode relative(std::int64_t relativePos);
  TROBIX_Retcode beforeFirst();
  TROBIX_Retcode afterLast();
  // True when next() would find its row, or the end, among the rows at
  // hand and so send nothing; false when it may fetch (or moves by row
  // sets of several rows, which this does not follow).
  bool nextRowAtHand() const;
  // next() where nextRowAtHand is true and the result has no LOB column,
  // found out once: `moved` tells whether it moved (and the code is
  // next's); otherwise nothing was done.
  TROBIX_Retcode nextAtHand(bool& moved);
  // What getResultSetMetaData answers right after a nextAtHand that moved
  // to a row (code TROBIX_OK): that move found the result set open and
  // valid and left its error list empty, which nothing since has changed.
  // Its own class, whose answers the caller's compiler sees.
  const FetchInfo* describedAtRow();
  // Its rows' reader, for a read in the frame of a move (TROBIX_RowView).
  RowSet& rowSet() { return m_rowset; }
  // The current row number; 0 off the rows or on failure.
  std::int64_t getRowNumber();
  // Rows per row set (at least 1): -10513 for 0.
  TROBIX_Retcode setRowSetSize(std::uint32_t rowsetsize);
  std::uint32_t getRowSetSize() const { return m_rowsetsize; }
  // What a caller asks of the result: the row-set size and the rows known
  // so far, or 0 with the error of a result that is no longer valid.
  std::uint32_t queryRowSetSize();
  std::int64_t queryResultCount();

  // ---- Values ----
  // Converts column `column` (1-based) of the current row into the host
  // buffer through the row set (see RowSet::getObject), with the row set's
  // errors copied to this list on any result but TROBIX_OK. Repeated calls
  // on the same column read a long value on in pieces; any move or another
  // column starts again at its beginning, `startpos` at that position.
  TROBIX_Retcode getObject(std::int32_t column, void* buffer, TROBIX_Length bufferlength, TROBIX_HostType hosttype,
                           TROBIX_Length* indicator, bool terminate, TROBIX_Length* startpos = nullptr);
  // The row set; null (error listed) when the result set is closed or its
  // connection has no session.
  RowSet* getRowSet();
  // The number of the current row in the whole result: the current chunk's
  // row, else the start of the row set.
  std::int64_t getDefaultRow() const;
  // Converts column `column` of the current row from read position
  // `readoffset` on and moves that position past what was delivered.
  // Position errors go to this list; conversion errors to `error`, with
  // `citem` as the conversion's item.
  TROBIX_Retcode readAndConvertValue(std::int32_t column, TROBIX_Length& readoffset, TROBIX_HostType hosttype,
                                     void* buffer, TROBIX_Length bufferlength, TROBIX_Length* indicator,
                                     bool terminate, Conversion::TranslatorItem& citem, Error& error);
  std::uint32_t getColumnCount() const { return m_fetchinfo == nullptr ? 0 : m_fetchinfo->getColumnCount(); }
  const ResultSetID& getResultSetID() const override;
  // Null after clearing the error when closed or invalid.
  const ResultSetMetaData* getResultSetMetaData();

  // ---- Bound columns and row sets ----
  // Binds 1-based `column` to host memory: an array of elements (column-wise
  // binding) or a field of the first record (row-wise binding, see
  // setBindingType). `indicator` may be null when `data` is not. A host type
  // without a fixed element size strides by `length`, which must then be
  // above 0, so rows never land outside the caller's arrays.
  TROBIX_Retcode bindColumn(std::uint32_t column, TROBIX_HostType hosttype, void* data, TROBIX_Length* indicator,
                            TROBIX_Length length, bool terminate);
  // The same with a read position; a fill refuses a position other than 1
  // for a column that is not a LOB.
  TROBIX_Retcode bindColumn(std::uint32_t column, TROBIX_HostType hosttype, void* data, TROBIX_Length* indicator,
                            TROBIX_Length* posindicator, TROBIX_Length length, bool terminate);
  // 0: column-wise; otherwise the byte size of one row record.
  TROBIX_Retcode setBindingType(std::uint64_t size);
  TROBIX_Retcode clearColumns();
  // Fills the bound columns with the rows of the current row set (up to
  // the row-set size, fetching further chunks as needed). Each row gets its
  // own status; a failing row does not stop the others and the call then
  // returns TROBIX_NOT_OK (TROBIX_OVERFLOW, TROBIX_DATA_TRUNC when those
  // were the worst). TROBIX_NO_DATA_FOUND keeps "Row not found" listed.
  TROBIX_Retcode fetch();
  // One status per row of the last fetch (TROBIX_Retcode values).
  const std::int32_t* getRowStatus();
  // The rows the last fetch placed into the bound columns.
  std::uint32_t getFetchedRows() const;
  RecordFormat getRecordFormat() const { return m_recordFormat; }

  // Converts a value of `translator` (`size` encoded bytes at `data`, laid
  // out as `layout`) into a host variable through the output converters;
  // conversion exceptions become entries of `error` and codes. Output
  // parameters use it too, so that a value reads alike in a column and as
  // a parameter. `delivered`, when given, receives what the conversion
  // reports of a read in pieces (ConversionOptions::delivered).
  static TROBIX_Retcode convertWith(const Conversion::Translator& translator, std::int32_t column,
                                    const unsigned char* data, std::size_t size, TROBIX_HostType hosttype,
                                    void* buffer, TROBIX_Length bufferlength, TROBIX_Length* indicator,
                                    bool terminate, bool chopBlanks, TROBIX_Length readoffset,
                                    TROBIX_Length rowoffset, Conversion::TranslatorItem& citem, Error& error,
                                    RecordFormat layout, TROBIX_Length* delivered);
  // Writes the terminator of a NULL read as terminated text (rc, indicator
  // and terminate those of the read).
  static void terminateNull(TROBIX_Retcode rc, TROBIX_HostType hosttype, void* buffer, TROBIX_Length bufferlength,
                            const TROBIX_Length* indicator, bool terminate);
  // Moves `readoffset` past what a conversion of `translator`'s value that
  // answered `rc` (TROBIX_OK or TROBIX_DATA_TRUNC) delivered into the host
  // variable, as convertWith's caller had it; `delivered` is what the
  // conversion reported. Output parameters read in pieces move alike.
  static void advanceReadOffset(const Conversion::Translator& translator, TROBIX_Retcode rc,
                                TROBIX_HostType hosttype, void* buffer, TROBIX_Length bufferlength,
                                TROBIX_Length* indicator, bool terminate, TROBIX_Length delivered,
                                TROBIX_Length& readoffset);
  // Microseconds the server spent on the fetches of further rows, summed;
  // -1 once the server reported a time as unknown. 0 (with the error
  // listed) when the result set is not valid.
  std::int64_t getServerProcessingTime();

  // ---- Internals, exposed for the row set and for tests ----
  PositionState getPositionState() const { return m_positionstate; }
  std::int64_t getInternalRowNumber() const;
  const FetchChunk* getCurrentChunk() const { return m_currentchunk; }
  bool isCursorClosed() const { return m_cursorclosed; }
  // The result has no (more) rows: so created, or told by the server.
  bool isEmpty() const { return m_empty; }

 private:
  friend class RowSet;

  // What a read of one column of the current row does besides converting.
  // A row read spares both on columns where they cannot matter: the walker
  // stays on the row from one column to the next, and the read position of
  // a column is dropped when a different column is read after it.
  struct ValueReadSteps {
    bool position;  // put the walker on the current row first
    bool advance;   // move the read position past a whole delivered value
  };
  static constexpr ValueReadSteps kEveryStep = {true, true};
  // The tail of a read of a classic row's value, the same for getObject and
  // the row read: the value of `translator`'s column at `data` (`size`
  // encoded bytes) into the host variable, by `reader` (null: none) where
  // it takes the value and by convertWith otherwise, then the read position
  // moved as `advance` asks (a cut value always moves it). `byReader` tells
  // whether the reader took the value, which records nothing.
  static TROBIX_Retcode convertRowWiseValue(const Conversion::Translator& translator,
                                            Conversion::ValueReader reader, std::int32_t column,
                                            const unsigned char* data, std::size_t size, TROBIX_HostType hosttype,
                                            void* buffer, TROBIX_Length bufferlength, TROBIX_Length* indicator,
                                            bool terminate, bool chopBlanks, TROBIX_Length& readoffset,
                                            Conversion::TranslatorItem& citem, Error& error, bool advance,
                                            bool& byReader) {
    // The readers take first reads only: a later piece knows its position.
    // Inline, so that a row read hands them its columns without a call.
    TROBIX_Length moved = 0;
    byReader = reader != nullptr && readoffset == 1 &&
               reader(data, size, {buffer, bufferlength, indicator, terminate, chopBlanks}, moved);
    if (!byReader) {
      return convertRowWiseGenerally(translator, column, data, size, hosttype, buffer, bufferlength, indicator,
                                     terminate, chopBlanks, readoffset, citem, error, advance);
    }
    if (advance) readoffset += moved;
    return TROBIX_OK;
  }
  // convertRowWiseValue without a reader.
  static TROBIX_Retcode convertRowWiseGenerally(const Conversion::Translator& translator, std::int32_t column,
                                                const unsigned char* data, std::size_t size,
                                                TROBIX_HostType hosttype, void* buffer, TROBIX_Length bufferlength,
                                                TROBIX_Length* indicator, bool terminate, bool chopBlanks,
                                                TROBIX_Length& readoffset, Conversion::TranslatorItem& citem,
                                                Error& error, bool advance);
  // advanceReadOffset where a read that answered `rc` moves the position:
  // after a cut value always, after a whole one as `advance` asks.
  static void moveAfterRead(const Conversion::Translator& translator, TROBIX_Retcode rc, bool advance,
                            TROBIX_HostType hosttype, void* buffer, TROBIX_Length bufferlength,
                            TROBIX_Length* indicator, bool terminate, TROBIX_Length delivered,
                            TROBIX_Length& readoffset) {
    if ((rc == TROBIX_OK && advance) || rc == TROBIX_DATA_TRUNC) {
      advanceReadOffset(translator, rc, hosttype, buffer, bufferlength, indicator, terminate, delivered, readoffset);
    }
  }
  // readAndConvertValue for a caller that has the column's translator. A
  // cut value (TROBIX_DATA_TRUNC) always moves the read position, so that
  // the rest can be read where the read stopped.
  TROBIX_Retcode readAndConvertValue(const Conversion::Translator& translator, std::int32_t column,
                                     TROBIX_Length& readoffset, TROBIX_HostType hosttype, void* buffer,
                                     TROBIX_Length bufferlength, TROBIX_Length* indicator, bool terminate,
                                     Conversion::TranslatorItem& citem, Error& error, ValueReadSteps steps);
  // The SQL trace stream, null while that trace is off.
  TraceOStream* sqlTrace() const;
  // The heading line of an operation: `tag`, cursor name, id, address, time.
  void traceCursorLine(TraceOStream& os, const char* tag) const;
  // A move's heading line; `argument` follows a tag ending in "(". Tested
  // here: every move asks, and tracing is mostly off.
  void traceMove(const char* tag, std::int64_t argument = 0) const {
    if (isTraceEnabled()) traceMoveLine(tag, argument);
  }
  void traceMoveLine(const char* tag, std::int64_t argument) const;
  // The fetch size fitted to `packetsize`, the host's packet size.
  void limitFetchSize(std::uint64_t packetsize);
  void setRowsInResultSet(std::int64_t rows);
  void updateRowsInResultSet();
  TROBIX_Retcode setCurrentFetchChunk(FetchChunk* chunk);
  // Makes `chunk` (not null) current, the position state inside it; the row
  // count, when it completes it, is told to the chunk.
  void placeFetchChunk(FetchChunk* chunk);
  void clearCurrentFetchChunk();
  void forceFetchCommand();
  bool chunkUsable() const {
    return m_currentchunkvalid && m_positionstateofchunk == POSITION_INSIDE && m_currentchunk != nullptr;
  }
  std::int64_t requestFetchSize() const;
  void rowNotFound();
  // The close of close and drop; true when it sent the server a close
  // request, whose failure is then listed.
  bool closeCommon();
  // Puts the state as a new result set has it over `fetchinfo` and
  // `firstchunk` (taken over; the chunk null for an empty result);
  // `packetsize` is the host's, read for this start.
  void start(const Settings& settings, FetchInfo* fetchinfo, FetchChunk* firstchunk, bool empty, bool cursorclosed,
             std::uint64_t packetsize);
  void destroyOwned() noexcept;

  TROBIX_Retcode assertNotClosed();
  TROBIX_Retcode assertValid();
  TROBIX_Retcode assertNotForwardOnly();
  TROBIX_Retcode assertPositionInside();

  // Execute layer.
  // What a move on by `step` rows does, decided once for the move itself
  // (executeFetchNext) and for nextRowAtHand.
  enum NextMove {
    NEXT_AT_HAND,           // the current chunk holds the target row
    NEXT_TO_FIRST_AT_HAND,  // before the first row, and the chunk holds row 1
    NEXT_ENDS,              // the result ends before the target: after the last row
    NEXT_STAYS_OFF,         // already off the rows: no row, no move
    NEXT_FETCH_FIRST,
    NEXT_FETCH_CHUNK,
    NEXT_FETCH_ABSOLUTE,
  };
  // The move, and for NEXT_TO_FIRST_AT_HAND the chunk offset of row 1,
  // found once for the plan and the move.
  struct NextPlan {
    NextMove move;
    std::int64_t offset;
  };
  NextPlan planNext(std::int64_t step) const;
  // Whether next() stays among the rows at hand (nextRowAtHand); `planned`
  // tells whether `plan` holds the plan it follows then (not for a result
  // set that only reports it is no longer usable).
  bool nextStaysAtHand(NextPlan& plan, bool& planned) const;
  // next(), following `planned` (planNext(1) made just before) where given.
  TROBIX_Retcode moveNext(const NextPlan* planned);
  // Moves on by `step` rows (the row-set size the cursor is on), following
  // `planned` (planNext(step) made just before) where given.
  TROBIX_Retcode executeFetchNext(std::int64_t step, const NextPlan* planned = nullptr);
  // executeFetchNext's move by `plan` (NEXT_AT_HAND or NEXT_TO_FIRST_AT_HAND).
  TROBIX_Retcode followAtHand(const NextPlan& plan, std::int64_t step);
  TROBIX_Retcode executeFetchFirst();
  TROBIX_Retcode executeFetchAbsolute(std::int64_t row);
  TROBIX_Retcode executeFetchRelative(std::int64_t relativePos);
  TROBIX_Retcode executeFetchPrevious();
  TROBIX_Retcode executeFetchLast();
  // Fetch layer.
  enum FetchKind { FETCH_FIRST, FETCH_NEXT_CHUNK, FETCH_ABSOLUTE };
  TROBIX_Retcode fetchFirst();
  TROBIX_Retcode fetchNextChunk();
  TROBIX_Retcode fetchAbsolute(std::int64_t row);
  TROBIX_Retcode fetchChunk(FetchKind kind, std::int64_t window);
  void addServerProcessingTime(Communication::Protocol::ReplyPacket& reply);
  // Ends a public move: the row-set start follows a successful move.
  TROBIX_Retcode endMove(TROBIX_Retcode rc);
  void startMove();
  TROBIX_Retcode forwardOnlyRelative(std::int64_t target);

  // convertWith with this result set's blank chopping.
  TROBIX_Retcode convertValue(const Conversion::Translator& translator, std::int32_t column,
                              const unsigned char* data, std::size_t size, TROBIX_HostType hosttype,
                              void* buffer, TROBIX_Length bufferlength, TROBIX_Length* indicator, bool terminate,
                              TROBIX_Length readoffset, TROBIX_Length rowoffset, Conversion::TranslatorItem& citem,
                              Error& error, RecordFormat layout = ROW_WISE, TROBIX_Length* delivered = nullptr);
  // The same for the current chunk row of a columnar or row-slot chunk:
  // NULL sets the indicator to -1; LOB columns and types the layout does
  // not carry record error 8; data that do not hold up record -10905.
  TROBIX_Retcode convertImageValue(const Conversion::Translator& translator, std::int32_t column,
                                   TROBIX_HostType hosttype, void* buffer, TROBIX_Length bufferlength,
                                   TROBIX_Length* indicator, bool terminate, TROBIX_Length readoffset,
                                   TROBIX_Length rowoffset, Conversion::TranslatorItem& citem, Error& error,
                                   TROBIX_Length* delivered = nullptr);
  // The element stride of `parameter` in the current binding; 0 or less
  // when it has none.
  TROBIX_Length strideOf(const Parameter& parameter) const;
  // Fills row-set rows [startrow, startrow + count) from the chunk's rows
  // at its current offset on.
  TROBIX_Retcode fillRowsWithData(std::int64_t startrow, std::int32_t count);
  // One value of one row into its binding; `rowoffset` is the row-set row.
  TROBIX_Retcode fillValue(const Conversion::Translator& translator, const Parameter& parameter,
                           std::int32_t column, TROBIX_Length rowoffset);

  CursorHost& m_host;
  // The host's runtime, which is the same for the host's life: every
  // exported call finds it for its trace refresh.
  Runtime& m_runtime;
  FetchCounters& m_counters;
  viz::allocator& m_allocator;
  Error m_error;
  TROBIX_Statement::ResultSetType m_type;
  HoldabilityType m_holdability;
  std::int64_t m_transactioncount;
  std::int64_t m_maxrows;
  bool m_empty;
  std::int64_t m_fetchsize;
  std::int64_t m_safe_fetchsize;
  std::uint32_t m_rowsetsize;
  std::uint32_t m_rowsetsize_old;
  std::int64_t m_rowsetstartrow;
  std::int64_t m_rowsinresultset;
  std::int64_t m_largestknownabspos;
  bool m_closed;
  bool m_cursorclosed;
  bool m_reconnected;
  PositionState m_positionstate;
  PositionState m_positionstateofchunk;
  FetchInfo* m_fetchinfo = nullptr;
  bool m_currentchunkvalid;
  FetchChunk* m_currentchunk = nullptr;
  // What a close keeps for reopen: the fetch information and the current
  // chunk, out of the readers' reach; owned.
  FetchInfo* m_sparefetchinfo = nullptr;
  FetchChunk* m_sparechunk = nullptr;
  bool m_fetcherror;
  std::int64_t m_serverProcessingTime = 0;
  CursorHost* m_ownedhost = nullptr;
  viz::vector<Parameter> m_parameters;  // entry i - 1 binds column i
  std::uint64_t m_binding_type;
  viz::vector<std::int32_t> m_rowstatus;
  std::uint32_t m_fetchedrows;
  RowSet m_rowset;
  RecordFormat m_recordFormat = ROW_WISE;
};

// A result set's runtime for its calls' trace, found without a virtual call.
inline Runtime* traceRuntimeOf(const ResultSet* resultset) { return resultset->getTraceRuntime(); }

}  // namespace TROBIX
