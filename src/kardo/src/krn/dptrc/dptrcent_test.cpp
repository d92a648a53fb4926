/*
 * Tests a trace library by writing entries through its C interface and comparing the text that
 * ends up in real files. The fixture opens a fresh trace file for a test, and tests create
 * components on it, write while holding DpLock, and read the file back without its banner. Hooks,
 * levels and rate limits belong to the process, so the fixture or the test itself resets them;
 * otherwise one test's settings would leak into the next. Error, warning and log entries carry the
 * location last stored by CTrcSaveLocation, so that call precedes them. Later groups cover
 * per-thread files, context hooks, system log records and concurrent writers.
 */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "kardo/src/krn/dptrc/dptrace.h"
#include "kardo/src/krn/dptrc/dptracei.h"

namespace {

// Returns an empty string when the file cannot be opened, so a caller cannot tell a missing file
// from an empty one.
std::string fileText(const std::string& path) {
  std::string s;
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

// Moves on by one character after a hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A trace file in a temporary directory, opened for each test and closed
// (which drops every component) after it.
class DevTrace : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dptrc_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    m_dir = tmpl;
    m_path = m_dir + "/dev_test.trc";
    // The exact text comparisons need entries without stamp lines between them. Only the time
    // stamp test sets 1 or 1000 for itself.
    ct_time_res = 0;
    m_fp = CTrcInit(m_path.c_str(), 1, 2);
    ASSERT_NE(nullptr, m_fp);
    forgetLastStampAndSizeCheck();
  }
  // The size check and the time stamps are rate limited for the whole
  // process; a test starts as if neither had happened yet.
  static void forgetLastStampAndSizeCheck() {
    // Takes the lock itself because writers use the same variables under it; tests call this
    // outside their own locked sections.
    DpLock();
    dptrc_impl::last_check_time = 0;
    dptrc_impl::last_worldtime = 0;
    dptrc_impl::last_timeval = timeval{};
    DpUnlock();
  }
  // Hooks, the output function, this thread's trace block and the log stream are dropped before
  // the file is closed, so none of them outlives the file. Two tests also call TearDown and SetUp
  // in mid-test to get rid of all their components.
  void TearDown() override {
    DpTrcRmAllPattern();
    DpTrcRmFileSizeHook();
    CTrcSetOutputMethod(nullptr, nullptr);
    CTrcThrResetTrace();
    CTrcSetFpTf(nullptr);
    CTrcFileClose(m_fp);
    CTrcSetTraceLevelFct(0);
    ct_time_res = 1;
    const std::string cmd = "rm -rf '" + m_dir + "'";
    EXPECT_EQ(0, system(cmd.c_str()));
  }
  // The text written after the banner.
  std::string written() {
    // The banner has a rule line on both sides of its "trc file:" line, so the search for the rule
    // starts at that line and finds the closing one. With no banner in the file, both searches
    // fail and the whole text is returned.
    const std::string all = fileText(m_path);
    const std::string rule = "---------------------------------------------------\n";
    const size_t end = all.find(rule, all.find("trc file:"));
    return end == std::string::npos ? all : all.substr(end + rule.size());
  }
  // A negative level leaves the component at the level it was created with. Failures are recorded
  // but do not stop the test, so the handle comes back in either case.
  FILE* newComp(char letter, int level) {
    FILE* hdl = nullptr;
    EXPECT_EQ(0, CTrcNewComp(letter, &hdl, nullptr));
    if (level >= 0) {
      EXPECT_EQ(0, CTrcSetParam(hdl, CTP_LEVEL, level));
    }
    return hdl;
  }

  std::string m_dir;
  std::string m_path;
  FILE* m_fp = nullptr;
};

// The level in the banner is the 2 that SetUp passes as the last argument of CTrcInit.
TEST_F(DevTrace, BannerNamesTheFileAndLevel) {
  EXPECT_NE(std::string::npos,
            fileText(m_path).find("\n---------------------------------------------------\n"
                                  "trc file: \"dev_test.trc\", trc level: 2, release: \"720\"\n"));
}

