/*
 * Checks the catalog's holder counting from outside: category data are acquired, the returned
 * pointers compared, and the holder and entry counts read before and after the releases. Other
 * tests in the process may hold data for good, so entry counts are compared with a number taken at
 * the start of a test. An acquisition rewrites the name pointer handed to it, so each call gets a
 * variable of its own. Successful acquisitions are paired with releases, which brings the counts
 * back for the tests that follow.
 */
#include "viz/base/impl/locale/locale_catalog.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "viz/base/impl/locale/locale_named_test_support.hpp"

namespace viz {
namespace {

using testing_locale::namedLocaleAvailable;
using testing_locale::ScopedEnv;

TEST(LocaleCatalog, AcquisitionsShareDataAndTheLastReleaseFreesThem) {
  // A name no locale of the other tests holds.
  ASSERT_TRUE(namedLocaleAvailable("zh_TW.BIG5"));
  const size_t entries = impl::catalogEntries(impl::kCatalogNumeric);
  char buf[256];
  // Starts at -1 so that the 0 expected below must have been written by the acquisition.
  int err = -1;
  const char* name = "zh_TW.BIG5";
  VizLocale_numeric* a = impl::acquireNumeric(name, buf, nullptr, &err);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(0, err);
  const char* again = "zh_TW.BIG5";
  VizLocale_numeric* b = impl::acquireNumeric(again, buf, nullptr, &err);
  EXPECT_EQ(a, b);
  EXPECT_EQ(2u, impl::catalogHolders(impl::kCatalogNumeric, "zh_TW.BIG5"));
  // Two acquisitions of one name make one entry with two holders, so the entry count rises by 1,
  // not 2.
  EXPECT_EQ(entries + 1, impl::catalogEntries(impl::kCatalogNumeric));
  impl::releaseNumeric(a);
  EXPECT_EQ(1u, impl::catalogHolders(impl::kCatalogNumeric, "zh_TW.BIG5"));
  EXPECT_EQ('.', VizLocale_decimal_point(b));  // still alive
  impl::releaseNumeric(b);
  EXPECT_EQ(0u, impl::catalogHolders(impl::kCatalogNumeric, "zh_TW.BIG5"));
  EXPECT_EQ(entries, impl::catalogEntries(impl::kCatalogNumeric));
}

TEST(LocaleCatalog, DataTheLibraryNamesOtherwiseAreStillFreed) {
  // The C library calls the data of "POSIX" "C"; they are released under
  // the name they were acquired with.
  const size_t entries = impl::catalogEntries(impl::kCatalogCollate);
  char buf[256];
  int err = 0;
  const char* n1 = "POSIX";
  const char* n2 = "POSIX";
  VizLocale_collate* a = impl::acquireCollate(n1, buf, nullptr, &err);
  VizLocale_collate* b = impl::acquireCollate(n2, buf, nullptr, &err);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, b);
  EXPECT_STREQ("C", VizLocale_collate_name(a));
  EXPECT_EQ(2u, impl::catalogHolders(impl::kCatalogCollate, "POSIX"));
  impl::releaseCollate(a);
  impl::releaseCollate(b);
  EXPECT_EQ(0u, impl::catalogHolders(impl::kCatalogCollate, "POSIX"));
  EXPECT_EQ(entries, impl::catalogEntries(impl::kCatalogCollate));
}

TEST(LocaleCatalog, RefusedNamesLeaveNoEntry) {
  const size_t entries = impl::catalogEntries(impl::kCatalogTime);
  char buf[256];
  int err = 0;
  const char* unknown = "xx_NOWHERE.nonsense";
  EXPECT_EQ(nullptr, impl::acquireTime(unknown, buf, nullptr, &err));
  EXPECT_EQ(2, err);
  EXPECT_EQ(0u, impl::catalogHolders(impl::kCatalogTime, "xx_NOWHERE.nonsense"));
  EXPECT_EQ(entries, impl::catalogEntries(impl::kCatalogTime));
  // A composite name without the category: null with error value 0.
  const char* composite = "LC_CTYPE=C;LC_COLLATE=C";
  // The refusal above left 2 here; after the reset, the 0 can only come from this call.
  err = -1;
  EXPECT_EQ(nullptr, impl::acquireTime(composite, buf, nullptr, &err));
  EXPECT_EQ(0, err);
  // The name is rewritten to null too, as the composite text has no entry for the time category.
  EXPECT_EQ(nullptr, composite);
}

TEST(LocaleCatalog, EmptyNameTakesTheDefaultOrC) {
  // With all three variables unset there is no default to take, so the empty name ends at "C".
  // Null data leave the child with exit code 2, which fails the test because the macro expects 0.
  VIZ_IN_CHILD_PROCESS(
      ScopedEnv all("LC_ALL", nullptr); ScopedEnv num("LC_NUMERIC", nullptr);
      ScopedEnv lang("LANG", nullptr); char buf[256]; int err = 0; const char* name = "";
      VizLocale_numeric* data = impl::acquireNumeric(name, buf, nullptr, &err);
      if (data == nullptr) std::exit(2); EXPECT_STREQ("C", name);
      EXPECT_EQ(1u, impl::catalogHolders(impl::kCatalogNumeric, "C")); impl::releaseNumeric(data);
      EXPECT_EQ(0u, impl::catalogHolders(impl::kCatalogNumeric, "C")););
}

TEST(LocaleCatalog, CodecvtOfCIsAToken) {
  char buf[256];
  int err = 0;
  const char* name = "C";
  VizLocale_codecvt* token = impl::acquireCodecvt(name, buf, nullptr, &err);
  // The token is not null and goes through the normal release, yet no holder remains under "C"
  // afterwards.
  EXPECT_NE(nullptr, token);
  impl::releaseCodecvt(token);
  EXPECT_EQ(0u, impl::catalogHolders(impl::kCatalogCodecvt, "C"));
  const char* other = "de_DE.UTF-8";
  EXPECT_EQ(nullptr, impl::acquireCodecvt(other, buf, nullptr, &err));
  EXPECT_EQ(3, err);
}

TEST(LocaleCatalog, ConcurrentAcquisitionsCountEveryHolder) {
  const char* const names[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "en_US.ISO-8859-1"};
  for (const char* n : names) ASSERT_TRUE(namedLocaleAvailable(n));
  const int kThreads = 8;
  const int kRounds = 20;
  // Locales built by other tests hold data of these names for good.
  size_t before[3];
  // Counts the names that have no holder yet. If one of the three is already held, fresh is 2 and
  // the threads add only two entries.
  size_t fresh = 0;
  for (int i = 0; i < 3; ++i) {
    before[i] = impl::catalogHolders(impl::kCatalogMonetary, names[i]);
    if (before[i] == 0) ++fresh;
  }
  const size_t entries = impl::catalogEntries(impl::kCatalogMonetary);
  // Sized before the threads start, and thread t touches only held[t], so the vectors need no
  // lock.
  std::vector<std::vector<VizLocale_monetary*>> held(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      char buf[256];
      int err = 0;
      for (int r = 0; r < kRounds; ++r) {
        for (const char* n : names) {
          const char* name = n;
          held[t].push_back(impl::acquireMonetary(name, buf, nullptr, &err));
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int i = 0; i < 3; ++i) {
    // Each name gains 8 * 20 = 160 holders; a lost update in the count would show here as a
    // smaller number.
    EXPECT_EQ(before[i] + kThreads * kRounds,
              impl::catalogHolders(impl::kCatalogMonetary, names[i]))
        << names[i];
  }
  EXPECT_EQ(entries + fresh, impl::catalogEntries(impl::kCatalogMonetary));
  // The joined thread objects are dropped so that the vector can take the releasing threads.
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (VizLocale_monetary* d : held[t]) impl::releaseMonetary(d);
    });
  }
  for (std::thread& th : threads) th.join();
  // Only the names that were fresh lose their entries, since the others still have their earlier
  // holders.
  EXPECT_EQ(entries, impl::catalogEntries(impl::kCatalogMonetary));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(before[i], impl::catalogHolders(impl::kCatalogMonetary, names[i]));
  }
}

}  // namespace
}  // namespace viz
