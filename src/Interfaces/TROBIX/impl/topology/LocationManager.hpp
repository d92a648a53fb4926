#pragma once
// TROBIX::LocationManager: the client's memory of the database systems it has
// connected to, one per environment and shared by all its connections.
//
// A system is the set of server processes (locations) that one connect host
// list reaches, numbered from 1 in order of first sight. The manager tells
// which system a host list belongs to, applies the topology rows of connect
// replies, answers where a volume lives, the master volume and the allowed
// distribution, records the addresses sessions resolved, orders the hosts a
// connect tries, forgets everything on request and writes the topology into
// the client trace.
//
// Threads: any thread may call any operation. The three spin locks are taken
// only in this order: by-location, systems, a location's own lock, host-port.
// Nothing returned points into the manager's containers; locations are
// shared references.

#include <cstdint>

#include "BasisClient/Synchronization/SpinLock.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/topology/HostDictionary.hpp"
#include "Interfaces/TROBIX/impl/topology/Location.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "viz/base/map.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"
#include "viz/base/vector.hpp"

namespace TROBIX {

class ConnectProperties;
class EncodedString;

class LocationManager : public RuntimeItem {
 public:
  static constexpr std::uint32_t INVALID_SYSTEM_INDEX = 0;

  // One TOPOLOGY INFORMATION row as the connection hands it over. `host` and
  // `tenant` point into the reply and are read only during the call that
  // receives the record; the manager copies what it keeps. The reader has
  // checked both lengths against the part.
  struct TopologyUpdateRecord {
    VolumeID volumeid = kInitialVolumeID;
    const unsigned char* host = nullptr;
    std::uint32_t hostLength = 0;
    std::int32_t port = 0;
    const unsigned char* tenant = nullptr;
    std::uint32_t tenantLength = 0;
    bool isMaster = false;
    bool isStandby = false;
    double loadFactor = 1.0;
    Communication::Protocol::ServiceType serviceType = Communication::Protocol::ServiceType_SqlEngine;
    bool isOwn = false;
  };

  class SystemInfo;

  // All objects of the manager come from runtime.global_allocator(); the
  // runtime must outlive the manager.
  explicit LocationManager(Runtime& runtime);
  LocationManager(const LocationManager&) = delete;
  LocationManager& operator=(const LocationManager&) = delete;
  ~LocationManager();

  // The system of a connect host list ("host:port" items separated by ";" or
  // ","), created on first sight. An empty list stands for localhost at port
  // 30015 + 100 * n, n the number after the first "/" of `second`. Raises
  // 200105 ERR_TROBIX_TARGET_NOT_ONE_LANDSCAPE, storing nothing, when the
  // hosts belong to two known systems; viz::invalid_argument when the list
  // is not valid text. `properties` is not read (may be null).
  std::uint32_t getSystemIndex(const EncodedString& hostlist, const EncodedString& second,
                               const ConnectProperties* properties);
  // What keeps an item of a host list from naming an endpoint, for the
  // first such item, as the address reader (support/AddressText.hpp) finds
  // it: no port ("localhost"), or an address it refuses, a port that is not
  // 1 to 5 ASCII digits alone from 1 to 65535 ("host:0", "host:98659",
  // "host:-1", "host:+80", "host: 80", "host:", "host:30015abc",
  // "host:30015/x"), an empty host (":30015") or a host it refuses ("my
  // host:1", "[::1]x:1"): InvalidPort. Such an item would be dropped from
  // the list; the connect is refused before any host is tried instead.
  // `port` receives the port's text for InvalidPort (empty when the host
  // ends the item). An empty list (localhost by default), empty items, and a
  // list that is not valid text (getSystemIndex refuses it) answer None.
  enum class AddressFault { None, NoPort, InvalidPort };
  static AddressFault findAddressFault(const EncodedString& hostlist, viz::string& port, viz::allocator& allocator);

  // Applies a topology row; true when something changed. For the own row of
  // a session opened to a host-list location, `location` is replaced by the
  // known location the row describes. A row whose host and port the
  // address reader refuses (a port outside 1..65535, an empty host, an IPv6
  // literal without brackets), or whose tenant has bytes but no pointer, is
  // not applied (false) and is traced. An unknown system gives false.
  bool updateTopology(std::uint32_t systemIndex, const TopologyUpdateRecord& record,
                      viz::smart_ptr<Location>& location);

