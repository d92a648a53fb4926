#include "SqlSession.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ExpressionTypes.hpp"
#include "Database.hpp"
#include "Parameters.hpp"
#include "SqlErrors.hpp"
#include "SqlSessionShared.hpp"
#include "SqlText.hpp"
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

using impl::autocommitOf;
using impl::idBytes;
using impl::idOf;
using impl::refusedValue;
using impl::segmentOf;

namespace {

// Function codes of statements the server treats itself, with no
// transaction action.
const int kOwnStatement = -1;

// How many SQLite virtual machine steps run between two looks at the
// cancel flag: often enough to stop at once, rarely enough to cost nothing.
const int kStepsBetweenCancelChecks = 1000;

// Whether what SQLite left of a text after its first statement is only
// blanks, comments and semicolons: a server runs one statement per text.
bool onlyOneStatement(const char* tail) {
  if (tail == nullptr) return true;
  const std::string rest(tail);
  TokenReader reader(rest);
  Token t{TokenKind::Word, 0, 0, std::string()};
  while (reader.next(t))
    if (t.kind != TokenKind::Operator || t.upper != ";") return false;
  return !reader.broken();
}

// A column declared with a type the server does not know.
const int kInvalidDatatype = 257;

const char kSecondStatement[] = "sql syntax error: more than one statement in one text";

Bytes commandOf(const Bytes& request) {
  P::Part part = segmentOf(request).FindPart(P::PartKind_Command);
  if (!part.isValid() || part.getReadData() == nullptr) return Bytes();
  return Bytes(part.getReadData(), part.getReadData() + part.getLength());
}


void addFlag(P::ReplySegment& segment, P::TransactionFlagEnum flag) {
  P::TransactionFlagPart part = segment.addTransactionFlagPart();
  if (part.addBoolOption(flag, true) == P::PI_OK) part.incrementArgumentCount();
  segment.ClosePart(part);
}

}  // namespace

int functionCodeOf(const std::string& sql) {
  TokenReader reader(sql);
  Token t{TokenKind::Word, 0, 0, std::string()};
  std::vector<std::string> words;  // the first two
  while (words.size() < 2 && reader.next(t))
    if (t.kind == TokenKind::Word) words.push_back(t.upper);
  std::string first = words.empty() ? std::string() : words[0];
  if (first == "SET" && words.size() >= 2 && (words[1] == "SCHEMA" || words[1] == "TRANSACTION"))
    return kOwnStatement;
  // The last two words, for a query's FOR UPDATE.
  std::string previous = words.empty() ? std::string() : words[0];
  std::string last = words.size() < 2 ? std::string() : words[1];
  if (words.size() < 2) previous.swap(last);
  const auto nextWord = [&] {
    previous = std::move(last);
    last = t.upper;
  };
  if (first == "WITH") {
    // The statement a WITH clause leads to: the first word after the
    // parenthesis that closes one of its common table expressions at the
    // top level, when that word names a change (a query otherwise).
    int depth = 0;
    bool closed = false;
    first = "SELECT";
    while (first == "SELECT" && reader.next(t)) {
      if (t.kind == TokenKind::Operator && t.upper == "(") ++depth;
      if (t.kind == TokenKind::Operator && t.upper == ")") closed = --depth == 0;
      if (t.kind != TokenKind::Word) continue;
      nextWord();
      if (closed && (t.upper == "INSERT" || t.upper == "REPLACE" || t.upper == "UPDATE" || t.upper == "DELETE"))
        first = t.upper;
      closed = false;
    }
  }
  if (first == "SELECT" || first == "VALUES") {
    while (reader.next(t))
      if (t.kind == TokenKind::Word) nextWord();
    return previous == "FOR" && last == "UPDATE" ? P::FunctionCode_SelectForUpdate : P::FunctionCode_Select;
  }
  if (first == "INSERT" || first == "REPLACE") return P::FunctionCode_Insert;
  if (first == "UPDATE") return P::FunctionCode_Update;
  if (first == "DELETE") return P::FunctionCode_Delete;
  if (first == "COMMIT") return P::FunctionCode_Commit;
  if (first == "CALL") return P::FunctionCode_DBProcedureCall;
  if (first == "ROLLBACK") return P::FunctionCode_Rollback;
  return P::FunctionCode_DDL;
}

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
  // The joined connection goes on with other sessions: its statements
  // cannot stay open here, whatever their rows take.
  (void)keepCursorsApart();  // without a bound it reads all
  lock.unlock();
  m_current = m_own;
  m_db = m_own->db;
  m_joined = false;
  m_wrote = false;
  return std::unique_lock<std::mutex>(m_current->mutex);
}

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
  // Set on every request: a joined connection runs other sessions' too.
  m_interrupted = false;
  sqlite3_progress_handler(m_db, kStepsBetweenCancelChecks, &SqlSession::stopWhenCancelled, this);
  if (messageType == P::MessageType_ExecuteDirect || messageType == P::MessageType_Execute ||
      messageType == P::MessageType_Prepare || messageType == P::MessageType_BatchPrepare ||
      messageType == P::MessageType_ExecuteItab)
    drainOpenCursors();
  const bool answered = answer(messageType, request, sessionId, out);
  // A request sent in autocommit leaves no transaction open behind it,
  // whatever it was: a query or a prepare too, and one that failed. Only
  // an XA start opens one there, for the sessions that join it. Kept open
  // past a read, the transaction would keep that read's snapshot, and the
  // session's next write would fail as busy once another session wrote.
  if (answered && !m_interrupted && messageType != P::MessageType_XA_Start && autocommitOf(request) &&
      !commitOpenTransaction())
    out = failure(request, sessionId, sqlite3_extended_errcode(m_db));
  // What runs outside a request (the rollback of a cancel, of the session's
  // end) is no one's to stop.
  sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
  // Whatever the statement answered, it was stopped: its error may have
  // been taken for a row's or lost in a reply that stands.
  if (m_interrupted) out = cancelReply(request, sessionId);
  return answered;
}

