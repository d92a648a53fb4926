#pragma once
// Test fixtures of the string tests: an allocator that counts its live
// blocks and honours the failure-injection counter, and text builders.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "viz/base/exception.hpp"
#include "viz/base/impl/VizMallocAllocator.hpp"
#include "viz/base/string.hpp"

namespace viz {
namespace string_test {

// Over malloc; allocations fail once the malfunction counter says so.
class CountingAllocator : public viz_extern::VizMallocAllocator {
 public:
  explicit CountingAllocator(const char* name = "StringTestAllocator")
      : VizMallocAllocator(name, nullptr, 0) {}
  ~CountingAllocator() override = default;

  void* allocateNoThrowImpl(size_t n, const void* caller) noexcept override {
    if (reportAllocationAndHandleFailingModeDueToMalfunctionStartCounter()) return nullptr;
    void* p = VizMallocAllocator::allocateNoThrowImpl(n, caller);
    if (p != nullptr) {
      ++live_;
      ++total_;
    }
    return p;
  }
  void deallocateImpl(void* block, const void* caller) noexcept override {
    if (block != nullptr) --live_;
    VizMallocAllocator::deallocateImpl(block, caller);
  }

  long live() const { return live_.load(); }
  long total() const { return total_.load(); }

 private:
  std::atomic<long> live_{0};
  std::atomic<long> total_{0};
};

// n characters cycling through digits and letters, so that every offset
// shows in a mismatch.
inline std::string pattern(size_t n, char first = 'a') {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s;
  const size_t start = static_cast<size_t>(first - 'a');
  for (size_t i = 0; i < n; ++i) s.push_back(kAlphabet[(start + i) % (sizeof(kAlphabet) - 1)]);
  return s;
}

inline std::string text(const viz::string& s) { return std::string(s.c_str(), s.size()); }

// Runs fn, expects it to raise an exception with the given error number, and
// hands it to check (which may look at its arguments).
template <class E>
void expectRaise(const std::function<void()>& fn, int err_no,
                 const std::function<void(const E&)>& check = nullptr) {
  try {
    fn();
    ADD_FAILURE() << "nothing raised, expected error " << err_no;
  } catch (const E& e) {
    EXPECT_EQ(err_no, e.error_no());
    if (check) check(e);
    e.mark_processed();
  }
}

}  // namespace string_test
}  // namespace viz
