#include "Interfaces/TROBIX/impl/statement/BatchPreparedStatement.hpp"

#include <new>

#include "Interfaces/TROBIX/impl/process/AllocatedObject.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionEnlistment.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/ParameterTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/ParseInfo.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "api/Communication/Protocol/Segment.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/new.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

// The batch goes out bound to its session, and may reconnect. A PREPARE
// text whose reply names no statement ends that session under the flags
// of a single prepare (handlePrepareResult), which may reconnect as well:
// a batch that may not would be replaced all the same.
constexpr int kBatchFlags = Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_PREPARED;
static_assert((kBatchFlags & Connection::EXECUTE_NO_RECONNECT) == 0,
              "handlePrepareResult must be given the flags the batch went out with");

}  // namespace

BatchPreparedStatement::BatchPreparedStatement(Connection& connection)
    : ConnectionItem(connection),
      RuntimeItem(connection.runtime, connection.getAllocator()),
      m_connection(&connection) {}

BatchPreparedStatement::~BatchPreparedStatement() {
  for (auto& entry : m_statements) deleteFrom(ConnectionItem::getAllocator(), entry.first);
  clearStoredResults();
}

int BatchPreparedStatement::add(EncodedString* sql, execution_type type) {
  try {
    m_statements.emplace_back(sql, type);
  } catch (...) {
    deleteFrom(ConnectionItem::getAllocator(), sql);
    throw;
  }
  return 0;
}

int BatchPreparedStatement::addForPreparation(EncodedString* sql) { return add(sql, PREPARE); }

int BatchPreparedStatement::addForExecution(EncodedString* sql) { return add(sql, EXECUTE); }

TROBIX_Retcode BatchPreparedStatement::add(const char* sql, TROBIX_Length length, TROBIX_StringEncoding encoding,
                                           execution_type type) {
  clearError();
  viz::allocator& alloc = ConnectionItem::getAllocator();
  EncodedString* text = newFrom<EncodedString>(alloc, TROBIX_StringEncodingType::UTF8, alloc);
  bool converted = false;
  try {
    if (sql != nullptr && (length >= 0 || length == -3)) {
      EncodedString given(alloc);
      given.set(sql, length, encoding);
      converted = text->append(given);
    }
  } catch (viz::bad_alloc&) {
    deleteFrom(alloc, text);
    throw;
  } catch (viz::exception& e) {
    // Text that is not valid in its encoding cannot be sent.
    e.mark_processed();
  }
  if (!converted) {
    deleteFrom(alloc, text);
    error().setRuntimeError(*this, TROBIX_ERR_STRING_CONVERSION);
    return TROBIX_NOT_OK;
  }
  // Always 0: a failure to store throws, freeing the text on the way.
  (void)add(text, type);
  return TROBIX_OK;
}

TROBIX_Retcode BatchPreparedStatement::addForPreparation(const char* sql, TROBIX_Length length,
                                                         TROBIX_StringEncoding encoding) {
  return add(sql, length, encoding, PREPARE);
}

TROBIX_Retcode BatchPreparedStatement::addForExecution(const char* sql, TROBIX_Length length,
                                                       TROBIX_StringEncoding encoding) {
  return add(sql, length, encoding, EXECUTE);
}

void BatchPreparedStatement::clearStoredResults() {
  for (Statement* statement : m_result_statements) releaseStatement(*m_connection, statement);
  m_result_statements.clear();
  m_result_statements_number = 0;
}

TROBIX_Retcode BatchPreparedStatement::execute() {
  clearError();
  try {
    return run();
  } catch (const std::bad_alloc& e) {
    // Whatever the run made before memory ran out goes with it: the caller
    // gets the memory error, not part of a batch.
    clearStoredResults();
    outOfMemory(e);
    return TROBIX_NOT_OK;
  }
}

