#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"

#include <cstring>
#include <new>
#include <vector>

#include "Interfaces/TROBIX/impl/process/AllocatedObject.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionEnlistment.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/connection/KeptSegment.hpp"
#include "Interfaces/TROBIX/impl/connection/PhysicalConnection.hpp"
#include "Interfaces/TROBIX/impl/connection/PhysicalConnectionSet.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/ParameterTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/ReplyShapes.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementFailure.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

// The texts with which the server refuses to prepare a statement it can
// only run directly.
const char* const kMdxRefusals[] = {
    "general error: MDX query doesn't support prepared statement",
    "general error: MDX does not support prepared statements for this type of query",
};

constexpr int kPrepareFlags = Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_PREPARE;
constexpr int kExecuteFlags = Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_PREPARED;
constexpr int kDirectFlags = Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_DIRECT;

// The flags a prepare goes out with. Preparing twice runs nothing: a lost
// reply may be asked for again.
Connection::ExecutionFlags prepareFlags() {
  Connection::ExecutionFlags flags;
  flags.m_flags = kPrepareFlags | Connection::EXECUTE_REPEATABLE;
  return flags;
}

}  // namespace

PreparedStatement::PreparedStatement(Connection& connection)
    : LOBHost(connection.allocator),
      Statement(connection),
      ReadLOBHost(connection.allocator),
      WriteLOBHost(connection.allocator),
      m_splitbuffers(connection.allocator),
      m_parseinfo(nullptr),
      m_parameters(connection.allocator),
      m_bindingtype(0),
      m_status(STATUS_OTHER),
      m_waitingsql(connection.allocator),
      m_paramdata(*this),
      m_itab(connection.allocator),
      m_trace(runtime, this, m_cursorname, m_parseinfo, m_parameters, m_bindingtype) {}

PreparedStatement::~PreparedStatement() {
  clearLOBState();
  m_itab.destroy();
  destroyResultSets();
  dropStatementIDs();
  destroyParseInfo();
}

void PreparedStatement::dropStatementIDs() {
  if (m_parseinfo == nullptr) return;
  for (const StatementID& id : m_parseinfo->getStatementIDs()) getConnection()->dropStatement(id);
}

void PreparedStatement::destroyParseInfo() {
  if (m_parseinfo == nullptr) return;
  m_parseinfo->~ParseInfo();
  getAllocator().deallocate(m_parseinfo);
  m_parseinfo = nullptr;
}

TROBIX_Retcode PreparedStatement::prepare(const char* sql, TROBIX_Length length, TROBIX_StringEncoding encoding) {
  clearError();
  return impl::guarded(*this, [&]() -> TROBIX_Retcode {
    EncodedString text(TROBIX_StringEncodingType::UTF8, getAllocator());
    if (!impl::appendText(*this, text, sql, length, encoding)) return TROBIX_NOT_OK;
    return prepare(text);
  });
}

TROBIX_Retcode PreparedStatement::prepare(const EncodedString& sql) {
  m_trace.prepare(sql);
  if (assertOpen() != TROBIX_OK) return TROBIX_NOT_OK;
  count(PREPARECOUNT_STMT);
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  for (int attempt = 1;; ++attempt) {
    clearReconnectState();
    clearError();
    rc = executePrepare(sql, false, 0, error());
    if (rc == TROBIX_OK || rc == TROBIX_SUCCESS_WITH_INFO || error().getTotalErrorCount() == 0) break;
    // A reconnected session lost nothing a prepare did: it may go again,
    // unless the isolation level promised more than the new session keeps.
    if (!error().isReconnect()) break;
    if (getConnection()->getTransactionIsolation() > 1) {
      m_trace.reconnect("CONTEXT - PreparedStatement::prepare", "ISO >=2");
      break;
    }
    if (attempt >= kMaxPrepareAttempts) {
      m_trace.reconnect("CONTEXT - PreparedStatement::prepare", "MAXRETRY");
      break;
    }
    m_trace.reconnect("ERROR CLEARED - PreparedStatement::prepare", "ISO 0/1");
  }
  m_functioncode = m_parseinfo != nullptr ? m_parseinfo->getFunctionCode() : P::FunctionCode_Nil;
  return rc;
}

bool PreparedStatement::isMDXError(const Error& err) const {
  if (err.getTotalErrorCount() == 0 || err.getErrorCode() != 2) return false;
  const char* text = err.getErrorText(Error::NPOS);
  const std::size_t length = err.getErrorTextLength(Error::NPOS);
  if (text == nullptr) return false;
  for (const char* refusal : kMdxRefusals)
    if (length == std::strlen(refusal) && std::memcmp(text, refusal, length) == 0) return true;
  return false;
}

