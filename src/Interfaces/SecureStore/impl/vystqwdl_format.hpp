#pragma once
// The byte layouts of the store files and the big-endian field codecs. Every
// number in a file is big endian; texts are padded with blanks, never
// terminated. The sizes are the VYSTQWDL_* constants of vystqwdl_copy.hpp.
//
// Data file: records back to back from offset 0, each a record header, a
// data header and the payload.
//   Record header (24 bytes):
//     off size  meaning
//      0  12    "VystQwdlData"
//     12   4 u  record length, headers included (176 to 98,640)
//     16   1    record type, 1
//     17   7    zero
//   Data header (152 bytes, from offset 24 of the record):
//      0  64    record key, blank-padded, bytes from 0x80 on turned into "#"
//     64  56    environment information of the last write (below)
//    120   1    1 = deleted
//    121   1    1 = payload in plain, 0 = encrypted block
//    122   1    1 = binary value
//    123   9    zero
//    132  20    HMAC-SHA1 under the hash key over bytes 0-131 and the payload
//   Payload (from offset 176): the value in plain, or one encrypted block:
//      0   8    random bytes
//      8   4 u  value length n
//     12  20    SHA-1 over bytes 0-11, the value and the fill
//     32   n    the value
//   32+n   .    random fill up to ((n + 31) & ~127) + 128 bytes
//
// Environment information (56 bytes): time of the write as 8-byte seconds
// since the epoch, then the user name and the host name, 24 bytes each.
//
// Key file (92 bytes): "VystQwdlKey" (11), type 1 (1), the store key (24),
// environment information (56).
// Lock file (70 bytes): "VystQwdlLock" (12), type 1 (1), 1 = locked for
// update, else for read (1), environment information (56).
//
// Worked example: "abc" in plain under "ZYR/A/B" is 179 bytes,
//   56 79 73 74 51 77 64 6C 44 61 74 61  "VystQwdlData"
//   00 00 00 B3  01  00 00 00 00 00 00 00
//   5A 59 52 2F 41 2F 42 20 ... 20       "ZYR/A/B" and 57 blanks
//   (56 bytes of environment)  00 01 00  (9 zeros)  (20 bytes of HMAC)
//   61 62 63                             "abc"

#include <cstddef>
#include <cstdint>

namespace vystqwdl {
namespace impl {

inline constexpr char kDataPreamble[] = "VystQwdlData";  // 12 characters
inline constexpr char kKeyPreamble[] = "VystQwdlKey";    // 11
inline constexpr char kLockPreamble[] = "VystQwdlLock";  // 12

// The largest payload of an encrypted record: the block of a 32,768-byte value.
inline constexpr std::size_t kMaxEncryptedPayload = 32896;

// Data-header offsets.
inline constexpr std::size_t kIdentifier = 0;
inline constexpr std::size_t kEnvironment = 64;
inline constexpr std::size_t kIsDeleted = 120;
inline constexpr std::size_t kIsPlain = 121;
inline constexpr std::size_t kIsBinary = 122;
inline constexpr std::size_t kHashed = 132;

inline void putBE32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
inline std::uint32_t getBE32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline void putBE64(unsigned char* p, std::int64_t v) {
  const std::uint64_t u = static_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(u >> (56 - 8 * i));
}
inline std::int64_t getBE64(const unsigned char* p) {
  std::uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u = (u << 8) | p[i];
  return static_cast<std::int64_t>(u);
}

}  // namespace impl
}  // namespace vystqwdl
