#include "Interfaces/TROBIX/impl/statement/Statement.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/connection/ConnectionEnlistment.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorCollection.hpp"
#include "Interfaces/TROBIX/impl/statement/ParameterTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementFailure.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/new.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

using impl::traced;

// One line of the reconnect decision, to the distribution trace.
void traceRepeat(Runtime& runtime, const char* reason) {
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceDistribution))
    *os << "::RECONNECT CONTEXT - Statement::execute - [" << reason << "]" << viz::endl;
}

}  // namespace

Statement::Statement(Connection& connection)
    : ConnectionItem(connection),
      RuntimeItem(connection.runtime, connection.allocator),
      m_rowstatusarray(connection.allocator),
      m_rowsaffected(-1),
      m_lastexecautocommit(false),
      m_serverProcessingTime(-1),
      m_functioncode(P::FunctionCode_Nil),
      m_cursorname(connection.allocator),
      m_resultsettype(TROBIX_Statement::FORWARD_ONLY),
      m_resultsetholdability(CURSOR_HOLD_OVER_COMMIT),
      m_transactioncount(0),
      m_resultsetconcurrency(TROBIX_Statement::CONCUR_READ_ONLY),
      m_commandinfo_source(TROBIX_StringEncodingType::Ascii, connection.allocator),
      m_commandinfo_line(0),
      m_commandinfo_state(COMMANDINFO_NOT_SET),
      m_fetchsize(32767),
      m_maxrows(0),
      m_resultsets(connection.allocator),
      m_resultset_index(0),
      m_batchelements(nullptr),
      m_hosttext(connection.allocator),
      m_sqltext(TROBIX_StringEncodingType::UTF8, connection.allocator),
      m_storage(this),
      m_statementlist(nullptr) {
  connection.getNextCursorName(m_cursorname);
  m_rowstatusarray.push_back(TROBIX_EXECUTE_FAILED);
}

Statement::~Statement() {
  leaveStatementList();
  destroyResultSets();
  clearBatchElements();
}

void Statement::joinStatementList(StatementList* statements) {
  leaveStatementList();
  if (statements == nullptr) return;
  statements->append(&m_storage);
  m_statementlist = statements;
}

void Statement::leaveStatementList() {
  if (m_statementlist == nullptr) return;
  m_statementlist->remove(&m_storage);
  m_statementlist = nullptr;
}

namespace {

// Whether a round trip may send a request again after a lost reply;
// asked before every send, where it is inlined.
[[gnu::always_inline]] inline bool repeatableOn(Connection& connection, bool receiveFailed, bool query, bool ddl) {
  // Without a trace to write, the level is read as the traced getter reads
  // it, without its frame.
  if (connection.transaction().status() == TROBIX_Connection::WRITE_TRANSACTION ||
      (isTraceEnabled() ? connection.getTransactionIsolation() : connection.getIsolationLevel()) >= 2)
    return false;
  if (!receiveFailed) return true;
  // The request reached the server and its reply was lost: only what cannot
  // have changed data, or what the open transaction will undo, goes again.
  if (ddl && connection.getDDLAutoCommit()) return false;
  if (!connection.getAutoCommit()) return true;
  return query;
}

}  // namespace

// The reset of the last execution's results, inlined into the direct
// execute, which starts with one each time.
[[gnu::always_inline]] inline TROBIX_Retcode Statement::resetResultsInFrame(bool clearResultSet) {
  clearReconnectState();
  if (clearResultSet) {
    for (StatementResultSet* resultSet : m_resultsets) {
      // A close that fails leaves its error on the result set, which goes.
      if (!resultSet->isClosed()) static_cast<void>(resultSet->close());
      // The first is kept for the next execute of a statement that
      // usually makes one result set.
      if (m_spareresultset == nullptr && resultSet->reusable()) {
        m_spareresultset = resultSet;
        continue;
      }
      destroyResultSet(getAllocator(), resultSet);
    }
    m_resultsets.clear();
    m_resultset_index = 0;
  }
  m_rowsaffected = 0;
  m_lastexecautocommit = false;
  return TROBIX_OK;
}

