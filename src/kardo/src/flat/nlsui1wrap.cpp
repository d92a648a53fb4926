/*
 * Lets callers use POSIX and C library calls with UTF-16 strings. Text going out is encoded by
 * toSystemUtf8 into a stack buffer, and text coming back is decoded by fromSystemUtf8. When a
 * conversion fails, the wrapper returns its own failure value (-1, null or 0). The only result
 * kept here between calls is the dlerrorU16 message buffer.
 */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kardo/src/flat/nlsui1.h"
#include "kardo/src/flat/nlsui1i.h"
#include "kardo/src/i18n/zemu16/u16_str.h"

namespace {

using nlsui_impl::fromSystemUtf8;
using nlsui_impl::toSystemUtf8;

constexpr size_t kFailed = static_cast<size_t>(-1);
constexpr int kLevelHigh = 15;

// A path argument in its buffer; a null argument stays null for the call.
struct PathArg {
  // p points into this object's own buf, so a PathArg must stay where it was converted; a copy
  // would still point at the old buffer.
  char buf[MAX_PATH_LN];
  const char* p = nullptr;
  bool convert(const ZEM_UTF16* w, const char* funcId, const char* name) {
    // Success with p left null, so the wrapped call itself decides what null means. For dlopen,
    // for example, it stands for the main program.
    if (w == nullptr) return true;
    if (!toSystemUtf8(buf, w, sizeof buf, funcId, name, "MAX_PATH_LN")) return false;
    p = buf;
    return true;
  }
};

// Holds the last text dlerrorU16 returned; the next successful call overwrites it.
ZEM_UTF16 err_msgU[MAX_ERROR_LN];

// True from trace level 16 upwards, since 15 itself does not count.
bool tracingHigh() { return u16_trace_level > kLevelHigh; }

}  // namespace

