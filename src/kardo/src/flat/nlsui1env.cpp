/*
 * Gives UTF-16 access to the environment and converts argument and environment vectors. Names and
 * values are converted with toSystemUtf8 and fromSystemUtf8 around the plain getenv and putenv,
 * and the resulting buffers are then entered in one of two tables under nls_mutex. The tables
 * release memory by different rules: getenvU16's results go all at once when their table is full,
 * while putenvU16's buffers go only when the environment no longer points to them. The vector
 * functions use neither table and hand their arrays to the caller.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "kardo/src/flat/nlsui1.h"
#include "kardo/src/flat/nlsui1i.h"
#include "kardo/src/i18n/zemu16/u16_str.h"

extern char** environ;

namespace {

using nlsui_impl::fromSystemUtf8;
using nlsui_impl::toSystemUtf8;

constexpr size_t kFailed = static_cast<size_t>(-1);
constexpr int kGetenvEntries = 128;
constexpr int kPutenvGrowth = 128;
// Growth leaves a reserve, so that a nearly full table is not cleaned again after a few calls.
// With 128 slots, 104 entries left after cleaning are accepted and 105 make it grow.
constexpr int kPutenvSpare = 24;

// Guards both tables. The cleaning functions expect the caller to hold it and must not lock it
// themselves, since a std::mutex is not recursive.
std::mutex nls_mutex;

// getenvU16's results, owned here, and the getenv values they came from.
struct GetenvTable {
  // Both arrays are null until the first non-empty value is found; after that the slots below
  // nentries are in use, and the same index in each belongs to one call.
  ZEM_UTF16** wtab = nullptr;
  const char** ctab = nullptr;
  int nentries = 0;
} getenv_table;

// The buffers handed to putenv, owned here until the environment drops them.
struct PutenvTable {
  char** ctab = nullptr;
  // While ctab is null this is the size that the first allocation will have.
  int tab_size = kPutenvGrowth;
  int nentries = 0;
} putenv_table;

// Shared by all empty values. It takes no table slot and is not freed by a flush.
ZEM_UTF16 empty_value[1] = {0};

// The format must contain exactly one conversion for an int.
void traceHigh(const char* format, int value) {
  if (u16_trace_level <= 15) return;
  char msg[128];
  snprintf(msg, sizeof msg, format, value);
  u16_traceMsg(msg, __FILE__, __LINE__, 1);
}

// Compares addresses, not texts: putenv stores the pointer itself, so a buffer is in use exactly
// when environ contains its address. An equal text in another buffer does not count.
bool inEnvironment(const char* entry) {
  if (environ == nullptr) return false;
  for (char** e = environ; *e != nullptr; ++e)
    if (*e == entry) return true;
  return false;
}

// Frees the buffers the environment no longer points to (a later putenv or
// unsetenv replaced them) and closes the gaps they leave in the table.
void dropPutenvEntriesLeftByTheEnvironment() {
  PutenvTable& t = putenv_table;
  int kept = 0;
  for (int i = 0; i < t.nentries; ++i) {
    // `kept` never passes `i`, so moving an entry down cannot overwrite one that is still to be
    // examined.
    if (inEnvironment(t.ctab[i]))
      t.ctab[kept++] = t.ctab[i];
    else
      free(t.ctab[i]);
  }
  for (int i = kept; i < t.nentries; ++i) t.ctab[i] = nullptr;
  t.nentries = kept;
}

// Drops the entries the environment no longer points to and grows the table
// when little room is left. False when it cannot grow.
bool cleanPutenvTable() {
  PutenvTable& t = putenv_table;
  traceHigh("Entering cleanup_putenv_table(). \nAllocated table lines = %i\n", t.nentries);
  dropPutenvEntriesLeftByTheEnvironment();
  traceHigh("Entries after shrinking: %i\n", t.nentries);
  if (t.nentries >= t.tab_size - (kPutenvSpare - 1)) {
    const int size = t.tab_size + kPutenvGrowth;
    traceHigh("Enlarging table to %i\n", size);
    char** grown = static_cast<char**>(realloc(t.ctab, static_cast<size_t>(size) * sizeof(char*)));
    // A failed realloc leaves the old block as it was, so the table stays usable at its old size;
    // putenvU16 relies on this.
    if (grown == nullptr) return false;
    t.ctab = grown;
    t.tab_size = size;
  }
  return true;
}

// Converts strings into a new null-terminated array. Entries that are not
// valid UTF-8 are dropped when `dropInvalid`, else they fail the whole call.
ZEM_UTF16** convertVector(char** p, int cnt, const char* usage, bool dropInvalid) {
  ZEM_UTF16** out = static_cast<ZEM_UTF16**>(malloc((static_cast<size_t>(cnt) + 1) * sizeof(ZEM_UTF16*)));
  if (out == nullptr) {
    u16_malloc_error(usage, __FILE__, __LINE__);
    return nullptr;
  }
  int n = 0;
  for (int i = 0; i < cnt; ++i) {
    // Bytes plus one is always enough units: sequences of 1 to 3 bytes give one unit, and a 4-byte
    // sequence gives two.
    const size_t units = strlen(p[i]) + 1;
    ZEM_UTF16* w = static_cast<ZEM_UTF16*>(malloc(units * sizeof(ZEM_UTF16)));
    if (w == nullptr) {
      u16_malloc_error(usage, __FILE__, __LINE__);
      // nlsui_freeenvironU stops at the first null, so the array is ended behind the entries
      // finished so far.
      out[n] = nullptr;
      nlsui_freeenvironU(out);
      // Set after the cleanup, so that nothing called there can change it.
      errno = ENOMEM;
      return nullptr;
    }
    if (fromSystemUtf8(w, p[i], units, usage) == kFailed) {
      free(w);
      // `n` stays where it is, so the next valid entry takes this place.
      if (dropInvalid) continue;
      out[n] = nullptr;
      nlsui_freeenvironU(out);
      errno = EILSEQ;
      return nullptr;
    }
    out[n++] = w;
  }
  out[n] = nullptr;
  return out;
}

}  // namespace

namespace nlsui_impl {

// Invalidates the table's earlier getenvU16 results but keeps both arrays for the next call.
void resetGetenvTableForTest() {
  std::lock_guard<std::mutex> hold(nls_mutex);
  GetenvTable& t = getenv_table;
  for (int i = 0; i < t.nentries; ++i) {
    free(t.wtab[i]);
    t.wtab[i] = nullptr;
    t.ctab[i] = nullptr;
  }
  t.nentries = 0;
}

bool resetPutenvTableForTest() {
  std::lock_guard<std::mutex> hold(nls_mutex);
  dropPutenvEntriesLeftByTheEnvironment();
  PutenvTable& t = putenv_table;
  // Freeing the table now would lose track of buffers that the environment still uses.
  if (t.nentries != 0) return false;
  free(t.ctab);
  t.ctab = nullptr;
  t.tab_size = kPutenvGrowth;
  return true;
}

}  // namespace nlsui_impl

extern "C" {

ZEM_UTF16* getenvU16(const ZEM_UTF16* wname) {
  if (wname == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  char cname[MAX_ENV_LN];
  // MAX_ENV_LN limits the name only; the value gets a buffer measured by its own length.
  if (!toSystemUtf8(cname, wname, sizeof cname, "getenvU16", "cname", "MAX_ENV_LN")) return nullptr;
  const char* value = getenv(cname);
  if (value == nullptr) return nullptr;
  if (*value == '\0') return empty_value;
  const size_t units = strlen(value) + 1;
  ZEM_UTF16* w = static_cast<ZEM_UTF16*>(malloc(units * sizeof(ZEM_UTF16)));
  if (w == nullptr) {
    u16_malloc_error("getenvU16", __FILE__, __LINE__);
    return nullptr;
  }
  if (fromSystemUtf8(w, value, units, "getenvU16") == kFailed) {
    free(w);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(nls_mutex);
  GetenvTable& t = getenv_table;
  if (t.wtab == nullptr) {
    t.wtab = static_cast<ZEM_UTF16**>(calloc(kGetenvEntries, sizeof(ZEM_UTF16*)));
    t.ctab = static_cast<const char**>(calloc(kGetenvEntries, sizeof(char*)));
    if (t.wtab == nullptr || t.ctab == nullptr) {
      u16_malloc_error("getenvU16", __FILE__, __LINE__);
      // Either allocation may have succeeded. Both pointers go back to null so that a later call
      // tries again with the pair complete.
      free(t.wtab);
      free(t.ctab);
      t.wtab = nullptr;
      t.ctab = nullptr;
      free(w);
      return nullptr;
    }
  }
  // The new value is not in the table yet, so it survives the flush and becomes the first entry.
  if (t.nentries == kGetenvEntries) {
    for (int i = 0; i < kGetenvEntries; ++i) {
      free(t.wtab[i]);
      t.wtab[i] = nullptr;
      t.ctab[i] = nullptr;
    }
    t.nentries = 0;
    traceHigh("Entries after shrinking: %i\n", t.nentries);
  }
  t.wtab[t.nentries] = w;
  t.ctab[t.nentries] = value;
  ++t.nentries;
  return w;
}

int putenvU16(const ZEM_UTF16* wstring) {
  if (wstring == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // One unit takes at most 3 bytes and a pair takes 4, so there is room for the terminator and
  // some to spare: "A=" with 0xE9 has 3 units, gets 12 bytes and uses 5.
  const size_t bytes = 3 * strlenU16(wstring) + 3;
  char* cptr = static_cast<char*>(malloc(bytes));
  if (cptr == nullptr) {
    u16_malloc_error("putenvU16", __FILE__, __LINE__);
    return -1;
  }
  // putenv runs only after a successful conversion. If either step fails the environment does not
  // hold the buffer and it is freed here; after success it must stay allocated.
  if (!toSystemUtf8(cptr, wstring, bytes, "putenvU16", "cptr", "len") || putenv(cptr) != 0) {
    free(cptr);
    return -1;
  }
  std::lock_guard<std::mutex> hold(nls_mutex);
  PutenvTable& t = putenv_table;
  if (t.ctab == nullptr) {
    t.ctab = static_cast<char**>(calloc(static_cast<size_t>(t.tab_size), sizeof(char*)));
    if (t.ctab == nullptr) {
      // The environment holds cptr now, so it stays allocated.
      u16_malloc_error("putenvU16", __FILE__, __LINE__);
      return -1;
    }
  }
  if (t.nentries == t.tab_size && !cleanPutenvTable()) {
    u16_malloc_error("putenvU16", __FILE__, __LINE__);
    // Cleaning may have made room even though growing failed; then the entry can still be stored.
    if (t.nentries == t.tab_size) return -1;
  }
  t.ctab[t.nentries++] = cptr;
  return 0;
}

ZEM_UTF16** nlsui_alloc_wcsar(int cnt, char** p) {
  // A count of 0 is allowed with a null vector and gives an array that holds only the terminator.
  if (cnt < 0 || (cnt > 0 && p == nullptr)) {
    errno = EINVAL;
    return nullptr;
  }
  // An invalid argument fails the whole call, because leaving it out would shift the arguments
  // behind it.
  return convertVector(p, cnt, "Command Line Conversion", false);
}

ZEM_UTF16** nlsui_alloc_env(char** envp) {
  if (envp == nullptr) return nullptr;
  int cnt = 0;
  while (envp[cnt] != nullptr) ++cnt;
  return convertVector(envp, cnt, "Environment Conversion", true);
}

ZEM_UTF16** nlsui_getenvironU(void) { return nlsui_alloc_env(environ); }

int nlsui_freeenvironU(ZEM_UTF16** ep) {
  // Expects an array ended by null whose strings and block all came from malloc, as convertVector
  // builds them.
  if (ep == nullptr) return 1;
  for (ZEM_UTF16** e = ep; *e != nullptr; ++e) free(*e);
  free(ep);
  return 1;
}

}  // extern "C"
