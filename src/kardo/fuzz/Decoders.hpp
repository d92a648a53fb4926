#pragma once
// Drives the Base64 and Base16 decoders over untrusted text, for the
// libFuzzer target (Decoders_fuzz.cc) and the deterministic test that runs
// in every build (Decoders_test.cpp).
//
// Input layout: byte 0 picks the flags (bits 0-1) and the output room
// (bits 2-7: that many bytes short of what the text could need, when
// possible); the rest is the text, in a block of exactly its size. Every
// decoder of every alphabet reads it into an output block of exactly the
// room given. Answers false when a decoder reports success with more bytes
// than the room or a stop position beyond the text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "kardo/src/krn/ha/haxxenc.h"

namespace kardo {
namespace fuzz {

inline bool exerciseDecoders(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return true;
  const int flags = data[0] & 3;
  const std::size_t shortBy = data[0] >> 2;
  const std::size_t textSize = size - 1;
  std::unique_ptr<ZEM_RAW[]> text(new ZEM_RAW[textSize == 0 ? 1 : textSize]);
  if (textSize != 0) std::memcpy(text.get(), data + 1, textSize);
  const std::size_t most = textSize / 2 + 3;
  const std::size_t room = most > shortBy ? most - shortBy : 0;
  std::unique_ptr<ZEM_RAW[]> out(new ZEM_RAW[room == 0 ? 1 : room]);
  bool consistent = true;
  auto check = [&](int rc, std::size_t length, std::size_t stop) {
    if (rc == 0 && (length > room || stop > textSize)) consistent = false;
    if (rc != 0 && length != 0) consistent = false;
  };
  const ZEM_UC* uc = reinterpret_cast<const ZEM_UC*>(text.get());
  for (int a = ALPHABET_B7_BASE64; a <= ALPHABET_UC_BASE16; ++a) {
    const auto alphabet = static_cast<ha_alphabet_et>(a);
    std::size_t length = 0;
    std::size_t stop = 0;
    int rc = haDecBase64SB(text.get(), textSize, alphabet, flags, out.get(), room, &length, &stop);
    check(rc, length, stop);
    rc = haDecBase64UC(uc, textSize, alphabet, flags, out.get(), room, &length, &stop);
    check(rc, length, stop);
    rc = haDecBase16SB(text.get(), textSize, alphabet, flags, out.get(), room, &length, &stop);
    check(rc, length, stop);
    rc = haDecBase16UC(uc, textSize, alphabet, flags, out.get(), room, &length, &stop);
    check(rc, length, stop);
  }
  return consistent;
}

}  // namespace fuzz
}  // namespace kardo
