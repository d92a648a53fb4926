/*
 * Checks the per-thread C library replacements along two routes. The scripted tests swap entries
 * of the global call table for fakes, call the replacement on a new thread so that it starts with
 * no buffer, and compare the buffer lengths the fake was given. The other tests use the real C
 * library and compare results and addresses between threads or between functions. The fakes' state
 * is static and unlocked, so a scripted test must make its calls from one thread at a time.
 */
#include "kardo/src/krn/thr/thrtsd.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kardo/src/krn/thr/thr.h"
#include "kardo/src/krn/thr/thrtsdi.h"

namespace {

// Runs f on a new thread, which starts without a per-thread block.
template <typename F>
void onFreshThread(F f) {
  // The join comes before the return, so f may capture the caller's locals by reference, and the
  // thread's key destructors have run by then.
  std::thread t(f);
  t.join();
}

// Puts the real C library calls back when a test ends.
class ScriptedLibc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(THR_ERR_OK, ThrIProcInit());
    saved_ = thr_r_calls;
    lengths_.clear();
    need_ = 0;
    reallocs_left_ = -1;
  }
  void TearDown() override { thr_r_calls = saved_; }

  // The fakes record each buffer length they are given and fail with ERANGE
  // below need_ bytes (need_ 0: never succeed).
  static int fakeGetpwuid(uid_t, struct passwd* pwd, char* buf, size_t len,
                          struct passwd** result) {
    // The length is recorded before the outcome is decided, so refused attempts show up in the
    // list too.
    lengths_.push_back(len);
    *result = nullptr;
    if (need_ == 0 || len < need_) return ERANGE;
    memset(buf, 'x', need_);  // the whole buffer that was promised
    snprintf(buf, len, "fakeuser");
    memset(pwd, 0, sizeof *pwd);
    // The name points into the caller's buffer, as with the real getpwuid_r, so the entry lives
    // only as long as that buffer.
    pwd->pw_name = buf;
    *result = pwd;
    return 0;
  }
  // Answers ERANGE to the first recorded call and afterwards 0 with a null result, which is how
  // getpwuid_r says that there is no such entry. lengths_ must be empty at the start, since its
  // size tells the calls apart.
  static int notFound(uid_t, struct passwd*, char*, size_t len, struct passwd** result) {
    lengths_.push_back(len);
    *result = nullptr;
    return lengths_.size() == 1 ? ERANGE : 0;
  }
  static int fakeGetlogin(char* buf, size_t len) {
    lengths_.push_back(len);
    if (need_ == 0 || len < need_) return ERANGE;
    snprintf(buf, len, "login");
    return 0;
  }
  // The descriptor plays no part; recording and length rule are those of fakeGetlogin.
  static int fakeTtyname(int, char* buf, size_t len) { return fakeGetlogin(buf, len); }
  // Gives out reallocs_left_ more allocations, then fails (-1: never fails).
  static void* countedRealloc(void* p, size_t n) {
    if (reallocs_left_ == 0) return nullptr;
    // A positive count falls by one with each grant until it reaches 0 and refuses; -1 passes both
    // tests and stays as it is.
    if (reallocs_left_ > 0) --reallocs_left_;
    return realloc(p, n);
  }

  // Hands out one block big enough for every length up to the limit, so that
  // a thousand growth steps cost nothing; the thread's end frees it.
  static void* oneBigBlockRealloc(void* p, size_t) {
    return p != nullptr ? p : malloc(kLargestTried);
  }
  // 1025 * 1024 bytes: the first buffer of 1024 and 1024 growth steps of the same size.
  static constexpr size_t kLargestTried = 1049600;

  // Static because the call table holds plain function pointers, which carry no object. SetUp
  // resets all three for each test.
  static std::vector<size_t> lengths_;
  static size_t need_;
  static int reallocs_left_;

 private:
  THRI_R_CALLS saved_;
};

std::vector<size_t> ScriptedLibc::lengths_;
size_t ScriptedLibc::need_ = 0;
int ScriptedLibc::reallocs_left_ = -1;

