/*
 * Formats diagnostic text in stack buffers and passes it to one process-wide trace function. The
 * reporting functions build a short text and give it to u16_traceMsg, which puts a header in front
 * and, on request, an end line behind. The dump functions bypass that step and send line after
 * line through handOn. u16_utf8conv_error combines both: it opens a message without an end line,
 * sends its dumps and closes with u16_endTraceMsg, so its output reaches the trace function in
 * several calls.
 */
#include "kardo/src/i18n/zemu16/u16_aux.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

extern "C" {
NlsuiTraceLevel u16_trace_level = medium;
TRACE_FUNC_T u16_trace_func = u16_trace_to_stderr;
u16_cmdline_buf_t u16_cmdline;
int u16_cmdline_traced = 0;
}

namespace {

constexpr size_t kMessageSize = 1024;
constexpr size_t kDumpLimit = 80;
const char kEndLine[] = "--- Unicode interface ------ End of message ------";
const char kOwnFile[] = "u16_aux.cpp";

// Guards against a report of dbgAlignCheckStringU16 that checks again.
thread_local bool align_check_running = false;

bool tracing() { return __atomic_load_n(&u16_trace_level, __ATOMIC_RELAXED) != none; }

// Text goes out with its length and without a newline, so a trace function has to separate the
// pieces itself. A null function drops the text; u16_set_trace never stores null, but the variable
// is exported and can be assigned directly.
void handOn(const char* text, size_t len) {
  TRACE_FUNC_T f = __atomic_load_n(&u16_trace_func, __ATOMIC_RELAXED);
  if (f != nullptr) f(text, static_cast<int>(len));
}

// Appends with snprintf semantics but never moves past the buffer's end.
void append(char* buf, size_t* used, size_t cap, const char* text, size_t len) {
  // One byte stays reserved for the terminator. The test is written as an addition because cap - 1
  // - *used would wrap around if the buffer were already full.
  if (*used + 1 >= cap) return;
  const size_t room = cap - 1 - *used;
  if (len > room) len = room;
  memcpy(buf + *used, text, len);
  *used += len;
  buf[*used] = '\0';
}

// Lays out up to 16 bytes in a fixed width: 16 * 3 hex columns, a blank, a bar, 16 characters and
// a bar make 67, which fits the 80-byte line. Missing bytes become blanks so that the bars of a
// short last line stay aligned. A space prints as a dot here, unlike in dumpCharLine.
void dumpRawLine(const unsigned char* p, size_t n) {
  char line[80];
  size_t used = 0;
  for (size_t i = 0; i < 16; ++i) {
    if (i < n)
      used += static_cast<size_t>(snprintf(line + used, sizeof line - used, " %02x", p[i]));
    else
      used += static_cast<size_t>(snprintf(line + used, sizeof line - used, "   "));
  }
  line[used++] = ' ';
  line[used++] = '|';
  for (size_t i = 0; i < 16; ++i) line[used++] = i < n ? (p[i] >= 0x21 && p[i] <= 0x7E ? static_cast<char>(p[i]) : '.') : ' ';
  line[used++] = '|';
  line[used] = '\0';
  handOn(line, used);
}

// Takes at most 8 units: 8 * 5 hex columns padded to 42, then a bar, 8 characters and a bar, 52 in
// all. The padding loop also fills the columns of absent units. Units from 0x20 to 0x7F appear as
// themselves, including 0x7F.
void dumpCharLine(const utf16_t* p, size_t n) {
  char line[80];
  size_t used = 0;
  for (size_t i = 0; i < n; ++i) used += static_cast<size_t>(snprintf(line + used, sizeof line - used, " %04x", p[i]));
  while (used < 42) line[used++] = ' ';
  line[used++] = '|';
  for (size_t i = 0; i < 8; ++i) line[used++] = i < n ? (p[i] >= 0x20 && p[i] <= 0x7F ? static_cast<char>(p[i]) : '.') : ' ';
  line[used++] = '|';
  line[used] = '\0';
  handOn(line, used);
}

const char* levelName(NlsuiTraceLevel l) {
  switch (l) {
    case none: return "none";
    case low: return "low";
    case medium: return "medium";
    case high: return "high";
  }
  // Reached for a value that is no enumerator, such as 3 cast to the type.
  return "";
}

}  // namespace