// Checks starting levels and filtering together: an error line passes at level 1, a trace line
// needs level 2, and level 0 holds back even errors.
TEST_F(DevTrace, ComponentsAndWhatTheirLevelsLetThrough) {
  FILE* m = nullptr;
  ASSERT_EQ(0, CTrcNewComp('m', &m, nullptr));
  EXPECT_EQ(3, CTrcCompLev(m));  // M starts at 3
  FILE* x = newComp('x', -1);
  EXPECT_EQ(1, CTrcCompLev(x));
  FILE* off = newComp('c', 0);
  struct Case {
    FILE* hdl;
    bool error;  // error line, else trace line
    const char* text;
    bool shown;
  };
  const Case cases[] = {
      {x, false, "x-trace", false},  // level 1 is below the entry level 2
      {x, true, "x-error", true},
      {m, false, "m-trace", true},
      {off, true, "c-error", false},
      {nullptr, false, "stream-trace", false},  // standard error, not the file
  };
  testing::internal::CaptureStderr();
  DpLock();
  // One stored location serves every later error entry until it is replaced; plain trace lines do
  // not show it.
  CTrcSaveLocation("caller.c", 7);
  for (const Case& c : cases) {
    if (c.error)
      DpTrcErrNoThr(c.hdl, "%s\n", c.text);
    else
      DpTrcNoTiNoThr(c.hdl, "%s\n", c.text);
  }
  DpUnlock();
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("stream-trace\n"));
  const std::string text = written();
  for (const Case& c : cases) EXPECT_EQ(c.shown, text.find(c.text) != std::string::npos) << c.text;
  // The file name is padded to 12 characters and followed by a blank and the line number.
  // "caller.c" has 8 characters, so 4 + 1 = 5 blanks stand before the 7.
  EXPECT_NE(std::string::npos, text.find("X  *** ERROR => x-error [caller.c     7]\n"));
  EXPECT_NE(std::string::npos, text.find("M  m-trace\n"));
}

// Components are named a, b, c in the order of their levels. Level 1 gives a small letter, level 2
// or more a capital, and level 0 leaves the letter out. When no component is off, the string is
// "all" or "All" followed by those that differ: {1, 1, 3} gives "all, C", while the even split {1,
// 3} gives "All, a".
TEST_F(DevTrace, ComponentStrings) {
  struct Case {
    std::vector<int> levels;
    const char* want;
  };
  const Case cases[] = {
      {{1, 3, 0}, "aB"},
      {{1, 1}, "all"},
      {{1, 3}, "All, a"},
      {{1, 1, 3}, "all, C"},
      {{2, 3}, "All"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // The string covers every component in the process, so the ones from the previous case have to
    // go first.
    TearDown();
    SetUp();
    for (size_t i = 0; i < c.levels.size(); ++i) newComp(static_cast<char>('a' + i), c.levels[i]);
    char buf[2100];
    EXPECT_STREQ(c.want, CTrcActComps(buf, sizeof buf));
  }
  // The components of the last case still exist and their string "All" would fit, so it is the
  // buffer size itself that is refused. The refusal comes back as text, not as a null pointer.
  char small[100];
  EXPECT_STREQ("illegal parameter", CTrcActComps(small, sizeof small));
}

// A switch replaces the whole selection: components missing from the string go to 0, as c does
// here. The small a gives level 1; the capital B gives 3 although 4 is passed, and that 4 is what
// CTrcGetTraceLevelFct returns afterwards.
TEST_F(DevTrace, SwitchByComponentString) {
  FILE* a = newComp('a', 0);
  FILE* b = newComp('b', 0);
  FILE* c = newComp('c', 2);
  char* last = nullptr;
  int lastLevel = -1;
  EXPECT_EQ(0, CTrcSwitch("aB", 3, 4, &last, &lastLevel));
  // The previous state is handed back so that a caller can restore it. Only c was on, at level 2,
  // hence the single capital "C".
  EXPECT_STREQ("C", last);
  EXPECT_EQ(2, lastLevel);
  EXPECT_EQ(1, CTrcCompLev(a));
  EXPECT_EQ(3, CTrcCompLev(b));
  EXPECT_EQ(0, CTrcCompLev(c));
  EXPECT_EQ(4, CTrcGetTraceLevelFct());
  EXPECT_EQ(0, CTrcSwitch("a", 2, -1, nullptr, nullptr));
  EXPECT_EQ(0, CTrcCompLev(a));
  EXPECT_EQ(-1, CTrcSwitch("All", 1, 2, nullptr, nullptr));
  // With 0x80 added, the level passed reaches the component itself: c gets 5, where b got only 3
  // from a call with 4.
  EXPECT_EQ(0, CTrcSwitch("All", 3 | 0x80, 5, nullptr, nullptr));
  EXPECT_EQ(5, CTrcCompLev(c));
  EXPECT_EQ(5, CTrcGetTraceLevelFct());  // the highest level, with setLevel
  EXPECT_NE(std::string::npos, written().find("*\n*  ACTIVE TRACE LEVEL           4\n*  ACTIVE TRACE COMPONENTS      aB\n*\n"));
}

// The two refusals differ. At the limit the handle is set to stderr and the message goes there
// too; after CTrcLastComp the handle is null and the message goes to the trace file.
TEST_F(DevTrace, TooManyComponentsAndLastComp) {
  FILE* hdl = nullptr;
  testing::internal::CaptureStderr();
  int made = 0;
  while (CTrcNewComp('q', &hdl, nullptr) == 0) ++made;
  // The 2000th call is the first to fail.
  EXPECT_EQ(1999, made);
  EXPECT_EQ(stderr, hdl);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("*** ERROR => CTrcNewComp: too many comps\n"));
  // Drops the 1999 components, since CTrcLastComp needs room for one more.
  TearDown();
  SetUp();
  ASSERT_EQ(0, CTrcLastComp('z', &hdl, nullptr));
  EXPECT_EQ(-1, CTrcNewComp('y', &hdl, nullptr));
  EXPECT_EQ(nullptr, hdl);
  EXPECT_NE(std::string::npos, written().find("*** ERROR => CTrcNewComp called after CTrcLastComp"));
}

