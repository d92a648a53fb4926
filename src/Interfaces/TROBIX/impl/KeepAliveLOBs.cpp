/*
 * Keeps an open count and a closed flag for each result set, so that the order to drop its cursor
 * comes from whichever happens last, the close of its last LOB or the application's close.
 */
#include "Interfaces/TROBIX/impl/KeepAliveLOBs.hpp"

namespace TROBIX {

KeepAliveLOBs::KeepAliveLOBs(viz::allocator& allocator) : m_resultsets(allocator) {}

void KeepAliveLOBs::countOpen(const ResultSetID& resultset) {
  auto found = m_resultsets.find(resultset);
  if (found == m_resultsets.end()) {
    m_resultsets.insert(resultset, ResultSetLOBs{1, false});
  } else {
    ++found->second.open;
  }
}

bool KeepAliveLOBs::countClosed(const ResultSetID& resultset) {
  auto found = m_resultsets.find(resultset);
  if (found == m_resultsets.end()) return false;
  // With two open and closed set, the first call only lowers the count to 1 and the second erases
  // the entry.
  if (found->second.open == 1 && found->second.closed) {
    m_resultsets.erase(found);
    return true;
  }
  // An entry at zero stays until holdsCursor erases it.
  if (found->second.open > 0) --found->second.open;
  return false;
}

bool KeepAliveLOBs::holdsCursor(const ResultSetID& resultset) {
  auto found = m_resultsets.find(resultset);
  if (found == m_resultsets.end()) return false;
  if (found->second.open >= 1) {
    found->second.closed = true;
    return true;
  }
  m_resultsets.erase(found);
  return false;
}

bool KeepAliveLOBs::isFinished(const ResultSetID& resultset) const {
  const auto found = m_resultsets.find(resultset);
  return found == m_resultsets.end() || found->second.closed;
}

}  // namespace TROBIX
