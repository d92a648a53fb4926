#include "kardo/src/krn/ha/haxxsha3.h"

#include <string.h>

#include "kardo/src/krn/ha/haxxsha5i.h"

extern "C" {

int haSHA384Reset(haSHA384Context* context) {
  if (context == nullptr) return haNull;
  static const uint64_t kInitial[8] = {0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull,
                                       0x9159015a3070dd17ull, 0x152fecd8f70e5939ull,
                                       0x67332667ffc00b31ull, 0x8eb44a8768581511ull,
                                       0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull};
  memcpy(context->Intermediate_Hash, kInitial, sizeof kInitial);
  context->Length_Low = 0;
  context->Length_High = 0;
  context->Message_Block_Index = 0;
  context->Computed = 0;
  context->Corrupted = 0;
  return haSuccess;
}

int haSHA384Input(haSHA384Context* context, const unsigned char* bytes, unsigned int length) {
  return haISHA512Input(context, bytes, length);
}

int haSHA384Result(haSHA384Context* context, unsigned char digest[48]) {
  return haISHA512Result(context, digest, 48);
}

}  // extern "C"
