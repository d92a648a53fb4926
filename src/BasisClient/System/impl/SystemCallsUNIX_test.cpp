#include "BasisClient/System/SystemCallsUNIX.hpp"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BasisClient/Synchronization/impl/CaughtTimedWait.hpp"
#include "BasisClient/System/impl/SystemCallRetry.hpp"
#include "testsupport/TestWaits.hpp"

namespace System {
namespace UX {
namespace {

// A call that fails with the scripted error numbers, one per attempt, and
// then succeeds with 7 (or keeps failing with the last one when told so).
struct ScriptedCall {
  std::vector<int> errors;
  bool fail_forever = false;
  int forever_errno = 0;
  unsigned calls = 0;
  ssize_t operator()() {
    const unsigned i = calls++;
    if (i < errors.size()) {
      errno = errors[i];
      return -1;
    }
    if (fail_forever) {
      errno = forever_errno;
      return -1;
    }
    errno = 0;
    return 7;
  }
};

TEST(RetryRules, TransferRepeatsInterruptionsWithoutCounting) {
  ScriptedCall call;
  call.errors.assign(impl::kMaxResourceRetries + 50, EINTR);
  EXPECT_EQ(7, impl::retryTransfer([&] { return call(); }));
  EXPECT_EQ(impl::kMaxResourceRetries + 51, call.calls);
}

TEST(RetryRules, TransferGivesUpOnTheTenThousandthRefusal) {
  for (int err : {EAGAIN, ENOMEM}) {
    ScriptedCall call;
    call.fail_forever = true;
    call.forever_errno = err;
    EXPECT_EQ(-1, impl::retryTransfer([&] { return call(); }));
    EXPECT_EQ(err, errno);
    EXPECT_EQ(10000u, call.calls);
  }
  // Interruptions between refusals do not bring the end closer.
  ScriptedCall mixed;
  for (unsigned i = 0; i < 9999; ++i) {
    mixed.errors.push_back(EAGAIN);
    mixed.errors.push_back(EINTR);
  }
  EXPECT_EQ(7, impl::retryTransfer([&] { return mixed(); }));
}

TEST(RetryRules, OtherErrorsReturnAtOnce) {
  ScriptedCall transfer;
  transfer.errors = {EBADF};
  EXPECT_EQ(-1, impl::retryTransfer([&] { return transfer(); }));
  EXPECT_EQ(EBADF, errno);
  EXPECT_EQ(1u, transfer.calls);

  ScriptedCall interrupted;
  interrupted.errors = {EINTR, EINTR, EAGAIN};
  EXPECT_EQ(-1, impl::retryInterrupted(ssize_t{-1}, [&] { return interrupted(); }));
  EXPECT_EQ(EAGAIN, errno);
  EXPECT_EQ(3u, interrupted.calls);
}

class Pipe {
 public:
  Pipe() { EXPECT_EQ(0, UX::pipe(fds_)); }
  ~Pipe() {
    if (fds_[0] >= 0) UX::close(fds_[0]);
    if (fds_[1] >= 0) UX::close(fds_[1]);
  }
  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }
  // Shrinks the pipe to one page and makes the write end non-blocking.
  void smallNonBlockingWrites() {
    ASSERT_GT(UX::fcntl(fds_[1], F_SETPIPE_SZ, 4096), 0);
    ASSERT_EQ(0, UX::fcntl(fds_[1], F_SETFL, O_NONBLOCK));
  }
  size_t capacity() { return static_cast<size_t>(UX::fcntl(fds_[1], F_GETPIPE_SZ)); }

