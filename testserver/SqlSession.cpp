#include "SqlSession.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Database.hpp"
#include "Parameters.hpp"
#include "SqlErrors.hpp"
#include "Text.hpp"
#include "Xa.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace TestServer {

namespace P = Communication::Protocol;

namespace {

// Function codes of statements the server treats itself, with no
// transaction action.
const int kOwnStatement = -1;

// The words of `sql` in upper case, up to `count` of them.
std::string upperWords(const std::string& sql, std::size_t count, std::vector<std::string>& words) {
  std::string word;
  for (std::size_t i = 0; i <= sql.size(); ++i) {
    const char c = i < sql.size() ? sql[i] : ' ';
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
      if (words.size() == count) break;
    }
  }
  return words.empty() ? std::string() : words[0];
}

bool endsWithForUpdate(const std::string& sql) {
  std::vector<std::string> words;
  upperWords(sql, static_cast<std::size_t>(-1), words);
  return words.size() >= 2 && words[words.size() - 2] == "FOR" && words.back() == "UPDATE";
}

// The first segment of a validated request; the view only reads.
P::RequestSegment segmentOf(const Bytes& request) {
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(const_cast<unsigned char*>(request.data())));
  return packet.getFirstSegment();
}

Bytes commandOf(const Bytes& request) {
  P::Part part = segmentOf(request).FindPart(P::PartKind_Command);
  if (!part.isValid() || part.getReadData() == nullptr) return Bytes();
  return Bytes(part.getReadData(), part.getReadData() + part.getLength());
}

bool autocommitOf(const Bytes& request) {
  return segmentOf(request).isAutoCommit();
}

void addFlag(P::ReplySegment& segment, P::TransactionFlagEnum flag) {
  P::TransactionFlagPart part = segment.addTransactionFlagPart();
  if (part.addBoolOption(flag, true) == P::PI_OK) part.incrementArgumentCount();
  segment.ClosePart(part);
}

}  // namespace

int functionCodeOf(const std::string& sql) {
  std::vector<std::string> words;
  const std::string first = upperWords(sql, 4, words);
  if (first == "SELECT" || first == "WITH" || first == "VALUES")
    return endsWithForUpdate(sql) ? P::FunctionCode_SelectForUpdate : P::FunctionCode_Select;
  if (first == "INSERT" || first == "REPLACE") return P::FunctionCode_Insert;
  if (first == "UPDATE") return P::FunctionCode_Update;
  if (first == "DELETE") return P::FunctionCode_Delete;
  if (first == "COMMIT") return P::FunctionCode_Commit;
  if (first == "CALL") return P::FunctionCode_DBProcedureCall;
  if (first == "ROLLBACK") return P::FunctionCode_Rollback;
  if (first == "SET" && words.size() >= 2 && (words[1] == "SCHEMA" || words[1] == "TRANSACTION"))
    return kOwnStatement;
  return P::FunctionCode_DDL;
}

// An open forward-only cursor: the statement, its column types and one row
// of look-ahead, encoded.
struct SqlSession::Cursor {
  sqlite3_stmt* statement = nullptr;
  std::vector<ColumnType> types;
  std::vector<ValueCache> caches;  // one per column
  bool hasNext = false;
  Bytes next;
  // A scroll-insensitive cursor holds all its rows; `following` is the row
  // a FetchNext starts at, `current` the first row of the last chunk.
  bool scrollable = false;
  std::vector<Bytes> rows;
  std::int64_t following = 0;
  std::int64_t current = 0;
  int stepped = 1;  // rows stepped so far (the first by query)
  RowLayout layout = RowLayout::Classic;
  std::uint64_t id = 0;
  ~Cursor() { sqlite3_finalize(statement); }
};

SqlSession::SqlSession(const Database& database, const SessionSettings& settings)
    : m_settings(settings),
      m_own(std::make_shared<SharedConnection>(database.open())),
      m_current(m_own),
      m_db(m_own->db),
      m_lobs(settings.lobInlineSize, database.lobs()),
      m_bank(database.lobs()) {}

SqlSession::~SqlSession() {
  std::lock_guard<std::mutex> lock(m_current->mutex);
  // The cursors' statements belong to the current connection.
  m_cursors.clear();
  if (!m_joined && m_current->inTransaction) {
    // A lent connection lives on in the joined sessions: its transaction
    // ends here, as it would with the connection.
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    transactionEnded();
  }
}

std::unique_lock<std::mutex> SqlSession::lockCurrent() {
  std::unique_lock<std::mutex> lock(m_current->mutex);
  if (!m_joined || m_current->ended == m_joinedTransaction) return lock;
  m_cursors.clear();
  lock.unlock();
  m_current = m_own;
  m_db = m_own->db;
  m_joined = false;
  m_wrote = false;
  return std::unique_lock<std::mutex>(m_current->mutex);
}

void SqlSession::closeCursors() { m_cursors.clear(); }

void SqlSession::transactionEnded() {
  m_current->inTransaction = false;
  ++m_current->ended;
  m_wrote = false;
}

bool SqlSession::reply(int messageType, const Bytes& request, std::uint64_t sessionId, Bytes& out) {
  if (messageType == P::MessageType_XA_Join) {
    out = xaJoin(request, sessionId);
    return true;
  }
  const std::unique_lock<std::mutex> lock = lockCurrent();
  readClientInfo(request);
  switch (messageType) {
    case P::MessageType_XA_Start:
      out = xaStart(request, sessionId);
      return true;
    case P::MessageType_ExecuteDirect:
      out = executeDirect(request, sessionId);
      return true;
    case P::MessageType_Commit:
      out = endTransaction(true, request, sessionId);
      return true;
    case P::MessageType_Rollback:
      out = endTransaction(false, request, sessionId);
      return true;
    case P::MessageType_FetchNext:
    case P::MessageType_FetchFirst:
    case P::MessageType_FetchAbsolute:
    case P::MessageType_FetchRelative:
      out = fetch(messageType, request, sessionId);
      return true;
    case P::MessageType_CloseResultSet:
      out = closeResultSet(request, sessionId);
      return true;
    case P::MessageType_Prepare:
      out = prepare(request, sessionId);
      return true;
    case P::MessageType_BatchPrepare:
      out = batchPrepare(request, sessionId);
      return true;
    case P::MessageType_Execute:
      out = execute(request, sessionId);
      return true;
    case P::MessageType_DropStatementID:
      out = dropStatement(request, sessionId);
      return true;
    case P::MessageType_ReadLOB:
      out = m_lobs.readReply(request, sessionId, m_settings.packetSize, m_hooks.lobReplyFault);
      return true;
    case P::MessageType_FindLOB:
      out = m_lobs.findReply(request, sessionId);
      return true;
    case P::MessageType_WriteLOB:
      out = writeLob(request, sessionId);
      return true;
    case P::MessageType_ExecuteItab:
      out = itabExecute(request, sessionId);
      return true;
    case P::MessageType_InsertNextItab:
      out = itabInsertNext(request, sessionId);
      return true;
    case P::MessageType_FetchNextItab:
      out = itabFetchNext(request, sessionId);
      return true;
    case P::MessageType_KuvoStream:
      out = kuvoStream(request, sessionId);
      return true;
    case P::MessageType_ExecQidNextItab:
      out = itabNextParameterChunk(request, sessionId);
      return true;
    default:
      return false;
  }
}