int SqlSession::stopWhenCancelled(void* self) {
  SqlSession& session = *static_cast<SqlSession*>(self);
  if (session.m_cancel == nullptr || !session.m_cancel->load()) return 0;
  session.m_interrupted = true;
  return 1;
}

Bytes SqlSession::cancelReply(const Bytes& request, std::uint64_t sessionId) {
  m_interrupted = false;
  // What the transaction did goes, and with it its result sets.
  m_cursors.clear();
  m_lobWrites.clear();
  if (m_current->inTransaction || sqlite3_get_autocommit(m_db) == 0) {
    // A rollback that fails leaves the connection in autocommit all the
    // same (SQLite ends the transaction); the reply is the cancel's.
    (void)sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    transactionEnded();
  }
  m_lobs.clear();
  return errorReply(sessionId, requestPacketCount(request), 139, "HY008",
                    "current operation cancelled by request and transaction rolled back");
}

Bytes SqlSession::cancelled(const Bytes& request, std::uint64_t sessionId) {
  const std::unique_lock<std::mutex> lock = lockCurrent();
  return cancelReply(request, sessionId);
}

bool SqlSession::answer(int messageType, const Bytes& request, std::uint64_t sessionId, Bytes& out) {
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
  dropLobWritesOfTransaction();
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
  // Any statement may name a type in a CAST.
  const std::string refusal = refusedColumnType(sql);
  if (!refusal.empty()) return errorReply(sessionId, packetCount, kInvalidDatatype, "42000", refusal);
  if (code == P::FunctionCode_DDL) sql = keepDecimalDigits(sql);
  if (code == P::FunctionCode_Select || code == P::FunctionCode_SelectForUpdate) sql = typeSelect(m_db, sql).sql;
  if (code == P::FunctionCode_Commit || code == P::FunctionCode_Rollback)
    return endTransaction(code == P::FunctionCode_Commit, request, sessionId);
  if (code == kOwnStatement) {
    ReplyWriter writer(sessionId, packetCount, 1024);
    addErrorEntries(writer.segment(), {});
    addStatementContext(writer.segment());
    return writer.finish();
  }
  const bool autocommit = autocommitOf(request);
  // A query begins no transaction, as with a prepared one: a transaction
  // begun by a read would keep that read's snapshot, and the session's
  // later queries would not see what others committed meanwhile. From its
  // first write on, the transaction holds the write lock, so no one else
  // commits until it ends.
  if (!autocommit && code != P::FunctionCode_Select && !begin())
    return failure(request, sessionId, sqlite3_extended_errcode(m_db));

  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &statement, &tail);
  if (rc == SQLITE_OK && statement == nullptr) {
    return errorReply(sessionId, packetCount, 257, "42000", "sql syntax error: empty statement");
  }
  if (rc == SQLITE_OK && !onlyOneStatement(tail)) {
    sqlite3_finalize(statement);
    return errorReply(sessionId, packetCount, 257, "42000", kSecondStatement);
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
  const bool warning = m_hooks.warning || (m_hooks.executeWarning && m_answeringExecute);
  if (entries.empty() && !warning) return;
  // Errors make it an error segment, which the rows' counts accompany.
  P::ErrorPart part = entries.empty() ? P::ErrorPart(segment.AddPart(P::PartKind_Error)) : segment.addErrorPart();
  for (const ErrorEntry& e : entries)
    part.addError(e.code, e.position, static_cast<unsigned>(e.text.size()), P::ErrorLevel_Error, e.sqlState,
                  reinterpret_cast<const unsigned char*>(e.text.data()));
  if (warning)
    part.addError(1347, 0, sizeof kWarning - 1, P::ErrorLevel_Warning, "01000",
                  reinterpret_cast<const unsigned char*>(kWarning));
  segment.ClosePart(part);
}

