#pragma once

// Registered error codes.
//
// Every failure raised in the system carries a `viz::error_code`: a number
// unique across the system, a message template with `$name$` placeholders and
// a symbolic name. Each component defines its codes as accessor functions,
// one per code, named <namespace>__<NAME>; the first call of an accessor links
// its record into the process-wide list, so `error_no_to_text` knows only the
// codes whose accessor has run. The pattern, used everywhere:
//
//   const viz::error_code& Comp__ERR_COMP_BROKEN() {
//     static const viz::impl::ErrorCodeImpl code(4711, "Broken $WHAT$", "ERR_COMP_BROKEN");
//     return code;
//   }
//
// Records are never removed and must have static storage duration. Any thread
// may run accessors and lookups at any time; first calls may race.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace viz {

class error_code {
 public:
  constexpr error_code(int err_no, const char* err_text) noexcept
      : err_no_(err_no), err_text_(err_text) {}
  error_code(const error_code&) = delete;
  error_code& operator=(const error_code&) = delete;

  int error_no() const noexcept { return err_no_; }
  const char* message() const noexcept { return err_text_; }

  // The template of the most recently registered code with number n, or
  // "Unknown" when no registered code has it.
  static const char* error_no_to_text(int n) noexcept;

 protected:
  ~error_code() = default;

 private:
  const std::int32_t err_no_;
  const char* const err_text_;
};

namespace impl {

class ErrorCodeImpl : public error_code {
 public:
  // Links the record in front of the process-wide list.
  ErrorCodeImpl(int err_no, const char* err_text, const char* name) noexcept;
  ErrorCodeImpl(const ErrorCodeImpl&) = delete;
  ErrorCodeImpl& operator=(const ErrorCodeImpl&) = delete;

  const char* name() const noexcept { return name_; }
  const ErrorCodeImpl* next() const noexcept { return next_; }

  // Puts `record` at the head of the list and answers the previous head.
  // Safe against concurrent registrations; each record must be registered
  // once only (the constructor does it).
  static ErrorCodeImpl* register_error(ErrorCodeImpl* record) noexcept;
  // The most recently registered record, or null.
  static const ErrorCodeImpl* first() noexcept;

 private:
  static std::atomic<ErrorCodeImpl*> first_;  // newest record; null while none

  const char* name_;
  ErrorCodeImpl* next_;
};

}  // namespace impl

// Walks the registered codes, newest first.
class error_registry {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = impl::ErrorCodeImpl;
    using difference_type = std::ptrdiff_t;
    using pointer = const impl::ErrorCodeImpl*;
    using reference = const impl::ErrorCodeImpl&;

    explicit iterator(const impl::ErrorCodeImpl* p = nullptr) noexcept : p_(p) {}
    reference operator*() const noexcept { return *p_; }
    pointer operator->() const noexcept { return p_; }
    iterator& operator++() noexcept {
      p_ = p_->next();
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      p_ = p_->next();
      return old;
    }
    bool operator==(const iterator& o) const noexcept { return p_ == o.p_; }
    bool operator!=(const iterator& o) const noexcept { return p_ != o.p_; }

   private:
    const impl::ErrorCodeImpl* p_;
  };

  static error_registry& instance() noexcept;
  iterator begin() const noexcept { return iterator(impl::ErrorCodeImpl::first()); }
  iterator end() const noexcept { return iterator(); }
};

}  // namespace viz
