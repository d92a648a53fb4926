#include "Authentication/Catalog/AbstractCatalogInfo.hpp"

#include <gtest/gtest.h>

#include "testsupport/Authentication/FakeHooks.hpp"

namespace Authentication {
namespace {

using testing::FakeCatalog;
using testing::hookAlloc;

TEST(Hooks, CatalogInstallReinstallAndReset) {
  EXPECT_EQ(nullptr, Catalog::AbstractCatalogInfo::getInstance());
  FakeCatalog* first = new (hookAlloc().allocate(sizeof(FakeCatalog))) FakeCatalog();
  Catalog::AbstractCatalogInfo::setCatalogInfoHandle(first, hookAlloc());
  first->users.insert("ALIVE");
  // The same instance again stays installed and alive (ASan would see a
  // use after free below otherwise).
  Catalog::AbstractCatalogInfo::setCatalogInfoHandle(first, hookAlloc());
  EXPECT_EQ(first, Catalog::AbstractCatalogInfo::getInstance());
  EXPECT_TRUE(first->isUserValid(viz::string("alive", hookAlloc())));
  // A different one replaces (and destroys) the first.
  FakeCatalog* second = new (hookAlloc().allocate(sizeof(FakeCatalog))) FakeCatalog();
  Catalog::AbstractCatalogInfo::setCatalogInfoHandle(second, hookAlloc());
  EXPECT_EQ(second, Catalog::AbstractCatalogInfo::getInstance());
  Catalog::AbstractCatalogInfo::resetCatalogInfoHandle();
  EXPECT_EQ(nullptr, Catalog::AbstractCatalogInfo::getInstance());
}

TEST(Hooks, NothingInstalledByDefault) {
  EXPECT_EQ(nullptr, SAML::getAuthenticator());
  EXPECT_EQ(nullptr, ZemLogon::AbstractZemLogonManager::getZemLogonManager());
  // The one provider built in is made on request.
  Crypto::Provider::Provider* provider = Crypto::Provider::Provider::getInstance();
  ASSERT_NE(nullptr, provider);
  EXPECT_EQ(Crypto::Provider::TypeOpenSSL, provider->getType());
  {
    testing::ScopedZemLogonManager zem;
    EXPECT_NE(nullptr, ZemLogon::AbstractZemLogonManager::getZemLogonManager());
  }
  EXPECT_EQ(nullptr, ZemLogon::AbstractZemLogonManager::getZemLogonManager());
}

}  // namespace
}  // namespace Authentication
