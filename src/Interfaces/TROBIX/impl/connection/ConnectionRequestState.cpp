// The RequestState of a connection and one of its sessions, and the
// RequestPacket::addSegment overloads that take a connection, and the
// connection's refresh of a packet's session context: the one place
// where a request segment meets the connection's sessions.

#include <optional>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/connection/KeptSegment.hpp"
#include "Interfaces/TROBIX/impl/connection/PhysicalConnection.hpp"
#include "Interfaces/TROBIX/impl/connection/PhysicalConnectionSet.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestState.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/topology/Location.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

// The sessions a session context names. The ones looked up in the set are
// held here; the carrying session is its caller's.
struct NamedSessions {
  PhysicalConnection* anchor = nullptr;
  PhysicalConnection* primary = nullptr;
  viz::smart_ptr<PhysicalConnection> anchorHeld;
  viz::smart_ptr<PhysicalConnection> primaryHeld;
};

// Whether a request to `sessionID` (`carrier`: what the set holds for it,
// null where it holds none) carries a session context: kNone where the
// connection needs none or the session knows its primary already,
// kHeaderOnly without the session, kWrite where it is owed one (and the
// sessions the context names are then still to be looked up).
RequestState::SessionContextStep sessionContextOwed(const Connection& conn, ClientConnectionID sessionID,
                                                    const PhysicalConnection* carrier) {
  using Step = RequestState::SessionContextStep;
  if (!conn.isSessionContextHandlingNecessary() || sessionID == 0) return Step::kNone;
  if (carrier == nullptr) return Step::kHeaderOnly;
  return carrier->hasPrimarySessionChanged() ? Step::kWrite : Step::kNone;
}