bool SqlSession::finishWrite(P::ReplySegment& segment, bool autocommit, bool errorsAdded) {
  if (!errorsAdded) addErrorEntries(segment, {});
  if (autocommit) {
    if (!commitOpenTransaction()) return false;
    addFlag(segment, P::TransactionFlag_Committed);
  } else if (!m_wrote) {
    // The client learns of the write transaction only from this flag.
    m_wrote = true;
    addFlag(segment, P::TransactionFlag_WriteTransactionStarted);
  }
  return true;
}

bool SqlSession::commitOpenTransaction() {
  if (!m_current->inTransaction) return true;
  if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  transactionEnded();
  return true;
}

namespace {

// A failed row in a RowsAffected part.
const int kRowFailed = -3;

}  // namespace

namespace impl {

P::RequestSegment segmentOf(const Bytes& request) {
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(const_cast<unsigned char*>(request.data())));
  return packet.getFirstSegment();
}

bool autocommitOf(const Bytes& request) {
  return segmentOf(request).isAutoCommit();
}

bool idOf(const Bytes& request, P::PartKindEnum kind, std::uint64_t& id) {
  P::Part part = segmentOf(request).FindPart(kind);
  if (!part.isValid() || part.getLength() < 8) return false;
  id = 0;
  for (int i = 7; i >= 0; --i) id = id << 8 | part.getReadData()[i];
  return true;
}

void idBytes(std::uint64_t id, unsigned char (&out)[8]) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(id >> (8 * i));
}