 private:
  int fds_[2] = {-1, -1};
};

TEST(SystemCalls, WriteToFullNonBlockingPipeEndsWithEagain) {
  Pipe p;
  p.smallNonBlockingWrites();
  std::string fill(p.capacity(), 'x');
  ASSERT_EQ(static_cast<ssize_t>(fill.size()), UX::write(p.writeEnd(), fill.data(), fill.size()));
  errno = 0;
  EXPECT_EQ(-1, UX::write(p.writeEnd(), "y", 1));
  EXPECT_EQ(EAGAIN, errno);
}

TEST(SystemCalls, WriteFullReportsFailureAfterPartialWrite) {
  Pipe p;
  p.smallNonBlockingWrites();
  const size_t cap = p.capacity();
  std::string data(cap + 100, 'z');
  EXPECT_EQ(-1, UX::writeFull(p.writeEnd(), data.data(), data.size()));
  EXPECT_EQ(EAGAIN, errno);
  std::string got(cap, 0);
  EXPECT_EQ(static_cast<ssize_t>(cap), UX::read(p.readEnd(), &got[0], cap));
}

class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    char name[] = "/tmp/systimeXXXXXX";
    fd_ = UX::mkstemp(name);
    path_ = name;
    EXPECT_EQ(static_cast<ssize_t>(content.size()),
              UX::writeFull(fd_, content.data(), content.size()));
    EXPECT_EQ(0, UX::lseek(fd_, 0, SEEK_SET));
  }
  ~TempFile() {
    UX::close(fd_);
    UX::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

TEST(SystemCalls, FullReadsStopAtEndOfFile) {
  TempFile f(std::string(40, 'a'));
  char buf[100];
  EXPECT_EQ(40, UX::readFull(f.fd(), buf, sizeof buf));
  EXPECT_EQ(0, UX::readFull(f.fd(), buf, sizeof buf));
  EXPECT_EQ(15, UX::preadFull(f.fd(), buf, sizeof buf, 25));
  EXPECT_EQ(4, UX::pwriteFull(f.fd(), "WXYZ", 4, 38));
  EXPECT_EQ(2, UX::preadFull(f.fd(), buf, 2, 40));
  EXPECT_EQ(0, memcmp(buf, "YZ", 2));
}

TEST(SystemCalls, ZeroCountMakesNoCall) {
  char buf[1];
  errno = 0;
  // An invalid descriptor would fail with EBADF if a call were made.
  EXPECT_EQ(0, UX::readFull(-1, buf, 0));
  EXPECT_EQ(0, UX::writeFull(-1, buf, 0));
  EXPECT_EQ(0, UX::preadFull(-1, buf, 0, 0));
  EXPECT_EQ(0, UX::pwriteFull(-1, buf, 0, 0));
  EXPECT_EQ(0, errno);
  EXPECT_EQ(-1, UX::readFull(-1, buf, 1));
  EXPECT_EQ(EBADF, errno);
}

std::atomic<int> g_signals{0};
void countSignal(int) { g_signals.fetch_add(1); }

// SIGUSR1 counted in g_signals, installed without SA_RESTART so that a
// blocking call it hits really is interrupted; the old handler comes back
// at the end of the scope.
class CountedSignal {
 public:
  CountedSignal() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = &countSignal;
    installed_ = sigaction(SIGUSR1, &sa, &old_) == 0;
    g_signals = 0;
  }
  ~CountedSignal() {
    if (installed_) {
      EXPECT_EQ(0, sigaction(SIGUSR1, &old_, nullptr));
    }
  }
  CountedSignal(const CountedSignal&) = delete;
  CountedSignal& operator=(const CountedSignal&) = delete;
  bool installed() const { return installed_; }

 private:
  struct sigaction old_;
  bool installed_ = false;
};

TEST(SystemCalls, InterruptedReadIsRepeated) {
  CountedSignal counted;
  ASSERT_TRUE(counted.installed());
  Pipe p;
  std::atomic<pid_t> readerId{0};
  ssize_t got = 0;
  char buf[8] = {};
  std::thread reader([&] {
    readerId = testsupport::currentThreadId();
    got = UX::read(p.readEnd(), buf, sizeof buf);
  });
  while (readerId.load() == 0) std::this_thread::yield();
  // Each signal hits the reader asleep in its read, once it is back there.
  for (int sent = 1; sent <= 3; ++sent) {
    EXPECT_TRUE(testsupport::waitUntilAsleep(readerId.load()));
    if (pthread_kill(reader.native_handle(), SIGUSR1) != 0) {
      ADD_FAILURE() << "pthread_kill failed";
      break;  // the write below still ends the read
    }
    while (g_signals.load() < sent) std::this_thread::yield();
  }
  ASSERT_EQ(5, UX::write(p.writeEnd(), "hello", 5));
  reader.join();
  EXPECT_EQ(5, got);
  EXPECT_STREQ("hello", buf);
}

// A blocking write that a signal interrupts after part of the data went
// out returns that part; writeFull goes on with the rest. Nobody reads until
// the writer has been interrupted, so the partial write really happens.
TEST(SystemCalls, WriteFullCompletesAcrossPartialWrites) {
  CountedSignal counted;
  ASSERT_TRUE(counted.installed());
  Pipe p;
  ASSERT_GT(UX::fcntl(p.writeEnd(), F_SETPIPE_SZ, 4096), 0);
  const size_t total = p.capacity() * 3 + 123;
  std::string data(total, 0);
  for (size_t i = 0; i < total; ++i) data[i] = static_cast<char>(i % 251);
  std::atomic<pid_t> writerId{0};
  ssize_t written = 0;
  std::thread writer([&] {
    writerId = testsupport::currentThreadId();
    written = UX::writeFull(p.writeEnd(), data.data(), total);
  });
  while (writerId.load() == 0) std::this_thread::yield();
  // The pipe is full and the writer asleep in its write.
  EXPECT_TRUE(testsupport::waitUntilBlocked(writerId.load(), {SYS_write}));
  const bool signalled = pthread_kill(writer.native_handle(), SIGUSR1) == 0;
  EXPECT_TRUE(signalled);
  while (signalled && g_signals.load() < 1) std::this_thread::yield();
  std::string got;
  char buf[1000];
  while (got.size() < total) {
    const ssize_t n = UX::read(p.readEnd(), buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  writer.join();
  EXPECT_EQ(static_cast<ssize_t>(total), written);
  EXPECT_EQ(data, got);
}

TEST(SystemCalls, OpenOfMissingFileFails) {
  errno = 0;
  EXPECT_EQ(-1, UX::open("/nonexistent-systime/x", O_RDONLY));
  EXPECT_EQ(ENOENT, errno);
}

using BasisTest::BlockedCall;
using BasisTest::blockedCallOf;

// The time-out a select or pselect6 without descriptors hands the kernel,
// in nanoseconds, read through /proc/self/mem (the sleeping thread wrote it,
// and the kernel reads it, outside this thread's sight); -1 for another call.
std::int64_t selectTimeoutNanos(const BlockedCall& call) {
  if ((call.number != SYS_select && call.number != SYS_pselect6) || call.args[0] != 0 || call.args[4] == 0) return -1;
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) return -1;
  std::int64_t nanos = -1;
  const off_t at = static_cast<off_t>(call.args[4]);
  if (call.number == SYS_select) {
    timeval tv;
    if (::pread(mem, &tv, sizeof tv, at) == static_cast<ssize_t>(sizeof tv))
      nanos = static_cast<std::int64_t>(tv.tv_sec) * 1000000000 + static_cast<std::int64_t>(tv.tv_usec) * 1000;
  } else {
    timespec ts;
    if (::pread(mem, &ts, sizeof ts, at) == static_cast<ssize_t>(sizeof ts))
      nanos = static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }
  (void)::close(mem);  // read-only: nothing to flush
  return nanos;
}

// A sleep is a select on no descriptors that sleeps in the kernel for the
// time asked: caught asleep there, the call holds exactly that time-out (the
// kernel writes the time left back only when the call returns). A sleep that
// ends before it is seen asleep is asked again for twice as long, so no
// clock decides the outcome.
TEST(SystemCalls, SleepWaitsInTheKernelForTheTimeAsked) {
  bool seen = false;
  for (std::uint64_t ms = 3; !seen && ms <= (std::uint64_t{3} << 12); ms *= 2) {
    SCOPED_TRACE(ms);
    std::atomic<pid_t> sleeperId{0};
    std::atomic<bool> slept{false};
    std::promise<void> read;
    int result = -1;
    std::thread sleeper([&, done = read.get_future()] {
      sleeperId = testsupport::currentThreadId();
      result = UX::sleep(ms);
      slept = true;
      done.wait();  // keeps the stack, where the time-out may lie, until it was read
    });
    while (sleeperId.load() == 0) std::this_thread::yield();
    std::int64_t asked = -1;
    while (!slept.load()) {
      const BlockedCall call = blockedCallOf(sleeperId.load());
      asked = selectTimeoutNanos(call);
      // Still asleep in the same call after the read: the time read is the
      // one it went to sleep with.
      if (asked >= 0 && blockedCallOf(sleeperId.load()) == call) {
        seen = true;
        break;
      }
      std::this_thread::yield();
    }
    read.set_value();
    sleeper.join();
    EXPECT_EQ(0, result);
    if (seen) {
      EXPECT_EQ(static_cast<std::int64_t>(ms) * 1000000, asked);
    }
  }
  EXPECT_TRUE(seen) << "no sleep was seen asleep in its select";
  EXPECT_EQ(0, UX::sleep(0));
}

TEST(SystemCalls, ErrorTexts) {
  char buf[128];
  EXPECT_STREQ("EEXIST: identifier already exists", UX::translate_errno(EEXIST, 1, buf, sizeof buf));
  EXPECT_STREQ("ENOENT: identifier does not exist", UX::translate_errno(ENOENT, 1, buf, sizeof buf));
  EXPECT_STREQ("EINVAL: invalid parameter passed", UX::translate_errno(EINVAL, 1, buf, sizeof buf));
  EXPECT_STREQ("ENOSPC: system imposed limit exceeded",
               UX::translate_errno(ENOSPC, 1, buf, sizeof buf));
  EXPECT_STREQ(::strerror(EEXIST), UX::translate_errno(EEXIST, 2, buf, sizeof buf));
  EXPECT_STREQ(::strerror(EPERM), UX::translate_errno(EPERM, 1, buf, sizeof buf));
  EXPECT_STREQ("<unknown>", UX::strerror(EPERM, nullptr, 0));
}

TEST(SystemCalls, PagesAreRoundedUp) {
  const size_t page = static_cast<size_t>(::getpagesize());
  size_t size = page + 904;
  void* p = UX::allocSystemPagesUncached(size, false);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(2 * page, size);
  memset(p, 0xAB, size);
  EXPECT_TRUE(UX::freeSystemPagesUncached(p, page + 1));
  size_t shared_size = 1;
  void* s = UX::allocSystemPagesUncached(shared_size, true);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(page, shared_size);
  EXPECT_TRUE(UX::freeSystemPagesUncached(s, shared_size));
  size_t huge = SIZE_MAX - 1;
  EXPECT_EQ(nullptr, UX::allocSystemPagesUncached(huge, false));
}

TEST(SystemCalls, ReaddirEntriesBelongToTheirThread) {
  DIR* d1 = UX::opendir("/");
  DIR* d2 = UX::opendir("/");
  ASSERT_NE(nullptr, d1);
  ASSERT_NE(nullptr, d2);
  struct dirent64* mine = UX::readdir(d1);
  ASSERT_NE(nullptr, mine);
  const std::string name = mine->d_name;
  std::thread([&] { EXPECT_NE(mine, UX::readdir(d2)); }).join();
  EXPECT_EQ(name, mine->d_name);
  EXPECT_EQ(0, UX::closedir(d1));
  EXPECT_EQ(0, UX::closedir(d2));
  EXPECT_EQ(0, UX::endmntent(nullptr));
}

}  // namespace
}  // namespace UX
}  // namespace System
