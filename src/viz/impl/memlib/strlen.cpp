// The exported C-string routines and their hidden twins, each a copy of the
// inline body of strlen.hpp, and the start-up exercise that settles the copy
// kernels before any other initialiser of the module runs.

#include "viz/impl/memlib/strlen.hpp"

#include <cstddef>

#include "viz/base/export.hpp"
#include "viz/impl/memlib/memlib.hpp"

#define VIZ_HIDDEN __attribute__((visibility("hidden")))

extern "C" {

VIZ_HIDDEN std::size_t strlen_impl(const char* s) noexcept { return viz::strlen(s); }
VIZ_HIDDEN std::size_t strnlen_impl(const char* s, std::size_t max_size) noexcept {
  return viz::strnlen(s, max_size);
}
VIZ_HIDDEN std::size_t wcslen_impl(const wchar_t* s) noexcept { return viz::wcslen(s); }
VIZ_HIDDEN std::size_t wcsnlen_impl(const wchar_t* s, std::size_t max_size) noexcept {
  return viz::wcsnlen(s, max_size);
}
VIZ_HIDDEN char* strcpy_impl(char* dst, const char* src) noexcept { return viz::strcpy(dst, src); }
VIZ_HIDDEN wchar_t* wcscpy_impl(wchar_t* dst, const wchar_t* src) noexcept {
  return viz::wcscpy(dst, src);
}
VIZ_HIDDEN char* strcat_impl(char* dst, const char* src) noexcept { return viz::strcat(dst, src); }
VIZ_HIDDEN wchar_t* wcscat_impl(wchar_t* dst, const wchar_t* src) noexcept {
  return viz::wcscat(dst, src);
}

#if VIZ_MEMLIB_EXPORT
TROBIX_EXPORT std::size_t strlen(const char* s) noexcept { return viz::strlen(s); }
TROBIX_EXPORT std::size_t strnlen(const char* s, std::size_t max_size) noexcept {
  return viz::strnlen(s, max_size);
}
TROBIX_EXPORT std::size_t wcslen(const wchar_t* s) noexcept { return viz::wcslen(s); }
TROBIX_EXPORT std::size_t wcsnlen(const wchar_t* s, std::size_t max_size) noexcept {
  return viz::wcsnlen(s, max_size);
}
TROBIX_EXPORT char* strcpy(char* dst, const char* src) noexcept { return viz::strcpy(dst, src); }
TROBIX_EXPORT wchar_t* wcscpy(wchar_t* dst, const wchar_t* src) noexcept { return viz::wcscpy(dst, src); }
TROBIX_EXPORT char* strcat(char* dst, const char* src) noexcept { return viz::strcat(dst, src); }
TROBIX_EXPORT wchar_t* wcscat(wchar_t* dst, const wchar_t* src) noexcept { return viz::wcscat(dst, src); }
#endif

}  // extern "C"

namespace {

// Runs one fill and two 256-byte copies so that both copy routines settle
// their kernels before any other static initialiser or thread can copy.
class MemInitializer {
 public:
  MemInitializer() {
    alignas(16) char tmp_buff[256];
    memset_impl(tmp_buff, 0, sizeof tmp_buff);
    memcpy_impl(tmp_buff, tmp_buff, sizeof tmp_buff);
    memmove_impl(tmp_buff, tmp_buff, sizeof tmp_buff);
  }
};

__attribute__((init_priority(101))) MemInitializer MemInitializer_instance;

}  // namespace