TROBIX_Retcode PreparedStatement::executePrepare(const EncodedString& sql, bool reprepare,
                                                 ClientConnectionID clientConnectionID, Error& err) {
  if (sql.length() == 0) {
    err.setRuntimeError(*this, TROBIX_ERR_EMPTY_SQL_STATEMENT);
    return TROBIX_NOT_OK;
  }
  if (reprepare && err.isReconnect()) {
    // The session this prepare was meant for is gone with what it held; a
    // new one keeps no more than levels 0 and 1 promise.
    if (getConnection()->getTransactionIsolation() > 1) {
      m_trace.reconnect("CONTEXT - PreparedStatement::executePrepare", "ISO >=2");
      return TROBIX_NOT_OK;
    }
    m_trace.reconnect("CONTEXT - PreparedStatement::executePrepare", "ISO 0/1");
  }
  if (reprepare) {
    // Cannot fail: resetting only forgets, and always gives TROBIX_OK.
    (void)resetResults(false, false);
    if (m_parseinfo != nullptr) {
      const StatementID old = m_parseinfo->getStatementID(clientConnectionID);
      if (old.m_cstamp != 0) {
        getConnection()->dropStatement(old);
        // Dropped: a failing prepare must not leave it to be sent.
        m_parseinfo->removeStatementID(clientConnectionID);
      }
    }
  } else {
    // Cannot fail: as above; a result set whose close fails is freed anyway.
    (void)resetResults(true, true);
    dropStatementIDs();
    destroyParseInfo();
  }
  ReplyPacket reply;
  const Connection::ExecutionFlags flags = prepareFlags();
  bool receiveFailed = false;
  const TROBIX_Retcode sent = sendSQL(clientConnectionID, sql, reply, err, flags, receiveFailed);
  if (err.getTotalErrorCount() != 0 && !err.isWarning()) {
    if (!reprepare && isMDXError(err)) {
      m_parseinfo = new (getAllocator().allocate(sizeof(ParseInfo)))
          ParseInfo(*getConnection(), sql, ParseInfo::MdxTag());
      err.clear();
      return TROBIX_OK;
    }
    // A re-prepare keeps what the statement knew: it runs on its other
    // sessions as before and tries this one again next time.
    return TROBIX_NOT_OK;
  }
  if (sent == TROBIX_NOT_OK) return TROBIX_NOT_OK;
  P::ReplySegment segment = reply.isValid() ? reply.GetFirstSegment() : P::ReplySegment();
  if (!segment.isValid()) {
    err.setRuntimeError(*this, TROBIX_ERR_INVALID_REPLYPACKET);
    return TROBIX_NOT_OK;
  }
  const ClientConnectionID session = clientConnectionID != 0 ? clientConnectionID : reply.getClientConnectionID();
  if (!reprepare) {
    m_parseinfo = newFrom<ParseInfo>(getAllocator(), *getConnection(), sql, segment.getFunctionCode());
  }
  if (m_parseinfo == nullptr) return TROBIX_NOT_OK;
  if (handlePrepareResult(segment, reprepare, session, err) != TROBIX_OK) {
    if (!reprepare) {
      // Half read: the id the server gave it is dropped with the rest.
      dropStatementIDs();
      destroyParseInfo();
    }
    return TROBIX_NOT_OK;
  }
  return sent;
}

TROBIX_Retcode PreparedStatement::handlePrepareResult(const P::ReplySegment& segment, bool reprepare,
                                                      ClientConnectionID clientConnectionID, Error& err) {
  // A re-prepare whose reply names another kind of statement answers
  // another statement than the one prepared first: its session ends as
  // for an Execute reply of another kind.
  if (reprepare && !impl::sameKindOfStatement(m_parseinfo->getFunctionCode(), segment.getFunctionCode()))
    return getConnection()->endSessionForUnansweredRequest(
        clientConnectionID, "prepare",
        "Protocol error: the PREPARE reply names another kind of statement than the statement's first PREPARE reply",
        err, prepareFlags());
  bool partitionSeen = false;
  bool idSeen = false;
  bool columnsSeen = false;
  std::vector<P::Part> partitions;
  int partsLeft = segment.getNumberOfParts();
  for (P::Part part = segment.getFirstPart(); part.isValid() && partsLeft > 0;
       part = segment.GetNextPart(part), --partsLeft) {
    switch (part.getPartKind()) {
      case P::PartKind_StatementID: {
        StatementID id;
        id.m_cstamp = clientConnectionID;
        if (P::StatementIDPart(part).getStatementID(id.m_statementid) != P::PI_OK) {
          err.setRuntimeError(*this, TROBIX_ERR_INVALID_REPLYPACKET);
          return TROBIX_NOT_OK;
        }
        m_parseinfo->setStatementID(id);
        idSeen = true;
        // A further session only needs its id.
        if (reprepare) return TROBIX_OK;
        break;
      }
      case P::PartKind_TableLocation:
        if (!reprepare && !partitionSeen) {
          const int count = part.getArgumentCount();
          m_parseinfo->setLocations(part.getReadData(), count < 0 ? 0 : static_cast<unsigned long>(count),
                                    part.getLength());
        }
        break;
      case P::PartKind_PartitionInformation:
        // Applied after the walk, when the parameters are known.
        if (!reprepare) partitions.push_back(part);
        partitionSeen = true;
        break;
      case P::PartKind_ParameterMetaData: {
        if (reprepare) break;
        P::ParameterMetadataPart metadata(part);
        const int count = metadata.getArgumentCount();
        for (int i = 0; i < count; ++i) {
          P::RawParameterMetaData entry;
          Conversion::NameBytes name;
          if (metadata.getParameterMetaData(i, entry) != P::PI_OK ||
              metadata.getParameterName(i, name.data, name.length) == P::PI_NOT_OK) {
            err.setRuntimeError(*this, TROBIX_ERR_INVALID_REPLYPACKET);
            return TROBIX_NOT_OK;
          }
          if (!m_parseinfo->addParameter(entry, name, *this, err)) return TROBIX_NOT_OK;
        }
        break;
      }
      case P::PartKind_ResultSetMetadata: {
        if (reprepare) break;
        const P::ResultSetMetaDataPart metadata(part);
        if (!impl::columnRecordsHold(metadata))
          return getConnection()->endSessionForUnansweredRequest(
              clientConnectionID, "prepare", "Protocol error: the PREPARE reply has a column count its metadata does not hold",
              err, prepareFlags());
        if (parseResultSetMetaData(metadata, m_parseinfo->getColumns()) != TROBIX_OK) return TROBIX_NOT_OK;
        // An execute reply with the same metadata is then known to describe
        // these columns without reading it field by field.
        impl::rememberColumnSource(metadata, m_parseinfo->getColumns(), translatorSettings());
        columnsSeen = true;
        break;
      }
      default:
        break;
    }
  }
  // A prepare that names no statement does not answer the prepare: what
  // the server made of it is unknown, and nothing can be executed. The
  // session ends as after a stray reply.
  if (!idSeen)
    return getConnection()->endSessionForUnansweredRequest(
        clientConnectionID, "prepare", "Protocol error: the PREPARE reply names no statement", err, prepareFlags());
  // A SELECT without its columns is no SELECT the server prepared: taken
  // as one, the statement would pass for a query, which may be sent again
  // after a lost reply.
  if (!reprepare && !impl::prepareShowsItsKind(m_parseinfo->getFunctionCode(), columnsSeen))
    return getConnection()->endSessionForUnansweredRequest(
        clientConnectionID, "prepare", "Protocol error: the PREPARE reply names a query but describes no columns", err,
        prepareFlags());
  for (std::size_t i = 0; i < partitions.size(); ++i)
    m_parseinfo->setPartitionInformation(P::PartitionInformationPart(partitions[i]), i == 0);
  return TROBIX_OK;
}

