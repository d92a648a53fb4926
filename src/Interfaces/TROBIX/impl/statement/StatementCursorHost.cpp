#include "Interfaces/TROBIX/impl/statement/StatementCursorHost.hpp"

#include <utility>

#include "Interfaces/TROBIX/impl/process/AllocatedObject.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionEnlistment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorCollection.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "Interfaces/TROBIX/impl/resultset/StatementResultSet.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

StatementCursorHost::StatementCursorHost(Statement& statement)
    : counters(*statement.getFetchCountCounter(), *statement.getFetchRowCountCounter(),
               *statement.getDataReadSizeCounter()),
      m_statement(statement) {}

Connection& StatementCursorHost::connection() const { return *m_statement.getConnection(); }
Runtime& StatementCursorHost::getRuntime() const { return m_statement.runtime; }
bool StatementCursorHost::isOpen() const { return connection().isConnectedOnceSettled(); }
bool StatementCursorHost::checkResultValidity(HoldabilityType holdability, std::int64_t transactioncount) const {
  return connection().transaction().resultSurvives(holdability, transactioncount);
}
bool StatementCursorHost::isValidForConnection(ClientConnectionID cstamp) const {
  return connection().isValidForConnection(cstamp);
}
std::uint64_t StatementCursorHost::getPacketSize() const { return connection().getPacketSize(); }
int StatementCursorHost::getDataFormatVersion() const { return connection().features().getDataFormatVersion(); }
bool StatementCursorHost::isServerBigEndian() const { return connection().features().isServerBigEndian(); }
bool StatementCursorHost::getSpatialSupport() const { return connection().settings().isSpatialTypesSupported(); }
bool StatementCursorHost::getChopBlanks() const { return connection().settings().getChopBlanks(); }
bool StatementCursorHost::getChopBlanksInput() const { return connection().settings().getChopBlanksOnInput(); }
bool StatementCursorHost::getSpaceOption() const { return connection().settings().getSpaceOption(); }
bool StatementCursorHost::getKuvoTimeFormat() const { return connection().settings().isKuvoTimeFormat(); }
bool StatementCursorHost::getDisableKuvoTime() const { return connection().settings().getDisableKuvoTime(); }
char StatementCursorHost::getDecimalSeparator() const { return connection().settings().getDecimalSeparator(); }
int StatementCursorHost::getClientSqlMode() const { return connection().getSQLMode(); }
bool StatementCursorHost::getReportDecfloatScale() const { return connection().settings().getReportDecfloatScale(); }
bool StatementCursorHost::getMapDataTypes() const { return connection().settings().getMapDataTypes(); }
CursorHost::CursorStart StatementCursorHost::getCursorStart() const {
  const Connection& c = connection();
  return {c.getPacketSize(), c.features().getDataFormatVersion(), c.settings().getReportDecfloatScale(),
          c.settings().getMapDataTypes()};
}

bool buildFetchRequest(Statement& statement, RequestPacket& packet, const FetchRequest& request,
                       ClientConnectionID session, Error& error) {
  Connection& connection = *statement.getConnection();
  P::RequestSegment segment =
      packet.addSegment(request.command, connection.getAutoCommit(), false, connection, session);
  if (!segment.isValid() || addFetchParts(segment, request) != P::PI_OK) {
    error.setRuntimeError(statement, TROBIX_ERR_INVALID_REQUESTPACKET);
    return false;
  }
  return true;
}

