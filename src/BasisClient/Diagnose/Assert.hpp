#pragma once
// Diagnose::AssertError, the basis layer's report of a broken invariant.
//
// An assertion is a viz::logic_error carrying a source location, an error
// code (or a message text) and named arguments such as `condition`. Raising
// one (viz::tThrow or the trigger functions) first hands it to the calling
// thread's handler, if one is set, and then throws it: callers may catch it
// like any other exception. It never ends the process by itself.
//
// The handler is per thread and starts null on every thread; a handler that
// throws replaces the assertion by its own exception.

#include <cstddef>
#include <cstdint>

#include "viz/base/auto_ptr.hpp"
#include "viz/base/stdexcept.hpp"

namespace viz {
class allocator;
class error_code;
}  // namespace viz

namespace Diagnose {

class AssertError;

typedef void (*AssertErrorHandler)(const AssertError&);

// The calling thread's handler; null when none is set.
extern thread_local AssertErrorHandler tlsAssertErrorHandler;

class AssertError : public viz::logic_error {
 public:
  enum : std::uint32_t { type_no = 0xFACE0000u + 100 };

  // In every constructor a null caller stands for the code that builds the
  // assertion. A condition that is null, "0" or "false" (what unconditional
  // assertions pass) adds no `condition` argument.
  AssertError(const char* file, int line, const viz::error_code& code, const char* condition,
              const void* caller = nullptr);
  // The message replaces the code's text; its $name$ placeholders are filled
  // from the named arguments.
  AssertError(const char* file, int line, int err_no, const char* message, const char* condition,
              const void* caller = nullptr);
  // As above with the number of ERR_VIZ_ASSERT_ERROR.
  AssertError(const char* file, int line, const char* message, const char* condition,
              const void* caller = nullptr);
  // No condition.
  AssertError(const char* file, int line, const viz::error_code& code);
  // Over no data; only for reading a serialised assertion back.
  AssertError();
  AssertError(const AssertError& other);
  AssertError& operator=(const AssertError& other) = default;
  ~AssertError() override;

  // Adds `text` as the argument `message`; a null text adds nothing.
  AssertError& operator<<(const char* text);
  template <class T>
  AssertError& operator<<(const viz::message_arg_base<T>& arg) {
    viz::exception::operator<<(arg);
    return *this;
  }

  // Calls the thread's handler, then throws a copy of this assertion.
  void do_throw() override;
  // 0xFACE0064, 0xFACADE01.
  std::size_t type_record(std::uint32_t* words) const override;
  // Rebuilds a default assertion once the marker after the type word is
  // read; a marker other than 0xFACADE01 raises viz::runtime_error
  // ERR_VIZ_MEM_ERROR.
  static viz::auto_ptr<viz::exception> from_marker(std::uint32_t marker, viz::allocator& alloc);

  // Raise ERR_VIZ_ASSERT_ERROR with the condition, ERR_VIZ_UNREACHABLE and
  // ERR_VIZ_NOT_IMPLEMENTED. They return only by exception.
  [[noreturn]] static void triggerAssert(const char* condition, const char* file, int line);
  [[noreturn]] static void triggerAssertUnreachable(const char* file, int line);
  [[noreturn]] static void triggerAssertNotImplemented(const char* file, int line);

  // Sets the calling thread's handler (null removes it).
  static void setAssertErrorHandler(AssertErrorHandler handler);

 private:
  void addCondition(const char* condition);
};

}  // namespace Diagnose