const ParseInfo* PreparedStatement::getParameterMetaData() {
  clearError();
  return m_parseinfo;
}

const ResultSetMetaData* PreparedStatement::getResultSetMetaData() {
  clearError();
  if (m_parseinfo == nullptr) {
    error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_NOTPREPARED);
    return nullptr;
  }
  switch (m_parseinfo->getFunctionCode()) {
    case P::FunctionCode_Select:
    case P::FunctionCode_SelectForUpdate:
      return m_parseinfo;
    case P::FunctionCode_DBProcedureCallWithResultSet: {
      // A call's prepare reply describes no columns: only its result does.
      ResultSet* resultset = dynamic_cast<ResultSet*>(getResultSet());
      return resultset != nullptr ? resultset->getResultSetMetaData() : nullptr;
    }
    default:
      return nullptr;
  }
}

bool PreparedStatement::isQuery() const {
  clearError();
  if (m_parseinfo != nullptr && m_parseinfo->isQuery()) return true;
  return Statement::isQuery();
}

void PreparedStatement::handleTableLocation(P::TableLocationPart& part) {
  if (m_parseinfo == nullptr) return;
  const int count = part.getArgumentCount();
  m_parseinfo->setLocations(part.getReadData(), count < 0 ? 0 : static_cast<unsigned long>(count), part.getLength());
}

void PreparedStatement::handlePartitionInformation(P::PartitionInformationPart& part, bool first) {
  if (m_parseinfo != nullptr) m_parseinfo->setPartitionInformation(part, first);
}

bool PreparedStatement::countsOneRow() const {
  return m_parseinfo == nullptr || !impl::isProcedureCall(m_parseinfo->getFunctionCode());
}

Conversion::TranslatorCollection* PreparedStatement::updateColumnMetaData(Conversion::TranslatorCollection* columns) {
  // Only a query's columns describe its result; another statement's reply
  // keeps its own.
  if (m_parseinfo == nullptr || columns == nullptr || !m_parseinfo->isQuery() ||
      !m_parseinfo->takeColumns(*columns))
    return columns;
  // `columns` now holds the old translators, which no result set uses: the
  // statement's result sets ended before it executed.
  viz::allocator& allocator = columns->getAllocator();
  columns->~TranslatorCollection();
  allocator.deallocate(columns);
  return &m_parseinfo->getColumns();
}

TROBIX_Retcode PreparedStatement::bindParameter(unsigned int index, TROBIX_HostType type, void* address,
                                                TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                                TROBIX_Length, TROBIX_Length scale, bool terminate) {
  const TROBIX_Retcode rc =
      bind(index, type, address, lengthindicator, datalength, static_cast<unsigned>(scale), false, terminate);
  if (rc == TROBIX_OK) m_trace.binding("::BIND PARAMETER ", index);
  return rc;
}

TROBIX_Retcode PreparedStatement::bindParameterAddr(unsigned int index, TROBIX_HostType type, void* address,
                                                    TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                                    bool terminate) {
  const TROBIX_Retcode rc = bind(index, type, address, lengthindicator, datalength, kDefaultScale, true, terminate);
  if (rc == TROBIX_OK) m_trace.binding("::BIND PARAMETER ADDR ", index);
  return rc;
}

