/*
 * Keeps a set of sessions in two maps, session by client connection id and id by volume, and looks
 * up, signals, breaks and closes sessions through them. A writer holds `m_writeLock`, builds
 * changed copies and publishes the pair under the spin lock `m_lock`. A published map is not
 * modified again, so a reader takes a reference under the spin lock and then walks the map without
 * one. Publishing also advances the process-wide state epoch, which outdates the answer that
 * `computeConnected` keeps.
 */
#include "Interfaces/TROBIX/impl/connection/PhysicalConnectionSet.hpp"

#include <new>
#include <utility>

#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {

namespace {

// Held just while map references are copied or swapped, so spinning stays short; `publish` takes
// it too, although it writes.
typedef std::lock_guard<Synchronization::impl::SpinLock> ReadScope;
// Held over a whole copy, change and publish, so that no writer loses another's change. It is
// taken before the spin lock.
typedef std::lock_guard<std::mutex> WriteScope;

}  // namespace

// `ok` is written only on failure, so the caller must set it to true beforehand.
PhysicalConnectionSet::PhysicalConnectionSet(Error& error, bool& ok, Runtime& runtime, viz::allocator& allocator)
    : m_error(error), m_runtime(runtime), m_allocator(allocator) {
  try {
    new (m_connections, m_allocator) ConnectionMap(m_allocator);
    new (m_connections_by_volume, m_allocator) VolumeMap(m_allocator);
  } catch (viz::exception& e) {
    e.mark_processed();
    m_error.addMemoryAllocationFailed(1);
    ok = false;
  }
}

// After `breakAll` the sessions are not closed here; each ends when its last reference goes.
PhysicalConnectionSet::~PhysicalConnectionSet() {
  // A set whose maps could not be made never held a session.
  if (!m_broken.load() && m_connections.is_valid() && m_connections_by_volume.is_valid()) closeAll();
}

// Both references are taken under one lock, so they come from the same publication.
void PhysicalConnectionSet::snapshots(ConnectionMapRef& connections, VolumeMapRef& volumes) const {
  ReadScope lock(m_lock);
  connections = m_connections;
  volumes = m_connections_by_volume;
}

// The caller holds `m_writeLock` and passes a valid `connections`. The replaced maps are handed
// back instead of released here, so that sessions ending with them do so after the locks are gone.
void PhysicalConnectionSet::publish(ConnectionMapRef connections, VolumeMapRef volumes,
                                    ConnectionMapRef& oldConnections, VolumeMapRef& oldVolumes) {
  ReadScope lock(m_lock);
  oldConnections = std::move(m_connections);
  oldVolumes = std::move(m_connections_by_volume);
  m_connections = std::move(connections);
  m_connections_by_volume = std::move(volumes);
  // Follows the first session in map order, or the minimum of 1048576 when the set is empty.
  m_packet_size.store(m_connections->empty() ? PhysicalConnection::kMinimumPacketSize
                                             : m_connections->begin()->second->getPacketSize(),
                      std::memory_order_release);
  // Comes after the maps are in place: a reader that sees the new epoch must also find the new
  // maps.
  PhysicalConnection::advanceStateEpoch();
}

// Copies the references, not the sessions, so a state change on a session shows through old and
// new maps alike. An invalid map gives an empty copy.
PhysicalConnectionSet::ConnectionMapRef PhysicalConnectionSet::getConnectionsCopy(const ConnectionMapRef& map) const {
  ConnectionMapRef copy;
  new (copy, m_allocator) ConnectionMap(m_allocator);
  if (map.is_valid())
    for (ConnectionMap::const_iterator i = map->begin(); i != map->end(); ++i) copy->insert(i->first, i->second);
  return copy;
}

void PhysicalConnectionSet::addConnection(const ConnectionRef& session) {
  // Declared before the lock so that they go after it: the old map may hold
  // the last reference to a session, whose end closes its socket and writes
  // the trace, and every snapshot would wait for that.
  ConnectionMapRef oldConnections;
  VolumeMapRef oldVolumes;
  WriteScope lock(m_writeLock);
  ConnectionMapRef connections = getConnectionsCopy(m_connections);
  const ClientConnectionID id = session->getClientConnectionID();
  // Erased first so that a session arriving under an id already present takes its place.
  connections->erase(id);
  connections->insert(id, session);
  VolumeMapRef volumes;
  new (volumes, m_allocator) VolumeMap(*m_connections_by_volume, m_allocator);
  const VolumeID volume = session->getVolumeID();
  VolumeMap::iterator held = volumes->find(volume);
  // A volume leads to one session, the newest. If volume 3 led to id 5 and id 7 arrives for it,
  // session 5 is marked abandoned but stays in the connection map, and volume 3 then leads to 7.
  if (held != volumes->end()) {
    ConnectionMap::iterator previous = connections->find(held->second);
    if (previous != connections->end()) previous->second->setAbandoned(true);
    volumes->erase(volume);
  }
  volumes->insert(volume, id);
  publish(connections, volumes, oldConnections, oldVolumes);
}

