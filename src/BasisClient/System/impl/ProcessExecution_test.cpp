#include "BasisClient/System/ProcessExecution.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/istream.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/sstream.hpp"
#include "viz/base/streambuf.hpp"

namespace System {
namespace Process {
namespace {

// ---- The child program ----
//
// The test executable doubles as the child: started as
// "/proc/self/exe --process-child <mode> [arguments]", it does what the mode
// says before any test runs and ends. Modes:
//   args       prints each argument after the mode as "[argument]"
//   blocks     prints the size of every read of its input, then "eof"
//   exit N     ends with code N
//   fd N       prints "open" or "closed" for its descriptor N
//   flood N    writes N bytes to its output, ignoring its input
constexpr const char kSelf[] = "/proc/self/exe";
constexpr const char kChildFlag[] = "--process-child";

std::vector<std::string> ownArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

void writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w <= 0) _exit(100);
    data += w;
    n -= static_cast<size_t>(w);
  }
}

void say(const std::string& text) { writeAll(1, text.data(), text.size()); }

[[noreturn]] void runChild(const std::vector<std::string>& args) {
  const std::string mode = args.size() > 2 ? args[2] : "";
  const long number = args.size() > 3 ? std::strtol(args[3].c_str(), nullptr, 10) : 0;
  if (mode == "args") {
    for (size_t i = 3; i < args.size(); ++i) say("[" + args[i] + "]");
  } else if (mode == "blocks") {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(0, buf, sizeof buf)) > 0) say(std::to_string(n) + "\n");
    say(n == 0 ? "eof\n" : "error\n");
  } else if (mode == "exit") {
    _exit(static_cast<int>(number));
  } else if (mode == "fd") {
    say(::fcntl(static_cast<int>(number), F_GETFD) >= 0 ? "open" : "closed");
  } else if (mode == "flood") {
    const std::string block(4096, 'x');
    for (long left = number; left > 0; left -= 4096)
      writeAll(1, block.data(), static_cast<size_t>(left < 4096 ? left : 4096));
  } else {
    _exit(101);
  }
  _exit(0);
}

// Runs before main: in the child role the process never reaches the tests.
const bool kIsParent = [] {
  const std::vector<std::string> args = ownArguments();
  if (args.size() > 1 && args[1] == kChildFlag) runChild(args);
  return true;
}();

std::string childCommand(const std::string& rest) {
  return std::string(kSelf) + " " + kChildFlag + " " + rest;
}

// ---- Helpers ----

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

size_t openDescriptorCount() {
  size_t n = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (::readdir(dir) != nullptr) ++n;
  ::closedir(dir);
  return n;
}

bool closeOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// A descriptor without close-on-exec at `fd` (a copy of /dev/null), closed
// by the destructor.
class InheritableFd {
 public:
  explicit InheritableFd(int fd) : m_fd(fd) {
    const int base = ::open("/dev/null", O_RDONLY);
    EXPECT_EQ(fd, ::dup2(base, fd));
    ::close(base);
    EXPECT_FALSE(closeOnExec(fd));
  }
  ~InheritableFd() { ::close(m_fd); }
  InheritableFd(const InheritableFd&) = delete;
  InheritableFd& operator=(const InheritableFd&) = delete;

 private:
  const int m_fd;
};

// The highest open descriptor of the process.
int highestDescriptor() {
  int top = 2;
  DIR* dir = ::opendir("/proc/self/fd");
  while (struct dirent* e = ::readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    if (fd > top) top = fd;
  }
  ::closedir(dir);
  return top;
}

struct ChildRun {
  int result = -1;
  Diagnose::SysRC preproc = -1;
  std::string out;
  std::string err;
};

ChildRun runCommand(const std::string& cmd, const std::string& input = "") {
  viz::stringstream in(viz::string(input.data(), input.size(), alloc()), alloc());
  viz::ostringstream out(alloc());
  viz::ostringstream err(alloc());
  ChildRun r;
  r.result = executeProcess(viz::string(cmd.c_str(), alloc()), in, out, err, &r.preproc);
  r.out.assign(out.c_str(), out.size());
  r.err.assign(err.c_str(), err.size());
  return r;
}

