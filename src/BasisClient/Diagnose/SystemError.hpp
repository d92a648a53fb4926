#pragma once
// System return codes (`errno` values) and their texts.
//
// `Diagnose::SysRC` is the return convention of the file, process and
// system-call layers: SYSRC_OK or an `errno` value. `viz::msgarg_sysrc` adds
// such a code to an exception as the two named arguments `sysrc` (the
// number) and `sysmsg` (its text), which fill the `rc=$sysrc$: $sysmsg$`
// part of the basis error messages. Everything here is thread-safe and
// allocates nothing.

#include <cstddef>
#include <cstdint>

#include "viz/base/ostream.hpp"

namespace viz {
class exception;
class error_code;
}  // namespace viz

namespace Diagnose {

typedef std::int32_t SysRC;

constexpr SysRC SYSRC_OK = 0;
constexpr SysRC SYSRC_PATH_NOT_FOUND = 2;
constexpr SysRC SYSRC_NO_DEV_OR_ADDR = 6;
constexpr SysRC SYSRC_ALREADY_EXISTS = 17;
constexpr SysRC SYSRC_ENTRY_NOT_FOUND = 61;

// The calling thread's current `errno`.
SysRC getSystemError();

// Writes the text of `rc` into `buffer` (size >= 1), always terminated and
// cut to size - 1 characters: "[no error]" for 0, "[unknown error code N]"
// for a code the C library does not know, else the C library's text.
void getSystemErrorMessage(SysRC rc, char* buffer, std::size_t size);

namespace impl {
// Raises a Diagnose::AssertError with `code`, the condition text and the
// named arguments of `rc`. Used by the lock and wait primitives.
[[noreturn]] void raiseSystemError(const char* file, int line, const viz::error_code& code,
                                   const char* condition, SysRC rc);
}  // namespace impl

}  // namespace Diagnose

namespace viz {

// A system return code as a message argument.
class msgarg_sysrc {
 public:
  explicit msgarg_sysrc(Diagnose::SysRC rc) : m_RC(rc) {}
  Diagnose::SysRC getRC() const { return m_RC; }

 private:
  Diagnose::SysRC m_RC;
};

// Adds the arguments `sysrc` (the number) and `sysmsg` (its text).
exception& operator<<(exception& e, const msgarg_sysrc& arg);

// Writes "<number> (<text>)", for example "2 (No such file or directory)".
basic_ostream<char>& operator<<(basic_ostream<char>& os, const msgarg_sysrc& arg);

}  // namespace viz
