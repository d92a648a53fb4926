// ConnectAttempt's passes over the candidate hosts: each pass chooses the
// system, tries the hosts in their order, follows a database to its master,
// logs on and sets the session up as the anchor, or starts again.
#include "Interfaces/TROBIX/impl/connection/ConnectAttempt.hpp"

#include <cstdio>
#include <mutex>

#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "viz/base/new.hpp"
#include "viz/base/string.hpp"

namespace TROBIX {

namespace {

namespace P = Communication::Protocol;

// Restarts of a connect: a slave or mismatching options, and a database's
// master found on another host.
constexpr int kRestartLimit = 2;
constexpr int kRedirectLimit = 3;

}  // namespace

bool isAcceptedWithWarning(const Communication::Protocol::ReplySegment& segment, const Error& error) {
  // Only the CONNECT reply carries the final token: an AUTHENTICATE reply
  // with an error part is a refused logon, whatever the entry's severity.
  return error.getTotalErrorCount() != 0 && error.getSeverity(Error::NPOS) == TROBIX_ERROR_SEVERITY_WARNING &&
         segment.FindPart(P::PartKind_Authentication).isValid();
}

struct ConnectAttempt::Pass {
  Pass(RuntimeItem& item, VolumeID master)
      : lastHostError(item.runtime.createSpinlock(item.allocator), item.allocator),
        masterVolume(master),
        hosts(item.allocator) {}

