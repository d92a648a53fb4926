/*
 * Measures a path by how far the allocator's running count moves, then arms its failure counter
 * with 1, 2 and so on. Live blocks are compared with the number at entry, so blocks the caller
 * already holds do not disturb the check.
 */
#include "testsupport/AllocationFailures.hpp"

#include <gtest/gtest.h>

#include "viz/base/new.hpp"

namespace testsupport {

namespace {

// Runs the attempt; a bad_alloc leaving it is its failure report.
bool runAttempt(const std::function<bool()>& attempt) {
  try {
    return attempt();
  } catch (const viz::bad_alloc& e) {
    e.mark_processed();
    return false;
  }
}

}  // namespace

long stepAllocationFailures(viz::testing::BlockCountingAllocator& alloc,
                            const std::function<bool()>& attempt) {
  const long live = alloc.liveBlocks();
  const long before = alloc.allocations();
  EXPECT_TRUE(runAttempt(attempt)) << "the path fails without an injected failure";
  EXPECT_EQ(live, alloc.liveBlocks()) << "blocks left live without an injected failure";
  const long count = alloc.allocations() - before;
  for (long step = 1; step <= count; ++step) {
    alloc.setMalfunctionStartCounter(static_cast<std::uint32_t>(step));
    // The answer is ignored, since falling back and reporting failure are both allowed.
    runAttempt(attempt);
    // Disarmed before the check, so a counter that did not fire cannot hit later allocations.
    alloc.setMalfunctionStartCounter(0);
    EXPECT_EQ(live, alloc.liveBlocks()) << "blocks left live with allocation " << step << " failing";
  }
  return count;
}

}  // namespace testsupport