extern "C" {

int mkdirU16(const ZEM_UTF16* wpath, mode_t mode) {
  PathArg path;
  if (!path.convert(wpath, "mkdirU16", "cpath")) return -1;
  return mkdir(path.p, mode);
}

int chmodU16(const ZEM_UTF16* wpath, mode_t mode) {
  PathArg path;
  if (!path.convert(wpath, "chmodU16", "cpath")) return -1;
  return chmod(path.p, mode);
}

int chdirU16(const ZEM_UTF16* wpath) {
  PathArg path;
  if (!path.convert(wpath, "chdirU16", "cpath")) return -1;
  return chdir(path.p);
}

int accessU16(const ZEM_UTF16* wpath, int mode) {
  PathArg path;
  if (!path.convert(wpath, "accessU16", "cpath")) return -1;
  return access(path.p, mode);
}

int removeU16(const ZEM_UTF16* wpath) {
  PathArg path;
  if (!path.convert(wpath, "removeU16", "cpath")) return -1;
  return remove(path.p);
}

int renameU16(const ZEM_UTF16* wfrom, const ZEM_UTF16* wto) {
  PathArg from, to;
  // Both names are converted before rename runs, so a bad target name leaves the file system
  // untouched.
  if (!from.convert(wfrom, "renameU16", "cfrom") || !to.convert(wto, "renameU16", "cto")) return -1;
  return rename(from.p, to.p);
}

int systemU16(const ZEM_UTF16* wstring) {
  // A null command asks the C library whether a shell exists, so it must reach system as null and
  // not be converted.
  if (wstring == nullptr) return system(nullptr);
  char cstring[MAX_COMMAND_LN];
  if (!toSystemUtf8(cstring, wstring, sizeof cstring, "systemU16", "cstring", "MAX_COMMAND_LN")) return -1;
  return system(cstring);
}

void* dlopenU16(const ZEM_UTF16* pathname, int mode) {
  PathArg path;
  if (!path.convert(pathname, "dlopenU16", "cpath")) return nullptr;
  return dlopen(path.p, mode);
}

void* dlsymU16(void* handle, const ZEM_UTF16* name) {
  // Failures up to the conversion are reported through errno; dlsym has not run yet, so dlerror
  // knows nothing of them.
  if (name == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  char cname[MAX_SYM_LN];
  if (!toSystemUtf8(cname, name, sizeof cname, "dlsymU16", "cname", "MAX_SYM_LN")) return nullptr;
  return dlsym(handle, cname);
}

FILE* fopenU16(const ZEM_UTF16* wpath, const ZEM_UTF16* wmode) {
  // The C library's fopen does not survive a null mode.
  if (wpath == nullptr || wmode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  PathArg path;
  if (!path.convert(wpath, "fopenU16", "cpath")) return nullptr;
  char cmode[MAX_MODE_LN];
  if (!toSystemUtf8(cmode, wmode, sizeof cmode, "fopenU16", "cmode", "MAX_MODE_LN")) return nullptr;
  FILE* f = fopen64(path.p, cmode);
  // Traced only after success, because fileno needs an open stream.
  if (f != nullptr && tracingHigh()) nlsui_traceFopen(wpath, fileno(f), "fopenU16", __FILE__, __LINE__);
  return f;
}

int vopenU16(const ZEM_UTF16* wpath, int oflag, va_list rest_params) {
  // The mode argument is read only with O_CREAT; otherwise the caller may have passed none, and
  // va_arg on a missing argument is undefined.
  const int mode = (oflag & O_CREAT) != 0 ? va_arg(rest_params, int) : 0;
  PathArg path;
  if (!path.convert(wpath, "openU16", "cpath")) return -1;
  const int fd = open64(path.p, oflag, mode);
  // Carries the name openU16, as does the conversion above, because openU16 does its work through
  // this function.
  if (fd != -1 && wpath != nullptr && tracingHigh()) nlsui_traceFopen(wpath, fd, "openU16", __FILE__, __LINE__);
  return fd;
}

int openU16(const ZEM_UTF16* wpath, int oflag, ...) {
  va_list ap;
  va_start(ap, oflag);
  const int fd = vopenU16(wpath, oflag, ap);
  va_end(ap);
  return fd;
}

ZEM_UTF16* dlerrorU16(void) {
  // Reading the message also clears it in the library, so if the conversion below fails the text
  // cannot be fetched again.
  const char* text = dlerror();
  if (text == nullptr) return nullptr;
  const size_t r = fromSystemUtf8(err_msgU, text, MAX_ERROR_LN, "dlerrorU16");
  if (r == kFailed) return nullptr;
  if (r == MAX_ERROR_LN) {
    u16_array_short("MAX_ERROR_LN", "dlerrorU16", "err_msgU", __FILE__, __LINE__);
    errno = ENAMETOOLONG;
    return nullptr;
  }
  return err_msgU;
}

ZEM_UTF16* getcwdU16(ZEM_UTF16* wbuf, size_t size) {
  // One UTF-16 unit takes at most 3 bytes of UTF-8 (a surrogate pair takes 4 for two units), so 3
  // * size bytes hold any path that fits in size units.
  constexpr size_t kMaxBytes = 3 * MAX_PATH_LN;
  if (wbuf != nullptr) {
    char cbuf[kMaxBytes];
    const size_t bytes = size > MAX_PATH_LN ? kMaxBytes : 3 * size;
    if (getcwd(cbuf, bytes) == nullptr) return nullptr;
    const size_t r = fromSystemUtf8(wbuf, cbuf, size, "getcwdU16");
    if (r == kFailed) return nullptr;
    // A full buffer has no room for the terminator, which getcwd reports as ERANGE; a path of size
    // - 1 units is the longest that fits.
    if (r == size) {
      errno = ERANGE;
      return nullptr;
    }
    return wbuf;
  }
  // With a null buffer getcwd allocates the result, which must be freed on each way out below. The
  // caller in turn frees the UTF-16 copy.
  char* cbuf = getcwd(nullptr, size > MAX_PATH_LN ? kMaxBytes : 3 * size);
  if (cbuf == nullptr) return nullptr;
  // Size 0 asks for as much as the directory needs.
  size_t units = size;
  if (units == 0) {
    units = fromSystemUtf8(nullptr, cbuf, 0, "getcwdU16");
    if (units == kFailed) {
      free(cbuf);
      return nullptr;
    }
    // Room for the terminator, without which the decoding below would come back full and be taken
    // for ERANGE.
    ++units;
  }
  ZEM_UTF16* result = static_cast<ZEM_UTF16*>(malloc(units * sizeof(ZEM_UTF16)));
  if (result == nullptr) {
    u16_malloc_error("getcwdU16", __FILE__, __LINE__);
    free(cbuf);
    return nullptr;
  }
  const size_t r = fromSystemUtf8(result, cbuf, units, "getcwdU16");
  free(cbuf);
  if (r == kFailed || r == units) {
    if (r == units) errno = ERANGE;
    free(result);
    return nullptr;
  }
  return result;
}

size_t strftimeU16(ZEM_UTF16* wstring, size_t length, const ZEM_UTF16* wformat, const struct tm* tmdate) {
  if (wstring == nullptr || wformat == nullptr || tmdate == nullptr) return 0;
  char cformat[MAX_FORMATSTR_LN];
  if (!toSystemUtf8(cformat, wformat, sizeof cformat, "strftimeU16", "cformat", "MAX_FORMATSTR_LN")) return 0;
  char ctext[256];
  // strftime gives 0 both for text that does not fit and for empty text, so both end here with
  // wstring unchanged.
  if (strftime(ctext, sizeof ctext, cformat, tmdate) == 0) return 0;
  // Decoding goes to a local buffer first, so wstring is written only once the whole text is known
  // to fit.
  ZEM_UTF16 wteststr[MAX_TIMESTR_LN];
  const size_t r = fromSystemUtf8(wteststr, ctext, MAX_TIMESTR_LN, "strftimeU16");
  if (r == kFailed) return 0;
  if (r == MAX_TIMESTR_LN) {
    u16_array_short("MAX_TIMESTR_LN", "strftimeU16", "wteststr", __FILE__, __LINE__);
    return 0;
  }
  if (r >= length) return 0;
  memcpy(wstring, wteststr, (r + 1) * sizeof(ZEM_UTF16));
  return r;
}

}  // extern "C"