  // The error list of the host tried before the current one.
  Error lastHostError;
  // The system's master volume before the logon; another after it means
  // the topology moved meanwhile.
  const VolumeID masterVolume;
  LocationList hosts;
  // The last host tried, which a time-out names.
  viz::smart_ptr<PhysicalConnection> tried;
  // The session that opened, and what its server told of itself.
  viz::smart_ptr<PhysicalConnection> session;
  Runtime::ServerVersionInfo version;
  ReplyPacket reply;
};

TROBIX_Retcode ConnectAttempt::connectToHosts() {
  while (runPass() == Step::Again) {
  }
  return m_result;
}

ConnectAttempt::Step ConnectAttempt::runPass() {
  Connection& c = m_connection;
  traceLine(c.runtime, kTraceSql, [&](TraceOStream& os) {
    os << "LOCATION: '" << c.m_logon.hostname().buffer() << "'\nSID     : '" << c.m_logon.sid().buffer()
       << "'\nDATABASE: '" << c.m_logon.databaseName().buffer() << "'";
  });
  // A warning belongs to the session it came with, which a restart has
  // released: the pass reports what its own session says.
  if (m_result == TROBIX_SUCCESS_WITH_INFO) m_result = TROBIX_OK;
  if (m_result != TROBIX_OK) return Step::Done;
  VolumeID masterVolume = kUnknownVolume;
  if (!checkAddress() || !chooseSystem(masterVolume)) return fail();
  Pass pass(c, masterVolume);
  buildCandidateHosts(pass);
  Step step = openSession(pass);
  if (step == Step::Next) step = followDatabase(pass);
  if (step == Step::Next) step = logOn(pass);
  if (step != Step::Next) return step;
  const ReplySegment segment(pass.reply.GetFirstSegment());
  step = judgeLogonReply(pass, segment);
  if (step == Step::Next) step = setUpSession(pass, segment);
  if (step == Step::Next) step = installAnchor(pass);
  return step;
}

bool ConnectAttempt::chooseSystem(VolumeID& masterVolume) {
  Connection& c = m_connection;
  c.m_systemindex = m_locations.getSystemIndex(c.m_logon.hostname(), c.m_logon.sid(), &m_callerProperties);
  masterVolume = m_locations.getMasterVolumeID(c.m_systemindex);
  c.m_distributionmode =
      static_cast<DistributionMode>(c.m_distributionmode & m_locations.getDistributionMode(c.m_systemindex));
  if (c.m_distributionmode == DISTRIBUTION_OFF) m_locations.setReachable(c.m_systemindex);
  if (c.m_systemindex != 0) return true;
  c.error().setRuntimeError(c, TROBIX_ERR_CONNECTFAILED_NO_REACHABLE_HOST);
  return false;
}

void ConnectAttempt::buildCandidateHosts(Pass& pass) {
  Connection& c = m_connection;
  m_locations.getLocationsList(c.m_systemindex, c.m_logon.hostname(), pass.hosts, c.m_distributionmode,
                               c.m_avoidSlaveFirstConnection);
  traceLine(c.runtime, kTraceSql, [&](TraceOStream& os) { os << "HOST LIST: " << pass.hosts; });
}

ConnectAttempt::Step ConnectAttempt::openSession(Pass& pass) {
  Connection& c = m_connection;
  viz::smart_ptr<PhysicalConnection>& tried = pass.tried;
  for (const viz::smart_ptr<Location>& location : pass.hosts) {
    pass.lastHostError.assign(c.error());
    c.clearError();
    viz::smart_ptr<PhysicalConnection> attempt = newSession(pass, location);
    if (m_watch.hasLimit() && m_watch.timeLeft() == 0) {
      // The time went on the hosts before this one: the text names the
      // last one tried, not one that never saw a connection.
      (tried.is_valid() ? tried : attempt)->recordTimeout(c.error());
      return fail();
    }
    tried = attempt;
    if (tryHost(*attempt, pass.version)) {
      pass.session = attempt;
      break;
    }
  }
  if (!pass.session.is_valid()) return noSession(pass);
  PhysicalConnection& session = *pass.session;
  if (m_watch.hasLimit() && m_watch.timeLeft() == 0) {
    // release only closes what is open and always returns TROBIX_OK.
    (void)c.release(false, false);
    session.recordTimeout(c.error());
    session.close();
    return fail();
  }
  traceLine(c.runtime, kTraceSql, [&](TraceOStream& os) {
    const Runtime::ServerVersionInfo& version = pass.version;
    os << "SERVER            : " << *session.getLocation() << "\nSERVER VERSION    : " << version.server_major
       << "." << version.server_minor << "\nRESPONSE VERSION  : " << version.response_major << "."
       << version.response_minor << "\nPACKET SIZE       : " << session.getPacketSize()
       << "\nCONNECTION OBJECT : [" << static_cast<const void*>(&c) << "]";
  });
  c.m_kernelversion = 0;
  return Step::Next;
}

viz::smart_ptr<PhysicalConnection> ConnectAttempt::newSession(const Pass& pass,
                                                              const viz::smart_ptr<Location>& location) {
  Connection& c = m_connection;
  const ClientConnectionID id = ++c.m_clientconnection_counter;
  viz::smart_ptr<PhysicalConnection> session;
  new (session, c.allocator)
      PhysicalConnection(id, &c, &m_locations, c.m_systemindex, location, c.runtime, c.allocator);
  {
    // A known location may stand in the place of the caller's item
    // ("localhost:P" for "127.0.0.1:P"): the texts name the item.
    viz::string given(c.allocator);
    if (pass.hosts.findGivenEntry(*location, given)) session->nameAsGiven(given);
  }
  traceLine(c.runtime, kTraceDistribution, [&](TraceOStream& os) { os << "CONNECT TO: " << *location; });
  return session;
}

bool ConnectAttempt::tryHost(PhysicalConnection& session, Runtime::ServerVersionInfo& version) {
  Connection& c = m_connection;
  // Each host has the node time-out, and no more than the connect has left.
  const std::uint32_t nodeLimit = c.m_settings.getNodeConnectTimeout();
  std::uint64_t hostLimit = 0;
  if (m_watch.hasLimit()) {
    const std::uint64_t left = m_watch.timeLeft();
    hostLimit = (nodeLimit == 0 || left < nodeLimit) ? left : nodeLimit;
  } else {
    hostLimit = nodeLimit;
  }
  const support::StopWatch hostWatch(hostLimit);
  return session.open(c.m_logon.sid().buffer(), c.m_properties, version, c.error(), &hostWatch) == TROBIX_OK;
}

ConnectAttempt::Step ConnectAttempt::noSession(Pass& pass) {
  Connection& c = m_connection;
  if (!c.m_logon.databaseName().isEmpty() && c.m_logon.databaseName().length() > 0 && !m_cacheReinitialised) {
    m_locations.reinitLocationCache();
    c.clearError();
    m_cacheReinitialised = true;
    return Step::Again;
  }
  keepLastHostError(pass);
  return fail();
}

ConnectAttempt::Step ConnectAttempt::followDatabase(Pass& pass) {
  Connection& c = m_connection;
  if (c.m_logon.databaseName().isEmpty() || c.m_logon.databaseName().length() <= 0) return Step::Next;
  PhysicalConnection& session = *pass.session;
  bool onCorrectDatabase = false;
  int port = 0;
  viz::string host(c.allocator);
  const TROBIX_Retcode lookup = session.getMasterSqlEngineByDBName(c.m_logon.databaseName().buffer(),
                                                                   onCorrectDatabase, port, host, c.allocator, c.error());
  const bool unusable = lookup == TROBIX_OK && !onCorrectDatabase && (port <= 0 || host.empty());
  if (lookup != TROBIX_OK || unusable) {
    if (!m_cacheReinitialised && !unusable) {
      m_locations.reinitLocationCache();
      c.clearError();
      m_cacheReinitialised = true;
      session.close();
      return Step::Again;
    }
    session.close();
    keepLastHostError(pass);
    // release only closes what is open and always returns TROBIX_OK.
    (void)c.release(false, false);
    return fail();
  }
  if (onCorrectDatabase) return Step::Next;
  char portText[16];
  std::snprintf(portText, sizeof portText, ":%d", port);
  host.append(portText);
  {
    std::lock_guard<std::mutex> redirected(c.m_logonlock);
    c.m_logon.hostname().set(host.c_str(), static_cast<TROBIX_Length>(host.size()), TROBIX_StringEncodingType::Ascii);
  }
  session.close();
  if (m_forcedReconnects > kRedirectLimit) {
    // release only closes what is open and always returns TROBIX_OK.
    (void)c.release(false, false);
    c.error().setRuntimeError(c, TROBIX_ERR_CONNECTFAILED_NO_REACHABLE_HOST);
    return fail();
  }
  ++m_forcedReconnects;
  traceLine(c.runtime, kTraceDistribution, [&](TraceOStream& os) {
    os << "FOUND HOSTNAME FOR DATABASE '" << c.m_logon.databaseName().buffer() << "', FORCING RECONNECT";
  });
  return Step::Again;
}

ConnectAttempt::Step ConnectAttempt::logOn(Pass& pass) {
  Connection& c = m_connection;
  PhysicalConnection& session = *pass.session;
  // A further session's logon on another thread writes the user name.
  EncodedString user(c.allocator);
  {
    std::lock_guard<std::mutex> copied(c.m_logonlock);
    user.set(c.m_logon.username());
  }
  const TROBIX_Retcode loggedOn = session.authenticate(
      user, c.m_logon.password(), reinterpret_cast<unsigned char*>(c.m_logon.sessionCookie().getCookie()),
      c.m_logon.sessionCookie().getCookieLength(), pass.reply, &m_watch, c.error());
  if (loggedOn == TROBIX_OK) {
    std::lock_guard<std::mutex> confirmed(c.m_logonlock);
    c.m_logon.username().set(user);
  }
  traceLine(c.runtime, kTraceSql, [&](TraceOStream& os) { os << "USER                : '" << user.buffer() << "'"; });
  // A failed logon never connects, whatever the error list says.
  if (loggedOn != TROBIX_OK) return abandon(session);
  return Step::Next;
}

ConnectAttempt::Step ConnectAttempt::judgeLogonReply(Pass& pass, const ReplySegment& segment) {
  Connection& c = m_connection;
  PhysicalConnection& session = *pass.session;
  if (segment.getSQLError(c.error(), c)) {
    if (!isAcceptedWithWarning(segment, c.error())) {
      session.nameTarget(c.error(), "connecting to");
      return abandon(session);
    }
    m_result = TROBIX_SUCCESS_WITH_INFO;
  }
  traceLine(c.runtime, kTraceDistribution,
            [&](TraceOStream& os) { os << "SESSION ID          : " << session.getSessionID(); });
  return Step::Next;
}

ConnectAttempt::Step ConnectAttempt::setUpSession(Pass& pass, const ReplySegment& segment) {
  Connection& c = m_connection;
  PhysicalConnection& session = *pass.session;
  c.setFlagsFromConnectionProperties(m_reconnect);
  bool mismatch = false;
  P::ConnectOptionsPart options(segment.FindPart(P::PartKind_ConnectOptions));
  const TROBIX_Retcode evaluated = c.evaluateConnectOptions(pass.session, options, mismatch, true);
  if (evaluated == TROBIX_NOT_OK) return abandon(session);
  if (evaluated == TROBIX_SUCCESS_WITH_INFO) m_result = TROBIX_SUCCESS_WITH_INFO;
  if (c.updateTopology(pass.session, segment) != TROBIX_OK) {
    (void)abandon(session);
    c.error().setRuntimeError(c, TROBIX_ERR_CONNECTFAILED_STANDBY_CONNECTED);
    return fail();
  }
  if (!mismatch && pass.masterVolume != kUnknownVolume) {
    const VolumeID now = m_locations.getMasterVolumeID(c.m_systemindex);
    if (now != pass.masterVolume) {
      traceLine(c.runtime, kTraceDistribution, [&](TraceOStream& os) {
        os << "FOUND CHANGE OF MASTER VOLUME ID FROM " << pass.masterVolume << " TO " << now
           << ", FORCING RECONNECT";
      });
      mismatch = true;
    }
  }
  const bool slave = c.m_session.getSQLMode() == TROBIX_ZEMKALO && !session.isMaster() && !session.isStandby() &&
                     session.getLocation()->servicetype.load() != P::ServiceType_Monitor &&
                     distributesStatements(c.m_distributionmode.load());
  if (!slave && !mismatch) return Step::Next;
  if (slave) c.m_avoidSlaveFirstConnection = true;
  session.close();
  // What the reply warned of went with its session; a failure below must
  // not read as that warning.
  c.clearError();
  if (++m_forcedReconnects > kRestartLimit) {
    // release only closes what is open and always returns TROBIX_OK.
    (void)c.release(false, false);
    c.error().setRuntimeError(c, TROBIX_ERR_CONNECTFAILED_NO_REACHABLE_HOST);
    return fail();
  }
  traceLine(c.runtime, kTraceDistribution, [&](TraceOStream& os) {
    os << (slave ? "CONNECT TO SLAVE IN ZEMKALO MODE NOT ALLOWED" : "FOUND MISMATCHING CONNECT OPTIONS")
       << ", FORCING RECONNECT";
  });
  // The session cookie stays for the next pass.
  // release only closes what is open and always returns TROBIX_OK.
  (void)c.release(false, true);
  return Step::Again;
}

ConnectAttempt::Step ConnectAttempt::installAnchor(Pass& pass) {
  Connection& c = m_connection;
  c.m_physical_connections.addAnchorConnection(pass.session);
  // Client information set before this connect (or kept across a
  // reconnect) goes with the session's first request, the settings below
  // included, as on every further session.
  if (!c.m_clientInfo.empty()) pass.session->signalChangeOfClientInfo();
  if (m_clientConnectionId != nullptr) *m_clientConnectionId = pass.session->getClientConnectionID();
  c.evaluateRequestedFeatures(m_callerProperties);
  // Also on a reconnect: the new session starts in the default schema, and
  // every statement would run against the wrong tables.
  if (setSchema() != TROBIX_OK) {
    {
      // The SET made the new session the transaction's primary one; with
      // the session gone, the next request must choose afresh, and so
      // reconnect, not look for it.
      RoundTripScope lock(c.m_roundTrip);
      c.m_transaction.record().end();
    }
    // release only closes what is open and always returns TROBIX_OK.
    (void)c.release(false, false);
    return fail();
  }
  c.m_communication.noteConnected();
  traceLine(c.runtime, kTraceDistribution, [&](TraceOStream& os) {
    os << "::CONNECT END " << c.m_communication.connectedAt() << " [" << static_cast<const void*>(&c) << "]";
  });
  return Step::Done;
}

TROBIX_Retcode ConnectAttempt::setSchema() {
  Connection& c = m_connection;
  if (c.m_session.isCurrentSchemaEmpty()) return TROBIX_OK;
  if (c.checkCurrentSchema() != TROBIX_OK) return TROBIX_NOT_OK;
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  try {
    viz::string sql("SET SCHEMA ", c.allocator);
    c.m_session.appendCurrentSchema(sql);
    // Connect runs this on the session it has just made. A lost session is
    // not replaced from here: that would connect again from inside connect,
    // and again for each session the server drops. The connect fails, and
    // the next request's reconnect starts over.
    rc = c.executeConnectSql(sql.c_str());
  } catch (viz::exception& e) {
    e.mark_processed();
    c.error().addMemoryAllocationFailed(1);
    rc = TROBIX_NOT_OK;
  }
  return rc;
}

ConnectAttempt::Step ConnectAttempt::fail() {
  m_result = TROBIX_NOT_OK;
  return Step::Done;
}

ConnectAttempt::Step ConnectAttempt::abandon(PhysicalConnection& session) {
  session.close();
  // release only closes what is open and always returns TROBIX_OK.
  (void)m_connection.release(false, false);
  return fail();
}

void ConnectAttempt::keepLastHostError(const Pass& pass) {
  Connection& c = m_connection;
  if (c.error().getTotalErrorCount() != 0) return;
  if (pass.lastHostError.getTotalErrorCount() != 0)
    c.error().assign(pass.lastHostError);
  else
    c.error().setRuntimeError(c, TROBIX_ERR_CONNECTFAILED_NO_REACHABLE_HOST);
}

}  // namespace TROBIX
