#pragma once
// Steps allocation failure through a path. A first run without failure
// counts the allocations the path makes from `alloc` (it must succeed);
// then `attempt` runs once with the first of them failing, once with the
// second, and so on. Each run must end in the path's documented way:
// `attempt` answers true when the path succeeded anyway (it may fall back),
// false when it reported the failure itself; a viz::bad_alloc leaving it
// counts as reported. After every run no block of `alloc` may be left live
// (and the address sanitizer sees any other leak). Answers the number of
// allocations stepped; gtest failures name the step.

#include <functional>

#include "testsupport/BlockCountingAllocator.hpp"

namespace testsupport {

long stepAllocationFailures(viz::testing::BlockCountingAllocator& alloc,
                            const std::function<bool()>& attempt);

}  // namespace testsupport
