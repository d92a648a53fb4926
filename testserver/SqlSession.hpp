#pragma once
// The SQL side of one logged-on session: its own SQLite connection (or the
// one of a distributed transaction it joined), the transaction state, and
// the replies to the statement requests it serves. One thread at a time
// (the session's); each request holds the mutex of the connection it runs on.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ImageLayouts.hpp"
#include "ItabLines.hpp"
#include "Partitions.hpp"
#include "Lobs.hpp"
#include "Parameters.hpp"
#include "Procedures.hpp"
#include "Replies.hpp"
#include "SqlErrors.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "Types.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace TestServer {

class Database;
class XaRegistry;
struct SharedConnection;

// The function code of a statement by its first keyword.
int functionCodeOf(const std::string& sql);

struct SessionSettings {
  int dataFormatLevel = 7;
  std::string schema = "SYSTEM";
  BooleanNull booleanNull = BooleanNull::One;
  // Replies stay below this many bytes.
  std::size_t packetSize = 1u << 20;
  // Rows of a first chunk when the request names no fetch size.
  int defaultFetchSize = 32;
  // The volumes of tables held on several volumes, by table name.
  std::map<std::string, std::vector<std::uint32_t>> tableLocations;
  // The token registry of the server's volumes; null: no XA requests.
  XaRegistry* xa = nullptr;
  // The row layouts the client announced and how images are written.
  LayoutSettings layouts;
  // Procedures besides the built-in ones.
  std::vector<Procedure> procedures;
  // Partitioned tables by name, the ledger their rows are counted in (null:
  // not counted) and the id of the session's volume.
  std::map<std::string, PartitionedTable> partitionedTables;
  PartitionLedger* partitionLedger = nullptr;
  std::uint32_t volume = 0;
  // The most bytes of a LOB value its row brings (0: none).
  std::size_t lobInlineSize = 1024;
  // LOB values of at least this many bytes written through WriteLOB into a
  // LOB column stay in the server's bank, the row keeping a reference that
  // SQL sees instead of the value (0: every value goes into SQLite).
  std::size_t lobBankMinimum = 0;
};

class SqlSession {
 public:
  SqlSession(const Database& database, const SessionSettings& settings);
  // Closing rolls back what was not committed, unless the transaction is
  // one the session joined.
  ~SqlSession();
  SqlSession(const SqlSession&) = delete;
  SqlSession& operator=(const SqlSession&) = delete;

  // The reply to a request of message type `messageType`; false when this
  // class does not serve that type. `request` has been validated.
  bool reply(int messageType, const Bytes& request, std::uint64_t sessionId, Bytes& out);
  // The hooks for the replies that follow.
  void setHooks(const Hooks& hooks) { m_hooks = hooks; }
  // The flag another thread sets to cancel the request being answered:
  // the statement stops at its next step, its transaction is rolled back
  // and the reply is error 139. It outlives the session.
  void setCancelFlag(const std::atomic<bool>* flag) { m_cancel = flag; }
  // The most bytes of rows read ahead at once (a join's or a later
  // statement's), which the heap may keep once they are gone.
  std::size_t mostReadAhead() const { return m_mostReadAhead; }
  // False when the session could not open its connection to the database
  // (descriptors or memory used up); it must not serve then.
  bool usable() const { return m_db != nullptr; }
  // The reply to a request cancelled before it ran: the open transaction
  // is rolled back, as after a statement stopped while it ran.
  Bytes cancelled(const Bytes& request, std::uint64_t sessionId);