void SqlSession::addStatementContext(P::ReplySegment& segment) {
  unsigned char info[8];
  ++m_sequence;
  for (int i = 0; i < 8; ++i) info[i] = static_cast<unsigned char>(m_sequence >> (8 * i));
  P::StatementContextPart part(segment.AddPart(P::PartKind_StatementContext));
  part.setStatementContextInfo(info, sizeof info);
  // A name too long for an option is a test's own error; it shows as a
  // reply without the option.
  if (!m_hooks.reportedSchema.empty() &&
      part.addStringOption(P::StatementContext_SchemaName, m_hooks.reportedSchema.data(),
                           static_cast<unsigned>(m_hooks.reportedSchema.size())) == P::PI_OK)
    part.setArgumentCount(part.getArgumentCount() + 1);
  segment.ClosePart(part);
}

Bytes SqlSession::failure(const Bytes& request, std::uint64_t sessionId, int rc) {
  const ErrorEntry e = sqliteError(m_db, rc);
  const std::string text = utf8ToCesu8(e.text);
  ReplyWriter writer(sessionId, requestPacketCount(request), text.size() + 512);
  writer.segment().addErrorPart(e.code, e.position, static_cast<unsigned>(text.size()), P::ErrorLevel_Error,
                                e.sqlState, reinterpret_cast<const unsigned char*>(text.data()));
  return writer.finish();
}

bool SqlSession::begin() {
  if (m_current->inTransaction) return true;
  if (sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  m_current->inTransaction = true;
  m_wrote = false;
  return true;
}

Bytes SqlSession::endTransaction(bool commit, const Bytes& request, std::uint64_t sessionId) {
  if (m_db == nullptr) return errorReply(sessionId, requestPacketCount(request), 2, "HY000", "no database");
  if (m_current->inTransaction) {
    const int rc = sqlite3_exec(m_db, commit ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return failure(request, sessionId, sqlite3_extended_errcode(m_db));
    transactionEnded();
  }
  m_lobs.clear();
  ReplyWriter writer(sessionId, requestPacketCount(request), 1024);
  writer.segment().SetFunctionCode(commit ? P::FunctionCode_Commit : P::FunctionCode_Rollback);
  addFlag(writer.segment(), commit ? P::TransactionFlag_Committed : P::TransactionFlag_RolledBack);
  addErrorEntries(writer.segment(), {});
  return writer.finish();
}

Bytes SqlSession::executeDirect(const Bytes& request, std::uint64_t sessionId) {
  const int packetCount = requestPacketCount(request);
  if (m_db == nullptr) return errorReply(sessionId, packetCount, 2, "HY000", "no database");
  const Bytes command = commandOf(request);
  std::string sql = cesu8ToUtf8(std::string(command.begin(), command.end()));
  const int code = functionCodeOf(sql);
  if (code == P::FunctionCode_DDL) sql = keepDecimalDigits(sql);
  if (code == P::FunctionCode_Commit || code == P::FunctionCode_Rollback)
    return endTransaction(code == P::FunctionCode_Commit, request, sessionId);
  if (code == kOwnStatement) {
    ReplyWriter writer(sessionId, packetCount, 1024);
    addErrorEntries(writer.segment(), {});
    addStatementContext(writer.segment());
    return writer.finish();
  }
  const bool autocommit = autocommitOf(request);
  if (!autocommit && !begin()) return failure(request, sessionId, sqlite3_extended_errcode(m_db));

  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
  if (rc == SQLITE_OK && statement == nullptr) {
    return errorReply(sessionId, packetCount, 257, "42000", "sql syntax error: empty statement");
  }
  if (rc == SQLITE_OK && (code == P::FunctionCode_Select || code == P::FunctionCode_SelectForUpdate))
    return query(statement, code, request, sessionId);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
  }
  if (rc != SQLITE_DONE && rc != SQLITE_OK) {
    const int extended = sqlite3_extended_errcode(m_db);
    Bytes reply = failure(request, sessionId, extended);
    sqlite3_finalize(statement);
    return reply;
  }
  sqlite3_finalize(statement);
  const int rows = code == P::FunctionCode_DDL ? 0 : sqlite3_changes(m_db);
  if (code == P::FunctionCode_DDL && !addColumnChecks(m_db))
    return failure(request, sessionId, sqlite3_extended_errcode(m_db));

  ReplyWriter writer(sessionId, packetCount, 1024);
  P::ReplySegment& segment = writer.segment();
  segment.SetFunctionCode(static_cast<P::FunctionCodeEnum>(code));
  P::RowsAffectedPart counts = segment.addRowsAffectedPart();
  counts.AddInt4(rows);
  counts.setArgumentCount(1);
  if (m_hooks.wrongRowsAffected) {
    counts.AddInt4(1);
    counts.setArgumentCount(2);
  }
  segment.ClosePart(counts);
  addStatementContext(segment);
  if (!finishWrite(segment, autocommit)) return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  return writer.finish();
}

void SqlSession::addErrorEntries(P::ReplySegment& segment, const std::vector<ErrorEntry>& entries) {
  static const char kWarning[] = "warning from the test server";
  if (entries.empty() && !m_hooks.warning) return;
  // Errors make it an error segment, which the rows' counts accompany.
  P::ErrorPart part = entries.empty() ? P::ErrorPart(segment.AddPart(P::PartKind_Error)) : segment.addErrorPart();
  for (const ErrorEntry& e : entries)
    part.addError(e.code, e.position, static_cast<unsigned>(e.text.size()), P::ErrorLevel_Error, e.sqlState,
                  reinterpret_cast<const unsigned char*>(e.text.data()));
  if (m_hooks.warning)
    part.addError(1347, 0, sizeof kWarning - 1, P::ErrorLevel_Warning, "01000",
                  reinterpret_cast<const unsigned char*>(kWarning));
  segment.ClosePart(part);
}

bool SqlSession::finishWrite(P::ReplySegment& segment, bool autocommit, bool errorsAdded) {
  if (!errorsAdded) addErrorEntries(segment, {});
  if (autocommit) {
    if (m_current->inTransaction) {
      if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
      transactionEnded();
    }
    addFlag(segment, P::TransactionFlag_Committed);
  } else if (!m_wrote) {
    // The client learns of the write transaction only from this flag.
    m_wrote = true;
    addFlag(segment, P::TransactionFlag_WriteTransactionStarted);
  }
  return true;
}

namespace {

// A failed row in a RowsAffected part.
const int kRowFailed = -3;

// The 8 bytes of an id part (result set or statement) of the request;
// false without one.
bool idOf(const Bytes& request, P::PartKindEnum kind, std::uint64_t& id) {
  P::Part part = segmentOf(request).FindPart(kind);
  if (!part.isValid() || part.getLength() < 8) return false;
  id = 0;
  for (int i = 7; i >= 0; --i) id = id << 8 | part.getReadData()[i];
  return true;
}

int fetchSizeOf(const Bytes& request, int fallback) {
  P::Part part = segmentOf(request).FindPart(P::PartKind_FetchSize);
  if (!part.isValid() || part.getLength() < 4) return fallback;
  const int size = part.getInt4(0);
  return size > 0 ? size : fallback;
}

bool requestIsScrollable(const Bytes& request) {
  return segmentOf(request).isScrollInsensitive();
}

// The position of a fetch-options part (key 1, BIGINT); 0 without one.
std::int64_t fetchPositionOf(const Bytes& request) {
  P::Part part = segmentOf(request).FindPart(P::PartKind_FetchOptions);
  if (!part.isValid() || part.getLength() < 10 || part.getInt1(0) != 1 || part.getInt1(1) != 4) return 0;
  return part.getInt8(2);
}

void idBytes(std::uint64_t id, unsigned char (&out)[8]) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(id >> (8 * i));
}

Bytes refusedValue(std::uint64_t sessionId, int packetCount, const std::string& text) {
  const ErrorEntry e = conversionError(text);
  return errorReply(sessionId, packetCount, e.code, e.sqlState, e.text);
}

std::string textOrEmpty(const char* text) { return text == nullptr ? std::string() : utf8ToCesu8(text); }

// A column of a table is mandatory when the table declares it NOT NULL or
// part of its primary key; an expression may always be NULL.
P::ParameterOptionEnum nullabilityOf(sqlite3_stmt* statement, int column) {
  const char* database = sqlite3_column_database_name(statement, column);
  const char* table = sqlite3_column_table_name(statement, column);
  const char* origin = sqlite3_column_origin_name(statement, column);
  if (table == nullptr || origin == nullptr) return P::ParameterOption_Optional;
  int notNull = 0, primaryKey = 0;
  if (sqlite3_table_column_metadata(sqlite3_db_handle(statement), database, table, origin, nullptr, nullptr, &notNull,
                                    &primaryKey, nullptr) != SQLITE_OK)
    return P::ParameterOption_Optional;
  return notNull != 0 || primaryKey != 0 ? P::ParameterOption_Mandatory : P::ParameterOption_Optional;
}

}  // namespace

