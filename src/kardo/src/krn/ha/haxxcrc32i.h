#pragma once
// The CRC-32 kernels behind haCRC32Update: eight bytes per step by slicing
// tables, and, on processors with the carry-less multiply, 64 bytes per step
// by folding. The context chooses once per process; the tests call both.

#include <stddef.h>
#include <stdint.h>

namespace impl {

// Each advances the running register h (the complement of a finished CRC)
// over p[0, n) and returns it.
uint32_t haCrc32Slicing(uint32_t h, const unsigned char* p, size_t n);
// Only to be called when haCrc32ClmulPresent() is true.
uint32_t haCrc32Clmul(uint32_t h, const unsigned char* p, size_t n);

bool haCrc32ClmulPresent();

}  // namespace impl
