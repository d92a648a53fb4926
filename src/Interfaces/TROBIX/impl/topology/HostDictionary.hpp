#pragma once
// TROBIX::HostDictionary: one numeric host id for every name of a host, so
// that two locations reached under different names can be told to be one
// machine. Names are compared without regard to letter case (the C
// library's tolower, byte by byte).
//
// Ids of new names run 1, 2, 3 ...; names that the topology reports share
// the id of the name they were learned for. No lock of its own: its owner
// (the location manager) serialises every call.

#include <cstdint>

#include "viz/base/map.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/string.hpp"

namespace TROBIX {

class HostDictionary {
 public:
  // The id answered for a name the dictionary does not hold; never stored.
  static constexpr std::uint32_t kUnknownHostId = 0xFFFFFFFFu;

  // Names and map nodes come from `allocator` (nodes from its small-size
  // allocator); it must outlive the dictionary.
  explicit HostDictionary(viz::allocator& allocator);
  HostDictionary(const HostDictionary&) = delete;
  HostDictionary& operator=(const HostDictionary&) = delete;
  ~HostDictionary();

  // The id of the name in any letter case, or kUnknownHostId.
  std::uint32_t getHostID(const viz::string& host) const;
  // Gives a new name the next id; a name already held keeps its id and no id
  // is used up. viz::bad_alloc leaves the dictionary unchanged.
  void addHost(const viz::string& host);
  // Stores a name under an id the caller names, unless the name is held
  // already (then its earlier id stays). The id counter is not touched.
  void addHostnameOfTopology(std::uint32_t hostId, const viz::string& host);

  // "HostDictionary map:", then "    <name> maps to <id>" per name in key
  // order, each line ended by viz::endl.
  void dumpHostMap(viz::basic_ostream<char>& os) const;

 private:
  typedef viz::map<viz::string, std::uint32_t> HostMap;

  // `copy` becomes `host` with every byte lower-cased.
  void lowered(const viz::string& host, viz::string& copy) const;

  viz::allocator& m_allocator;
  std::uint32_t hostIdCounter;  // the last id addHost gave out
  HostMap hosts;                // lower-case name -> id
};

}  // namespace TROBIX
