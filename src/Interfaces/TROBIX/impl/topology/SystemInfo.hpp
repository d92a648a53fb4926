#pragma once
// TROBIX::LocationManager::SystemInfo: one database system of the location
// manager: its locations (host-list locations until the topology replaces
// them, and known ones from topology rows), the rotation counter of the
// connect candidate order and the distribution mode its servers allow.
// Component-private: only the manager and its tests use it.
//
// Every operation runs under the manager's systems lock. As the callback of
// its locations it keeps the manager's host-port map current.

#include <cstdint>

#include "Interfaces/TROBIX/impl/topology/LocationManager.hpp"

namespace TROBIX {

class LocationManager::SystemInfo : public HostPortUpdateCallback {
 public:
  // `manager` owns the system and outlives it.
  SystemInfo(LocationManager& manager, std::uint32_t index, viz::allocator& allocator);
  ~SystemInfo() override;

  void addHost(const HostPort& hostport) override;
  void removeHost(const HostPort& hostport) override;

  // The first location with the volume id, or an empty reference.
  viz::smart_ptr<Location> getLocation(VolumeID volumeID) const;
  // Replaces the list by a copy and restarts the rotation.
  void setLocations(const LocationList& locations);
  // Removes the first entry that holds this very location.
  void removeLocation(const Location* location);
  // Orders a connect's candidate list (see SystemInfo.cpp).
  void getLocations(LocationList& locations, std::int32_t mode, bool avoidSlaveFirstConnection);

  bool isHostAvailable() const;
  VolumeID getMasterVolumeID() const;
  void setReachable();
  std::uint32_t getEngineDistributionMode() const { return m_enginedistributionmode; }
  void setEngineDistributionMode(std::uint32_t mode) { m_enginedistributionmode = mode; }

  // Applies a row with the host dictionary (the own row of a session opened
  // to a host-list location replaces `location` by the known one).
  bool updateTopology(HostDictionary& dictionary, const TopologyUpdateRecord& record,
                      viz::smart_ptr<Location>& location);
  // Applies a row to the location with its volume id, or appends a new one.
  bool updateTopology(const TopologyUpdateRecord& record);
  // Merges host-list locations into known ones that the dictionary names the
  // same machine.
  void updateHosts(HostDictionary& dictionary);

  void dump(TraceOStream& os) const;

  const LocationList& locations() const { return m_locations; }

 private:
  viz::string m_sid;  // never set: the dump prints it empty
  LocationList m_locations;
  std::uint32_t m_nextlocation;  // rotation of the candidate order
  LocationManager* const m_manager;
  const std::uint32_t m_index;
  std::uint32_t m_enginedistributionmode;
};

}  // namespace TROBIX
