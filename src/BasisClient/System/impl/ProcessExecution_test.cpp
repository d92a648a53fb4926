#include "BasisClient/System/ProcessExecution.hpp"

#include <errno.h>

#include <type_traits>

#include <gtest/gtest.h>

namespace System {
namespace Process {
namespace {

static_assert(!std::is_copy_constructible<ForkGuard>::value, "a guard is tied to its scope");
static_assert(!std::is_copy_assignable<ForkGuard>::value, "a guard is tied to its scope");

TEST(ForkGuard, ChangesNothing) {
  errno = 1234;
  {
    ForkGuard guard;
    EXPECT_EQ(1234, errno);
  }
  EXPECT_EQ(1234, errno);
}

}  // namespace
}  // namespace Process
}  // namespace System
