// The RequestState of a connection and one of its sessions, and the
// RequestPacket::addSegment overloads that take a connection, and the
// connection's refresh of a packet's session context: the one place
// where a request segment meets the connection's sessions.

#include <optional>

#include "Interfaces/TROBIX/impl/Connection.hpp"
#include "Interfaces/TROBIX/impl/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/KeptSegment.hpp"
#include "Interfaces/TROBIX/impl/PhysicalConnection.hpp"
#include "Interfaces/TROBIX/impl/PhysicalConnectionSet.hpp"
#include "Interfaces/TROBIX/impl/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/RequestState.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/topology/Location.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

// Borrows `conn`, which must outlive the state; holds the session it
// carries to (looked up once, when the state is made).
class ConnectionRequestState final : public RequestState {
 public:
  // `sessionIsPrimary`: the record names `session` as primary, and goes on
  // doing so while the caller holds the round-trip lock.
  ConnectionRequestState(Connection& conn, ClientConnectionID session, bool sessionIsPrimary = false)
      : m_conn(conn), m_sessionID(session), m_sessionIsPrimary(sessionIsPrimary) {
    if (session != 0) m_session = conn.getPhysicalConnections().getConnection(session);
  }
  // The same with `sessionRef`, what the set holds for `session` as the
  // caller looked it up under its hold of the round-trip lock.
  ConnectionRequestState(Connection& conn, ClientConnectionID session,
                         const viz::smart_ptr<PhysicalConnection>& sessionRef, bool sessionIsPrimary)
      : m_conn(conn),
        m_sessionID(session),
        m_sessionIsPrimary(sessionIsPrimary),
        m_callerHolds(true),
        m_session(sessionRef) {}

  SessionContextStep sessionContext(SessionContext& context) override {
    if (!m_conn.isSessionContextHandlingNecessary() || m_sessionID == 0) return SessionContextStep::kNone;
    if (!m_session.is_valid()) return SessionContextStep::kHeaderOnly;
    if (!m_session->hasPrimarySessionChanged()) return SessionContextStep::kNone;
    TraceOStream* os = connectionTraceStream(m_conn.runtime, kTraceSql);
    if (os != nullptr)
      *os << "SENDING CURRENT SESSION CONTEXT TO SESSION WITH ID " << m_session->getSessionID() << viz::endl;
    return lookUpSessions(context, os);
  }

  // Untraced: the build traced what the request tells.
  SessionContextStep currentSessionContext(SessionContext& context) override {
    if (!m_conn.isSessionContextHandlingNecessary() || m_sessionID == 0) return SessionContextStep::kNone;
    if (!m_session.is_valid()) return SessionContextStep::kHeaderOnly;
    return lookUpSessions(context, nullptr);
  }

  // The session is owed the context until the request is sent, not built:
  // Connection::sendRequest confirms what the packet carried.
  void confirmSessionContext() override {}

  // Another thread's round trip replaces the context under the round-trip
  // lock. The session context's look-up may hold it already: one hold
  // covers both contexts.
  const StatementContextInfo& holdStatementContext() override {
    if (!m_lock && !m_callerHolds) m_lock.emplace(m_conn);
    return m_conn.getStatementContext();
  }

  void releaseStatementContext() noexcept override { m_lock.reset(); }

  OwedClientInfo owedClientInfo() override {
    // A build without a statement context leaves the look-up's hold here.
    m_lock.reset();
    OwedClientInfo owed;
    if (!m_session.is_valid()) return owed;
    owed.change = m_session->clientInfoChangeCount();
    if (!m_session->hasClientInfoChanged()) return owed;
    owed.entries = m_conn.getClientInfo();
    owed.nullValues = m_conn.features().isClientInfoNullValueSupported();
    return owed;
  }

  // As the session context: confirmed once the request went out.
  void confirmClientInfo() override {}

  bool wantsProfile() const override { return m_conn.features().getIgnoreUnknownParts(); }