// ---- ForkGuard ----

static_assert(!std::is_copy_constructible<ForkGuard>::value, "a guard is tied to its scope");
static_assert(!std::is_copy_assignable<ForkGuard>::value, "a guard is tied to its scope");

TEST(ForkGuard, ChangesNothing) {
  const size_t fds = openDescriptorCount();
  errno = 1234;
  {
    ForkGuard guard;
    EXPECT_EQ(1234, errno);
  }
  EXPECT_EQ(1234, errno);
  EXPECT_EQ(fds, openDescriptorCount());
}

// ---- executeProcess ----

TEST(ExecuteProcess, Endings) {
  struct Case {
    std::string cmd;
    int result;
    Diagnose::SysRC preproc;
  };
  const Case cases[] = {
      {"sh -c true", 0, 0},
      {childCommand("exit 3"), 3, 0},
      {"sh -c kill\t-9\t$$", 9, 0},  // the tab is no separator; sh splits it
      {"trobix-no-such-program", ENOENT, ENOENT},
      {"", ENOENT, ENOENT},  // a program with an empty name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    const size_t fds = openDescriptorCount();
    const ChildRun r = runCommand(c.cmd);
    EXPECT_EQ(c.result, r.result);
    EXPECT_EQ(c.preproc, r.preproc);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(fds, openDescriptorCount());  // every pipe end is closed again
  }
}

TEST(ExecuteProcess, ExitCodeAndSignalFromArgumentVector) {
  struct Case {
    const char* script;
    int result;
  };
  const Case cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -9 $$", 9}, {"kill -15 $$", 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    viz::vector<viz::string> args(alloc());
    args.push_back(viz::string("sh", alloc()));
    args.push_back(viz::string("-c", alloc()));
    args.push_back(viz::string(c.script, alloc()));
    viz::stringstream in(alloc());
    viz::ostringstream out(alloc()), err(alloc());
    Diagnose::SysRC preproc = -1;
    EXPECT_EQ(c.result, executeProcess(args, in, out, err, &preproc));
    EXPECT_EQ(0, preproc);
  }
}

TEST(ExecuteProcess, SpawnFailureWithoutPreproc) {
  viz::vector<viz::string> none(alloc());
  viz::stringstream in(alloc());
  viz::ostringstream out(alloc()), err(alloc());
  const size_t fds = openDescriptorCount();
  EXPECT_EQ(ENOENT, executeProcess(none, in, out, err));
  EXPECT_EQ(fds, openDescriptorCount());
}

TEST(ExecuteProcess, CommandLineIsCutAtBlanks) {
  struct Case {
    std::string cmd;
    std::string out;
  };
  const Case cases[] = {
      {childCommand("args a b"), "[a][b]"},
      {childCommand("args   a    b"), "[a][b]"},
      {childCommand("args a  "), "[a]"},
      {childCommand("args"), ""},
      {childCommand("args \"a b\""), "[\"a][b\"]"},  // quotes mean nothing
      {childCommand("args a\tb"), "[a\tb]"},         // nor does any blank but the space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    const ChildRun r = runCommand(c.cmd);
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(c.out, r.out);
  }
  // A leading blank makes an empty program name.
  const ChildRun leading = runCommand(" " + childCommand("args a"));
  EXPECT_EQ(ENOENT, leading.result);
  EXPECT_EQ(ENOENT, leading.preproc);
}

TEST(ExecuteProcess, ArgumentVectorIsPassedAsItStands) {
  viz::vector<viz::string> args(alloc());
  for (const char* a : {kSelf, kChildFlag, "args", "a b", "", "c"})
    args.push_back(viz::string(a, alloc()));
  viz::stringstream in(alloc());
  viz::ostringstream out(alloc()), err(alloc());
  EXPECT_EQ(0, executeProcess(args, in, out, err));
  EXPECT_STREQ("[a b][][c]", out.c_str());
}

