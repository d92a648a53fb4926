/*
 * Tests the environment as source of the configuration by starting its own binary a second time.
 * The parent prepares a directory and the variables, the child does the checks, and the exit
 * status carries the child's result back.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/SecureStore/impl/vystqwdl_test_support.hpp"

namespace vystqwdl_test {
namespace {

// The configuration from the environment, in a process of its own: once an
// explicit configuration is set, the environment is never read again.
TEST(StoreEnvironment, ConfigurationFromTheEnvironment) {
  if (std::getenv("VYSTQWDL_ENVIRONMENT_CHILD") == nullptr) {
    char self[4096];
    // readlink adds no terminator, so one byte is kept free for it.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    char tmpl[] = "/tmp/vystqwdl-env-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    const std::string dir = tmpl;
    const std::string cmd = "VYSTQWDL_ENVIRONMENT_CHILD=1 ZEMSYSTEMNAME=ABC VYST_QWDL_DATAPATH='" + dir +
                            "' VYST_QWDL_KEYPATH='" + dir + "' '" + self +
                            "' --gtest_filter=StoreEnvironment.* >/dev/null 2>&1";
    EXPECT_EQ(0, std::system(cmd.c_str()));
    // A filter matching no test would also exit with 0; this file proves that the child stored its
    // record.
    EXPECT_TRUE(fileExists(dir + "/QWDL_ABC.DAT"));
    EXPECT_EQ(0, std::system(("rm -rf '" + dir + "'").c_str()));
    return;
  }
  ASSERT_EQ(0, StoreTest::put("ZYR/ENV", "1"));
  std::string text;
  // Copied, because setenv may invalidate the pointer from getenv.
  const std::string system = std::getenv("ZEMSYSTEMNAME");
  ::setenv("ZEMSYSTEMNAME", "", 1);
  EXPECT_EQ(-2, StoreTest::put("ZYR/ENV", "2", true, &text));
  EXPECT_NE(std::string::npos, text.find("all three environment parameters ZEMSYSTEMNAME, VYST_QWDL_DATAPATH and "
                                         "VYST_QWDL_KEYPATH must exist"));
  ::setenv("ZEMSYSTEMNAME", system.c_str(), 1);
  // The name is valid again here, so the next failure comes from the switch alone.
  vystqwdl_disableEnvironmentEvaluation();
  EXPECT_EQ(-2, StoreTest::put("ZYR/ENV", "2", true, &text));
  EXPECT_NE(std::string::npos, text.find("Not all configuration data (systemname, datapath, keypath) could be determined"));
}

}  // namespace
}  // namespace vystqwdl_test
