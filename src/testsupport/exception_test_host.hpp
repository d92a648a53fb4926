#pragma once
// Test fixtures for the exception classes: a host import that counts the
// hook calls and tracks registrations on the thread, and an allocator whose
// allocations can be made to fail. Tests only.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/impl/import_impl.hpp"
#include "viz/base/import.hpp"

namespace viz {
namespace testing {

// Counts live blocks; allocation number k (1-based) and all later ones fail
// once fail_from is set to k.
class CountingAllocator : public allocator {
 public:
  void release() override {}
  void addReference() override {}
  const allocator_statistics& getStatistics() const override { return stats_; }
  void* allocateNoThrowImpl(size_t n, const void*) noexcept override {
    ++calls;
    if (fail_from != 0 && calls >= fail_from) return nullptr;
    ++live;
    return std::malloc(n);
  }
  void* allocateAlignedNoThrowImpl(size_t n, size_t, const void* caller) noexcept override {
    return allocateNoThrowImpl(n, caller);
  }
  void deallocateImpl(void* block, const void*) noexcept override {
    if (block == nullptr) return;
    --live;
    std::free(block);
  }
  void addBadAllocInfo(exception& e, size_t n, size_t) override {
    e << msgarg_uint64("size", n) << msgarg_text("type", "CountingAllocator");
  }
  ~CountingAllocator() override = default;

  unsigned calls = 0;
  unsigned fail_from = 0;
  long live = 0;

 private:
  allocator_statistics stats_;
};

class NoStandardIo : public viz_extern::standard_io {
 public:
  istream_function standard_input() override { return nullptr; }
  ostream_function standard_output() override { return nullptr; }
  ostream_function standard_error() override { return nullptr; }
};

// A test host: every hook call is counted; registrations are tracked like a
// host that keeps the list of exceptions in flight (single thread).
class TestHost : public viz_extern::import_provider,
                 public viz_extern::unhandled,
                 public viz_extern::stacktrace,
                 public viz_extern::out_of_memory,
                 public viz_extern::forgotten,
                 public viz_extern::caught {
 public:
  explicit TestHost(allocator& alloc) : alloc_(alloc) {}

  // import_provider
  allocator& emergency_allocator() const override { return alloc_; }
  allocator& global_allocator() const override { return alloc_; }
  allocator& composite_allocator() const override { return alloc_; }
  allocator& allocate_only_allocator() const override { return alloc_; }
  allocator& null_allocator() const override { return alloc_; }
  allocator& exception_allocator() const override { return alloc_; }
  allocator& emergency_exception_allocator() const override { return alloc_; }
  allocator& adp_allocator(const void*) const override { return alloc_; }
  allocator& locale_allocator() const override { return alloc_; }
  unhandled& unhandled_callback() override { return *this; }
  out_of_memory& out_of_memory_callback() override { return *this; }
  forgotten& forgotten_callback() override { return *this; }
  caught& caught_callback() override { return *this; }
  stacktrace& stacktrace_callback() override { return *this; }
  viz_extern::standard_io& standard_io_callback() override { return io_; }
  size_t faultprot_strlen(const char* s) override { return std::strlen(s); }
  size_t faultprot_strncpy(char* dst, const char* src, size_t n) override {
    std::strncpy(dst, src, n);
    return n;
  }
  int write_abs_jmp(void*, const void*) override { return 0; }
  const void* get_aux_vector() override { return nullptr; }

  // unhandled
  void unhandled_exception(const exception& e) override {
    unhandled_numbers.push_back(e.error_no());
    unhandled_texts.push_back(e.what());
  }
  bool is_test_handler() override { return true; }
  void register_exception(const exception& e) override { head = &e; }
  void unregister_exception(const exception&) override { head = nullptr; }
  const exception* get_registered_exception() override { return head; }
  void abort(const char*, int, const char* message) override {
    throw std::string(message != nullptr ? message : "");
  }

  // stacktrace
  unsigned save_stack_trace(void** frames, unsigned max, const void* filter) const override {
    if (frames_to_save == 0) return 0;
    unsigned n = frames_to_save < max ? frames_to_save : max;
    for (unsigned i = 0; i < n; ++i) frames[i] = const_cast<void*>(filter);
    return n;
  }
  void* save_stack_trace_debug(const void*) override { return nullptr; }
  bool is_handle_debug_active() override { return false; }
  void print_stack_trace(viz_extern::ostream_type*, void**, unsigned) override {}
  void print_stack_trace(viz_extern::ostream_type*, void*) override {}

  void out_of_memory_exception(const exception&) override { ++out_of_memory_reports; }
  void forgotten_exception(const exception& e) override {
    forgotten_numbers.push_back(e.error_no());
  }
  void caught_exception(const exception&) override { ++caught_reports; }

  const exception* head = nullptr;
  unsigned frames_to_save = 0;
  int out_of_memory_reports = 0;
  int caught_reports = 0;
  std::vector<int> forgotten_numbers;
  std::vector<int> unhandled_numbers;
  std::vector<std::string> unhandled_texts;

 private:
  allocator& alloc_;
  NoStandardIo io_;
};

// Installs a TestHost for the duration of a test. The process-wide
// allocators are fetched before, so they stay the built-in ones.
class HostedTest : public ::testing::Test {
 protected:
  HostedTest() : host_(allocator::global_allocator()) {}
  void SetUp() override {
    exception::default_allocator();
    viz_extern::import::get_out_of_memory_allocator();
    previous_ = viz_extern::impl::replaceImportForTesting(&host_);
  }
  void TearDown() override { viz_extern::impl::replaceImportForTesting(previous_); }

  TestHost host_;
  viz_extern::import_provider* previous_ = nullptr;
};

// The first message of e with its arguments filled in.
inline std::string expanded(exception& e) {
  char buf[2048];
  exception_node* n = e.first_node();
  if (n == nullptr) return std::string();
  n->expand(buf, sizeof buf);
  return buf;
}

// Names and values of the first message's arguments, in chain order.
inline std::vector<std::string> arguments(const exception& e) {
  std::vector<std::string> out;
  const exception_node* n = e.first_node();
  if (n == nullptr || n->arguments() == nullptr) return out;
  for (const msg_parameter* p = n->arguments()->first(); p != nullptr; p = p->next()) {
    out.push_back(std::string(p->name()) + "=" + p->value());
  }
  return out;
}

}  // namespace testing
}  // namespace viz