TEST(ExecuteProcess, ArgumentWithZeroByteIsRefused) {
  viz::vector<viz::string> args(alloc());
  for (const char* a : {kSelf, kChildFlag, "args"}) args.push_back(viz::string(a, alloc()));
  args.push_back(viz::string("a\0b", 3, alloc()));
  viz::stringstream in(alloc());
  viz::ostringstream out(alloc()), err(alloc());
  Diagnose::SysRC preproc = 0;
  EXPECT_EQ(EINVAL, executeProcess(args, in, out, err, &preproc));
  EXPECT_EQ(EINVAL, preproc);
  EXPECT_EQ(0u, out.size());
}

// An input buffer that hands out `total` bytes and records the size of every
// request and answer. Before it answers a request after the first it waits
// until `gate` says the child has reported the block before, so the child's
// reads see the blocks one at a time.
class RecordingInput : public viz::basic_streambuf<char> {
 public:
  RecordingInput(size_t total, std::function<void()> gate) : m_left(total), m_gate(gate) {}
  std::vector<std::pair<long, long>> calls;  // requested, answered

 protected:
  viz::streamsize xsgetn(char* s, viz::streamsize n) override {
    if (!calls.empty() && m_gate) m_gate();
    const viz::streamsize give = static_cast<viz::streamsize>(m_left) < n ? m_left : n;
    memset(s, 'i', static_cast<size_t>(give));
    m_left -= static_cast<size_t>(give);
    calls.emplace_back(static_cast<long>(n), static_cast<long>(give));
    return give;
  }

 private:
  size_t m_left;
  std::function<void()> m_gate;
};

// An output buffer whose text another thread can wait for; text that never
// comes shows as a test that does not end.
class WatchedOutput : public viz::basic_streambuf<char> {
 public:
  void waitFor(const std::string& text) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_text.find(text) != std::string::npos; });
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
  }

 protected:
  viz::streamsize xsputn(const char* s, viz::streamsize n) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text.append(s, static_cast<size_t>(n));
    m_changed.notify_all();
    return n;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_text;
};

TEST(ExecuteProcess, InputArrivesInBlocksOf512) {
  WatchedOutput watched;
  RecordingInput input(1000, [&] { watched.waitFor("512\n"); });
  viz::istream in(&input);
  viz::ostream out(&watched);
  viz::ostringstream err(alloc());
  EXPECT_EQ(0, executeProcess(viz::string(childCommand("blocks").c_str(), alloc()), in, out, err));
  EXPECT_EQ("512\n488\neof\n", watched.text());
  ASSERT_EQ(2u, input.calls.size());
  EXPECT_EQ(std::make_pair(512L, 512L), input.calls[0]);
  EXPECT_EQ(std::make_pair(512L, 488L), input.calls[1]);
  EXPECT_EQ(0u, err.size());
}

TEST(ExecuteProcess, EmptyInputEndsAtOnce) {
  const ChildRun r = runCommand(childCommand("blocks"));
  EXPECT_EQ(0, r.result);
  EXPECT_EQ("eof\n", r.out);
}

TEST(ExecuteProcess, FloodWhileInputIsFedCompletes) {
  // cat writes back while it is still being fed: with one pump at a time it
  // would block on its full output pipe.
  std::string input(1 << 20, '\0');
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 7 + i / 4096);
  const ChildRun r = runCommand("cat", input);
  EXPECT_EQ(0, r.result);
  EXPECT_TRUE(r.out == input);
  EXPECT_EQ("", r.err);
}

TEST(ExecuteProcess, ChildIgnoringItsInputLeavesTheHostAlive) {
  // The child ends without reading; feeding it would raise SIGPIPE.
  const ChildRun r = runCommand(childCommand("exit 0"), std::string(1 << 20, 'x'));
  EXPECT_EQ(0, r.result);
  EXPECT_EQ(0, r.preproc);
  EXPECT_NE(std::string::npos, r.err.find("IO error in input stream")) << r.err;
}

