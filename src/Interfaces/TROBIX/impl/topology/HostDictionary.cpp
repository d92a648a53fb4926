/*
 * Maps lower-cased host names to numeric ids. Lookups and both kinds of insertion first copy the
 * caller's name through lowered() and then use that copy as the key, so they agree on it whatever
 * the spelling. addHost draws ids from the counter, while addHostnameOfTopology takes the id from
 * its caller.
 */
#include "Interfaces/TROBIX/impl/topology/HostDictionary.hpp"

#include <cctype>

#include "viz/base/allocator.hpp"
#include "viz/base/string_output.hpp"

namespace TROBIX {

HostDictionary::HostDictionary(viz::allocator& allocator)
    : m_allocator(allocator), hostIdCounter(0), hosts(allocator.smallSizeAllocator()) {}

HostDictionary::~HostDictionary() = default;

void HostDictionary::lowered(const viz::string& host, viz::string& copy) const {
  copy.assign(host);
  // The cast matters: tolower is undefined for negative values other than EOF, and a plain char
  // can be negative.
  for (char& c : copy) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::uint32_t HostDictionary::getHostID(const viz::string& host) const {
  viz::string key(m_allocator);
  lowered(host, key);
  const HostMap::const_iterator it = hosts.find(key);
  return it == hosts.end() ? kUnknownHostId : it->second;
}

void HostDictionary::addHost(const viz::string& host) {
  // The counter moves only once the entry is in, so a failed insertion
  // uses up no id.
  viz::string key(m_allocator);
  lowered(host, key);
  if (hosts.insert(key, hostIdCounter + 1).second) ++hostIdCounter;
}

void HostDictionary::addHostnameOfTopology(std::uint32_t hostId, const viz::string& host) {
  viz::string key(m_allocator);
  lowered(host, key);
  hosts.insert(key, hostId);
}

void HostDictionary::dumpHostMap(viz::basic_ostream<char>& os) const {
  os << "HostDictionary map:" << viz::endl;
  for (const HostMap::value_type& entry : hosts) {
    os << "    " << entry.first << " maps to " << entry.second << viz::endl;
  }
}

}  // namespace TROBIX