TEST_F(ScriptedLibc, BufferGrowsOnRangeErrorAndKeepsItsSize) {
  thr_r_calls.getpwuid_r = fakeGetpwuid;
  need_ = 1500;
  onFreshThread([] {
    struct passwd* pw = ThrTs_getpwuid(4711);
    ASSERT_NE(nullptr, pw);
    EXPECT_STREQ("fakeuser", pw->pw_name);
    // 1024 is below the 1500 needed and is refused; 2048 is enough.
    EXPECT_EQ((std::vector<size_t>{1024, 2048}), lengths_);
    lengths_.clear();
    ASSERT_NE(nullptr, ThrTs_getpwuid(4711));
    // The second look-up on the same thread starts at the size already reached, without trying
    // 1024 again.
    EXPECT_EQ((std::vector<size_t>{2048}), lengths_);
  });
}

// With need_ at 0 no length is ever enough, so only the limit on growth can end the loop. The
// caller then gets null and the ERANGE of the last attempt.
TEST_F(ScriptedLibc, GrowthEndsAfterTheLimit) {
  thr_r_calls.getpwuid_r = fakeGetpwuid;
  thr_r_calls.realloc = oneBigBlockRealloc;
  need_ = 0;
  onFreshThread([] {
    errno = 0;
    EXPECT_EQ(nullptr, ThrTs_getpwuid(4711));
    EXPECT_EQ(ERANGE, errno);
    ASSERT_EQ(1025u, lengths_.size());
    EXPECT_EQ(1024u, lengths_.front());
    EXPECT_EQ(kLargestTried, lengths_.back());
  });
}

TEST_F(ScriptedLibc, LoginBufferGrowsByNine) {
  thr_r_calls.getlogin_r = fakeGetlogin;
  // 10 and 19 are too short for 25, and 28 is the first length that fits.
  need_ = 25;
  onFreshThread([] {
    char* name = ThrTs_getlogin();
    ASSERT_NE(nullptr, name);
    EXPECT_STREQ("login", name);
    EXPECT_EQ((std::vector<size_t>{10, 19, 28}), lengths_);
  });
}

TEST_F(ScriptedLibc, TerminalNameGivesUpAfter1088Bytes) {
  thr_r_calls.ttyname_r = fakeTtyname;
  need_ = 0;
  onFreshThread([] {
    EXPECT_EQ(nullptr, ThrTs_ttyname(0));
    std::vector<size_t> expected;
    // Steps of 64 up to 1088 make 17 attempts.
    for (size_t n = 64; n <= 1088; n += 64) expected.push_back(n);
    EXPECT_EQ(expected, lengths_);
  });
}

TEST_F(ScriptedLibc, NoMemoryGivesNullWithEnomem) {
  thr_r_calls.getpwuid_r = fakeGetpwuid;
  thr_r_calls.realloc = countedRealloc;
  need_ = 1500;
  onFreshThread([] {
    reallocs_left_ = 0;  // the first buffer cannot be had
    errno = 0;
    EXPECT_EQ(nullptr, ThrTs_getpwuid(4711));
    EXPECT_EQ(ENOMEM, errno);
    // Without a first buffer the look-up itself is never called.
    EXPECT_TRUE(lengths_.empty());

    reallocs_left_ = 1;  // the first buffer, but no growth
    errno = 0;
    EXPECT_EQ(nullptr, ThrTs_getpwuid(4711));
    // The look-up failed with ERANGE, but the refused growth decides what the caller sees.
    EXPECT_EQ(ENOMEM, errno);
    EXPECT_EQ((std::vector<size_t>{1024}), lengths_);

    // The buffer kept its old size and grows once memory is back.
    reallocs_left_ = -1;
    lengths_.clear();
    EXPECT_NE(nullptr, ThrTs_getpwuid(4711));
    EXPECT_EQ((std::vector<size_t>{1024, 2048}), lengths_);
  });
}

// A null result with errno still 0 lets a caller tell a missing user from a failed look-up.
TEST_F(ScriptedLibc, MissingEntryLeavesErrnoAsItWas) {
  thr_r_calls.getpwuid_r = notFound;
  onFreshThread([] {
    errno = 0;
    EXPECT_EQ(nullptr, ThrTs_getpwuid(4711));
    // The ERANGE of the first attempt is not what the caller sees.
    EXPECT_EQ(0, errno);
    EXPECT_EQ((std::vector<size_t>{1024, 2048}), lengths_);
  });
}

// Asks the C library directly, so the expected name does not come from the functions under test.
// Gives an empty string for a missing user or an error; otherwise the name is copied into the
// string before buf goes away.
std::string realUserName(uid_t uid) {
  struct passwd pw;
  struct passwd* res = nullptr;
  char buf[4096];
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) != 0 || res == nullptr) return "";
  return res->pw_name;
}

