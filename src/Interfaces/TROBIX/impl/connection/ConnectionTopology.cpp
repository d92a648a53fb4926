// Further sessions, the topology of replies, the connection's features and
// its distribution trace block.
#include <cstdio>
#include <mutex>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/runtime/StopWatch.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/support/SecretText.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/MultiLineOptionsPart.hpp"

namespace TROBIX {

namespace {

namespace P = Communication::Protocol;

// Stands for "no volume given", in a topology row without a volume option as well as for a session
// without a location. It is kept apart from 0, which a row can really carry and which
// updateTopology refuses for the session's own row.
constexpr VolumeID kVolumeAbsent = 0xFFFFFFFFu;

// One row of a topology part; unknown options are skipped.
LocationManager::TopologyUpdateRecord readRow(P::TopologyInformationPart& part, Runtime& runtime) {
  LocationManager::TopologyUpdateRecord row;
  row.volumeid = kVolumeAbsent;
  // The loop below reads an option before it moves on, so a row without options has to leave here.
  // It goes back with its volume absent.
  if (!part.hasCurrentOption()) return row;
  do {
    unsigned length = 0;
    switch (part.getOptionKey()) {
      case P::TopologyInformation_VolumeID:
        row.volumeid = static_cast<VolumeID>(part.getOptionIntValue());
        break;
      case P::TopologyInformation_HostName:
        row.host = part.getOptionStringValue(length);
        // A null string gets length 0, so that pointer and length agree whatever the call left in
        // length. The tenant name below follows the same rule.
        row.hostLength = row.host != nullptr ? length : 0;
        break;
      case P::TopologyInformation_HostPortNumber:
        row.port = part.getOptionIntValue();
        break;
      case P::TopologyInformation_TenantName:
        row.tenant = part.getOptionStringValue(length);
        row.tenantLength = row.tenant != nullptr ? length : 0;
        break;
      case P::TopologyInformation_IsMaster:
        row.isMaster = part.getOptionBoolValue();
        break;
      case P::TopologyInformation_IsStandby:
        row.isStandby = part.getOptionBoolValue();
        break;
      case P::TopologyInformation_LoadFactor:
        row.loadFactor = part.getOptionDoubleValue();
        break;
      case P::TopologyInformation_ServiceType:
        row.serviceType = static_cast<P::ServiceType>(part.getOptionIntValue());
        break;
      case P::TopologyInformation_IsCurrentSession:
        row.isOwn = part.getOptionBoolValue();
        break;
      default:
        traceLine(runtime, kTraceLong,
                  [&](TraceOStream& os) { os << "Unknown topology option: " << part.getOptionKey(); });
        break;
    }
  } while (part.nextOption() == P::PI_OK);
  return row;
}

}  // namespace

// Hands each topology row of a reply to the location manager. A reply without a valid segment or
// topology part counts as success; the one failure is an own row with volume 0. Rows ahead of that
// one have already been applied and stay so, and the closing trace is then left out.
TROBIX_Retcode Connection::updateTopology(const viz::smart_ptr<PhysicalConnection>& pconn,
                                          const P::ReplySegment& segment) {
  if (!segment.isValid()) return TROBIX_OK;
  P::TopologyInformationPart part(segment.FindPart(P::PartKind_TopologyInformation));
  if (!part.isValid()) return TROBIX_OK;
  LocationManager& locations = m_environment.getLocationManager();
  bool changed = false;
  if (part.getArgumentCount() > 0) {
    // The part may have been read before, so reading starts again at its first row. The count
    // check above matters because the loop body runs once before nextLine is asked.
    part.rewind();
    do {
      const LocationManager::TopologyUpdateRecord row = readRow(part, runtime);
      if (row.isOwn) {
        if (row.volumeid == 0) return TROBIX_NOT_OK;
        // The volume is noted before the location manager sees the row, as own is handed to it and
        // the comparison needs the earlier value. A session opened for volume 3 whose own row says
        // 2 has before = 3, so updateLocation(2) moves it; a row that says 3 leaves it alone.
        viz::smart_ptr<Location> own = pconn->getLocation();
        const VolumeID before = own.is_valid() ? own->getVolumeID() : kVolumeAbsent;
        if (locations.updateTopology(m_systemindex, row, own)) changed = true;
        if (row.volumeid != before) pconn->updateLocation(row.volumeid);
      } else {
        // A row about another server has no session here to tie it to, so the location manager
        // gets an empty pointer.
        viz::smart_ptr<Location> other;
        if (locations.updateTopology(m_systemindex, row, other)) changed = true;
      }
    } while (part.nextLine() == P::PI_OK);
  }
  // Traced once after the last row, and only if some row changed the picture, so a reply that
  // repeats known facts adds nothing to the trace.
  if (changed) locations.traceTopology(m_systemindex);
  return TROBIX_OK;
}

// Opens and logs on one more session for a volume and returns its client connection ID, or 0 with
// the reason in openError. The session joins m_physical_connections only after logon, topology and
// connect options are through. Until then a failure drops just the local session, except for a
// failed topology, which releases all sessions of the connection.
ClientConnectionID Connection::openConnection(VolumeID volume, Error& openError) {
  TROBIX_TRACE_METHOD(this, "Connection::openConnection");
  if (m_systemindex == 0) {
    openError.setRuntimeError(*this, TROBIX_ERR_CONNECTFAILED_NO_REACHABLE_HOST);
    return 0;
  }
  // The anchor session is not replaced from here. An absent volume is let through first, so that
  // it cannot match an anchor volume that is absent as well.
  if (volume != kVolumeAbsent && volume == m_physical_connections.getAnchorVolume()) {
    openError.setRuntimeError(*this, TROBIX_ERR_CONNECTFAILED_INTERNAL_SS, "reconnect",
                              "Cannot reconnect anchor connection");
    return 0;
  }
  LocationManager& locations = m_environment.getLocationManager();
  // The number is taken before anything can fail, so a failed attempt uses it up: with the counter
  // at 2 this session is 3, and after a failure the next attempt is 4.
  const ClientConnectionID id = ++m_clientconnection_counter;
  viz::smart_ptr<PhysicalConnection> session;
  new (session, allocator) PhysicalConnection(id, this, &locations, m_systemindex, volume, openError, runtime,
                                              allocator);
  // A constructor returns no code, so a missing location is the sign that the session could not be
  // set up. The constructor was given openError for the reason.
  if (!session->getLocation().is_valid()) return 0;
  // A reconnect on another thread may rewrite the logon and the properties
  // meanwhile: this logon works on copies.
  EncodedString sid(allocator);
  EncodedString username(allocator);
  EncodedString password(allocator);
  // Declared after password and therefore destroyed before it, so the wipe still finds the buffer
  // alive. It covers each return below.
  const WipedOnExit wiped(password);
  ConnectProperties properties(allocator);
  {
    // One lock around all four copies keeps them from the same logon. It ends before open and
    // authenticate, so no other thread waits for the network on it.
    std::lock_guard<std::mutex> logon(m_logonlock);
    sid.set(m_logon.sid());
    username.set(m_logon.username());
    password.set(m_logon.password());
    properties = m_properties;
  }
  Runtime::ServerVersionInfo version;
  const support::StopWatch unlimited;
  if (session->open(sid.buffer(), properties, version, openError, &unlimited) != TROBIX_OK) return 0;
  traceLine(runtime, kTraceDistribution, [&](TraceOStream& os) {
    internal::trace_ts now;
    internal::settrace_ts(now);
    os << "::SECONDARY CONNECT " << now << " [" << static_cast<const void*>(this) << "]\nSERVER            : "
       << *session->getLocation() << "\nSERVER VERSION    : " << version.server_major << "."
       << version.server_minor << "\nRESPONSE VERSION  : " << version.response_major << "."
       << version.response_minor << "\nPACKET SIZE       : " << session->getPacketSize();
  });
  ReplyPacket reply;
  // The session cookie goes along with name and password. After a Kerberos logon it is what logs a
  // further session on.
  if (session->authenticate(username, password, reinterpret_cast<unsigned char*>(m_logon.sessionCookie().getCookie()),
                            m_logon.sessionCookie().getCookieLength(), reply, &unlimited, openError) != TROBIX_OK)
    return 0;
  {
    // The logon keeps the user name as authenticate left it. The lock is taken anew because the
    // copying block above gave it up.
    std::lock_guard<std::mutex> logon(m_logonlock);
    m_logon.username().set(username);
  }
  ReplySegment segment(reply.GetFirstSegment());
  // An error in the reply does not always end the logon: one that isAcceptedWithWarning lets pass
  // leaves the session in use. Otherwise only this new session is closed and the connection's
  // other sessions stay.
  if (segment.getSQLError(openError, *this) && !isAcceptedWithWarning(segment, openError)) {
    session->close();
    return 0;
  }
  traceLine(runtime, kTraceDistribution,
            [&](TraceOStream& os) { os << "SESSION ID        : " << session->getSessionID(); });
  if (updateTopology(session, segment) != TROBIX_OK) {
    // The server that logged this session on disowns the volume it was
    // asked for: the connection's picture of the database is wrong, so every
    // session goes, with the cookie that would log another one on.
    session->close();
    // The transaction lived on the sessions that go now: its record ends
    // with them, or its stale primary would refuse every later statement.
    // Rows it wrote are lost, which the caller must hear as a lost session.
    bool lostWrites = false;
    {
      // The lock spans the question, the release and the end of the record, so no request holding
      // it sees sessions gone with the transaction still open. hasWrites is asked first, while the
      // record still describes that transaction.
      RoundTripScope lock(m_roundTrip);
      lostWrites = m_transaction.hasWrites();
      (void)release(false, false);  // always TROBIX_OK: it only closes sessions and clears the cookie
      m_transaction.record().end();
    }
    if (lostWrites) {
      // The text's length is passed without its closing zero byte: sizeof is 42 here, so 41 goes
      // in. After an uncommitted INSERT the caller gets this error; after a mere SELECT, the one
      // in the other branch.
      static const char kLost[] = "Session released after a topology failure";
      openError.setRuntimeError(*this, TROBIX_ERR_CONNECTION_DOWN_IIS, 0, static_cast<int>(sizeof kLost - 1), kLost);
    } else {
      openError.setRuntimeError(*this, TROBIX_ERR_CONNECTFAILED_STANDBY_CONNECTED);
    }
    return 0;
  }
  bool mismatch = false;
  P::ConnectOptionsPart options(segment.FindPart(P::PartKind_ConnectOptions));
  // Cannot fail: for a secondary session the only failure is a missing
  // options part, and the logon refuses such a CONNECT reply already.
  (void)evaluateConnectOptions(session, options, mismatch, false);
  traceLine(runtime, kTraceSql, [](TraceOStream& os) { os << "OK"; });
  // Written before the session is added, so the session list in this block does not show the new
  // one yet.
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceDistribution)) distTrace(*os);
  // From here on other code can find the session by its ID, which is why this waits until nothing
  // can fail any more.
  m_physical_connections.addConnection(session);
  // Client info set before this session existed has not reached its server, so the session is told
  // that it changed.
  if (!m_clientInfo.empty()) session->signalChangeOfClientInfo();
  return session->getClientConnectionID();
}

