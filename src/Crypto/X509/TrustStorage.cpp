/*
 * Defines the destructors of both interfaces and answers for each a reference to its own
 * process-wide slot, which callers must test for emptiness before use.
 */
#include "Crypto/X509/TrustStorage.hpp"

#include "Crypto/Common/StaticSlot.hpp"

namespace Crypto {
namespace X509 {

TrustStorage::~TrustStorage() = default;
TrustStoreAccessor::~TrustStoreAccessor() = default;

viz::smart_ptr<TrustStorage>& TrustStorage::getInstance() { return emptyStaticSlot<TrustStorage>(); }

viz::smart_ptr<TrustStoreAccessor>& TrustStoreAccessor::getInstance() {
  return emptyStaticSlot<TrustStoreAccessor>();
}

}  // namespace X509
}  // namespace Crypto
