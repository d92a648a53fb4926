/*
 * Keeps the trace state of the process: a table of components, a main trace file, an optional file
 * for each thread, and the levels, hooks and patterns that steer the output. A FILE* handle given
 * to these functions is either a real stream or the address of a table entry in disguise, and
 * translate() tells which and picks the stream. Text then goes through writeOut() to the installed
 * output function, or to that stream if there is none. CTrcInit or CTrcSetFp must set the main
 * file before components can be registered. The table is guarded by the recursive lock behind
 * DpLock, while the global level and the output function are read atomically without it.
 */
#include "kardo/src/krn/dptrc/dptrace.h"

#include <ctype.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kardo/src/flat/nlsui5.h"
#include "kardo/src/i18n/zemu16/u16_str.h"
#include "kardo/src/krn/dptrc/dptracei.h"
#include "kardo/src/krn/thr/thr.h"

extern "C" {
// A plain int with C linkage, so the functions here reach it through atomic builtins in
// globalLevel() and CTrcSetTraceLevelFct().
int ct_level = 0;
// Level of the message being written. It rests at 2, and ownTraceLine() and ownErrorLine() lower
// it to 1 for their own text.
int EntLev = 2;
int ct_time_res = 1;
int ct_log_level = 3;
FILE* tf = nullptr;
}

