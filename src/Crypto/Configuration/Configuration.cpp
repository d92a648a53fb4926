#include "Crypto/Configuration/Configuration.hpp"

#include "viz/base/allocator.hpp"
#include "viz/base/error_code.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {

viz::smart_ptr<Configuration> Configuration::create(viz::allocator& allocator) {
  viz::smart_ptr<Configuration> configuration;
  new (configuration, allocator) Configuration(allocator);
  return configuration;
}

Configuration::Configuration(viz::allocator& allocator) : m_targetName(allocator) {}

void Configuration::setNewExternalConfiguration(const char* provider, const char*, const char*) {
  viz::runtime_error e(__FILE__, __LINE__, Crypto__ErrorSSLConfiguration());
  e << viz::msgarg_text("ErrorText", provider != nullptr ? "the crypto provider cannot be loaded"
                                                         : "no crypto provider is available");
  viz::tThrow(e);
}

void Configuration::setTargetPrincipalName(const char* name) { m_targetName.assign(name != nullptr ? name : ""); }

}  // namespace Crypto
