/*
 * Checks std_streambuf by swapping the real descriptors 0, 1 and 2 for pipes or a device and
 * comparing the exact characters that arrive. The output tests write through an ostream and fetch
 * the result with taken(), which gives what came since the previous call. PrefixScope sets the
 * prefix function first, since the output would otherwise depend on what was installed before.
 */
#include "viz/base/std_streambuf.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "viz/base/impl/piped_fd_test_support.hpp"
#include "viz/base/import.hpp"
#include "viz/base/ios.hpp"
#include "viz/base/istream.hpp"
#include "viz/base/ostream.hpp"

namespace viz {
namespace {

using testing::PipedFd;

const char* prefixP(char* buffer, size_t) {
  std::strcpy(buffer, "P");
  return buffer;
}

// Installs a prefix function for one test.
class PrefixScope {
 public:
  explicit PrefixScope(viz_extern::import::standard_prefix_function f)
      : previous_(viz_extern::import::set_standard_prefix(f)) {}
  // Puts back the earlier function even when an assertion leaves the test early.
  ~PrefixScope() { viz_extern::import::set_standard_prefix(previous_); }

 private:
  viz_extern::import::standard_prefix_function previous_;
};

TEST(StdStreambuf, EveryLineGetsThePrefix) {
  PrefixScope prefix(&prefixP);
  PipedFd out(1);
  std_streambuf buf(std_streambuf::std_out);
  ostream os(&buf);
  os << "a\nb";
  EXPECT_EQ("", out.taken());  // nothing before the flush
  os.flush();
  EXPECT_EQ("P\ta\nP\tb", out.taken());
  // The flushed partial line continues without a second prefix.
  os << "c\n";
  os.flush();
  EXPECT_EQ("c\n", out.taken());
}

TEST(StdStreambuf, WithoutPrefixFunctionExactlyTheCharacters) {
  PrefixScope prefix(nullptr);
  PipedFd out(1);
  std_streambuf buf(std_streambuf::std_out);
  ostream os(&buf);
  os << "a\nb";
  os.flush();
  EXPECT_EQ("a\nb", out.taken());
}

TEST(StdStreambuf, LongLineGoesOutInPiecesWithOnePrefix) {
  PrefixScope prefix(&prefixP);
  PipedFd out(1);
  std_streambuf buf(std_streambuf::std_out);
  ostream os(&buf);
  // 1500 characters against a buffer of 1024: character 1025 forces the full buffer out, and 1500
  // - 1024 = 476 remain for the flush. The prefix appears once for this line and again for the
  // next one.
  const std::string line(1500, 'x');
  os << line.c_str();
  // The first 1024 characters left when the buffer filled.
  EXPECT_EQ("P\t" + std::string(1024, 'x'), out.taken());
  os << "\nnext\n";
  os.flush();
  EXPECT_EQ(std::string(476, 'x') + "\nP\tnext\n", out.taken());
}

TEST(StdStreambuf, CompleteLinesLeaveWhenTheBufferFills) {
  PrefixScope prefix(&prefixP);
  PipedFd out(1);
  std_streambuf buf(std_streambuf::std_out);
  ostream os(&buf);
  const std::string first(1000, 'a');
  os << first.c_str() << "\n" << std::string(100, 'b').c_str();
  EXPECT_EQ("P\t" + first + "\n", out.taken());
  os.flush();
  EXPECT_EQ("P\t" + std::string(100, 'b'), out.taken());
}

TEST(StdStreambuf, StandardErrorWritesEveryTwoCharacters) {
  PrefixScope prefix(&prefixP);
  PipedFd err(2);
  std_streambuf buf(std_streambuf::std_err);
  ostream os(&buf);
  // Two characters fit; the third pushes them out and then waits itself.
  os << "ab";
  EXPECT_EQ("", err.taken());
  os << "c";
  EXPECT_EQ("P\tab", err.taken());
  os.flush();
  EXPECT_EQ("c", err.taken());
}

TEST(StdStreambuf, ZeroCharacterDoesNotDropTheLine) {
  PrefixScope prefix(&prefixP);
  PipedFd out(1);
  std_streambuf buf(std_streambuf::std_out);
  ostream os(&buf);
  // The count is given because a C string would end at the zero character.
  os.write("a\0b\n", 4);
  os.flush();
  EXPECT_EQ(std::string("P\ta\0b\n", 6), out.taken());
}

TEST(StdStreambuf, BinaryModeWritesNoPrefix) {
  PrefixScope prefix(&prefixP);
  PipedFd out(1);
  std_streambuf buf(std_streambuf::std_out);
  buf.binary();
  ostream os(&buf);
  os << "a\nb\n";
  os.flush();
  EXPECT_EQ("a\nb\n", out.taken());
}

TEST(StdStreambuf, FailedWriteSetsBadbitAndKeepsTheText) {
  // Writes to /dev/full fail with "no space left", which gives a failing descriptor without a
  // mock.
  const int full = ::open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  PrefixScope prefix(nullptr);
  const int saved = ::dup(1);
  std_streambuf buf(std_streambuf::std_out);
  ostream os(&buf);
  os << "lost?\n";
  ::dup2(full, 1);
  os.flush();
  ::dup2(saved, 1);
  ::close(saved);
  ::close(full);
  EXPECT_TRUE(os.bad());
  PipedFd out(1);
  // The failed state has to be cleared before the second flush. The text then arrives from the
  // buffer, where the failed write left it.
  os.clear();
  os.flush();
  EXPECT_EQ("lost?\n", out.taken());
}

TEST(StdStreambuf, InputAtEndGivesEndOfFileEveryTime) {
  int p[2];
  ASSERT_EQ(0, ::pipe(p));
  // Two bytes wait in the pipe, and with the write end closed the read after them returns 0, which
  // is end of input.
  ASSERT_EQ(2, ::write(p[1], "xy", 2));
  ::close(p[1]);
  const int saved = ::dup(0);
  ::dup2(p[0], 0);
  std_streambuf buf(std_streambuf::std_in);
  istream is(&buf);
  EXPECT_EQ('x', is.get());
  EXPECT_EQ('y', is.get());
  EXPECT_EQ(-1, buf.sgetc());
  // Asked twice, since reaching the end must not leave an old character readable.
  EXPECT_EQ(-1, buf.sgetc());
  EXPECT_EQ(-1, buf.in_avail());
  ::dup2(saved, 0);
  ::close(saved);
  ::close(p[0]);
}

TEST(StdStreambuf, OutputBufferReadsNothing) {
  std_streambuf buf(std_streambuf::std_out);
  EXPECT_EQ(-1, buf.sgetc());
  EXPECT_EQ(-1, buf.in_avail());
}

}  // namespace
}  // namespace viz
