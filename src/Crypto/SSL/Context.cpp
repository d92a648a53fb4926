/*
 * Keeps the state shared by TLS contexts and maps each provider to the function that constructs
 * its context. The map is a four-slot atomic table indexed by the provider's numeric value.
 * setContextMaker must fill an empty slot before getContextMaker can return a maker for it.
 */
#include "Crypto/SSL/Context.hpp"

#include <atomic>

#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/SSL/Ambrelcipher/Context.hpp"
#include "Crypto/SSL/ContextFactory.hpp"
#include "Crypto/SSL/OpenSSL/Context.hpp"
#include "Crypto/SSL/ZemCrypto/Context.hpp"

namespace Crypto {
namespace SSL {

namespace {
// The libraries bound at run time have their contexts from the start; the
// others join through setContextMaker.
std::atomic<ContextMaker> s_Makers[4] = {
    {&ZemCrypto::Context::make}, {nullptr}, {&OpenSSL::Context::make}, {&Ambrelcipher::Context::make}};
}  // namespace

const char* convertContextTypeToString(ContextType type) {
  switch (type) {
    case EXTERNAL:
      return "EXTERNAL";
    case INTERNAL:
      return "INTERNAL";
    case SMART_DATA_ACCESS:
      // This text differs from the enumerator's name, and the engine tests expect it exactly.
      return "SYSTEMPKI";
  }
  // Reached by values outside the enumerators, such as a cast 7.
  return "INVALID";
}

Context::Context(const ConfigurationHndl& configuration, ContextType type, viz::allocator& allocator)
    : viz::allocated_refcounted(allocator), m_hConfiguration(configuration), m_ContextType(type) {}

Context::~Context() = default;

ConfigurationHndl Context::getConfiguration() const { return m_hConfiguration; }

bool ContextHelper::certificateVerificationRequired(const Configuration& configuration, ContextType type) {
  return type == EXTERNAL ? configuration.externalCertificateVerificationRequired()
                          : configuration.internalCertificateVerificationrequired();
}

void setContextMaker(Provider::Type provider, ContextMaker maker) {
  const unsigned index = static_cast<unsigned>(provider);
  // An index of 4 or more is dropped silently. The release store pairs with the acquire load in
  // getContextMaker, so a thread that sees the pointer also sees what was written before it was
  // installed.
  if (index < 4) s_Makers[index].store(maker, std::memory_order_release);
}

ContextMaker getContextMaker(Provider::Type provider) {
  const unsigned index = static_cast<unsigned>(provider);
  // Null means either an empty slot or an out-of-range provider, so test the result before calling
  // it.
  return index < 4 ? s_Makers[index].load(std::memory_order_acquire) : nullptr;
}

}  // namespace SSL
}  // namespace Crypto
