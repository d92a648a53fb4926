#pragma once
// The exception policy shared by every insertion and extraction routine of
// the streams, and access to the protected stream steps for the routines in
// viz::impl.
//
// Whatever the body raises adds badbit. Thread cancellation keeps unwinding;
// anything else leaves only when badbit is in the stream's exception mask,
// otherwise a viz::exception is handed to dump() and swallowed, and a foreign
// exception is swallowed.

#include <cxxabi.h>

#include "viz/base/exception.hpp"
#include "viz/base/ios.hpp"
#include "viz/base/ostream.hpp"

namespace viz {
namespace impl {

template <class Body>
void guardedStreamOp(basic_ios<char>& stream, Body body) {
  try {
    body();
  } catch (abi::__forced_unwind&) {
    stream.set_badbit();
    throw;
  } catch (const viz::exception& e) {
    if (stream.set_badbit()) throw;
    e.dump();
  } catch (...) {
    if (stream.set_badbit()) throw;
  }
}

struct OstreamAccess {
  static bool sentry(basic_ostream<char>& os) { return os.sentry(); }
  static void unitsync(basic_ostream<char>& os) { os.unitsync(); }
  static bool do_write(basic_ostream<char>& os, const char* s, streamsize n) {
    return os.do_write(s, n);
  }
};

// Errors of the stream routines name this file the way the system knows it.
constexpr const char* kIosSourceFile = "viz/ios";

}  // namespace impl
}  // namespace viz
