#pragma once
// TROBIX::CommunicationRecord: when a connection last connected and
// disconnected, and the last communication failure it met with its time,
// for the traces that show them. It takes no lock of its own: a failure is
// noted, and traced, under the round-trip lock; the times of connect and
// close are written by those calls and read, for the distribution trace
// only, by whichever thread writes it.

#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "viz/base/string.hpp"

namespace TROBIX {

class CommunicationRecord {
 public:
  explicit CommunicationRecord(viz::allocator& allocator) : m_lasterror(allocator) {}

  // Each takes the time of now.
  void noteConnected() { internal::settrace_ts(m_connected); }
  void noteDisconnected() { internal::settrace_ts(m_disconnected); }
  // A failure with error `code` and `text` (null: none): kept as
  // "<code> : <text>".
  void noteError(int code, const char* text);

  // Unset (nothing written by the trace) until the first of each.
  const internal::trace_ts& connectedAt() const { return m_connected; }
  const internal::trace_ts& disconnectedAt() const { return m_disconnected; }
  const internal::trace_ts& lastErrorAt() const { return m_lasterrortime; }
  // Empty before the first failure.
  const char* lastError() const { return m_lasterror.c_str(); }

 private:
  internal::trace_ts m_connected;
  internal::trace_ts m_disconnected;
  internal::trace_ts m_lasterrortime;
  viz::string m_lasterror;
};

}  // namespace TROBIX
