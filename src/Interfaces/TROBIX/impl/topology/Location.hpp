#pragma once
// TROBIX::Location: one server endpoint of a database system as the client
// knows it (host and SQL port, what the topology says about it, and every
// name under which it has been seen), with the small types that travel with
// it: TROBIX::HostPort and TROBIX::HostPortUpdateCallback.
//
// Locations are shared through viz::smart_ptr by the location manager, the
// connect candidate lists and the physical sessions. Threads: the flags
// (`reachable`, `usable`, `master`, `standby`, load factor, service type,
// volume id) are atomic and may be read and written by any thread. The names
// and the port are guarded by the location's own spin lock; readers get
// copies. `tenant` and the plain fields change only under the location
// manager's systems lock. Lock order: the manager's systems lock, a
// location's lock, the manager's host-port lock (which the callbacks take).

#include <atomic>
#include <cstdint>

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/SpinLock.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "viz/base/map.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/set.hpp"
#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"
#include "viz/base/vector.hpp"

namespace TROBIX {

class EncodedString;

// A server's volume number; kInitialVolumeID marks a location made from the
// connect host list, whose volume is not known yet.
typedef std::uint32_t VolumeID;
constexpr VolumeID kInitialVolumeID = 0xFFFFFFFFu;

// A host name (bytes) and a TCP port: the key by which the location manager
// finds the system of an endpoint. Ordered by port, then by the host's bytes
// taken as unsigned (a proper prefix first).
class HostPort {
 public:
  explicit HostPort(viz::allocator& allocator);
  HostPort(const viz::string& host, std::uint16_t port, viz::allocator& allocator);
  HostPort(const char* host, std::uint16_t port, viz::allocator& allocator);
  HostPort(const char* first, const char* last, std::uint16_t port, viz::allocator& allocator);
  HostPort(const unsigned char* first, const unsigned char* last, std::uint16_t port,
           viz::allocator& allocator);
  HostPort(const HostPort& other, viz::allocator& allocator);
  HostPort& operator=(const HostPort& other);

  const viz::string& getHost() const noexcept { return host; }
  void setHost(const viz::string& newHost) { host.assign(newHost); }
  std::uint16_t getPort() const noexcept { return port; }
  void setPort(std::uint16_t newPort) noexcept { port = newPort; }
  // Every byte through the C library's tolower; no other case mapping.
  void lowerHostName();

  bool operator<(const HostPort& other) const;
  bool operator==(const HostPort& other) const;

 private:
  viz::string host;
  std::uint16_t port;
};

// How a location announces that one of its names, with its port, became or
// stopped being a name of the location. Called with the location's lock held.
class HostPortUpdateCallback {
 public:
  virtual ~HostPortUpdateCallback();
  virtual void addHost(const HostPort& hostport) = 0;
  virtual void removeHost(const HostPort& hostport) = 0;
};

class Location {
 public:
  // From a connect host-list item: no volume yet, default attributes; the
  // host is lower-cased and is also the network host and the only name.
  Location(const char* hostFirst, const char* hostLast, std::uint16_t port, viz::allocator& allocator);
  // From a topology row: the row's attributes; the local-host aliases are
  // added when the host is this machine, every name is announced through
  // `callback` (which may be null), and a standby starts unreachable. The
  // caller passes a port within 0..65535.
  Location(VolumeID volumeID, const unsigned char* hostFirst, const unsigned char* hostLast,
           std::int32_t port, const unsigned char* tenantFirst, const unsigned char* tenantLast,
           bool isMaster, bool isStandby, double loadFactor,
           Communication::Protocol::ServiceType serviceType, HostPortUpdateCallback* callback,
           viz::allocator& allocator);
  // From a server name (its bytes up to the first zero byte), port 0 and no
  // network host. The second text is not read.
  Location(const EncodedString& serverName, const EncodedString& unused, viz::allocator& allocator);
  Location(const Location&) = delete;
  Location& operator=(const Location&) = delete;
  ~Location();

  // ---- Copies of the names, taken under the location's lock. ----
  void getPrimaryHostPort(HostPort& out) const;
  void getHost(viz::string& out) const;
  void getNetworkHost(viz::string& out) const;
  void getNetworkAddress(viz::string& out) const;
  // The network host when there is one, else the primary host.
  void getHostNameUsedForConnect(viz::string& out) const;
  // The connect target as terminated ASCII text: the host name used for
  // connect, and ":<port>" unless the port is 0.
  void getPrimaryNetworkHost(EncodedString& out) const;
  // Appends the names in byte order, separated by ";" (nothing before the
  // first one, also when `out` already holds text).
  void getAlternativeHostNames(viz::string& out) const;
  // The names isSameTarget takes (the primary host, the network host when
  // there is one, the other names) into `names`, and the port, under one lock.
  void getTargetNames(viz::vector<viz::string>& names, std::uint16_t& port) const;

  std::uint16_t getPort() const;
  void setPort(std::uint16_t port);
  // Moves whenever the primary host or port may have changed; any thread,
  // no lock. A copy of them taken after a read of this count is at least as
  // new as the count: what was made of the copy stands while the count does.
  std::uint64_t primaryHostPortChanges() const noexcept {
    return m_primaryHostPortChanges.load(std::memory_order_acquire);
  }
  VolumeID getVolumeID() const noexcept { return volumeid.load(std::memory_order_acquire); }
  void setVolumeID(VolumeID id) noexcept { volumeid.store(id, std::memory_order_release); }
  bool isInitialVolumeID() const noexcept { return getVolumeID() == kInitialVolumeID; }
  bool isNetworkAddressSet() const;

