#pragma once
// TROBIX::TraceTrobixWrapper: the bridge from the basis trace topics (the
// crypto, authentication and basis code) into the client trace. While it
// lives, its handler is the process's basis trace output handler: every
// piece of basis trace text goes into the calling thread's client trace
// stream, after a 29-character header
//   " YYYY-MM-DD HH:MM:SS.uuuuuu L"  (local time; L the level letter)
// and " [<topic>|<file>:<line>] ", but only while the long-trace flag (0x02)
// is set. The header is built on the calling thread's stack, so threads
// write pieces at the same time without sharing it.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "BasisClient/Diagnose/TraceStream.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"

namespace viz {
class allocator;
}

namespace TROBIX {

class TraceTrobixWrapper {
 public:
  static constexpr std::size_t kHeaderLength = 29;

  // Installs a handler that writes through `traceContext` while `flags`
  // holds 0x02; both must outlive the wrapper. The handler installed
  // before is kept aside. Raises viz::bad_alloc.
  TraceTrobixWrapper(Runtime::TraceContext* traceContext, const std::atomic<unsigned int>& flags,
                     viz::allocator& allocator);
  TraceTrobixWrapper(const TraceTrobixWrapper&) = delete;
  TraceTrobixWrapper& operator=(const TraceTrobixWrapper&) = delete;
  // Removes the handler and puts back the one kept aside.
  virtual ~TraceTrobixWrapper();

  // Crypto, authentication and crypto-library topics to level 7 (on) or -2.
  static void setTraceLevel(bool on);
  // Writes one piece; `timestamp` is in microseconds since 1970 UTC.
  void writeMessage(std::uint64_t timestamp, Diagnose::TraceLevel level, const char* component, const char* file,
                    int line, const char* text);
  // The header for `timestamp` and `level`, NUL-terminated. Numbers keep
  // their lowest digits where they would not fit.
  static void formatHeader(std::uint64_t timestamp, Diagnose::TraceLevel level, char (&header)[kHeaderLength + 1]);

 protected:
  // The header, " [", component, "|", file, ":", line, "] " and the text
  // (which carries its own line end); not flushed.
  virtual void doWriteMessage(TraceOStream& os, const char* header, const char* component, const char* file,
                              int line, const char* text);

 private:
  Runtime::TraceContext* const m_TraceContext;
  const std::atomic<unsigned int>& m_flags;
  Diagnose::TraceOutputHandlerHandle m_previous;
};

// The basis trace output handler over a wrapper, which must outlive it.
class TraceOutputHandlerTrobix : public Diagnose::TraceBaseOutputHandler, public Diagnose::TraceOutputHandler {
 public:
  TraceOutputHandlerTrobix(viz::allocator& allocator, TraceTrobixWrapper* wrapper);
  // The stream's time stamp, level, topic, file base name and line go with
  // the piece; `level` is the stream's own.
  void doOutput(Diagnose::TraceStream& stream, Diagnose::TraceLevel level, const char* piece) override;

 private:
  TraceTrobixWrapper* const m_traceTrobixWrapper;
};

struct TraceOutputHandlerTrobixFactory {
  // A handler over `wrapper` in a counted handle. Raises viz::bad_alloc.
  static Diagnose::TraceOutputHandlerHandle createInstance(TraceTrobixWrapper* wrapper);
};

}  // namespace TROBIX