void SqlSession::addResultMetadata(P::ReplySegment& segment, sqlite3_stmt* statement,
                                   const std::vector<ColumnType>& types) {
  const int columns = static_cast<int>(types.size());
  const std::vector<std::uint16_t> offsets = fieldOffsetsOf(chooseLayout(m_settings.layouts, types), types);
  P::ResultSetMetaDataPart metadata = segment.addResultSetMetaDataPart(columns);
  for (int i = 0; i < columns; ++i) {
    const ColumnType& t = types[static_cast<std::size_t>(i)];
    const std::string table = textOrEmpty(sqlite3_column_table_name(statement, i));
    const std::string schema = table.empty() ? std::string() : m_settings.schema;
    const std::string origin = textOrEmpty(sqlite3_column_origin_name(statement, i));
    const std::string display = textOrEmpty(sqlite3_column_name(statement, i));
    metadata.addOutputColumnMetaData(nullabilityOf(statement, i), static_cast<P::DataTypeCodeEnum>(t.code),
                                     t.fraction, t.length, table.data(), static_cast<int>(table.size()),
                                     schema.data(), static_cast<int>(schema.size()), origin.data(),
                                     static_cast<int>(origin.size()), display.data(),
                                     static_cast<int>(display.size()), offsets[static_cast<std::size_t>(i)]);
  }
  segment.ClosePart(metadata);
}

bool SqlSession::encodeRow(Cursor& cursor, RowOut& out, std::string& error) {
  if (cursor.caches.size() != cursor.types.size()) cursor.caches.resize(cursor.types.size());
  for (std::size_t i = 0; i < cursor.types.size(); ++i) {
    if (isLobCode(cursor.types[i].code)) {
      m_lobs.encode(cursor.types[i].code, sqlite3_column_value(cursor.statement, static_cast<int>(i)), cursor.id,
                    out, m_hooks.cutLobDescriptor);
    } else if (!encodeValue(cursor.types[i], sqlite3_column_value(cursor.statement, static_cast<int>(i)),
                     m_settings.booleanNull, out, error, &cursor.caches[i]))
      return false;
    if (out.full()) return true;
  }
  return true;
}

bool SqlSession::advance(Cursor& cursor, std::string& error, P::ResultSetPart* part, bool* inPart) {
  if (inPart != nullptr) *inPart = false;
  cursor.next.clear();
  const int rc = sqlite3_step(cursor.statement);
  if (rc == SQLITE_DONE) {
    cursor.hasNext = false;
    return true;
  }
  if (rc != SQLITE_ROW) {
    cursor.hasNext = false;
    error = sqlite3_errmsg(m_db);
    return false;
  }
  cursor.hasNext = true;
  if (m_hooks.rowErrorAt > 0 && ++cursor.stepped == m_hooks.rowErrorAt) {
    error = "row error at row " + std::to_string(cursor.stepped);
    return false;
  }
  if (part != nullptr) {
    // Straight into the part when the row leaves the 64 bytes the chunk
    // keeps free; a row that does not is taken back (the reply buffer stays
    // zeroed past the reply) and waits in the look-ahead instead.
    const unsigned remaining = part->getRemainingBytes();
    unsigned char* at = part->getWriteData();
    RowOut direct(at, remaining > 64 ? remaining - 64 : 0);
    const bool encoded = encodeRow(cursor, direct, error);
    if (encoded && !direct.full()) {
      part->ExtendLength(static_cast<unsigned>(direct.written()));
      *inPart = true;
      return true;
    }
    std::memset(at, 0, direct.written());
    if (!encoded) return false;
  }
  RowOut out(cursor.next);
  return encodeRow(cursor, out, error);
}