Bytes refusedValue(std::uint64_t sessionId, int packetCount, const std::string& text) {
  const ErrorEntry e = conversionError(text);
  return errorReply(sessionId, packetCount, e.code, e.sqlState, e.text);
}

}  // namespace impl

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
  const CallText call = readCall(m_settings.procedures, prepared->sql);
  const Procedure* procedure = call.procedure;
  if (procedure == nullptr) {
    // What follows the CALL (the text's first word, after any comment).
    TokenReader reader(prepared->sql);
    Token call{TokenKind::Word, 0, 0, std::string()};
    const std::size_t at = reader.next(call) ? call.end : prepared->sql.size();
    const std::size_t named = prepared->sql.find_first_not_of(" \t\r\n", at);
    return errorReply(sessionId, packetCount, 328, "HY000",
                      "invalid name of function or procedure: " +
                          (named == std::string::npos ? std::string() : prepared->sql.substr(named)));
  }
  if (call.markers != static_cast<int>(procedure->parameters.size()))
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
  const std::string refusal = refusedColumnType(prepared->sql);
  if (!refusal.empty()) return errorReply(sessionId, packetCount, kInvalidDatatype, "42000", refusal);
  if (prepared->code == P::FunctionCode_DDL) prepared->sql = keepDecimalDigits(prepared->sql);
  // The parameters are typed by the text as written: the rewrite of exact
  // arithmetic hides the operands of its markers in function calls.
  std::string written;
  if (prepared->code == P::FunctionCode_Select || prepared->code == P::FunctionCode_SelectForUpdate) {
    std::string typed = typeSelect(m_db, prepared->sql).sql;
    if (typed != prepared->sql) written = std::move(prepared->sql);
    prepared->sql = std::move(typed);
  }
  if (prepared->code < 0) prepared->code = P::FunctionCode_Nil;
  if (prepared->code == P::FunctionCode_DBProcedureCall)
    return prepareCall(request, sessionId, std::move(prepared));
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(m_db, prepared->sql.c_str(), static_cast<int>(prepared->sql.size()), &statement,
                                    &tail);
  if (rc != SQLITE_OK) return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  if (statement == nullptr) return errorReply(sessionId, packetCount, 257, "42000", "sql syntax error: empty statement");
  if (!onlyOneStatement(tail)) {
    sqlite3_finalize(statement);
    return errorReply(sessionId, packetCount, 257, "42000", kSecondStatement);
  }
  const std::string tooLong = tooLongColumnName(statement);
  if (!tooLong.empty()) {
    sqlite3_finalize(statement);
    return errorReply(sessionId, packetCount, 257, "42000", tooLong);
  }
  const int count = sqlite3_bind_parameter_count(statement);
  std::vector<bool> mandatory;
  prepared->parameters =
      inferParameterTypes(m_db, written.empty() ? prepared->sql : written, count, m_settings.dataFormatLevel, &mandatory);
  const std::uint64_t id = m_nextStatementId++;
  // A reply that names no statement leaves none behind on the server.
  const bool withoutId = m_hooks.prepareWithoutId > 0;

  ReplyWriter writer(sessionId, packetCount, 65536 + 64 * static_cast<std::size_t>(count));
  P::ReplySegment& segment = writer.segment();
  segment.SetFunctionCode(static_cast<P::FunctionCodeEnum>(m_hooks.prepareFunctionCode >= 0 ? m_hooks.prepareFunctionCode
                                                                                            : prepared->code));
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
  // Whatever reply this request gets (rows, a query, a LOB write begun).
  struct Answering {
    explicit Answering(bool& flag) : flag(flag) { flag = true; }
    ~Answering() { flag = false; }
    bool& flag;
  } answering(m_answeringExecute);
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
    bool unfinishedLob = false;
    for (std::size_t f = 0; f < columns; ++f) {
      if (row[f].kind != ParamValue::Lob) continue;
      // Its data stands after the rows, where the field points.
      const std::int64_t size = values.getLength();
      if (row[f].integer < 0 || row[f].ticks < 0 || row[f].integer + row[f].ticks > size)
        return undo(refusedValue(sessionId, packetCount, "LOB data outside the part"));
      const unsigned char* data = values.getReadData() + row[f].integer;
      row[f].bytes.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(row[f].ticks));
      unfinishedLob = unfinishedLob || (row[f].lobOptions & 4) == 0;
      // In an array each row's LOB data follows the row: the next row
      // starts behind it, also when a value of this row is refused below.
      if (data >= p && data + row[f].ticks > p) p = data + row[f].ticks;
    }
    bool converted = true;
    std::vector<ParamValue> bound(columns);
    for (std::size_t f = 0; f < columns && converted; ++f) {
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
    if (select) return query(statement, prepared.code, request, sessionId, &it->second->columns);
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
  // The entries are in: a second error part would repeat a warning.
  if (!finishWrite(segment, autocommit, true)) return failure(request, sessionId, sqlite3_extended_errcode(m_db));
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