  // Whether the host and port name this endpoint: the port must match, then
  // the host must equal the primary host, the network host or one of the
  // names byte for byte (names on both sides are lower case).
  bool isSameTarget(const HostPort& hostport) const;
  // Adds "localhost" and "127.0.0.1" to the names when the primary host is
  // this machine's node name (ASCII case-insensitive).
  void checkLocalHost();

  // Applies a topology row; false when nothing differs (host bytes, tenant,
  // master, standby, load factor, service type, port), else true. A new
  // host name replaces every name: removeHost for each old name with the old
  // port, then addHost for the new one with the new port (no calls for a null
  // `callback`). The caller passes a port within 0..65535.
  bool update(const unsigned char* host, std::uint32_t hostLength, std::int32_t port,
              const unsigned char* tenant, std::uint32_t tenantLength, bool isMaster, bool isStandby,
              double loadFactor, Communication::Protocol::ServiceType serviceType,
              HostPortUpdateCallback* callback);
  // Records the numeric address a session to the location resolved. A
  // replaced address leaves the names (and the callback's map) unless it is
  // also the primary or the network host. `callback` may be null.
  void updateNetworkAddress(const viz::string& address, HostPortUpdateCallback* callback);
  // Takes over the network host and the names of an initial location that
  // turned out to be this endpoint (nothing when `initial` is not initial);
  // every name is then announced through `callback` when it is not null.
  void updateFromInitial(const Location& initial, HostPortUpdateCallback* callback);

  // "<host>:<port>", then " [<network host>]" when there is one.
  friend viz::basic_ostream<char>& operator<<(viz::basic_ostream<char>& os, const Location& location);

  // ---- Attributes; see the class comment for who may touch which. ----
  viz::string tenant;
  // The allocator of every string of the location; must outlive it.
  viz::allocator& m_allocator;
  bool updated;
  std::atomic<bool> usable;
  std::atomic<bool> reachable;
  std::atomic<bool> master;
  std::atomic<bool> standby;
  std::int32_t connections;
  std::atomic<double> loadfactor;
  bool topologypart;
  std::atomic<Communication::Protocol::ServiceType> servicetype;

 private:
  typedef viz::set<viz::string> NameSet;
  typedef Synchronization::LockedScope<Synchronization::impl::SpinLock, false> Scope;

  // Announces every name with the current port (nothing for a null
  // callback). Caller holds the lock.
  void announceNames(HostPortUpdateCallback* callback, bool add);
  void checkLocalHostLocked();
  // Lower-cases the primary host and makes it the first name (and the
  // network host when asked). Constructors only.
  void initNames(bool withNetworkHost);

  std::atomic<VolumeID> volumeid;
  // Guarded by m_alternative_hostnames_lock:
  HostPort m_primaryHostPort;       // lower case
  viz::string m_network_host;       // empty only for a location made from a server name
  NameSet m_alternative_hostnames;  // every name of the endpoint
  viz::string m_networkaddress;     // empty until a session resolved one
  mutable Synchronization::impl::SpinLock m_alternative_hostnames_lock;
  // Moved under the lock by every change of m_primaryHostPort (by a change
  // of host before it starts, so that one cut short is counted too).
  std::atomic<std::uint64_t> m_primaryHostPortChanges{0};
};

// Shared locations, in order. A connect's candidate list also carries, for
// each location that stands for an item of the caller's host list, that
// item as the caller wrote it ("LocalHost:P" for the known "localhost:P"),
// so what the user reads of a session names the address the user gave.
class LocationList : public viz::vector<viz::smart_ptr<Location>> {
 public:
  explicit LocationList(viz::allocator& allocator) : vector(allocator), m_given(allocator), m_givenAt(allocator) {}
  LocationList(const LocationList& other, viz::allocator& allocator)
      : vector(other, allocator), m_given(other.m_given, allocator), m_givenAt(other.m_givenAt, allocator) {}
  LocationList(const LocationList& other) : LocationList(other, other.get_allocator()) {}
  LocationList& operator=(const LocationList&) = delete;

  // The caller's item `location` stands for into `entry`; false, `entry`
  // left as it was, when it stands for none (a host the servers named).
  bool findGivenEntry(const Location& location, viz::string& entry) const;
  // Records `[first, last)` as the item `location` stands for.
  void setGivenEntry(const Location& location, const char* first, const char* last);

 private:
  struct GivenEntry {
    GivenEntry(const Location& l, const char* first, const char* last, viz::allocator& allocator)
        : location(&l), entry(first, static_cast<std::size_t>(last - first), allocator) {}
    GivenEntry(const GivenEntry& other, viz::allocator& allocator)
        : location(other.location), entry(other.entry, allocator) {}
    const Location* location;  // held by the list, so not freed while the entry is kept
    viz::string entry;
  };
  viz::vector<GivenEntry> m_given;
  // Where each location's entry stands in m_given: a list of thousands of
  // items finds each entry without a scan.
  viz::map<const Location*, std::size_t> m_givenAt;
};

// The elements' forms separated by ", "; an empty reference prints "NULL".
viz::basic_ostream<char>& operator<<(viz::basic_ostream<char>& os, const LocationList& locations);

}  // namespace TROBIX