void SqlSession::addScrollChunk(P::ResultSetPart& part, Cursor& cursor, std::int64_t start, int rows) {
  const std::int64_t total = static_cast<std::int64_t>(cursor.rows.size());
  int count = 0;
  if (start >= 0 && start < total) {
    cursor.current = start;
    for (std::int64_t r = start; r < total && count < rows; ++r) {
      const Bytes& row = cursor.rows[static_cast<std::size_t>(r)];
      if (count > 0 && row.size() + 64 > part.getRemainingBytes()) break;
      if (count > 0 && !fitsLayout(part, cursor, row.size(), count + 1)) break;
      if (part.AddData(row.data(), static_cast<unsigned>(row.size())) != P::PI_OK) break;
      ++count;
    }
    cursor.following = start + count;
  } else {
    // Before the first or past the last row; a FetchNext goes on from there.
    cursor.following = start < 0 ? 0 : total;
  }
  part.SetNumberOfRows(count);
  if (count == 0) part.SetRowNotFound();
  if (cursor.following >= total) part.SetAllRowsFetched();
}

bool SqlSession::fitsLayout(const P::ResultSetPart& part, const Cursor& cursor, std::size_t next, int rows) const {
  const std::size_t capacity = part.getLength() + part.getRemainingBytes();
  return layoutBytesBound(cursor.layout, part.getLength() + next, static_cast<std::size_t>(rows), cursor.types.size()) +
             64 <=
         capacity;
}

bool SqlSession::addChunk(ReplyWriter& writer, std::uint64_t id, int rows, std::string& error, std::int64_t start) {
  auto it = m_cursors.find(id);
  P::ReplySegment& segment = writer.segment();
  P::ResultSetPart part = segment.addResultSetPart();
  if (it == m_cursors.end()) {
    part.SetRowNotFound();
    part.SetAllRowsFetched();
    part.SetResultSetClosed();
    segment.ClosePart(part);
    return true;
  }
  Cursor& cursor = *it->second;
  if (cursor.scrollable) {
    addScrollChunk(part, cursor, start == -1 ? cursor.following : start, rows);
    if (!rewriteRows(part, cursor.layout, cursor.types, m_settings.layouts.image, m_hooks.malformedImage)) {
      error = "rows do not fit the packet";
      return false;
    }
    segment.ClosePart(part);
    return true;
  }
  const bool image = cursor.layout != RowLayout::Classic;
  int count = 0;
  while (count < rows && cursor.hasNext) {
    // A chunk holds at least one row; after that the packet size caps it.
    if (count > 0 && cursor.next.size() + 64 > part.getRemainingBytes()) break;
    if (count > 0 && !fitsLayout(part, cursor, cursor.next.size(), count + 1)) break;
    if (part.AddData(cursor.next.data(), static_cast<unsigned>(cursor.next.size())) != P::PI_OK) {
      error = "row does not fit the packet";
      return false;
    }
    ++count;
    // The rows after it go straight into the part while they fit; the first
    // that does not, or the one after the chunk's last, is the look-ahead.
    bool inPart = true;
    while (inPart) {
      // Rows of an image layout wait in the look-ahead: each is checked
      // against what the rewritten chunk may need.
      if (!advance(cursor, error, count < rows && !image ? &part : nullptr, &inPart)) return false;
      if (inPart) ++count;
    }
  }
  part.SetNumberOfRows(count);
  if (count == 0) part.SetRowNotFound();
  if (!rewriteRows(part, cursor.layout, cursor.types, m_settings.layouts.image, m_hooks.malformedImage)) {
    error = "rows do not fit the packet";
    return false;
  }
  if (!cursor.hasNext) {
    part.SetAllRowsFetched();
    // The LOBs of its rows are read on the open cursor, until CloseResultSet.
    const bool lobs = std::any_of(cursor.types.begin(), cursor.types.end(),
                                  [](const ColumnType& t) { return isLobCode(t.code); });
    if (!lobs) {
      part.SetResultSetClosed();
      m_cursors.erase(it);
    }
  }
  segment.ClosePart(part);
  return true;
}

std::vector<ColumnType> SqlSession::columnTypesOf(sqlite3_stmt* statement, bool onRow) const {
  std::vector<ColumnType> types;
  for (int i = 0; i < sqlite3_column_count(statement); ++i) {
    const char* declared = sqlite3_column_decltype(statement, i);
    types.push_back(declared != nullptr ? columnTypeOf(declared, m_settings.dataFormatLevel)
                    : onRow             ? expressionTypeOf(sqlite3_column_type(statement, i))
                                        : expressionTypeOf(SQLITE_NULL));
    if (m_hooks.booleanOwnCode && types.back().truthValue) types.back().code = 28;
  }
  return types;
}

bool SqlSession::addOutputParameters(P::ReplySegment& segment, const Bytes& outputs) {
  if (outputs.empty()) return true;
  P::OutputParametersPart part = segment.addOutputParametersPart();
  unsigned room = 0;
  unsigned char* at = part.GetBufferPointer(room);
  if (at == nullptr || room < outputs.size()) return false;
  std::memcpy(at, outputs.data(), outputs.size());
  part.SetBytesWritten(static_cast<unsigned>(outputs.size()), 0);
  part.setArgumentCount(1);
  segment.ClosePart(part);
  return true;
}

Bytes SqlSession::query(sqlite3_stmt* statement, int code, const Bytes& request, std::uint64_t sessionId,
                        const std::vector<ColumnType>* types, const Bytes* outputs) {
  const int packetCount = requestPacketCount(request);
  std::unique_ptr<Cursor> cursor(new Cursor);
  cursor->statement = statement;
  // Its LOB values belong to it: the id goes with the first row.
  const std::uint64_t id = m_nextResultSetId++;
  cursor->id = id;
  // The first row decides the types of expressions, so it is stepped first.
  const int first = sqlite3_step(statement);
  if (first != SQLITE_ROW && first != SQLITE_DONE) return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  // A prepared query keeps the types its Prepare reply announced.
  cursor->types = types != nullptr ? *types : columnTypesOf(statement, first == SQLITE_ROW);
  cursor->layout = chooseLayout(m_settings.layouts, cursor->types);
  std::string error;
  cursor->hasNext = first == SQLITE_ROW;
  if (cursor->hasNext && m_hooks.rowErrorAt == 1)
    return refusedValue(sessionId, packetCount, "row error at row 1");
  if (cursor->hasNext) {
    RowOut out(cursor->next);
    if (!encodeRow(*cursor, out, error)) return refusedValue(sessionId, packetCount, error);
  }
  if (requestIsScrollable(request)) {
    cursor->scrollable = true;
    while (cursor->hasNext) {
      cursor->rows.push_back(cursor->next);
      if (!advance(*cursor, error)) return refusedValue(sessionId, packetCount, error);
    }
  }
  ReplyWriter writer(sessionId, packetCount, m_replyBuffer, m_settings.packetSize);
  P::ReplySegment& segment = writer.segment();
  segment.SetFunctionCode(static_cast<P::FunctionCodeEnum>(code));
  addErrorEntries(segment, {});
  addResultMetadata(segment, statement, cursor->types);
  unsigned char idData[8];
  idBytes(id, idData);
  segment.AddResultSetIDPart(idData);
  m_cursors[id] = std::move(cursor);
  if (!addChunk(writer, id, fetchSizeOf(request, m_settings.defaultFetchSize), error)) {
    m_cursors.erase(id);
    return refusedValue(sessionId, packetCount, error);
  }
  if (outputs != nullptr) {
    if (!addOutputParameters(segment, *outputs)) {
      m_cursors.erase(id);
      return errorReply(sessionId, packetCount, 2, "HY000", "output values do not fit");
    }
    // A call is a write: its transaction is committed or flagged.
    if (!finishWrite(segment, autocommitOf(request), true))
      return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  }
  addStatementContext(segment);
  return writer.finish();
}

