/*
 * Tests creation on first use, replacement and concurrent access of the process-wide
 * configuration. The tests share one slot, so the fixture empties it before and after each of
 * them; otherwise a value set by one test would show up in the next. Objects are told apart by
 * address and by their cookie validity time.
 */
#include "Authentication/Configuration/DefaultConfiguration.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "viz/base/allocator.hpp"

namespace Authentication {
namespace {

using Handle = viz::smartptr_handle<DefaultConfiguration>;

// Each test starts from "no configuration yet" and leaves it so.
class Configuration : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    // setConfiguration takes a non-const reference, so it needs a named handle; a temporary would
    // not bind.
    Handle none;
    DefaultConfiguration::setConfiguration(none);
  }
};

TEST_F(Configuration, DefaultsOnFirstUseAndTheSameObjectAfterwards) {
  Handle first = DefaultConfiguration::getConfiguration();
  ASSERT_TRUE(first.is_valid());
  EXPECT_EQ(180u, first->getCookieValidityTime());
  EXPECT_TRUE(first->getUseSessionCookieForKerberos());
  EXPECT_EQ(DefaultConfiguration::Assertion, first->getZemLogonCreation());
  EXPECT_TRUE(first->getZemLogonTrustStoreName().empty());
  EXPECT_FALSE(first->getZemLogonDoesTrace());
  EXPECT_FALSE(first->getZemLogonEnabledForNewUsers());
  EXPECT_EQ(5u, first->getLastSuccessfulConnectUpdateInterval());
  Handle second = DefaultConfiguration::getConfiguration();
  EXPECT_EQ(first.get(), second.get());
  EXPECT_STREQ("session_cookie_validity_time", DefaultConfiguration::cSessionCookieValidityTime);
  EXPECT_STREQ("ZemLogonTicketTrustStore", DefaultConfiguration::cZemLogonTrustStoreNameIniStr);
}

TEST_F(Configuration, SetReplacesAndAnEmptyHandleGivesFreshDefaults) {
  Handle original = DefaultConfiguration::getConfiguration();
  // 7 marks this object, so the later check can tell it from the replacement with 42 and from a
  // fresh default with 180.
  original->setCookieValidityTime(7);
  viz::allocator& alloc = viz::allocator::global_allocator();
  Handle other;
  new (other, alloc, sizeof(DefaultConfiguration)) DefaultConfiguration(alloc);
  other->setCookieValidityTime(42);
  DefaultConfiguration::setConfiguration(other);
  EXPECT_EQ(other.get(), DefaultConfiguration::getConfiguration().get());
  // The replaced object lives on for its holders.
  EXPECT_EQ(7u, original->getCookieValidityTime());

  Handle none;
  DefaultConfiguration::setConfiguration(none);
  Handle fresh = DefaultConfiguration::getConfiguration();
  ASSERT_TRUE(fresh.is_valid());
  // other still holds its object here, so that address cannot have been reused and different
  // pointers do mean different objects.
  EXPECT_NE(other.get(), fresh.get());
  EXPECT_EQ(180u, fresh->getCookieValidityTime());
}

TEST_F(Configuration, ConcurrentGetAndSet) {
  viz::allocator& alloc = viz::allocator::global_allocator();
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &alloc, &failed] {
      for (int i = 0; i < 200; ++i) {
        // About a third of the rounds replace the object, shifted by thread: thread 0 does so at i
        // = 0, 3, 6 and thread 1 at i = 2, 5, 8, while the other rounds read.
        if ((i + t) % 3 == 0) {
          Handle mine;
          new (mine, alloc, sizeof(DefaultConfiguration)) DefaultConfiguration(alloc);
          // The same value as the default, so a reader must see 180 whether its object came from
          // here or was created by getConfiguration.
          mine->setCookieValidityTime(180);
          DefaultConfiguration::setConfiguration(mine);
        } else {
          Handle h = DefaultConfiguration::getConfiguration();
          if (!h.is_valid() || h->getCookieValidityTime() != 180) failed = true;
          // Several threads may hold the same object and store at once; the setting is atomic, so
          // this needs no lock.
          h->setUseSessionCookieForKerberos(true);
        }
      }
    });
  }
  // The threads use failed and alloc by reference, so they must end before the result is read and
  // these locals go away.
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(failed.load());
}

}  // namespace
}  // namespace Authentication
