/*
 * Gives the abstract manager its out-of-line destructor and an accessor that returns its static
 * slot by reference.
 */
#include "Crypto/CertAdm/PSEStore.hpp"

#include "Crypto/Common/StaticSlot.hpp"

namespace Crypto {
namespace CertAdm {

AbstractPSEStoreManager::~AbstractPSEStoreManager() = default;

viz::smart_ptr<AbstractPSEStoreManager>& AbstractPSEStoreManager::getInstance() {
  return emptyStaticSlot<AbstractPSEStoreManager>();
}

}  // namespace CertAdm
}  // namespace Crypto