TEST(ThrTsd, ThreadsLookingUpDifferentUsersEachGetTheirOwn) {
  ASSERT_EQ(THR_ERR_OK, ThrIProcInit());
  const uid_t uids[2] = {0, 1};
  const std::string names[2] = {realUserName(uids[0]), realUserName(uids[1])};
  if (names[0].empty() || names[1].empty()) GTEST_SKIP() << "needs users 0 and 1";
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::atomic<int> done{0};
  struct passwd* seen[2] = {nullptr, nullptr};
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    threads[i] = std::thread([&, i] {
      // Neither thread starts its look-ups before both are running, so that the 200 rounds can
      // overlap.
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      for (int n = 0; n < 200; ++n) {
        struct passwd* pw = ThrTs_getpwuid(uids[i]);
        if (pw == nullptr || names[i] != pw->pw_name || pw->pw_uid != uids[i]) ++wrong;
        seen[i] = pw;
      }
      // Both threads stay alive until both are done: a thread's block is freed
      // when it ends, and its address could then be handed to the other one.
      ++done;
      while (done.load() < 2) std::this_thread::yield();
      // Still this thread's entry after the other thread's calls.
      if (names[i] != seen[i]->pw_name) ++wrong;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, wrong.load());
  // Both blocks were alive at the same time, so different addresses mean separate storage.
  EXPECT_NE(seen[0], seen[1]);
}

// The entry belongs to the thread and not to the stream, so reading a second stream replaces what
// the first one returned, while another thread reading the same stream gets an entry of its own.
TEST(ThrTsd, TwoDirectoryStreamsShareTheThreadsEntry) {
  ASSERT_EQ(THR_ERR_OK, ThrIProcInit());
  std::string tmpl = ::testing::TempDir() + "thrtsdXXXXXX";
  // mkdtemp replaces the X characters in place, which is why it gets the string's own writable
  // storage.
  ASSERT_NE(nullptr, mkdtemp(&tmpl[0]));
  const std::string file = tmpl + "/only";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);

  DIR* d1 = opendir(tmpl.c_str());
  DIR* d2 = opendir(tmpl.c_str());
  ASSERT_NE(nullptr, d1);
  ASSERT_NE(nullptr, d2);
  struct dirent64* e1 = ThrTs_readdir64(d1);
  ASSERT_NE(nullptr, e1);
  const std::string first_name = e1->d_name;
  struct dirent64* e2 = ThrTs_readdir64(d2);
  ASSERT_NE(nullptr, e2);
  EXPECT_EQ(e1, e2);  // the second read overwrote the first result

  struct dirent64* other = nullptr;
  // This is the second of the three entries in d1, so it cannot be the end of the stream.
  onFreshThread([&] { other = ThrTs_readdir64(d1); });
  EXPECT_NE(nullptr, other);
  EXPECT_NE(e1, other);

  // Three entries in all (".", ".." and the file), then the end.
  int count = 1;
  while (ThrTs_readdir64(d2) != nullptr) ++count;
  // The first read of d2 above is the 1 that count starts with; reads of d1 do not move d2.
  EXPECT_EQ(3, count);
  closedir(d1);
  closedir(d2);
  // rmdir removes only an empty directory, so the file has to go first.
  unlink(file.c_str());
  rmdir(tmpl.c_str());
}

