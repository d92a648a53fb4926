/*
 * Buffers the data of a signature check until the key's library can take it in one call. init
 * makes the empty record that serves as the opaque context, append grows its buffer, release frees
 * both; the same allocator has to be passed throughout.
 */
#include "Crypto/X509/CollectedData.hpp"

#include <cstdint>
#include <cstring>

#include "Crypto/Common/Tracing.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/new.hpp"

namespace Crypto {
namespace X509 {

void CollectedData::init(viz::allocator& allocator, VerifyCtx& context, Provider::HashType hashType) {
  try {
    auto* collected = static_cast<CollectedData*>(allocator.allocate(sizeof(CollectedData)));
    collected->data = nullptr;
    collected->length = 0;
    collected->hashType = hashType;
    context = collected;
  } catch (viz::bad_alloc& e) {
    e.mark_processed();
    context = nullptr;
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "bad alloc!");
  }
}

void CollectedData::append(viz::allocator& allocator, VerifyCtx context, const void* data, std::size_t length,
                           std::uint64_t limit) {
  if (context == nullptr || data == nullptr || length == 0) return;
  auto* collected = static_cast<CollectedData*>(context);
  // Testing length against the remaining room avoids a sum that could wrap: with limit 10 and 8
  // bytes held, 3 more exceed the 2 left and raise.
  if (collected->length > limit || length > limit - collected->length) {
    viz::impl::throwBadAllocationItems(length, __FILE__, __LINE__, collected);
  }
  try {
    // The total length is raised after the copy, so a failed reallocation leaves it unchanged.
    collected->data =
        static_cast<unsigned char*>(allocator.reallocThrow(collected->data, collected->length + length));
  } catch (viz::bad_alloc&) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "bad alloc!");
    throw;
  }
  std::memcpy(collected->data + collected->length, data, length);
  collected->length += length;
}

void CollectedData::release(viz::allocator& allocator, VerifyCtx& context) {
  if (context == nullptr) return;
  auto* collected = static_cast<CollectedData*>(context);
  // The buffer goes first, as its pointer lives in the record.
  if (collected->data != nullptr) allocator.deallocate(collected->data);
  allocator.deallocate(collected);
  context = nullptr;
}

}  // namespace X509
}  // namespace Crypto
