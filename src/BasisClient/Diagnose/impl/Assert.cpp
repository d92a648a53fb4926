/*
 * Builds assertion errors, raises them, and registers a reader that re-creates them from their
 * serialised form. The trigger functions build an error on the stack and pass it to do_throw,
 * which first offers it to the calling thread's handler and then throws a copy. The constructors
 * record a caller address and add the condition text as a message argument when it says something.
 * For serialisation, type_record supplies a type number and a marker, and from_marker checks that
 * marker before it makes an empty error.
 */
#include "BasisClient/Diagnose/Assert.hpp"

#include <cstring>
#include <new>

#include "viz/base/allocator.hpp"
#include "viz/base/auto_ptr.hpp"
#include "viz/base/exception_types.hpp"
#include "viz/base/istream.hpp"
#include "viz/base/message_argument.hpp"
#include "viz/base/viz_error_codes.hpp"

namespace Diagnose {

// Thread-local, so it is read and set without a lock; a handler installed by one thread does not
// see assertions of another.
thread_local AssertErrorHandler tlsAssertErrorHandler = nullptr;

namespace {

// The texts "0" and "false" stand for a failure without a real condition, so they add no argument.
// The match is on the whole text: "0 == x" still counts as a condition.
bool isEmptyCondition(const char* condition) {
  return condition == nullptr || std::strcmp(condition, "0") == 0 ||
         std::strcmp(condition, "false") == 0;
}

const void* callerOr(const void* caller, const void* fallback) {
  return caller != nullptr ? caller : fallback;
}

// Reads one word, the marker; the type number that type_record puts before it must already have
// been consumed.
viz::auto_ptr<viz::exception> createAssertError(viz::istream_type_for_exceptions& is,
                                                viz::allocator& alloc) {
  return AssertError::from_marker(viz::exception::read_int(is), alloc);
}

// Registers the reader of serialised assertions while the module's static
// objects are built.
struct TypeRegistrator {
  TypeRegistrator() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    // The registry key is the low 16 bits of the type number: 0xFACE0064 gives 0x0064, that is
    // 100.
    viz::register_exception_type(static_cast<std::uint16_t>(AssertError::type_no & 0xFFFF),
                                 &createAssertError);
  }
};
const TypeRegistrator g_type_registrator;

}  // namespace

AssertError::AssertError(const char* file, int line, const viz::error_code& code,
                         const char* condition, const void* caller)
    : viz::logic_error(file, line, code, callerOr(caller, __builtin_return_address(0))) {
  addCondition(condition);
}

AssertError::AssertError(const char* file, int line, int err_no, const char* message,
                         const char* condition, const void* caller)
    : viz::logic_error(file, line, err_no, message,
                       callerOr(caller, __builtin_return_address(0))) {
  addCondition(condition);
}

AssertError::AssertError(const char* file, int line, const char* message, const char* condition,
                         const void* caller)
    : viz::logic_error(file, line, viz__ERR_VIZ_ASSERT_ERROR().error_no(), message,
                       callerOr(caller, __builtin_return_address(0))) {
  addCondition(condition);
}

AssertError::AssertError(const char* file, int line, const viz::error_code& code)
    : viz::logic_error(file, line, code, __builtin_return_address(0)) {}

AssertError::AssertError() : viz::logic_error() {}

AssertError::AssertError(const AssertError& other) = default;

AssertError::~AssertError() = default;

void AssertError::addCondition(const char* condition) {
  if (!isEmptyCondition(condition)) *this << viz::msgarg_text("condition", condition);
}

AssertError& AssertError::operator<<(const char* text) {
  if (text != nullptr) viz::exception::operator<<(viz::msgarg_text("message", text));
  return *this;
}

void AssertError::do_throw() {
  // A handler that throws ends the raise here with its own exception.
  AssertErrorHandler handler = tlsAssertErrorHandler;
  if (handler != nullptr) handler(*this);
  // Reached when there is no handler or the handler returned: a handler can observe the assertion,
  // but to suppress it, it must throw.
  prepare_throw();
  // A copy is thrown because the trigger functions keep the original on their stack, which
  // unwinding destroys.
  throw AssertError(*this);
}

std::size_t AssertError::type_record(std::uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

viz::auto_ptr<viz::exception> AssertError::from_marker(std::uint32_t marker,
                                                       viz::allocator& alloc) {
  check_type_marker(marker, __FILE__, __LINE__);
  return viz::auto_ptr<viz::exception>(viz::make_auto<AssertError>(alloc).release(), alloc);
}

void AssertError::triggerAssert(const char* condition, const char* file, int line) {
  // The return address is taken here and passed on; left null, the constructor would record an
  // address inside triggerAssert instead of the asserting code.
  AssertError e(file, line, viz__ERR_VIZ_ASSERT_ERROR(), condition, __builtin_return_address(0));
  e.do_throw();
  viz::impl::throw_check_base::throw_returned();
}

void AssertError::triggerAssertUnreachable(const char* file, int line) {
  AssertError e(file, line, viz__ERR_VIZ_UNREACHABLE(), nullptr, __builtin_return_address(0));
  e.do_throw();
  viz::impl::throw_check_base::throw_returned();
}

void AssertError::triggerAssertNotImplemented(const char* file, int line) {
  AssertError e(file, line, viz__ERR_VIZ_NOT_IMPLEMENTED(), nullptr,
                __builtin_return_address(0));
  e.do_throw();
  viz::impl::throw_check_base::throw_returned();
}

void AssertError::setAssertErrorHandler(AssertErrorHandler handler) {
  tlsAssertErrorHandler = handler;
}

}  // namespace Diagnose