TROBIX_Retcode StatementCursorHost::executeFetch(const FetchRequest& request, P::ReplyPacket& reply, Error& error) {
  RequestPacket packet(m_statement);
  if (connection().getRequestPacket(packet, error, 0) != TROBIX_OK) return TROBIX_NOT_OK;
  const ClientConnectionID cstamp = request.id.getClientConnectionID();
  Connection::ExecutionFlags flags;
  flags.m_flags = Connection::EXECUTE_COMMAND | Connection::EXECUTE_CONNECTIONBOUND;
  bool receiveFailed = false;
  m_reply.release();
  // The cursor's session takes part in the transaction as it stands when
  // the fetch goes out: a commit of another thread in between would have
  // the server move the cursor and the client refuse the reply. The segment
  // is built under the same hold, after the enlistment: the session context
  // it carries names the primary session, which the enlistment may have
  // made this one.
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  bool built = false;
  if (!connection().sendEnlisted(cstamp, false, error, [&] {
        if (!buildFetchRequest(m_statement, packet, request, cstamp, error)) return;
        built = true;
        rc = m_statement.roundTrip(cstamp, packet, m_reply, flags, error, receiveFailed);
      }))
    return TROBIX_NOT_OK;
  if (!built) return TROBIX_NOT_OK;
  connection().applyAnnouncedIsolation();
  reply = static_cast<const P::ReplyPacket&>(m_reply);
  return rc;
}

const EncodedString* StatementCursorHost::getCursorName() const { return &m_statement.m_cursorname; }

TROBIX_Retcode StatementCursorHost::closeCursor(const ResultSetID& id, Error& error) {
  return connection().closeCursor(id, error);
}

namespace {

// createFetchingResultSet without a kept result set: the statement's first
// query, or the first after a result that could not be kept. Out of line,
// so that the reopen every repeated query takes sets up no more than it
// needs.
[[gnu::noinline]] StatementResultSet* newFetchingResultSet(Statement& statement, const ResultSetHandover& handover,
                                                           const ResultSet::Settings& settings) {
  viz::allocator& allocator = statement.getAllocator();
  StatementCursorHost* host = nullptr;
  FetchInfo* info = nullptr;
  FetchChunk* chunk = nullptr;
  try {
    host = newFrom<StatementCursorHost>(allocator, statement);
    info = newFrom<FetchInfo>(allocator, *host, host->counters, handover.id, handover.translators,
                           handover.sharedTranslators, allocator);
  } catch (...) {
    if (!handover.sharedTranslators) deleteFrom(handover.translators->getAllocator(), handover.translators);
    deleteFrom(allocator, host);
    throw;
  }
  try {
    if (!handover.rowNotFound && handover.part.isValid()) {
      chunk = newFrom<FetchChunk>(allocator, allocator, FetchChunk::TYPE_FIRST, std::int64_t{1}, handover.part,
                               handover.id.getClientConnectionID(), settings.maxrows, std::int64_t{-1},
                               static_cast<FetchChunk*>(nullptr), &host->counters, info, settings.type);
    }
    void* memory = allocator.allocate(sizeof(ResultSet));
    ResultSet* result = nullptr;
    try {
      // From here the result set owns the fetch info and the chunk.
      result = new (memory) ResultSet(*host, host->counters, allocator, info, chunk, settings, handover.rowNotFound,
                                      handover.cursorClosed);
    } catch (...) {
      allocator.deallocate(memory);
      info = nullptr;
      chunk = nullptr;
      throw;
    }
    result->adoptHost(host);
    return result;
  } catch (...) {
    deleteFrom(allocator, chunk);
    deleteFrom(allocator, info);
    deleteFrom(allocator, host);
    throw;
  }
}

}  // namespace

StatementResultSet* createFetchingResultSet(Statement& statement, const ResultSetHandover& handover) {
  // The statement's getters each clear its error list: cleared once here,
  // as a new result set leaves the list.
  statement.clearError();
  ResultSet::Settings settings;
  settings.type = statement.m_resultsettype;
  settings.holdability = statement.m_resultsetholdability;
  settings.fetchsize = statement.m_fetchsize;
  settings.maxrows = statement.m_maxrows;
  settings.transactioncount = statement.m_transactioncount;
  // The last execute's result set, kept closed, spares the blocks of a new
  // one: a repeated query allocates nothing here.
  StatementResultSet* spare = statement.m_spareresultset;
  if (spare == nullptr) return newFetchingResultSet(statement, handover, settings);
  statement.m_spareresultset = nullptr;
  ResultSet* result = static_cast<ResultSet*>(spare);  // only fetching result sets are kept
  try {
    result->reopen(handover, settings);
  } catch (...) {
    deleteFrom(statement.getAllocator(), result);
    throw;
  }
  return result;
}

}  // namespace TROBIX
