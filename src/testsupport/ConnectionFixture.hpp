#pragma once
// A connection of an environment over the fake runtime, with a counting
// allocator, for tests of connection-bound code. The connection goes back
// to its environment when the fixture ends. Header-only; for tests only.

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/FakeRuntime.hpp"

namespace TROBIX {
namespace testsupport {

class ConnectionFixture : public ::testing::Test {
 protected:
  ConnectionFixture() : connection(environment.getConnection(allocator)) {}
  ~ConnectionFixture() override { environment.releaseConnection(connection); }

  viz::testing::BlockCountingAllocator allocator;
  FakeRuntime runtime{allocator};
  Environment environment{&runtime};
  Connection* connection;
};

}  // namespace testsupport
}  // namespace TROBIX
