#include "Crypto/Configuration/Configuration.hpp"

#include <gtest/gtest.h>

#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

namespace Crypto {
namespace {

TEST(CryptoConfiguration, RefusesExternalConfigurationWithoutProvider) {
  viz::smart_ptr<Configuration> c = Configuration::create(viz::allocator::global_allocator());
  ASSERT_TRUE(c.is_valid());
  c->setTargetPrincipalName("db.example");
  EXPECT_STREQ("db.example", c->getTargetPrincipalName().c_str());
  for (const char* provider : {static_cast<const char*>(nullptr), "commoncrypto"}) {
    try {
      c->setNewExternalConfiguration(provider, nullptr, nullptr);
      ADD_FAILURE() << "accepted";
    } catch (viz::exception& e) {
      EXPECT_EQ(300001, e.error_no());
      e.mark_processed();
    }
  }
}

}  // namespace
}  // namespace Crypto
