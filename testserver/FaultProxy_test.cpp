// The fault proxy's plan: a seed replays, and stays inside its bounds.
#include "FaultProxy.hpp"

#include <gtest/gtest.h>

#include <set>

namespace TestServer {
namespace {

TEST(FaultProxyPlan, ASeedReplaysAndStaysInsideItsBounds) {
  FaultProxy::Options options;
  options.kinds = {FaultProxy::Damage::Double, FaultProxy::Damage::FlipHeaderByte, FaultProxy::Damage::Cut};
  options.firstReply = 3;
  options.lastReply = 9;
  std::set<std::size_t> replies;
  std::set<FaultProxy::Damage> damages;
  for (std::uint64_t seed = 1; seed <= 50; ++seed) {
    options.seed = seed;
    const FaultProxy first(1, options);
    const FaultProxy again(1, options);
    for (std::size_t session = 0; session < 4; ++session) {
      const FaultProxy::Applied plan = first.planFor(session);
      const FaultProxy::Applied replay = again.planFor(session);
      EXPECT_EQ(session, plan.session);
      EXPECT_EQ(plan.reply, replay.reply);
      EXPECT_EQ(plan.damage, replay.damage);
      EXPECT_GE(plan.reply, 3u);
      EXPECT_LE(plan.reply, 9u);
      replies.insert(plan.reply);
      damages.insert(plan.damage);
    }
  }
  // Over 200 plans every reply of the range and every kind comes up.
  EXPECT_EQ(7u, replies.size());
  EXPECT_EQ(3u, damages.size());
}

}  // namespace
}  // namespace TestServer
