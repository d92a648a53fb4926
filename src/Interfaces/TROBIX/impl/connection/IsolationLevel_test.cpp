#include "Interfaces/TROBIX/impl/connection/IsolationLevel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace TROBIX {
namespace {

TEST(IsolationLevelTest, EachLevelHasItsStatement) {
  struct Case {
    std::int32_t level;
    const char* statement;
  };
  const Case cases[] = {
      {0, "SET TRANSACTION ISOLATION LEVEL READ COMMITTED"},
      {1, "SET TRANSACTION ISOLATION LEVEL READ COMMITTED"},
      {2, "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"},
      {3, "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"},
  };
  for (const Case& c : cases) {
    char statement[64];
    IsolationLevel::statementFor(c.level, statement);
    EXPECT_STREQ(c.statement, statement) << c.level;
  }
  // The trace names a level beyond the known ones as the default.
  for (const std::int32_t unknown : {-1, 4, 1000}) EXPECT_STREQ("READ COMMITTED", IsolationLevel::nameOf(unknown));
}

TEST(IsolationLevelTest, ANewConnectionRunsAtTheDefaultWithNothingAnnounced) {
  IsolationLevel isolation;
  EXPECT_EQ(1, isolation.current());
  EXPECT_EQ(-1, isolation.announcedLevel());
  EXPECT_EQ(-1, isolation.takeAnnounced().level);
}

// The later of two announcements wins, with its own session; taking it
// leaves nothing waiting.
TEST(IsolationLevelTest, AnAnnouncementIsTakenOnce) {
  IsolationLevel isolation;
  isolation.announce(2, 5);
  isolation.announce(3, 7);
  EXPECT_EQ(3, isolation.announcedLevel());
  const IsolationLevel::Announced taken = isolation.takeAnnounced();
  EXPECT_EQ(3, taken.level);
  EXPECT_EQ(7, taken.session);
  EXPECT_FALSE(isolation.isOutdated(taken));
  EXPECT_EQ(-1, isolation.takeAnnounced().level);
  EXPECT_EQ(1, isolation.current());  // announcing sets nothing
}

// A level the application sets makes every earlier announcement outdated,
// the one taken out already included; a later announcement is not.
TEST(IsolationLevelTest, TheApplicationsLevelSupersedesEarlierAnnouncements) {
  IsolationLevel isolation;
  isolation.announce(2, 5);
  const IsolationLevel::Announced takenBefore = isolation.takeAnnounced();
  isolation.announce(3, 5);
  isolation.supersedeAnnounced();
  EXPECT_TRUE(isolation.isOutdated(takenBefore));
  EXPECT_TRUE(isolation.isOutdated(isolation.takeAnnounced()));
  isolation.announce(0, 6);
  EXPECT_FALSE(isolation.isOutdated(isolation.takeAnnounced()));
}

// A level and its session change together: a thread taking announcements
// while another makes them never sees the level of one with the session
// of another.
TEST(IsolationLevelTest, ALevelIsNeverTakenWithAnotherAnnouncementsSession) {
  IsolationLevel isolation;
  constexpr std::int32_t kLast = 2000;
  std::atomic<bool> announced{false};
  std::thread announcer([&] {
    for (std::int32_t i = 1; i <= kLast; ++i) isolation.announce(i, i);
    announced.store(true);
  });
  std::int32_t seen = 0;
  bool matched = true;
  const auto check = [&](const IsolationLevel::Announced& taken) {
    if (taken.level < 0) return;
    matched = matched && taken.session == taken.level && taken.level > seen;
    seen = taken.level;
  };
  while (!announced.load()) check(isolation.takeAnnounced());
  announcer.join();
  // The last announcement may have come after the last take.
  check(isolation.takeAnnounced());
  EXPECT_TRUE(matched);
  EXPECT_EQ(kLast, seen);
}

}  // namespace
}  // namespace TROBIX