TEST(ExecuteProcess, OutputAndErrorMayShareOneStream) {
  viz::stringstream in(alloc());
  viz::vector<viz::string> args(alloc());
  for (const char* a : {"sh", "-c", "echo out; echo err >&2"})
    args.push_back(viz::string(a, alloc()));
  viz::ostringstream shared(alloc());
  EXPECT_EQ(0, executeProcess(args, in, shared, shared));
  const std::string text(shared.c_str(), shared.size());
  EXPECT_NE(std::string::npos, text.find("out\n")) << text;
  EXPECT_NE(std::string::npos, text.find("err\n")) << text;
}

TEST(ExecuteProcess, BadOutputStreamIsReportedAndTheChildCompletes) {
  const std::string cmd = childCommand("flood 1000000");
  viz::stringstream in(alloc());
  viz::ostream bad(nullptr);  // no buffer: bad from the start
  ASSERT_TRUE(bad.bad());
  viz::ostringstream err(alloc());
  const size_t fds = openDescriptorCount();
  Diagnose::SysRC preproc = -1;
  EXPECT_EQ(0, executeProcess(viz::string(cmd.c_str(), alloc()), in, bad, err, &preproc));
  EXPECT_EQ(0, preproc);
  EXPECT_EQ("Output stream write error (sync) \"/proc/self/exe\" \"--process-child\" \"flood\" "
            "\"1000000\"\n",
            std::string(err.c_str(), err.size()));
  EXPECT_EQ(fds, openDescriptorCount());
}

TEST(ExecuteProcess, StreamStateIsRestored) {
  viz::stringstream in(alloc());
  viz::ostringstream out(alloc()), err(alloc());
  out.exceptions(viz::ios_base::badbit);
  out.width(7);
  EXPECT_EQ(0, executeProcess(viz::string("sh -c true", alloc()), in, out, err));
  EXPECT_EQ(viz::ios_base::badbit, out.exceptions());
  EXPECT_EQ(7, out.width());
}

TEST(ExecuteProcess, DescriptorAboveAGapIsNotInherited) {
  const int fd = highestDescriptor() + 201;
  InheritableFd open(fd);
  const ChildRun r = runCommand(childCommand("fd " + std::to_string(fd)));
  EXPECT_EQ(0, r.result);
  EXPECT_EQ("closed", r.out);
  EXPECT_TRUE(closeOnExec(fd));
}

// ---- The descriptor sweep ----

TEST(CheckCloseOnExec, EveryWayMarksADescriptorAboveAGap) {
  const int fd = highestDescriptor() + 201;
  struct Way {
    const char* name;
    std::function<void()> mark;
  };
  const Way ways[] = {
      {"one call", [] { impl::checkCloseOnExec(); }},
      {"walk", [] { EXPECT_TRUE(impl::markCloseOnExecByWalk()); }},
      {"probe", [fd] { impl::markCloseOnExecUpTo(fd + 1); }},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    InheritableFd open(fd);
    w.mark();
    EXPECT_TRUE(closeOnExec(fd));
    EXPECT_FALSE(closeOnExec(0) && closeOnExec(1) && closeOnExec(2));  // standard ones untouched
  }
}

// ---- forkProcess ----

TEST(ForkProcess, BothSidesSeeTheirResult) {
  const int fd = highestDescriptor() + 201;
  InheritableFd open(fd);
  ProcessID childPid = -1;
  std::fflush(stdout);  // nothing buffered may be written twice
  const ForkResult r = forkProcess(childPid);
  if (r == CHILD_PROCESS) {
    // Only plain calls here: the child must not run the test framework.
    int code = childPid == 0 ? 0 : 1;
    for (int d = 3; d <= fd; ++d) {
      const int flags = ::fcntl(d, F_GETFD);
      if (flags >= 0 && (flags & FD_CLOEXEC) == 0) code |= 2;
    }
    _exit(code);
  }
  ASSERT_EQ(PARENT_PROCESS, r);
  ASSERT_GT(childPid, 0);
  EXPECT_TRUE(closeOnExec(fd));
  int status = 0;
  ASSERT_EQ(childPid, ::waitpid(childPid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));  // 1: child id not 0; 2: a descriptor without the flag
}

}  // namespace
}  // namespace Process
}  // namespace System