void PhysicalConnectionSet::addAnchorConnection(const ConnectionRef& session) {
  m_anchor_connection.store(session->getClientConnectionID());
  m_anchor_volume.store(session->getVolumeID());
  addConnection(session);
}

void PhysicalConnectionSet::removeConnection(ClientConnectionID id) {
  // Outlive the lock: the removed session may end with the old map (see
  // addConnection).
  ConnectionMapRef oldConnections;
  VolumeMapRef oldVolumes;
  WriteScope lock(m_writeLock);
  ConnectionMapRef connections = getConnectionsCopy(m_connections);
  connections->erase(id);
  // The volume map is passed on unchanged and may still name the removed id;
  // `getConnectionByVolumeID` allows for that.
  publish(connections, m_connections_by_volume, oldConnections, oldVolumes);
}

// The pointer leads into the snapshot and holds no reference of its own, so it is good only while
// the caller keeps the snapshot.
const PhysicalConnectionSet::ConnectionRef* PhysicalConnectionSet::find(ClientConnectionID id,
                                                                       const ConnectionMapRef& snapshot) {
  if (!snapshot.is_valid()) return nullptr;
  ConnectionMap::const_iterator it = snapshot->find(id);
  return it == snapshot->end() ? nullptr : &it->second;
}

PhysicalConnectionSet::ConnectionRef PhysicalConnectionSet::getConnection(ClientConnectionID id,
                                                                          const ConnectionMapRef& snapshot) {
  const ConnectionRef* session = find(id, snapshot);
  return session == nullptr ? ConnectionRef() : *session;
}

PhysicalConnectionSet::ConnectionRef PhysicalConnectionSet::getConnection(ClientConnectionID id) const {
  return getConnection(id, getConnectionsRef());
}

ClientConnectionID PhysicalConnectionSet::getConnectionByVolumeID(VolumeID volume) const {
  ConnectionMapRef connections;
  VolumeMapRef volumes;
  snapshots(connections, volumes);
  VolumeMap::const_iterator it = volumes->find(volume);
  if (it == volumes->end()) return 0;
  // A volume entry can outlast its session, so the id counts only if the connection map of the
  // same publication has it; otherwise the answer is 0, as for an unknown volume.
  return connections->find(it->second) != connections->end() ? it->second : 0;
}

// `kUnknownVolume` stands both for an id not in the set and for a session without a location.
VolumeID PhysicalConnectionSet::getVolumeID(ClientConnectionID id) const {
  ConnectionRef session = getConnection(id);
  return session.is_valid() ? session->getVolumeID() : kUnknownVolume;
}

bool PhysicalConnectionSet::isValid(ClientConnectionID id) const {
  // Asked twice a round trip: the session is looked at, not counted.
  const ConnectionMapRef snapshot = getConnectionsRef();
  const ConnectionRef* session = find(id, snapshot);
  return session != nullptr && session->is_valid();
}

// Adds to `ids` without clearing it; abandoned sessions are included.
void PhysicalConnectionSet::getClientConnectionIDs(ClientConnectionIDSet& ids) const {
  ConnectionMapRef snapshot = getConnectionsRef();
  for (ConnectionMap::const_iterator i = snapshot->begin(); i != snapshot->end(); ++i) ids.insert(i->first);
}

// A stored anchor is returned as it is, without a look into `snapshot`. With none stored, the
// first session not abandoned becomes the anchor and is remembered; 0 means there was none.
ClientConnectionID PhysicalConnectionSet::getAnchorConnection(const ConnectionMapRef& snapshot) {
  const ClientConnectionID anchor = m_anchor_connection.load();
  if (anchor != 0) return anchor;
  for (ConnectionMap::const_iterator i = snapshot->begin(); i != snapshot->end(); ++i) {
    if (!i->second->isAbandoned()) {
      m_anchor_connection.store(i->first);
      return i->first;
    }
  }
  return 0;
}

