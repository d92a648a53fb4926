// The negotiated connect options of a session, the distribution mode and the
// primary session of the connection.

#include <cstdlib>

#include "Interfaces/TROBIX/impl/runtime/ConnectPropertyKeys.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {
namespace {

using Communication::Protocol::ConnectOptionsPart;
using Communication::Protocol::PI_OK;

void traceLine(Runtime& runtime, const char* line) {
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) *os << line << viz::endl;
}

// The option's INT value when present.
bool intOption(ConnectOptionsPart& part, Communication::Protocol::ConnectOptionsEnum key, int& value) {
  if (part.findOption(key) != PI_OK) return false;
  value = part.getOptionIntValue();
  return true;
}

}  // namespace

TROBIX_Retcode Connection::evaluateConnectOptions(const viz::smart_ptr<PhysicalConnection>& pconn,
                                                  ConnectOptionsPart& connectOption, bool& forceReconnect,
                                                  bool isPrimary) {
  TROBIX_TRACE_METHOD(this, "Connection::evaluateConnectOptions");
  TROBIX_Retcode rc = TROBIX_OK;
  int engineDataFormat = 0;
  if (connectOption.isValid()) {
    int serverConnectionID = -1;
    intOption(connectOption, Communication::Protocol::ConnectOption_ConnectionID, serverConnectionID);
    if (TraceOStream* os = connectionTraceStream(runtime, kTraceDistribution)) {
      *os << "::CONNECTION REPLY " << internal::currenttime_print() << " " << tracepointer(this) << viz::endl
          << "SERVER CONNECTION ID: " << serverConnectionID << viz::endl
          << "CLIENT CONNECTION ID: " << pconn->getClientConnectionID() << viz::endl
          << "VOLUME ID: " << pconn->getVolumeID() << viz::endl;
    }
    pconn->setServerConnectionID(serverConnectionID);
    if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) pconn->sqlTrace(*os);
    int mode = 0;
    const bool hasMode = intOption(connectOption, Communication::Protocol::ConnectOption_ClientDistributionMode, mode);
    if (!isPrimary) {
      if (hasMode) pconn->updateSystemDistributionMode(static_cast<std::uint32_t>(distributionModeOf(mode)));
      return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
    }
    if (!connectOption.getCompleteArrayExecution()) {
      error().setRuntimeError(*this, TROBIX_ERR_WRONG_KERNEL_VERSION_S, "complete array execution not enabled");
      // Connect goes on, but never reports plain success with this entry.
      rc = TROBIX_SUCCESS_WITH_INFO;
    }
    engineDataFormat = connectOption.getEngineDataFormat();
    if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql))
      *os << "ENGINE DATA FORMAT VERSION: " << engineDataFormat << viz::endl;
    m_features.readFormat(connectOption, connectionTraceStream(runtime, kTraceSql));
    if (hasMode) {
      updateDistributionMode(pconn, distributionModeOf(mode), forceReconnect);
    } else {
      m_features.setDistributionWithoutServerSupport();
      m_distributionmode = DISTRIBUTION_OFF;
    }
    if (!connectOption.getSplitBatchCommands()) {
      m_settings.refuseSplitBatchCommands();
    } else if (m_settings.getSplitBatchCommands()) {
      traceLine(runtime, "BATCH COMMAND SPLIT ENABLED");
    }
    traceLine(runtime, "TRANSACTION STATUS DETECTED BY FLAGS AND FUNCTION CODE (READ TRANS)");
    m_features.readBdx(connectOption, connectionTraceStream(runtime, kTraceSql));
    const bool asked = m_settings.getResultSetIsScrollable();
    m_settings.setScrollableResultSet(connectOption.getScrollableResultSetSupport());
    if (m_settings.getResultSetIsScrollable()) {
      traceLine(runtime, "SCROLLABLE RESULT SET SUPPORTED");
    } else if (asked) {
      traceLine(runtime, "SCROLLABLE RESULT SET REJECTED BY SERVER");
    }
    m_features.readServerSupport(connectOption, connectionTraceStream(runtime, kTraceSql));
  } else {
    traceLine(runtime, "*** NO VALID CONNECT OPTION REPL ***");
    if (!isPrimary) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    m_features.readNoOptions();
    m_distributionmode = DISTRIBUTION_OFF;
  }
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceDistribution))
    *os << "DISTRIBUTION: " << static_cast<int>(m_distributionmode) << viz::endl;
  if (const char* requestedText = m_properties.getProperty(ConnectKey::DATAFORMATSUPPORT)) {
    // Only the low 8 bits count, as the server reads the level.
    const int requested = static_cast<int>(std::strtol(requestedText, nullptr, 10) & 0xFF);
    if (requested > 2 && engineDataFormat < requested) {
      error().setRuntimeError(*this, TROBIX_ERR_CONNECTFAILED_WRONGDATAFORMAT_II, engineDataFormat, requested);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
  }
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

void Connection::updateDistributionMode(const viz::smart_ptr<PhysicalConnection>& pconn,
                                        DistributionMode distributionMode, bool& forceReconnect) {
  pconn->updateSystemDistributionMode(static_cast<std::uint32_t>(distributionMode));
  const DistributionMode current = m_distributionmode;
  if ((distributionMode & current) == current) {
    forceReconnect = false;
  } else {
    forceReconnect = true;
    if (TraceOStream* os = connectionTraceStream(runtime, kTraceDistribution)) {
      *os << "::UPDATE DISTRIBUTION MODE " << internal::currenttime_print() << " " << tracepointer(this)
          << viz::endl
          << "CHANGED FROM " << static_cast<int>(current) << " TO " << static_cast<int>(distributionMode)
          << ", FORCING RECONNECT" << viz::endl;
    }
  }
  m_distributionmode = distributionMode;
}

void Connection::evaluateRequestedFeatures(const ConnectProperties& connectProperties) {
  m_settings.readRequestedFeatures(connectProperties);
}

bool Connection::updatePrimaryConnection(ClientConnectionID connectionId,
                                         const PhysicalConnectionSet::ConnectionMapRef* sessions) {
  if (connectionId == m_transaction.record().getPrimaryConnection()) return false;
  m_transaction.record().setPrimaryConnection(connectionId);
  if (sessions != nullptr) {
    PhysicalConnectionSet::signalChangeOfPrimarySession(*sessions);
  } else {
    m_physical_connections.signalChangeOfPrimarySession();
  }
  return true;
}

ClientConnectionID Connection::getPrimaryConnection() {
  // The record changes under the round-trip lock (replies, commit and
  // rollback): the choice reads and sets it under that lock too, or a
  // commit of another thread could end the record between the test and
  // the choice. The lock is recursive, so a round trip may ask again.
  RoundTripScope lock(m_roundTrip);
  return primaryConnectionHeld();
}

ClientConnectionID Connection::primaryConnectionHeld(viz::smart_ptr<PhysicalConnection>* chosen) {
  const ClientConnectionID named = m_transaction.record().getPrimaryConnection();
  // A session the record names went with a reconnect or release of another
  // thread after a statement chose it: the record, and whatever it held on
  // that session, went with it. Kept, it would send every later request to
  // a session that is not there, never to reach a reconnect.
  if (named != 0 && isReplacedSession(named)) m_transaction.forgetReleasedSessions(m_session.getAutoCommit());
  if (m_transaction.status() == TROBIX_Connection::NO_TRANSACTION &&
      m_transaction.record().getPrimaryConnection() == 0) {
    PhysicalConnectionSet::ConnectionMapRef snapshot = m_physical_connections.getConnectionsRef();
    ClientConnectionID first = 0;
    for (PhysicalConnectionSet::ConnectionMap::const_iterator i = snapshot->begin(); i != snapshot->end(); ++i) {
      if (i->second.is_valid() && !i->second->isAbandoned()) {
        first = i->first;
        if (chosen != nullptr) *chosen = i->second;
        break;
      }
    }
    // The record named none: any session found is a change, told to the
    // sessions of the snapshot the choice was made from.
    if (first != 0) {
      m_transaction.record().setPrimaryConnection(first);
      PhysicalConnectionSet::signalChangeOfPrimarySession(snapshot);
    }
  }
  return m_transaction.record().getPrimaryConnection();
}

}  // namespace TROBIX