extern "C" {

// The length bounds the write, so the text needs no terminator. A length of zero or less still
// gives an empty line.
void u16_trace_to_stderr(const char* buffer, int number_of_chars) {
  if (number_of_chars > 0) fwrite(buffer, 1, static_cast<size_t>(number_of_chars), stderr);
  fputc('\n', stderr);
}

void u16_traceMsg(const char* msg, const char* fileId, int line, int endMsg) {
  char buf[kMessageSize];
  size_t used = static_cast<size_t>(snprintf(buf, sizeof buf, "--- Unicode interface [%.60s line %d] pid = %d time = %ld:\n",
                                             fileId != nullptr ? fileId : "", line, static_cast<int>(getpid()),
                                             static_cast<long>(time(nullptr))));
  // Exactly one message carries the command line, whichever thread sends it.
  if (__atomic_exchange_n(&u16_cmdline_traced, 1, __ATOMIC_RELAXED) == 0) {
    char head[300];
    // The longest result is 10 + 256 + 2 = 268 bytes, below the 300 available, so n is the true
    // length of head and not that of a cut text.
    const int n = snprintf(head, sizeof head, "Cmdline : %s\n\n", u16_cmdline);
    append(buf, &used, sizeof buf, head, static_cast<size_t>(n));
  }
  // Room is kept for the end line so that it is never cut off.
  const size_t limit = endMsg ? 968 : 1020;
  const size_t room = used < limit ? limit - used : 0;
  const char* text = msg != nullptr ? msg : "";
  // strnlen reads no more than room bytes, so a long text is cut without being scanned to its end.
  append(buf, &used, sizeof buf, text, strnlen(text, room));
  if (endMsg) {
    append(buf, &used, sizeof buf, "\n", 1);
    append(buf, &used, sizeof buf, kEndLine, sizeof kEndLine - 1);
  }
  handOn(buf, used);
}

void u16_endTraceMsg(void) { handOn(kEndLine, sizeof kEndLine - 1); }

// Stores the new settings before reporting, so the report already goes to the new function. Since
// u16_traceMsg does not look at the level, a change from high to none is still announced.
void u16_set_trace(TRACE_FUNC_T p, NlsuiTraceLevel l) {
  const NlsuiTraceLevel old = u16_trace_level;
  __atomic_store_n(&u16_trace_level, l, __ATOMIC_RELAXED);
  if (p != nullptr) __atomic_store_n(&u16_trace_func, p, __ATOMIC_RELAXED);
  if (old <= medium && l == none) return;
  char msg[64];
  snprintf(msg, sizeof msg, "U16 trace level set to %s", levelName(l));
  u16_traceMsg(msg, kOwnFile, 113, 1);
}

void u16_set_cmdline(const char* cmdline) {
  snprintf(u16_cmdline, sizeof u16_cmdline, "%.256s", cmdline != nullptr ? cmdline : "");
}

void u16_array_short(const char* constant, const char* function_name, const char* array_name, const char* file_name,
                     int line) {
  if (!tracing()) return;
  char msg[200];
  snprintf(msg, sizeof msg, "Function %.64s :\nArray %.32s length %.32s is too small.", function_name, array_name,
           constant);
  u16_traceMsg(msg, file_name, line, 1);
}

// Writes the text to standard error as well as to the trace function, so with the default function
// it appears there twice, once bare and once as a full message.
void u16_malloc_error(const char* function_name, const char* file_name, int line) {
  if (tracing()) {
    char msg[128];
    snprintf(msg, sizeof msg, "%.64s : malloc : Out of memory.", function_name);
    fprintf(stderr, "%s\n", msg);
    u16_traceMsg(msg, file_name, line, 1);
  }
  // Set last because the output calls above may change errno themselves.
  errno = ENOMEM;
}

void u16_internalErrorMsg(const char* fileId, int line) {
  if (tracing()) u16_traceMsg("Internal error", fileId, line, 1);
}

void u16_traceFopen(const char* wpath, int fd, const char* funcId, const char* fileId, int line) {
  const char* path = wpath != nullptr ? wpath : "";
  const size_t len = strlen(path);
  // Of a long path the last 80 bytes are kept behind "...", since the end holds the file name. A
  // path of exactly 80 bytes is shown whole.
  const bool longPath = len > 80;
  char msg[160];
  snprintf(msg, sizeof msg, "%.10s \"%s%s\" (fileno 0x%x)", funcId, longPath ? "..." : "",
           longPath ? path + len - 80 : path, static_cast<unsigned>(fd));
  u16_traceMsg(msg, fileId, line, 1);
}

void u16_unknownFormatStr(const utf16_t* format, utf16_t spec, const char* file_name, int line) {
  // Lets medium (4) and high (16) through and stops none (0) and low (1).
  if (__atomic_load_n(&u16_trace_level, __ATOMIC_RELAXED) <= 3) return;
  char msg[128];
  size_t used = static_cast<size_t>(
      snprintf(msg, sizeof msg, "Error in format string at or near '%c':\n", static_cast<char>(spec & 0xFF)));
  for (size_t i = 0; format != nullptr && used + 1 < sizeof msg; ++i) {
    // Only the low byte of each unit is kept: 0x0141 shows as 'A', and a unit such as 0x0200 ends
    // the text just like a terminator.
    const char c = static_cast<char>(format[i] & 0xFF);
    if (c == '\0') break;
    msg[used++] = c;
  }
  msg[used] = '\0';
  u16_traceMsg(msg, file_name, line, 1);
}

// Tests the lowest address bit. The text is printed as bytes, at most 40 and up to the first zero
// byte, so the odd address is never read through a utf16_t pointer. The flag is per thread, so a
// report in one thread does not suppress one in another.
const utf16_t* dbgAlignCheckStringU16(const utf16_t* str) {
  if ((reinterpret_cast<uintptr_t>(str) & 1) == 0 || align_check_running) return str;
  align_check_running = true;
  char msg[128];
  const char* bytes = reinterpret_cast<const char*>(str);
  snprintf(msg, sizeof msg, "dbgAlignCheckStringU16(): ERROR: The following string is unaligned:\n%.*s", 40,
           bytes);
  u16_traceMsg(msg, "<unknown>", 0, 1);
  align_check_running = false;
  return str;
}

void u16_rawDump(const void* rawAddr, size_t rawLen) {
  const unsigned char* p = static_cast<const unsigned char*>(rawAddr);
  for (size_t i = 0; i < rawLen; i += 16) dumpRawLine(p + i, rawLen - i < 16 ? rawLen - i : 16);
}

void u16_charDump(const utf16_t* charAddr, size_t charLen) {
  for (size_t i = 0; i < charLen; i += 8) dumpCharLine(charAddr + i, charLen - i < 8 ? charLen - i : 8);
}

void u16_rawStrDump(const char* rawAddr) { u16_rawDump(rawAddr, strnlen(rawAddr, kDumpLimit)); }

// The first byte of bytes_read is the count of the bytes that follow it. The range from wcs to wp
// is cut to its last 80 units, those nearest the trouble spot; wp at or before wcs gives no dump
// lines after the heading.
void u16_rawAndCharDump(const unsigned char* bytes_read, const utf16_t* wcs, const utf16_t* wp) {
  u16_rawDump(bytes_read + 1, bytes_read[0]);
  static const char kPrevious[] = "Characters previously read:";
  handOn(kPrevious, sizeof kPrevious - 1);
  size_t n = wp > wcs ? static_cast<size_t>(wp - wcs) : 0;
  if (n > kDumpLimit) {
    wcs = wp - kDumpLimit;
    n = kDumpLimit;
  }
  u16_charDump(wcs, n);
}

// Does nothing if the variable is unset, empty or "0". Otherwise it consumes up to 80 bytes from
// the current position and does not restore that position.
void u16_rawFileDumpOpt(FILE* stream) {
  const char* opt = getenv("NLSUI_FILE_TRACE");
  if (opt == nullptr || *opt == '\0' || strcmp(opt, "0") == 0) return;
  unsigned char bytes[kDumpLimit];
  size_t n = 0;
  int c;
  while (n < kDumpLimit && (c = fgetc(stream)) != EOF) bytes[n++] = static_cast<unsigned char>(c);
  u16_rawDump(bytes, n);
}

// Decodes until a bad sequence, a full destination or a decoded zero unit. The last two set
// `where`, as no bad byte was found. len counts only with a destination; without one, src must end
// in a zero byte or hold a bad sequence.
void u16_utf8conv_error(utf16_t* dest, const char* src, size_t len, const char* fileId, int line,
                        const char* funcId) {
  if (!tracing()) return;
  char msg[128];
  snprintf(msg, sizeof msg, "%.50s encountered invalid UTF-8", funcId != nullptr ? funcId : "");
  unsigned char bad[4] = {0, 0, 0, 0};  // count, then the bytes
  // Without a destination the units go to a window that keeps the last ones.
  utf16_t window[2 * kDumpLimit];
  utf16_t* out = dest != nullptr ? dest : window;
  size_t produced = 0;
  bool where = false;
  if (dest != nullptr && len == 0) {
    where = true;
  } else {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    size_t i = 0;
    for (;;) {
      if (dest != nullptr && produced == len) {
        where = true;
        break;
      }
      if (dest == nullptr && produced == 2 * kDumpLimit) {
        // Keeps the newest 80 of 160 units and goes on behind them. That is enough, since the dump
        // shows 80 at most.
        memmove(window, window + kDumpLimit, kDumpLimit * sizeof(utf16_t));
        produced = kDumpLimit;
      }
      const unsigned char b = s[i];
      size_t need;
      utf16_t u;
      if (b < 0x80) {
        need = 0;
        u = b;
      } else if ((b & 0xE0) == 0xC0) {
        need = 1;
        u = b & 0x1F;
      } else if ((b & 0xF0) == 0xE0) {
        need = 2;
        u = b & 0x0F;
      } else {
        // A stray continuation byte (0x80 to 0xBF) or a lead byte from 0xF0 up is reported alone,
        // so four-byte sequences count as invalid here.
        bad[0] = 1;
        bad[1] = b;
        break;
      }
      size_t k = 1;
      for (; k <= need; ++k) {
        const unsigned char c = s[i + k];
        if ((c & 0xC0) != 0x80) break;  // also stops at a zero byte
        // For C3 A9, u starts as 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
        u = static_cast<utf16_t>((u << 6) | (c & 0x3F));
      }
      if (k <= need) {
        // Lead byte, accepted continuation bytes and the offending byte are stored. For E2 28, k
        // is 1, so the count is 2; the maximum is 3, which fills bad exactly.
        bad[0] = static_cast<unsigned char>(k + 1);
        for (size_t j = 0; j <= k; ++j) bad[j + 1] = s[i + j];
        break;
      }
      out[produced++] = u;
      if (u == 0) {
        where = true;
        break;
      }
      i += need + 1;
    }
  }
  if (where) strncat(msg, " (but where?)", sizeof msg - strlen(msg) - 1);
  // No end line yet, because the dumps below belong to the same message.
  u16_traceMsg(msg, fileId, line, 0);
  u16_rawAndCharDump(bad, out, out + produced);
  static const char kAll[] = "All bytes to process";
  handOn(kAll, sizeof kAll - 1);
  u16_rawStrDump(src);
  u16_endTraceMsg();
}

}  // extern "C"