 private:
  struct Cursor;
  struct Prepared;
  Bytes prepare(const Bytes& request, std::uint64_t sessionId);
  Bytes execute(const Bytes& request, std::uint64_t sessionId);
  Bytes dropStatement(const Bytes& request, std::uint64_t sessionId);
  // The prepare reply of a procedure call, or its refusal.
  Bytes prepareCall(const Bytes& request, std::uint64_t sessionId, std::unique_ptr<Prepared> prepared);
  // Runs a prepared procedure call: its output values in an
  // output-parameters part.
  Bytes call(const Prepared& prepared, const Bytes& request, std::uint64_t sessionId);
  void addTableLocation(Communication::Protocol::ReplySegment& segment, const std::string& sql) const;
  void addResultMetadata(Communication::Protocol::ReplySegment& segment, sqlite3_stmt* statement,
                         const std::vector<ColumnType>& types);
  // The refusal of a statement with a result column whose name (label,
  // column, table) does not fit the one-byte length the metadata gives it;
  // empty when all fit.
  static std::string tooLongColumnName(sqlite3_stmt* statement);
  // Commits under autocommit, or flags the first write of the transaction.
  // `errorsAdded`: the reply's error part went out already.
  bool finishWrite(Communication::Protocol::ReplySegment& segment, bool autocommit, bool errorsAdded = false);
  // Ends the open transaction, if any, with a commit.
  bool commitOpenTransaction();
  // The reply of `reply` once the session's connection is locked.
  bool answer(int messageType, const Bytes& request, std::uint64_t sessionId, Bytes& out);
  // One error part with `entries` (texts in CESU-8) and the warning of the
  // hook; none when both are absent.
  void addErrorEntries(Communication::Protocol::ReplySegment& segment, const std::vector<ErrorEntry>& entries);
  Bytes executeDirect(const Bytes& request, std::uint64_t sessionId);
  // A BatchPrepare request (SqlSessionBatch.cpp): each segment's text
  // prepared (part 62) or executed (part 63) as a request of its own, the
  // replies' segments in one packet in the same order.
  Bytes batchPrepare(const Bytes& request, std::uint64_t sessionId);
  // The reply to a SELECT prepared in `statement` (taken over), with the
  // column types of its Prepare reply when given (brought up to date when
  // its tables changed); with `outputs`, the reply of a call that returns
  // those output values beside its rows.
  Bytes query(sqlite3_stmt* statement, int code, const Bytes& request, std::uint64_t sessionId,
              std::vector<ColumnType>* types = nullptr, const Bytes* outputs = nullptr);
  // An output-parameters part of one row of encoded values; none for no
  // values. False when they do not fit the reply.
  bool addOutputParameters(Communication::Protocol::ReplySegment& segment, const Bytes& outputs);
  // Declared types, else the type of the current row's value (`onRow`).
  std::vector<ColumnType> columnTypesOf(sqlite3_stmt* statement, bool onRow) const;
  Bytes fetch(int messageType, const Bytes& request, std::uint64_t sessionId);
  Bytes closeResultSet(const Bytes& request, std::uint64_t sessionId);
  // Appends up to `rows` rows of the cursor as a result-set part, from row
  // `start` (0-based; -1: where the cursor stands; -2: none) of a scrollable
  // cursor; false with `error` when a value does not fit its column. Closes
  // a forward-only cursor whose last row went out.
  bool addChunk(ReplyWriter& writer, std::uint64_t id, int rows, std::string& error, std::int64_t start = -1);
  void addScrollChunk(Communication::Protocol::ResultSetPart& part, Cursor& cursor, std::int64_t start, int rows);
  // Whether `rows` rows, the last of `next` classic bytes, still fit the
  // part once rewritten into the cursor's layout.
  bool fitsLayout(const Communication::Protocol::ResultSetPart& part, const Cursor& cursor, std::size_t next,
                  int rows) const;
  // Writes the values of the cursor's current row.
  bool encodeRow(Cursor& cursor, RowOut& out, std::string& error);
  // Steps the cursor to its next row and encodes it as its look-ahead, or,
  // given a part, straight into the part where it fits (*inPart then).
  bool advance(Cursor& cursor, std::string& error, Communication::Protocol::ResultSetPart* part = nullptr,
               bool* inPart = nullptr);
  Bytes endTransaction(bool commit, const Bytes& request, std::uint64_t sessionId);
  // The current connection, locked; a join whose transaction ended falls
  // back to the session's own connection first.
  std::unique_lock<std::mutex> lockCurrent();
  // The open transaction of the current connection ended.
  void transactionEnded();
  // Before the session changes connection (a join, the end of a joined
  // transaction): every open cursor reads the rest of its rows into memory
  // and lets its statement go, so that it goes on where it stood (under the
  // current connection's lock). With `budget`, false when the rows would
  // take more than that many bytes: the cursors stay on the connection, any
  // rows read so far waiting in their look-ahead, and none is cut.
  bool keepCursorsApart(std::size_t budget = SIZE_MAX);
  // Reads the rest of `cursor`'s rows into memory, or as many as `budget`
  // (bytes, taken from it) holds; false when it ran out first.
  bool drainCursor(Cursor& cursor, std::size_t& budget);
  // Reads the rest of every open forward cursor into memory and lets its
  // statement go, unless a write transaction is open: an open statement
  // keeps the connection's snapshot, and the session's next statement would
  // not see what other sessions committed since.
  void drainOpenCursors();
  // Internal tables (SqlSessionItab.cpp).
  struct ItabStatement {
    const std::string* sql = nullptr;
    int code = 0;
    const std::vector<ColumnType>* parameters = nullptr;
  };
  // The prepared statement `id`; false when there is none.
  bool itabStatementOf(std::uint64_t id, ItabStatement& out) const;
  struct ItabInsert;
  struct ItabCursor;
  struct ItabState;
  ItabState& itabState();
  Bytes itabExecute(const Bytes& request, std::uint64_t sessionId);
  Bytes itabInsertNext(const Bytes& request, std::uint64_t sessionId);
  Bytes itabFetchNext(const Bytes& request, std::uint64_t sessionId);
  Bytes itabApply(const ItabStatement& prepared, ItabInsert& insert, const Bytes& request, std::uint64_t sessionId);
  // Runs the query with its parameter values and answers the first chunk.
  Bytes itabQuery(std::shared_ptr<ItabCursor> cursor, const std::vector<ParamValue>& values, const Bytes& request,
                  std::uint64_t sessionId);
  Bytes itabChunkReply(ItabCursor& cursor, std::uint64_t id, const Bytes& request, std::uint64_t sessionId);
  void closeItabCursor(std::uint64_t id);
  // The Kuvo dialogues of a procedure call (SqlSessionKuvo.cpp): false
  // when the call `id` opens none, else `reply` is the first step's.
  struct KuvoState;
  bool kuvoCall(const Procedure& procedure, std::uint64_t id, const Bytes& request, std::uint64_t sessionId,
                Bytes& reply);
  // KuvoStream and ExecQidNextItab messages.
  Bytes kuvoStream(const Bytes& request, std::uint64_t sessionId);
  Bytes itabNextParameterChunk(const Bytes& request, std::uint64_t sessionId);
  // Applies the chunk of a request to the table parameter's INSERT `sql`
  // (`first`: a new table); the reply counts the rows as for an INSERT and
  // names the call it answers.
  Bytes itabParameterChunk(const std::string& sql, const std::vector<ColumnType>& types, std::uint64_t id,
                           const ItabTable* table, const Bytes& request, std::uint64_t sessionId);
  Bytes xaStart(const Bytes& request, std::uint64_t sessionId);
  Bytes xaJoin(const Bytes& request, std::uint64_t sessionId);
  Bytes failure(const Bytes& request, std::uint64_t sessionId, int rc);
  // An Execute whose LOB values go on in WriteLOB requests: `statement`
  // (taken over) runs once the last of them is complete. The reply names a
  // locator per unfinished LOB in parameter order.
  struct PendingLobWrite {
    sqlite3_stmt* statement = nullptr;
    int code = 0;
    bool autocommit = false;
    std::vector<ParamValue> values;
    struct Open {
      unsigned char locator[8];
      std::size_t parameter;
      int column;  // the type code of its column
      bool finished;
    };
    std::vector<Open> open;
    // An Execute of many rows: the counts and errors of the rows before the
    // waiting one, reported with the last WriteLOB reply (unless the hook
    // reported them with the Execute).
    bool many = false;
    std::vector<int> earlier;
    std::vector<ErrorEntry> rowErrors;
    // An internal-table query that runs with the last piece instead.
    std::shared_ptr<ItabCursor> itabQuery;
    ~PendingLobWrite();
  };
  Bytes startLobWrite(sqlite3_stmt* statement, int code, std::vector<ParamValue> values,
                      const std::vector<ParamValue>& row, const std::vector<ColumnType>& types, bool autocommit,
                      const Bytes& request, std::uint64_t sessionId, bool many = false, std::vector<int> earlier = {},
                      std::vector<ErrorEntry> rowErrors = {});
  Bytes writeLob(const Bytes& request, std::uint64_t sessionId);
  // The statements of the ended transaction that still waited for LOB data
  // are gone with their locators; those under autocommit are transactions
  // of their own and wait on.
  void dropLobWritesOfTransaction();
  // Takes the client information a request carries: DEFERRED_LOB_WRITING
  // ("1", "yes" or "true" in any case) moves the rows affected of an
  // Execute whose LOB values go on from its reply to the last WriteLOB reply.
  void readClientInfo(const Bytes& request);
  // Begins the transaction when the client is not in autocommit.
  bool begin();
  // SQLite's progress handler: stops the running statement once the cancel
  // flag is set.
  static int stopWhenCancelled(void* self);
  // Rolls back the open transaction after a cancel; the 139 reply.
  Bytes cancelReply(const Bytes& request, std::uint64_t sessionId);
  void addStatementContext(Communication::Protocol::ReplySegment& segment);

