#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/SecureStore/impl/vystqwdl_test_support.hpp"

// Fails the n-th following allocation through operator new on this thread
// (0: none), for FailedAllocationNeverLeavesThePublicFunctions; every other
// allocation passes through. It replaces operator new for the whole test
// executable, so it stands in this one file only.
thread_local int g_failNewIn = 0;

void* operator new(std::size_t n) {
  if (g_failNewIn > 0 && --g_failNewIn == 0) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace vystqwdl_test {
namespace {

TEST(StoreEngine, CharacterCopies) {
  char out[4];
  Tesk_UcnToA7n(out, "a\xC3\xA4z", 4);
  EXPECT_EQ(std::string("a##z"), std::string(out, 4));
  unsigned char buffer[3];
  unsigned char* o = buffer;
  const unsigned char in[] = {1, 2, 3, 4};
  const unsigned char* i = in;
  std::size_t non7 = 9;
  EXPECT_EQ(32, VystQwdlUcnToUtf8n(&o, buffer + 3, &i, in + 4, 0, &non7));
  EXPECT_EQ(0u, non7);
  o = buffer;
  i = in;
  EXPECT_EQ(0, VystQwdlUtf8nToUcn(&o, buffer + 3, &i, in + 3, 0, nullptr));
  EXPECT_EQ(3, buffer[2]);
}

// Threads of one process that forget the runtime's lock still find the
// engine's state consistent: every operation runs under the engine mutex.
TEST_F(StoreTest, ThreadsShareTheEngine) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      const std::string key = "ZYR/T" + std::to_string(t);
      for (int round = 0; round < 20; ++round) {
        const std::string value = std::to_string(round);
        int rc;
        while ((rc = put(key.c_str(), value.c_str())) == 3) std::this_thread::yield();
        const ReadResult r = get(key.c_str());
        if (rc != 0 || r.rc != 0 || r.value != value) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
}

// A failed allocation inside a public function never leaves it as an
// exception (a C caller cannot take one): the configuration stays as it was.
TEST_F(StoreTest, FailedAllocationNeverLeavesThePublicFunctions) {
  const std::string longPath = m_dir + "/" + std::string(200, 'p');
  for (int at = 1; at <= 3; ++at) {
    SCOPED_TRACE(at);
    g_failNewIn = at;
    EXPECT_NO_THROW(Tesk_VystQwdlSetConfiguration("ZYRLONGSYSTEMNAMEOVERTHESHORTBUFFER", longPath.c_str(),
                                                  longPath.c_str()));
    g_failNewIn = 0;
    // Still the store of this test.
    ASSERT_EQ(0, put("ZYR/A", "1"));
    EXPECT_TRUE(fileExists(data()));
    EXPECT_EQ("1", get("ZYR/A").value);
  }
}

int throwAtAppend(const char* step, const char*) {
  if (std::strcmp(step, "append") == 0) throw std::bad_alloc();
  return 0;
}
int throwAtKeyFile(const char* step, const char*) {
  if (std::strcmp(step, "keyfile") == 0) throw std::runtime_error("injected");
  return 0;
}

// An exception inside the locked section ends as the operation's result, and
// the lock is gone: the next write succeeds.
TEST_F(StoreTest, ExceptionInLockedSectionReleasesLock) {
  ASSERT_EQ(0, put("ZYR/A", "1"));
  vystqwdl_setFileStepHook(&throwAtAppend);
  std::string text;
  EXPECT_EQ(VYST_QWDL_RC_LOW_MEMORY, put("ZYR/A", "2", true, &text));
  vystqwdl_setFileStepHook(nullptr);
  EXPECT_FALSE(fileExists(lockFile()));
  EXPECT_EQ(0, put("ZYR/B", "3"));
  EXPECT_EQ("1", get("ZYR/A").value);

  Bytes newKey(24, 7);
  vystqwdl_setFileStepHook(&throwAtKeyFile);
  VystQwdlConvertAPI* c = VystQwdlConvertAPIGet();
  ASSERT_NE(nullptr, c);
  c->in_pNewKey = newKey.data();
  VystQwdlConvert(c);
  EXPECT_EQ(VYST_QWDL_RC_SEE_TRACE_FILE, c->out_pProcessingInfo->rc);
  ASSERT_NE(nullptr, c->out_pProcessingInfo->pErrorText);
  EXPECT_NE(nullptr, std::strstr(c->out_pProcessingInfo->pErrorText, "injected"));
  VystQwdlConvertAPIRelease(c);
  vystqwdl_setFileStepHook(nullptr);
  EXPECT_FALSE(fileExists(lockFile()));
  EXPECT_EQ(0, put("ZYR/C", "4"));
}

}  // namespace
}  // namespace vystqwdl_test
