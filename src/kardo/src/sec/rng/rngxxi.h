#pragma once
// Internals of the random generators: the process-wide pool, the generator
// step, the timer and the lock. Everything that touches the pool or the state
// runs under rng_cs.

#include <stdio.h>

#include "kardo/src/krn/thr/thr.h"
#include "kardo/src/krn/zemtypes.h"

#define RNG_ENTROPY_POOL_SIZE 256
#define RNG_STATE_SIZE 32
#define RNG_STEP_OUTPUT 16

typedef struct {
  unsigned int noctets;
  unsigned char* octets;
} OctetString;

// The generator's lock; always excludes, whatever the thread library's mode.
extern THR_RECMTX_TYPE rng_cs;
// The trace stream (null: standard error).
extern FILE* fRngTraceFile;

// One timing sample: the number of processor-time readings until the next
// 10 ms boundary, and the high-resolution timer value then.
typedef void (*iRng_SampleFunc)(ZEM_UINT* calls, ZEM_UINT* timer);
void iRng_GetRealRandom(ZEM_UINT* calls, ZEM_UINT* timer);
// Replaces the sampler (null restores iRng_GetRealRandom); for tests, which
// cannot afford 10 ms per sample.
void iRng_SetSampleFunc(iRng_SampleFunc func);
void iRng_TakeSample(ZEM_UINT* calls, ZEM_UINT* timer);

// Appends the value when entropy is nonzero and the pool has room; returns
// the count of values in the pool.
int iRng_AddRandomness(ZEM_UINT value, int entropy);
ZEM_BOOL iRng_GetPrngInitialized(void);
void iRng_SetPrngInitialized(ZEM_BOOL initialized);
// 0 while not initialised.
unsigned int iRng_GetPrngStrength(void);
// 1 (refused) while not initialised, else 0.
int iRng_SetPrngStrength(unsigned int strength);
void iRng_FillEntropyPool(unsigned int strength, int force);
// Folds the pool into the state with SHA-256; 2 when hashing fails.
int iRng_CompleteUpdate(void);
// One generator step: 16 bytes into out (which must hold them); 2 when the
// step yields nothing.
int iRng_RandomStep(OctetString* out);
// The count of values in the entropy pool.
int iRng_EntropyCount(void);
// The number of generator steps since process start.
unsigned long iRng_StepCount(void);

ZEM_UINT iRng_HighResTimer(void);
// Chooses the timer; returns its resolution in ticks per second.
ZEM_UINT iRng_InitHighResTimer(void);
