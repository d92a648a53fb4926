/*
 * Provides SHA-384 by loading its own eight starting words into a SHA-512 context and passing
 * input and result on to the shared SHA-512 engine.
 */
#include "kardo/src/krn/ha/haxxsha3.h"

#include "kardo/src/krn/ha/haxxsha5i.h"
#include "kardo/src/krn/ha/haxxshai.h"

extern "C" {

int haSHA384Reset(haSHA384Context* context) {
  static const uint64_t kInitial[8] = {0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull,
                                       0x9159015a3070dd17ull, 0x152fecd8f70e5939ull,
                                       0x67332667ffc00b31ull, 0x8eb44a8768581511ull,
                                       0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull};
  return impl::haShaReset(context, kInitial);
}

int haSHA384Input(haSHA384Context* context, const unsigned char* bytes, unsigned int length) {
  return haISHA512Input(context, bytes, length);
}

int haSHA384Result(haSHA384Context* context, unsigned char digest[48]) {
  // 48 bytes are the first six of the eight 8-byte hash words; the last two take part in the
  // hashing but are not written.
  return haISHA512Result(context, digest, 48);
}

}  // extern "C"
