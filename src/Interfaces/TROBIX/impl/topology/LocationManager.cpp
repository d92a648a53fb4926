#include "Interfaces/TROBIX/impl/topology/LocationManager.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/StringFunctions.hpp"
#include "Interfaces/TROBIX/impl/support/AddressText.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "Interfaces/TROBIX/impl/topology/LocationManagerIndex.hpp"
#include "Interfaces/TROBIX/impl/topology/SystemInfo.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/construct.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/string_output.hpp"
#include "viz/base/c_locale_blanks.hpp"

namespace TROBIX {

namespace {

typedef Synchronization::LockedScope<Synchronization::impl::SpinLock, false> Scope;

constexpr long kDefaultSqlPort = 30015;
constexpr long kPortsPerInstance = 100;

// The port of "localhost" for a connect without host list: 30015 + 100 * n,
// n the number after the first "/" of the second connect text ("SID/02").
long long defaultLocalPort(const EncodedString& second, viz::allocator& allocator) {
  EncodedString text(TROBIX_StringEncodingType::UTF8, allocator);
  if (!text.append(second)) return kDefaultSqlPort;
  const char* slash = std::strchr(text.buffer(), '/');
  if (slash == nullptr) return kDefaultSqlPort;
  long n = std::strtol(slash + 1, nullptr, 10);
  // Bounded so the sum cannot overflow; such a port is out of range anyway
  // and the list then yields no location.
  if (n > 1000000) n = 1000000;
  if (n < -1000000) n = -1000000;
  return kDefaultSqlPort + kPortsPerInstance * static_cast<long long>(n);
}

// The bytes by which a host list is read and its hosts are looked up, up
// to a zero byte. The connect keeps its server node as ASCII text, and a
// program hands a host name beyond ASCII over in UTF-8 (the Python module
// always does): those bytes are the name, never Latin-1 characters to
// convert once more, which would make a second, garbled name to look up.
// Text in another encoding is taken in UTF-8; false when it has no UTF-8
// form.
bool hostListBytes(const EncodedString& hostlist, viz::string& bytes, viz::allocator& allocator) {
  if (hostlist.encoding() == TROBIX_StringEncodingType::Ascii) {
    const char* text = hostlist.buffer();
    const std::size_t length = hostlist.length() > 0 ? static_cast<std::size_t>(hostlist.length()) : 0;
    const void* zero = std::memchr(text, '\0', length);
    bytes.assign(text, zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : length);
    return true;
  }
  EncodedString utf8(TROBIX_StringEncodingType::UTF8, allocator);
  if (!utf8.append(hostlist)) return false;
  bytes.assign(utf8.buffer());
  return true;
}

// The names are copied out before the host-port lock is taken: a location's
// lock comes before it.
void primaryHostPorts(const LocationList& list, viz::vector<HostPort>& keys) {
  keys.reserve(list.size());
  HostPort key(keys.get_allocator());
  for (const viz::smart_ptr<Location>& location : list) {
    location->getPrimaryHostPort(key);
    keys.push_back(key);
  }
}

// Calls `item(first, last)` for each item of a host list: cut at ";" and
// ",", with white space after a separator skipped (elsewhere it is kept).
template <typename Item>
void forEachItem(const viz::string& text, Item item) {
  const char* const end = text.c_str() + text.size();
  const char* first = text.c_str();
  for (const char* p = first;; ++p) {
    if (p != end && *p != ';' && *p != ',') continue;
    item(first, p);
    if (p == end) break;
    first = p + 1;
    while (first != end && ::viz::isCSpace(static_cast<unsigned char>(*first))) ++first;
    p = first - 1;
  }
}

// Whether a topology row's host and port make an address a session can be
// opened to, read as the runtime reads it when it opens one: an address it
// would refuse, or read otherwise (a port cut to 16 bits, a host with a
// colon taken for the port's), never enters the system.
bool isAddress(const LocationManager::TopologyUpdateRecord& record, viz::allocator& allocator) {
  if (record.host == nullptr) return false;
  char portText[16];
  const int n = std::snprintf(portText, sizeof portText, ":%d", static_cast<int>(record.port));
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof portText) return false;
  const char* host = reinterpret_cast<const char*>(record.host);
  viz::string text(allocator);
  if (::support::isBareIPv6Literal(host, record.hostLength)) {
    // Dialled in brackets (Location::getPrimaryNetworkHost), so read so.
    text.append("[", 1);
    text.append(host, record.hostLength);
    text.append("]", 1);
  } else {
    text.append(host, record.hostLength);
  }
  text.append(portText, static_cast<std::size_t>(n));
  ::support::AddressParts parts;
  return ::support::readAddress(text.c_str(), text.c_str() + text.size(), parts) == ::support::AddressFault::None;
}

}  // namespace

