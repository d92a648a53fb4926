#pragma once
// TROBIX::KeepAliveLOBs: what a connection remembers of the LOBs it keeps
// alive past their row set: the row numbers that tell them apart, how many
// of each result set are open and whether that result set's cursor waits on
// the server for the last of them, and which reader was read last. The
// handles and readers themselves stay with the connection, their LOB host.
//
// Not thread-safe: the connection calls it under its status lock, except
// nextRow, which any thread may call.

#include <atomic>
#include <cstdint>

#include "Interfaces/TROBIX/impl/ResultSetID.hpp"
#include "viz/base/map.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

namespace Conversion {
class ReadLOB;
}  // namespace Conversion

class KeepAliveLOBs {
 public:
  // The counts come from `allocator`, which must outlive this record.
  explicit KeepAliveLOBs(viz::allocator& allocator);
  KeepAliveLOBs(const KeepAliveLOBs&) = delete;
  KeepAliveLOBs& operator=(const KeepAliveLOBs&) = delete;

  // The row of the next kept-alive LOB: 1 first, never twice, any thread.
  std::int64_t nextRow() { return m_row.fetch_add(1) + 1; }

  // One more open LOB of `resultset`. Raises viz::bad_alloc, with nothing
  // counted.
  void countOpen(const ResultSetID& resultset);
  // One LOB of `resultset` closed. True when it was the last open one of a
  // result set the application closed already: the record forgets the
  // result set, and the caller drops its cursor now.
  [[nodiscard]] bool countClosed(const ResultSetID& resultset);
  // The application closed `resultset`. True when LOBs of it are still
  // open: its cursor stays open on the server until the last of them is
  // closed. False when the caller drops the cursor now; the record then
  // forgets the result set.
  [[nodiscard]] bool holdsCursor(const ResultSetID& resultset);
  // Whether nothing can be read through `resultset` any more: the record
  // forgot it, or the application closed it.
  bool isFinished(const ResultSetID& resultset) const;

  // A read without a position goes on where the last read ended only when
  // the last read was of the same reader; another LOB read in between
  // starts it over. The record compares addresses only.
  bool isLastRead(const Conversion::ReadLOB* reader) const { return reader == m_lastread; }
  void setLastRead(const Conversion::ReadLOB* reader) { m_lastread = reader; }
  // `reader` is about to go: a reader made later at its address is a new one.
  void forget(const Conversion::ReadLOB* reader) {
    if (reader == m_lastread) m_lastread = nullptr;
  }

 private:
  struct ResultSetLOBs {
    std::int64_t open;
    bool closed;  // its cursor waits for the last LOB's close
  };
  std::atomic<std::int64_t> m_row{0};
  viz::map<ResultSetID, ResultSetLOBs> m_resultsets;
  const Conversion::ReadLOB* m_lastread = nullptr;
};

}  // namespace TROBIX