TROBIX_Retcode PreparedStatement::bind(unsigned int index, TROBIX_HostType type, void* address,
                                       TROBIX_Length* lengthindicator, TROBIX_Length datalength, unsigned scale,
                                       bool addrbound, bool terminate) {
  dropWaitOfEndedTransaction();
  if (m_status != STATUS_OTHER) {
    error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_DATA_EXPECTED);
    return TROBIX_NOT_OK;
  }
  // A stray large position would make a list of that many bindings.
  if (index == 0 || index > kMaxParameterIndex) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_PARAMETERINDEX);
    return TROBIX_NOT_OK;
  }
  if (address == nullptr && lengthindicator == nullptr) {
    error().setRuntimeError(*this, TROBIX_ERR_NULL_PARAMETERADDR_I, static_cast<int>(index));
    return TROBIX_NOT_OK;
  }
  if (datalength < 0) {
    error().setRuntimeError(*this, TROBIX_ERR_NEGATIVE_BUFFERLEN_II, static_cast<int>(index),
                            static_cast<int>(datalength));
    return TROBIX_NOT_OK;
  }
  clearError();
  try {
    if (m_parameters.size() < index) m_parameters.resize(index);
  } catch (viz::exception& e) {
    e.mark_processed();
    error().addMemoryAllocationFailed(1);
    return TROBIX_NOT_OK;
  } catch (std::bad_alloc&) {
    error().addMemoryAllocationFailed(1);
    return TROBIX_NOT_OK;
  }
  m_parameters[index - 1] = Parameter(type, terminate, address, lengthindicator, datalength, scale, addrbound);
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::setBindingType(std::size_t size) {
  clearError();
  m_bindingtype = size;
  m_trace.bindingType();
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::clearParameters(bool unbind, bool closelobs) {
  dropWaitOfEndedTransaction();
  if (m_status != STATUS_OTHER && m_status != STATUS_KEEP && m_status != STATUS_LOBSCLOSED) {
    error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_DATA_EXPECTED);
    return TROBIX_NOT_OK;
  }
  if (unbind) m_parameters.clear();
  // The LOB objects handed out stay usable unless the caller closes them
  // with the bindings; the statement's own read and write states end here.
  if (closelobs) clearLOBs();
  clearWriteLOBs();
  clearReadLOBs();
  clearError();
  clearReconnectState();
  clearOutputValues();
  m_status = STATUS_OTHER;
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::clearBoundParameters() {
  dropWaitOfEndedTransaction();
  if (m_status == STATUS_KEEP) {
    error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_DATA_EXPECTED);
    return TROBIX_NOT_OK;
  }
  return clearParameters(true, true);
}

const Parameter* PreparedStatement::refuseUnboundInput(unsigned int index) {
  error().setRuntimeError(*this, TROBIX_ERR_PARAMETER_NOT_SET_I, static_cast<int>(index));
  return nullptr;
}

TROBIX_Retcode PreparedStatement::statementIDFor(ClientConnectionID session, StatementID& id) {
  return reprepareOn(session, id, error());
}

TROBIX_Retcode PreparedStatement::reprepareOn(ClientConnectionID session, StatementID& id, Error& prepareError) {
  id = m_parseinfo->getStatementID(session);
  if (id.m_cstamp != 0) return TROBIX_OK;
  const TROBIX_Retcode rc = executePrepare(m_parseinfo->getSQL(), true, session, prepareError);
  if (rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) return rc;
  id = m_parseinfo->getStatementID(session);
  if (id.m_cstamp == 0) {
    prepareError.setRuntimeError(*this, TROBIX_ERR_SQLCMD_NOTPREPARED);
    return TROBIX_NOT_OK;
  }
  return rc;
}

TROBIX_Retcode PreparedStatement::failNoSession(Error& err) {
  // Selection found no session at all: the last reconnect failed, or a
  // further session's topology failure released them all. Nothing was
  // sent, so a reconnect made here is told as one (the caller may repeat);
  // without one the statement fails as not connected, never without a
  // reason.
  if (err.getTotalErrorCount() != 0 && err.getErrorCode() != 0) return TROBIX_NOT_OK;
  err.clear();
  Connection& connection = *getConnection();
  if (connection.getReconnect()) {
    // The round trip replaces a lost primary under this lock; so does this,
    // and like it reports writes the lost sessions took with them rather
    // than a reconnect the caller might repeat the statement after.
    RoundTripScope lock(connection.roundTripLock());
    if (connection.getPrimaryConnection() != 0) {
      // Another thread replaced the sessions while this one waited for the
      // lock: nothing was sent, and the connection is there again.
      err.setRuntimeError(*this, TROBIX_ERR_SESSION_RECONNECTED);
      return TROBIX_NOT_OK;
    }
    if (connection.reconnectAfterLoss(0, err) != Connection::LossOutcome::NotReconnected) return TROBIX_NOT_OK;
    err.clear();
  }
  err.setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
  return TROBIX_NOT_OK;
}

template <class Choose, class Ready>
bool PreparedStatement::sendEnlistedRequest(ClientConnectionID session, bool isForWriteCommand,
                                            RequestPacket& request, ReplyPacket& reply, Error& err,
                                            bool& receiveFailed, TROBIX_Retcode& rc, Choose choose, Ready ready) {
  Connection& connection = *getConnection();
  rc = TROBIX_NOT_OK;
  receiveFailed = false;
  const bool sent =
      connection.sendEnlistedChoosing(session, isForWriteCommand, err, choose, [&](ClientConnectionID enlisted) {
        Connection::ExecutionFlags flags;
        if (!ready(flags)) return;
        rc = roundTrip(enlisted, request, reply, markedSecret(flags, hasSecretValues()), err, receiveFailed);
        // Read before another thread's commit can end the transaction the
        // request was sent in: the rest of the execution (its LOB values,
        // its dialogue) goes on in it.
        m_transactioncount = connection.transaction().count();
      });
  // A level the reply announced reaches the other sessions now, out of the
  // round-trip lock.
  connection.applyAnnouncedIsolation();
  return sent;
}

