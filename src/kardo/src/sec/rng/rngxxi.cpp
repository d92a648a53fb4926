// The pool and the step of the pseudo-random generator.

#include "kardo/src/sec/rng/rngxxi.h"

#include <string.h>

#include <atomic>

#include "kardo/src/krn/dptrc/dptrace.h"
#include "kardo/src/krn/ha/haxx.h"

// Recursive use is required: rngxx.cpp holds it across calls to the functions below, and
// iRng_RandomStep holds it while calling iRng_CompleteUpdate.
THR_RECMTX_TYPE rng_cs = THR_RECMTX_INITIALIZER;
FILE* fRngTraceFile = nullptr;

namespace {

// State below is guarded by rng_cs.
// The first 32 bytes are the generator's secret state; the last 4 take part
// in the state update.
unsigned char RandomPoolPlusUINT[RNG_STATE_SIZE + 4];
// Entries below nValuesInEntropyPool are the ones that get hashed; the count stays within 0 to
// 256.
ZEM_UINT EntropyPool[RNG_ENTROPY_POOL_SIZE];
int nValuesInEntropyPool = 0;
// The claimed strength in bits. It keeps its value while the generator is uninitialised, but
// iRng_GetPrngStrength then reports 0.
unsigned int PrngStrength = 128;
unsigned long numberof_getrandomness_calls = 0;
// Alternates between the two ways a step feeds its timer value back.
bool ins_toepfchen = true;

// Read without the lock by callers that only look.
std::atomic<bool> bPrngInitialized{false};

// A step that finds more than this many values folds them first, so folding starts at 128, half of
// the pool's room.
constexpr int kPoolFoldThreshold = 127;

void wipe(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *v++ = 0;
}

}  // namespace

// A value offered to a full pool is dropped and the count stays 256. Nothing is folded here; the
// next generator step does that.
int iRng_AddRandomness(ZEM_UINT value, int entropy) {
  ThrRecMtxLock(&rng_cs);
  if (entropy != 0 && nValuesInEntropyPool < RNG_ENTROPY_POOL_SIZE) {
    EntropyPool[nValuesInEntropyPool++] = value;
  }
  const int count = nValuesInEntropyPool;
  ThrRecMtxUnlock(&rng_cs);
  return count;
}

ZEM_BOOL iRng_GetPrngInitialized(void) { return bPrngInitialized.load() ? 1 : 0; }

// Changes just the flag: secret state, pool and claimed strength stay as they are, and a later
// seeding mixes into the old state.
void iRng_SetPrngInitialized(ZEM_BOOL initialized) { bPrngInitialized = initialized != 0; }

unsigned int iRng_GetPrngStrength(void) {
  ThrRecMtxLock(&rng_cs);
  const unsigned int s = bPrngInitialized.load() ? PrngStrength : 0;
  ThrRecMtxUnlock(&rng_cs);
  return s;
}

// Sets the claim without taking samples or touching the pool.
int iRng_SetPrngStrength(unsigned int strength) {
  ThrRecMtxLock(&rng_cs);
  int rc = 1;
  if (bPrngInitialized.load()) {
    PrngStrength = strength;
    rc = 0;
  }
  ThrRecMtxUnlock(&rng_cs);
  return rc;
}

int iRng_EntropyCount(void) {
  ThrRecMtxLock(&rng_cs);
  const int n = nValuesInEntropyPool;
  ThrRecMtxUnlock(&rng_cs);
  return n;
}

unsigned long iRng_StepCount(void) {
  ThrRecMtxLock(&rng_cs);
  const unsigned long n = numberof_getrandomness_calls;
  ThrRecMtxUnlock(&rng_cs);
  return n;
}

// Brings the pool up to strength values, two per timing sample. With force it starts over and sets
// the claimed strength exactly; without it, existing values stay and the claim can only rise. With
// 10 values present and a strength of 40, entries 10 to 39 are filled from 15 samples.
void iRng_FillEntropyPool(unsigned int strength, int force) {
  if (strength > RNG_ENTROPY_POOL_SIZE) strength = RNG_ENTROPY_POOL_SIZE;
  ThrRecMtxLock(&rng_cs);
  unsigned int start;
  if (force != 0) {
    memset(EntropyPool, 0, sizeof EntropyPool);
    PrngStrength = strength;
    start = 0;
  } else {
    start = static_cast<unsigned int>(nValuesInEntropyPool);
    // The pool already holds more than was asked for; going on would make the subtraction below
    // wrap around.
    if (strength < start) {
      ThrRecMtxUnlock(&rng_cs);
      return;
    }
    memset(EntropyPool + start, 0, (strength - start) * sizeof(ZEM_UINT));
    if (PrngStrength < strength) PrngStrength = strength;
  }
  for (unsigned int i = start; i < strength;) {
    ZEM_UINT calls = 0, timer = 0;
    iRng_TakeSample(&calls, &timer);
    EntropyPool[i++] = calls;
    // For an odd number of open entries the last sample's timer value has no room and is dropped.
    if (i < strength) EntropyPool[i++] = timer;
  }
  nValuesInEntropyPool = static_cast<int>(strength);
  ThrRecMtxUnlock(&rng_cs);
}