Bytes SqlSession::fetch(int messageType, const Bytes& request, std::uint64_t sessionId) {
  const int packetCount = requestPacketCount(request);
  std::uint64_t id;
  if (!idOf(request, P::PartKind_ResultSetID, id)) return errorReply(sessionId, packetCount, 2, "HY000", "no result set id");
  auto it = m_cursors.find(id);
  std::int64_t start = -1;
  if (messageType != P::MessageType_FetchNext) {
    if (it == m_cursors.end() || !it->second->scrollable)
      return errorReply(sessionId, packetCount, 2, "HY000", "result set is not scrollable");
    const Cursor& cursor = *it->second;
    const std::int64_t position = fetchPositionOf(request);
    const std::int64_t total = static_cast<std::int64_t>(cursor.rows.size());
    if (messageType == P::MessageType_FetchFirst) {
      start = 0;
    } else if (messageType == P::MessageType_FetchAbsolute) {
      // Row n counts from 1; -n from the end. Row 0 lies before the first.
      start = position > 0 ? position - 1 : position < 0 ? total + position : -1;
      if (start < 0) start = -2;
    } else {
      start = cursor.current + position;
      if (start < 0) start = -2;
    }
  }
  if (m_hooks.fetchError) return errorReply(sessionId, packetCount, 2, "HY000", "fetch failed in the test server");
  if (m_hooks.fetchWithoutResult) {
    ReplyWriter empty(sessionId, packetCount, 256);
    empty.segment().SetFunctionCode(P::FunctionCode_Fetch);
    return empty.finish();
  }
  // A fetch after the last row delivered answers with no rows.
  ReplyWriter writer(sessionId, packetCount, m_replyBuffer, m_settings.packetSize);
  writer.segment().SetFunctionCode(P::FunctionCode_Fetch);
  addErrorEntries(writer.segment(), {});
  std::string error;
  if (!addChunk(writer, id, fetchSizeOf(request, m_settings.defaultFetchSize), error, start)) {
    m_cursors.erase(id);
    return refusedValue(sessionId, packetCount, error);
  }
  return writer.finish();
}

Bytes SqlSession::closeResultSet(const Bytes& request, std::uint64_t sessionId) {
  std::uint64_t id;
  // Unknown ids answer success, as the cursor may have closed itself.
  if (idOf(request, P::PartKind_ResultSetID, id)) {
    m_cursors.erase(id);
    m_lobs.release(id);
    closeItabCursor(id);
  }
  ReplyWriter writer(sessionId, requestPacketCount(request), 256);
  writer.segment().SetFunctionCode(P::FunctionCode_CloseCursor);
  addErrorEntries(writer.segment(), {});
  return writer.finish();
}

// The volumes of the first configured table the text names as a word.
void SqlSession::addTableLocation(P::ReplySegment& segment, const std::string& sql) const {
  auto isWordByte = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  for (const auto& table : m_settings.tableLocations) {
    for (std::size_t at = sql.find(table.first); at != std::string::npos; at = sql.find(table.first, at + 1)) {
      const std::size_t end = at + table.first.size();
      if ((at > 0 && isWordByte(sql[at - 1])) || (end < sql.size() && isWordByte(sql[end]))) continue;
      P::TableLocationPart part(segment.AddPart(P::PartKind_TableLocation));
      for (const std::uint32_t volume : table.second) part.addVolumeID(static_cast<int>(volume));
      segment.ClosePart(part);
      return;
    }
  }
}

namespace {

// Whether `statement` has other columns than `announced` (another count, or
// a declared column of another type at data format `level`): its tables
// changed since the prepare.
bool columnsChanged(sqlite3_stmt* statement, const std::vector<ColumnType>& announced, int level) {
  if (static_cast<std::size_t>(sqlite3_column_count(statement)) != announced.size()) return true;
  for (std::size_t i = 0; i < announced.size(); ++i) {
    const char* declared = sqlite3_column_decltype(statement, static_cast<int>(i));
    if (declared == nullptr) continue;  // an expression keeps its announced type
    const ColumnType now = columnTypeOf(declared, level);
    if (now.code != announced[i].code || now.length != announced[i].length || now.fraction != announced[i].fraction)
      return true;
  }
  return false;
}

}  // namespace

struct SqlSession::Prepared {
  std::string sql;
  int code;
  std::vector<ColumnType> parameters;
  std::vector<ColumnType> columns;  // of a query, as announced
  Procedure procedure;              // of a procedure call
  PartitionPlan partition;          // of an INSERT into a partitioned table
};

bool SqlSession::itabStatementOf(std::uint64_t id, ItabStatement& out) const {
  const auto it = m_prepared.find(id);
  if (it == m_prepared.end()) return false;
  out.sql = &it->second->sql;
  out.code = it->second->code;
  out.parameters = &it->second->parameters;
  return true;
}