TROBIX_Retcode PreparedStatement::enlistedRoundTrip(ClientConnectionID session, bool isForWriteCommand,
                                                    RequestPacket& request, ReplyPacket& reply,
                                                    const Connection::ExecutionFlags& flags, Error& err,
                                                    bool& receiveFailed) {
  Connection& connection = *getConnection();
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  // Not sent, rc stays TROBIX_NOT_OK with the reason in `err`.
  static_cast<void>(sendEnlistedRequest(
      session, isForWriteCommand, request, reply, err, receiveFailed, rc,
      [&](ClientConnectionID left) { return connection.rejoin(left, isForWriteCommand, err); },
      [&](Connection::ExecutionFlags& sending) {
        sending = flags;
        return true;
      }));
  return rc;
}

TROBIX_Retcode PreparedStatement::enlistedRoundTrip(ClientConnectionID session, RequestPacket& request,
                                                    ReplyPacket& reply, const Connection::ExecutionFlags& flags,
                                                    Error& err, bool& receiveFailed) {
  return enlistedRoundTrip(session, m_parseinfo != nullptr && m_parseinfo->isUpdate(), request, reply, flags, err,
                           receiveFailed);
}

TROBIX_Retcode PreparedStatement::continuingRoundTrip(ClientConnectionID session, RequestPacket& request,
                                                      ReplyPacket& reply, const Connection::ExecutionFlags& flags,
                                                      Error& err, bool& receiveFailed, bool lobData) {
  Connection& connection = *getConnection();
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  bool endedBefore = false;
  std::int64_t sentIn = 0;
  // A join in the middle of the execution would leave what the server holds
  // of it outside the transaction joined: no other session is chosen.
  const bool sent = sendEnlistedRequest(
      session, m_parseinfo != nullptr && m_parseinfo->isUpdate(), request, reply, err, receiveFailed, rc,
      [](ClientConnectionID) -> ClientConnectionID { return 0; },
      [&](Connection::ExecutionFlags& sending) {
        sentIn = connection.transaction().count();
        endedBefore = lobData && lobTransactionEnded(connection);
        sending = executeFlags(flags.m_flags);
        return !endedBefore;
      });
  if (sent && !endedBefore) {
    // The server refuses a piece of a value whose transaction another
    // thread ended while it went (a commit across several sessions ends it
    // on each in turn): the client ended it, and says so.
    if (lobData && rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO && !receiveFailed && err.getErrorCode() > 0 &&
        connection.transactionEndedSince(sentIn)) {
      err.clear();
      err.setRuntimeError(*this, TROBIX_ERR_LOB_CLOSED_TRANSACTION_END);
      return TROBIX_NOT_OK;
    }
    // Each reply of the execution answers the statement as its first did;
    // one of another kind is not taken, whichever piece it answers.
    if ((rc == TROBIX_OK || rc == TROBIX_SUCCESS_WITH_INFO) && !err && refuseOtherKind(reply) != TROBIX_OK)
      return TROBIX_NOT_OK;
    return rc;
  }
  // Nothing went out: what the list held belongs to the steps before.
  err.clear();
  if (endedBefore) {
    err.setRuntimeError(*this, TROBIX_ERR_LOB_CLOSED_TRANSACTION_END);
  } else if (!connection.noteReplacedSession(session, err)) {
    // A session that went with a reconnect (or with one that found no
    // server) is the reason when it is one: not the transaction it can no
    // longer take part in. A LOB value's session that is no longer in the
    // connection's transaction left the transaction of its execute: that
    // ended for the value, whatever became of the connection's.
    if (lobData) {
      err.setRuntimeError(*this, TROBIX_ERR_LOB_CLOSED_TRANSACTION_END);
    } else {
      connection.noteNotEnlisted(err);
    }
  }
  return TROBIX_NOT_OK;
}

TROBIX_Retcode PreparedStatement::selectPhysicalConnectionAndStatementId(ClientConnectionID& session, StatementID& id,
                                                                         Error& selectError) {
  for (int retries = 0;; ++retries) {
    session = m_parseinfo->selectPhysicalConnection(selectError);
    if (session == 0) return failNoSession(selectError);
    const TROBIX_Retcode rc = reprepareOn(session, id, selectError);
    if (rc == TROBIX_OK || rc == TROBIX_SUCCESS_WITH_INFO) return rc;
    // The session went while the statement was prepared on it; the one
    // that replaced it has none of the transaction's writes to lose.
    if (!selectError.isReconnect() || getConnection()->transaction().isWriteInProgress() ||
        retries >= kMaxReprepareRetries)
      return rc;
    m_trace.reconnectLine(
        "::RECONNECT CONTEXT - PreparedStatement::selectPhysicalConnectionAndStatementId - [NO WRITE TRANS], "
        "REPREPARING... ");
  }
}

TROBIX_Retcode PreparedStatement::buildExecute(RequestPacket& request, const StatementID& id,
                                               std::uint32_t packetSize, bool localonly) {
  Connection& connection = *getConnection();
  if (connection.getRequestPacket(request, error(), packetSize) != TROBIX_OK) return TROBIX_NOT_OK;
  const bool autocommit = connection.getAutoCommit();
  const bool scrollInsensitive =
      m_resultsettype == TROBIX_Statement::SCROLL_INSENSITIVE && connection.settings().getResultSetIsScrollable();
  P::RequestSegment segment = openExecuteSegment(request, id, autocommit, scrollInsensitive);
  if (!segment.isValid()) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return TROBIX_NOT_OK;
  }
  segment.setAutoCommit(autocommit);
  segment.setExecuteLocally(localonly);
  m_lastexecautocommit = autocommit;
  const TROBIX_Retcode rc = addInputParameters(segment);
  if (rc != TROBIX_OK) return rc;
  const int table = tableParameterIndex();
  if (table >= 0) {
    const TROBIX_Retcode itabrc = writeItabParameter(request, segment, static_cast<std::size_t>(table));
    if (itabrc != TROBIX_OK) return itabrc;
  }
  return addLOBFlags(request, segment);
}