  // The key's session context and profile, as KeptSegment's keySessionParts
  // tells them; false where it refuses.
  bool keySessionParts(KeptSegment::Key& key) {
    key.sessionContext = false;
    key.profile = wantsProfile();
    if (!m_session.is_valid()) return false;
    if (m_session->hasClientInfoChanged()) return false;
    if (!m_conn.isSessionContextHandlingNecessary() || m_sessionID == 0 || !m_session->hasPrimarySessionChanged())
      return true;
    if (connectionTraceStream(m_conn.runtime, kTraceSql) != nullptr) return false;
    NamedSessions named;
    switch (nameSessions(named, nullptr)) {
      case SessionContextStep::kNone:
        return true;
      case SessionContextStep::kHeaderOnly:
        return false;
      case SessionContextStep::kWrite:
        break;
    }
    const viz::smart_ptr<Location>& primaryLocation = named.primary->getLocation();
    const viz::smart_ptr<Location>& anchorLocation = named.anchor->getLocation();
    key.sessionContext = true;
    key.primaryServerConnectionID = named.primary->getServerConnectionID();
    key.anchorServerConnectionID = named.anchor->getServerConnectionID();
    key.primaryLocation = primaryLocation.get();
    key.anchorLocation = anchorLocation.get();
    key.primaryLocationChanges = primaryLocation.is_valid() ? primaryLocation->primaryHostPortChanges() : 0;
    key.anchorLocationChanges = anchorLocation.is_valid() ? anchorLocation->primaryHostPortChanges() : 0;
    key.primaryLocationRef = &primaryLocation;
    key.anchorLocationRef = &anchorLocation;
    key.change = m_session->primarySessionChangeCount();
    key.transactions = m_conn.getTransactionCount();
    return true;
  }

 private:
  // The sessions a session context names.
  struct NamedSessions {
    viz::smart_ptr<PhysicalConnection> anchor;
    viz::smart_ptr<PhysicalConnection> primary;
  };

  // The primary and anchor sessions into `named`, traced into `os` when it
  // is not null: kWrite when both are there, kNone when the set names no
  // anchor or the record no primary, kHeaderOnly when the set lacks one.
  SessionContextStep nameSessions(NamedSessions& named, TraceOStream* os) {
    // The primary changes under the round-trip lock (the choice of a first
    // primary below too): held here, the counts read after the values
    // tell exactly the change the values answer. The hold lasts to the
    // statement context's release, or to the state's end.
    if (!m_lock && !m_callerHolds) m_lock.emplace(m_conn);
    PhysicalConnectionSet& sessions = m_conn.getPhysicalConnections();
    const ClientConnectionID anchor = sessions.getAnchorConnection();
    const ClientConnectionID primary = m_sessionIsPrimary ? m_sessionID : m_conn.getPrimaryConnection();
    if (anchor == 0 || primary == 0) {
      if (os != nullptr)
        *os << "ANCHOR  CONN ID: " << anchor << viz::endl << "PRIMARY CONN ID: " << primary << viz::endl;
      return SessionContextStep::kNone;
    }
    // Mostly the carrying session is the primary and the anchor too: the
    // one looked up when the state was made (under the same hold) serves.
    named.anchor = anchor == m_sessionID ? m_session : sessions.getConnection(anchor);
    named.primary =
        primary == anchor ? named.anchor : primary == m_sessionID ? m_session : sessions.getConnection(primary);
    if (!named.anchor.is_valid() || !named.primary.is_valid()) {
      if (os != nullptr) {
        *os << "ANCHOR  CONN ID: " << anchor << ", anchorConn: " << static_cast<const void*>(named.anchor.get())
            << viz::endl << "PRIMARY CONN ID: " << primary
            << ", primaryConn: " << static_cast<const void*>(named.primary.get()) << viz::endl;
      }
      return SessionContextStep::kHeaderOnly;
    }
    if (os != nullptr) {
      *os << "ANCHOR  CONN IS: " << named.anchor->getServerConnectionID()
          << " SESSION ID: " << named.anchor->getSessionID() << viz::endl
          << "PRIMARY CONN IS: " << named.primary->getServerConnectionID()
          << " SESSION ID: " << named.primary->getSessionID() << viz::endl;
    }
    return SessionContextStep::kWrite;
  }

