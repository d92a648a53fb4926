#include "viz/base/error_code.hpp"

namespace viz {

std::atomic<impl::ErrorCodeImpl*> impl::ErrorCodeImpl::first_{nullptr};

const char* error_code::error_no_to_text(int n) noexcept {
  for (const impl::ErrorCodeImpl* p = impl::ErrorCodeImpl::first(); p != nullptr; p = p->next()) {
    if (p->error_no() == n) return p->message();
  }
  return "Unknown";
}

namespace impl {

ErrorCodeImpl::ErrorCodeImpl(int err_no, const char* err_text, const char* name) noexcept
    : error_code(err_no, err_text), name_(name), next_(nullptr) {
  register_error(this);
}

ErrorCodeImpl* ErrorCodeImpl::register_error(ErrorCodeImpl* record) noexcept {
  // Accessors of different codes may run their first call at the same time;
  // a plain read-then-write of the head would drop one of the records.
  ErrorCodeImpl* head = first_.load(std::memory_order_relaxed);
  do {
    record->next_ = head;
  } while (!first_.compare_exchange_weak(head, record, std::memory_order_release,
                                         std::memory_order_relaxed));
  return head;
}

const ErrorCodeImpl* ErrorCodeImpl::first() noexcept {
  return first_.load(std::memory_order_acquire);
}

}  // namespace impl

error_registry& error_registry::instance() noexcept {
  static error_registry registry;
  return registry;
}

}  // namespace viz
