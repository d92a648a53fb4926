// Conversion between time stamps and their packed-decimal form.

#include "viz/base/viz_except.hpp"
#include "viz/ext/time.hpp"
#include "viz/impl/time_tables.hpp"

namespace viz {

namespace {

constexpr const char kThisFile[] = "viz/impl/time";

}  // namespace

time_stamp::operator BCDTimeStamp() const {
  BCDTimeStamp bcd;
  if (is_infinite()) return bcd;
  // Beyond 9999-12-31 the year has no four-digit form.
  if (seconds() > TIME_max_sec)
    impl::timeOverflowError(kThisFile, __LINE__, "time_stamp::operator BCDTimeStamp()",
                            static_cast<int64_t>(seconds()));
  uint16_t y, m, d;
  year_month_day(y, m, d);
  const uint32_t h = hour(), mi = minute(), s = second();
  const impl::GlbData& g = impl::glbData;
  bcd.data_[0] = static_cast<unsigned char>(y / 1000);
  bcd.data_[1] = g.byte_[y / 10 % 100];
  bcd.data_[2] = static_cast<unsigned char>(g.low4_[y % 100] | g.high_[m]);
  bcd.data_[3] = static_cast<unsigned char>(g.low4_[m] | g.high_[d]);
  bcd.data_[4] = static_cast<unsigned char>(g.low4_[d] | g.high_[h]);
  bcd.data_[5] = static_cast<unsigned char>(g.low4_[h] | g.high_[mi]);
  bcd.data_[6] = static_cast<unsigned char>(g.low4_[mi] | g.high_[s]);
  bcd.data_[7] = static_cast<unsigned char>(g.low4_[s] | BCDTimeStamp::bcd_plus);
  return bcd;
}

time_stamp::time_stamp(const BCDTimeStamp& bcd) : tm_(0) {
  const impl::GlbData& g = impl::glbData;
  const unsigned char* b = bcd.data_;
  // Digit nibbles 2 to 15: the low nibble of byte 0, both nibbles of bytes
  // 1-6 and the high nibble of byte 7.
  uint8_t n[14];
  n[0] = b[0] & 0xF;
  for (int i = 1; i <= 6; ++i) {
    n[2 * i - 1] = g.top_nbl_[b[i]];
    n[2 * i] = b[i] & 0xF;
  }
  n[13] = g.top_nbl_[b[7]];
  for (uint8_t digit : n) {
    // A nibble above 9 is no decimal digit; the tables below have 10 entries.
    if (digit > 9) {
      time_conversion_error e(kThisFile, __LINE__, "BCDTimeStamp: invalid digit",
                              static_cast<int64_t>(bcd.align_));
      tThrow(e);
    }
  }
  const uint32_t yrs = g.pow3_[n[0]] + g.pow2_[n[1]] + g.pow1_[n[2]] + n[3];
  const uint32_t mon = g.pow1_[n[4]] + n[5];
  const uint32_t dys = g.pow1_[n[6]] + n[7];
  const uint32_t hrs = g.pow1_[n[8]] + n[9];
  const uint32_t mnt = g.pow1_[n[10]] + n[11];
  const uint32_t scn = g.pow1_[n[12]] + n[13];
  if (yrs < 1970) return;  // before the calendar: its first instant
  if (mon < 1 || mon > 12 || dys < 1 || dys > impl::daysInMonth(yrs, mon) || hrs > 23 ||
      mnt > 59 || scn > 59) {
    time_conversion_error e(kThisFile, __LINE__, scn, mnt, hrs, dys, mon, yrs);
    tThrow(e);
  }
  const uint32_t days = impl::ymd2date(static_cast<int32_t>(yrs), static_cast<int32_t>(mon),
                                       static_cast<int32_t>(dys));
  tm_ = (static_cast<uint64_t>(days) * SEC_PER_DAY + hrs * 3600u + mnt * 60u + scn) << 24;
}

}  // namespace viz