TEST(ThrTsd, EveryThreadHasItsOwnRandSequence) {
  ASSERT_EQ(THR_ERR_OK, ThrIProcInit());
  std::vector<int> expected;
  // Each new thread's seed starts at 1, so rand_r from the same seed gives the sequence to expect.
  unsigned int seed = 1;
  for (int i = 0; i < 20; ++i) expected.push_back(rand_r(&seed));
  srand(77);  // not replaced: it cannot change the per-thread seed
  std::vector<int> got[3];
  std::atomic<int> ready{0};
  std::thread threads[3];
  for (int i = 0; i < 3; ++i) {
    threads[i] = std::thread([&, i] {
      ++ready;
      while (ready.load() < 3) std::this_thread::yield();
      // Each thread writes only its own vector, and the main thread reads them after the joins, so
      // no lock is needed.
      for (int n = 0; n < 20; ++n) got[i].push_back(ThrTs_rand());
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::vector<int>& g : got) EXPECT_EQ(expected, g);
}

TEST(ThrTsd, TokenizerStateBelongsToTheThread) {
  ASSERT_EQ(THR_ERR_OK, ThrIProcInit());
  // A thread that has not tokenized anything yet gets null when it asks to continue.
  onFreshThread([] { EXPECT_EQ(nullptr, ThrTs_strtok(nullptr, ",")); });
  char text[] = "a,b";
  EXPECT_STREQ("a", ThrTs_strtok(text, ","));
  // Starts non-null, so that the check for null proves the other thread really stored a result.
  const char* in_other = "unset";
  onFreshThread([&] { in_other = ThrTs_strtok(nullptr, ","); });
  EXPECT_EQ(nullptr, in_other);
  // The other thread's call in between has not moved this thread's position.
  EXPECT_STREQ("b", ThrTs_strtok(nullptr, ","));
  EXPECT_EQ(nullptr, ThrTs_strtok(nullptr, ","));
}

TEST(ThrTsd, TimeResultsDoNotShareStorage) {
  ASSERT_EQ(THR_ERR_OK, ThrIProcInit());
  const time_t epoch = 0;
  // One year of 365 days after the epoch: in UTC, storage shared with gmtime would turn tm_year
  // from 70 into 71.
  const time_t later = 86400 * 365;
  struct tm* g = ThrTs_gmtime(&epoch);
  ASSERT_NE(nullptr, g);
  struct tm* l = ThrTs_localtime(&later);
  ASSERT_NE(nullptr, l);
  EXPECT_NE(g, l);
  EXPECT_EQ(70, g->tm_year);  // the earlier gmtime result is intact

  char* a = ThrTs_asctime(g);
  ASSERT_NE(nullptr, a);
  EXPECT_STREQ("Thu Jan  1 00:00:00 1970\n", a);
  char* c = ThrTs_ctime(&later);
  ASSERT_NE(nullptr, c);
  EXPECT_NE(a, c);
  EXPECT_STREQ("Thu Jan  1 00:00:00 1970\n", a);
}

TEST(ThrTsd, ReentrantWrappersUseTheCallersBuffers) {
  const time_t epoch = 0;
  struct tm tm;
  ASSERT_EQ(&tm, ThrGmtime(&epoch, &tm));
  char buf[THR_TIME_TEXT_LEN];
  EXPECT_STREQ("Thu Jan  1 00:00:00 1970\n", ThrAsctime(&tm, buf));
  unsigned int a = 1;
  unsigned int b = 1;
  EXPECT_EQ(rand_r(&a), ThrRand(&b));
  EXPECT_EQ(a, b);

  char text[] = "x  y";
  char* save = nullptr;
  EXPECT_STREQ("x", ThrStrtok(text, " ", &save));
  EXPECT_STREQ("y", ThrStrtok(nullptr, " ", &save));
  // The two spaces count as one gap, and the saved position becomes null once the last token has
  // no delimiter behind it.
  EXPECT_EQ(nullptr, save);
}

TEST(ThrStrError, TextsAndTheirCuts) {
  // For ENOENT, which is 2 on Linux, this text has 25 characters, just like the system's own. At
  // len 25 neither fits with its terminator, so the replacement text loses its last letter.
  const std::string too_long = "(" + std::to_string(ENOENT) + ") - error text too long";
  struct Case {
    int errnum;
    int len;
    std::string expected;
  };
  const Case kCases[] = {
      {ENOENT, 64, "No such file or directory"},
      {ENOENT, 26, "No such file or directory"},  // 25 characters and the terminator
      {ENOENT, 25, too_long.substr(0, 24)},
      {ENOENT, 5, "(2) "},
      {ENOENT, 1, ""},
      {99999, 64, "(99999) - illegal errno"},
      {99999, 8, "(99999)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.errnum) + "/" + std::to_string(c.len));
    char buf[64];
    // The fill character occurs in none of the expected texts, so a terminator in the wrong place
    // shows up in the comparison.
    memset(buf, '@', sizeof buf);
    EXPECT_EQ(buf, ThrStrError(c.errnum, buf, c.len));
    EXPECT_EQ(c.expected, std::string(buf));
  }
}

TEST(ThrStrError, NoRoomLeavesTheBufferAlone) {
  char buf[4] = {'a', 'b', 'c', '\0'};
  EXPECT_EQ(nullptr, ThrStrError(ENOENT, buf, 0));
  EXPECT_EQ(nullptr, ThrStrError(ENOENT, buf, -3));
  EXPECT_STREQ("abc", buf);
}

}  // namespace