TROBIX_Retcode BatchPreparedStatement::run() {
  TROBIX_TRACE_METHOD(this, "BatchPreparedStatement::execute");
  clearStoredResults();
  Connection& connection = *m_connection;
  RequestPacket request(*this);
  if (connection.getRequestPacket(request, error(), kRequestPacketSize) != TROBIX_OK) {
    if (!error()) error().assign(connection.error());
    return TROBIX_NOT_OK;
  }
  const bool autocommit = connection.getAutoCommit();
  // One text naming a password makes the request's values secret: the
  // packet trace then masks the text parts, whose literals it cannot tell
  // from the rest.
  bool secret = false;
  for (const auto& entry : m_statements) {
    secret = secret || isSecretStatement(*entry.first);
    P::RequestSegment segment = request.addSegment(P::MessageType_BatchPrepare, autocommit, false, connection, 0);
    P::Part part;
    const EncodedString& sql = *entry.first;
    const P::PartKindEnum kind = entry.second == PREPARE ? P::PartKind_Batch_Prepare : P::PartKind_Batch_Execute;
    if (!segment.isValid() || segment.AddPart(kind, part) != P::PI_OK ||
        part.getRemainingBytes() < static_cast<std::uint64_t>(sql.length()) ||
        part.AddArgument(sql.buffer(), static_cast<int>(sql.length())) != P::PI_OK ||
        segment.ClosePart(part) != P::PI_OK) {
      error().setRuntimeError(*this, TROBIX_ERR_PACKET_EXHAUSTED);
      return TROBIX_NOT_OK;
    }
  }
  ReplyPacket reply;
  Connection::ExecutionFlags flags;
  flags.m_flags = kBatchFlags;
  flags = markedSecret(flags, secret);
  bool receiveFailed = false;
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  // The texts go to the primary session, taken and enlisted as the request
  // goes out under one hold of the round-trip lock: taken before, another
  // thread's commit could make their write start a transaction the record
  // gives to another session.
  const bool sent = connection.sendOnPrimary(error(), [&](ClientConnectionID session) {
    rc = connection.sqlaexecute(session, request, reply, flags, error(), receiveFailed);
  });
  connection.applyAnnouncedIsolation();
  if (!sent) return TROBIX_NOT_OK;
  if ((rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) || !reply.isValid()) {
    if (!error()) error().setRuntimeError(*this, TROBIX_ERR_INVALID_REPLYPACKET);
    return TROBIX_NOT_OK;
  }
  // The errors of single texts belong to their statements.
  clearError();
  const std::size_t count = reply.getNumberOfSegments();
  try {
    m_result_statements.assign(count, nullptr);
  } catch (const std::bad_alloc& e) {
    outOfMemory(e);
    return TROBIX_NOT_OK;
  }
  m_result_statements_number = static_cast<std::int64_t>(count);
  const ClientConnectionID session = reply.getClientConnectionID();
  bool complete = true;
  P::ReplySegment segment = reply.GetFirstSegment();
  for (std::size_t i = 0; segment.isValid() && i < count && i < m_statements.size();
       ++i, segment = reply.GetNextSegment(segment)) {
    try {
      m_result_statements[i] = makeStatement(i, segment, session);
    } catch (const std::bad_alloc& e) {
      outOfMemory(e);
      m_result_statements[i] = nullptr;
    }
    complete = complete && m_result_statements[i] != nullptr;
  }
  // A reply that contradicts itself ends its session: that is the call's
  // failure, not one text's, whatever the statements made hold.
  if (!connection.isValidForConnection(session)) {
    error().assign(connection.error());
    return TROBIX_NOT_OK;
  }
  // A text left without its statement is a failure of the whole call, though
  // the statements made can still be taken out.
  return complete ? TROBIX_OK : TROBIX_NOT_OK;
}

void BatchPreparedStatement::outOfMemory(const std::bad_alloc& e) {
  if (const auto* raised = dynamic_cast<const viz::exception*>(&e)) raised->mark_processed();
  error().addMemoryAllocationFailed(1);
}

Statement* BatchPreparedStatement::makeStatement(std::size_t index, const P::ReplySegment& segment,
                                                 std::int32_t session) {
  Connection& connection = *m_connection;
  Statement* statement = nullptr;
  if (m_statements[index].second == EXECUTE) {
    statement = createStatement(connection);
  } else {
    statement = createPreparedStatement(connection);
  }
  if (statement == nullptr) {
    error().addMemoryAllocationFailed(1);
    return nullptr;
  }
  try {
    if (m_statements[index].second == EXECUTE) {
      // What the text did (rows, result set, its errors) is the statement's
      // own state; its return code says nothing about the batch.
      (void)statement->parseResult(segment, session, nullptr);
    } else if (!segment.isErrorSegment()) {
      PreparedStatement* prepared = static_cast<PreparedStatement*>(statement);
      prepared->m_parseinfo = newFrom<ParseInfo>(prepared->getAllocator(), connection, *m_statements[index].first,
                                                 segment.getFunctionCode());
      if (prepared->handlePrepareResult(segment, false, session, error()) != TROBIX_OK) prepared->destroyParseInfo();
    }
    // Its return code is the count of errors taken over, which the
    // statement's own list keeps.
    (void)ReplySegment(segment).getSQLError(statement->error(), *statement);
  } catch (...) {
    // A statement half made is no statement: the slot stays empty.
    releaseStatement(connection, statement);
    throw;
  }
  return statement;
}

Statement* BatchPreparedStatement::getStatement(std::int64_t index) {
  clearError();
  if (index < 0 || index >= m_result_statements_number ||
      static_cast<std::size_t>(index) >= m_result_statements.size()) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_PARAMETERINDEX_I, static_cast<int>(index));
    return nullptr;
  }
  Statement* statement = m_result_statements[static_cast<std::size_t>(index)];
  m_result_statements[static_cast<std::size_t>(index)] = nullptr;
  return statement;
}

bool BatchPreparedStatement::isPrepared(std::int64_t index) const {
  return index >= 0 && static_cast<std::size_t>(index) < m_statements.size() &&
         m_statements[static_cast<std::size_t>(index)].second == PREPARE;
}

}  // namespace TROBIX
