/*
 * Packs little-endian two-byte text and unpacks it again in two formats: FillCompress shortens
 * repeated four-byte units of zeros and spaces, and UCS2Compress drops the zero high byte of code
 * units below 128. Both alternate a counted literal group with a counted packed group, starting
 * with a literal count that may be 0. The compressors do not check the room in dest, so the caller
 * must provide enough; the decompressors check against the given capacity and return kCorrupt on a
 * malformed stream or too little room. serialized_chunk_size adds up segment sizes with an
 * allowance for the count bytes.
 */
#include "Interfaces/TROBIX/impl/Kuvo/ChunkCompression.hpp"

#include <cstring>

namespace TROBIX {

namespace {

constexpr unsigned kUnit = 4;
constexpr unsigned kMaxLiteralUnits = 254;
// A run byte has no reserved value, so it can use the full range, unlike the literal counts.
constexpr unsigned kMaxRun = 255;
constexpr unsigned kMaxWide = 254;
constexpr unsigned kMaxNarrow = 253;
// As a literal count: a full group of 254 follows, then another literal count. 300 literal units
// are stored as 255, 254 units, 46, 46 units.
constexpr unsigned char kContinued = 255;

bool isFillUnit(const unsigned char* u) noexcept {
  return u[1] == 0 && u[3] == 0 && (u[0] == 0 || u[0] == 0x20) && (u[2] == 0 || u[2] == 0x20);
}

// Bit 0 stands for a space in the first code unit and bit 1 for one in the second: the bytes 20 00
// 00 00 give 1, and two spaces give 3.
unsigned char fillCode(const unsigned char* u) noexcept {
  return static_cast<unsigned char>((u[0] == 0x20 ? 1 : 0) + (u[2] == 0x20 ? 2 : 0));
}

std::uint16_t codeUnit(const unsigned char* s, std::uint64_t i) noexcept {
  return static_cast<std::uint16_t>(s[2 * i] | (s[2 * i + 1] << 8));
}

bool isNarrow(std::uint16_t c) noexcept { return c < 128; }

// Reads and writes of an untrusted stream, each checked against its end.
struct Cursor {
  const unsigned char* in;
  std::uint64_t r;
  std::uint64_t end;
  unsigned char* out;
  std::uint64_t w;
  std::uint64_t capacity;

  bool readByte(unsigned& b) noexcept {
    if (r >= end) return false;
    b = in[r++];
    return true;
  }
  bool copy(std::uint64_t n) noexcept {
    // Compares with what is left, since r + n could wrap for a large n. This relies on r <= end
    // and w <= capacity, which must hold for each cursor.
    if (n > end - r || n > capacity - w) return false;
    // memcpy must not get a null pointer even for zero bytes.
    if (n != 0) std::memcpy(out + w, in + r, n);
    r += n;
    w += n;
    return true;
  }
  bool room(std::uint64_t n) const noexcept { return n <= capacity - w; }
};

// Sticks at the largest value instead of wrapping to a small one.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) noexcept {
  return a > ~std::uint64_t{0} - b ? ~std::uint64_t{0} : a + b;
}

}  // namespace