Bytes SqlSession::prepareCall(const Bytes& request, std::uint64_t sessionId, std::unique_ptr<Prepared> prepared) {
  const int packetCount = requestPacketCount(request);
  bool isCall = false;
  const Procedure* procedure = findProcedure(m_settings.procedures, prepared->sql, isCall);
  if (procedure == nullptr) {
    std::size_t at = prepared->sql.find_first_not_of(" \t\r\n");
    at = at == std::string::npos ? prepared->sql.size() : at + 4;
    return errorReply(sessionId, packetCount, 328, "HY000",
                      "invalid name of function or procedure: " + prepared->sql.substr(at));
  }
  if (callMarkers(prepared->sql) != static_cast<int>(procedure->parameters.size()))
    return errorReply(sessionId, packetCount, 1281, "HY000",
                      "wrong number or types of parameters in call: " + procedure->name);
  prepared->procedure = *procedure;
  prepared->parameters = procedureParameterTypes(*procedure, m_settings.dataFormatLevel);
  const std::uint64_t id = m_nextStatementId++;
  ReplyWriter writer(sessionId, packetCount, 65536);
  P::ReplySegment& segment = writer.segment();
  segment.SetFunctionCode(procedure->resultQuery.empty() ? P::FunctionCode_DBProcedureCall
                                                         : P::FunctionCode_DBProcedureCallWithResultSet);
  unsigned char idData[8];
  idBytes(id, idData);
  segment.AddStatementIDPart(idData);
  if (!procedure->parameters.empty()) {
    P::ParameterMetadataPart parameters = segment.addParameterMetaDataPart();
    parameters.setArgumentCount(static_cast<int>(procedure->parameters.size()));
    for (std::size_t i = 0; i < procedure->parameters.size(); ++i) {
      const ColumnType& t = prepared->parameters[i];
      const ProcedureParameter& p = procedure->parameters[i];
      parameters.addParameterMetaData(P::ParameterOption_Optional, static_cast<P::DataTypeCodeEnum>(t.code),
                                      static_cast<P::ParameterModeEnum>(p.mode), t.fraction, t.length,
                                      p.name.data(), static_cast<int>(p.name.size()), 0, 0);
    }
    segment.ClosePart(parameters);
  }
  addErrorEntries(segment, {});
  addStatementContext(segment);
  m_prepared[id] = std::move(prepared);
  return writer.finish();
}

Bytes SqlSession::call(const Prepared& prepared, const Bytes& request, std::uint64_t sessionId) {
  const int packetCount = requestPacketCount(request);
  const std::vector<ProcedureParameter>& parameters = prepared.procedure.parameters;
  std::size_t inputs = 0;
  for (const ProcedureParameter& p : parameters) inputs += p.mode != ProcedureParameter::Out ? 1 : 0;
  std::vector<ParamValue> values(parameters.size());
  std::string error;
  if (inputs > 0) {
    P::Part part = segmentOf(request).FindPart(P::PartKind_Parameters);
    if (!part.isValid() || part.getReadData() == nullptr || part.getArgumentCount() != 1)
      return errorReply(sessionId, packetCount, 2, "HY000", "parameters missing");
    const unsigned char* p = part.getReadData();
    std::vector<ParamValue> row;
    if (!decodeRow(p, p + part.getLength(), inputs, row, error))
      return refusedValue(sessionId, packetCount, error);
    std::size_t field = 0;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      if (parameters[i].mode == ProcedureParameter::Out) continue;
      ParamValue& given = row[field++];
      if (given.kind == ParamValue::Lob) {
        // Its data stands after the row, where the field points; a call
        // takes only values complete in its request.
        if (given.integer < 0 || given.ticks < 0 || given.integer + given.ticks > part.getLength() ||
            (given.lobOptions & 4) == 0)
          return refusedValue(sessionId, packetCount, "LOB data outside the part");
        given.bytes.assign(reinterpret_cast<const char*>(part.getReadData()) + given.integer,
                           static_cast<std::size_t>(given.ticks));
      }
      if (!convertTo(prepared.parameters[i], given, values[i], error))
        return refusedValue(sessionId, packetCount, error + " (parameter " + std::to_string(i + 1) + ")");
    }
  }
  const bool autocommit = autocommitOf(request);
  if (!autocommit && !begin()) return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  // The body is one unit: a failing statement takes back the ones before.
  if (sqlite3_exec(m_db, "SAVEPOINT trobix_call", nullptr, nullptr, nullptr) != SQLITE_OK)
    return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  const auto undo = [&](Bytes reply) {
    sqlite3_exec(m_db, "ROLLBACK TO trobix_call", nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, "RELEASE trobix_call", nullptr, nullptr, nullptr);
    return reply;
  };
  // `?N` is parameter N; other markers count by their place.
  const auto prepareBound = [&](const std::string& sql) -> sqlite3_stmt* {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK ||
        statement == nullptr)
      return nullptr;
    for (int b = 1; b <= sqlite3_bind_parameter_count(statement); ++b) {
      const char* name = sqlite3_bind_parameter_name(statement, b);
      const long index = name != nullptr && name[0] == '?' ? std::strtol(name + 1, nullptr, 10) : b;
      if (index >= 1 && static_cast<std::size_t>(index) <= values.size())
        bindValue(statement, b, values[static_cast<std::size_t>(index) - 1]);
    }
    return statement;
  };
  Bytes outputs;
  RowOut out(outputs);
  const std::vector<std::string>& body = prepared.procedure.body;
  for (std::size_t s = 0; s < body.size(); ++s) {
    sqlite3_stmt* statement = prepareBound(body[s]);
    if (statement == nullptr) return undo(failure(request, sessionId, sqlite3_extended_errcode(m_db)));
    int rc = sqlite3_step(statement);
    if (s + 1 == body.size() && rc == SQLITE_ROW) {
      int column = 0;
      for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].mode == ProcedureParameter::In) continue;
        if (column >= sqlite3_column_count(statement)) {
          sqlite3_finalize(statement);
          return undo(errorReply(sessionId, packetCount, 2, "HY000", "procedure gave too few values"));
        }
        // A LOB value leaves as a locator of this call, read like a row's.
        if (isLobCode(prepared.parameters[i].code)) {
          m_lobs.encode(prepared.parameters[i].code, sqlite3_column_value(statement, column++), m_nextResultSetId, out);
          continue;
        }
        if (!encodeValue(prepared.parameters[i], sqlite3_column_value(statement, column++), m_settings.booleanNull,
                         out, error)) {
          sqlite3_finalize(statement);
          return undo(refusedValue(sessionId, packetCount, error));
        }
      }
    }
    while (rc == SQLITE_ROW) rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE) {
      const int extended = sqlite3_extended_errcode(m_db);
      sqlite3_finalize(statement);
      return undo(failure(request, sessionId, extended));
    }
    sqlite3_finalize(statement);
  }
  ++m_nextResultSetId;
  if (inputs < parameters.size() && outputs.empty())
    return undo(errorReply(sessionId, packetCount, 2, "HY000", "procedure gave no values"));
  sqlite3_stmt* results = nullptr;
  if (!prepared.procedure.resultQuery.empty()) {
    results = prepareBound(prepared.procedure.resultQuery);
    if (results == nullptr) return undo(failure(request, sessionId, sqlite3_extended_errcode(m_db)));
  }
  if (sqlite3_exec(m_db, "RELEASE trobix_call", nullptr, nullptr, nullptr) != SQLITE_OK) {
    const int extended = sqlite3_extended_errcode(m_db);
    sqlite3_finalize(results);
    return failure(request, sessionId, extended);
  }
  if (results != nullptr)
    return query(results, P::FunctionCode_DBProcedureCallWithResultSet, request, sessionId, nullptr, &outputs);

  ReplyWriter writer(sessionId, packetCount, 4096 + outputs.size());
  P::ReplySegment& segment = writer.segment();
  segment.SetFunctionCode(P::FunctionCode_DBProcedureCall);
  if (!addOutputParameters(segment, outputs))
    return errorReply(sessionId, packetCount, 2, "HY000", "output values do not fit");
  addStatementContext(segment);
  if (!finishWrite(segment, autocommit)) return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  return writer.finish();
}

