#pragma once
// TROBIX::KeepAliveLOBs: what a connection remembers of the LOBs it keeps
// alive past their row set: the row numbers that tell them apart, how many
// of each result set are open and whether that result set's cursor waits on
// the server for the last of them, and which reader was read last. The
// handles and readers themselves stay with their LOB host, KeepAliveLOBHost,
// which holds this record.
//
// Not thread-safe: the host calls it under the connection's status lock,
// except nextRow, which any thread may call.

#include <atomic>
#include <cstdint>

#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"
#include "viz/base/map.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

class ReadLOB;

class KeepAliveLOBs {
 public:
  // The counts come from `allocator`, which must outlive this record.
  explicit KeepAliveLOBs(viz::allocator& allocator);
  KeepAliveLOBs(const KeepAliveLOBs&) = delete;
  KeepAliveLOBs& operator=(const KeepAliveLOBs&) = delete;

  // The row of the next kept-alive LOB: 1 first, never twice, any thread.
  std::int64_t nextRow() { return m_keepalive_rowindex.fetch_add(1) + 1; }

  // One more open LOB of `resultset`. Raises viz::bad_alloc, with nothing
  // counted.
  void countOpen(const ResultSetID& resultset);
  // One LOB of `resultset` is being closed. True when it is the last open
  // one of a result set the application closed already: the caller drops
  // the cursor and then calls forgetResultSet. The record stays as it was
  // until then, so that a drop that raises leaves the cursor counted as
  // held and a later close of the result set sends nothing. False: one
  // fewer is open (a count of 0 stays known until the result set's close).
  [[nodiscard]] bool closeOneLOB(const ResultSetID& resultset);
  // The cursor of `resultset` was dropped after closeOneLOB answered true.
  void forgetResultSet(const ResultSetID& resultset);
  // The application closes `resultset`. True when LOBs of it are still
  // open: its cursor stays open on the server until the last of them is
  // closed. False when the caller drops the cursor now; the record then
  // forgets the result set.
  [[nodiscard]] bool closeResultSet(const ResultSetID& resultset);
  // Whether nothing can be read through `resultset` any more: the record
  // forgot it, or the application closed it.
  bool isFinished(const ResultSetID& resultset) const;

  // `reader` is read now. True when it was also the one read last: a read
  // without a position goes on where that one ended; another LOB read in
  // between starts it over. The record compares addresses only.
  [[nodiscard]] bool readThrough(const ReadLOB* reader) {
    const bool continued = reader == m_lastreadlob;
    m_lastreadlob = reader;
    return continued;
  }
  // `reader` is about to go: a reader made later at its address is a new one.
  void forget(const ReadLOB* reader) {
    if (reader == m_lastreadlob) m_lastreadlob = nullptr;
  }

 private:
  struct KeepAliveResultSetInfo {
    std::int64_t refcount;  // its kept-alive LOBs not yet closed
    bool closed;            // its cursor waits for the last LOB's close
  };
  std::atomic<std::int64_t> m_keepalive_rowindex{0};
  viz::map<ResultSetID, KeepAliveResultSetInfo> m_keepalive_results;
  const ReadLOB* m_lastreadlob = nullptr;
};

}  // namespace TROBIX