TROBIX_Retcode Statement::resetResults(bool clearResultSet) { return resetResultsInFrame(clearResultSet); }

// The request of a text, inlined into the direct execute, which sends one
// each time.
[[gnu::always_inline]] inline TROBIX_Retcode Statement::sendText(ClientConnectionID clientConnectionID,
                                                                 const EncodedString& sql, ReplyPacket& replyPacket,
                                                                 Error& executionError,
                                                                 Connection::ExecutionFlags flags,
                                                                 bool& receiveFailed) {
  Connection& connection = *getConnection();
  if (assertResultSetSettingsCarried(executionError) != TROBIX_OK) return TROBIX_NOT_OK;
  RequestPacket request(*this);
  const std::uint64_t textLength = static_cast<std::uint64_t>(sql.length());
  // The text is UTF-8 already, so its length is the command part's. No
  // session's packet is smaller than the minimum, so a text that fits that
  // one fits any and need not look the sessions up.
  std::uint32_t wanted = 0;
  if (textLength > PhysicalConnection::kMinimumPacketSize - kRequestOverhead) {
    const std::uint64_t packetSize = connection.getPacketSize();
    if (packetSize <= kRequestOverhead || textLength > packetSize - kRequestOverhead)
      wanted = static_cast<std::uint32_t>(textLength + kRequestOverhead);
  }
  if (connection.getRequestPacket(request, executionError, wanted) != TROBIX_OK) return TROBIX_NOT_OK;
  return sendCommand(clientConnectionID, request, sql, flags, replyPacket, executionError, receiveFailed);
}

// The execute of a text held in UTF-8, inlined into the execute of a text
// given, which every direct execute comes through.
[[gnu::always_inline]] inline TROBIX_Retcode Statement::executeText(const EncodedString& sql, bool internal) {
  if (!internal) {
    if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql))
      *os << viz::endl
          << "::EXECUTE DIRECT " << traced(m_cursorname) << " " << internal::currenttime_print() << " ["
          << static_cast<const void*>(this) << "]"
          << viz::endl
          << "AUTCOMMIT   : " << (getConnection()->getAutoCommit() ? "TRUE" : "FALSE") << viz::endl
          << "SQL COMMAND : " << tracedSql(sql) << viz::endl;
  }
  // assertOpen's test in line; its call only where it may refuse.
  const Connection* const open = getConnection();
  if ((open == nullptr || !open->takesCalls()) && assertOpen() != TROBIX_OK) return TROBIX_NOT_OK;
  clearReconnectState();
  count(EXECUTECOUNT_STMT);
  if (sql.length() == 0) {
    error().setRuntimeError(*this, TROBIX_ERR_EMPTY_SQL_STATEMENT);
    return TROBIX_NOT_OK;
  }
  clearError();
  if (resetResultsInFrame(true) != TROBIX_OK) return TROBIX_NOT_OK;
  Connection& connection = *getConnection();
  // 0: the primary session as the record holds it when the text is sent.
  ReplyPacket reply;
  Connection::ExecutionFlags flags;
  flags.m_flags = Connection::EXECUTE_DIRECT | Connection::EXECUTE_CONNECTIONBOUND;
  TROBIX_Retcode rc = TROBIX_OK;
  // A flapping server must not keep a statement sending for ever.
  for (int repeats = 0;; ++repeats) {
    // The round trip may send it again itself after a lost reply only when
    // running it twice cannot do harm.
    flags.m_flags &= ~Connection::EXECUTE_REPEATABLE;
    const bool query = isQueryText(sql);
    if (repeatableOn(connection, true, query, !query)) flags.m_flags |= Connection::EXECUTE_REPEATABLE;
    bool receiveFailed = false;
    rc = sendText(0, sql, reply, error(), flags, receiveFailed);
    if (rc != TROBIX_NOT_OK || !error().isReconnect()) break;
    if (repeats >= kMaxRepeats) {
      traceRepeat(runtime, "MAXRETRY");
      break;
    }
    if (!isRepeatableCommand(receiveFailed, sql)) {
      traceRepeat(runtime, "NOT REPEATCMD");
      break;
    }
    traceRepeat(runtime, "REPEATCMD");
    // No session is left to send the text again on: it ends with the
    // reconnect's error. Sent on none, the round trip would connect anew
    // and report another reconnect instead.
    if (connection.getPrimaryConnection() == 0) return TROBIX_NOT_OK;
  }
  if (error().getTotalErrorCount() != 0) rc = error().isWarning() ? TROBIX_SUCCESS_WITH_INFO : error().getReturnCode();
  if (rc == TROBIX_OK || rc == TROBIX_SUCCESS_WITH_INFO) {
    const TROBIX_Retcode parsed = parseResult(reply, nullptr);
    if (parsed != TROBIX_OK) {
      rc = parsed;
    } else if (rc == TROBIX_OK && error().getTotalErrorCount() != 0) {
      rc = error().isWarning() ? TROBIX_SUCCESS_WITH_INFO : error().getReturnCode();
    }
  }
  if (rc == TROBIX_NOT_OK) count(SQLERRORCOUNT_STMT);
  if (rc == TROBIX_NO_DATA_FOUND) count(ROWNOTFOUNDCOUNT_STMT);
  // The reply's buffer goes back to the packet cache as `reply` ends, here.
  return rc;
}

