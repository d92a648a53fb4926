#pragma once
// Case-insensitive comparison of byte strings in the current C locale. In a
// multi-byte locale the two bytes of a two-byte character (a lead byte of
// 0x80 or above that the locale reads as a 2-byte character) compare
// unchanged; every other byte compares through the locale's lower-case table.
// Results are negative, 0 or positive: the difference of the first pair of
// comparison values that differ, or where s1 ends.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int strcasecmpR(const char* s1, const char* s2);
// At most n bytes; n of 0 gives 0.
int strncasecmpR(const char* s1, const char* s2, size_t n);

#ifdef __cplusplus
}
#endif
