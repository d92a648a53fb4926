#pragma once
// The entry and exit lines of the PSE store operations on TRACE_CRYPTO at
// level Interface, with one "Arg <name> = <value>" line per argument.

#include "BasisClient/Diagnose/TraceStream.hpp"
#include "Crypto/Common/Tracing.hpp"

namespace Crypto {
namespace X509 {
namespace Ambrelcipher {
namespace impl {

class InterfaceTrace {
 public:
  // `function` must outlive the object.
  InterfaceTrace(const char* function, const char* file, int line)
      : m_scope(TRACE_CRYPTO, Diagnose::Trace_Interface, function, file, line) {}

  template <class T>
  InterfaceTrace& arg(const char* name, const T& value) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Interface, "Arg " << name << " = " << value);
    return *this;
  }

 private:
  Diagnose::TraceEntryExit m_scope;
};

}  // namespace impl
}  // namespace Ambrelcipher
}  // namespace X509
}  // namespace Crypto
