/*
 * Serves random bytes in two ways. Seeding fills the entropy pool with timing samples and folds it
 * into the secret state, after which draws are cut from 16-byte generator steps. The other way
 * hashes fresh timing samples for each piece and leaves pool and state alone. Both rely on a timer
 * that is chosen once per process. Seeding and drawing hold rng_cs throughout, and the lock must
 * be recursive because the helpers they call take it again.
 */
#include "kardo/src/sec/rng/rngxx.h"

#include <string.h>

#include "kardo/src/krn/dptrc/dptrace.h"
#include "kardo/src/krn/ha/haxx.h"
#include "kardo/src/sec/rng/rngxxi.h"

namespace {

constexpr unsigned int kMinStrength = 40;
// One pool value is counted as one bit of strength, so the pool size is the ceiling.
constexpr unsigned int kMaxStrength = RNG_ENTROPY_POOL_SIZE;
constexpr unsigned int kConvenienceStrength = 128;
constexpr int kRealSamples = 64;

// Guarded by rng_cs.
bool bTimerInitialized = false;
ZEM_UINT nTimerResolution = 0;

const char kDashes[] = "-----------------------------------------------------------";

// Writes through a volatile pointer so that the compiler cannot drop the clearing of memory nobody
// reads again.
void wipe(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *v++ = 0;
}

void setUpTimerOnce() {
  ThrRecMtxLock(&rng_cs);
  if (!bTimerInitialized) {
    nTimerResolution = iRng_InitHighResTimer();
    bTimerInitialized = true;
  }
  ThrRecMtxUnlock(&rng_cs);
}

}  // namespace

extern "C" {

int Rng_PseudoRandomConvenience(unsigned char* buf, unsigned int count) {
  Rng_PseudoRandomInit(kConvenienceStrength, 0);
  return Rng_PseudoRandom(buf, count);
}

unsigned int Rng_PseudoRandomInit(unsigned int strength, int force) {
  static const char kFunc[] = "Rng_PseudoRandomInit";
  if (strength < kMinStrength) strength = kMinStrength;
  if (strength > kMaxStrength) strength = kMaxStrength;
  ThrRecMtxLock(&rng_cs);
  // A weaker request is met by the existing seed: after 256 bits, asking for 128 takes no samples.
  if (force == 0 && iRng_GetPrngInitialized() && iRng_GetPrngStrength() >= strength) {
    const ZEM_UINT r = nTimerResolution;
    ThrRecMtxUnlock(&rng_cs);
    return r;
  }
  setUpTimerOnce();
  iRng_SetPrngInitialized(1);
  // Passes 1 whatever force the caller gave, so leftover pool values are replaced and the claimed
  // strength becomes exactly this one, even when it was higher. The fold XORs into the old state
  // rather than replacing it.
  iRng_FillEntropyPool(strength, 1);
  iRng_CompleteUpdate();
  if (CTrcGetTraceLevelFct() > 1) {
    DpLock();
    DpTrc(fRngTraceFile, "%s\n", kDashes);
    DpTrc(fRngTraceFile, "%.64s() : Initialization of the Pseudo-RNG  (%u/%u/%u)\n", kFunc, strength,
          iRng_GetPrngStrength(), static_cast<unsigned int>(RNG_ENTROPY_POOL_SIZE));
    DpTrc(fRngTraceFile, "%s\n", kDashes);
    DpUnlock();
  }
  const ZEM_UINT r = nTimerResolution;
  ThrRecMtxUnlock(&rng_cs);
  return r;
}

int Rng_PseudoRandom(unsigned char* buf, unsigned int count) {
  static const char kFunc[] = "Rng_PseudoRandom";
  // The whole request runs under the lock, so concurrent callers draw
  // disjoint sequences of steps.
  ThrRecMtxLock(&rng_cs);
  if (!iRng_GetPrngInitialized()) {
    if (CTrcGetTraceLevelFct() > 0) {
      DpLock();
      CTrcSaveLocation(__FILE__, __LINE__);
      DpTrcErr(fRngTraceFile, "%.64s() The Pseudo-RNG was not initialized.\n", kFunc);
      DpUnlock();
    }
    ThrRecMtxUnlock(&rng_cs);
    return 1;
  }
  int rc = 0;
  // A null buffer is accepted when count is 0, though an unseeded generator has already returned 1
  // by then.
  if (buf == nullptr && count != 0) rc = 2;
  unsigned char piece[RNG_STEP_OUTPUT];
  for (unsigned int done = 0; rc == 0 && done < count;) {
    OctetString out = {0, piece};
    if (iRng_RandomStep(&out) != 0 || out.noctets == 0) {
      rc = 2;
      if (CTrcGetTraceLevelFct() > 0) {
        DpLock();
        CTrcSaveLocation(__FILE__, __LINE__);
        DpTrcErr(fRngTraceFile, "%.64s() Error in function: 'iRng_RandomStep'.\n", kFunc);
        DpUnlock();
      }
      break;
    }
    // For 24 bytes the first step gives 16 and the second 8; the other 8 are dropped, not kept for
    // the next call.
    const unsigned int n = count - done < out.noctets ? count - done : out.noctets;
    memcpy(buf + done, piece, n);
    done += n;
  }
  wipe(piece, sizeof piece);
  ThrRecMtxUnlock(&rng_cs);
  return rc;
}

// Needs no seeding and does not hold rng_cs while it samples, so its long waits do not block
// threads that draw from the generator.
int Rng_RealRandom(unsigned char* buf, unsigned int count) {
  if (count == 0) return 0;
  if (buf == nullptr) return 2;
  setUpTimerOnce();
  ZEM_UINT pool[2 * kRealSamples];
  int rc = 0;
  haxx_CTX ctx;
  for (unsigned int done = 0; done < count;) {
    for (int i = 0; i < kRealSamples; ++i) iRng_TakeSample(&pool[2 * i], &pool[2 * i + 1]);
    // 128 values of 4 bytes are condensed into one 16-byte digest. A count of 20 takes two rounds
    // and uses 4 bytes of the second digest.
    if (haHashAll(&ctx, reinterpret_cast<const unsigned char*>(pool), sizeof pool, HA_ALG_MD5, 0, 0) != haSuccess) {
      rc = 2;
      break;
    }
    const unsigned int n = count - done < RNG_STEP_OUTPUT ? count - done : RNG_STEP_OUTPUT;
    memcpy(buf + done, ctx.digest, n);
    done += n;
  }
  wipe(pool, sizeof pool);
  wipe(&ctx, sizeof ctx);
  return rc;
}

void Rng_SetTracefile(FILE* file) {
  ThrRecMtxLock(&rng_cs);
  fRngTraceFile = file;
  ThrRecMtxUnlock(&rng_cs);
}

}  // extern "C"