  // The location of a volume (empty when none or the system is unknown).
  void getAddress(std::uint32_t systemIndex, VolumeID volumeID, viz::smart_ptr<Location>& location);
  // The location at a list position counted from 0 (empty outside the list).
  void getAddressByIndex(std::uint32_t systemIndex, std::int32_t position,
                         viz::smart_ptr<Location>& location);
  // Appends the system's locations to `locations`, in list order.
  void getAllLocations(std::uint32_t systemIndex, LocationList& locations);
  // The hosts a connect tries, in order (see SystemInfo.cpp). `mode` is the
  // connection's distribution mode already combined with the system's. Each
  // location carries the item of `preferredHost` that names its target, as
  // the caller wrote it (LocationList::findGivenEntry): the first item that
  // names it by the same host and port, else the first one the location
  // answers to (a known "localhost:P" standing for "127.0.0.1:P"); a host
  // only the servers named carries none.
  void getLocationsList(std::uint32_t systemIndex, const EncodedString& preferredHost,
                        LocationList& locations, std::int32_t mode, bool avoidSlaveFirstConnection);
  // Records the numeric address a session to `location` resolved; nothing for
  // index 0, an empty reference or an empty address.
  void setRemoteAddress(std::uint32_t systemIndex, const viz::smart_ptr<Location>& location,
                        const viz::string& address);

  // The volume of the first master SQL engine; kInitialVolumeID when none.
  VolumeID getMasterVolumeID(std::uint32_t systemIndex);
  // The distribution the servers allow; 3 for an unknown system.
  std::uint32_t getDistributionMode(std::uint32_t systemIndex);
  void updateEngineDistributionMode(std::uint32_t systemIndex, std::uint32_t mode);
  // Whether some location is reachable, usable and an SQL engine.
  bool isHostAvailable(std::uint32_t systemIndex);
  bool isVerified(std::uint32_t systemIndex);
  // Marks every location of the system reachable.
  void setReachable(std::uint32_t systemIndex);
  // Forgets every system; the next new one gets index 1. The host dictionary
  // is kept; locations still held by sessions live on.
  void reinitLocationCache();

  // Writes the system's topology into the client trace when it is on.
  void traceTopology(std::uint32_t systemIndex);
  // Writes the system's topology table to `os`; nothing for an unknown index.
  void dumpTopology(TraceOStream& os, std::uint32_t systemIndex);

  // ---- For SystemInfo: the host-port map and the trace. ----
  void mapHostPort(const HostPort& hostport, std::uint32_t systemIndex);
  void unmapHostPort(const HostPort& hostport);
  // The client trace stream when one of the trace flags in `flags` is on
  // (an external trace writer counts for every flag); null otherwise.
  TraceOStream* traceStream(std::uint32_t flags);

  // Trace flag bits the manager tests.
  static constexpr std::uint32_t kTraceCall = 1;
  static constexpr std::uint32_t kTraceDebug = 2;
  static constexpr std::uint32_t kTraceSql = 16;
  static constexpr std::uint32_t kTraceDistribution = 1024;

 private:
  typedef Synchronization::impl::SpinLock SpinLock;

  // The system of an index, or null; caller holds m_systems_lock.
  SystemInfo* systemAt(std::uint32_t systemIndex) const;
  // The index of the first location of `list` already mapped (0 when none);
  // 200105 when two map to different systems. Takes the host-port lock.
  std::uint32_t getSystemIndex(const LocationList& list);
  std::uint32_t addSystem(const LocationList& list);
  // Appends the host-list locations of `text` (items without a port use
  // `defaultPort`, and are dropped when it is 0).
  void parseLocations(LocationList& list, const viz::string& text, std::uint16_t defaultPort);
  // Appends the location of one item; false when the item names none.
  bool addLocationToList(LocationList& list, const char* first, const char* last,
                         std::uint16_t defaultPort);
  // Gives each location of `candidates` the entry of the first of `items`
  // (parsed from the caller's host list) that names its target.
  static void carryGivenEntries(LocationList& candidates, const LocationList& items, viz::allocator& allocator);

  // Guarded by m_systems_by_hostport_lock:
  viz::map<HostPort, std::uint32_t> m_systems_by_hostport;
  // Guarded by m_systems_by_location_lock (keys: host-list texts as their bytes, see hostListBytes):
  viz::map<viz::string, std::uint32_t> m_systems_by_location;
  // Guarded by m_systems_lock; system index i is entry i - 1 (owned):
  viz::vector<SystemInfo*> m_systems;
  HostDictionary m_hostdictionary;
  SpinLock m_systems_by_hostport_lock;
  SpinLock m_systems_by_location_lock;
  SpinLock m_systems_lock;
};

// Seven lines: "TOPOLOGY UPDATE RECORD", then HOST, PORT, VOLUME ID, MASTER,
// STANDBY and OWN.
viz::basic_ostream<char>& operator<<(viz::basic_ostream<char>& os,
                                     const LocationManager::TopologyUpdateRecord& record);

}  // namespace TROBIX
