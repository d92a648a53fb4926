#pragma once
// Random numbers of the kernel library: a process-wide pseudo-random
// generator seeded from timing jitter, and random bytes drawn from timing
// jitter alone. No operating-system random device is read; all entropy comes
// from the processor-time clock and the performance clock.
//
// Results: 0 success, 1 the generator is not initialised, 2 a hashing
// failure. All functions may be called from any thread: seeding and drawing
// run under one lock, so two threads never receive the same bytes.
//
// Seeding is slow: every timing sample busy-waits until the process's
// processor time crosses a 10 ms boundary (64 samples for 128 bits).

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Seeds with 128 bits unless the generator already has them, then draws.
int Rng_PseudoRandomConvenience(unsigned char* buf, unsigned int count);
// Clamps the strength to 40..256 bits; returns at once when the generator
// already claims that strength and force is 0, else seeds it. Returns the
// timer resolution in ticks per second.
unsigned int Rng_PseudoRandomInit(unsigned int strength, int force);
// Fills count bytes, 16 per generator step.
int Rng_PseudoRandom(unsigned char* buf, unsigned int count);
// Fills count bytes straight from timing jitter, 64 samples per 16 bytes.
int Rng_RealRandom(unsigned char* buf, unsigned int count);
// The stream for the generator's trace lines (null: standard error).
void Rng_SetTracefile(FILE* file);

#ifdef __cplusplus
}
#endif