LocationManager::LocationManager(Runtime& rt)
    : RuntimeItem(rt, rt.global_allocator()),
      m_systems_by_hostport(rt.global_allocator()),
      m_systems_by_location(rt.global_allocator()),
      m_systems(rt.global_allocator()),
      m_hostdictionary(rt.global_allocator()) {}

LocationManager::~LocationManager() {
  for (SystemInfo*& system : m_systems) viz::destroy(system, allocator);
}

LocationManager::SystemInfo* LocationManager::systemAt(std::uint32_t systemIndex) const {
  if (systemIndex == INVALID_SYSTEM_INDEX || systemIndex > m_systems.size()) return nullptr;
  return m_systems[systemIndex - 1];
}

// ---- Host lists ----

void LocationManager::parseLocations(LocationList& list, const viz::string& text,
                                     std::uint16_t defaultPort) {
  forEachItem(text, [&](const char* first, const char* last) {
    // An item that names no endpoint is dropped from the list.
    (void)addLocationToList(list, first, last, defaultPort);
  });
}

LocationManager::AddressFault LocationManager::findAddressFault(const EncodedString& hostlist, viz::string& port,
                                                               viz::allocator& allocator) {
  viz::string text(allocator);
  // Text that does not convert is refused where the list is read.
  if (!hostListBytes(hostlist, text, allocator)) return AddressFault::None;
  AddressFault fault = AddressFault::None;
  forEachItem(text, [&](const char* first, const char* last) {
    if (fault != AddressFault::None || first == last) return;
    ::support::AddressParts parts;
    const ::support::AddressFault read = ::support::readAddress(first, last, parts);
    if (read == ::support::AddressFault::None) return;
    if (parts.portText == nullptr && read != ::support::AddressFault::InvalidHost) {
      fault = AddressFault::NoPort;
      return;
    }
    // A host the reader refuses is shown with the port after it: the
    // address as a whole names no endpoint to try.
    fault = AddressFault::InvalidPort;
    if (parts.portText != nullptr) port.assign(parts.portText, parts.portLength);
  });
  return fault;
}

void LocationManager::carryGivenEntries(LocationList& candidates, const LocationList& items,
                                        viz::allocator& allocator) {
  // The items are looked up by name: a list of thousands of them is matched
  // in n log n, not once per candidate.
  LocationPositions named(items, allocator);
  HostPort own(allocator);
  viz::string entry(allocator);
  for (const viz::smart_ptr<Location>& candidate : candidates) {
    if (!candidate.is_valid()) continue;
    candidate->getPrimaryHostPort(own);
    // An item of the very host and port, else the first that names one of
    // the candidate's names.
    std::size_t given = named.first(own);
    if (given == LocationPositions::npos) given = named.firstNaming(*candidate);
    if (given == LocationPositions::npos || !items.findGivenEntry(*items[given], entry)) continue;
    candidates.setGivenEntry(*candidate, entry.c_str(), entry.c_str() + entry.size());
  }
}

bool LocationManager::addLocationToList(LocationList& list, const char* first, const char* last,
                                        std::uint16_t defaultPort) {
  ::support::AddressParts parts;
  const ::support::AddressFault fault = ::support::readAddress(first, last, parts);
  std::uint16_t port = parts.port;
  if (fault == ::support::AddressFault::NoPort && defaultPort != 0) {
    port = defaultPort;
  } else if (fault != ::support::AddressFault::None) {
    return false;
  }
  const char* const hostEnd = parts.host + parts.hostLength;
  viz::smart_ptr<Location> location;
  new (location, allocator) Location(parts.host, hostEnd, port, list.get_allocator());
  list.push_back(location);
  return true;
}