// The first byte holds length % 4, and those leftover bytes end the stream uncoded. Eight zero
// bytes become 0, 0, 2, 0: no tail, no literals, a run of 2, code 0. Empty input gives a single 0.
std::uint64_t FillCompress::compressLittleEndian(const void* source, std::uint64_t length, void* dest) noexcept {
  const auto* src = static_cast<const unsigned char*>(source);
  auto* out = static_cast<unsigned char*>(dest);
  const std::uint64_t units = length / kUnit;
  const auto tail = static_cast<unsigned char>(length % kUnit);
  std::uint64_t o = 0;
  out[o++] = tail;
  // The count byte is reserved here and filled in once the group's length is known.
  std::uint64_t countPos = o++;
  unsigned literals = 0;
  std::uint64_t i = 0;
  while (i < units) {
    const unsigned char* unit = src + i * kUnit;
    if (isFillUnit(unit)) {
      out[countPos] = static_cast<unsigned char>(literals);
      unsigned run = 1;
      while (run < kMaxRun && i + run < units && std::memcmp(src + (i + run) * kUnit, unit, kUnit) == 0) ++run;
      out[o++] = static_cast<unsigned char>(run);
      out[o++] = fillCode(unit);
      i += run;
      countPos = o++;
      literals = 0;
      continue;
    }
    if (literals == kMaxLiteralUnits) {
      out[countPos] = kContinued;
      countPos = o++;
      literals = 0;
    }
    std::memcpy(out + o, unit, kUnit);
    o += kUnit;
    ++literals;
    ++i;
  }
  // Zero only after a run or with no units at all, as a continued group is followed at once by a
  // unit.
  if (literals != 0) {
    out[countPos] = static_cast<unsigned char>(literals);
  } else {
    --o;  // the stream ended with a run record: no empty literal group
  }
  if (tail != 0) std::memcpy(out + o, src + units * kUnit, tail);
  return o + tail;
}

std::uint64_t FillCompress::decompress(const void* source, std::uint64_t length, void* dest,
                                       std::uint64_t capacity) noexcept {
  const auto* in = static_cast<const unsigned char*>(source);
  if (length == 0) return kCorrupt;
  const unsigned tail = in[0];
  // Keeps the end of the groups at 1 or above, where the cursor starts.
  if (tail >= kUnit || tail > length - 1) return kCorrupt;
  // The end leaves out the tail, so no group can read into it; it moves back to length before the
  // tail is copied.
  Cursor c{in, 1, length - tail, static_cast<unsigned char*>(dest), 0, capacity};
  while (c.r < c.end) {
    unsigned count = 0;
    if (!c.readByte(count)) return kCorrupt;
    while (count == kContinued) {
      if (!c.copy(std::uint64_t{kMaxLiteralUnits} * kUnit) || !c.readByte(count)) return kCorrupt;
    }
    if (!c.copy(std::uint64_t{count} * kUnit)) return kCorrupt;
    // The stream may end after a literal group, with no run record.
    if (c.r < c.end) {
      unsigned run = 0;
      unsigned code = 0;
      if (!c.readByte(run) || !c.readByte(code)) return kCorrupt;
      if (!c.room(std::uint64_t{run} * kUnit)) return kCorrupt;
      // Codes no encoder writes give zero units.
      const unsigned char unit[kUnit] = {static_cast<unsigned char>(code == 1 || code == 3 ? 0x20 : 0), 0,
                                         static_cast<unsigned char>(code == 2 || code == 3 ? 0x20 : 0), 0};
      for (unsigned k = 0; k < run; ++k, c.w += kUnit) std::memcpy(c.out + c.w, unit, kUnit);
    }
  }
  c.end = length;
  if (!c.copy(tail)) return kCorrupt;
  return c.w;
}

