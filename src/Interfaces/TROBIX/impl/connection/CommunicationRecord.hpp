#pragma once
// TROBIX::CommunicationRecord: when a connection last connected and
// disconnected, and the last communication failure it met with its time,
// for the traces that show them. A failure is noted, and traced, under the
// round-trip lock. The times of connect and close are written by those
// calls, which threads sharing the connection may make at once (two
// closes), and read by whichever thread writes the distribution trace:
// they are kept under a lock of their own and read as copies.

#include <mutex>

#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "viz/base/string.hpp"

namespace TROBIX {

class CommunicationRecord {
 public:
  explicit CommunicationRecord(viz::allocator& allocator) : m_lasterror(allocator) {}

  // Each takes the time of now.
  void noteConnected() { note(m_connected); }
  void noteDisconnected() { note(m_disconnected); }
  // A failure with error `code` and `text` (null: none): kept as
  // "<code> : <text>".
  void noteError(int code, const char* text);

  // Unset (nothing written by the trace) until the first of each.
  internal::trace_ts connectedAt() const { return read(m_connected); }
  internal::trace_ts disconnectedAt() const { return read(m_disconnected); }
  const internal::trace_ts& lastErrorAt() const { return m_lasterrortime; }
  // Empty before the first failure.
  const char* lastError() const { return m_lasterror.c_str(); }

 private:
  void note(internal::trace_ts& at);
  internal::trace_ts read(const internal::trace_ts& at) const;

  mutable std::mutex m_timesLock;  // guards m_connected and m_disconnected
  internal::trace_ts m_connected;
  internal::trace_ts m_disconnected;
  internal::trace_ts m_lasterrortime;
  viz::string m_lasterror;
};

}  // namespace TROBIX
