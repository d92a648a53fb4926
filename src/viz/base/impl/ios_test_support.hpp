#pragma once
// Stream buffers for the stream tests: one that records what reaches it and
// can refuse, fail or throw on demand, and a stream over it.

#include <cstddef>
#include <stdexcept>
#include <string>

#include "viz/base/ostream.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/streambuf.hpp"

namespace viz {
namespace testing {

// Has no put area, so every character goes through overflow and the point
// where the buffer starts refusing is exact.
class RecordingBuf : public basic_streambuf<char> {
 public:
  enum class Fault { kNone, kVizException, kStdException };

  explicit RecordingBuf(std::size_t limit = static_cast<std::size_t>(-1)) : limit_(limit) {}

  std::string text;
  int syncs = 0;
  int sync_result = 0;
  Fault fault = Fault::kNone;

 protected:
  int_type overflow(int_type c) override {
    if (fault == Fault::kVizException) {
      runtime_error e(__FILE__, __LINE__, "buffer broke");
      tThrow(e);
    }
    if (fault == Fault::kStdException) throw std::runtime_error("buffer broke");
    if (c == -1) return 0;
    if (text.size() >= limit_) return -1;
    text.push_back(static_cast<char>(c));
    return c;
  }
  int sync() override {
    ++syncs;
    return sync_result;
  }

 private:
  std::size_t limit_;
};

}  // namespace testing
}  // namespace viz
