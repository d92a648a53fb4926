#include "ItabCodec.hpp"

#include <cstring>

namespace TestServer {

namespace {

// Groups of up to 254 elements of `size` bytes, a count of 255 carrying on.
void literalGroups(const unsigned char* source, std::uint64_t count, unsigned size, Bytes& out) {
  while (count > 254) {
    out.push_back(255);
    out.insert(out.end(), source, source + 254 * size);
    source += 254 * size;
    count -= 254;
  }
  out.push_back(static_cast<unsigned char>(count));
  out.insert(out.end(), source, source + count * size);
}

// The run code of a 4-byte unit of two NUL or blank code units; -1 for any
// other unit.
int fillCode(const unsigned char* unit) {
  if (unit[1] != 0 || unit[3] != 0) return -1;
  if ((unit[0] != 0 && unit[0] != 0x20) || (unit[2] != 0 && unit[2] != 0x20)) return -1;
  return (unit[0] == 0x20 ? 1 : 0) | (unit[2] == 0x20 ? 2 : 0);
}

// Whether code unit `u` (little-endian) lies below 128.
bool narrow(const unsigned char* source, std::uint64_t u) { return source[2 * u + 1] == 0 && source[2 * u] < 128; }

// Reads a counted group of `size`-byte elements at `r` into `dest` at `w`.
bool copyGroup(const unsigned char* stream, std::uint64_t end, std::uint64_t& r, unsigned size, unsigned char* dest,
               std::uint64_t capacity, std::uint64_t& w) {
  for (;;) {
    if (r >= end) return false;
    const unsigned count = stream[r++];
    const std::uint64_t n = (count == 255 ? 254 : count) * std::uint64_t{size};
    if (n > end - r || n > capacity - w) return false;
    if (n != 0) std::memcpy(dest + w, stream + r, n);
    r += n;
    w += n;
    if (count != 255) return true;
  }
}

}  // namespace

void fillEncode(const unsigned char* source, std::uint64_t length, Bytes& out) {
  const std::uint64_t units = length / 4;
  out.push_back(static_cast<unsigned char>(length % 4));
  std::uint64_t i = 0;
  while (i < units) {
    // Units up to the next fill unit travel as they are, then the run.
    std::uint64_t k = i;
    while (k < units && fillCode(source + 4 * k) < 0) ++k;
    literalGroups(source + 4 * i, k - i, 4, out);
    if (k == units) break;
    const int code = fillCode(source + 4 * k);
    std::uint64_t end = k + 1;
    while (end < units && end - k < 255 && std::memcmp(source + 4 * end, source + 4 * k, 4) == 0) ++end;
    out.push_back(static_cast<unsigned char>(end - k));
    out.push_back(static_cast<unsigned char>(code));
    i = end;
  }
  out.insert(out.end(), source + units * 4, source + length);
}

void ucs2Encode(const unsigned char* source, std::uint64_t length, Bytes& out) {
  const std::uint64_t n = length / 2;
  std::uint64_t i = 0;
  while (i < n) {
    // A unit left over after the groups travels raw.
    if (n - i == 1) break;
    // Wide units up to the next pair of narrow ones, then the narrow run.
    std::uint64_t k = i;
    while (k < n && !(k + 1 < n && narrow(source, k) && narrow(source, k + 1))) ++k;
    if (k == n) {
      literalGroups(source + 2 * i, n - 1 - i, 2, out);
      i = n - 1;
      break;
    }
    literalGroups(source + 2 * i, k - i, 2, out);
    std::uint64_t end = k;
    while (end < n && end - k < 253 && narrow(source, end)) ++end;
    out.push_back(static_cast<unsigned char>(end - k));
    for (std::uint64_t u = k; u < end; ++u) out.push_back(source[2 * u]);
    i = end;
  }
  if (i < n) out.insert(out.end(), source + 2 * i, source + 2 * n);
}

bool fillDecode(const unsigned char* stream, std::uint64_t length, unsigned char* dest, std::uint64_t capacity,
                std::uint64_t& written) {
  written = 0;
  if (length == 0 || stream[0] > 3 || stream[0] > length - 1) return false;
  const std::uint64_t tail = stream[0];
  const std::uint64_t end = length - tail;
  std::uint64_t r = 1;
  while (r < end) {
    if (!copyGroup(stream, end, r, 4, dest, capacity, written)) return false;
    if (r >= end) break;
    if (end - r < 2) return false;
    const unsigned runs = stream[r];
    const unsigned code = stream[r + 1];
    r += 2;
    if (std::uint64_t{runs} * 4 > capacity - written) return false;
    const unsigned char unit[4] = {static_cast<unsigned char>(code & 1 ? 0x20 : 0), 0,
                                   static_cast<unsigned char>(code & 2 ? 0x20 : 0), 0};
    for (unsigned i = 0; i < runs; ++i, written += 4) std::memcpy(dest + written, unit, 4);
  }
  if (tail > capacity - written) return false;
  if (tail != 0) std::memcpy(dest + written, stream + end, tail);
  written += tail;
  return true;
}

bool ucs2Decode(const unsigned char* stream, std::uint64_t length, unsigned char* dest, std::uint64_t capacity,
                std::uint64_t& written) {
  written = 0;
  if (length == 1) return false;
  const std::uint64_t end = length < 2 ? 0 : length - 2;
  std::uint64_t r = 0;
  // The last group may reach into the two bytes a raw last unit would hold.
  while (r < end) {
    if (!copyGroup(stream, length, r, 2, dest, capacity, written)) return false;
    if (r >= end) break;
    const unsigned narrow = stream[r++];
    if (narrow > length - r || std::uint64_t{narrow} * 2 > capacity - written) return false;
    for (unsigned i = 0; i < narrow; ++i, written += 2) {
      dest[written] = stream[r++];
      dest[written + 1] = 0;
    }
  }
  if (r < length) {
    if (length - r != 2 || capacity - written < 2) return false;
    std::memcpy(dest + written, stream + r, 2);
    written += 2;
  }
  return true;
}

}  // namespace TestServer
