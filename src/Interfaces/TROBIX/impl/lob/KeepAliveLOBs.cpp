/*
 * Counts the open kept-alive LOBs of a result set in a map entry that starts at 1 with the first
 * LOB. The closed flag defers the cursor's drop to the last LOB's close. An entry leaves the map
 * through forgetResultSet, or through closeResultSet once its count is 0.
 */
#include "Interfaces/TROBIX/impl/lob/KeepAliveLOBs.hpp"

namespace TROBIX {

KeepAliveLOBs::KeepAliveLOBs(viz::allocator& allocator) : m_keepalive_results(allocator) {}

void KeepAliveLOBs::countOpen(const ResultSetID& resultset) {
  auto found = m_keepalive_results.find(resultset);
  if (found == m_keepalive_results.end()) {
    m_keepalive_results.insert(resultset, KeepAliveResultSetInfo{1, false});
  } else {
    ++found->second.refcount;
  }
}

bool KeepAliveLOBs::closeOneLOB(const ResultSetID& resultset) {
  auto found = m_keepalive_results.find(resultset);
  if (found == m_keepalive_results.end()) return false;
  // With two LOBs open and the result set closed, the first close lowers 2 to 1 and the second
  // answers true with the count still 1.
  if (found->second.refcount == 1 && found->second.closed) return true;
  if (found->second.refcount > 0) --found->second.refcount;
  return false;
}

void KeepAliveLOBs::forgetResultSet(const ResultSetID& resultset) {
  auto found = m_keepalive_results.find(resultset);
  if (found != m_keepalive_results.end()) m_keepalive_results.erase(found);
}

bool KeepAliveLOBs::closeResultSet(const ResultSetID& resultset) {
  auto found = m_keepalive_results.find(resultset);
  if (found == m_keepalive_results.end()) return false;
  if (found->second.refcount >= 1) {
    found->second.closed = true;
    return true;
  }
  m_keepalive_results.erase(found);
  return false;
}

bool KeepAliveLOBs::isFinished(const ResultSetID& resultset) const {
  const auto found = m_keepalive_results.find(resultset);
  return found == m_keepalive_results.end() || found->second.closed;
}

}  // namespace TROBIX