TROBIX_Retcode Statement::execute(const EncodedString& sql, bool, bool internal) {
  return executeText(sql, internal);
}

TROBIX_Retcode Statement::execute(const char* sql, TROBIX_Length length, TROBIX_StringEncoding encoding,
                                  bool) {
  TROBIX_TRACE_METHOD(this, "Statement::execute");
  traceArgument(TROBIX_TRACE_FRAME, "length", length);
  traceArgument(TROBIX_TRACE_FRAME, "encoding", static_cast<int>(encoding));
  clearError();
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  try {
    bool taken;
    if (encoding == TROBIX_StringEncodingType::UTF8 && sql != nullptr &&
        (length >= 0 || length == kZeroTerminated)) {
      // Text in the statement's own encoding needs no conversion: it is
      // checked, measured and copied in one pass, as a conversion would
      // refuse it. The text of the execute before, given again, was checked
      // then and is held already, byte for byte.
      const bool held = length > 0 && m_sqltext.encoding() == TROBIX_StringEncodingType::UTF8 &&
                        m_sqltext.length() == length &&
                        std::memcmp(m_sqltext.buffer(), sql, static_cast<std::size_t>(length)) == 0;
      if (!held) {
        m_sqltextQuery = -1;
        m_keptsqltext = false;
      }
      taken = held || impl::readText(*this, m_sqltext, sql, length, encoding);
      if (!taken) m_sqltext.clear(TROBIX_StringEncodingType::UTF8);
    } else {
      m_sqltextQuery = -1;
      m_keptsqltext = false;
      m_sqltext.clear(TROBIX_StringEncodingType::UTF8);
      taken = impl::appendText(*this, m_sqltext, sql, length, encoding, m_hosttext);
    }
    if (taken) rc = executeText(m_sqltext, false);
  } catch (viz::exception& e) {
    rc = impl::recordException(*this, e);
  } catch (std::bad_alloc&) {
    error().addMemoryAllocationFailed(1);
  }
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode Statement::checkResultSetSettingsCarried(Error& executionError) {
  const char* refused = nullptr;
  if (m_resultsetconcurrency == TROBIX_Statement::CONCUR_UPDATABLE) {
    refused = "CONCUR_UPDATABLE";
  } else if (m_resultsettype == TROBIX_Statement::SCROLL_SENSITIVE) {
    refused = "SCROLLABLE RESULT";
  } else if (m_resultsettype == TROBIX_Statement::SCROLL_INSENSITIVE &&
             !getConnection()->settings().getResultSetIsScrollable()) {
    // The caller can mend this one: the feature text says how.
    refused = "SCROLLABLE RESULT, which needs the connect property SCROLLABLERESULT=1";
  }
  if (refused == nullptr) return TROBIX_OK;
  executionError.setRuntimeError(*this, TROBIX_ERR_NOT_IMPLEMENTED_SSI, refused, __FILE__, __LINE__);
  return TROBIX_NOT_OK;
}

TROBIX_Retcode Statement::sendSQL(const EncodedString& sql, ReplyPacket& replyPacket, Connection::ExecutionFlags flags,
                                  bool& receiveFailed) {
  return sendSQL(0, sql, replyPacket, error(), flags, receiveFailed);
}

TROBIX_Retcode Statement::sendSQL(ClientConnectionID clientConnectionID, const EncodedString& sql,
                                  ReplyPacket& replyPacket, Error& executionError, Connection::ExecutionFlags flags,
                                  bool& receiveFailed) {
  return sendText(clientConnectionID, sql, replyPacket, executionError, flags, receiveFailed);
}

// Built under the hold of the round-trip lock that enlists the session and
// sends: the session context names the primary session, which the
// enlistment may change, and whatever the segment carries of the connection
// is then what the request goes out with. In the frame of sendCommand, at
// both its sends.
[[gnu::always_inline]] inline TROBIX_Retcode Statement::buildAndSend(
    ClientConnectionID session, bool primary, viz::smart_ptr<PhysicalConnection>* found, RequestPacket& requestPacket,
    const EncodedString& sql, Connection::ExecutionFlags flags, bool autocommit, bool scrollInsensitive,
    ReplyPacket& replyPacket, Error& executionError, bool& receiveFailed) {
  Connection& connection = *getConnection();
  const bool prepare = flags.has(Connection::EXECUTE_PREPARE);
  const P::MessageTypeEnum messageType = prepare ? P::MessageType_Prepare : P::MessageType_ExecuteDirect;
  // Looked up once, for the build and the round trip; the choice of the
  // primary session may have found it already, in this hold.
  viz::smart_ptr<PhysicalConnection> looked;
  const bool given = found != nullptr && found->is_valid() && (*found)->getClientConnectionID() == session;
  if (!given && session != 0) looked = connection.getPhysicalConnections().getConnection(session);
  viz::smart_ptr<PhysicalConnection>& pconn = given ? *found : looked;
  const bool holdOverCommit = m_resultsetholdability == CURSOR_HOLD_OVER_COMMIT || prepare;
  // The statement context is the connection's, read under the hold this
  // build runs in, as the build reads it.
  const StatementContextInfo& context = connection.getStatementContext();
  KeptSegment::Key key;
  key.varPartSize = requestPacket.getVarPartSize();
  key.messageType = static_cast<std::uint8_t>(messageType);
  key.autocommit = autocommit;
  key.scrollInsensitive = scrollInsensitive;
  key.holdOverCommit = holdOverCommit;
  const bool keyed = session != 0 && m_commandinfo_state != COMMANDINFO_SET &&
                     keySessionParts(connection, session, pconn, primary, key);
  // The held text, unwritten since it was kept, is the kept one.
  const bool textKept = m_keptsqltext && &sql == &m_sqltext;
  if (!keyed || !m_keptsegment.writeInto(requestPacket, key, context.getData(), context.getSize(), sql.buffer(),
                                         static_cast<std::size_t>(sql.length()), textKept)) {
    m_keptsegment.forget();
    if (!buildSegment(requestPacket, messageType, autocommit, scrollInsensitive, holdOverCommit, session, pconn,
                      primary, sql, executionError))
      return TROBIX_NOT_OK;
    m_keptsqltext = keyed && &sql == &m_sqltext;
    if (keyed)
      m_keptsegment.keep(key, requestPacket, context.getData(), context.getSize(), sql.buffer(),
                         static_cast<std::size_t>(sql.length()));
  }
  m_lastexecautocommit = autocommit;
  // Taken by this statement's own round trip; one of a test's is left it.
  struct TripSession {
    Statement& statement;
    TripSession(Statement& s, viz::smart_ptr<PhysicalConnection>* session) : statement(s) {
      statement.m_tripsession = session;
    }
    ~TripSession() { statement.m_tripsession = nullptr; }
  } tripSession(*this, session != 0 ? &pconn : nullptr);
  const TROBIX_Retcode rc = roundTrip(session, requestPacket, replyPacket, flags, executionError, receiveFailed);
  // What a failed trip leads to (a reconnect, a new primary) is in the
  // key as well; nothing is kept past it all the same.
  if (rc == TROBIX_NOT_OK) m_keptsegment.forget();
  return rc;
}

TROBIX_Retcode Statement::sendCommand(ClientConnectionID clientConnectionID, RequestPacket& requestPacket,
                                      const EncodedString& sql, Connection::ExecutionFlags givenflags,
                                      ReplyPacket& replyPacket, Error& executionError, bool& receiveFailed) {
  if (!requestPacket.isValid()) {
    executionError.setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return TROBIX_NOT_OK;
  }
  Connection& connection = *getConnection();
  const Connection::ExecutionFlags flags = givenflags;
  const bool scrollInsensitive =
      m_resultsettype == TROBIX_Statement::SCROLL_INSENSITIVE && connection.settings().getResultSetIsScrollable();
  const bool autocommit = connection.getAutoCommit();
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  // No session given: the text goes to the primary session as the record
  // holds it when the request goes out. What the text does is not known
  // here, and whatever transaction its reply starts, read or write, the
  // record takes from its primary session; a session taken as primary
  // before another thread's commit and a third thread's start would be
  // refused as their starter after the server ran the text.
  // A session given (a prepared statement's) is enlisted in the transaction
  // the record holds when it is sent. A session left out of another
  // session's write transaction joins it first, as a routed statement's
  // session does when it is chosen, and nothing is sent unless it did: sent
  // outside it, the text's changes would be committed by nobody.
  // The primary session sendOnPrimary chose and enlisted stays the record's
  // primary while its hold lasts, which covers the build.
  const bool sent =
      clientConnectionID == 0
          ? connection.sendOnPrimarySession(executionError,
                                            [&](ClientConnectionID primary, viz::smart_ptr<PhysicalConnection>& found) {
                                              rc = buildAndSend(primary, true, &found, requestPacket, sql, flags,
                                                                autocommit, scrollInsensitive, replyPacket,
                                                                executionError, receiveFailed);
                                            })
          : connection.sendEnlisted(clientConnectionID, false, executionError, [&] {
              rc = buildAndSend(clientConnectionID, false, nullptr, requestPacket, sql, flags, autocommit,
                                scrollInsensitive, replyPacket, executionError, receiveFailed);
            });
  if (!sent) return TROBIX_NOT_OK;
  m_transactioncount = connection.transaction().count();
  // A level the reply announced reaches the other sessions now, out of the
  // round-trip lock.
  connection.applyAnnouncedIsolation();
  return rc;
}

bool Statement::buildSegment(RequestPacket& requestPacket, P::MessageTypeEnum messageType, bool autocommit,
                             bool scrollInsensitive, bool holdOverCommit, ClientConnectionID session,
                             const viz::smart_ptr<PhysicalConnection>& pconn, bool primary, const EncodedString& sql,
                             Error& executionError) {
  Connection& connection = *getConnection();
  P::RequestSegment segment =
      requestPacket.addSegment(messageType, autocommit, scrollInsensitive, connection, session, pconn, primary);
  if (!segment.isValid()) {
    executionError.setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return false;
  }
  if (holdOverCommit) segment.setCursorHoldOverCommit(true);
  // A command part is never sent cut or empty: a text that does not fit
  // fails before anything goes out.
  const std::uint64_t textLength = static_cast<std::uint64_t>(sql.length());
  P::CommandPart command;
  if (segment.AddPart(P::PartKind_Command, command) != P::PI_OK || textLength > command.getRemainingBytes() ||
      command.addCommand(sql.buffer(), static_cast<unsigned>(textLength)) != P::PI_OK ||
      segment.ClosePart(command) != P::PI_OK) {
    executionError.setRuntimeError(*this, TROBIX_ERR_PACKET_EXHAUSTED);
    return false;
  }
  if (m_commandinfo_state == COMMANDINFO_SET) {
    P::CommandInfoPart info;
    if (segment.AddPart(P::PartKind_CommandInfo, info) != P::PI_OK ||
        info.addCommandInfo(m_commandinfo_source.buffer(), static_cast<unsigned>(m_commandinfo_source.length()),
                            m_commandinfo_line) != P::PI_OK ||
        segment.ClosePart(info) != P::PI_OK) {
      executionError.setRuntimeError(*this, TROBIX_ERR_PACKET_EXHAUSTED);
      return false;
    }
  }
  segment.setAutoCommit(autocommit);
  return true;
}

TROBIX_Retcode Statement::roundTrip(ClientConnectionID clientConnectionID, RequestPacket& requestPacket,
                                    ReplyPacket& replyPacket, Connection::ExecutionFlags flags, Error& executionError,
                                    bool& receiveFailed) {
  // The session sendCommand looked up for this request, taken once.
  viz::smart_ptr<PhysicalConnection>* const looked = m_tripsession;
  m_tripsession = nullptr;
  if (looked != nullptr && clientConnectionID != 0 && looked->is_valid() &&
      (*looked)->getClientConnectionID() == clientConnectionID) {
    // Sent under sendCommand's hold of the round-trip lock, which applies
    // an announced level once it lets the lock go.
    return getConnection()->sqlaexecute(*looked, requestPacket, replyPacket, flags, executionError, receiveFailed);
  }
  return getConnection()->sqlaexecute(clientConnectionID, requestPacket, replyPacket, flags, executionError,
                                      receiveFailed);
}

bool Statement::isRepeatableCommand(bool receiveFailed, const EncodedString& sql) const {
  // A text is not classified further: whatever is no query may be DDL.
  const bool query = !receiveFailed || isQueryText(sql);
  return repeatableOn(*getConnection(), receiveFailed, query, !query);
}

bool Statement::isQueryText(const EncodedString& sql) const {
  if (&sql != &m_sqltext) return isQuery(sql);
  if (m_sqltextQuery < 0) m_sqltextQuery = isQuery(sql) ? 1 : 0;
  return m_sqltextQuery != 0;
}

bool Statement::isRepeatableCommand(bool receiveFailed, bool query, bool ddl) const {
  return repeatableOn(*getConnection(), receiveFailed, query, ddl);
}

bool Statement::isQuery() const {
  clearError();
  return !m_resultsets.empty();
}

int Statement::getDataFormatVersion() const { return getConnection()->features().getDataFormatVersion(); }
bool Statement::getSpatialSupport() const { return getConnection()->settings().isSpatialTypesSupported(); }
bool Statement::getChopBlanks() const { return getConnection()->settings().getChopBlanks(); }
bool Statement::getChopBlanksInput() const { return getConnection()->settings().getChopBlanksOnInput(); }
bool Statement::getSpaceOption() const { return getConnection()->settings().getSpaceOption(); }
bool Statement::getKuvoTimeFormat() const { return getConnection()->settings().isKuvoTimeFormat(); }
bool Statement::getDisableKuvoTime() const { return getConnection()->settings().getDisableKuvoTime(); }
char Statement::getDecimalSeparator() const { return getConnection()->settings().getDecimalSeparator(); }
int Statement::getClientSqlMode() const { return getConnection()->getSQLMode(); }

std::int64_t Statement::getTransactionCount() const { return getConnection()->transaction().count(); }

}  // namespace TROBIX