std::uint32_t LocationManager::getSystemIndex(const LocationList& list) {
  viz::vector<HostPort> keys(allocator);
  primaryHostPorts(list, keys);
  Scope guard(m_systems_by_hostport_lock);
  std::uint32_t index = INVALID_SYSTEM_INDEX;
  for (const HostPort& k : keys) {
    viz::map<HostPort, std::uint32_t>::const_iterator it = m_systems_by_hostport.find(k);
    if (it == m_systems_by_hostport.end()) continue;
    if (index == INVALID_SYSTEM_INDEX) {
      index = it->second;
    } else if (index != it->second) {
      viz::exception e(__FILE__, __LINE__, ERR_TROBIX_TARGET_NOT_ONE_LANDSCAPE);
      viz::tThrow(e);
    }
  }
  return index;
}

std::uint32_t LocationManager::addSystem(const LocationList& list) {
  std::uint32_t index;
  {
    Scope systems(m_systems_lock);
    m_systems.reserve(m_systems.size() + 1);
    index = static_cast<std::uint32_t>(m_systems.size() + 1);
    SystemInfo* system = new (allocator.allocate(sizeof(SystemInfo))) SystemInfo(*this, index, allocator);
    try {
      system->setLocations(list);
    } catch (...) {
      viz::destroy(system, allocator);
      throw;
    }
    m_systems.push_back(system);

    viz::vector<HostPort> keys(allocator);
    primaryHostPorts(list, keys);
    Scope hostports(m_systems_by_hostport_lock);
    // A pair already mapped keeps its system.
    for (const HostPort& k : keys) m_systems_by_hostport.insert(k, index);
  }
  if (traceStream(kTraceDebug) != nullptr) traceTopology(index);
  return index;
}

std::uint32_t LocationManager::getSystemIndex(const EncodedString& hostlist, const EncodedString& second,
                                              const ConnectProperties*) {
  viz::string key(allocator);
  if (!hostListBytes(hostlist, key, allocator)) {
    viz::invalid_argument e(__FILE__, __LINE__, "connect host list is not valid text");
    viz::tThrow(e);
  }
  if (key.empty()) {
    char text[48];
    const std::size_t n = Basis::snprintf(text, sizeof text, "localhost:%lld", defaultLocalPort(second, allocator));
    key.assign(text, n);
  }
  {
    Scope byLocation(m_systems_by_location_lock);
    viz::map<viz::string, std::uint32_t>::const_iterator it = m_systems_by_location.find(key);
    if (it != m_systems_by_location.end()) return it->second;
  }
  LocationList list(allocator);
  parseLocations(list, key, 0);

  // The lookup is repeated under the lock, so two threads that meet the same
  // new text at once get one system.
  Scope byLocation(m_systems_by_location_lock);
  viz::map<viz::string, std::uint32_t>::iterator it = m_systems_by_location.find(key);
  if (it != m_systems_by_location.end()) return it->second;
  std::uint32_t index = getSystemIndex(list);
  if (index == INVALID_SYSTEM_INDEX) index = addSystem(list);
  m_systems_by_location.insert(key, index);
  return index;
}

// ---- Callbacks of the systems ----

void LocationManager::mapHostPort(const HostPort& hostport, std::uint32_t systemIndex) {
  Scope guard(m_systems_by_hostport_lock);
  m_systems_by_hostport[hostport] = systemIndex;
}

void LocationManager::unmapHostPort(const HostPort& hostport) {
  Scope guard(m_systems_by_hostport_lock);
  m_systems_by_hostport.erase(hostport);
}

// ---- Topology ----

