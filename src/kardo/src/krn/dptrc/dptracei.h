#pragma once
// State of the developer trace shared by its administration (dptrace.cpp),
// its entry writers (dptrcent.cpp) and its hex dumps (zemxxpr.cpp). Every
// field here is used under the trace lock unless it says otherwise.

#include <stdio.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>

#include "kardo/src/krn/dptrc/dptrace.h"

namespace dptrc_impl {

constexpr int kMaxComps = 2000;
constexpr int kMaxPatterns = 32;
constexpr size_t kLineSize = 8192;

// One per thread, released when the thread ends. -1 in the last three
// fields means: use the process-wide value.
struct CTRCTHRADM {
  FILE* fp_priv;
  int level;
  time_t last_worldtime;
  struct timeval last_timeval;
  time_t last_sizecheck_time;
};

struct CTRCADM {
  char compid;  // upper case; 0 for a thread component
  int level;
  int indent;
  CT_HOOK_FUNC func;
  // The creating thread's block; null once that block was released.
  CTRCTHRADM* thr_adm;
};

struct CTRCHDLINFO {
  char compid;
  int complev;
  int indent;
};

// What a handle stands for.
struct Target {
  FILE* stream;
  CTRCHDLINFO info;
  CTRCTHRADM* thr;     // the calling thread's block for component handles
  CTRCADM* comp;       // the component entry, or null
};

struct CTRCPATTERN {
  char* pattern;
  CT_PATTERN_HOOK_FUNC func;
};

extern CTRCADM ctrcadm[kMaxComps];
extern int next_free_comp;
extern FILE* ctrc_fp;
extern bool thr_spec_trace;
extern CTRCPATTERN ctrc_pattern[kMaxPatterns];
extern ctrc_file_size_t ctrc_max_file_size;
extern CT_FILESIZE_HOOK_FUNC ctrc_file_size_hook;
extern time_t last_check_time;
extern time_t last_worldtime;
extern struct timeval last_timeval;
extern char savloc[32];
// Plain settings that are stored without the lock.
extern std::atomic<CTrcOutputFunc> output_func;
extern std::atomic<void*> output_info;
extern std::atomic<CT_CONTEXTINFO_HOOK_FUNC> contextinfo_hook_func;
extern std::atomic<CT_RSLGWRI2_FUNC> ct_rslgwri2;
extern std::atomic<CT_STRFCPY_FUNC> ct_strfcpy;
extern std::atomic<bool> dpTrcHidingActive;

int globalLevel();
// Translates a handle; takes the lock itself.
Target translate(FILE* hdl);
// The calling thread's block, created when asked; null when it cannot be.
CTRCTHRADM* threadBlock(bool create);
// Writes through the output function when one is set, else to the stream.
void writeOut(FILE* stream, const char* text, size_t length);
void flushOut(FILE* stream);
// printf into a bounded buffer, then writeOut.
void printOut(FILE* stream, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A trace line of the trace itself, written at entry level 1.
void ownTraceLine(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void ownErrorLine(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Calls the hook of one entry, or of all entries for null.
void callHooks(CTRCADM* entry);
void writeStateBlock();

}  // namespace dptrc_impl