P::RequestSegment PreparedStatement::openExecuteSegment(RequestPacket& request, const StatementID& id,
                                                        bool autocommit, bool scrollInsensitive) {
  Connection& connection = *getConnection();
  // The session context names the primary session, which changes under the
  // round-trip lock: what the head is made of is read, and the head written,
  // under one hold of it, as the build alone would write it.
  RoundTripScope lock(connection.roundTripLock());
  const viz::smart_ptr<PhysicalConnection> session = connection.getPhysicalConnections().getConnection(id.m_cstamp);
  const StatementContextInfo& context = connection.getStatementContext();
  KeptSegment::Key key;
  key.varPartSize = request.getVarPartSize();
  key.messageType = static_cast<std::uint8_t>(P::MessageType_Execute);
  key.autocommit = autocommit;
  key.scrollInsensitive = scrollInsensitive;
  const bool keyed = id.m_cstamp != 0 && keySessionParts(connection, id.m_cstamp, session, false, key);
  const char* const idBytes = reinterpret_cast<const char*>(id.data());
  if (keyed &&
      m_keptexecute.writeInto(request, key, context.getData(), context.getSize(), idBytes, sizeof id.m_statementid))
    return request.getFirstSegment();
  m_keptexecute.forget();
  P::RequestSegment segment =
      request.addSegment(P::MessageType_Execute, autocommit, scrollInsensitive, connection, id.m_cstamp, session, false);
  if (!segment.isValid() || segment.AddStatementIDPart(id.m_statementid) != P::PI_OK) return P::RequestSegment();
  if (keyed)
    m_keptexecute.keep(key, request, context.getData(), context.getSize(), idBytes, sizeof id.m_statementid,
                       P::PartKind_StatementID);
  return segment;
}

