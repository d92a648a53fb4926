#include "kardo/src/krn/ha/haxxcrc32.h"

#include <stdint.h>

namespace {

struct CrcTable {
  uint32_t entry[256];
  constexpr CrcTable() : entry() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
      entry[i] = c;
    }
  }
};

constexpr CrcTable kCrcTable;

}  // namespace

extern "C" {

void haCRC32Init(haCRC32Context* context) {
  if (context == nullptr) return;
  context->Hash = 0;
  context->Computed = 0;
}

void haCRC32Update(haCRC32Context* context, const unsigned char* bytes,
                   unsigned int length) {
  if (context == nullptr || bytes == nullptr || length == 0) return;
  // The stored value is the finished CRC so far; complementing it restores the
  // running register, which lets one CRC continue over several calls.
  uint32_t h = ~context->Hash;
  for (unsigned int i = 0; i < length; ++i) h = (h >> 8) ^ kCrcTable.entry[(h ^ bytes[i]) & 0xFF];
  context->Hash = ~h;
}

void haCRC32Final(haCRC32Context* context, unsigned char digest[4]) {
  if (context == nullptr || digest == nullptr) return;
  digest[0] = static_cast<unsigned char>(context->Hash >> 24);
  digest[1] = static_cast<unsigned char>(context->Hash >> 16);
  digest[2] = static_cast<unsigned char>(context->Hash >> 8);
  digest[3] = static_cast<unsigned char>(context->Hash);
  context->Computed = 1;
}

}  // extern "C"
