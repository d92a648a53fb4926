/*
 * Maps a digest type to a concrete object built in memory from the caller's allocator, and returns
 * that memory through the allocator reference the object carries. Also holds the trace line for
 * ignored updates.
 */
#include "Crypto/Primitive/MAC.hpp"

#include <new>

#include "BasisClient/Diagnose/TraceStream.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Primitive/MD5.hpp"
#include "Crypto/Primitive/SHA1.hpp"
#include "Crypto/Primitive/SHA256.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/auto_ptr.hpp"

namespace Crypto {
namespace Primitive {

namespace {

template <class T>
MAC* construct(viz::allocator& alloc) {
  return viz::make_auto<T>(alloc, alloc).release();
}

}  // namespace

MAC* MAC::create(Type type, viz::allocator& alloc) {
  switch (type) {
    case TypeMD5:
      return construct<MD5>(alloc);
    case TypeSHA1:
      return construct<SHA1>(alloc);
    case TypeSHA256:
      return construct<SHA256>(alloc);
  }
  // Reached for a value cast from outside the enum, such as 0 or 4.
  return nullptr;
}

void MAC::destroy(MAC* mac) {
  if (mac == nullptr) return;
  // Fetched before the destructor runs, because the member holding the reference ends with the
  // object.
  viz::allocator& alloc = mac->m_Allocator;
  mac->~MAC();
  alloc.deallocate(mac);
}

namespace impl {

void traceNullUpdate(const void* data, std::size_t length) {
  if (TRACE_CRYPTO.isTraceActive(Diagnose::Trace_Debug)) {
    Diagnose::TraceStream ts(TRACE_CRYPTO, Diagnose::Trace_Debug, __FILE__, __LINE__);
    ts << "Null parameters! input=" << data << ", length=" << length;
  }
}

}  // namespace impl

}  // namespace Primitive
}  // namespace Crypto
