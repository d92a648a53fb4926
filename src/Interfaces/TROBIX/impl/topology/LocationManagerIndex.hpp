#pragma once
// TROBIX::LocationPositions: where each host and port of a list of locations
// stands, so that matching the system's known locations against a connect's
// host list looks each name up instead of scanning the list once per
// location: a list of thousands of addresses is read in n log n, not in a
// time that grows with its square or cube before any host is tried.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/topology/Location.hpp"
#include "viz/base/string.hpp"
#include "viz/base/vector.hpp"

namespace TROBIX {

class LocationPositions {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The primary host and port of each valid location of `list`, by position.
  LocationPositions(const LocationList& list, viz::allocator& allocator)
      : m_keys(allocator), m_order(allocator), m_next(allocator), m_taken(allocator), m_names(allocator) {
    HostPort key(allocator);
    m_keys.reserve(list.size());
    m_taken.resize(list.size(), 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].is_valid()) {
        list[i]->getPrimaryHostPort(key);
      } else {
        key = HostPort(allocator);
        m_taken[i] = 1;  // an empty place is never matched
      }
      m_keys.push_back(key);
      m_order.push_back(i);
    }
    std::sort(m_order.begin(), m_order.end(), [this](std::size_t a, std::size_t b) {
      if (m_keys[a] == m_keys[b]) return a < b;
      return m_keys[a] < m_keys[b];
    });
    m_next.resize(m_order.size(), 0);
  }

  // The first position whose key is `key` and that is not taken; npos when
  // none.
  std::size_t first(const HostPort& key) {
    const viz::vector<std::size_t>::iterator group = std::lower_bound(
        m_order.begin(), m_order.end(), key, [this](std::size_t at, const HostPort& k) { return m_keys[at] < k; });
    const std::size_t start = static_cast<std::size_t>(group - m_order.begin());
    if (start == m_order.size() || !(m_keys[m_order[start]] == key)) return npos;
    // The group's positions ascend; the taken ones at its front are passed
    // over once.
    std::size_t& next = m_next[start];
    while (start + next < m_order.size() && m_keys[m_order[start + next]] == key) {
      const std::size_t position = m_order[start + next];
      if (m_taken[position] == 0) return position;
      ++next;
    }
    return npos;
  }

  // The first position not taken whose key `location` names (its port with
  // its primary host, its network host or another of its names: what
  // Location::isSameTarget takes); npos when none.
  std::size_t firstNaming(const Location& location) {
    std::uint16_t port = 0;
    location.getTargetNames(m_names, port);
    HostPort key(m_keys.get_allocator());
    key.setPort(port);
    std::size_t found = npos;
    for (const viz::string& name : m_names) {
      key.setHost(name);
      const std::size_t at = first(key);
      if (at < found) found = at;
    }
    return found;
  }

  void take(std::size_t position) { m_taken[position] = 1; }

 private:
  viz::vector<HostPort> m_keys;
  viz::vector<std::size_t> m_order;  // positions by key, then position
  viz::vector<std::size_t> m_next;   // per group start: its taken front
  viz::vector<unsigned char> m_taken;
  viz::vector<viz::string> m_names;  // scratch of firstNaming
};

}  // namespace TROBIX