// Hashes the filled part of the pool and XORs the digest into the state, so what was unpredictable
// in the old state is kept. If hashing fails, pool and state stay unchanged.
int iRng_CompleteUpdate(void) {
  ThrRecMtxLock(&rng_cs);
  haxx_CTX ctx;
  const int rc = haHashAll(&ctx, reinterpret_cast<const unsigned char*>(EntropyPool),
                           static_cast<unsigned int>(nValuesInEntropyPool) * sizeof(ZEM_UINT), HA_ALG_SHA256, 0, 0);
  if (rc != haSuccess) {
    if (CTrcGetTraceLevelFct() > 0) {
      DpLock();
      CTrcSaveLocation(__FILE__, __LINE__);
      DpTrcErr(fRngTraceFile, "%.64s() Hash-error in function: 'haHashAll'.\n", "iRng_CompleteUpdate");
      DpUnlock();
    }
    wipe(&ctx, sizeof ctx);
    ThrRecMtxUnlock(&rng_cs);
    return 2;
  }
  for (int i = 0; i < RNG_STATE_SIZE; ++i) RandomPoolPlusUINT[i] ^= ctx.digest[i];
  // Values gathered by steps can raise the claim: a generator seeded with 40 claims 128 after
  // folding 128 values.
  if (PrngStrength < static_cast<unsigned int>(nValuesInEntropyPool)) {
    PrngStrength = static_cast<unsigned int>(nValuesInEntropyPool);
  }
  // Emptying the pool keeps the same values from being counted towards a second fold.
  wipe(EntropyPool, sizeof EntropyPool);
  nValuesInEntropyPool = 0;
  wipe(&ctx, sizeof ctx);
  ThrRecMtxUnlock(&rng_cs);
  return 0;
}

// Hashes the state with MD5 for the output, then replaces the state with a SHA-256 digest that
// takes in a timer value on every second step. The output is taken before the state moves on, and
// the two use different hashes, so the bytes handed out are not the next state.
int iRng_RandomStep(OctetString* out) {
  static const char kFunc[] = "iRng_RandomStep";
  if (out == nullptr || out->octets == nullptr) return 2;
  ThrRecMtxLock(&rng_cs);
  // Counts failed steps as well.
  ++numberof_getrandomness_calls;
  if (nValuesInEntropyPool > kPoolFoldThreshold) {
    iRng_CompleteUpdate();
    if (CTrcGetTraceLevelFct() > 2) {
      DpLock();
      DpTrc(fRngTraceFile, "RANDOM: Did CompleteUpdate after %d calls, size: %d, values in entropy-pool = %d\n",
            static_cast<int>(numberof_getrandomness_calls), RNG_ENTROPY_POOL_SIZE, nValuesInEntropyPool);
      DpUnlock();
    }
  }
  int result = 0;
  haxx_CTX ctx;
  int rc = haHashAll(&ctx, RandomPoolPlusUINT, RNG_STATE_SIZE, HA_ALG_MD5, 0, 0);
  if (rc == haSuccess) {
    memcpy(out->octets, ctx.digest, RNG_STEP_OUTPUT);
    out->noctets = RNG_STEP_OUTPUT;
  } else {
    // A length of 0 tells the caller that no bytes were produced; the state is still updated
    // below.
    out->noctets = 0;
    result = 2;
    if (CTrcGetTraceLevelFct() > 0) {
      DpLock();
      CTrcSaveLocation(__FILE__, __LINE__);
      DpTrcErr(fRngTraceFile, "%.64s() : MD5 hash alg. returned with returncode: %d\n", kFunc, rc);
      DpUnlock();
    }
  }

  const ZEM_UINT t = iRng_HighResTimer();
  if (ins_toepfchen) {
    // Shifts the 32 state bytes up by 4 to make room for the timer value in front, which fills all
    // 36 bytes. The ranges overlap, so memcpy would not do.
    memmove(RandomPoolPlusUINT + 4, RandomPoolPlusUINT, RNG_STATE_SIZE);
    memcpy(RandomPoolPlusUINT, &t, sizeof t);
  } else if (nValuesInEntropyPool < RNG_ENTROPY_POOL_SIZE) {
    EntropyPool[nValuesInEntropyPool++] = t;
  }
  ins_toepfchen = !ins_toepfchen;

  // Covers 36 bytes. On a step that fed the pool, the last 4 are those left by the most recent
  // shift.
  rc = haHashAll(&ctx, RandomPoolPlusUINT, sizeof RandomPoolPlusUINT, HA_ALG_SHA256, 0, 0);
  if (rc == haSuccess) {
    memcpy(RandomPoolPlusUINT, ctx.digest, RNG_STATE_SIZE);
  } else {
    // Without a new state the next output could repeat, so later Rng_PseudoRandom calls return 1
    // until the generator is seeded again. The bytes already produced by this step are still
    // reported as a success.
    bPrngInitialized = false;
    if (CTrcGetTraceLevelFct() > 0) {
      DpLock();
      CTrcSaveLocation(__FILE__, __LINE__);
      DpTrcErr(fRngTraceFile, "%.64s() : SHA-256 hash alg. returned with returncode: %d\n", kFunc, rc);
      DpUnlock();
    }
  }
  wipe(&ctx, sizeof ctx);
  ThrRecMtxUnlock(&rng_cs);
  return result;
}
