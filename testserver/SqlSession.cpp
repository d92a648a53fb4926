#include "SqlSession.hpp"

#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "Database.hpp"
#include "SqlErrors.hpp"
#include "Text.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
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

Bytes commandOf(const Bytes& request) {
  Bytes copy(request);
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(copy.data()));
  P::Part part = packet.getFirstSegment().FindPart(P::PartKind_Command);
  if (!part.isValid() || part.getReadData() == nullptr) return Bytes();
  return Bytes(part.getReadData(), part.getReadData() + part.getLength());
}

bool autocommitOf(const Bytes& request) {
  Bytes copy(request);
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(copy.data()));
  return packet.getFirstSegment().isAutoCommit();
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
  if (first == "ROLLBACK") return P::FunctionCode_Rollback;
  if (first == "SET" && words.size() >= 2 && (words[1] == "SCHEMA" || words[1] == "TRANSACTION"))
    return kOwnStatement;
  return P::FunctionCode_DDL;
}

SqlSession::SqlSession(const Database& database) : m_db(database.open()) {}

SqlSession::~SqlSession() { sqlite3_close(m_db); }

bool SqlSession::reply(int messageType, const Bytes& request, std::uint64_t sessionId, Bytes& out) {
  switch (messageType) {
    case P::MessageType_ExecuteDirect:
      out = executeDirect(request, sessionId);
      return true;
    case P::MessageType_Commit:
      out = endTransaction(true, request, sessionId);
      return true;
    case P::MessageType_Rollback:
      out = endTransaction(false, request, sessionId);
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
  if (m_inTransaction) return true;
  if (sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  m_inTransaction = true;
  m_wrote = false;
  return true;
}

Bytes SqlSession::endTransaction(bool commit, const Bytes& request, std::uint64_t sessionId) {
  if (m_db == nullptr) return errorReply(sessionId, requestPacketCount(request), 2, "HY000", "no database");
  if (m_inTransaction) {
    const int rc = sqlite3_exec(m_db, commit ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return failure(request, sessionId, sqlite3_extended_errcode(m_db));
    m_inTransaction = false;
    m_wrote = false;
  }
  ReplyWriter writer(sessionId, requestPacketCount(request), 1024);
  writer.segment().SetFunctionCode(commit ? P::FunctionCode_Commit : P::FunctionCode_Rollback);
  addFlag(writer.segment(), commit ? P::TransactionFlag_Committed : P::TransactionFlag_RolledBack);
  return writer.finish();
}

Bytes SqlSession::executeDirect(const Bytes& request, std::uint64_t sessionId) {
  const int packetCount = requestPacketCount(request);
  if (m_db == nullptr) return errorReply(sessionId, packetCount, 2, "HY000", "no database");
  const Bytes command = commandOf(request);
  const std::string sql = cesu8ToUtf8(std::string(command.begin(), command.end()));
  const int code = functionCodeOf(sql);
  if (code == P::FunctionCode_Commit || code == P::FunctionCode_Rollback)
    return endTransaction(code == P::FunctionCode_Commit, request, sessionId);
  if (code == kOwnStatement) {
    ReplyWriter writer(sessionId, packetCount, 1024);
    addStatementContext(writer.segment());
    return writer.finish();
  }
  if (code == P::FunctionCode_Select || code == P::FunctionCode_SelectForUpdate)
    return errorReply(sessionId, packetCount, 7, "0A000", "feature not supported: result sets");
  const bool autocommit = autocommitOf(request);
  if (!autocommit && !begin()) return failure(request, sessionId, sqlite3_extended_errcode(m_db));

  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
  if (rc == SQLITE_OK && statement == nullptr) {
    return errorReply(sessionId, packetCount, 257, "42000", "sql syntax error: empty statement");
  }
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

  ReplyWriter writer(sessionId, packetCount, 1024);
  P::ReplySegment& segment = writer.segment();
  segment.SetFunctionCode(static_cast<P::FunctionCodeEnum>(code));
  segment.addRowsAffectedPart(rows);
  addStatementContext(segment);
  if (autocommit) {
    if (m_inTransaction) {
      if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failure(request, sessionId, sqlite3_extended_errcode(m_db));
      m_inTransaction = false;
    }
    addFlag(segment, P::TransactionFlag_Committed);
  } else if (!m_wrote) {
    // The client learns of the write transaction only from this flag.
    m_wrote = true;
    addFlag(segment, P::TransactionFlag_WriteTransactionStarted);
  }
  return writer.finish();
}

}  // namespace TestServer