// The primary and anchor sessions of `conn` for a request to `sessionID`
// (`session` as the caller looked it up; `sessionIsPrimary`: the record
// names it as primary) into `named`, traced into `os` when it is not null:
// kWrite when both are there, kNone when the set names no anchor or the
// record no primary, kHeaderOnly when the set lacks one. Under the caller's
// hold of the round-trip lock, as the primary changes under it.
RequestState::SessionContextStep nameSessions(Connection& conn, ClientConnectionID sessionID,
                                              const viz::smart_ptr<PhysicalConnection>& session,
                                              bool sessionIsPrimary, NamedSessions& named, TraceOStream* os) {
  using Step = RequestState::SessionContextStep;
  PhysicalConnectionSet& sessions = conn.getPhysicalConnections();
  const ClientConnectionID anchor = sessions.getAnchorConnection();
  const ClientConnectionID primary = sessionIsPrimary ? sessionID : conn.getPrimaryConnection();
  if (anchor == 0 || primary == 0) {
    if (os != nullptr) *os << "ANCHOR  CONN ID: " << anchor << viz::endl << "PRIMARY CONN ID: " << primary << viz::endl;
    return Step::kNone;
  }
  // Mostly the carrying session is the primary and the anchor too: the one
  // the caller looked up (under the same hold) serves.
  if (anchor == sessionID) {
    named.anchor = session.get();
  } else {
    named.anchorHeld = sessions.getConnection(anchor);
    named.anchor = named.anchorHeld.get();
  }
  if (primary == anchor) {
    named.primary = named.anchor;
  } else if (primary == sessionID) {
    named.primary = session.get();
  } else {
    named.primaryHeld = sessions.getConnection(primary);
    named.primary = named.primaryHeld.get();
  }
  if (named.anchor == nullptr || named.primary == nullptr) {
    if (os != nullptr) {
      *os << "ANCHOR  CONN ID: " << anchor << ", anchorConn: " << static_cast<const void*>(named.anchor) << viz::endl
          << "PRIMARY CONN ID: " << primary << ", primaryConn: " << static_cast<const void*>(named.primary)
          << viz::endl;
    }
    return Step::kHeaderOnly;
  }
  if (os != nullptr) {
    *os << "ANCHOR  CONN IS: " << named.anchor->getServerConnectionID()
        << " SESSION ID: " << named.anchor->getSessionID() << viz::endl
        << "PRIMARY CONN IS: " << named.primary->getServerConnectionID()
        << " SESSION ID: " << named.primary->getSessionID() << viz::endl;
  }
  return Step::kWrite;
}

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
    const SessionContextStep owed = sessionContextOwed(m_conn, m_sessionID, m_session.get());
    if (owed != SessionContextStep::kWrite) return owed;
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
    if (!m_lock && !m_callerHolds) m_lock.emplace(m_conn.roundTripLock());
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
    // A copy: the caller's threads set values while the request is built.
    m_clientInfo.emplace(m_conn.allocator);
    m_conn.getClientInfo()->copyTo(*m_clientInfo);
    owed.entries = &*m_clientInfo;
    owed.nullValues = m_conn.features().isClientInfoNullValueSupported();
    return owed;
  }

  // As the session context: confirmed once the request went out.
  void confirmClientInfo() override {}

  bool wantsProfile() const override { return m_conn.features().getIgnoreUnknownParts(); }

 private:
  // The primary and anchor sessions' ids, hosts and ports into `context`,
  // traced into `os` when it is not null.
  SessionContextStep lookUpSessions(SessionContext& context, TraceOStream* os) {
    // The primary changes under the round-trip lock (the choice of a first
    // primary too): held here, the counts read after the values tell
    // exactly the change the values answer. The hold lasts to the statement
    // context's release, or to the state's end.
    if (!m_lock && !m_callerHolds) m_lock.emplace(m_conn.roundTripLock());
    NamedSessions named;
    const SessionContextStep step = nameSessions(m_conn, m_sessionID, m_session, m_sessionIsPrimary, named, os);
    if (step != SessionContextStep::kWrite) return step;
    const PhysicalConnection* const anchorConn = named.anchor;
    const PhysicalConnection* const primaryConn = named.primary;
    m_primaryHost.emplace(m_conn.allocator);
    if (primaryConn->getLocation().is_valid()) primaryConn->getLocation()->getPrimaryHostPort(*m_primaryHost);
    // One session in both roles has one location: its host is read once.
    const HostPort* anchorHost = &*m_primaryHost;
    if (anchorConn != primaryConn) {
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
    context.transactions = m_conn.transaction().count();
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
  std::optional<RoundTripScope> m_lock;
  // The session context's host names point into these until the next call.
  std::optional<HostPort> m_primaryHost;
  std::optional<HostPort> m_anchorHost;
  // The client information a request carries, until the next call.
  std::optional<ConnectProperties> m_clientInfo;
};

// Connection::refreshSessionContext's rewrite, apart: the state it makes
// would weigh on the usual call, which makes none.
[[gnu::noinline]] void rewriteSessionContext(Connection& conn, RequestPacket& packet, ClientConnectionID session) {
  ConnectionRequestState state(conn, session);
  packet.refreshSessionContext(state);
}

// The session context's part of `key` for a request carried by `carrier`
// that names `primary` and `anchor` (either may be the carrier). The caller
// holds the three sessions over the call. In line: mostly the carrier is
// all three, and then nothing of the holds below is asked.
[[gnu::always_inline]] inline void keyNamedSessions(const Connection& conn, const PhysicalConnection& carrier,
                                                    const PhysicalConnection& primary, const PhysicalConnection& anchor,
                                                    KeptSegment::Key& key) {
  // Owned by the sessions the caller holds: the set may let them go at any
  // time (a transaction's join drops a lost session without the round-trip
  // lock).
  const viz::smart_ptr<Location>& primaryLocation = primary.getLocation();
  const viz::smart_ptr<Location>& anchorLocation = anchor.getLocation();
  key.sessionContext = true;
  key.primaryServerConnectionID = primary.getServerConnectionID();
  key.anchorServerConnectionID = anchor.getServerConnectionID();
  key.primaryLocation = primaryLocation.get();
  key.anchorLocation = anchorLocation.get();
  key.primaryLocationChanges = primaryLocation.is_valid() ? primaryLocation->primaryHostPortChanges() : 0;
  key.anchorLocationChanges = anchorLocation.is_valid() ? anchorLocation->primaryHostPortChanges() : 0;
  // Held by the key itself where the caller's hold of the session ends with
  // the look-up: nothing else need keep it, and so its location, alive
  // until the build is kept. The carrier's is the caller's to hold.
  key.carrierLocation = &carrier.getLocation();
  if (&primary != &carrier) key.primaryLocationHeld = primaryLocation;
  if (&anchor != &carrier) key.anchorLocationHeld = anchorLocation;
  key.change = carrier.primarySessionChangeCount();
  key.transactions = conn.transaction().count();
}

// keySessionParts for a carrier owed the session context, once the trace
// is on or the carrier is not both primary and anchor. Apart, so that the
// usual call, which calls nothing, saves no registers for it.
[[gnu::noinline]] bool keyOwedSessionContext(Connection& conn, ClientConnectionID session,
                                             const viz::smart_ptr<PhysicalConnection>& sessionRef, bool isPrimary,
                                             KeptSegment::Key& key) {
  if (connectionTraceStream(conn.runtime, kTraceSql) != nullptr) return false;
  const PhysicalConnection& carrier = *sessionRef;
  if (isPrimary && conn.getPhysicalConnections().getAnchorConnection() == session) {
    keyNamedSessions(conn, carrier, carrier, carrier, key);
    return true;
  }
  NamedSessions named;
  switch (nameSessions(conn, session, sessionRef, isPrimary, named, nullptr)) {
    case RequestState::SessionContextStep::kNone:
      return true;
    case RequestState::SessionContextStep::kHeaderOnly:
      return false;
    case RequestState::SessionContextStep::kWrite:
      break;
  }
  keyNamedSessions(conn, carrier, *named.primary, *named.anchor, key);
  return true;
}

}  // namespace

bool keySessionParts(Connection& conn, ClientConnectionID session, const viz::smart_ptr<PhysicalConnection>& sessionRef,
                     bool isPrimary, KeptSegment::Key& key) {
  // What ConnectionRequestState's build asks, in its order.
  key.sessionContext = false;
  key.profile = conn.features().getIgnoreUnknownParts();
  const PhysicalConnection* const carrier = sessionRef.get();
  if (carrier == nullptr || carrier->hasClientInfoChanged()) return false;
  // With a carrier, nothing owed is the only other answer.
  if (sessionContextOwed(conn, session, carrier) != RequestState::SessionContextStep::kWrite) return true;
  // Mostly nothing is traced (a build owed the context traces the sessions
  // it names, which no key tells), and the carrying session is the
  // primary, as the caller chose it, and the anchor too: it is then all the
  // context names, and nothing need be looked up or held.
  if (!isTraceEnabled() && isPrimary && conn.getPhysicalConnections().getNamedAnchorConnection() == session) {
    keyNamedSessions(conn, *carrier, *carrier, *carrier, key);
    return true;
  }
  return keyOwedSessionContext(conn, session, sessionRef, isPrimary, key);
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
      m_transaction.count() == packet.carriedSessionContextTransactions())
    return;
  rewriteSessionContext(*this, packet, session.getClientConnectionID());
}

}  // namespace TROBIX
