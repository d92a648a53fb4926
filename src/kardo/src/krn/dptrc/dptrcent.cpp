// The entries of the developer trace: trace, error, warning and errno lines,
// time stamps, log entries and system log records.

#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include "kardo/src/flat/contloct.h"
#include "kardo/src/krn/dptrc/dptrace.h"
#include "kardo/src/krn/dptrc/dptracei.h"
#include "kardo/src/krn/rscp/rscpsca7.h"
#include "kardo/src/krn/thr/thr.h"
#include "kardo/src/krn/thr/thrtsd.h"

namespace dptrc_impl {
namespace {

// Limit for the formats of error, warning and errno lines, which are copied before use; trace
// lines use the caller's format directly.
constexpr size_t kFormatLimit = 1024;
constexpr int kMaxHeadIndent = 31;
constexpr size_t kContextSize = 512;
const char dptrc_error_tag[] = "*** ERROR => ";
const char dptrc_warn_tag[] = "*** WARNING => ";

// The line buffers; used under the trace lock.
char scratch[kLineSize];
// Holds a 7-bit text between its formatting and its conversion into the line buffer.
char scratch_A7[kLineSize];
// This and last_compid describe the end of the previous trace line, so that traceLine can tell
// whether the next one continues it. Only traceLine sets them.
bool newline_written = true;
char last_compid = 0;
// Set while timeStamp works, so that a nested call returns without a second stamp.
bool time_stamp_running = false;

// Appends to a line buffer, never past its end.
class Line {
 public:
  // Starting a Line empties its buffer, so two of them on scratch must not be in use at once.
  Line(char* buf, size_t cap) : m_buf(buf), m_cap(cap) { m_buf[0] = '\0'; }
  // Text beyond the room is dropped silently; the last byte stays reserved for the terminator.
  void add(const char* text, size_t n) {
    const size_t room = m_cap - 1 - m_len;
    if (n > room) n = room;
    memcpy(m_buf + m_len, text, n);
    m_len += n;
    m_buf[m_len] = '\0';
  }
  void add(const char* text) { add(text, strlen(text)); }
  void blanks(size_t n) {
    while (n-- > 0 && m_len + 1 < m_cap) m_buf[m_len++] = ' ';
    m_buf[m_len] = '\0';
  }
  void addf(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(m_buf + m_len, m_cap - m_len, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would have, so the growth is capped at what was
    // stored. With capacity 10 and length 4, a text of 8 stores 5 characters and the length
    // becomes 9. A negative result leaves the length alone.
    if (n > 0) m_len += static_cast<size_t>(n) < m_cap - m_len ? static_cast<size_t>(n) : m_cap - 1 - m_len;
  }
  size_t room() const { return m_cap - 1 - m_len; }
  size_t length() const { return m_len; }
  char* data() { return m_buf; }
  // For text that was put at the end of data() directly. It checks no bound: n must not exceed
  // room().
  void grow(size_t n) {
    m_len += n;
    m_buf[m_len] = '\0';
  }

 private:
  char* m_buf;
  const size_t m_cap;
  // Stays at or below m_cap - 1, with a terminator at that place.
  size_t m_len = 0;
};

void addThreadNumber(Line* line) {
  char id[THR_ID_STR_LEN];
  const THR_ID_TYPE self = ThrGetCurrentId();
  line->addf("[Thr %2s] ", self == THR_INVALID_ID ? "???" : ThrId2Str(id, self));
}

// Two blanks per indentation level after the letter, cut at the limit: level 20 asks for 40 blanks
// and gets 31 with kMaxHeadIndent. A negative indentation counts as 0.
void addHead(Line* line, const Target& t, size_t indentLimit) {
  if (t.info.compid != 0) line->addf("%c  ", t.info.compid);
  size_t indent = t.info.indent > 0 ? 2 * static_cast<size_t>(t.info.indent) : 0;
  if (indent > indentLimit) indent = indentLimit;
  line->blanks(indent);
}

// Formats the message into the rest of the line. Returns false after writing
// the error message instead; *cut tells that the text was cut.
bool formatMessage(Line* line, FILE* out, int enc, const char* fmt, va_list ap, bool* cut) {
  *cut = false;
  // Never more than kLineSize - 1, so the same size also bounds the write into scratch_A7.
  const size_t space = line->room();
  if (enc != CTRC_ENC_UC && enc != CTRC_ENC_A7) {
    printOut(out, "*** ERROR => Illegal encoding(%d) for Trace [%s %d]\n", enc, __FILE__, __LINE__);
    return false;
  }
  char* target = enc == CTRC_ENC_A7 ? scratch_A7 : line->data() + line->length();
  const int r = vsnprintf(target, space + 1, fmt, ap);
  if (r < 0) {
    printOut(out, enc == CTRC_ENC_A7 ? "*** ERROR => vsnprintf err, errno=%d [%s %d]\n"
                                     : "*** ERROR => vsnprintfU err, errno=%d [%s %d]\n",
             errno, __FILE__, __LINE__);
    return false;
  }
  size_t n = static_cast<size_t>(r);
  // A text of space characters or more counts as cut and keeps space - 1 of them, which leaves one
  // character of room.
  if (n >= space) {
    *cut = true;
    n = space > 0 ? space - 1 : 0;
    target[n] = '\0';
  }
  // Runs after the cut, so the conversion sees only text that fits into the line.
  if (enc == CTRC_ENC_A7) A7sToUcs(line->data() + line->length(), scratch_A7);
  line->grow(n);
  return true;
}

void truncationNote(FILE* out) { printOut(out, "\n%sdata was truncated\n", dptrc_warn_tag); }

// The table is filled from the front: the first empty slot ends the search. The note goes out
// through printOut and not as an entry, so it is not searched for patterns itself.
void checkPatterns(FILE* hdl, FILE* out, const char* text) {
  for (int i = 0; i < kMaxPatterns && ctrc_pattern[i].pattern != nullptr; ++i) {
    if (!DpTrcStringMatch(text, ctrc_pattern[i].pattern)) continue;
    printOut(out, "\nDpTrc: found match for pattern >%s< in output\n", ctrc_pattern[i].pattern);
    if (ctrc_pattern[i].func != nullptr) ctrc_pattern[i].func(hdl, ctrc_pattern[i].pattern);
  }
}

// Looks at the file at most once in more than 10 seconds, since it runs after each trace line that
// was written. A thread with its own check time uses that, the others share last_check_time. With
// an output function set there is no file to measure.
void checkSize(FILE* hdl, const Target& t) {
  if (ctrc_max_file_size <= 0 || output_func.load() != nullptr) return;
  const time_t now = time(nullptr);
  time_t* last = t.thr != nullptr && t.thr->last_sizecheck_time != -1 ? &t.thr->last_sizecheck_time : &last_check_time;
  if (now - *last <= 10) return;
  *last = now;
  struct stat st;
  if (fstat(fileno(t.stream), &st) != 0 || st.st_size <= ctrc_max_file_size) return;
  printOut(t.stream, "\nDpTrc: maximum file size reached: %d\n", static_cast<int>(st.st_size));
  // Pushes the pending text out before the hook runs, as the hook may act on the file.
  flushOut(t.stream);
  if (ctrc_file_size_hook != nullptr) ctrc_file_size_hook(hdl, static_cast<ctrc_file_size_t>(st.st_size));
}

// A handle without a component passes the first test whatever the minimum. With EntLev 2, a
// component at level 1 loses its trace lines but keeps errors, whose minimum is 1. The thread's
// own level counts only when the caller asks for it and thr_spec_trace is on.
bool dropped(const Target& t, int minimum, bool threadFilter) {
  if (t.comp != nullptr && t.info.complev < minimum) return true;
  return threadFilter && thr_spec_trace && t.thr != nullptr && t.thr->level < EntLev;
}

// Writes a stamp line only if enough time has passed since the last one. Of the flags only 2, the
// thread number, matters here. The text is built in a local buffer, so scratch is not touched, and
// errno is the same afterwards.
void timeStamp(const Target& t, int flags) {
  if (ct_time_res <= 0 || time_stamp_running) return;
  const int savedErrno = errno;
  time_stamp_running = true;
  struct tm local;
  long millis = -1;
  bool ok = true;
  if (ct_time_res == 1) {
    const time_t now = time(nullptr);
    time_t* last = t.thr != nullptr && t.thr->last_worldtime != -1 ? &t.thr->last_worldtime : &last_worldtime;
    // One stamp per second: further entries in the same second go without.
    if (now == *last) {
      ok = false;
    } else {
      *last = now;
      ok = localtime_cont_r(&now, &local) != nullptr;
    }
  } else {
    struct timeval now;
    struct timeval* last = t.thr != nullptr && t.thr->last_timeval.tv_sec != -1 ? &t.thr->last_timeval : &last_timeval;
    // Microseconds between stamps, at least a tenth of a second: resolution 2 gives 500000,
    // resolution 100 gives 10000 and is raised to 100000. The distance counts only inside one
    // second; the first entry of a new second is stamped in any case.
    long distance = 1000000L / ct_time_res;
    if (distance < 100000) distance = 100000;
    if (gettimeofday(&now, nullptr) != 0 || (now.tv_sec == last->tv_sec && now.tv_usec - last->tv_usec < distance)) {
      ok = false;
    } else {
      *last = now;
      const time_t secs = now.tv_sec;
      millis = now.tv_usec / 1000;
      ok = localtime_cont_r(&secs, &local) != nullptr;
    }
  }
  if (ok) {
    char buf[256];
    Line line(buf, sizeof buf);
    // At level 1 an empty line, with the letter if there is one, sets the stamp off from the entry
    // before.
    if (globalLevel() == 1) {
      if (t.info.compid != 0)
        line.addf("%c  \n%c ", t.info.compid, t.info.compid);
      else
        line.add("\n");
    } else if (t.info.compid != 0) {
      line.addf("%c ", t.info.compid);
    }
    if (flags & 2) addThreadNumber(&line);
    // millis is still -1 for the resolution in seconds, which selects the form without
    // milliseconds.
    if (millis < 0) {
      char text[THR_TIME_TEXT_LEN];
      if (ThrAsctime(&local, text) != nullptr)
        line.addf("%.24s\n", text);
      else
        line.add("ERROR IN THRASCTIME\n");
    } else {
      char text[64];
      strftime(text, sizeof text, "%a %b %e %H:%M:%S", &local);
      line.addf("%.24s:%03ld %4.4d\n", text, millis, local.tm_year + 1900);
    }
    writeOut(t.stream, line.data(), line.length());
    flushOut(t.stream);
  }
  time_stamp_running = false;
  errno = savedErrno;
}

// Returns the length of the assembled line, 0 when the entry is dropped and -1 when formatting
// fails. Flag 1 asks for a time stamp, 2 for the thread number. The lock is held throughout,
// because scratch and the state of the last line are shared by all threads.
int traceLine(FILE* hdl, int enc, int flags, const char* fmt, va_list ap) {
  DpLock();
  const Target t = translate(hdl);
  if (dropped(t, EntLev, true)) {
    DpUnlock();
    return 0;
  }
  if (flags & 1) timeStamp(t, flags & 2);
  Line line(scratch, kLineSize);
  const char letter = t.info.compid;
  // An entry of the same component goes on in the unfinished line without a new head: "a=" and
  // then "1\n" from component A give "A  a=1". An entry of another component first ends that line.
  const bool continues = letter != 0 && letter == last_compid && !newline_written;
  if (!continues) {
    if (letter != 0 && last_compid != letter && !newline_written) line.add("\n");
    addHead(&line, t, kMaxHeadIndent);
  }
  if (flags & 2) addThreadNumber(&line);
  const size_t textStart = line.length();
  bool cut;
  if (!formatMessage(&line, t.stream, enc, fmt, ap, &cut)) {
    DpUnlock();
    return -1;
  }
  const char* text = line.data();
  const size_t len = line.length();
  // With neither letter nor thread number nothing has to be repeated, so the text goes out in one
  // piece.
  if (letter == 0 && (flags & 2) == 0) {
    writeOut(t.stream, text, len);
  } else {
    // Each inner line gets the head and thread number again.
    size_t start = 0;
    // For component A the text "one\ntwo\n" becomes "A  one" and "A  two". The search starts
    // behind the head, but the first piece is written from 0 and so includes it.
    for (size_t i = textStart; i < len; ++i) {
      if (text[i] != '\n') continue;
      // A newline that ends the text, also one followed by a single '\r', opens no further line
      // and gets no head.
      const bool last = i + 1 == len || (i + 2 == len && text[i + 1] == '\r');
      if (last) break;
      writeOut(t.stream, text + start, i + 1 - start);
      char head[96];
      Line again(head, sizeof head);
      addHead(&again, t, kMaxHeadIndent);
      if (flags & 2) addThreadNumber(&again);
      writeOut(t.stream, again.data(), again.length());
      start = i + 1;
    }
    writeOut(t.stream, text + start, len - start);
  }
  // Looks only at the message, so an empty one leaves the line open.
  newline_written = (len > textStart && text[len - 1] == '\n') ||
                    (len > textStart + 1 && text[len - 1] == '\r' && text[len - 2] == '\n');
  last_compid = letter;
  if (cut) truncationNote(t.stream);
  flushOut(t.stream);
  checkPatterns(hdl, t.stream, text);
  checkSize(hdl, t);
  DpUnlock();
  return static_cast<int>(len);
}

// The format with at most its first 1024 characters and without a final
// newline.
void cutFormat(char* out, const char* fmt, bool* longer) {
  // Reading one character past the limit tells a format of exactly 1024 characters, which is kept
  // whole, from a longer one.
  const size_t n = strnlen(fmt, kFormatLimit + 1);
  *longer = n > kFormatLimit;
  size_t len = n > kFormatLimit ? kFormatLimit : n;
  memcpy(out, fmt, len);
  // The location is appended on the same line, so the caller's newline must go first.
  if (len > 0 && out[len - 1] == '\n') --len;
  out[len] = '\0';
}

// Flags as in traceLine, and 4 selects the warning tag. The lowest level that lets the entry
// through is 1, not EntLev, and the whole line is written at once with the location at its end.
int errorLine(FILE* hdl, int enc, int flags, const char* fmt, va_list ap) {
  DpLock();
  const Target t = translate(hdl);
  if (dropped(t, 1, true)) {
    DpUnlock();
    return 0;
  }
  char context[kContextSize];
  int contextLength = 0;
  CT_CONTEXTINFO_HOOK_FUNC hook = contextinfo_hook_func.load();
  // Asked before the line is begun: an entry written by the hook would use scratch as well.
  if (hook != nullptr && DpTrcGetRecursionCount() <= 1) {
    int length = kContextSize - 1;
    const int rc = hook(1, context, &length);
    if (rc != 0)
      printOut(t.stream, "\n%s contextinfo_hook_func failed %d\n", dptrc_warn_tag, rc);
    else if (length > 0)
      contextLength = length < static_cast<int>(kContextSize) - 1 ? length : static_cast<int>(kContextSize) - 1;
  }
  if (flags & 1) timeStamp(t, flags & 2);
  Line line(scratch, kLineSize);
  // Deep indentation is cut so the message keeps room.
  addHead(&line, t, kLineSize / 2);
  if (flags & 2) addThreadNumber(&line);
  line.add(flags & 4 ? dptrc_warn_tag : dptrc_error_tag);
  char format[kFormatLimit + 1];
  bool longer;
  cutFormat(format, fmt, &longer);
  if (longer) printOut(t.stream, "*** ERROR => Dptrc fmt string truncated\n");
  bool cut;
  if (!formatMessage(&line, t.stream, enc, format, ap, &cut)) {
    DpUnlock();
    return -1;
  }
  line.addf(" [%-12.12s %.5s]\n", savloc, savloc + 12);
  // The context goes on a second line with its own head, and only while more than 80 characters
  // are left.
  if (contextLength > 0 && line.room() > 80) {
    addHead(&line, t, kMaxHeadIndent);
    if (flags & 2) addThreadNumber(&line);
    if (static_cast<size_t>(contextLength) + 1 <= line.room()) line.add(context, static_cast<size_t>(contextLength));
    line.add("\n");
  }
  writeOut(t.stream, line.data(), line.length());
  if (cut) truncationNote(t.stream);
  checkPatterns(hdl, t.stream, line.data());
  flushOut(t.stream);
  DpUnlock();
  return static_cast<int>(line.length());
}

const char* errnoText(int e, char* buf, size_t size) {
  const char* text = strerrordesc_np(e);
  if (text == nullptr) return "illegal errno";
  // The 256 is the size of the buffer in sysErrLine, terminator included; the two must change
  // together.
  if (strlen(text) >= 256) return "error text too long";
  A7sToUcs(buf, text);  // the C library's texts are ASCII
  (void)size;
  return buf;
}

// Takes errno before the lock and the time stamp can alter it, prints that value and puts it back
// after writing. The thread's own level does not filter these lines.
int sysErrLine(FILE* hdl, int enc, int flags, const char* fmt, va_list ap) {
  const int savedErrno = errno;
  DpLock();
  const Target t = translate(hdl);
  if (dropped(t, 1, false)) {
    DpUnlock();
    return 0;
  }
  if (flags & 1) timeStamp(t, flags & 2);
  Line line(scratch, kLineSize);
  addHead(&line, t, kLineSize / 2);
  if (flags & 2) addThreadNumber(&line);
  line.add(dptrc_error_tag);
  char format[kFormatLimit + 1];
  bool longer;
  cutFormat(format, fmt, &longer);
  bool cut;
  if (!formatMessage(&line, t.stream, enc, format, ap, &cut)) {
    DpUnlock();
    return -1;
  }
  char text[256];
  line.addf(" (%d: %s) [%-12.12s %.5s]\n", savedErrno, errnoText(savedErrno, text, sizeof text), savloc,
            savloc + 12);
  writeOut(t.stream, line.data(), line.length());
  if (cut) truncationNote(t.stream);
  flushOut(t.stream);
  DpUnlock();
  errno = savedErrno;
  return static_cast<int>(line.length());
}

// Formats a log text into 99 characters and shortens runs of blanks.
void logText(char* out, const char* fmt, va_list ap) {
  char buf[100];
  memset(buf, ' ', sizeof buf);
  vsnprintf(buf, sizeof buf, fmt, ap);
  size_t n = 0;
  for (size_t i = 0; buf[i] != '\0'; ++i) {
    // Keeps the first blank of a run: "a   b" becomes "a b". The output never grows, so 100
    // characters are enough for out.
    if (buf[i] == ' ' && n > 0 && out[n - 1] == ' ') continue;
    out[n++] = buf[i];
  }
  out[n] = '\0';
}

// With unlimited the text is bounded only by the line; otherwise logText cuts it to 99 characters.
// A funcname that is not null selects the form with function and reason.
int logEntry(FILE* hdl, const char* msg, const char* funcname, const char* reason, const char* fmt, va_list ap,
             bool unlimited) {
  DpLock();
  const Target t = translate(hdl);
  if (dropped(t, 1, false)) {
    DpUnlock();
    return 0;
  }
  // Takes the recursive lock a second time, and runs before scratch is filled.
  DpTrcTime(hdl);
  Line line(scratch, kLineSize);
  addThreadNumber(&line);
  if (t.info.compid != 0) line.addf("%c  ", t.info.compid);
  // The letter was added just above, so the head is built from a copy without one and supplies
  // only the indentation.
  addHead(&line, Target{t.stream, CTRCHDLINFO{0, t.info.complev, t.info.indent}, nullptr, nullptr}, kLineSize / 2);
  if (unlimited) {
    line.addf("***LOG %3.3s=> ", msg);
    bool cut;
    formatMessage(&line, t.stream, CTRC_ENC_UC, fmt, ap, &cut);
    line.addf(" [%-12.12s %.5s]\n", savloc, savloc + 12);
  } else {
    char text[100];
    logText(text, fmt, ap);
    if (funcname != nullptr)
      line.addf("***LOG %3.3s=> %s, %s (%s) [%-12.12s %.5s]\n", msg, funcname, reason != nullptr ? reason : "", text,
                savloc, savloc + 12);
    else
      line.addf("***LOG %3.3s=> %s [%-12.12s %.5s]\n", msg, text, savloc, savloc + 12);
  }
  writeOut(t.stream, line.data(), line.length());
  flushOut(t.stream);
  DpUnlock();
  return static_cast<int>(line.length());
}

// Cuts the value to the width before the installed copy function sees it. The widths used here end
// at 64, well inside the 128 characters.
void field(char* to, const char* from, int width) {
  CT_STRFCPY_FUNC f = ct_strfcpy.load();
  char limited[128];
  snprintf(limited, sizeof limited, "%.*s", width, from);
  f(to, limited, width);
}

int systemLog(const char* msg, const char* funcname, const char* reason, const char* fmt, va_list ap) {
  CT_RSLGWRI2_FUNC writer = ct_rslgwri2.load();
  // Both installed functions are needed: one fills the fields, the other takes the finished
  // record.
  if (writer == nullptr || ct_strfcpy.load() == nullptr) return 0;
  const int savedErrno = errno;
  char buf[100];
  memset(buf, ' ', sizeof buf);
  vsnprintf(buf, sizeof buf, fmt, ap);
  const size_t len = strlen(buf);
  char record[65];
  memset(record, ' ', sizeof record);
  record[64] = '\0';
  char type;
  if (funcname != nullptr && len <= 38) {
    type = 'm';
    field(record, buf, 38);
    field(record + 38, funcname, 7);
    field(record + 45, reason != nullptr ? reason : "", 7);
    field(record + 52, savloc, 8);
    field(record + 60, savloc + 12, 4);
  } else if (len <= 52) {
    type = 'l';
    field(record, buf, 52);
    field(record + 52, savloc, 8);
    field(record + 60, savloc + 12, 4);
  } else {
    // A text of more than 52 characters takes the whole record, cut at 64, and the location is
    // left out.
    type = ' ';
    field(record, buf, 64);
  }
  writer(type, msg, record);
  errno = savedErrno;
  return 0;
}

int trace(FILE* hdl, int enc, int flags, const char* fmt, va_list ap) { return traceLine(hdl, enc, flags, fmt, ap); }

}  // namespace
}  // namespace dptrc_impl

using namespace dptrc_impl;

// The entry points differ only in encoding and flags.
#define DPTRC_VARIADIC(name, writer, enc, flags)    \
  int name(FILE* hdl, const char* fmt, ...) {       \
    va_list ap;                                     \
    va_start(ap, fmt);                              \
    const int rc = writer(hdl, enc, flags, fmt, ap); \
    va_end(ap);                                     \
    return rc;                                      \
  }
// The list stays the caller's, who also has to end it.
#define DPTRC_VALIST(name, writer, enc, flags) \
  int name(FILE* hdl, const char* fmt, va_list ap) { return writer(hdl, enc, flags, fmt, ap); }

extern "C" {

// Flags 3 give stamp and thread number, 1 the stamp alone, 2 the thread number alone and 0
// neither; adding 4 makes an error line a warning.
DPTRC_VARIADIC(DpTrc, trace, CTRC_ENC_UC, 3)
DPTRC_VALIST(DpTrcVar, trace, CTRC_ENC_UC, 3)
DPTRC_VARIADIC(DpTrcNoThr, trace, CTRC_ENC_UC, 1)
DPTRC_VALIST(DpTrcNoThrVar, trace, CTRC_ENC_UC, 1)
DPTRC_VARIADIC(DpTrcNoTi, trace, CTRC_ENC_UC, 2)
DPTRC_VALIST(DpTrcNoTiVar, trace, CTRC_ENC_UC, 2)
DPTRC_VARIADIC(DpTrcNoTiNoThr, trace, CTRC_ENC_UC, 0)
DPTRC_VALIST(DpTrcNoTiNoThrVar, trace, CTRC_ENC_UC, 0)
DPTRC_VARIADIC(DpTrcA7, trace, CTRC_ENC_A7, 3)
DPTRC_VALIST(DpTrcVarA7, trace, CTRC_ENC_A7, 3)
DPTRC_VARIADIC(DpTrcA7Fmt, trace, CTRC_ENC_A7, 3)
DPTRC_VARIADIC(DpTrcNoThrA7, trace, CTRC_ENC_A7, 1)
DPTRC_VALIST(DpTrcNoThrVarA7, trace, CTRC_ENC_A7, 1)
DPTRC_VARIADIC(DpTrcNoTiA7, trace, CTRC_ENC_A7, 2)
DPTRC_VALIST(DpTrcNoTiVarA7, trace, CTRC_ENC_A7, 2)
DPTRC_VARIADIC(DpTrcNoTiNoThrA7, trace, CTRC_ENC_A7, 0)
DPTRC_VALIST(DpTrcNoTiNoThrVarA7, trace, CTRC_ENC_A7, 0)

DPTRC_VARIADIC(DpTrcErr, errorLine, CTRC_ENC_UC, 3)
DPTRC_VALIST(DpTrcErrVar, errorLine, CTRC_ENC_UC, 3)
DPTRC_VARIADIC(DpTrcErrNoThr, errorLine, CTRC_ENC_UC, 1)
DPTRC_VARIADIC(DpTrcErrA7, errorLine, CTRC_ENC_A7, 3)
DPTRC_VARIADIC(DpTrcErrNoThrA7, errorLine, CTRC_ENC_A7, 1)
DPTRC_VARIADIC(DpTrcWarn, errorLine, CTRC_ENC_UC, 7)
DPTRC_VALIST(DpTrcWarnVar, errorLine, CTRC_ENC_UC, 7)
DPTRC_VARIADIC(DpTrcWarnNoThr, errorLine, CTRC_ENC_UC, 5)
DPTRC_VALIST(DpTrcWarnNoThrVar, errorLine, CTRC_ENC_UC, 5)
DPTRC_VARIADIC(DpTrcWarnA7, errorLine, CTRC_ENC_A7, 7)
DPTRC_VARIADIC(DpTrcWarnNoThrA7, errorLine, CTRC_ENC_A7, 5)

DPTRC_VARIADIC(DpSysErr, sysErrLine, CTRC_ENC_UC, 3)
DPTRC_VARIADIC(DpSysErrNoThr, sysErrLine, CTRC_ENC_UC, 1)
DPTRC_VARIADIC(DpSysErrA7, sysErrLine, CTRC_ENC_A7, 3)
DPTRC_VARIADIC(DpSysErrNoThrA7, sysErrLine, CTRC_ENC_A7, 1)

#undef DPTRC_VARIADIC
#undef DPTRC_VALIST

int DpTrcTime(FILE* hdl) {
  DpLock();
  // No level is tested here; only the time since the last stamp decides whether a line appears.
  timeStamp(translate(hdl), 2);
  DpUnlock();
  return 0;
}

int DpTrcTimeNoThr(FILE* hdl) {
  DpLock();
  timeStamp(translate(hdl), 0);
  DpUnlock();
  return 0;
}

// Adds the errno text at the current place of the stream, with no head and no newline, so it can
// complete a line the caller has begun. errno is kept.
void perrno(FILE* hdl) {
  const int e = errno;
  DpLock();
  const Target t = translate(hdl);
  const char* text = strerrordesc_np(e);
  if (text == nullptr)
    printOut(t.stream, " (%d) - illegal errno", e);
  else if (strlen(text) >= 256)
    printOut(t.stream, " (%d) - error text too long", e);
  else
    printOut(t.stream, " (%d: %s)", e, text);
  DpUnlock();
  errno = e;
}

int DpELog(const char* msg, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int rc = logEntry(tf, msg, nullptr, nullptr, fmt, ap, false);
  va_end(ap);
  return rc;
}

int DpELogFun(const char* msg, const char* funcname, const char* reason, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // An empty name in place of null keeps the form with function and reason.
  const int rc = logEntry(tf, msg, funcname != nullptr ? funcname : "", reason, fmt, ap, false);
  va_end(ap);
  return rc;
}

int DpELogErr(FILE* hdl, const char* msg, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int rc = logEntry(hdl, msg, nullptr, nullptr, fmt, ap, true);
  va_end(ap);
  return rc;
}

int DpSLog(const char* msg, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int rc = systemLog(msg, nullptr, nullptr, fmt, ap);
  va_end(ap);
  return rc;
}

int DpSLogFun(const char* msg, const char* funcname, const char* reason, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int rc = systemLog(msg, funcname != nullptr ? funcname : "", reason, fmt, ap);
  va_end(ap);
  return rc;
}

int DpSLogErr(FILE* hdl, const char* msg, const char* fmt, ...) {
  CT_RSLGWRI2_FUNC writer = ct_rslgwri2.load();
  if (writer == nullptr) return 0;
  if (dropped(translate(hdl), 1, false)) return 0;
  char text[101];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // The text followed by the saved location, 100 characters in all.
  char record[sizeof text + sizeof savloc];
  snprintf(record, sizeof record, "%s%s", text, savloc);
  // The text has priority: 95 characters of it leave 5 for the location, 100 leave none.
  record[100] = '\0';
  writer(' ', msg, record);
  return 0;
}

// The formatted text is not written anywhere; the caller gets the length of the full text, even
// when that is longer than the buffer.
int RstrTrc(FILE*, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  const int rc = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return rc;
}

int RstrTrcA7(FILE*, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  const int rc = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return rc;
}

// With prefix set, the match succeeds as soon as the pattern is used up, whatever text follows.
// "a*c" against "abcd" gives 1 with prefix and 0 without, since "d" is left over.
int DpTrcPatternMatch(const char* pattern, const char* text, int prefix, int nocase) {
  for (;;) {
    const char p = *pattern;
    if (p == '\0') return *text == '\0' || prefix;
    if (p == '*') {
      if (pattern[1] == '\0') return 1;
      // Tries the rest of the pattern at each later position, the empty end included, and always
      // returns from here. Every '*' adds a level of recursion.
      for (const char* s = text;; ++s) {
        if (DpTrcPatternMatch(pattern + 1, s, prefix, nocase)) return 1;
        if (*s == '\0') return 0;
      }
    }
    if (*text == '\0') return 0;
    if (p == '?') {
      ++pattern;
      ++text;
      continue;
    }
    char literal = p;
    if (p == '\\') {
      if (pattern[1] == '\0') return 0;
      literal = pattern[1];
      ++pattern;
    }
    const bool same = nocase ? toupper(static_cast<unsigned char>(literal)) == toupper(static_cast<unsigned char>(*text))
                             : literal == *text;
    if (!same) return 0;
    ++pattern;
    ++text;
  }
}

// Finds the pattern anywhere in the text. A leading '*' already covers every starting place, so
// one attempt from the start is enough.
int DpTrcStringMatch(const char* text, const char* pattern) {
  if (pattern[0] == '*' || pattern[0] == '?') return DpTrcPatternMatch(pattern, text, 1, 0);
  // A '*' may stand for nothing, so it is not counted: "fail*code" needs at least 8 characters,
  // and a shorter text is refused without a search.
  size_t needed = 0;
  for (const char* p = pattern; *p != '\0'; ++p)
    if (*p != '*') ++needed;
  if (strlen(text) < needed) return 0;
  for (const char* s = text; *s != '\0'; ++s)
    if (*s == pattern[0] && DpTrcPatternMatch(pattern, s, 1, 0)) return 1;
  return 0;
}

}  // extern "C"
