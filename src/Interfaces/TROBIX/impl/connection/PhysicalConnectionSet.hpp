#pragma once
// TROBIX::PhysicalConnectionSet: the sessions of one logical connection by
// client connection id, a second index from volume to session, and the
// anchor session. Many threads read the set while one changes it, so both
// maps are copy-on-write: a reader takes a counted reference to the current
// map under a short lock and then walks that snapshot without any lock; a
// writer builds a changed copy and swaps it in. Sessions are shared by
// reference count between maps, snapshots and callers. A statement's round
// trip takes a snapshot several times, so the readers' lock is a spin lock
// held for the copy of a reference and nothing else; writers take a mutex
// of their own, build their copy under it and take the spin lock only to
// swap the references.
//
// isConnected runs before every request and on every cursor move and value
// read, so it takes no lock while nothing changed: its answer is kept with
// the session state epoch it was computed at, and any change of the map or
// of a session's connected state advances that epoch. A session closed by
// another thread is therefore seen by any call that follows the close.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "BasisClient/Synchronization/SpinLock.hpp"
#include "Interfaces/TROBIX/impl/connection/PhysicalConnection.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "viz/base/map.hpp"
#include "viz/base/set.hpp"
#include "viz/base/smart_ptr.hpp"

namespace TROBIX {

class Error;

typedef viz::set<ClientConnectionID> ClientConnectionIDSet;

class PhysicalConnectionSet {
 public:
  typedef viz::smart_ptr<PhysicalConnection> ConnectionRef;
  typedef viz::map<int, ConnectionRef> ConnectionMap;
  typedef viz::smart_ptr<ConnectionMap> ConnectionMapRef;
  typedef viz::map<unsigned int, int> VolumeMap;
  typedef viz::smart_ptr<VolumeMap> VolumeMapRef;

  // `error` receives memory failures (construction, closeAll); `ok` is set
  // false when construction ran out of memory. `error`, the runtime and the
  // allocator must outlive the set.
  PhysicalConnectionSet(Error& error, bool& ok, Runtime& runtime, viz::allocator& allocator);
  PhysicalConnectionSet(const PhysicalConnectionSet&) = delete;
  PhysicalConnectionSet& operator=(const PhysicalConnectionSet&) = delete;
  // Closes every session unless the set was broken.
  ~PhysicalConnectionSet();

  // Adds `session` under its id (replacing one held there) and makes it the
  // session of its volume; the session that served the volume before is
  // marked abandoned. Rethrows viz::bad_alloc with the maps unchanged.
  void addConnection(const ConnectionRef& session);
  void addAnchorConnection(const ConnectionRef& session);
  void removeConnection(ClientConnectionID id);