TEST_F(DevTrace, ContinuationAndMultiLineText) {
  FILE* a = newComp('a', 2);
  CTrcSetHdlIndent(a, 1);
  DpLock();
  // This text has no newline, so the line stays open and the next entry joins it without a new
  // component letter. Text with several newlines gets the letter and indentation on each of its
  // lines.
  DpTrcNoTiNoThr(a, "first ");
  DpTrcNoTiNoThr(a, "continued\n");
  DpTrcNoTiNoThr(a, "x\ny\nz\n");
  DpTrcNoTi(a, "p\nq\n");
  DpUnlock();
  const std::string text = written();
  EXPECT_NE(std::string::npos, text.find("A    first continued\nA    x\nA    y\nA    z\n"));
  EXPECT_NE(std::string::npos, std::regex_search(text, std::regex("A    \\[Thr +[0-9]+\\] p\nA    \\[Thr +[0-9]+\\] q\n")));
}

// The hook has no parameter for user data, so its results are kept in globals that the test resets
// before use.
int pattern_hits = 0;
std::string pattern_seen;
void patternHook(FILE*, const char* pattern) {
  ++pattern_hits;
  pattern_seen = pattern;
}

TEST_F(DevTrace, PatternsCallTheirHooks) {
  pattern_hits = 0;
  ASSERT_EQ(0, DpTrcAddPattern("*abc*", patternHook));
  FILE* a = newComp('a', 2);
  DpLock();
  CTrcSaveLocation("p.c", 1);
  DpTrcNoTiNoThr(a, "has abc inside\n");
  DpTrcErrNoThr(a, "error with abc");
  // A blank splits the letters, so this line must not count as a hit.
  DpTrcNoTiNoThr(a, "has ab c only\n");
  DpUnlock();
  EXPECT_EQ(2, pattern_hits);
  EXPECT_EQ("*abc*", pattern_seen);
  // The notice itself contains "abc", yet there are two hits and two notices for two matching
  // entries, so a notice does not set off another match.
  EXPECT_EQ(2u, countOf(written(), "\nDpTrc: found match for pattern >*abc*< in output\n"));
  const char* list[4];
  EXPECT_EQ(1u, DpTrcGetPatterns(list, 4));
  EXPECT_EQ(0, DpTrcRmPattern("*abc*"));
  EXPECT_EQ(0u, DpTrcGetPatterns(list, 4));
  // The table holds 32 patterns, and equal ones each take a place, so the 33rd is refused.
  // TearDown empties it.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(0, DpTrcAddPattern("p", nullptr));
  EXPECT_EQ(-1, DpTrcAddPattern("one too many", nullptr));
}