Bytes SqlSession::prepare(const Bytes& request, std::uint64_t sessionId) {
  const int packetCount = requestPacketCount(request);
  if (m_db == nullptr) return errorReply(sessionId, packetCount, 2, "HY000", "no database");
  if (m_hooks.prepareRefused)
    return errorReply(sessionId, packetCount, 2, "HY000", "general error: MDX query doesn't support prepared statement");
  const Bytes command = commandOf(request);
  std::unique_ptr<Prepared> prepared(new Prepared);
  prepared->sql = cesu8ToUtf8(std::string(command.begin(), command.end()));
  prepared->code = functionCodeOf(prepared->sql);
  if (prepared->code == P::FunctionCode_DDL) prepared->sql = keepDecimalDigits(prepared->sql);
  if (prepared->code < 0) prepared->code = P::FunctionCode_Nil;
  if (prepared->code == P::FunctionCode_DBProcedureCall)
    return prepareCall(request, sessionId, std::move(prepared));
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v2(m_db, prepared->sql.c_str(), static_cast<int>(prepared->sql.size()), &statement,
                                    nullptr);
  if (rc != SQLITE_OK) return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  if (statement == nullptr) return errorReply(sessionId, packetCount, 257, "42000", "sql syntax error: empty statement");
  const int count = sqlite3_bind_parameter_count(statement);
  std::vector<bool> mandatory;
  prepared->parameters = inferParameterTypes(m_db, prepared->sql, count, m_settings.dataFormatLevel, &mandatory);
  const std::uint64_t id = m_nextStatementId++;
  // A reply that names no statement leaves none behind on the server.
  const bool withoutId = m_hooks.prepareWithoutId > 0;

  ReplyWriter writer(sessionId, packetCount, 65536 + 64 * static_cast<std::size_t>(count));
  P::ReplySegment& segment = writer.segment();
  segment.SetFunctionCode(static_cast<P::FunctionCodeEnum>(prepared->code));
  unsigned char idData[8];
  idBytes(id, idData);
  if (!withoutId) segment.AddStatementIDPart(idData);
  addTableLocation(segment, prepared->sql);
  prepared->partition = partitionPlanOf(m_db, prepared->sql, prepared->parameters, m_settings.partitionedTables);
  addPartitionInformation(segment, prepared->partition);
  if (count > 0) {
    P::ParameterMetadataPart parameters = segment.addParameterMetaDataPart();
    parameters.setArgumentCount(count);
    for (std::size_t i = 0; i < prepared->parameters.size(); ++i) {
      const ColumnType& t = prepared->parameters[i];
      parameters.addParameterMetaData(mandatory[i] ? P::ParameterOption_Mandatory : P::ParameterOption_Optional,
                                      static_cast<P::DataTypeCodeEnum>(t.code), P::ParameterMode_input, t.fraction,
                                      t.length, nullptr, 0, 0, 0);
    }
    segment.ClosePart(parameters);
  }
  if (prepared->code == P::FunctionCode_Select || prepared->code == P::FunctionCode_SelectForUpdate) {
    // Expressions take the type of their first value, as in a direct
    // query; the parameters are NULL for this look.
    const int first = sqlite3_step(statement);
    prepared->columns = columnTypesOf(statement, first == SQLITE_ROW);
    sqlite3_reset(statement);
    addResultMetadata(segment, statement, prepared->columns);
  }
  sqlite3_finalize(statement);
  addErrorEntries(segment, {});
  addStatementContext(segment);
  if (!withoutId) m_prepared[id] = std::move(prepared);
  return writer.finish();
}

