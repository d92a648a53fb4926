#include "BasisClient/Diagnose/SystemError.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "BasisClient/Diagnose/Assert.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/message_argument.hpp"

namespace Diagnose {

namespace {

constexpr std::size_t kSysMsgBufferSize = 256;
// The C library's prefix for codes it has no text for.
constexpr char kUnknownPrefix[] = "Unknown error ";

}  // namespace

SysRC getSystemError() { return errno; }

void getSystemErrorMessage(SysRC rc, char* buffer, std::size_t size) {
  // Without room for the terminator the write below would land before the
  // caller's buffer.
  if (buffer == nullptr || size == 0) {
    AssertError::triggerAssert("buffer != NULL && size >= 1", __FILE__, __LINE__);
  }
  if (rc == SYSRC_OK) {
    std::strncpy(buffer, "[no error]", size - 1);
  } else {
    // The GNU variant answers either the scratch buffer or a static text.
    // The scratch buffer keeps a short caller buffer from cutting off the
    // "Unknown error " prefix before it can be recognised.
    char scratch[kSysMsgBufferSize];
    const char* text = strerror_r(rc, scratch, sizeof(scratch));
    if (text == nullptr || std::strncmp(text, kUnknownPrefix, sizeof(kUnknownPrefix) - 1) == 0) {
      std::snprintf(buffer, size, "[unknown error code %d]", rc);
    } else {
      std::strncpy(buffer, text, size - 1);
    }
  }
  buffer[size - 1] = '\0';
}

namespace impl {

void raiseSystemError(const char* file, int line, const viz::error_code& code,
                      const char* condition, SysRC rc) {
  AssertError e(file, line, code, condition, __builtin_return_address(0));
  e << viz::msgarg_sysrc(rc);
  viz::tThrow(e);
}

}  // namespace impl

}  // namespace Diagnose

namespace viz {

exception& operator<<(exception& e, const msgarg_sysrc& arg) {
  char text[Diagnose::kSysMsgBufferSize];
  Diagnose::getSystemErrorMessage(arg.getRC(), text, sizeof(text));
  e << message_argument<long>("sysrc", static_cast<long>(arg.getRC()));
  e << msgarg_text("sysmsg", text);
  return e;
}

basic_ostream<char>& operator<<(basic_ostream<char>& os, const msgarg_sysrc& arg) {
  char text[Diagnose::kSysMsgBufferSize];
  Diagnose::getSystemErrorMessage(arg.getRC(), text, sizeof(text));
  os << static_cast<long>(arg.getRC()) << " (" << text << ")";
  return os;
}

}  // namespace viz
