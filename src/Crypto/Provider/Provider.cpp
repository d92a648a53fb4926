#include "Crypto/Provider/Provider.hpp"

#include <atomic>

namespace Crypto {
namespace Provider {

namespace {

std::atomic<Provider*> s_Default{nullptr};

}  // namespace

Provider::~Provider() {}

Provider* Provider::getInstance() { return s_Default.load(std::memory_order_acquire); }

void Provider::setInstance(Provider* provider) {
  s_Default.store(provider, std::memory_order_release);
}

}  // namespace Provider
}  // namespace Crypto
