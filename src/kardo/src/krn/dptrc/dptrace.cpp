#include "kardo/src/krn/dptrc/dptrace.h"

#include <stdarg.h>
#include <string.h>

#include <atomic>

#include "kardo/src/krn/thr/thr.h"

extern "C" {
int ct_level = 0;
}

namespace {

// Statically initialised, so it exists before the first entry and no
// creation can race.
THR_RECMTX_TYPE ctrcadm_mtx = THR_RECMTX_INITIALIZER;
std::atomic<int> dptrc_recursion_count{0};

constexpr size_t kLineSize = 8192;
constexpr size_t kFormatLimit = 1024;

// The saved source position; written and read under the lock.
char savloc[32];
// One entry is assembled here under the lock.
char scratch[kLineSize];

const char dptrc_error_tag[] = "*** ERROR => ";
const char dptrc_warn_tag[] = "*** WARNING => ";

FILE* streamOf(FILE* hdl) { return hdl != nullptr ? hdl : stderr; }

int writeErrorEntry(FILE* hdl, const char* tag, const char* fmt, va_list args) {
  // The message's own final newline makes way for the location suffix.
  char format[kFormatLimit + 1];
  snprintf(format, sizeof format, "%s", fmt);
  size_t flen = strlen(format);
  if (flen > 0 && format[flen - 1] == '\n') format[--flen] = '\0';

  size_t used = static_cast<size_t>(snprintf(scratch, kLineSize, "%s", tag));
  int n = vsnprintf(scratch + used, kLineSize - used, format, args);
  if (n < 0) n = 0;
  used += static_cast<size_t>(n);
  if (used >= kLineSize) used = kLineSize - 1;
  snprintf(scratch + used, kLineSize - used, " [%-12.12s %.5s]\n", savloc, savloc + 12);
  FILE* out = streamOf(hdl);
  const int rc = fputs(scratch, out);
  fflush(out);
  return rc;
}

}  // namespace

extern "C" {

int CTrcGetTraceLevelFct(void) { return __atomic_load_n(&ct_level, __ATOMIC_RELAXED); }

void CTrcSetTraceLevelFct(int level) { __atomic_store_n(&ct_level, level, __ATOMIC_RELAXED); }

void DpLock(void) {
  ThrRecMtxLock(&ctrcadm_mtx);
  dptrc_recursion_count = 1;
}

void DpUnlock(void) {
  dptrc_recursion_count = 0;
  ThrRecMtxUnlock(&ctrcadm_mtx);
}

int DpTrcGetRecursionCount(void) { return dptrc_recursion_count.load(); }

void CTrcSaveLocation(const char* file, int line) {
  const char* base = file != nullptr ? file : "";
  const char* slash = strrchr(base, '/');
  if (slash != nullptr) base = slash + 1;
  snprintf(savloc, sizeof savloc, "%-12.12s%d", base, line);
}

const char* CTrcGetSavedLocation(void) { return savloc; }

int DpTrc(FILE* hdl, const char* fmt, ...) {
  FILE* out = streamOf(hdl);
  va_list args;
  va_start(args, fmt);
  const int rc = vfprintf(out, fmt, args);
  va_end(args);
  fflush(out);
  return rc;
}

int DpTrcErr(FILE* hdl, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int rc = writeErrorEntry(hdl, dptrc_error_tag, fmt, args);
  va_end(args);
  return rc;
}

int DpTrcWarn(FILE* hdl, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int rc = writeErrorEntry(hdl, dptrc_warn_tag, fmt, args);
  va_end(args);
  return rc;
}

}  // extern "C"