bool LocationManager::updateTopology(std::uint32_t systemIndex, const TopologyUpdateRecord& record,
                                     viz::smart_ptr<Location>& location) {
  const bool malformed = (record.tenant == nullptr && record.tenantLength != 0) || !isAddress(record, allocator);
  if (malformed) {
    if (TraceOStream* os = traceStream(kTraceSql | kTraceDistribution | kTraceDebug)) {
      *os << "TOPOLOGY ROW NOT APPLIED (port " << record.port << ")" << viz::endl << record;
    }
    return false;
  }
  bool changed;
  {
    Scope systems(m_systems_lock);
    SystemInfo* system = systemAt(systemIndex);
    if (system == nullptr) return false;
    changed = system->updateTopology(m_hostdictionary, record, location);
  }
  if (location.is_valid()) {
    if (TraceOStream* os = traceStream(kTraceSql)) *os << "UPDATE FOR LOCATION: " << true << viz::endl;
  }
  return changed;
}

void LocationManager::getAddress(std::uint32_t systemIndex, VolumeID volumeID,
                                 viz::smart_ptr<Location>& location) {
  Scope systems(m_systems_lock);
  SystemInfo* system = systemAt(systemIndex);
  if (system == nullptr) {
    location.reset();
    return;
  }
  location = system->getLocation(volumeID);
}

void LocationManager::getAddressByIndex(std::uint32_t systemIndex, std::int32_t position,
                                        viz::smart_ptr<Location>& location) {
  Scope systems(m_systems_lock);
  SystemInfo* system = systemAt(systemIndex);
  if (system == nullptr || position < 0 ||
      static_cast<std::size_t>(position) >= system->locations().size()) {
    location.reset();
    return;
  }
  location = system->locations()[static_cast<std::size_t>(position)];
}

void LocationManager::getAllLocations(std::uint32_t systemIndex, LocationList& locations) {
  Scope systems(m_systems_lock);
  SystemInfo* system = systemAt(systemIndex);
  if (system == nullptr) return;
  for (const viz::smart_ptr<Location>& location : system->locations()) locations.push_back(location);
}

void LocationManager::getLocationsList(std::uint32_t systemIndex, const EncodedString& preferredHost,
                                       LocationList& locations, std::int32_t mode,
                                       bool avoidSlaveFirstConnection) {
  if (TraceOStream* os = traceStream(kTraceCall)) {
    *os << "systemIndex=" << systemIndex << viz::endl
        << "preferredHost=" << preferredHost.buffer() << viz::endl
        << "avoidSlaveFirstConnection=" << avoidSlaveFirstConnection << viz::endl;
  }
  // A connect that looks for the master again passes over the host list,
  // unless distribution is off: then the addresses given are all it may try.
  const bool hostListUsed = !avoidSlaveFirstConnection || mode == Communication::Protocol::DistributionMode_Off;
  viz::string text(allocator);
  // A list that is not valid text at all is no hint: the known hosts are tried.
  if (!hostListBytes(preferredHost, text, allocator)) text.clear();
  // Read once: the items are the candidates, and name the known locations
  // that take their places (in a connect that passes over the list too).
  LocationList items(allocator);
  forEachItem(text, [&](const char* first, const char* last) {
    if (addLocationToList(items, first, last, 0)) items.setGivenEntry(*items.back(), first, last);
  });
  {
    Scope systems(m_systems_lock);
    if (hostListUsed) locations.insert(locations.end(), items.begin(), items.end());
    SystemInfo* system = systemAt(systemIndex);
    if (system != nullptr) system->getLocations(locations, mode, avoidSlaveFirstConnection);
  }
  carryGivenEntries(locations, items, allocator);
}

void LocationManager::setRemoteAddress(std::uint32_t systemIndex, const viz::smart_ptr<Location>& location,
                                       const viz::string& address) {
  {
    Scope systems(m_systems_lock);
    SystemInfo* system = systemAt(systemIndex);
    if (system == nullptr || !location.is_valid() || address.empty()) return;
    if (TraceOStream* os = traceStream(kTraceCall)) {
      *os << "l=" << *location << viz::endl << "networkaddress=" << address << viz::endl;
    }
    location->updateNetworkAddress(address, system);
  }
  if (traceStream(kTraceDebug) != nullptr) traceTopology(systemIndex);
}