// Reports the settings in force: a copy of the connect properties, overwritten with what the
// connection really uses. Without a session it fails, yet still fills in six properties as they
// were configured.
TROBIX_Retcode Connection::getConnectionFeatures(ConnectProperties& properties) {
  TROBIX_TRACE_METHOD(this, "Connection::getConnectionFeatures");
  traceLine(runtime, kTraceSql, [&](TraceOStream& os) {
    internal::trace_ts now;
    internal::settrace_ts(now);
    os << "::GET CONNECTION FEATURES " << now << " [" << static_cast<const void*>(this) << "]";
  });
  // A reconnect rewrites what is read here under the round-trip lock: held,
  // the list is that of one connect, never half old and half new.
  RoundTripScope whole(m_roundTrip);
  if (!m_physical_connections.isConnected()) {
    static const char* const requested[] = {"COMPLETEARRAYEXECUTION", "CURRENTUSER", "DATAFORMATSUPPORT",
                                            "DISTRIBUTION", "LARGENUMBEROFPARAMETERSUPPORT", "RECONNECT"};
    {
      std::lock_guard<std::mutex> logon(m_logonlock);
      for (const char* key : requested) properties.put(key, m_properties.getProperty(key, ""));
    }
    error().setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  const TROBIX_StringEncoding ascii = TROBIX_StringEncodingType::Ascii;
  {
    std::lock_guard<std::mutex> logon(m_logonlock);
    // The assignment replaces what the caller's list held, so it has to come before the
    // setProperty calls, which would otherwise be lost.
    properties = m_properties;
  }
  properties.setProperty("COMPLETEARRAYEXECUTION", "1", ascii);
  static const char* const modes[] = {"OFF", "CONNECTION", "STATEMENT_ONLY", "STATEMENT"};
  properties.setProperty("DISTRIBUTION", "OFF", ascii);
  // The range check guards the array index: mode 3 gives STATEMENT, while -1 or 4 gives OFF.
  properties.setProperty("DISTRIBUTION",
                         m_distributionmode >= 0 && m_distributionmode <= 3 ? modes[m_distributionmode] : "OFF", ascii);
  // Room for any 32-bit number: the longest, -2147483648, takes 11 characters and the closing
  // zero. The buffer is used again for CONNECTIONID.
  char number[16];
  std::snprintf(number, sizeof number, "%d", static_cast<int>(m_features.getDataFormatVersion()));
  properties.setProperty("DATAFORMATSUPPORT", number, ascii);
  if (m_features.isDistributionWithoutServerSupport())
    properties.setProperty("DISTRIBUTION_NO_SERVER_SUPPORT", "1", ascii);
  properties.setProperty("DECIMALPRECISIONASLENGTH", "1", ascii);
  properties.setProperty("EXTERNALTRACE", "1", ascii);
  // Anchor and primary are both looked up in this one snapshot, so they come from the same state
  // of the session map.
  PhysicalConnectionSet::ConnectionMapRef snapshot = m_physical_connections.getConnectionsRef();
  const PhysicalConnectionSet::ConnectionRef anchor =
      PhysicalConnectionSet::getConnection(m_physical_connections.getAnchorConnection(snapshot), snapshot);
  if (anchor.is_valid() && anchor->getLocation().is_valid()) {
    EncodedString server(allocator);
    anchor->getLocation()->getPrimaryNetworkHost(server);
    properties.setProperty("CURRENTLYCONNECTEDSERVER", server);
  }
  // This switch and others like it are written only when on; when off, the value copied from the
  // connect properties stays. SCROLLABLERESULT and NONTRANSACTIONALPREPARE are written either way.
  if (m_features.getKuvoVarcharMode()) properties.setProperty("KUVOVARCHARMODE", "1", ascii);
  if (m_settings.getSplitBatchCommands()) properties.setProperty("SPLITBATCHCOMMANDS", "1", ascii);
  const ClientSettings::PartitionSelectionStrategy chosen = m_settings.getPartitionSelectionStrategy();
  const char* strategy = chosen == ClientSettings::STRATEGY_FIRSTFIT    ? "FIRSTFIT"
                         : chosen == ClientSettings::STRATEGY_ROUNDROBIN ? "ROUNDROBIN"
                         : chosen == ClientSettings::STRATEGY_SELECTONE  ? "SELECTONE"
                                                                          : "UNKNOWN";
  properties.setProperty("PARTITIONSELECTSTRATEGY", strategy, ascii);
  if (m_features.isBdxEnabled()) properties.setProperty("BDXENABLED", "1", ascii);
  if (m_features.getKuvoItabParameter()) properties.setProperty("KUVOITABPARAMETER", "1", ascii);
  // The primary may be missing from the snapshot, and then CONNECTIONID is not set here. The
  // number reported is the server's, not the client's ID used for the lookup.
  const PhysicalConnectionSet::ConnectionRef primary =
      PhysicalConnectionSet::getConnection(getPrimaryConnection(), snapshot);
  if (primary.is_valid()) {
    std::snprintf(number, sizeof number, "%d", static_cast<int>(primary->getServerConnectionID()));
    properties.setProperty("CONNECTIONID", number, ascii);
  }
  properties.setProperty("SCROLLABLERESULT", m_settings.getResultSetIsScrollable() ? "1" : "0", ascii);
  properties.setProperty("NONTRANSACTIONALPREPARE", m_features.isPrepareNonTransactional() ? "1" : "0", ascii);
  traceLine(runtime, kTraceSql, [&](TraceOStream& os) {
    os << "CONNECTION FEATURES: ";
    properties.trace(os);
  });
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// Writes the connection's state as one block and returns the stream. It neither checks the trace
// level nor flushes; a caller obtains the stream first, as openConnection does.
TraceOStream& Connection::distTrace(TraceOStream& os) {
  internal::trace_ts now;
  internal::settrace_ts(now);
  os << "==CONNECTION TRACE - " << now << " [" << static_cast<const void*>(this) << "]\n";
  os << "  LAST KNOWN STATE    : ";
  // Taken once for both branches, which label it differently: the current error while connected,
  // the last one after that.
  const bool withError = error().getTotalErrorCount() != 0;
  if (m_physical_connections.isConnected()) {
    os << "CONNECTED\n  CONNECTED AT        : " << m_communication.connectedAt() << "\n";
    // Shown only if the connection was down at some time before; the disconnected branch prints
    // this time without asking.
    if (m_communication.disconnectedAt().isset)
      os << "  LAST DISCONNECTED AT: " << m_communication.disconnectedAt() << "\n";
    PhysicalConnectionSet::ConnectionMapRef snapshot = m_physical_connections.getConnectionsRef();
    const ClientConnectionID anchorId = m_physical_connections.getAnchorConnection(snapshot);
    const PhysicalConnectionSet::ConnectionRef anchor = PhysicalConnectionSet::getConnection(anchorId, snapshot);
    // An ID of 0 and an ID whose session is not in the snapshot are both shown as invalid.
    if (anchorId != 0 && anchor.is_valid()) {
      os << "  SERVER CONNECTION ID: " << anchor->getServerConnectionID() << "\n";
      os << "  CLIENT CONNECTION ID: " << anchor->getClientConnectionID() << "\n";
    } else {
      os << "  SERVER CONNECTION ID: [INVALID ID]\n  CLIENT CONNECTION ID: [INVALID ID]\n";
    }
    // Printed as the bare ID without a lookup, so it can name a session that the list further down
    // does not hold.
    const ClientConnectionID primary = getPrimaryConnection();
    if (primary != 0)
      os << "  PRIMARY CONNECTION ID: " << primary << "\n";
    else
      os << "  PRIMARY CONNECTION ID: [INVALID ID]\n";
    const int isolationlevel = m_isolation.current();
    os << "  ISOLATION LEVEL     : " << IsolationLevel::nameOf(isolationlevel) << " (" << isolationlevel << ")\n";
    os << "  DISTRIBUTION MODE   : " << static_cast<int>(m_distributionmode) << "\n";
    os << "  TRANSACTION STATUS  : " << m_transaction.status() << "\n";
    os << "  DISTRIBUTED TRANS?  : " << (m_transaction.isDistributed() ? "YES" : "NO") << "\n";
    os << "  # OF STATEMENTS     : " << getCounter(STATEMENTCOUNT) << "\n";
    if (withError)
      os << "  CURRENT SQL ERROR   : " << error().getErrorCode() << " / " << error().getErrorText(Error::NPOS) << "\n";
    m_physical_connections.distTrace(os);
  } else {
    os << "DISCONNECTED\n  CONNECTED AT        : " << m_communication.connectedAt() << "\n  DISCONNECTED AT     : "
       << m_communication.disconnectedAt() << "\n";
    if (withError)
      os << "  LAST SQL ERROR      :" << error().getErrorCode() << " / " << error().getErrorText(Error::NPOS) << "\n";
  }
  os << "==END CONNECTION TRACE\n";
  return os;
}

}  // namespace TROBIX
