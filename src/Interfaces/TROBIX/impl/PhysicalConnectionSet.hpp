#pragma once
// TROBIX::PhysicalConnectionSet: the sessions of one logical connection by
// client connection id, a second index from volume to session, and the
// anchor session. Many threads read the set while one changes it, so both
// maps are copy-on-write: a reader takes a counted reference to the current
// map under a short lock and then walks that snapshot without any lock; a
// writer builds a changed copy and swaps it in. Sessions are shared by
// reference count between maps, snapshots and callers.

#include <atomic>
#include <cstdint>

#include "Interfaces/TROBIX/impl/PhysicalConnection.hpp"
#include "Interfaces/TROBIX/impl/Runtime.hpp"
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
  ConnectionMapRef getConnectionsRef() const;
  ConnectionMapRef getConnectionsCopy(const ConnectionMapRef& map) const;
  ClientConnectionID getConnectionByVolumeID(VolumeID volume) const;
  VolumeID getVolumeID(ClientConnectionID id) const;
  bool isValid(ClientConnectionID id) const;
  void getClientConnectionIDs(ClientConnectionIDSet& ids) const;
  ClientConnectionID getAnchorConnection();
  ClientConnectionID getAnchorConnection(const ConnectionMapRef& snapshot);
  VolumeID getAnchorVolume() const { return m_anchor_volume.load(); }
  ClientConnectionID getFirstAvailableConnection() const;
  std::uint64_t getPacketSize() const;
  bool isConnected() const;
  void signalChangeOfPrimarySession();
  void signalChangeOfClientInfo();
  void breakAll();
  bool isBroken() const { return m_broken.load(); }
  void closeAll();
  // " PHYSICAL CONNECTION SET TRACE", the anchor, and every session's dump.
  void distTrace(TraceOStream& os) const;

 private:
  class SpinScope;
  void snapshots(ConnectionMapRef& connections, VolumeMapRef& volumes) const;

  Error& m_error;
  Runtime& m_runtime;
  viz::allocator& m_allocator;
  Runtime::Spinlock* m_spinlock;
  // Guarded by m_spinlock: the references, not the maps they point to.
  ConnectionMapRef m_connections;
  VolumeMapRef m_connections_by_volume;
  // Written without the lock by connect and by the first anchor lookup.
  std::atomic<ClientConnectionID> m_anchor_connection{0};
  std::atomic<VolumeID> m_anchor_volume{kUnknownVolume};
  std::atomic<bool> m_broken{false};
};

}  // namespace TROBIX