// ---- Queries ----

VolumeID LocationManager::getMasterVolumeID(std::uint32_t systemIndex) {
  Scope systems(m_systems_lock);
  SystemInfo* system = systemAt(systemIndex);
  return system == nullptr ? kInitialVolumeID : system->getMasterVolumeID();
}

std::uint32_t LocationManager::getDistributionMode(std::uint32_t systemIndex) {
  Scope systems(m_systems_lock);
  SystemInfo* system = systemAt(systemIndex);
  if (system == nullptr) return Communication::Protocol::DistributionMode_Statement_Connection;
  return system->getEngineDistributionMode();
}

void LocationManager::updateEngineDistributionMode(std::uint32_t systemIndex, std::uint32_t mode) {
  Scope systems(m_systems_lock);
  if (SystemInfo* system = systemAt(systemIndex)) system->setEngineDistributionMode(mode);
}

bool LocationManager::isHostAvailable(std::uint32_t systemIndex) {
  Scope systems(m_systems_lock);
  SystemInfo* system = systemAt(systemIndex);
  return system != nullptr && system->isHostAvailable();
}

bool LocationManager::isVerified(std::uint32_t systemIndex) {
  Scope systems(m_systems_lock);
  return systemAt(systemIndex) != nullptr;
}

void LocationManager::setReachable(std::uint32_t systemIndex) {
  Scope systems(m_systems_lock);
  if (SystemInfo* system = systemAt(systemIndex)) system->setReachable();
}

void LocationManager::reinitLocationCache() {
  Scope byLocation(m_systems_by_location_lock);
  Scope systems(m_systems_lock);
  Scope hostports(m_systems_by_hostport_lock);
  m_systems_by_location.clear();
  m_systems_by_hostport.clear();
  for (SystemInfo*& system : m_systems) viz::destroy(system, allocator);
  m_systems.clear();
}

// ---- Trace ----

TraceOStream* LocationManager::traceStream(std::uint32_t flags) {
  Runtime::TaskTraceContext* context = runtime.getTaskTraceContext();
  if (context == nullptr) return nullptr;
  // The topology goes to an external trace writer whenever one exists.
  const bool external = (flags & (kTraceSql | kTraceDistribution)) != 0 && runtime.existsExternalTracewriter();
  if (!external && (context->flags & flags) == 0) return nullptr;
  Runtime::TraceContext* trace = runtime.getTraceContext();
  return trace == nullptr ? nullptr : trace->getTraceStream();
}

void LocationManager::traceTopology(std::uint32_t systemIndex) {
  TraceOStream* os = traceStream(kTraceSql | kTraceDistribution);
  if (os == nullptr) return;
  dumpTopology(*os, systemIndex);
  if (traceStream(kTraceDebug) != nullptr) {
    Scope systems(m_systems_lock);
    m_hostdictionary.dumpHostMap(*os);
  }
}

void LocationManager::dumpTopology(TraceOStream& os, std::uint32_t systemIndex) {
  Scope systems(m_systems_lock);
  if (const SystemInfo* system = systemAt(systemIndex)) system->dump(os);
}

viz::basic_ostream<char>& operator<<(viz::basic_ostream<char>& os,
                                     const LocationManager::TopologyUpdateRecord& record) {
  os << "TOPOLOGY UPDATE RECORD" << viz::endl << "  HOST: ";
  if (record.host != nullptr) os.write(reinterpret_cast<const char*>(record.host), record.hostLength);
  os << viz::endl;
  os << "  PORT: " << record.port << viz::endl;
  os << "  VOLUME ID: " << record.volumeid << viz::endl;
  os << "  MASTER: " << (record.isMaster ? "TRUE" : "FALSE") << viz::endl;
  os << "  STANDBY: " << (record.isStandby ? "TRUE" : "FALSE") << viz::endl;
  os << "  OWN: " << (record.isOwn ? "TRUE" : "FALSE") << viz::endl;
  return os;
}

}  // namespace TROBIX