namespace dptrc_impl {

// The address of an entry serves as the component's handle, so entries must not move. Index 0 is
// never handed out.
CTRCADM ctrcadm[kMaxComps];
// One past the last entry in use; 1 means that no component is registered.
int next_free_comp = 1;
// The main trace file, null until CTrcInit or CTrcSetFp sets it and again after CTrcFileClose has
// closed it.
FILE* ctrc_fp = nullptr;
bool thr_spec_trace = false;
// Filled from the front without gaps: the first null pattern ends the list.
CTRCPATTERN ctrc_pattern[kMaxPatterns];
// -1 means that no limit is set, which is why DpTrcSetFileSizeHook turns negative sizes into 0.
ctrc_file_size_t ctrc_max_file_size = -1;
CT_FILESIZE_HOOK_FUNC ctrc_file_size_hook = nullptr;
time_t last_check_time = 0;
time_t last_worldtime = 0;
struct timeval last_timeval;
char savloc[32];
std::atomic<CTrcOutputFunc> output_func{nullptr};
std::atomic<void*> output_info{nullptr};
std::atomic<CT_CONTEXTINFO_HOOK_FUNC> contextinfo_hook_func{nullptr};
std::atomic<CT_RSLGWRI2_FUNC> ct_rslgwri2{nullptr};
std::atomic<CT_STRFCPY_FUNC> ct_strfcpy{nullptr};
std::atomic<bool> dpTrcHidingActive{true};

namespace {

// Statically initialised, so it exists before the first entry and no
// creation can race.
THR_RECMTX_TYPE ctrcadm_mtx = THR_RECMTX_INITIALIZER;
std::atomic<int> dptrc_recursion_count{0};
bool ct_no_new_comps = false;
std::atomic<CT_RSLGW1PARAM_FUNC> ct_rslgw1param{nullptr};
void* contextinfo_hook_ctx = nullptr;
// Handed out by CTrcSwitch, so the text lasts only until the next call that asks for it.
char last_compstr[2010];

// Scoped hold of the trace lock.
class Hold {
 public:
  Hold() { DpLock(); }
  ~Hold() { DpUnlock(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

// Frees the thread block when its thread ends; component entries that point
// to it forget it first, so nothing touches it afterwards.
void releaseBlock(CTRCTHRADM* block) {
  for (int i = 1; i < next_free_comp; ++i)
    if (ctrcadm[i].thr_adm == block) ctrcadm[i].thr_adm = nullptr;
  // stderr is shared with the rest of the process and must stay open. While an output function is
  // installed no stream is closed here.
  if (block->fp_priv != nullptr && block->fp_priv != stderr && output_func.load() == nullptr)
    fclose(block->fp_priv);
  free(block);
}

// Owns the block of one thread. The destructor runs at thread end and takes the lock itself, as
// releaseBlock() needs it.
struct BlockHolder {
  CTRCTHRADM* block = nullptr;
  ~BlockHolder() {
    if (block == nullptr) return;
    Hold hold;
    releaseBlock(block);
    block = nullptr;
  }
};

thread_local BlockHolder thread_block;

// Compares addresses as integers, because hdl may be an ordinary stream and ordering unrelated
// pointers has no defined result. An address two entries past the base gives index 1 + 2 = 3. With
// next_free_comp at 1 the range is empty and nothing matches.
bool isCompHandle(FILE* hdl, int* index) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(hdl);
  const uintptr_t base = reinterpret_cast<uintptr_t>(&ctrcadm[1]);
  const uintptr_t end = reinterpret_cast<uintptr_t>(&ctrcadm[next_free_comp]);
  if (a < base || a >= end) return false;
  *index = 1 + static_cast<int>((a - base) / sizeof(CTRCADM));
  return true;
}

// Recognises handles of entries no longer in use, such as those given out before CTrcFileClose set
// the table back.
bool inUnusedPartOfTable(FILE* hdl) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(hdl);
  return a >= reinterpret_cast<uintptr_t>(&ctrcadm[next_free_comp]) &&
         a < reinterpret_cast<uintptr_t>(&ctrcadm[kMaxComps]);
}

FILE* traceFile() { return ctrc_fp != nullptr ? ctrc_fp : stderr; }

// Accepts both kinds of slash; a path that ends in one gives an empty name.
const char* baseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

// Never returns null: a missing name or a failed open ends at stderr, so callers can write to the
// result unchecked.
FILE* CTrcOpen(const char* file_name, const char* mode) {
  last_worldtime = 0;
  last_timeval.tv_sec = 0;
  last_timeval.tv_usec = 0;
  FILE* fp;
  if (output_func.load() != nullptr) {
    fp = stderr;
    // With an output function the header is sent only at level 2 or higher. A file gets it at
    // every level.
    if (globalLevel() < 2) return fp;
  } else if (file_name == nullptr) {
    return stderr;
  } else {
    fp = CTrcOpenOwnFile(file_name, mode);
    if (fp == nullptr) {
      fprintf(stderr, "*** ERROR => CTrcOpen: fopen %s\n", file_name);
      fp = stderr;
    }
  }
  printOut(fp, "\n---------------------------------------------------\n");
  printOut(fp, "trc file: \"%s\", trc level: %d, release: \"%s\"\n", baseName(file_name != nullptr ? file_name : ""),
           globalLevel(), "720");
  printOut(fp, "---------------------------------------------------\n");
  flushOut(fp);
  return fp;
}

// Registers a component and returns its entry as the handle. On failure *hdl becomes null or
// stderr, both of which translate() resolves to stderr, so a caller that ignores the result can
// still trace.
int newComp(char compid, FILE** hdl, CT_HOOK_FUNC hook_function, bool last) {
  Hold hold;
  if (ct_no_new_comps) {
    if (globalLevel() > 0) {
      CTrcSaveLocation(__FILE__, __LINE__);
      ownErrorLine(ctrc_fp, "CTrcNewComp called after CTrcLastComp");
    }
    *hdl = nullptr;
    return -1;
  }
  if (ctrc_fp == nullptr) {
    fputs("*** ERROR => CTrcNewComp: not initialized\n", stderr);
    *hdl = stderr;
    return -1;
  }
  if (next_free_comp >= kMaxComps) {
    fputs("*** ERROR => CTrcNewComp: too many comps\n", stderr);
    *hdl = stderr;
    return -1;
  }
  // Set only after all checks have passed, so a failed CTrcLastComp does not stop later
  // registrations.
  if (last) ct_no_new_comps = true;
  CTRCADM& e = ctrcadm[next_free_comp];
  // Stored in upper case, because the case of a letter in component strings expresses the level.
  e.compid = static_cast<char>(toupper(static_cast<unsigned char>(compid)));
  e.thr_adm = threadBlock(true);
  e.indent = 0;
  e.level = e.compid == 'M' ? 3 : 1;
  e.func = hook_function;
  *hdl = reinterpret_cast<FILE*>(&e);
  ++next_free_comp;
  // Must follow the increment: callHooks() stops at next_free_comp and would otherwise miss the
  // new entry.
  callHooks(&e);
  return 0;
}

// The component string of the table.
void activeComps(char* out, size_t size) {
  int on = 0, low = 0, high = 0, total = next_free_comp - 1;
  for (int i = 1; i < next_free_comp; ++i) {
    if (ctrcadm[i].level == 0) continue;
    ++on;
    if (ctrcadm[i].level == 1)
      ++low;
    else
      ++high;
  }
  size_t n = 0;
  auto put = [&](char c) {
    // Keeps one byte free for the terminator, so a long list is cut. size must be at least 1.
    if (n + 1 < size) out[n++] = c;
  };
  auto puts_ = [&](const char* s) {
    for (; *s != '\0'; ++s) put(*s);
  };
  // An empty table also counts as "all".
  if (total == 0 || (on == total && high == 0)) {
    puts_("all");
  } else if (on == total && low == 0) {
    puts_("All");
  } else if (on == total) {
    // A tie goes to "All": A at 1 and B at 3 give "All, a".
    const bool lowMajority = low > high;
    puts_(lowMajority ? "all, " : "All, ");
    for (int i = 1; i < next_free_comp; ++i) {
      const char c = ctrcadm[i].compid;
      if (lowMajority && ctrcadm[i].level > 1) put(static_cast<char>(toupper(static_cast<unsigned char>(c))));
      if (!lowMajority && ctrcadm[i].level == 1) put(static_cast<char>(tolower(static_cast<unsigned char>(c))));
    }
  } else {
    for (int i = 1; i < next_free_comp; ++i) {
      const char c = ctrcadm[i].compid;
      if (ctrcadm[i].level == 1) put(static_cast<char>(tolower(static_cast<unsigned char>(c))));
      if (ctrcadm[i].level > 1) put(static_cast<char>(toupper(static_cast<unsigned char>(c))));
    }
  }
  out[n] = '\0';
}

void setIndent(CTRCADM* e, int value) { e->indent = value < 0 ? 0 : value; }

}  // namespace

// Relaxed order is enough, as no other data is published through the level.
int globalLevel() { return __atomic_load_n(&ct_level, __ATOMIC_RELAXED); }

// Returns the calling thread's block. The result is null when there is none and create is false,
// or when memory runs out, so callers must be ready for null.
CTRCTHRADM* threadBlock(bool create) {
  if (thread_block.block == nullptr && create) {
    thread_block.block = static_cast<CTRCTHRADM*>(calloc(1, sizeof(CTRCTHRADM)));
    if (thread_block.block == nullptr && ctrc_fp != nullptr)
      printOut(ctrc_fp, "CTrcIGetThrAdm: ThrKeyVarGet failed\n");
  }
  return thread_block.block;
}

// Turns a handle into a stream and, for a component, a copy of its letter, level and indent. The
// copy lets callers go on with consistent values after the lock is released.
Target translate(FILE* hdl) {
  Hold hold;
  Target t{};
  if (hdl == nullptr) {
    t.stream = stderr;
    return t;
  }
  int index;
  if (isCompHandle(hdl, &index)) {
    CTRCADM& e = ctrcadm[index];
    t.comp = &e;
    t.thr = threadBlock(true);
    // The thread's own file comes before the main file, so one component handle can write to
    // different files in different threads.
    t.stream = t.thr != nullptr && t.thr->fp_priv != nullptr ? t.thr->fp_priv : traceFile();
    t.info.compid = e.compid;
    t.info.complev = e.level;
    t.info.indent = e.indent;
    return t;
  }
  if (inUnusedPartOfTable(hdl)) {
    // A stale component handle is reported and never used as a stream.
    printOut(traceFile(),
             "ERROR => CTRC_IS_HANDLE2 != CTRC_IS_HANDLE\n         hdl                      =%p\n"
             "         ctrcadm                  =%p\n         next_free_comp           =%d\n"
             "         ctrcadm + next_free_comp =%p\n",
             static_cast<void*>(hdl), static_cast<void*>(ctrcadm), next_free_comp,
             static_cast<void*>(&ctrcadm[next_free_comp]));
    t.stream = traceFile();
    return t;
  }
  t.stream = hdl;
  return t;
}

void writeOut(FILE* stream, const char* text, size_t length) {
  // Loaded once, so a function removed by another thread between the test and the call cannot lead
  // to a call through null.
  CTrcOutputFunc f = output_func.load();
  if (f != nullptr) {
    f(text, static_cast<int>(length), output_info.load());
    return;
  }
  fwrite(text, 1, length, stream);
}

void flushOut(FILE* stream) {
  if (output_func.load() == nullptr) fflush(stream);
}

void printOut(FILE* stream, const char* fmt, ...) {
  char buf[kLineSize];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  // vsnprintf returns the length the full text would have had. A longer line is cut to kLineSize -
  // 1 characters, and writing n unchanged would read past buf.
  if (static_cast<size_t>(n) >= sizeof buf) n = sizeof buf - 1;
  writeOut(stream, buf, static_cast<size_t>(n));
}

void ownTraceLine(FILE* hdl, const char* fmt, ...) {
  // A global read outside this function, so it is changed only around the call. It goes back to
  // the resting value 2, not to whatever it was before.
  EntLev = 1;
  va_list ap;
  va_start(ap, fmt);
  DpTrcVar(hdl, fmt, ap);
  va_end(ap);
  EntLev = 2;
}

void ownErrorLine(FILE* hdl, const char* fmt, ...) {
  EntLev = 1;
  va_list ap;
  va_start(ap, fmt);
  DpTrcErrVar(hdl, fmt, ap);
  va_end(ap);
  EntLev = 2;
}

// Tells one component, or all of them when entry is null, which level is now in force. Entries
// without a hook are passed over.
void callHooks(CTRCADM* entry) {
  const int level = globalLevel();
  for (int i = 1; i < next_free_comp; ++i) {
    CTRCADM& e = ctrcadm[i];
    if ((entry != nullptr && &e != entry) || e.func == nullptr) continue;
    if (level > 1) ownTraceLine(tf, "Calling hook function for component '%c'\n", e.compid);
    // The lower of the two levels counts: component level 3 under global level 1 reports 1.
    e.func(e.level < level ? e.level : level);
  }
}

void writeStateBlock() {
  char comps[2010];
  activeComps(comps, sizeof comps);
  printOut(traceFile(), "*\n*  ACTIVE TRACE LEVEL           %d\n", globalLevel());
  printOut(traceFile(), "*  ACTIVE TRACE COMPONENTS      %s\n*\n", comps);
  flushOut(traceFile());
}

}  // namespace dptrc_impl

using namespace dptrc_impl;

// The trace may hold statement texts and connect data, often in a shared
// working directory. A link planted at the name is not followed, and a file
// that is not a regular file of this user with one name is neither
// truncated nor appended to, so nothing reaches a place or a reader another
// user chose. O_NONBLOCK keeps a FIFO at the name from holding the open.
FILE* CTrcOpenOwnFile(const char* file_name, const char* mode) {
  // Any mode that does not begin with 'a' empties the file.
  const bool append = mode[0] == 'a';
  const bool update = strchr(mode, '+') != nullptr;
  // O_TRUNC is left out on purpose, since it would empty the file before the checks on the open
  // descriptor have run.
  int flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  if (append) flags |= O_APPEND;
  const int fd = open(file_name, flags, S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  struct stat st;
  // The order matters: the chain stops at the first failure, so mode and content are changed only
  // after type, owner and link count have passed. fstat looks at the opened file itself, so a
  // later change of the name has no effect on the answer.
  bool usable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
                // The user's own earlier file keeps its mode on open; narrow it before any text goes in.
                fchmod(fd, S_IRUSR | S_IWUSR) == 0 && (append || ftruncate(fd, 0) == 0);
  const int status = usable ? fcntl(fd, F_GETFL) : -1;
  // Nonblocking mode was wanted only for the open. Later writes through the stream should block as
  // usual.
  usable = status >= 0 && fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
  // On success the stream owns the descriptor and fclose() closes it. On failure it still belongs
  // to this function.
  FILE* fp = usable ? fdopen(fd, mode) : nullptr;
  if (fp == nullptr) {
    // Nothing was written through the descriptor, so its close cannot lose text.
    (void)close(fd);
  }
  return fp;
}

extern "C" {

int CTrcInitLib(void) { return 0; }

// The first call sets the level and the main file. Later calls open and return a further stream
// but leave both as they are. Mode 1 rewrites the file, any other value appends.
FILE* CTrcInit(const char* file, int mode, int level) {
  Hold hold;
  // Done before the open, because the header prints the level.
  if (ctrc_fp == nullptr) CTrcSetTraceLevelFct(level);
  FILE* fp = CTrcOpen(file, mode == 1 ? "w" : "a");
  if (ctrc_fp == nullptr) ctrc_fp = fp;
  threadBlock(true);
  return fp;
}

// Gives the calling thread its own file and returns a component handle for it. The table entry is
// reserved and cleared under the lock, the file is opened without it, and the entry is then filled
// under the lock again.
FILE* CTrcThrOpen(const char* file, int mode, int level) {
  int index;
  {
    Hold hold;
    if (next_free_comp >= kMaxComps) {
      fputs("*** ERROR => CTrcNewComp: too many comps\n", stderr);
      return nullptr;
    }
    index = next_free_comp++;
    ctrcadm[index] = CTRCADM{};
  }
  FILE* fp = CTrcOpen(file, mode == 1 ? "w" : "a");
  Hold hold;
  CTRCADM& e = ctrcadm[index];
  // Zero keeps the entry out of the letter matching in CTrcSwitch.
  e.compid = 0;
  e.level = level;
  e.indent = 0;
  e.func = nullptr;
  CTRCTHRADM* block = threadBlock(true);
  e.thr_adm = block;
  if (block != nullptr) {
    if (block->fp_priv != nullptr && block->fp_priv != stderr && block->fp_priv != fp &&
        output_func.load() == nullptr)
      fclose(block->fp_priv);  // a second thread file replaces the first
    block->fp_priv = fp;
    // INT_MAX is also what CTrcThrGetTraceLevel reports while no thread level is in force.
    block->level = INT_MAX;
    block->last_worldtime = 0;
    block->last_timeval.tv_sec = 0;
    block->last_timeval.tv_usec = 0;
    block->last_sizecheck_time = 0;
  }
  return reinterpret_cast<FILE*>(&e);
}

// Sets the level on each call, unlike CTrcInit, but adopts fp as the main file only if there is
// none yet.
FILE* CTrcSetFp(FILE* fp, int level) {
  CTrcSetTraceLevelFct(level);
  Hold hold;
  if (ctrc_fp == nullptr) ctrc_fp = fp;
  threadBlock(true);
  return fp;
}

FILE* CTrcFp(FILE* hdl) { return translate(hdl).stream; }

void CTrcSetFpTf(FILE* fp) {
  Hold hold;
  tf = fp;
}

FILE* CTrcGetFpTf(void) {
  Hold hold;
  return tf;
}

ZEMRETURN CTrcFileTrunc(FILE* hdl) {
  Hold hold;
  FILE* fp = translate(hdl).stream;
  if (fp == stderr || output_func.load() != nullptr) return 0;
  // Writes out buffered text and moves to the start before the cut. Otherwise old text could still
  // reach the emptied file, or the next write could leave a gap at its front.
  rewind(fp);
  return ftruncate64(fileno(fp), 0) == 0 ? 0 : -1;
}

// Closes the stream behind a handle. If that is the main file, the whole component table is given
// up with it, and handles from before then count as stale until their entries are used again.
ZEMRETURN CTrcFileClose(FILE* hdl) {
  Hold hold;
  const Target t = translate(hdl);
  FILE* fp = t.stream;
  if (fp == ctrc_fp && ctrc_fp != nullptr) {
    ctrc_fp = nullptr;
    next_free_comp = 1;
    ct_no_new_comps = false;
  }
  if (t.comp != nullptr && thread_block.block != nullptr) {
    CTRCTHRADM* block = thread_block.block;
    // Detached first, so that the holder does not free the block a second time when the thread
    // ends.
    thread_block.block = nullptr;
    // Its file is closed just below when it is the one written to.
    if (block->fp_priv == fp) block->fp_priv = nullptr;
    releaseBlock(block);
  }
  if (fp != stderr && output_func.load() == nullptr) fclose(fp);
  return 0;
}

// Finds the block through the table entry, not the calling thread, so a file opened by another
// thread can be closed as well. Block and entry remain, and that thread's output falls back to the
// main file.
ZEMRETURN CTrcThrClose(FILE* hdl) {
  Hold hold;
  int index;
  if (!isCompHandle(hdl, &index)) {
    if (globalLevel() >= 1) ownTraceLine(ctrc_fp, "CTrcThrClose: wrong handle\n");
    return -1;
  }
  CTRCTHRADM* block = ctrcadm[index].thr_adm;
  if (block == nullptr || block->fp_priv == nullptr) {
    if (globalLevel() >= 1) ownTraceLine(ctrc_fp, "CTrcThrClose: illegal handle\n");
    return -1;
  }
  if (block->fp_priv != stderr && output_func.load() == nullptr) fclose(block->fp_priv);
  block->fp_priv = nullptr;
  block->last_worldtime = -1;
  block->last_timeval.tv_sec = -1;
  block->last_sizecheck_time = -1;
  return 0;
}

ZEMRETURN CTrcSetOutputMethod(CTrcOutputFunc outputFunc, void* info) {
  // The argument is stored before the function, so a writer that already sees the new function
  // also finds its argument.
  output_info.store(info);
  output_func.store(outputFunc);
  return 0;
}

CTrcOutputFunc CTrcGetOutputFunc(void) { return output_func.load(); }

int CTrcGetTraceLevelFct(void) { return globalLevel(); }

void CTrcSetTraceLevelFct(int level) { __atomic_store_n(&ct_level, level, __ATOMIC_RELAXED); }

ZEMRETURN CTrcNewComp(char compid, FILE** hdl, CT_HOOK_FUNC hook_function) {
  return newComp(compid, hdl, hook_function, false);
}

ZEMRETURN CTrcLastComp(char compid, FILE** hdl, CT_HOOK_FUNC hook_function) {
  return newComp(compid, hdl, hook_function, true);
}

int CTrcCompLev(FILE* hdl) {
  const Target t = translate(hdl);
  // A handle that is not a component counts as level 3.
  return t.comp != nullptr ? t.info.complev : 3;
}

void CTrcTransHdl(FILE* hdl1, FILE** stream, char* compid, int* complev) {
  const Target t = translate(hdl1);
  if (stream != nullptr) *stream = t.stream;
  if (compid != nullptr) *compid = t.info.compid;
  if (complev != nullptr) *complev = t.info.complev;
}

// Accepts a component handle or the main file itself and refuses anything else. The type of the
// extra argument must match param exactly: an int for CTP_LEVEL, a CT_HOOK_FUNC for CTP_HOOKFUNC.
ZEMRETURN CTrcSetParam(FILE* hdl, int param, ...) {
  Hold hold;
  int index = 0;
  const bool comp = isCompHandle(hdl, &index);
  if (!comp && (hdl == nullptr || hdl != ctrc_fp)) return -1;
  va_list ap;
  va_start(ap, param);
  int rc = -1;
  switch (param) {
    case CTP_LEVEL: {
      const int level = va_arg(ap, int);
      // Announced while the old level still holds, so that a switch to 0 leaves a line in the
      // trace.
      if (globalLevel() > 0) {
        ownTraceLine(hdl, "*\n");
        ownTraceLine(hdl, "* SWITCH TRC-LEVEL to %d\n", level);
        ownTraceLine(hdl, "*\n");
      }
      if (comp) {
        ctrcadm[index].level = level;
        callHooks(&ctrcadm[index]);
      } else {
        CTrcSetTraceLevelFct(level);
        // The global level caps each component's level, so all hooks have to hear of the change.
        callHooks(nullptr);
      }
      rc = 0;
      break;
    }
    case CTP_HOOKFUNC: {
      CT_HOOK_FUNC f = va_arg(ap, CT_HOOK_FUNC);
      if (comp) {
        ctrcadm[index].func = f;
        callHooks(&ctrcadm[index]);
        rc = 0;
      } else if (globalLevel() > 0) {
        CTrcSaveLocation(__FILE__, __LINE__);
        ownErrorLine(ctrc_fp, "CTrcSetParam: Wrong handle\n");
      }
      break;
    }
    case CTP_FILEP:
      if (globalLevel() >= 1) ownTraceLine(ctrc_fp, "CTrcSetParam: cannot set the filepointer.\n");
      break;
    default:
      break;
  }
  va_end(ap);
  return rc;
}

// The extra argument is a pointer to the result. When -1 is returned, nothing has been stored
// there.
ZEMRETURN CTrcGetParam(FILE* hdl, int param, ...) {
  Hold hold;
  int index = 0;
  const bool comp = isCompHandle(hdl, &index);
  va_list ap;
  va_start(ap, param);
  int rc = -1;
  switch (param) {
    case CTP_FILEP: {
      FILE** out = va_arg(ap, FILE**);
      if (ctrc_fp == nullptr) break;
      // Asks without creating, since a mere query should not allocate a block.
      CTRCTHRADM* block = threadBlock(false);
      *out = block != nullptr && block->fp_priv != nullptr ? block->fp_priv : ctrc_fp;
      rc = 0;
      break;
    }
    case CTP_LEVEL: {
      int* out = va_arg(ap, int*);
      if (ctrc_fp == nullptr) break;
      // A component reports its effective level, capped by the global one: 3 under a global 2
      // gives 2.
      const int level = globalLevel();
      *out = comp ? (ctrcadm[index].level < level ? ctrcadm[index].level : level) : level;
      rc = 0;
      break;
    }
    case CTP_HOOKFUNC: {
      CT_HOOK_FUNC* out = va_arg(ap, CT_HOOK_FUNC*);
      if (comp) {
        *out = ctrcadm[index].func;
        rc = 0;
      } else if (globalLevel() > 0) {
        CTrcSaveLocation(__FILE__, __LINE__);
        ownErrorLine(ctrc_fp, "CTrcGetParam: Wrong handle for CTP_HOOKFUNC\n");
      }
      break;
    }
    default:
      break;
  }
  va_end(ap);
  return rc;
}

// Changes component levels by a letter string. The low seven bits of mode choose the kind: 3 also
// sets unnamed components to 0, 2 lowers the named ones to 0 or 1, and other kinds raise them to 1
// or 3. Bit 0x80 makes level the value for upper case letters instead of the global level. Mode
// 0x83 with level 2 and "aB" sets A to 1, B to 2 and the others to 0, and the global level becomes
// the highest, 2.
ZEMRETURN CTrcSwitch(const char* compstr, int mode, int level, char** last_compstr_out, int* last_level) {
  Hold hold;
  if (ctrc_fp == nullptr) return -1;
  const bool setLevel = (mode & 0x80) != 0;
  int kind = mode & 0x7F;
  // Captured before any level changes, so the caller can switch back later.
  if (last_compstr_out != nullptr) {
    activeComps(last_compstr, sizeof last_compstr);
    *last_compstr_out = last_compstr;
  }
  if (last_level != nullptr) *last_level = globalLevel();
  const char* rest = compstr;
  if (rest != nullptr && strncmp(rest, "All", 3) == 0) {
    if (kind != 3) return -1;
    for (int i = 1; i < next_free_comp; ++i) ctrcadm[i].level = setLevel ? level : 3;
    rest += 3;
    // From here on the letters are exceptions, and kind 3 would reset the components they do not
    // name. "All, b" thus sets everything to 3 and then B to 1, which lets strings written by
    // activeComps() be read back.
    kind = 1;
  }
  if (rest != nullptr && strncmp(rest, "all", 3) == 0) {
    if (kind != 3) return -1;
    for (int i = 1; i < next_free_comp; ++i) ctrcadm[i].level = 1;
    rest += 3;
    kind = 1;
  }
  int highest = -1;
  for (int i = 1; i < next_free_comp; ++i) {
    CTRCADM& e = ctrcadm[i];
    const char upper = e.compid;
    const char lower = static_cast<char>(tolower(static_cast<unsigned char>(upper)));
    // Lower case is looked up first, so it wins when both cases of a letter are given.
    if (rest != nullptr && upper != 0 && strchr(rest, lower) != nullptr)
      e.level = kind == 2 ? 0 : 1;
    else if (rest != nullptr && upper != 0 && strchr(rest, upper) != nullptr)
      e.level = kind == 2 ? 1 : (setLevel ? level : 3);
    else if (kind == 3)
      e.level = 0;
    if (e.level > highest) highest = e.level;
  }
  bool levelSet = false;
  if (setLevel) {
    // highest is still -1 when no component exists, and the global level then stays.
    if (highest >= 0) CTrcSetTraceLevelFct(highest);
  } else if (level >= 0) {
    CTrcSetTraceLevelFct(level);
    levelSet = true;
  }
  if (compstr != nullptr || levelSet) writeStateBlock();
  callHooks(nullptr);
  return 0;
}

char* CTrcActComps(char* buffer, int size) {
  // Buffers of 2000 bytes or fewer get the message instead, cut to fit. With a size of 0 or less
  // nothing is written.
  if (size <= 2000) {
    snprintf(buffer, static_cast<size_t>(size > 0 ? size : 0), "illegal parameter");
    return buffer;
  }
  Hold hold;
  activeComps(buffer, static_cast<size_t>(size));
  return buffer;
}

ZEMRETURN CTrcPrintAct(void) {
  Hold hold;
  if (ctrc_fp == nullptr) return -1;
  writeStateBlock();
  return 0;
}

// The argument is the new indent itself, not a change to the old one.
ZEMRETURN CTrcSetGlobalIndent(int delta) {
  Hold hold;
  for (int i = 1; i < next_free_comp; ++i) setIndent(&ctrcadm[i], delta);
  return 0;
}

ZEMRETURN CTrcChangeGlobalIndent(int delta) {
  Hold hold;
  // The indent stops at 0, so opposite steps need not cancel out: 2 changed by -5 gives 0, and +5
  // then gives 5.
  for (int i = 1; i < next_free_comp; ++i) setIndent(&ctrcadm[i], ctrcadm[i].indent + delta);
  return 0;
}

ZEMRETURN CTrcSetHdlIndent(FILE* hdl, int indent) {
  Hold hold;
  int index;
  if (isCompHandle(hdl, &index)) setIndent(&ctrcadm[index], indent);
  // A handle that is not a component is ignored and still reported as success.
  return 0;
}

ZEMRETURN CTrcChangeHdlIndent(FILE* hdl, int delta) {
  Hold hold;
  int index;
  if (isCompHandle(hdl, &index)) setIndent(&ctrcadm[index], ctrcadm[index].indent + delta);
  return 0;
}

// hdl only has to be a valid component. The level goes to the calling thread's block, whichever
// component was named.
ZEMRETURN CTrcThrSetTraceLevel(FILE* hdl, int level) {
  Hold hold;
  int index;
  CTRCTHRADM* block = threadBlock(false);
  if (!isCompHandle(hdl, &index) || block == nullptr) return -1;
  block->level = level;
  // One switch for the process: while it is off, the levels stored in the blocks are not reported.
  thr_spec_trace = true;
  return 0;
}

int CTrcThrGetTraceLevel(FILE* hdl) {
  Hold hold;
  int index;
  CTRCTHRADM* block = threadBlock(false);
  if (!isCompHandle(hdl, &index) || block == nullptr) return -1;
  return thr_spec_trace ? block->level : INT_MAX;
}

void CTrcThrResetTrace(void) {
  Hold hold;
  // The stored levels stay in the blocks and count again as soon as any thread sets one.
  thr_spec_trace = false;
}

int CTrcSetContextInfoHook(CT_CONTEXTINFO_HOOK_FUNC contextinfo_func, void* caller_context, int options) {
  // Any option is refused before the hook is touched.
  if (options != 0) return 1;
  contextinfo_hook_func.store(contextinfo_func);
  Hold hold;
  contextinfo_hook_ctx = caller_context;
  return 0;
}

void CTrcHookRslg(CT_RSLGW1PARAM_FUNC rslgw1param, CT_RSLGWRI2_FUNC rslgwri2, CT_STRFCPY_FUNC strfcpy) {
  ct_rslgw1param.store(rslgw1param);
  ct_rslgwri2.store(rslgwri2);
  ct_strfcpy.store(strfcpy);
}

void CTrcRslgw1param(void* p_param, void* p_lg) {
  CT_RSLGW1PARAM_FUNC f = ct_rslgw1param.load();
  if (f != nullptr) f(p_param, p_lg);
}

ZEMRETURN DpTrcAddPattern(const char* pattern, CT_PATTERN_HOOK_FUNC func) {
  Hold hold;
  for (CTRCPATTERN& p : ctrc_pattern) {
    if (p.pattern != nullptr) continue;
    // The table keeps its own copy, freed on removal. If copying fails the slot stays empty and
    // the list has no gap.
    p.pattern = strdup(pattern);
    if (p.pattern == nullptr) return -1;
    p.func = func;
    return 0;
  }
  return -1;
}

// Removes the first match; an unknown pattern is not an error.
ZEMRETURN DpTrcRmPattern(const char* pattern) {
  Hold hold;
  for (int i = 0; i < kMaxPatterns && ctrc_pattern[i].pattern != nullptr; ++i) {
    if (strcmp(ctrc_pattern[i].pattern, pattern) != 0) continue;
    free(ctrc_pattern[i].pattern);
    // Closes the gap, because the readers of the list stop at the first empty slot. The last slot
    // is then cleared, or it would share a pointer with its neighbour that could be freed twice.
    for (int j = i; j + 1 < kMaxPatterns; ++j) ctrc_pattern[j] = ctrc_pattern[j + 1];
    ctrc_pattern[kMaxPatterns - 1] = CTRCPATTERN{};
    break;
  }
  return 0;
}

ZEMRETURN DpTrcRmAllPattern(void) {
  Hold hold;
  for (CTRCPATTERN& p : ctrc_pattern) {
    free(p.pattern);
    p = CTRCPATTERN{};
  }
  return 0;
}

// Returns the full count even when the buffer is smaller: with 5 patterns and room for 2, it
// stores 2 and returns 5. The pointers belong to the table and end with the removal of their
// pattern.
unsigned DpTrcGetPatterns(const char** pattern, unsigned buffer_size) {
  Hold hold;
  unsigned n = 0;
  for (; n < kMaxPatterns && ctrc_pattern[n].pattern != nullptr; ++n)
    if (n < buffer_size && pattern != nullptr) pattern[n] = ctrc_pattern[n].pattern;
  return n;
}

ZEMRETURN DpTrcSetFileSizeHook(ctrc_file_size_t file_size, CT_FILESIZE_HOOK_FUNC func) {
  Hold hold;
  ctrc_max_file_size = file_size < 0 ? 0 : file_size;
  ctrc_file_size_hook = func;
  return 0;
}

ZEMRETURN DpTrcRmFileSizeHook(void) {
  Hold hold;
  ctrc_file_size_hook = nullptr;
  ctrc_max_file_size = -1;
  return 0;
}

ctrc_file_size_t DpTrcGetFileSize(void) {
  Hold hold;
  return ctrc_max_file_size;
}

void CTrcSetHiding(int hidingActive) { dpTrcHidingActive.store(hidingActive != 0); }

void DpLock(void) {
  dptrc_recursion_count = 1;
  ThrRecMtxLock(&ctrcadm_mtx);
  // Set again once the lock is held, because the previous holder may have stored 0 while this
  // thread was waiting.
  dptrc_recursion_count = 1;
}

void DpUnlock(void) {
  // Cleared before the release; afterwards it could wipe out the 1 of the next holder.
  dptrc_recursion_count = 0;
  ThrRecMtxUnlock(&ctrcadm_mtx);
}

int DpTrcGetRecursionCount(void) { return dptrc_recursion_count.load(); }

void CTrcSaveLocation(const char* file, int line) {
  const char* base = file != nullptr ? file : "";
  const char* slash = strrchr(base, '/');
  if (slash != nullptr) base = slash + 1;
  // The name is cut or padded to 12 characters: "dptrace.cpp" and 42 give "dptrace.cpp 42". With
  // the longest int this is 23 characters, which fits savloc.
  snprintf(savloc, sizeof savloc, "%-12.12s%d", base, line);
}

const char* CTrcGetSavedLocation(void) { return savloc; }

// Reads a setting such as "ON, 10M, GLOBAL=ON", which gives active 1, a size of 10 * 1048576 =
// 10485760 and global_reset 1. logging_info may be null to check the text only, and it is left
// unchanged when -1 is returned.
ZEMRETURN CTrcGetLoggingInfo(const char* parvalue, ctrc_logging_info* logging_info) {
  if (parvalue == nullptr) return -1;
  char text[129];
  // The tokenizer writes into its text, so it works on a copy. Anything beyond 128 characters is
  // dropped.
  snprintf(text, sizeof text, "%.128s", parvalue);
  strtoupperR(text);
  char* save = nullptr;
  const char* tok = strtok_rRFB(text, ", ", &save);
  if (tok == nullptr) return -1;
  if (strcmp(tok, "OFF") == 0) {
    // Only active is written for OFF; the other fields keep their values.
    if (logging_info != nullptr) logging_info->active = 0;
    return 0;
  }
  if (strcmp(tok, "ON") != 0) return -1;
  tok = save != nullptr ? strtok_rRFB(nullptr, ", ", &save) : nullptr;
  // Requiring a digit rules out a sign, which strtol would accept.
  if (tok == nullptr || !isdigit(static_cast<unsigned char>(tok[0]))) return -1;
  char* end = nullptr;
  const long number = strtol(tok, &end, 10);
  char unit = *end;
  // The unit may stand apart, as in "10 K". Only its first letter is looked at, so "10MB" reads as
  // "10M".
  if (unit == '\0') {
    tok = save != nullptr ? strtok_rRFB(nullptr, ", ", &save) : nullptr;
    if (tok == nullptr) return -1;
    unit = tok[0];
  }
  long size;
  if (unit == 'K' || unit == 'k')
    size = number * 1024;
  else if (unit == 'M' || unit == 'm')
    size = number * 1048576;
  else
    return -1;
  bool global = false;
  // This part is optional, and any text other than GLOBAL=ON is ignored.
  tok = save != nullptr ? strtok_rRFB(nullptr, ", ", &save) : nullptr;
  if (tok != nullptr && strcmp(tok, "GLOBAL=ON") == 0) global = true;
  if (logging_info != nullptr) {
    logging_info->active = 1;
    logging_info->max_filesize = size;
    logging_info->global_reset = global ? 1 : 0;
  }
  return 0;
}

ZEMRETURN CTrcPrintPgmHeaderExt2(FILE* hdl, int relno, int patchlevel, int patchno, int intno, const char* sysno,
                                 const char* sid, const char* profile) {
  // Held over all lines, so that output written under the same lock by other threads cannot fall
  // between them.
  Hold hold;
  const Target t = translate(hdl);
  // The header is left out when the component's own level is below that of the current message. A
  // plain stream has no such level and always gets it.
  if (t.comp != nullptr && t.info.complev < EntLev) return -1;
  char prefix[4] = "";
  if (t.comp != nullptr && t.info.compid != 0) snprintf(prefix, sizeof prefix, "%c ", t.info.compid);
  FILE* out = t.stream;
  if (sysno != nullptr) printOut(out, "%ssysno      %s\n", prefix, sysno);
  if (sid != nullptr) printOut(out, "%ssid        %s\n", prefix, sid);
  printOut(out, "%ssystemid   %d (%s)\n", prefix, 390, "AMD/Intel x86_64 with Linux");
  printOut(out, "%srelno      %d\n", prefix, relno);
  printOut(out, "%spatchlevel %d\n", prefix, patchlevel);
  printOut(out, "%spatchno    %d\n", prefix, patchno);
  printOut(out, "%sintno      %d\n", prefix, intno);
  printOut(out, "%smake       %s, %s%s, %s%s\n", prefix, "multithreaded", "ASCII", ", 64 bit", "optimized", "");
  if (profile != nullptr) printOut(out, "%sprofile    %s\n", prefix, profile);
  printOut(out, "%spid        %d\n", prefix, static_cast<int>(getpid()));
  printOut(out, "%s\n", prefix);
  flushOut(out);
  return 0;
}

ZEMRETURN CTrcPrintPgmHeaderExt(FILE* hdl, int relno, int patchlevel, int patchno, int intno, const char* sysno,
                                const char* sid) {
  // A null text leaves out its line, here the profile.
  return CTrcPrintPgmHeaderExt2(hdl, relno, patchlevel, patchno, intno, sysno, sid, nullptr);
}

ZEMRETURN CTrcPrintPgmHeader(FILE* hdl, int relno, int patchlevel, int patchno, int intno) {
  return CTrcPrintPgmHeaderExt2(hdl, relno, patchlevel, patchno, intno, nullptr, nullptr, nullptr);
}

int CTrcSignal(FILE*, int) { return 0; }

void CTrcProcExit(void) {}

}  // extern "C"