  ConnectionRef getConnection(ClientConnectionID id) const;
  static ConnectionRef getConnection(ClientConnectionID id, const ConnectionMapRef& snapshot);
  // In line: every statement's choice of its session takes one.
  ConnectionMapRef getConnectionsRef() const {
    std::lock_guard<Synchronization::impl::SpinLock> lock(m_lock);
    return m_connections;
  }
  ConnectionMapRef getConnectionsCopy(const ConnectionMapRef& map) const;
  ClientConnectionID getConnectionByVolumeID(VolumeID volume) const;
  VolumeID getVolumeID(ClientConnectionID id) const;
  bool isValid(ClientConnectionID id) const;
  void getClientConnectionIDs(ClientConnectionIDSet& ids) const;
  // Named once the set has sessions: asked every request, it needs no
  // snapshot then.
  ClientConnectionID getAnchorConnection() {
    const ClientConnectionID anchor = m_anchor_connection.load();
    return anchor != 0 ? anchor : getAnchorConnection(getConnectionsRef());
  }
  ClientConnectionID getAnchorConnection(const ConnectionMapRef& snapshot);
  // The anchor as named so far, without a look-up: 0 where
  // getAnchorConnection would look for one.
  ClientConnectionID getNamedAnchorConnection() const { return m_anchor_connection.load(); }
  VolumeID getAnchorVolume() const { return m_anchor_volume.load(); }
  ClientConnectionID getFirstAvailableConnection() const;
  // The packet size of the session with the lowest id, the minimum while
  // there is none; any thread, no lock. A session's size is fixed before it
  // joins a set, so the size is taken when the map changes.
  std::uint64_t getPacketSize() const { return m_packet_size.load(std::memory_order_acquire); }
  // Whether some session of the set is connected; any thread, and without
  // a lock unless a session or the map changed since the last call.
  bool isConnected() const {
    const std::uint64_t epoch = PhysicalConnection::stateEpoch();
    const std::uint64_t kept = m_connected_at.load(std::memory_order_relaxed);
    if (kept >> 1 == epoch) return (kept & 1) != 0;
    return computeConnected(epoch);
  }
  void signalChangeOfPrimarySession();
  // The same for the sessions of `snapshot`, one the caller took already.
  // In line, as every autocommit statement tells its choice of a primary.
  static void signalChangeOfPrimarySession(const ConnectionMapRef& snapshot) {
    // Counted, so that the walk stops at the last session rather than
    // climb the tree once more to find its end.
    std::size_t left = snapshot->size();
    if (left == 0) return;
    for (ConnectionMap::const_iterator i = snapshot->begin();; ++i) {
      i->second->signalChangeOfPrimarySession();
      if (--left == 0) return;
    }
  }
  void signalChangeOfClientInfo();
  void breakAll();
  bool isBroken() const { return m_broken.load(); }
  // Closes every session and forgets them, the anchor with its volume.
  void closeAll();
  // " PHYSICAL CONNECTION SET TRACE", the anchor, and every session's dump.
  void distTrace(TraceOStream& os) const;

 private:
  void snapshots(ConnectionMapRef& connections, VolumeMapRef& volumes) const;
  // The reference `snapshot` holds for `id`, null for none; valid while
  // the snapshot is.
  static const ConnectionRef* find(ClientConnectionID id, const ConnectionMapRef& snapshot);
  // Walks the sessions and keeps the answer for `epoch`, read before the walk.
  bool computeConnected(std::uint64_t epoch) const;
  // Swaps the maps in under m_lock and hands the ones they replace to
  // `oldConnections` and `oldVolumes`, which the caller lets go only after
  // m_writeLock: the old maps may hold the last reference to a session, and
  // its end closes the socket. The caller holds m_writeLock.
  void publish(ConnectionMapRef connections, VolumeMapRef volumes, ConnectionMapRef& oldConnections,
               VolumeMapRef& oldVolumes);

  Error& m_error;
  Runtime& m_runtime;
  viz::allocator& m_allocator;
  // Held by readers while they copy a reference, by writers while they swap
  // them: never across an allocation or a session's end.
  mutable Synchronization::impl::SpinLock m_lock;
  // Serialises the writers: one builds its copy of the maps it read while
  // no other can swap them.
  std::mutex m_writeLock;
  // Guarded by m_lock, and written under m_writeLock as well, so a writer
  // reads them without m_lock: the references, not the maps they point to.
  ConnectionMapRef m_connections;
  VolumeMapRef m_connections_by_volume;
  // Written without the lock by connect, by the first anchor lookup and by
  // closeAll, which resets both.
  std::atomic<ClientConnectionID> m_anchor_connection{0};
  std::atomic<VolumeID> m_anchor_volume{kUnknownVolume};
  std::atomic<bool> m_broken{false};
  // getPacketSize's answer for the map in m_connections, stored with it.
  std::atomic<std::uint64_t> m_packet_size{PhysicalConnection::kMinimumPacketSize};
  // isConnected's last answer (bit 0) and the state epoch it holds for
  // (the bits above). Starts with an epoch no count reaches. Any reader may
  // store: each stored answer holds for its epoch, and a stale one only
  // costs the next reader a walk.
  mutable std::atomic<std::uint64_t> m_connected_at{~std::uint64_t{0}};
};

}  // namespace TROBIX