// Unlike `getAnchorConnection`, this stores nothing, and it does not ask whether the session is
// connected.
ClientConnectionID PhysicalConnectionSet::getFirstAvailableConnection() const {
  ConnectionMapRef snapshot = getConnectionsRef();
  for (ConnectionMap::const_iterator i = snapshot->begin(); i != snapshot->end(); ++i)
    if (!i->second->isAbandoned()) return i->first;
  return 0;
}

bool PhysicalConnectionSet::computeConnected(std::uint64_t epoch) const {
  // Everything counted up to `epoch` happened before this walk, so the
  // answer is at least as new as the epoch it is kept for.
  ConnectionMapRef snapshot = getConnectionsRef();
  bool connected = false;
  for (ConnectionMap::const_iterator i = snapshot->begin(); i != snapshot->end() && !connected; ++i)
    connected = i->second->isConnected();
  // Epoch and answer share one word so that a reader can't pair one with the other's older value:
  // epoch 5 is kept as 11 when connected and 10 when not. A change during the walk advances the
  // epoch, so this entry no longer matches.
  m_connected_at.store(epoch << 1 | (connected ? 1u : 0u), std::memory_order_relaxed);
  return connected;
}

void PhysicalConnectionSet::signalChangeOfPrimarySession() { signalChangeOfPrimarySession(getConnectionsRef()); }


void PhysicalConnectionSet::signalChangeOfClientInfo() {
  ConnectionMapRef snapshot = getConnectionsRef();
  for (ConnectionMap::const_iterator i = snapshot->begin(); i != snapshot->end(); ++i)
    i->second->signalChangeOfClientInfo();
}

// `breakConnection` does not take the session lock, so this gets through while another thread
// blocks in a receive. The sessions stay in the maps.
void PhysicalConnectionSet::breakAll() {
  ConnectionMapRef snapshot = getConnectionsRef();
  for (ConnectionMap::const_iterator i = snapshot->begin(); i != snapshot->end(); ++i)
    if (i->second->isConnected()) i->second->breakConnection();
  m_broken.store(true);
}

void PhysicalConnectionSet::closeAll() {
  try {
    Runtime::TaskTraceContext* flags = traceflagsOf(&m_runtime);
    if (flags != nullptr && (flags->flags & (kTraceDistribution | kTraceSql)) != 0) {
      if (TraceOStream* os = traceStreamFor(traceContextOf(&m_runtime), flags, static_cast<int>(kTraceDistribution))) {
        *os << "::CLOSE ALL PHYSICAL CONNECTIONS " << internal::currenttime_print() << '\n';
        os->flush();
      }
    }
    // Sessions are closed before `m_writeLock` is taken, since a close may wait for a call that
    // holds the session's own lock. If making the empty maps then fails, the closed sessions
    // remain in the set.
    ConnectionMapRef snapshot = getConnectionsRef();
    for (ConnectionMap::const_iterator i = snapshot->begin(); i != snapshot->end(); ++i) i->second->close();
    ConnectionMapRef connections;
    new (connections, m_allocator) ConnectionMap(m_allocator);
    VolumeMapRef volumes;
    new (volumes, m_allocator) VolumeMap(m_allocator);
    // Outlive the lock: the sessions may end with the old map (see
    // addConnection).
    ConnectionMapRef oldConnections;
    VolumeMapRef oldVolumes;
    WriteScope lock(m_writeLock);
    publish(connections, volumes, oldConnections, oldVolumes);
  } catch (viz::exception& e) {
    e.mark_processed();
    m_error.addMemoryAllocationFailed(1);
  }
  // The anchor went with the others: the next connect names a new one. A
  // stale id would aim the connect's own statements at a session that is
  // gone, and a stale volume refuse that volume's session for good.
  m_anchor_connection.store(0);
  m_anchor_volume.store(kUnknownVolume);
}

void PhysicalConnectionSet::distTrace(TraceOStream& os) const {
  os << " PHYSICAL CONNECTION SET TRACE\n";
  os << "  ANCHOR CONNECTION ID: " << m_anchor_connection.load() << "\n";
  os << "  ANCHOR VOLUME ID    : " << m_anchor_volume.load() << "\n";
  // The count and the list come from one copy and so agree, even if sessions are added or removed
  // meanwhile.
  ConnectionMapRef copy = getConnectionsCopy(getConnectionsRef());
  os << "  # PHYSICAL CONNS    : " << static_cast<unsigned long>(copy->size()) << "\n";
  for (ConnectionMap::const_iterator i = copy->begin(); i != copy->end(); ++i) {
    os << "  ------\n";
    i->second->sqlTrace(os);
  }
}

}  // namespace TROBIX