// Needs no trace file, so it runs without the fixture. With prefix set, text may go on after the
// pattern ends: "ab" then matches "abc". A backslash makes the next character literal, and a
// pattern ending in a backslash matches nothing, not even "a". A star may stand for no characters,
// while a question mark needs exactly one.
TEST(DpTrcMatch, WildcardsTable) {
  struct Case {
    const char* pattern;
    const char* text;
    int prefix;
    int nocase;
    int want;
  };
  const Case cases[] = {
      {"a?c", "abc", 0, 0, 1},  {"a*", "a", 0, 0, 1},    {"a*d", "abcd", 0, 0, 1}, {"a*d", "abce", 0, 0, 0},
      {"ab", "abc", 0, 0, 0},   {"ab", "abc", 1, 0, 1},  {"A\\*", "a*", 0, 1, 1},  {"a\\", "a", 0, 0, 0},
      {"ABC", "abc", 0, 0, 0},  {"ABC", "abc", 0, 1, 1}, {"*", "", 0, 0, 1},       {"?", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
    EXPECT_EQ(c.want, DpTrcPatternMatch(c.pattern, c.text, c.prefix, c.nocase));
  }
  // DpTrcStringMatch looks anywhere in the text, so stars around the pattern change nothing,
  // whereas DpTrcPatternMatch starts at the first character.
  EXPECT_EQ(1, DpTrcStringMatch("xx abc yy", "abc"));
  EXPECT_EQ(1, DpTrcStringMatch("xx abc yy", "*abc*"));
  EXPECT_EQ(0, DpTrcStringMatch("ab", "abc"));
}

long size_seen = -1;
void sizeHook(FILE*, ctrc_file_size_t size) { size_seen = size; }

// The limit is tested when an entry is written, and that test is rate limited, so this relies on
// SetUp having cleared the last check time. Without a hook the size reads as -1; a negative limit
// is stored as 0.
TEST_F(DevTrace, SizeLimitHook) {
  size_seen = -1;
  EXPECT_EQ(0, DpTrcSetFileSizeHook(10, sizeHook));
  EXPECT_EQ(10, DpTrcGetFileSize());
  DpLock();
  DpTrcNoTiNoThr(m_fp, "a line longer than ten bytes\n");
  DpUnlock();
  EXPECT_GT(size_seen, 10);
  EXPECT_NE(std::string::npos, written().find("\nDpTrc: maximum file size reached: "));
  EXPECT_EQ(0, DpTrcRmFileSizeHook());
  EXPECT_EQ(-1, DpTrcGetFileSize());
  EXPECT_EQ(0, DpTrcSetFileSizeHook(-5, nullptr));
  EXPECT_EQ(0, DpTrcGetFileSize());
}

TEST_F(DevTrace, TimeStampsAtBothResolutions) {
  // Fixes the time zone while the stamps are written; it is removed again at the end because the
  // environment belongs to the whole process.
  setenv("TZ", "UTC", 1);
  tzset();
  ct_time_res = 1;
  // Two stamps in the same second give one line; retried if a second
  // boundary fell between them, which two attempts in a row cannot both meet.
  for (;;) {
    forgetLastStampAndSizeCheck();
    const std::string before = written();
    const time_t t0 = time(nullptr);
    DpTrcTimeNoThr(m_fp);
    DpTrcTimeNoThr(m_fp);
    if (time(nullptr) != t0) continue;
    const std::string added = written().substr(before.size());
    EXPECT_LE(countOf(added, "\n"), 1u);
    break;
  }
  EXPECT_TRUE(std::regex_search(written(), std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n")));

  // A stamp 50 ms after the last one in the same second gives no line. The
  // last stamp is moved back 50 ms rather than waited for, so it must fall
  // 50 ms or more into its second: attempts in a second's first 50 ms are
  // skipped, and an attempt is retried when a second boundary, or a
  // preemption that took the two 100 ms apart, fell between them. Within a
  // second some attempt gets through; a stamp that never keeps the time it
  // wrote shows as a test that does not end.
  ct_time_res = 1000;
  bool checked = false;
  while (!checked) {
    struct timeval from;
    ASSERT_EQ(0, gettimeofday(&from, nullptr));
    // Keeps the later subtraction of 50000 from going below zero: a stamp in the same second is at
    // least as late as this reading.
    if (from.tv_usec < 50000) continue;
    forgetLastStampAndSizeCheck();
    const std::string before = written();
    DpTrcTimeNoThr(m_fp);
    DpLock();
    // A stamp in a later second than `from` had a boundary fall between the
    // readings: retried below.
    const bool sameSecond = dptrc_impl::last_timeval.tv_sec == from.tv_sec;
    if (sameSecond) dptrc_impl::last_timeval.tv_usec -= 50000;
    DpUnlock();
    DpTrcTimeNoThr(m_fp);
    struct timeval to;
    ASSERT_EQ(0, gettimeofday(&to, nullptr));
    // The time elapsed plus the 50 ms shift bounds the gap the library sees, which must stay under
    // 100 ms. Readings 30 ms apart give 80 ms and count; readings 60 ms apart give 110 ms and are
    // retried.
    if (!sameSecond || to.tv_sec != from.tv_sec || to.tv_usec - from.tv_usec + 50000 >= 100000) continue;
    // The one line comes from the first stamp; the second was held back.
    EXPECT_EQ(1u, countOf(written().substr(before.size()), "\n"));
    checked = true;
  }
  EXPECT_TRUE(checked);
  EXPECT_TRUE(std::regex_search(
      written(), std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} [0-9]{4}\n")));
  unsetenv("TZ");
  tzset();
}

TEST_F(DevTrace, LogEntries) {
  // DpELog and DpELogFun take no stream and write to the one set here, while DpELogErr is given
  // its own.
  CTrcSetFpTf(m_fp);
  DpLock();
  CTrcSaveLocation("/src/logger.c", 99);
  DpELog("ABCDEF", "x     y %d", 5);
  DpELogFun("LOG", "fn", "why", "text");
  DpELogErr(m_fp, "ERR", "long %s", "body");
  DpUnlock();
  const std::string text = written();
  // Shows three changes to the input: the name "ABCDEF" is cut to three characters, the run of
  // blanks shrinks to one, and the directory is removed from the stored path.
  EXPECT_NE(std::string::npos, text.find("***LOG ABC=> x y 5 [logger.c     99]\n"));
  EXPECT_NE(std::string::npos, text.find("***LOG LOG=> fn, why (text) [logger.c     99]\n"));
  EXPECT_NE(std::string::npos, text.find("***LOG ERR=> long body [logger.c     99]\n"));
}

// The text of 10000 characters goes through both the trace and the error path, and each must leave
// its own truncation warning, hence the count of two.
TEST_F(DevTrace, LongTextsAndDeepIndentationAreCut) {
  FILE* a = newComp('a', 2);
  CTrcSetHdlIndent(a, 100000);
  const std::string big(10000, 'q');
  DpLock();
  CTrcSaveLocation("cut.c", 3);
  DpTrcNoTiNoThr(a, "%s\n", big.c_str());
  DpTrcErrNoThr(a, "%s", big.c_str());
  DpUnlock();
  const std::string text = written();
  EXPECT_EQ(2u, countOf(text, "\n*** WARNING => data was truncated\n"));
  EXPECT_NE(std::string::npos, text.find("A  " + std::string(31, ' ') + "qqq"));  // head indentation stops at 31
}

TEST_F(DevTrace, ErrnoLinesAndPerrno) {
  DpLock();
  CTrcSaveLocation("sys.c", 12);
  // Set right before the call, because any library call in between could change errno.
  errno = ENOENT;
  DpSysErrNoThr(m_fp, "open failed\n");
  errno = EACCES;
  perrno(m_fp);  // appends without flushing
  DpUnlock();
  // written() reads through a separate stream, so text still in this stream's buffer would be
  // missed.
  fflush(m_fp);
  const std::string text = written();
  // The newline of the message moves to the end, so that the errno text and the location stay on
  // the same line.
  EXPECT_NE(std::string::npos, text.find("*** ERROR => open failed (2: No such file or directory) [sys.c        12]\n"));
  EXPECT_NE(std::string::npos, text.find(" (13: Permission denied)"));
}

std::string output_seen;
// Relies on the length passed and not on a terminating zero.
void outputFunc(const char* text, int length, void*) { output_seen.append(text, static_cast<size_t>(length)); }

// While an output function is set, entries go to it in place of the file, so both sides are
// checked.
TEST_F(DevTrace, OutputFunctionTakesEveryEntry) {
  output_seen.clear();
  CTrcSetOutputMethod(outputFunc, nullptr);
  DpLock();
  DpTrcNoTiNoThr(m_fp, "to the function\n");
  DpUnlock();
  CTrcSetOutputMethod(nullptr, nullptr);
  EXPECT_EQ("to the function\n", output_seen);
  EXPECT_EQ(std::string::npos, written().find("to the function"));
}

// The value is read without regard to case, with commas or blanks between its parts. ON needs a
// size with a known unit: 20m is 20 * 1024 * 1024 = 20971520 and 5 K is 5120, while a lone "ON"
// and "5X" are refused.
TEST_F(DevTrace, LoggingParameter) {
  struct Case {
    const char* value;
    int rc;
    bool active;
    long size;
    bool global;
  };
  const Case cases[] = {
      {"on,20m", 0, true, 20971520, false}, {"ON 5 K GLOBAL=ON", 0, true, 5120, true}, {"OFF", 0, false, 0, false},
      {"ON", -1, false, 0, false},          {"ON,5X", -1, false, 0, false},           {"MAYBE", -1, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ctrc_logging_info info = {1, 0, 0};
    EXPECT_EQ(c.rc, CTrcGetLoggingInfo(c.value, &info));
    // The results are compared only after success, and the size and global flag only when logging
    // is on.
    if (c.rc == 0) {
      EXPECT_EQ(c.active, info.active != 0);
      if (c.active) {
        EXPECT_EQ(c.size, info.max_filesize);
        EXPECT_EQ(c.global, info.global_reset != 0);
      }
    }
  }
}

// The header is written through a component, so each line carries its letter, and a component at
// level 1 gets -1. The expected lines describe the platform and the build, so they hold only for
// an optimized 64-bit x86 Linux build.
TEST_F(DevTrace, ProgramHeader) {
  FILE* a = newComp('a', 2);
  EXPECT_EQ(0, CTrcPrintPgmHeaderExt2(a, 720, 1, 2, 3, "00", "ABC", nullptr));
  const std::string text = written();
  EXPECT_NE(std::string::npos, text.find("A sysno      00\nA sid        ABC\nA systemid   390 (AMD/Intel x86_64 with Linux)\n"
                                         "A relno      720\nA patchlevel 1\nA patchno    2\nA intno      3\n"
                                         "A make       multithreaded, ASCII, 64 bit, optimized\nA pid        "));
  FILE* low = newComp('b', 1);
  EXPECT_EQ(-1, CTrcPrintPgmHeader(low, 1, 2, 3, 4));
}

// A thread with its own trace file: its entries through a component go there,
// its thread level filters them, and its block is gone when it ends.
struct ThreadRun {
  // The test fills in path and comp; the thread fills in thrHdl and levelSeen, which are read only
  // after pthread_join and so need no lock.
  std::string path;
  FILE* comp;
  FILE* thrHdl;
  int levelSeen;
};

void* threadBody(void* arg) {
  ThreadRun* run = static_cast<ThreadRun*>(arg);
  run->thrHdl = CTrcThrOpen(run->path.c_str(), 1, 2);
  DpLock();
  DpTrcNoTiNoThr(run->comp, "in the thread file\n");
  DpUnlock();
  // Level 1 is below the 2 a trace line needs, so the next entry is dropped although the component
  // itself is still at 2.
  CTrcThrSetTraceLevel(run->comp, 1);
  run->levelSeen = CTrcThrGetTraceLevel(run->comp);
  DpLock();
  DpTrcNoTiNoThr(run->comp, "filtered by the thread level\n");
  DpUnlock();
  // Releases the block, so thrHdl is stale when the test tries to close it later.
  CTrcThrResetTrace();
  return nullptr;
}

TEST_F(DevTrace, ThreadFilesAndLevels) {
  FILE* a = newComp('a', 2);
  ThreadRun run{m_dir + "/thread.trc", a, nullptr, 0};
  pthread_t th;
  ASSERT_EQ(0, pthread_create(&th, nullptr, threadBody, &run));
  ASSERT_EQ(0, pthread_join(th, nullptr));
  EXPECT_EQ(1, run.levelSeen);
  const std::string threadText = fileText(run.path);
  EXPECT_NE(std::string::npos, threadText.find("A  in the thread file\n"));
  EXPECT_EQ(std::string::npos, threadText.find("filtered"));
  EXPECT_EQ(std::string::npos, written().find("in the thread file"));
  // The main thread still writes to the trace file.
  DpLock();
  DpTrcNoTiNoThr(a, "main thread\n");
  DpUnlock();
  EXPECT_NE(std::string::npos, written().find("A  main thread\n"));
  // The ended thread's block is never touched again.
  EXPECT_EQ(-1, CTrcThrClose(run.thrHdl));
  // This value means that no thread level is set: the level chosen in the other thread did not
  // reach this one.
  EXPECT_EQ(INT32_MAX, CTrcThrGetTraceLevel(a));
}

}  // namespace

namespace {

// A component handle whose thread block CTrcFileClose released is checked
// before use; the block is never touched again.
TEST_F(DevTrace, ClosedComponentHandleKeepsNoBlock) {
  const std::string path = m_dir + "/own.trc";
  FILE* own = CTrcThrOpen(path.c_str(), 1, 2);
  ASSERT_NE(nullptr, own);
  // The component is not tied to a file. The target is looked up at each write, so the same handle
  // goes to the thread file now and to the main trace file once that is closed.
  FILE* a = newComp('a', 2);
  DpLock();
  DpTrcNoTiNoThr(a, "to the thread file\n");
  DpUnlock();
  EXPECT_EQ(0, CTrcFileClose(own));  // closes the thread file, releases the block
  EXPECT_EQ(-1, CTrcThrClose(own));
  DpLock();
  DpTrcNoTiNoThr(a, "back to the trace file\n");
  DpUnlock();
  EXPECT_NE(std::string::npos, fileText(path).find("A  to the thread file\n"));
  EXPECT_NE(std::string::npos, written().find("A  back to the trace file\n"));
}

}  // namespace

namespace {

// On entry the length is the room in the buffer, on return the number of characters stored. The 14
// characters are copied without a terminating zero.
int contextHook(int kind, char* buffer, int* length) {
  EXPECT_EQ(1, kind);
  EXPECT_EQ(511, *length);
  const char text[] = "ctx: session 7";
  memcpy(buffer, text, sizeof text - 1);
  *length = static_cast<int>(sizeof text - 1);
  return 0;
}

// The nonzero result is what the warning in the trace file reports.
int failingContextHook(int, char*, int*) { return 5; }

TEST_F(DevTrace, ContextInformationFollowsErrorLines) {
  ASSERT_EQ(0, CTrcSetContextInfoHook(contextHook, nullptr, 0));
  EXPECT_EQ(1, CTrcSetContextInfoHook(nullptr, nullptr, 1));  // other options change nothing
  DpLock();
  CTrcSaveLocation("ctx.c", 4);
  DpTrcErrNoThr(m_fp, "failed\n");
  CTrcSetContextInfoHook(failingContextHook, nullptr, 0);
  DpTrcWarnNoThr(m_fp, "warned\n");
  DpUnlock();
  // TearDown does not remove this hook, so the test has to.
  CTrcSetContextInfoHook(nullptr, nullptr, 0);
  const std::string text = written();
  EXPECT_NE(std::string::npos, text.find("*** ERROR => failed [ctx.c        4]\nctx: session 7\n"));
  EXPECT_NE(std::string::npos, text.find("\n*** WARNING =>  contextinfo_hook_func failed 5\n*** WARNING => warned [ctx.c        4]\n"));
}

std::vector<std::string> records;
void recordWriter(char type, const char* msg, const char* record) {
  records.push_back(std::string(1, type) + "|" + msg + "|" + record);
}
// Fills exactly width characters, cutting long text and padding short text with blanks, and adds
// no terminating zero: "reason" in 7 characters becomes "reason ".
void fieldCopy(char* to, const char* from, int width) {
  const size_t n = strlen(from);
  for (int i = 0; i < width; ++i) to[i] = static_cast<size_t>(i) < n ? from[i] : ' ';
}

// Each record is 64 characters wide. A short text gets 52 of them, then 8 for the file name and 4
// for the line number (type l). Text of 60 characters does not fit in 52, so it takes the whole
// record and the location is left out (blank type). With a function, the text gets 38, and the
// function and reason 7 each (type m).
TEST_F(DevTrace, SystemLogRecords) {
  records.clear();
  DpSLog("A01", "no hooks, no record");
  EXPECT_TRUE(records.empty());
  CTrcHookRslg(nullptr, recordWriter, fieldCopy);
  DpLock();
  CTrcSaveLocation("modulename.c", 1234);
  // Logging must leave errno as the caller had it.
  errno = EDOM;
  DpSLog("A01", "short %d", 1);
  EXPECT_EQ(EDOM, errno);
  DpSLog("A02", "%s", std::string(60, 'w').c_str());
  DpSLogFun("A03", "funcnamelong", "reason", "txt");
  DpUnlock();
  // TearDown leaves these hooks in place, so they are removed here.
  CTrcHookRslg(nullptr, nullptr, nullptr);
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ("l|A01|short 1" + std::string(45, ' ') + "modulena1234", records[0]);
  EXPECT_EQ(" |A02|" + std::string(60, 'w') + "    ", records[1]);
  EXPECT_EQ("m|A03|txt" + std::string(35, ' ') + "funcnamreason modulena1234", records[2]);
}

TEST_F(DevTrace, ParametersAndTruncation) {
  FILE* a = newComp('a', 2);
  // Starts as a value other than null, so the null found afterwards must have been written by
  // CTrcGetParam. It is never called.
  CT_HOOK_FUNC hook = reinterpret_cast<CT_HOOK_FUNC>(1);
  EXPECT_EQ(0, CTrcGetParam(a, CTP_HOOKFUNC, &hook));
  EXPECT_EQ(nullptr, hook);
  int level = 0;
  EXPECT_EQ(0, CTrcGetParam(a, CTP_LEVEL, &level));
  EXPECT_EQ(2, level);
  CTrcSetTraceLevelFct(1);
  EXPECT_EQ(0, CTrcGetParam(a, CTP_LEVEL, &level));
  EXPECT_EQ(1, level);  // the smaller of the two
  FILE* fp = nullptr;
  EXPECT_EQ(0, CTrcGetParam(a, CTP_FILEP, &fp));
  EXPECT_EQ(m_fp, fp);
  // The file can be read as a parameter but not set.
  EXPECT_EQ(-1, CTrcSetParam(a, CTP_FILEP));
  EXPECT_EQ(-1, CTrcSetParam(stdout, CTP_LEVEL, 1));  // neither a component nor the trace file
  EXPECT_EQ(m_fp, CTrcFp(a));
  DpLock();
  DpTrcNoTiNoThrA7(m_fp, "seven-bit %s\n", "text");
  DpUnlock();
  EXPECT_NE(std::string::npos, written().find("seven-bit text\n"));
  // Truncating through a component empties the file behind it, banner included.
  EXPECT_EQ(0, CTrcFileTrunc(a));
  EXPECT_EQ("", fileText(m_path));
  // The result is the number of characters written, 3 for "123".
  EXPECT_EQ(3, RstrTrc(a, "%d", 123));
}

}  // namespace

namespace {

struct Writer {
  FILE* comp;
  int id;
};

// The lock is taken anew for each line, so lines from different threads may alternate but must not
// mix within a line.
void* writeLines(void* arg) {
  const Writer* w = static_cast<const Writer*>(arg);
  for (int i = 0; i < 100; ++i) {
    DpLock();
    DpTrcNoTi(w->comp, "writer %d line %d\n", w->id, i);
    DpUnlock();
  }
  return nullptr;
}

// Threads that write through one component while their blocks come and go.
TEST_F(DevTrace, ConcurrentWritersKeepWholeLines) {
  FILE* a = newComp('a', 2);
  pthread_t threads[4];
  Writer writers[4];
  for (int i = 0; i < 4; ++i) {
    // The threads keep pointers into this array, so it has to live until they are joined.
    writers[i] = Writer{a, i};
    ASSERT_EQ(0, pthread_create(&threads[i], nullptr, writeLines, &writers[i]));
  }
  for (pthread_t& t : threads) ASSERT_EQ(0, pthread_join(t, nullptr));
  const std::string text = written();
  const std::regex whole("A  \\[Thr +[0-9]+\\] writer [0-3] line [0-9]+\n");
  // Four writers with 100 lines each make 400; a torn or mixed line would not match and would
  // lower the count.
  EXPECT_EQ(400, std::distance(std::sregex_iterator(text.begin(), text.end(), whole), std::sregex_iterator()));
  EXPECT_EQ(100u, countOf(text, "] writer 3 line "));
}

}  // namespace
