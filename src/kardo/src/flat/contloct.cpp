#include "kardo/src/flat/contloct.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>

namespace {

constexpr int kModeContinuous = 1;
constexpr int kModeOff = 2;
constexpr time_t kProbe = 7200;
// Searches walk at most this far; a time zone whose switch is not found
// within it counts as a failed conversion rather than a hang.
constexpr time_t kSearchLimit = 2 * 86400;

std::atomic<int> PPCurrent{0};
std::atomic<int> PPBuffer{0};
std::atomic<ZEMGPARAM_PROC> gparam{nullptr};

// A doubled interval found by a conversion, reused for the next times that
// fall inside it.
class KeptInterval {
 public:
  bool contains(time_t t, time_t* start) {
    std::lock_guard<std::mutex> hold(m_mutex);
    *start = m_start;
    return t >= m_start && t < m_end;
  }
  void set(time_t start, time_t end) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_start = start;
    m_end = end;
  }

 private:
  std::mutex m_mutex;
  time_t m_start = 0;
  time_t m_end = 0;
};

KeptInterval localtime_kept;
KeptInterval mktime_kept;
struct tm localtime_result;
ZEM_CHAR ctime_result[27];

int getPPContTime() {
  int mode = PPCurrent.load();
  if (mode != 0) return mode;
  mode = kModeContinuous;
  ZEMGPARAM_PROC reader = gparam.load();
  if (reader != nullptr) {
    const ZEM_UC* value = reader("zdate/DSTswitch_contloctime");
    if (value != nullptr && strcmp(value, "off") == 0) mode = kModeOff;
  }
  PPCurrent.store(mode);
  return mode;
}

int latchedMode() {
  int mode = PPBuffer.load();
  if (mode == 0) {
    mode = getPPContTime();
    PPBuffer.store(mode);
  }
  return mode;
}

// The clock is set back where the UTC offset falls at a change of the
// daylight-saving flag. The period before such a change is "ahead": in most
// zones the one the flag marks, but a zone with a negative shift (Irish time
// since 1971) flags its winter, so its clock goes back as the flag goes on.
// The period is therefore told by its offset, above the offset `behind` of
// the period that follows; a failed conversion counts as behind.
bool IsAhead(time_t x, long behind) {
  struct tm tmv;
  return localtime_r(&x, &tmv) != nullptr && tmv.tm_gmtoff > behind;
}

bool sameHourMinute(const struct tm& a, const struct tm& b) { return a.tm_hour == b.tm_hour && a.tm_min == b.tm_min; }

// The shift of a clock set back by other than whole hours: the last ahead
// second s, then the second behind that shows s's wall time again. 0 when
// not found.
time_t searchOffset(time_t ahead_instant, long behind) {
  time_t s = ahead_instant;
  const time_t limit = ahead_instant + kSearchLimit;
  while (IsAhead(s, behind) && s < limit) s += 60;
  s -= 60;
  while (IsAhead(s, behind) && s < limit) s += 1;
  s -= 1;
  struct tm w;
  if (localtime_r(&s, &w) == nullptr) return 0;
  time_t x = s + 1;
  struct tm cur;
  for (;;) {
    if (localtime_r(&x, &cur) == nullptr || x > limit) return 0;
    if (sameHourMinute(cur, w)) break;
    x += 60;
  }
  x -= 60;
  for (;;) {
    if (localtime_r(&x, &cur) == nullptr || x > limit) return 0;
    if (sameHourMinute(cur, w) && cur.tm_sec == w.tm_sec) break;
    x += 1;
  }
  return x - s;
}

time_t searchSwitch(time_t t, time_t offset, long behind) {
  time_t u = IsAhead(t, behind) ? t + offset : t;
  const time_t limit = u - kSearchLimit;
  while (!IsAhead(u, behind) && u > limit) u -= 60;
  u += 60;
  while (!IsAhead(u, behind) && u > limit) u -= 1;
  return u + 1;
}

