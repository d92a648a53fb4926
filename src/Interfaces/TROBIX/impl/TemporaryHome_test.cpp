// Every test of this executable runs with a home directory of its own: the
// client runtime reads the user configuration when it is created, and no
// test may read or write the configuration of whoever runs it.
#include <memory>

#include <gtest/gtest.h>

#include "testsupport/TemporaryHome.hpp"

namespace {

class TemporaryHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { m_home.reset(new TROBIX::testsupport::TemporaryHome); }
  void TearDown() override { m_home.reset(); }

 private:
  std::unique_ptr<TROBIX::testsupport::TemporaryHome> m_home;
};

::testing::Environment* const g_home = ::testing::AddGlobalTestEnvironment(new TemporaryHomeEnvironment);

}  // namespace
