#include "Interfaces/TROBIX/impl/topology/SystemInfo.hpp"

#include "Interfaces/TROBIX/impl/topology/LocationManagerIndex.hpp"

#include "api/Communication/Protocol/EnumerationsTrace.hpp"
#include "viz/base/string_output.hpp"

// The connect candidate order (getLocations). For each location K of the
// system, in its order:
//   - K takes the place of the first candidate that names it (port and one of
//     K's names); an unreachable K goes to the unreachable tail U instead,
//     and a reachable master goes to the front when the last attempt reached
//     a slave (avoidSlaveFirstConnection, the "Kalo mode");
//   - a K that no candidate names is added only when it is an SQL engine and
//     connection distribution is on or K is a master or a standby: to U when
//     unreachable, to the front as above, else to the end.
// Then every candidate that is unreachable or still unknown (no volume) moves
// behind the others, keeping the order of both groups; U follows. Under
// connection distribution (and not in Kalo mode) the list is rotated left by
// the system's counter, which advances per call and wraps, so successive
// connects start at successive servers.

namespace TROBIX {

namespace {

const char* const kDumpHeader =
    "VOLUME ID TENANT M S LOAD FACTOR SQLPORT SERVICE HOSTNAME (NETWORK HOST)[NETWORK ADDRESS]"
    "{ALTERNATIVE HOST NAMES}";
constexpr int kDumpRuleWidth = 73;

bool isSqlEngine(const Location& location) {
  return location.servicetype.load() == Communication::Protocol::ServiceType_SqlEngine;
}

void traceList(TraceOStream* os, const char* heading, TraceOStream* call, const LocationList& list) {
  if (os != nullptr) *os << heading << viz::endl;
  if (call == nullptr) return;
  for (const viz::smart_ptr<Location>& l : list) {
    *call << "l=";
    if (l.is_valid()) {
      *call << *l;
    } else {
      *call << "NULL";
    }
    *call << viz::endl;
  }
}

}  // namespace

LocationManager::SystemInfo::SystemInfo(LocationManager& manager, std::uint32_t index,
                                        viz::allocator& allocator)
    : m_sid(allocator),
      m_locations(allocator),
      m_nextlocation(0),
      m_manager(&manager),
      m_index(index),
      m_enginedistributionmode(Communication::Protocol::DistributionMode_Statement_Connection) {}

LocationManager::SystemInfo::~SystemInfo() = default;

void LocationManager::SystemInfo::addHost(const HostPort& hostport) {
  m_manager->mapHostPort(hostport, m_index);
}

void LocationManager::SystemInfo::removeHost(const HostPort& hostport) {
  m_manager->unmapHostPort(hostport);
}

viz::smart_ptr<Location> LocationManager::SystemInfo::getLocation(VolumeID volumeID) const {
  for (const viz::smart_ptr<Location>& l : m_locations) {
    if (l.is_valid() && l->getVolumeID() == volumeID) return l;
  }
  return viz::smart_ptr<Location>();
}

void LocationManager::SystemInfo::setLocations(const LocationList& locations) {
  LocationList copy(locations, m_locations.get_allocator());
  m_locations.swap(copy);
  m_nextlocation = 0;
}

void LocationManager::SystemInfo::removeLocation(const Location* location) {
  for (LocationList::iterator it = m_locations.begin(); it != m_locations.end(); ++it) {
    if (it->get() == location) {
      m_locations.erase(it);
      return;
    }
  }
}

bool LocationManager::SystemInfo::isHostAvailable() const {
  for (const viz::smart_ptr<Location>& l : m_locations) {
    if (l.is_valid() && l->reachable && l->usable && isSqlEngine(*l)) return true;
  }
  return false;
}

VolumeID LocationManager::SystemInfo::getMasterVolumeID() const {
  for (const viz::smart_ptr<Location>& l : m_locations) {
    if (l.is_valid() && isSqlEngine(*l) && l->master) return l->getVolumeID();
  }
  return kInitialVolumeID;
}

void LocationManager::SystemInfo::setReachable() {
  for (const viz::smart_ptr<Location>& l : m_locations) {
    if (l.is_valid()) l->reachable = true;
  }
}

// ---- Topology rows ----

bool LocationManager::SystemInfo::updateTopology(const TopologyUpdateRecord& record) {
  for (const viz::smart_ptr<Location>& l : m_locations) {
    if (l.is_valid() && l->getVolumeID() == record.volumeid) {
      return l->update(record.host, record.hostLength, record.port, record.tenant, record.tenantLength,
                       record.isMaster, record.isStandby, record.loadFactor, record.serviceType, this);
    }
  }
  // Room first, so a location that announced its names is never lost.
  m_locations.reserve(m_locations.size() + 1);
  viz::allocator& a = m_locations.get_allocator();
  viz::smart_ptr<Location> created;
  new (created, m_manager->allocator)
      Location(record.volumeid, record.host, record.host + record.hostLength, record.port, record.tenant,
               record.tenant + record.tenantLength, record.isMaster, record.isStandby, record.loadFactor,
               record.serviceType, this, a);
  m_locations.push_back(created);
  return true;
}

bool LocationManager::SystemInfo::updateTopology(HostDictionary& dictionary, const TopologyUpdateRecord& record,
                                                 viz::smart_ptr<Location>& location) {
  viz::allocator& a = m_locations.get_allocator();
  TraceOStream* debug = m_manager->traceStream(kTraceDebug);
  const viz::string rowHost(record.host == nullptr ? "" : reinterpret_cast<const char*>(record.host),
                            record.hostLength, a);
  if (location.is_valid() && location->isInitialVolumeID()) {
    if (debug != nullptr) {
      *debug << "updateTopology volumeID for host " << rowHost << " was INVALID, now " << record.volumeid
             << viz::endl;
    }
    viz::string host(a);
    location->getHost(host);
    if (host != rowHost) {
      // The name the application dialled and the name the server reports
      // denote one machine.
      std::uint32_t id = dictionary.getHostID(host);
      if (id == HostDictionary::kUnknownHostId) {
        dictionary.addHost(host);
        id = dictionary.getHostID(host);
      }
      dictionary.addHostnameOfTopology(id, rowHost);
      if (debug != nullptr) {
        *debug << "Adding/Updating mapping from hostid " << id << " to topology host " << rowHost
               << " location host " << host << viz::endl;
        dictionary.dumpHostMap(*debug);
      }
    }
  }

  const bool changed = updateTopology(record);

  if (changed && location.is_valid() && location->isInitialVolumeID()) {
    viz::smart_ptr<Location> known = getLocation(record.volumeid);
    if (known.is_valid() && known.get() != location.get() && !known->isInitialVolumeID()) {
      if (debug != nullptr) *debug << "call " << *known << ".updateFromInitial " << *location << viz::endl;
      removeLocation(location.get());
      known->updateFromInitial(*location, this);
      location = known;
    }
  }
  updateHosts(dictionary);
  return changed;
}

void LocationManager::SystemInfo::updateHosts(HostDictionary& dictionary) {
  viz::allocator& a = m_locations.get_allocator();
  TraceOStream* debug = m_manager->traceStream(kTraceDebug);
  viz::string host(a);
  viz::string other(a);
  for (std::size_t i = 0; i < m_locations.size();) {
    const viz::smart_ptr<Location> initial = m_locations[i];
    std::uint32_t id = HostDictionary::kUnknownHostId;
    if (initial.is_valid() && initial->isInitialVolumeID()) {
      initial->getHost(host);
      id = dictionary.getHostID(host);
    }
    Location* known = nullptr;
    if (id != HostDictionary::kUnknownHostId) {
      for (const viz::smart_ptr<Location>& l : m_locations) {
        if (!l.is_valid() || l->isInitialVolumeID()) continue;
        l->getHost(other);
        if (dictionary.getHostID(other) == id) {
          known = l.get();
          break;
        }
      }
    }
    if (known == nullptr) {
      ++i;
      continue;
    }
    if (debug != nullptr) *debug << "call " << *known << ".updateFromInitial " << *initial << viz::endl;
    known->updateFromInitial(*initial, this);
    // The same position is looked at again with the next location.
    m_locations.erase(m_locations.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// ---- Candidate order ----

void LocationManager::SystemInfo::getLocations(LocationList& list, std::int32_t mode,
                                               bool avoidSlaveFirstConnection) {
  const bool connectionDistribution = mode == Communication::Protocol::DistributionMode_Connection ||
                                      mode == Communication::Protocol::DistributionMode_Statement_Connection;
  // Without distribution a connect keeps to the addresses the program gave:
  // a program that reaches its server through a tunnel or a port forward
  // must not be led past it by what an earlier session's topology said.
  const bool learnedHostsAllowed = mode != Communication::Protocol::DistributionMode_Off;
  viz::allocator& a = m_locations.get_allocator();
  TraceOStream* debug = m_manager->traceStream(kTraceDebug);
  TraceOStream* call = m_manager->traceStream(kTraceCall);
  traceList(debug, "locations passed in:", call, list);

  // Known locations the host list does not name: tried only after every
  // address the program gave, the reachable ones first.
  LocationList learned(a);
  LocationList unreachable(a);
  // A known location takes the place of the first candidate that names it
  // and no other location took; the places are looked up by name. Those
  // bound for the front (Kalo mode) are put there after the matching, each
  // before the ones put there earlier, and leave their places.
  LocationPositions positions(list, a);
  LocationList front(a);
  viz::vector<unsigned char> moved(a);
  moved.resize(list.size(), 0);
  for (const viz::smart_ptr<Location>& k : m_locations) {
    if (!k.is_valid()) continue;
    const std::size_t match = positions.firstNaming(*k);
    if (match != LocationPositions::npos) {
      positions.take(match);
      list[match] = k;
      if (k->reachable && k->master && avoidSlaveFirstConnection) {
        moved[match] = 1;
        front.push_back(k);
        if (debug != nullptr) {
          *debug << "moving master location " << *k << " to begining for Kalo mode " << viz::endl;
        }
      }
      continue;
    }
    if (!learnedHostsAllowed) continue;
    if (!(connectionDistribution || k->master || k->standby) || !isSqlEngine(*k)) continue;
    if (!k->reachable) {
      unreachable.push_back(k);
    } else if (k->master && avoidSlaveFirstConnection) {
      front.push_back(k);
      if (debug != nullptr) {
        *debug << "adding master location " << *k << " to begining for Kalo mode " << viz::endl;
      }
    } else {
      learned.push_back(k);
      if (debug != nullptr) *debug << "adding master or standby location " << *k << " to end" << viz::endl;
    }
  }
  if (!front.empty()) {
    LocationList rest(a);
    for (std::size_t i = 0; i < list.size(); ++i)
      if (moved[i] == 0) rest.push_back(list[i]);
    list.clear();
    for (std::size_t i = front.size(); i > 0; --i) list.push_back(front[i - 1]);
    list.insert(list.end(), rest.begin(), rest.end());
  }

  // The addresses given keep their places in front: the known reachable
  // ones first, then the rest of them, each part in the program's order.
  LocationList ordered(a);
  LocationList behind(a);
  for (const viz::smart_ptr<Location>& l : list) {
    if (l.is_valid() && l->reachable && !l->isInitialVolumeID()) {
      ordered.push_back(l);
    } else {
      behind.push_back(l);
      if (debug != nullptr && l.is_valid()) {
        *debug << "moving unreachable or unknown location " << *l << " to end " << viz::endl;
      }
    }
  }
  ordered.insert(ordered.end(), behind.begin(), behind.end());

  // Connection distribution spreads successive connects over the addresses
  // given, never over hosts the program did not name.
  std::size_t start = 0;
  if (!avoidSlaveFirstConnection && connectionDistribution && ordered.size() > 1) {
    const std::size_t k = m_nextlocation;
    if (k == 0 || k >= ordered.size()) {
      m_nextlocation = 1;
    } else {
      start = k;
      m_nextlocation = static_cast<std::uint32_t>(k + 1);
    }
  }
  list.clear();
  list.insert(list.end(), ordered.begin() + static_cast<std::ptrdiff_t>(start), ordered.end());
  list.insert(list.end(), ordered.begin(), ordered.begin() + static_cast<std::ptrdiff_t>(start));
  list.insert(list.end(), learned.begin(), learned.end());
  list.insert(list.end(), unreachable.begin(), unreachable.end());
  traceList(debug, "locations returned:", call, list);
}

// ---- Dump ----

void LocationManager::SystemInfo::dump(TraceOStream& os) const {
  viz::allocator& a = m_locations.get_allocator();
  os << viz::endl << "TOPOLOGY OF SYSTEM " << m_sid << viz::endl << kDumpHeader << viz::endl;
  for (int i = 0; i < kDumpRuleWidth; ++i) os.put('-');
  os << viz::endl;
  viz::string text(a);
  for (const viz::smart_ptr<Location>& l : m_locations) {
    if (!l.is_valid()) {
      os << " invalid entry found" << viz::endl;
      continue;
    }
    if (l->isInitialVolumeID()) {
      os << "XXXXXXXXX ";
    } else {
      os << viz::setw(9) << l->getVolumeID() << " ";
    }
    if (l->tenant.empty()) {
      os << "       ";
    } else {
      os << viz::setw(6);
      os.insert(l->tenant.c_str(), static_cast<viz::streamsize>(l->tenant.size()));
      os << " ";
    }
    os << (l->master ? "X " : "  ") << (l->standby ? "X " : "  ");
    os << viz::setw(11) << l->loadfactor.load() << " ";
    os << viz::setw(7) << static_cast<unsigned int>(l->getPort()) << " ";
    os << viz::setw(7) << l->servicetype.load() << " ";
    l->getHost(text);
    os << text;
    l->getNetworkHost(text);
    if (!text.empty()) os << "(" << text << ")";
    l->getNetworkAddress(text);
    if (!text.empty()) os << "[" << text << "]";
    text.clear();
    l->getAlternativeHostNames(text);
    if (!text.empty()) os << "{" << text << "}";
    os << " " << static_cast<const void*>(l.get());
    if (!l->usable) os << " not usable";
    os << viz::endl;
  }
  os << viz::endl;
}

}  // namespace TROBIX
