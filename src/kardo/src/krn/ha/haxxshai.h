#pragma once
// The block buffering shared by the SHA-1, SHA-256 and SHA-512 kernels: input
// checks and bit counting, reset, padding, and writing the digest big-endian. Each
// kernel keeps its own block function and context; the sizes (block, hash word,
// length word) are read from the context's fields, so one template serves all.

#include <stdint.h>
#include <string.h>

#include "kardo/src/krn/ha/haxxdefs.h"

namespace impl {

// Adds length bytes to a bit count kept in two words; false when the count
// would pass the largest value the two words hold.
inline bool haAddBitLength(unsigned int& low, unsigned int& high, unsigned int length) {
  const uint64_t total = (uint64_t(high) << 32) | low;
  const uint64_t bits = uint64_t(length) * 8;
  if (total > UINT64_MAX - bits) return false;
  low = static_cast<uint32_t>(total + bits);
  high = static_cast<uint32_t>((total + bits) >> 32);
  return true;
}

inline bool haAddBitLength(uint64_t& low, uint64_t& high, unsigned int length) {
  const uint64_t bits = uint64_t(length) * 8;
  const uint64_t sum = low + bits;
  if (sum < bits) {
    if (high == UINT64_MAX) return false;
    ++high;
  }
  low = sum;
  return true;
}

// Starts a new message from the kernel's initial hash values.
template <class Context, class Word, int N>
int haShaReset(Context* c, const Word (&initial)[N]) {
  static_assert(sizeof initial == sizeof c->Intermediate_Hash, "one initial value per hash word");
  if (c == nullptr) return haNull;
  memcpy(c->Intermediate_Hash, initial, sizeof initial);
  c->Length_Low = 0;
  c->Length_High = 0;
  c->Message_Block_Index = 0;
  c->Computed = 0;
  c->Corrupted = 0;
  return haSuccess;
}

// processBlocks, when given, hashes whole blocks straight from the input.
template <class Context>
int haShaInput(Context* c, const unsigned char* bytes, unsigned int length, void (*processBlock)(Context*),
               void (*processBlocks)(Context*, const unsigned char*, size_t) = nullptr) {
  if (length == 0) return haSuccess;
  if (c == nullptr || bytes == nullptr) return haNull;
  if (c->Computed) {
    c->Corrupted = haStateError;
    return haStateError;
  }
  if (c->Corrupted) return c->Corrupted;
  if (!haAddBitLength(c->Length_Low, c->Length_High, length)) {
    c->Corrupted = haInputTooLong;
    return haInputTooLong;
  }
  // Whole pieces of the block at a time: first what completes a started
  // block, then full blocks, then the rest for the next call.
  constexpr unsigned int kBlock = sizeof c->Message_Block;
  while (length > 0) {
    if (processBlocks != nullptr && c->Message_Block_Index == 0 && length >= kBlock) {
      const unsigned int whole = length / kBlock;
      processBlocks(c, bytes, whole);
      bytes += whole * kBlock;
      length -= whole * kBlock;
      continue;
    }
    const unsigned int used = static_cast<unsigned int>(c->Message_Block_Index);
    const unsigned int take = length < kBlock - used ? length : kBlock - used;
    memcpy(c->Message_Block + used, bytes, take);
    bytes += take;
    length -= take;
    c->Message_Block_Index += static_cast<int>(take);
    if (c->Message_Block_Index == int(kBlock)) processBlock(c);
  }
  return haSuccess;
}

// Pads with 0x80, zeros and the bit length big-endian in the last two length
// words; when those and the 0x80 do not fit in the block, the padding takes a
// second block.
template <class Context>
void haShaPad(Context* c, void (*processBlock)(Context*)) {
  constexpr int kBlock = sizeof c->Message_Block;
  constexpr int kWord = sizeof c->Length_Low;
  constexpr int kLengthAt = kBlock - 2 * kWord;
  c->Message_Block[c->Message_Block_Index++] = 0x80;
  if (c->Message_Block_Index > kLengthAt) {
    while (c->Message_Block_Index < kBlock) c->Message_Block[c->Message_Block_Index++] = 0;
    processBlock(c);
  }
  while (c->Message_Block_Index < kLengthAt) c->Message_Block[c->Message_Block_Index++] = 0;
  for (int i = 0; i < kWord; ++i) {
    const int shift = 8 * (kWord - 1 - i);
    c->Message_Block[kLengthAt + i] = static_cast<unsigned char>(c->Length_High >> shift);
    c->Message_Block[kLengthAt + kWord + i] = static_cast<unsigned char>(c->Length_Low >> shift);
  }
  processBlock(c);
}

// Finishes the hash on the first call and writes the first digest_len bytes
// of the state, big-endian, on every call.
template <class Context>
int haShaResult(Context* c, unsigned char* digest, int digest_len, void (*processBlock)(Context*)) {
  if (c == nullptr || digest == nullptr) return haNull;
  if (c->Corrupted) return c->Corrupted;
  if (!c->Computed) {
    haShaPad(c, processBlock);
    memset(c->Message_Block, 0, sizeof c->Message_Block);
    c->Length_Low = 0;
    c->Length_High = 0;
    c->Computed = 1;
  }
  constexpr int kWord = sizeof c->Intermediate_Hash[0];
  for (int i = 0; i < digest_len; ++i) {
    digest[i] = static_cast<unsigned char>(c->Intermediate_Hash[i / kWord] >> (8 * (kWord - 1 - i % kWord)));
  }
  return haSuccess;
}

}  // namespace impl