Bytes SqlSession::execute(const Bytes& request, std::uint64_t sessionId) {
  const int packetCount = requestPacketCount(request);
  std::uint64_t id;
  auto it = idOf(request, P::PartKind_StatementID, id) ? m_prepared.find(id) : m_prepared.end();
  if (it == m_prepared.end()) return errorReply(sessionId, packetCount, 2, "HY000", "invalid statement id");
  const Prepared& prepared = *it->second;
  Bytes opened;
  if (prepared.code == P::FunctionCode_DBProcedureCall && kuvoCall(prepared.procedure, id, request, sessionId, opened))
    return opened;
  if (prepared.code == P::FunctionCode_DBProcedureCall) return call(prepared, request, sessionId);
  P::Part values = segmentOf(request).FindPart(P::PartKind_Parameters);
  const std::size_t columns = prepared.parameters.size();
  int rows = columns == 0 ? 1 : 0;
  const unsigned char* p = nullptr;
  const unsigned char* end = nullptr;
  if (values.isValid() && values.getReadData() != nullptr) {
    rows = values.getArgumentCount();
    p = values.getReadData();
    end = p + values.getLength();
  }
  if (columns > 0 && rows < 1) return errorReply(sessionId, packetCount, 2, "HY000", "parameters missing");

  const bool autocommit = autocommitOf(request);
  const bool select = prepared.code == P::FunctionCode_Select || prepared.code == P::FunctionCode_SelectForUpdate;
  if (!autocommit && !select && !begin()) return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(m_db, prepared.sql.c_str(), static_cast<int>(prepared.sql.size()), &statement, nullptr) !=
      SQLITE_OK)
    return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  // A request of many rows is one unit only against malformed bytes, after
  // which no later row can be found: then every row of it is taken back.
  // A row that fails on its own is left out (SQLite takes back the failing
  // statement) and reported in its place; the other rows stand.
  // A request of an array (its Parameters part marked first, next or last)
  // answers row by row, even with one row.
  const bool many = !select && (rows > 1 || (values.isValid() && values.getAttributes() != 0));
  if (many && sqlite3_exec(m_db, "SAVEPOINT trobix_rows", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  }
  const auto undo = [&](Bytes reply) {
    sqlite3_finalize(statement);
    if (many && sqlite3_get_autocommit(m_db) == 0) {
      sqlite3_exec(m_db, "ROLLBACK TO trobix_rows", nullptr, nullptr, nullptr);
      sqlite3_exec(m_db, "RELEASE trobix_rows", nullptr, nullptr, nullptr);
    }
    // A failure that took the whole transaction with it leaves none open.
    if (m_current->inTransaction && sqlite3_get_autocommit(m_db) != 0) transactionEnded();
    return reply;
  };
  std::vector<int> affected;
  std::vector<ErrorEntry> rowErrors;
  std::vector<ParamValue> row;
  // Rows of a partitioned table are checked against the volume that owns them.
  const bool checked = prepared.partition.table != nullptr && m_settings.partitionLedger != nullptr;
  const bool localOnly = segmentOf(request).isExecuteLocally();
  PartitionCounts placed;
  placed.localRequests = localOnly ? 1 : 0;
  std::vector<ParamValue> stored(checked ? columns : 0);
  for (int r = 0; r < rows; ++r) {
    if (m_hooks.stopAtFailingRow && !rowErrors.empty()) {
      affected.push_back(kRowFailed);
      continue;
    }
    std::string error;
    if (columns > 0 && !decodeRow(p, end, columns, row, error))
      return undo(refusedValue(sessionId, packetCount, error));
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    bool converted = true;
    bool unfinishedLob = false;
    std::vector<ParamValue> bound(columns);
    for (std::size_t f = 0; f < columns && converted; ++f) {
      if (row[f].kind == ParamValue::Lob) {
        // Its data stands after the rows, where the field points.
        const std::int64_t size = values.getLength();
        if (row[f].integer < 0 || row[f].ticks < 0 || row[f].integer + row[f].ticks > size)
          return undo(refusedValue(sessionId, packetCount, "LOB data outside the part"));
        const unsigned char* data = values.getReadData() + row[f].integer;
        row[f].bytes.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(row[f].ticks));
        unfinishedLob = unfinishedLob || (row[f].lobOptions & 4) == 0;
        // In an array each row's LOB data follows the row: the next row
        // starts behind it.
        if (data >= p && data + row[f].ticks > p) p = data + row[f].ticks;
      }
      ParamValue& value = bound[f];
      converted = convertTo(prepared.parameters[f], row[f], value, error);
      if (converted) {
        bindValue(statement, static_cast<int>(f) + 1, value);
        if (checked) stored[f] = value;
      } else {
        error += " (parameter " + std::to_string(f + 1) + ", row " + std::to_string(r + 1) + ")";
      }
    }
    if (!converted) {
      if (!many) return undo(refusedValue(sessionId, packetCount, error));
      rowErrors.push_back(conversionError(error));
      affected.push_back(kRowFailed);
      continue;
    }
    if (select) {
      // A query whose tables changed since its prepare answers with the
      // columns it has now, as the prepare would (expressions typed by
      // their first value).
      if (columnsChanged(statement, prepared.columns, m_settings.dataFormatLevel)) {
        const int first = sqlite3_step(statement);
        it->second->columns = columnTypesOf(statement, first == SQLITE_ROW);
        sqlite3_reset(statement);
      }
      return query(statement, prepared.code, request, sessionId, &prepared.columns);
    }
    if (checked) {
      ++placed.rows;
      const std::uint32_t owner = owningVolume(prepared.partition, prepared.parameters, stored);
      if (owner != 0 && owner != m_settings.volume) {
        ++placed.misplaced;
        if (localOnly) ++placed.localMisplaced;
      }
    }
    if (unfinishedLob && !many)
      return startLobWrite(statement, prepared.code, std::move(bound), row, prepared.parameters, autocommit, request,
                           sessionId);
    // The last row of an array waits for the rest of its LOB data; the rows
    // before it stand.
    if (unfinishedLob && r == rows - 1) {
      if (checked) m_settings.partitionLedger->add(m_settings.volume, placed);
      if (sqlite3_exec(m_db, "RELEASE trobix_rows", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return failure(request, sessionId, sqlite3_extended_errcode(m_db));
      }
      return startLobWrite(statement, prepared.code, std::move(bound), row, prepared.parameters, autocommit, request,
                           sessionId, true, std::move(affected), std::move(rowErrors));
    }
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      const int extended = sqlite3_extended_errcode(m_db);
      // Only the statement is taken back while the savepoint stands; else
      // the error ends the request.
      if (!many || sqlite3_get_autocommit(m_db) != 0) return undo(failure(request, sessionId, extended));
      rowErrors.push_back(sqliteError(m_db, extended));
      affected.push_back(kRowFailed);
      continue;
    }
    affected.push_back(prepared.code == P::FunctionCode_DDL ? 0 : sqlite3_changes(m_db));
    if (prepared.code == P::FunctionCode_DDL && !addColumnChecks(m_db))
      return undo(failure(request, sessionId, sqlite3_extended_errcode(m_db)));
  }
  sqlite3_finalize(statement);
  if (checked) m_settings.partitionLedger->add(m_settings.volume, placed);
  if (many && sqlite3_exec(m_db, "RELEASE trobix_rows", nullptr, nullptr, nullptr) != SQLITE_OK)
    return failure(request, sessionId, sqlite3_extended_errcode(m_db));

  if (m_hooks.rowErrorsKept >= 0 && rowErrors.size() > static_cast<std::size_t>(m_hooks.rowErrorsKept))
    rowErrors.resize(static_cast<std::size_t>(m_hooks.rowErrorsKept));
  std::size_t capacity = 4096 + 4 * affected.size();
  for (ErrorEntry& e : rowErrors) {
    e.text = utf8ToCesu8(e.text);
    capacity += static_cast<std::size_t>(P::ErrorPart::getErrorSize(static_cast<unsigned>(e.text.size())));
  }
  ReplyWriter writer(sessionId, packetCount, capacity);
  P::ReplySegment& segment = writer.segment();
  segment.SetFunctionCode(static_cast<P::FunctionCodeEnum>(prepared.code));
  // The errors of the failed rows in row order, then one entry per row.
  addErrorEntries(segment, rowErrors);
  if (!m_hooks.withoutRowsAffected) {
    P::RowsAffectedPart counts = segment.addRowsAffectedPart();
    if (m_hooks.wrongRowsAffected) affected.push_back(1);
    for (int n : affected) counts.AddInt4(m_hooks.rowsWithoutCount && n >= 0 ? -2 : n);
    counts.setArgumentCount(static_cast<int>(affected.size()));
    segment.ClosePart(counts);
  }
  addStatementContext(segment);
  if (!finishWrite(segment, autocommit, !rowErrors.empty())) return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  return writer.finish();
}

Bytes SqlSession::dropStatement(const Bytes& request, std::uint64_t sessionId) {
  std::uint64_t id;
  // Unknown ids answer success.
  if (idOf(request, P::PartKind_StatementID, id)) m_prepared.erase(id);
  ReplyWriter writer(sessionId, requestPacketCount(request), 256);
  addErrorEntries(writer.segment(), {});
  return writer.finish();
}

}  // namespace TestServer