  const SessionSettings m_settings;
  Hooks m_hooks;
  // An Execute request is being answered (for Hooks::executeWarning).
  bool m_answeringExecute = false;
  const std::atomic<bool>* m_cancel = nullptr;
  // The progress handler stopped a statement of the current request.
  bool m_interrupted = false;
  std::shared_ptr<SharedConnection> m_own;
  // The connection requests run on: m_own, or the one joined.
  std::shared_ptr<SharedConnection> m_current;
  sqlite3* m_db;  // m_current's
  bool m_joined = false;
  std::uint64_t m_joinedTransaction = 0;
  std::map<std::uint64_t, std::unique_ptr<Cursor>> m_cursors;
  std::uint64_t m_nextResultSetId = 1;
  Bytes m_replyBuffer;  // reused by the replies that carry rows
  std::map<std::uint64_t, std::unique_ptr<Prepared>> m_prepared;
  std::uint64_t m_nextStatementId = 1;
  bool m_wrote = false;
  // The most bytes of rows the session read ahead for its cursors at once.
  std::size_t m_mostReadAhead = 0;
  std::uint64_t m_sequence = 0;
  LobStore m_lobs;
  bool m_deferredLobWriting = false;
  LobBank& m_bank;  // the server's, for the large values written
  // Destroyed first: their statements belong to the connection. One per
  // statement whose LOB values go on, as each keeps its locators until it
  // is complete or its transaction ends; the latest started last.
  std::vector<std::unique_ptr<PendingLobWrite>> m_lobWrites;
  // Destroyed before the connection its statements run on.
  std::shared_ptr<ItabState> m_itab;
  std::shared_ptr<KuvoState> m_kuvo;
};

}  // namespace TestServer