  // The primary and anchor sessions' ids, hosts and ports into `context`,
  // traced into `os` when it is not null.
  SessionContextStep lookUpSessions(SessionContext& context, TraceOStream* os) {
    NamedSessions named;
    const SessionContextStep step = nameSessions(named, os);
    if (step != SessionContextStep::kWrite) return step;
    const viz::smart_ptr<PhysicalConnection>& anchorConn = named.anchor;
    const viz::smart_ptr<PhysicalConnection>& primaryConn = named.primary;
    m_primaryHost.emplace(m_conn.allocator);
    if (primaryConn->getLocation().is_valid()) primaryConn->getLocation()->getPrimaryHostPort(*m_primaryHost);
    // One session in both roles has one location: its host is read once.
    const HostPort* anchorHost = &*m_primaryHost;
    if (anchorConn.get() != primaryConn.get()) {
      m_anchorHost.emplace(m_conn.allocator);
      if (anchorConn->getLocation().is_valid()) anchorConn->getLocation()->getPrimaryHostPort(*m_anchorHost);
      anchorHost = &*m_anchorHost;
    }
    context.primaryServerConnectionID = primaryConn->getServerConnectionID();
    context.primaryHost = m_primaryHost->getHost().c_str();
    context.primaryHostLength = static_cast<unsigned>(m_primaryHost->getHost().size());
    context.primaryPort = m_primaryHost->getPort();
    context.anchorServerConnectionID = anchorConn->getServerConnectionID();
    context.anchorHost = anchorHost->getHost().c_str();
    context.anchorHostLength = static_cast<unsigned>(anchorHost->getHost().size());
    context.anchorPort = anchorHost->getPort();
    context.change = m_session->primarySessionChangeCount();
    context.transactions = m_conn.getTransactionCount();
    return SessionContextStep::kWrite;
  }

  Connection& m_conn;
  const ClientConnectionID m_sessionID;
  const bool m_sessionIsPrimary;
  // The caller holds the round-trip lock over the state's whole life.
  const bool m_callerHolds = false;
  viz::smart_ptr<PhysicalConnection> m_session;
  // The round-trip lock, held from the session context's look-up or the
  // statement context's hold to that context's release.
  std::optional<Connection::RoundTripScope> m_lock;
  // The session context's host names point into these until the next call.
  std::optional<HostPort> m_primaryHost;
  std::optional<HostPort> m_anchorHost;
};

}  // namespace

bool keySessionParts(Connection& conn, ClientConnectionID session, const viz::smart_ptr<PhysicalConnection>& sessionRef,
                     bool isPrimary, KeptSegment::Key& key) {
  ConnectionRequestState state(conn, session, sessionRef, isPrimary);
  return state.keySessionParts(key);
}

P::RequestSegment RequestPacket::addSegment(P::MessageTypeEnum messageType, bool autocommit, bool isScrollInsensitive,
                                            Connection& conn, ClientConnectionID phys_connid,
                                            bool& statefulinfoadded) {
  ConnectionRequestState state(conn, phys_connid);
  return addSegment(messageType, autocommit, isScrollInsensitive, state, statefulinfoadded);
}

P::RequestSegment RequestPacket::addSegment(P::MessageTypeEnum messageType, bool autocommit, bool isScrollInsensitive,
                                            Connection& conn, ClientConnectionID phys_connid) {
  bool statefulinfoadded = false;
  return addSegment(messageType, autocommit, isScrollInsensitive, conn, phys_connid, statefulinfoadded);
}

P::RequestSegment RequestPacket::addSegment(P::MessageTypeEnum messageType, bool autocommit, bool isScrollInsensitive,
                                            Connection& conn, ClientConnectionID phys_connid,
                                            const viz::smart_ptr<PhysicalConnection>& session, bool isPrimary) {
  ConnectionRequestState state(conn, phys_connid, session, isPrimary);
  bool statefulinfoadded = false;
  return addSegment(messageType, autocommit, isScrollInsensitive, state, statefulinfoadded);
}

void Connection::refreshSessionContext(RequestPacket& packet, const PhysicalConnection& session) {
  // Most requests carry no session context, and the primary seldom changes
  // between build and send: every change of it (a choice, or the end of a
  // transaction) moves one of the two counts, so no state is made while
  // both stand.
  if (!packet.carriesSessionContext()) return;
  if (session.primarySessionChangeCount() == packet.carriedSessionContextChange() &&
      getTransactionCount() == packet.carriedSessionContextTransactions())
    return;
  ConnectionRequestState state(*this, session.getClientConnectionID());
  packet.refreshSessionContext(state);
}

}  // namespace TROBIX
