#pragma once
// The shapes of values in the client trace: strings of any client encoding
// (always written as UTF-8), bytes as hexadecimal text or as a hex dump, time
// stamps, wire type codes, partition parameter descriptions and return codes.
// Each record is built on the caller's stack, owns nothing, and is written by
// one stream insertion that ends no line (except the hex dump, which ends each
// of its own lines). Nothing here allocates, and no operator reads past the
// size it is given.

#include <sys/time.h>

#include <cstddef>
#include <ctime>

#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"

namespace viz {
template <class C>
struct char_traits;
template <class C, class Traits>
class basic_ostream;
}  // namespace viz

namespace Communication {
namespace Protocol {
class DataTypeCodeType;
struct PartitionParameterInfo;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {

typedef viz::basic_ostream<char, viz::char_traits<char>> TraceOStream;

// An internal string: `size` bytes, or kZeroTerminated for a string ended by a
// zero character. At most `maxlength` characters are shown (0: no limit).
// UTF-8 is written unchanged and never cut.
struct traceencodedstring {
  static constexpr std::size_t kZeroTerminated = static_cast<std::size_t>(-1);

  traceencodedstring(TROBIX_StringEncoding enc, const char* s)
      : encoding(enc), str(s), size(kZeroTerminated), maxlength(0) {}
  traceencodedstring(TROBIX_StringEncoding enc, const char* s, std::size_t length)
      : encoding(enc), str(s), size(length), maxlength(0) {}
  traceencodedstring& setlength(std::size_t max) {
    maxlength = max;
    return *this;
  }

  TROBIX_StringEncoding encoding;
  const char* str;
  std::size_t size;
  std::size_t maxlength;
};

// A string from the exported interface: `size` bytes, or -3 for a string ended
// by a zero character. UTF-8 and Ascii are written unchanged and never cut.
struct trobix_traceencodedstring {
  static constexpr TROBIX_Length kZeroTerminated = -3;

  trobix_traceencodedstring(TROBIX_StringEncoding enc, const char* s)
      : encoding(enc), str(s), size(kZeroTerminated), maxlength(0) {}
  trobix_traceencodedstring(TROBIX_StringEncoding enc, const char* s, TROBIX_Length length)
      : encoding(enc), str(s), size(length), maxlength(0) {}
  trobix_traceencodedstring& setlength(std::size_t max) {
    maxlength = max;
    return *this;
  }

  TROBIX_StringEncoding encoding;
  const char* str;
  TROBIX_Length size;
  std::size_t maxlength;
};

// Bytes as upper-case hexadecimal digits without separators.
struct tracehex {
  tracehex(const void* p, std::size_t n) : ptr(p), size(n) {}
  const void* ptr;
  std::size_t size;
};

// An object's address in square brackets.
struct tracepointer {
  explicit tracepointer(const void* p) : ptr(p) {}
  const void* ptr;
};

// Bytes as a hex dump: one line per 16 bytes, `padding` spaces before each.
struct tracebuffer {
  tracebuffer(const void* p, std::size_t n, std::size_t pad = 0) : ptr(p), size(n), padding(pad) {}
  const void* ptr;
  std::size_t size;
  std::size_t padding;
};

namespace internal {

// A point in time: microseconds from `tv`, calendar fields from `tmval`
// (local time). Written as "YYYY-MM-DD hh:mm:ss.uuuuuu"; nothing when unset.
struct trace_ts {
  bool isset = false;
  timeval tv{};
  tm tmval{};
};

// Takes the current time of day and its local calendar time.
void settrace_ts(trace_ts& ts);

// Stands for "now" in the time-stamp form.
struct currenttime_print {};

}  // namespace internal

TraceOStream& operator<<(TraceOStream& os, const traceencodedstring& s);
TraceOStream& operator<<(TraceOStream& os, const trobix_traceencodedstring& s);
TraceOStream& operator<<(TraceOStream& os, const tracehex& h);
TraceOStream& operator<<(TraceOStream& os, const tracebuffer& b);
TraceOStream& operator<<(TraceOStream& os, const tracepointer& p);
TraceOStream& operator<<(TraceOStream& os, const internal::trace_ts& ts);
TraceOStream& operator<<(TraceOStream& os, const internal::currenttime_print& now);
// The type's name ("INT", "TIMESTAMP_NULL", ...) or "INVALID(<code>)".
TraceOStream& operator<<(TraceOStream& os, const Communication::Protocol::DataTypeCodeType& type);
TraceOStream& operator<<(TraceOStream& os, const Communication::Protocol::PartitionParameterInfo& info);
// The enumerator's name ("TROBIX_OK", ...) or "INVALID(<value>)".
TraceOStream& operator<<(TraceOStream& os, TROBIX_Retcode rc);

}  // namespace TROBIX