int doubleInterval(time_t t, time_t* start, time_t* end) {
  if (t <= kProbe) return 0;
  struct tm a, n;
  if (localtime_r(&t, &a) == nullptr) return -1;
  // A flagged time looks ahead for the set-back, another one back; where
  // that finds no change of the flag, the other side is looked at too, for
  // a zone that flags the period behind.
  time_t p = a.tm_isdst != 0 ? t + kProbe : t - kProbe;
  if (localtime_r(&p, &n) == nullptr) return -1;
  if ((a.tm_isdst != 0) == (n.tm_isdst != 0)) {
    p = a.tm_isdst != 0 ? t - kProbe : t + kProbe;
    if (localtime_r(&p, &n) == nullptr) return -1;
    if ((a.tm_isdst != 0) == (n.tm_isdst != 0)) return 0;
  }
  const struct tm& earlier = t < p ? a : n;
  const struct tm& later = t < p ? n : a;
  // A clock set forward doubles nothing.
  if (earlier.tm_gmtoff <= later.tm_gmtoff) return 0;
  const long behind = later.tm_gmtoff;

  time_t offset;
  if (a.tm_min == n.tm_min) {
    const int h = ((later.tm_hour - earlier.tm_hour) % 24 + 24) % 24;
    offset = kProbe - 3600 * h;
  } else {
    offset = searchOffset(t < p ? t : p, behind);
  }
  // The hour count may make no sense in a strange zone; a shift that is not
  // positive must not reach the division below.
  if (offset <= 0 || offset > kProbe) return 0;

  struct tm before, after;
  const time_t tb = t - offset, ta = t + offset;
  if (localtime_r(&tb, &before) == nullptr || localtime_r(&ta, &after) == nullptr) return -1;
  if (!sameHourMinute(before, a) && !sameHourMinute(after, a)) return 0;

  const time_t b = t - t % offset;
  time_t sw;
  if (!IsAhead(b, behind) && IsAhead(b - 1, behind))
    sw = b;
  else if (!IsAhead(b + offset, behind) && IsAhead(b + offset - 1, behind))
    sw = b + offset;
  else
    sw = searchSwitch(t, offset, behind);
  *start = sw - offset;
  *end = sw + offset;
  return 1;
}

struct tm* convert(const time_t* t, struct tm* res, KeptInterval* kept) {
  time_t start = 0, end = 0;
  bool inside = kept != nullptr && kept->contains(*t, &start);
  if (!inside) {
    const int rc = doubleInterval(*t, &start, &end);
    if (rc < 0) {
      errno = ERANGE;
      return nullptr;
    }
    if (rc == 0) {
      PPBuffer.store(getPPContTime());
      return localtime_r(t, res);
    }
    if (kept != nullptr) kept->set(start, end);
  }
  if (latchedMode() == kModeContinuous) {
    const time_t virt = start + (*t - start) / 2;
    return localtime_r(&virt, res);
  }
  return localtime_r(t, res);
}

}  // namespace

extern "C" {

struct tm* localtime_cont(const time_t* t) { return convert(t, &localtime_result, &localtime_kept); }

struct tm* localtime_cont_r(const time_t* t, struct tm* res) { return convert(t, res, nullptr); }

ZEM_CHAR* ctime_cont(const time_t* timer) {
  struct tm* tmv = localtime_cont(timer);
  if (tmv == nullptr) return nullptr;
  const struct tm copy = *tmv;
  return asctime_r(&copy, ctime_result);
}

ZEM_CHAR* ctime_cont_r(const time_t* timer, ZEM_CHAR* res) {
  struct tm tmv;
  if (localtime_cont_r(timer, &tmv) == nullptr) return nullptr;
  return asctime_r(&tmv, res);
}

time_t mktime_cont(struct tm* tm_in) {
  time_t t = mktime(tm_in);
  time_t start = 0, end = 0;
  if (!mktime_kept.contains(t, &start)) {
    const int rc = doubleInterval(t, &start, &end);
    if (rc < 0) {
      fputs("mktime_cont: got NULL from localtime(&t)\n", stderr);
      return 0;
    }
    if (rc == 0) {
      PPBuffer.store(getPPContTime());
      return t;
    }
    mktime_kept.set(start, end);
  }
  // The wall time is read as its first occurrence, with the flag of the
  // period ahead (daylight-saving time in most zones).
  struct tm ahead;
  if (localtime_r(&start, &ahead) == nullptr) {
    fputs("mktime_cont: got NULL from localtime(&t)\n", stderr);
    return 0;
  }
  const int ahead_isdst = ahead.tm_isdst != 0 ? 1 : 0;
  struct tm copy = *tm_in;
  mktime(&copy);
  if (copy.tm_isdst != ahead_isdst) {
    copy.tm_isdst = ahead_isdst;
    t = mktime(&copy);
  }
  return latchedMode() == kModeContinuous ? 2 * t - start : t;
}

int IsDoubleInterval(time_t t) {
  time_t start, end;
  return doubleInterval(t, &start, &end);
}

int IsDoubleInterval_GetInterval(time_t t, time_t* Start_DoubleInterval, time_t* End_DoubleInterval) {
  time_t start, end;
  const int rc = doubleInterval(t, &start, &end);
  if (rc == 1) {
    *Start_DoubleInterval = start;
    *End_DoubleInterval = end;
  }
  return rc;
}

void ContLoct_Init(ZEMGPARAM_PROC fptr) {
  gparam.store(fptr);
  PPCurrent.store(0);
  PPBuffer.store(0);
}

ZEMRETURN abSet_contloctime(const ZEM_UC*, const ZEM_UC* value) {
  if (value == nullptr || strcmp(value, "on") == 0) {
    PPCurrent.store(kModeContinuous);
    return 0;
  }
  if (strcmp(value, "off") == 0) {
    PPCurrent.store(kModeOff);
    return 0;
  }
  return 1;
}

ZEMRETURN abTest_contloctime(const ZEM_UC*, const ZEM_UC*) { return 0; }

}  // extern "C"