// An odd last byte is ignored. A single code unit is stored raw, without a count.
std::uint64_t UCS2Compress::compressLittleEndian(const void* source, std::uint64_t length, void* dest) noexcept {
  const auto* src = static_cast<const unsigned char*>(source);
  auto* out = static_cast<unsigned char*>(dest);
  const std::uint64_t n = length / 2;
  if (n == 0) return 0;
  std::uint64_t o = 0;
  if (n == 1) {
    out[o++] = src[0];
    out[o++] = src[1];
    return o;
  }
  std::uint64_t countPos = o++;
  unsigned wide = 0;
  std::uint64_t p = 0;
  // Stops before the last code unit because the test looks at p + 1; a unit left over is stored
  // raw after the groups.
  while (p < n - 1) {
    // A lone narrow unit stays in the wide group: packing it would take its byte and two counts,
    // three bytes instead of two.
    if (isNarrow(codeUnit(src, p)) && isNarrow(codeUnit(src, p + 1))) {
      out[countPos] = static_cast<unsigned char>(wide);
      const std::uint64_t limit = p + kMaxNarrow < n - 1 ? p + kMaxNarrow : n - 1;
      // Starting at p + 2 lets a pair take in the last code unit although limit stops short of it.
      // "ab" becomes 0, 2, a, b, while "abc" packs a and b and stores c raw as two bytes.
      std::uint64_t q = p + 2;
      while (q < limit && isNarrow(codeUnit(src, q))) ++q;
      out[o++] = static_cast<unsigned char>(q - p);
      for (; p < q; ++p) out[o++] = src[2 * p];
      countPos = o++;
      wide = 0;
      continue;
    }
    if (wide == kMaxWide) {
      out[countPos] = kContinued;
      countPos = o++;
      wide = 0;
    }
    out[o++] = src[2 * p];
    out[o++] = src[2 * p + 1];
    ++wide;
    ++p;
  }
  if (wide != 0) {
    out[countPos] = static_cast<unsigned char>(wide);
  } else {
    --o;  // the stream ended with a narrow group: no empty wide group
  }
  if (p == n - 1) {
    out[o++] = src[2 * p];
    out[o++] = src[2 * p + 1];
  }
  return o;
}

std::uint64_t UCS2Compress::decompress(const void* source, std::uint64_t length, void* dest,
                                       std::uint64_t capacity) noexcept {
  const auto* in = static_cast<const unsigned char*>(source);
  if (length == 1) return kCorrupt;
  Cursor c{in, 0, length, static_cast<unsigned char*>(dest), 0, capacity};
  // The last two bytes may be a raw code unit rather than a group.
  const std::uint64_t stop = length >= 2 ? length - 2 : 0;
  while (c.r < stop) {
    unsigned count = 0;
    if (!c.readByte(count)) return kCorrupt;
    while (count == kContinued) {
      if (!c.copy(std::uint64_t{kMaxWide} * 2) || !c.readByte(count)) return kCorrupt;
    }
    if (!c.copy(std::uint64_t{count} * 2)) return kCorrupt;
    // Once the wide group reaches stop, the two bytes left are the raw last unit, not a narrow
    // count.
    if (c.r < stop) {
      // Covers the whole loop below, which reads and writes without further checks; each byte read
      // gives two written. A narrow group may run past stop up to the end.
      if (!c.readByte(count) || count > c.end - c.r || !c.room(std::uint64_t{count} * 2)) return kCorrupt;
      for (unsigned k = 0; k < count; ++k) {
        c.out[c.w++] = in[c.r++];
        c.out[c.w++] = 0;
      }
    }
  }
  const std::uint64_t rest = length - c.r;
  // A group that ends one byte short of the end leaves half a code unit.
  if (rest != 0 && rest != 2) return kCorrupt;
  if (!c.copy(rest)) return kCorrupt;
  return c.w;
}

std::uint64_t serialized_chunk_size(const BdxChunkHeader_v0_0& header) noexcept {
  const std::uint64_t t = header.table_seg_size;
  const std::uint64_t b = header.box_seg_size;
  const std::uint64_t s = header.string_seg_size;
  std::uint64_t size = saturatingAdd(header.table_seg_offset, t);
  // 1016 is 254 units of 4 bytes, so this allows one count byte for each full literal group.
  size = saturatingAdd(size, t / 1016);
  size = saturatingAdd(size, b);
  size = saturatingAdd(size, b / 1016);
  size = saturatingAdd(size, 28);
  // 508 is 254 code units of 2 bytes. For s = 1000 this gives 1000 + 1 + 9 = 1010, and for s = 2
  // it gives 10.
  const std::uint64_t strings = s <= 2 ? s + 8 : saturatingAdd(saturatingAdd(s, s / 508), 9);
  return saturatingAdd(size, strings);
}

}  // namespace TROBIX