TROBIX_Retcode PreparedStatement::addInputParameters(P::RequestSegment& segment) {
  if (m_parseinfo->getInputParameterCount() == 0) return TROBIX_OK;
  P::ParametersPart parameters;
  if (segment.AddPart(P::PartKind_Parameters, parameters) != P::PI_OK) return TROBIX_BUFFER_FULL;
  TraceOStream* trace = connectionTraceStream(runtime, kTraceSql);
  if (trace != nullptr) {
    *trace << "INPUT PARAMETERS:" << viz::endl
           << "APPLICATION" << viz::endl
           << "INDEX TYPE       AT LENGTH        INDICATOR     DATA" << viz::endl;
  }
  for (unsigned i = 1; i <= m_parseinfo->getParameterCount(); ++i) {
    Conversion::Translator* translator = m_parseinfo->getParameterTranslator(i);
    if (!translator->isInput()) continue;
    // A LOB translator's input makes only the handle of a LOB object; the
    // value goes through its writer.
    TROBIX_Retcode rc = translator->translateInput(parameters, m_parameters[i - 1], *this, 0,
                                                   static_cast<TROBIX_Length>(m_bindingtype), kDefaultScale);
    if (rc == TROBIX_OK && translator->isLOBType()) rc = addLOBParameter(parameters, *translator, m_parameters[i - 1]);
    if (rc == TROBIX_BUFFER_FULL) return rc;
    if (trace != nullptr) m_trace.inputValue(*trace, i, rc, 0);
    if (rc == TROBIX_NOT_OK || rc == TROBIX_OVERFLOW) return rc;
  }
  parameters.setArgumentCount(1);
  if (parameters.commitCurrentRow() != P::PI_OK) return TROBIX_BUFFER_FULL;
  const TROBIX_Retcode lobs = handleLOBsForExecute(parameters);
  if (lobs != TROBIX_OK && lobs != TROBIX_DATA_TRUNC) return lobs;
  if (segment.ClosePart(parameters) != P::PI_OK) return TROBIX_BUFFER_FULL;
  count(DATAWRITESIZE_STMT, parameters.getLength());
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::executeDirectly(ClientConnectionID session) {
  if (resetResults(true, true) != TROBIX_OK) return TROBIX_NOT_OK;
  clearError();
  ReplyPacket reply;
  Connection::ExecutionFlags flags;
  flags.m_flags = kDirectFlags;
  bool receiveFailed = false;
  const TROBIX_Retcode rc = sendSQL(session, m_parseinfo->getSQL(), reply, error(), flags, receiveFailed);
  if (rc == TROBIX_NOT_OK || rc == TROBIX_OVERFLOW) return rc;
  if (!m_rowstatusarray.empty()) m_rowstatusarray[0] = TROBIX_SUCCESS_NO_INFO;
  const TROBIX_Retcode parsed = parseResult(reply, nullptr);
  return parsed != TROBIX_OK ? parsed : rc;
}

TROBIX_Retcode PreparedStatement::execute() {
  clearError();
  return impl::guarded(*this, [this] { return executeRow(); });
}

TROBIX_Retcode PreparedStatement::executeRow() {
  // The row counts as stored only once its request went out: a refusal on
  // the way there must not leave the previous execution's status behind.
  if (!m_rowstatusarray.empty()) m_rowstatusarray[0] = TROBIX_EXECUTE_FAILED;
  if (assertOpen() != TROBIX_OK) return TROBIX_NOT_OK;
  if (m_parseinfo == nullptr) {
    error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_NOTPREPARED);
    return TROBIX_NOT_OK;
  }
  count(EXECUTECOUNT_STMT);
  // Running only the first row of an array would lose the others.
  if (getRowArraySize() > 1) {
    error().setRuntimeError(*this, TROBIX_ERR_NOT_IMPLEMENTED_SSI, "ARRAY EXECUTION", __FILE__, __LINE__);
    return TROBIX_NOT_OK;
  }
  bool localonly = false;
  ClientConnectionID session = selectRoutedSession(localonly);
  if (session == 0) {
    const TROBIX_Retcode failed = failNoSession(error());
    // Nothing went out yet: on the session just opened the row runs as one
    // that met the loss unsent does, as a text run directly would.
    if (!error().isReconnect() || !isRepeatableCommand(false, false, false)) return failed;
    m_trace.reconnectLine("::RECONNECT ERROR CLEARED - PreparedStatement::execute - [NOT SENT] ");
    clearError();
    session = selectRoutedSession(localonly);
    if (session == 0) return failNoSession(error());
  }
  if (m_parseinfo->isExecDirectOnly()) return executeDirectly(session);
  // A scrollable execute the connection cannot serve is refused as a direct
  // one is: sent forward-only, its result would fail at the first move
  // outside the rows that came with it.
  if (assertResultSetSettingsCarried(error()) != TROBIX_OK) return TROBIX_NOT_OK;

  // Everything that refuses does so before anything is sent.
  for (unsigned i = 1; i <= m_parseinfo->getParameterCount(); ++i) {
    const Conversion::Translator* translator = m_parseinfo->getParameterTranslator(i);
    if (!translator->isInput()) continue;
    const Parameter* bound = boundInput(i);
    if (bound == nullptr) return TROBIX_NOT_OK;
    if (isDataAtExecute(bound->m_lengthindicator)) {
      awaitData(STATUS_PARAMDATA);
      return TROBIX_NEED_DATA;
    }
  }
  for (unsigned i = 1; i <= m_parseinfo->getParameterCount(); ++i) {
    const Conversion::Translator* translator = m_parseinfo->getParameterTranslator(i);
    if (!translator->isInput()) continue;
    const TROBIX_HostType type = m_parameters[i - 1].m_hosttype;
    const P::FunctionCodeEnum code = m_parseinfo->getFunctionCode();
    // Said before the call runs, not after the server has run it.
    if (isHostLOBType(type) &&
        (code == P::FunctionCode_DBProcedureCall || code == P::FunctionCode_DBProcedureCallWithResultSet)) {
      error().setRuntimeError(*this, TROBIX_ERR_LOB_UNSUPPORTED);
      return TROBIX_NOT_OK;
    }
    if (type == TROBIX_HOSTTYPE_KUVO_ITAB && static_cast<int>(i) - 1 != tableParameterIndex()) {
      error().setRuntimeError(*this, TROBIX_ERR_ONLY_ONE_KUVO_ITAB_SUPPORTED);
      return TROBIX_NOT_OK;
    }
  }

  TROBIX_Retcode finalrc = TROBIX_OK;
  StatementID id;
  TROBIX_Retcode rc = statementIDFor(session, id);
  if (rc == TROBIX_SUCCESS_WITH_INFO) {
    finalrc = rc;
  } else if (rc != TROBIX_OK) {
    if (!error().isReconnect()) return rc;
    // The transaction's writes went with the lost session.
    if (getConnection()->transaction().isWriteInProgress()) {
      m_trace.reconnectLine("::RECONNECT CONTEXT - PreparedStatement::execute - [WRITE TRANS] ", true);
      return rc;
    }
    // Its session was replaced: chosen and prepared anew below.
    id = m_parseinfo->getStatementID(session);
  }
  if (resetResults(true, true) != TROBIX_OK) return TROBIX_NOT_OK;
  if (error().isConnectionLoss()) return TROBIX_NOT_OK;
  if (error().isReconnect())
    m_trace.reconnectLine("::RECONNECT ERROR CLEARED - PreparedStatement::execute - [REPREPARED] ");
  clearError();
  // resetResults ended the last execution's LOB objects: the first build
  // finds none to drop.
  bool lobsCleared = true;
  if (!getConnection()->isValidForConnection(id.m_cstamp)) {
    localonly = false;
    lobsCleared = false;
    rc = selectPhysicalConnectionAndStatementId(session, id, error());
    if (rc == TROBIX_SUCCESS_WITH_INFO) finalrc = rc;
    else if (rc != TROBIX_OK) return rc;
  }
  m_trace.execute(id, getConnection()->getAutoCommit());
  if (!m_rowstatusarray.empty()) m_rowstatusarray[0] = TROBIX_SUCCESS_NO_INFO;

  const bool query = m_parseinfo->isQuery();
  // Sent again after a lost reply only when the prepare reply's code names a
  // SELECT and its columns say query too: a call may have run its writes,
  // whatever result it describes.
  const bool repeatableQuery = impl::isQueryCode(m_parseinfo->getFunctionCode()) && m_parseinfo->getColumnCount() > 0;
  const bool ddl = m_parseinfo->getFunctionCode() == P::FunctionCode_DDL;
  ReplyPacket reply;
  // A value that does not fit doubles the packet until it does. Each
  // attempt writes its LOB values anew.
  const auto build = [&](RequestPacket& request) {
    std::uint32_t packetSize = 0;
    if (!lobsCleared) clearLOBState();
    lobsCleared = false;
    TROBIX_Retcode built = TROBIX_OK;
    while ((built = buildExecute(request, id, packetSize, localonly)) == TROBIX_BUFFER_FULL) {
      clearLOBState();
      const std::uint64_t current = packetSize == 0 ? getConnection()->getPacketSize() : packetSize;
      if (current * 2 > 0xFFFFFFFFu) {
        error().setRuntimeError(*this, TROBIX_ERR_PACKET_EXHAUSTED);
        return TROBIX_NOT_OK;
      }
      packetSize = static_cast<std::uint32_t>(current * 2);
      clearError();
    }
    return built;
  };
  const auto failRow = [&](TROBIX_Retcode failed) {
    clearLOBState();
    if (!m_rowstatusarray.empty()) m_rowstatusarray[0] = TROBIX_EXECUTE_FAILED;
    return failed;
  };
  for (int repeats = 0;; ++repeats) {
    RequestPacket request(*this);
    rc = build(request);
    if (rc != TROBIX_OK) return failRow(rc);
    // The session was chosen for the transaction of that moment; another
    // thread's commit may have ended it since. Enlisted in the one the
    // record holds now and sent under one hold of the round-trip lock, the
    // reply meets the record it was sent for. A session that may not take
    // part is chosen anew, with the statement's id there, and nothing went
    // out on the first.
    TROBIX_Retcode chosen = TROBIX_OK;
    const auto choose = [&](ClientConnectionID) -> ClientConnectionID {
      session = selectRoutedSession(localonly);
      if (session == 0) {
        chosen = failNoSession(error());
        return 0;
      }
      chosen = statementIDFor(session, id);
      if (chosen == TROBIX_SUCCESS_WITH_INFO) {
        finalrc = chosen;
      } else if (chosen != TROBIX_OK) {
        return 0;
      }
      chosen = build(request);
      return chosen == TROBIX_OK ? id.m_cstamp : 0;
    };
    // Whether a lost reply may be sent again depends on the transaction as
    // the request finds it.
    const auto ready = [&](Connection::ExecutionFlags& flags) {
      flags = executeFlags(kExecuteFlags);
      if (isRepeatableCommand(true, repeatableQuery, ddl)) flags.m_flags |= Connection::EXECUTE_REPEATABLE;
      if (localonly) flags.m_flags |= Connection::EXECUTE_LOCALONLY;
      return true;
    };
    bool receiveFailed = false;
    const bool sent = sendEnlistedRequest(id.m_cstamp, m_parseinfo->isUpdate(), request, reply, error(),
                                          receiveFailed, rc, choose, ready);
    if (!sent) return failRow(chosen != TROBIX_OK && chosen != TROBIX_SUCCESS_WITH_INFO ? chosen : TROBIX_NOT_OK);
    if (rc == TROBIX_OK || rc == TROBIX_SUCCESS_WITH_INFO) {
      if (rc == TROBIX_SUCCESS_WITH_INFO) finalrc = rc;
      break;
    }
    // What a failed trip leads to is in the head's key as well; nothing is
    // kept past it all the same.
    m_keptexecute.forget();
    if (!error().isReconnect() || repeats >= kMaxRepeats || !isRepeatableCommand(receiveFailed, repeatableQuery, ddl))
      return failRow(error().getTotalErrorCount() != 0 ? error().getReturnCode() : TROBIX_NOT_OK);
    // The same row again on the session that replaced the lost one, which
    // need not be the volume's own.
    clearError();
    localonly = false;
    rc = selectPhysicalConnectionAndStatementId(session, id, error());
    if (rc == TROBIX_SUCCESS_WITH_INFO) finalrc = rc;
    else if (rc != TROBIX_OK) return failRow(rc);
  }
  if (error().getTotalErrorCount() != 0 && error().isWarning()) finalrc = TROBIX_SUCCESS_WITH_INFO;
  // A reply of another kind opens no dialogue: nothing more goes to the
  // server it came from.
  if (!error() && checkReplyKind(reply) != TROBIX_OK) {
    if (!m_rowstatusarray.empty()) m_rowstatusarray[0] = TROBIX_EXECUTE_FAILED;
    return TROBIX_NOT_OK;
  }
  // A reply that asks for stream rows or table chunks is no final reply:
  // the dialogue it opens brings that.
  rc = continueKuvoDialogue(id, reply);
  if (rc == TROBIX_SUCCESS_WITH_INFO) {
    finalrc = rc;
  } else if (rc != TROBIX_OK) {
    if (!m_rowstatusarray.empty()) m_rowstatusarray[0] = TROBIX_EXECUTE_FAILED;
    return rc;
  }
  // The reply's evaluation counts the execution by its function code.
  rc = evaluateReply(reply, query);
  if (rc == TROBIX_NOT_OK) {
    if (!m_rowstatusarray.empty()) m_rowstatusarray[0] = TROBIX_EXECUTE_FAILED;
    return rc;
  }
  // The reply's own warnings are read with its results.
  if (error().getTotalErrorCount() != 0 && error().isWarning()) finalrc = TROBIX_SUCCESS_WITH_INFO;
  // Truncated or overflowing output values outrank the round trip's result.
  return rc != TROBIX_OK ? rc : finalrc;
}

}  // namespace TROBIX
