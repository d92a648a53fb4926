#pragma once
// Local time without jumps at the end of daylight-saving time. When the clock
// is set back by a shift of `offset` seconds at the switch S, the wall times
// of [S - offset, S) recur in [S, S + offset). In continuous mode (the
// default) the real times of that doubled interval are shown as the first
// occurrence of its wall times at half speed, so local time never runs back;
// mktime_cont is the inverse. Everywhere else the results equal localtime_r
// and mktime. A zone with a negative shift, whose daylight-saving flag marks
// its winter (Europe/Dublin), sets its clock back as the flag goes on: there
// the first occurrence is the one without the flag. Away from a switch a
// conversion costs up to three calls of localtime_r besides its own.
//
// The mode comes from the parameter "zdate/DSTswitch_contloctime" ("off"
// turns it off) through a reader a host may install; without one the mode is
// continuous. Inside a doubled interval the mode latched by the last
// conversion outside one is used. localtime_cont and ctime_cont return
// process-wide storage, like localtime and ctime; the _r forms write only to
// the caller's storage.

#include <time.h>

#include "kardo/src/krn/zemtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// Returns the value of a parameter, or null.
typedef const ZEM_UC* (*ZEMGPARAM_PROC)(const ZEM_UC* name);

// Null with errno ERANGE when a conversion fails.
struct tm* localtime_cont(const time_t* t);
struct tm* localtime_cont_r(const time_t* t, struct tm* res);
// The asctime text of localtime_cont; null on failure.
ZEM_CHAR* ctime_cont(const time_t* timer);
// res must hold 26 characters.
ZEM_CHAR* ctime_cont_r(const time_t* timer, ZEM_CHAR* res);
// The real time whose continuous local time is *tm_in (which mktime
// normalises); 0 on failure.
time_t mktime_cont(struct tm* tm_in);
// 1 when t lies in a doubled interval, 0 when not, -1 when a conversion
// fails; on 1 the second form also stores the interval [start, end).
int IsDoubleInterval(time_t t);
int IsDoubleInterval_GetInterval(time_t t, time_t* Start_DoubleInterval, time_t* End_DoubleInterval);
// Installs the parameter reader; the next conversion reads the mode anew.
void ContLoct_Init(ZEMGPARAM_PROC fptr);
// Set and test functions of "zdate/DSTswitch_contloctime": a null value or
// "on" switches continuous mode on, "off" switches it off (both 0); any other
// value returns 1 and changes nothing. Values compare with case.
ZEMRETURN abSet_contloctime(const ZEM_UC* name, const ZEM_UC* value);
ZEMRETURN abTest_contloctime(const ZEM_UC* name, const ZEM_UC* value);

#ifdef __cplusplus
}
#endif
