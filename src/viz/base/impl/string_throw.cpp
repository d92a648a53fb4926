// Raise points of the toolkit string.
#include "viz/base/impl/string_throw.hpp"

#include <cstdint>

#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/viz_except.hpp"

namespace viz {
namespace impl {

namespace {
// The source file every string error names.
const char kStringFile[] = "viz/string";
}  // namespace

void stringThrowRValue(int line, const char* text) {
  rvalue_error e(kStringFile, line, text);
  tThrow(e);
}

void stringThrowOutOfRange(int line, size_t pos, size_t lo, size_t hi) {
  viz::throwOutOfRange(kStringFile, line, static_cast<ptrdiff_t>(pos), static_cast<ptrdiff_t>(lo),
                       static_cast<ptrdiff_t>(hi));
}

void stringThrowUnderflow(int line) {
  underflow_error e(kStringFile, line, "viz::string integer underflow");
  tThrow(e);
}

void stringThrowOverflow(int line) {
  overflow_error e(kStringFile, line, "viz::string integer overflow");
  tThrow(e);
}

}  // namespace impl
}  // namespace viz
