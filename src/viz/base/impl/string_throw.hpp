#pragma once
// The raise points of the toolkit string. Each builds the exception with the
// source file "viz/string", registers it on the thread and throws it; none
// returns.

#include <cstddef>

namespace viz {
namespace impl {

// viz::rvalue_error, "RValue change: $STR$" with STR = text.
[[noreturn]] void stringThrowRValue(int line, const char* text);
// viz::out_of_range, "Index $IDX$ out of range [$BEG$, $END$)".
[[noreturn]] void stringThrowOutOfRange(int line, size_t pos, size_t lo, size_t hi);
// viz::underflow_error "viz::string integer underflow".
[[noreturn]] void stringThrowUnderflow(int line);
// viz::overflow_error "viz::string integer overflow".
[[noreturn]] void stringThrowOverflow(int line);

}  // namespace impl
}  // namespace viz
