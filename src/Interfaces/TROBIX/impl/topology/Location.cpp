/*
 * Keeps the names, port and attributes of one server endpoint and announces name changes through a
 * callback. The constructors lower-case the primary host and seed the name set; update and
 * updateNetworkAddress then change the names from topology rows and resolved addresses, and
 * updateFromInitial merges in those of an initial location. Readers copy names out under the
 * location's spin lock, and writers hold it across their callback calls. LocationList, at the end,
 * ties a location to the text the caller wrote for it.
 */
#include "Interfaces/TROBIX/impl/topology/Location.hpp"

#include <sys/utsname.h>

#include <cctype>
#include <cstring>

#include "BasisClient/StringFunctions.hpp"
#include "Interfaces/TROBIX/impl/support/AddressText.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "viz/base/string_output.hpp"

namespace TROBIX {

namespace {

const char kLocalHostName[] = "localhost";
const char kLocalHostAddress[] = "127.0.0.1";

// The length test comes before memcmp because a row may pass a null pointer with length 0, and
// memcmp does not allow null even for zero bytes.
bool sameBytes(const viz::string& s, const unsigned char* bytes, std::size_t length) {
  return s.size() == length && (length == 0 || std::memcmp(s.c_str(), bytes, length) == 0);
}

// Has the same effect as HostPort::lowerHostName, which calls it, so a row's host lowered in
// update can be compared directly with the stored primary host.
void lowerBytes(viz::string& s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

const char* asChars(const unsigned char* p) { return reinterpret_cast<const char*>(p); }

}  // namespace

// ---- HostPort ----

HostPort::HostPort(viz::allocator& allocator) : host(allocator), port(0) {}

HostPort::HostPort(const viz::string& h, std::uint16_t p, viz::allocator& allocator)
    : host(h, allocator), port(p) {}

HostPort::HostPort(const char* h, std::uint16_t p, viz::allocator& allocator)
    : host(h, allocator), port(p) {}

HostPort::HostPort(const char* first, const char* last, std::uint16_t p, viz::allocator& allocator)
    : host(first, last, allocator), port(p) {}

HostPort::HostPort(const unsigned char* first, const unsigned char* last, std::uint16_t p,
                   viz::allocator& allocator)
    : host(asChars(first), asChars(last), allocator), port(p) {}

HostPort::HostPort(const HostPort& other, viz::allocator& allocator)
    : host(other.host, allocator), port(other.port) {}

HostPort& HostPort::operator=(const HostPort& other) {
  // The host goes first because its assign may allocate and fail; the port is then still
  // untouched.
  host.assign(other.host);
  port = other.port;
  return *this;
}

void HostPort::lowerHostName() { lowerBytes(host); }

// Port decides before host, so "b" with port 1 sorts ahead of "a" with port 2. Two values are
// equivalent here exactly when operator== holds, which a map keyed by HostPort relies on.
bool HostPort::operator<(const HostPort& other) const {
  if (port != other.port) return port < other.port;
  return host < other.host;
}

bool HostPort::operator==(const HostPort& other) const {
  return port == other.port && host == other.host;
}

HostPortUpdateCallback::~HostPortUpdateCallback() = default;

// ---- Location ----

Location::Location(const char* hostFirst, const char* hostLast, std::uint16_t port,
                   viz::allocator& allocator)
    : tenant(allocator),
      m_allocator(allocator),
      updated(false),
      usable(true),
      reachable(true),
      master(false),
      standby(false),
      connections(0),
      loadfactor(1.0),
      topologypart(true),
      servicetype(Communication::Protocol::ServiceType_SqlEngine),
      volumeid(kInitialVolumeID),
      m_primaryHostPort(hostFirst, hostLast, port, allocator),
      m_network_host(allocator),
      m_alternative_hostnames(allocator),
      m_networkaddress(allocator) {
  initNames(true);
}

Location::Location(VolumeID volumeID, const unsigned char* hostFirst, const unsigned char* hostLast,
                   std::int32_t port, const unsigned char* tenantFirst, const unsigned char* tenantLast,
                   bool isMaster, bool isStandby, double loadFactor,
                   Communication::Protocol::ServiceType serviceType, HostPortUpdateCallback* callback,
                   viz::allocator& allocator)
    : tenant(asChars(tenantFirst), asChars(tenantLast), allocator),
      m_allocator(allocator),
      updated(false),
      usable(true),
      reachable(true),
      master(isMaster),
      standby(isStandby),
      connections(0),
      loadfactor(loadFactor),
      topologypart(true),
      servicetype(serviceType),
      volumeid(volumeID),
      m_primaryHostPort(hostFirst, hostLast, static_cast<std::uint16_t>(port), allocator),
      m_network_host(allocator),
      m_alternative_hostnames(allocator),
      m_networkaddress(allocator) {
  initNames(true);
  // No other thread can hold the object during construction, so the variant without locking is
  // enough. It must run before announceNames, or the local-host aliases would be missing from the
  // announcement.
  checkLocalHostLocked();
  {
    // Taken although the object is still private, because callbacks are promised to run with the
    // location's lock held.
    Scope guard(m_alternative_hostnames_lock);
    announceNames(callback, true);
  }
  // A standby is tried last until a session to it has been opened.
  if (isStandby) reachable = false;
}

Location::Location(const EncodedString& serverName, const EncodedString&, viz::allocator& allocator)
    : tenant(allocator),
      m_allocator(allocator),
      updated(false),
      usable(true),
      reachable(true),
      master(true),
      standby(false),
      connections(0),
      loadfactor(1.0),
      topologypart(false),
      servicetype(Communication::Protocol::ServiceType_SqlEngine),
      volumeid(kInitialVolumeID),
      m_primaryHostPort(serverName.buffer(), 0, allocator),
      m_network_host(allocator),
      m_alternative_hostnames(allocator),
      m_networkaddress(allocator) {
  // Leaves the network host empty, so getHostNameUsedForConnect falls back to the primary host.
  // With port 0, getPrimaryNetworkHost then returns the bare name with neither brackets nor port.
  initNames(false);
  checkLocalHostLocked();
}

void Location::initNames(bool withNetworkHost) {
  // Lower-casing has to come first: the network host and the first entry of the name set are both
  // copied from the result, and isSameTarget compares bytes.
  m_primaryHostPort.lowerHostName();
  if (withNetworkHost) m_network_host.assign(m_primaryHostPort.getHost());
  m_alternative_hostnames.insert(m_primaryHostPort.getHost());
}

Location::~Location() = default;

void Location::getPrimaryHostPort(HostPort& out) const {
  Scope guard(m_alternative_hostnames_lock);
  out = m_primaryHostPort;
}

void Location::getHost(viz::string& out) const {
  Scope guard(m_alternative_hostnames_lock);
  out.assign(m_primaryHostPort.getHost());
}

void Location::getNetworkHost(viz::string& out) const {
  Scope guard(m_alternative_hostnames_lock);
  out.assign(m_network_host);
}

void Location::getNetworkAddress(viz::string& out) const {
  Scope guard(m_alternative_hostnames_lock);
  out.assign(m_networkaddress);
}

void Location::getHostNameUsedForConnect(viz::string& out) const {
  Scope guard(m_alternative_hostnames_lock);
  out.assign(m_network_host.empty() ? m_primaryHostPort.getHost() : m_network_host);
}

// Builds the text in steps: pick the host, bracket it if it is a bare IPv6 literal, append the
// port. Host "fe80::1" with port 30015 gives "[fe80::1]:30015"; with port 0 it stays "fe80::1".
// Both getters take the lock themselves, so it is not held here.
void Location::getPrimaryNetworkHost(EncodedString& out) const {
  viz::string text(m_allocator);
  getHostNameUsedForConnect(text);
  const std::uint16_t port = getPort();
  // A server names an IPv6 host without brackets; its colons would be read
  // as the port's.
  if (port != 0 && ::support::isBareIPv6Literal(text.c_str(), text.size())) {
    text.insert(text.begin(), '[');
    text.push_back(']');
  }
  if (port != 0) {
    // The longest text, ":65535", needs seven bytes with its terminator.
    char buffer[20];
    const std::size_t n = Basis::snprintf(buffer, sizeof buffer, ":%d", static_cast<int>(port));
    text.append(buffer, n);
  }
  out.set(text.c_str(), static_cast<TROBIX_Length>(text.size()), TROBIX_StringEncodingType::Ascii);
}

void Location::getAlternativeHostNames(viz::string& out) const {
  Scope guard(m_alternative_hostnames_lock);
  bool first = true;
  for (const viz::string& name : m_alternative_hostnames) {
    if (!first) out.append(";");
    out.append(name);
    first = false;
  }
}

void Location::getTargetNames(viz::vector<viz::string>& names, std::uint16_t& port) const {
  names.clear();
  Scope guard(m_alternative_hostnames_lock);
  port = m_primaryHostPort.getPort();
  // The list can hold duplicates: the primary host is normally in the name set as well, and the
  // network host often equals it. Callers must not take the size as a count of distinct names.
  names.push_back(m_primaryHostPort.getHost());
  if (!m_network_host.empty()) names.push_back(m_network_host);
  for (const viz::string& name : m_alternative_hostnames) names.push_back(name);
}

std::uint16_t Location::getPort() const {
  Scope guard(m_alternative_hostnames_lock);
  return m_primaryHostPort.getPort();
}

void Location::setPort(std::uint16_t port) {
  Scope guard(m_alternative_hostnames_lock);
  // Returning early keeps the change count still, so copies made of an unchanged host and port go
  // on being valid.
  if (m_primaryHostPort.getPort() == port) return;
  m_primaryHostPort.setPort(port);
  // The release order pairs with the acquire load in primaryHostPortChanges.
  m_primaryHostPortChanges.fetch_add(1, std::memory_order_release);
}

bool Location::isNetworkAddressSet() const {
  Scope guard(m_alternative_hostnames_lock);
  return !m_networkaddress.empty();
}

bool Location::isSameTarget(const HostPort& hostport) const {
  Scope guard(m_alternative_hostnames_lock);
  if (hostport.getPort() != m_primaryHostPort.getPort()) return false;
  const viz::string& host = hostport.getHost();
  if (host == m_primaryHostPort.getHost() || host == m_network_host) return true;
  return m_alternative_hostnames.find(host) != m_alternative_hostnames.end();
}

void Location::checkLocalHost() {
  Scope guard(m_alternative_hostnames_lock);
  checkLocalHostLocked();
}

// Caller holds the lock or is a constructor. The whole node name must match: on a node called
// "db1" the primary host "db1" gains the aliases, but "db1.example.com" does not. If uname fails
// the names stay as they are, and repeated calls add nothing because the names form a set.
void Location::checkLocalHostLocked() {
  struct utsname node;
  if (uname(&node) != 0) return;
  if (Basis::strcasecmp(node.nodename, m_primaryHostPort.getHost().c_str()) != 0) return;
  viz::allocator& a = m_allocator;
  m_alternative_hostnames.insert(viz::string(kLocalHostName, a));
  m_alternative_hostnames.insert(viz::string(kLocalHostAddress, a));
}

// Uses the port stored at the time of the call. A writer that changes the port must therefore
// announce removals before the change and additions after it, or the callback would be asked to
// remove pairs it was never given.
void Location::announceNames(HostPortUpdateCallback* callback, bool add) {
  if (callback == nullptr) return;
  HostPort hostport(m_allocator);
  hostport.setPort(m_primaryHostPort.getPort());
  for (const viz::string& name : m_alternative_hostnames) {
    hostport.setHost(name);
    if (add) {
      callback->addHost(hostport);
    } else {
      callback->removeHost(hostport);
    }
  }
}

// Works in three stages under one lock: leave if the row matches, take over the attributes, then
// handle the endpoint itself. The same host with another port only moves the port and the count,
// with no callback calls; another host replaces the names and announces both sides.
bool Location::update(const unsigned char* host, std::uint32_t hostLength, std::int32_t port,
                      const unsigned char* rowTenant, std::uint32_t tenantLength, bool isMaster,
                      bool isStandby, double loadFactor,
                      Communication::Protocol::ServiceType serviceType,
                      HostPortUpdateCallback* callback) {
  viz::allocator& a = m_allocator;
  Scope guard(m_alternative_hostnames_lock);
  // A promoted standby or a changed service type counts as a change, so the
  // candidate order stops treating the server by its old role.
  const bool unchanged = sameBytes(m_primaryHostPort.getHost(), host, hostLength) &&
                         sameBytes(tenant, rowTenant, tenantLength) && master == isMaster &&
                         standby == isStandby && servicetype == serviceType &&
                         loadfactor.load() == loadFactor &&
                         static_cast<std::int32_t>(m_primaryHostPort.getPort()) == port;
  if (unchanged) return false;

  // The stored host is lower case, so the row's host is lowered before it is compared again or
  // stored.
  viz::string lowered(asChars(host), hostLength, a);
  lowerBytes(lowered);
  // Copy everything that can fail before the first field changes.
  viz::string newTenant(asChars(rowTenant), tenantLength, a);
  // The swap leaves the old tenant text in the local string, which frees it on return.
  tenant.swap(newTenant);
  master = isMaster;
  loadfactor = loadFactor;
  standby = isStandby;
  servicetype = serviceType;

  const std::uint16_t newPort = static_cast<std::uint16_t>(port);
  // A row saying "DB1" for the stored "db1" fails the byte comparison above but arrives here as
  // the same host, so its names, network host and resolved address are kept.
  if (lowered == m_primaryHostPort.getHost()) {
    if (m_primaryHostPort.getPort() != newPort) {
      m_primaryHostPort.setPort(newPort);
      m_primaryHostPortChanges.fetch_add(1, std::memory_order_release);
    }
    // True even if the port stayed the same, since the row differed in some compared value.
    return true;
  }
  // Counted before the first change: one cut short by a failed allocation
  // below still tells a kept copy of the old host that it no longer stands.
  m_primaryHostPortChanges.fetch_add(1, std::memory_order_release);
  // Must run while the old names and port are still in place. When "db1" on 30013 becomes "db2" on
  // 30015, this removes db1:30013 and the later call adds db2:30015.
  announceNames(callback, false);
  m_alternative_hostnames.clear();
  m_primaryHostPort.setHost(lowered);
  m_alternative_hostnames.insert(lowered);
  // The resolved address belonged to the old host; once empty, isNetworkAddressSet answers false
  // until a new one is recorded.
  m_networkaddress.clear();
  m_network_host.assign(lowered);
  m_primaryHostPort.setPort(newPort);
  announceNames(callback, true);
  return true;
}

void Location::updateNetworkAddress(const viz::string& address, HostPortUpdateCallback* callback) {
  Scope guard(m_alternative_hostnames_lock);
  if (address == m_networkaddress) return;
  // Starts out holding the old address for removeHost and is reused for the new one below.
  HostPort hostport(m_networkaddress, m_primaryHostPort.getPort(), m_allocator);
  if (!m_networkaddress.empty() && m_networkaddress != m_primaryHostPort.getHost() &&
      m_networkaddress != m_network_host) {
    // The old address is no name of the endpoint any more; the set and the
    // manager's map lose it together.
    if (m_alternative_hostnames.erase(m_networkaddress) != 0 && callback != nullptr) {
      callback->removeHost(hostport);
    }
  }
  m_networkaddress.assign(address);
  if (m_alternative_hostnames.insert(address).second && callback != nullptr) {
    hostport.setHost(address);
    callback->addHost(hostport);
  }
}

void Location::updateFromInitial(const Location& initial, HostPortUpdateCallback* callback) {
  // Once a real volume id has been set on the source, it no longer counts as initial and nothing
  // is taken from it.
  if (!initial.isInitialVolumeID() || &initial == this) return;
  viz::allocator& a = m_allocator;
  // Copy the initial location's names under its own lock first: two
  // location locks are never held together.
  viz::string networkHost(a);
  NameSet names(a);
  {
    Scope guard(initial.m_alternative_hostnames_lock);
    networkHost.assign(initial.m_network_host);
    names.insert(initial.m_alternative_hostnames.begin(), initial.m_alternative_hostnames.end());
  }
  Scope guard(m_alternative_hostnames_lock);
  m_network_host.swap(networkHost);
  // A union: names this location already had stay, and duplicates vanish in the set.
  m_alternative_hostnames.insert(names.begin(), names.end());
  // Announces the whole set, not just the names gained, so the callback must accept names it has
  // already been given.
  announceNames(callback, true);
}

viz::basic_ostream<char>& operator<<(viz::basic_ostream<char>& os, const Location& location) {
  viz::allocator& a = location.m_allocator;
  HostPort hostport(a);
  viz::string networkHost(a);
  {
    // Only the copying happens under the spin lock; writing to the stream, which may be slow,
    // comes after its release.
    Location::Scope guard(location.m_alternative_hostnames_lock);
    hostport = location.m_primaryHostPort;
    networkHost.assign(location.m_network_host);
  }
  os << hostport.getHost() << ":" << static_cast<unsigned int>(hostport.getPort());
  if (!networkHost.empty()) os << " [" << networkHost << "]";
  return os;
}

// Looks the location up by its address, not by host and port, so two Location objects for one
// endpoint have separate entries.
bool LocationList::findGivenEntry(const Location& location, viz::string& entry) const {
  const viz::map<const Location*, std::size_t>::const_iterator at = m_givenAt.find(&location);
  if (at == m_givenAt.end()) return false;
  entry.assign(m_given[at->second].entry);
  return true;
}

void LocationList::setGivenEntry(const Location& location, const char* first, const char* last) {
  const viz::map<const Location*, std::size_t>::const_iterator at = m_givenAt.find(&location);
  if (at != m_givenAt.end()) {
    // Overwrites in place, so the positions stored in m_givenAt stay right.
    m_given[at->second].entry.assign(first, static_cast<std::size_t>(last - first));
    return;
  }
  m_given.push_back(GivenEntry(location, first, last, m_given.get_allocator()));
  // The index is that of the element just appended: 0 for the first entry, 1 for the second. Since
  // positions are stored, m_given must not be reordered or have elements erased without rebuilding
  // m_givenAt.
  m_givenAt.insert(&location, m_given.size() - 1);
}

viz::basic_ostream<char>& operator<<(viz::basic_ostream<char>& os, const LocationList& locations) {
  // Empty for the first element and ", " from then on, so an empty list prints nothing and no
  // separator trails.
  const char* separator = "";
  for (const viz::smart_ptr<Location>& location : locations) {
    os << separator;
    if (location.is_valid()) {
      os << *location;
    } else {
      os << "NULL";
    }
    separator = ", ";
  }
  return os;
}

}  // namespace TROBIX
