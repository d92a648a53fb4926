#pragma once
// A pipe in place of a standard descriptor, for the tests of the streams that
// write to or read from descriptors 0, 1 and 2. Only viz's tests include it.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace viz {
namespace testing {

// Puts a pipe in place of a standard descriptor for one scope. For an output
// descriptor taken() answers what reached the pipe; for descriptor 0 feed()
// supplies what the process reads.
class PipedFd {
 public:
  explicit PipedFd(int fd) : fd_(fd) {
    EXPECT_EQ(0, ::pipe(pipe_));
    saved_ = ::dup(fd_);
    ::dup2(fd_ == 0 ? pipe_[0] : pipe_[1], fd_);
    ::fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
  }
  ~PipedFd() {
    ::dup2(saved_, fd_);
    ::close(saved_);
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  PipedFd(const PipedFd&) = delete;
  PipedFd& operator=(const PipedFd&) = delete;

  std::string taken() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipe_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
  void feed(const std::string& text) {
    EXPECT_EQ(static_cast<ssize_t>(text.size()), ::write(pipe_[1], text.data(), text.size()));
  }

 private:
  int fd_;
  int saved_;
  int pipe_[2];
};

}  // namespace testing
}  // namespace viz
