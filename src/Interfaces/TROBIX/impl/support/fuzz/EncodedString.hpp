#pragma once
// Drives TROBIX::EncodedString over untrusted text, for the libFuzzer target
// (EncodedString_fuzz.cc) and the deterministic test that runs in every
// build (EncodedString_test.cpp).
//
// Input layout: byte 0 picks the text's encoding, byte 1 the target
// encoding (both modulo the ten encodings), byte 2 where the text splits
// into a first and a second piece; the rest is the text. Each piece lies in
// a block of exactly its size. The string is set from the first piece and
// appended the second, converted into output blocks of exactly the size
// the conversion asked for, compared and measured. Answers false when the
// string breaks a promise of its own.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/string.hpp"

namespace TROBIX {
namespace fuzz {

// A copy of [data, data + size) in a block of exactly that size.
inline std::unique_ptr<char[]> exactCopy(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> block(new char[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(block.get(), data, size);
  return block;
}

// Converts into a block of exactly the needed size; false when the
// conversion claims success with more bytes than it asked for.
inline bool convertExactly(const EncodedString& s, TROBIX_StringEncoding target, bool terminate) {
  TROBIX_Length needed = 0;
  char none = 0;
  const TROBIX_Retcode probe = s.convert(&none, target, 0, &needed, nullptr, terminate);
  if (probe == TROBIX_NOT_OK || needed < 0) return true;
  if (probe == TROBIX_OK) return needed == 0 || !terminate;
  const std::size_t room = static_cast<std::size_t>(needed) + (terminate ? 4 : 0);
  std::unique_ptr<char[]> out(new char[room == 0 ? 1 : room]);
  TROBIX_Length written = -1;
  const TROBIX_Retcode rc = s.convert(out.get(), target, static_cast<TROBIX_Length>(room), &written, nullptr,
                                      terminate);
  if (rc == TROBIX_OK && (written < 0 || static_cast<std::size_t>(written) > room)) return false;
  // Exactly the text's length, without room for a terminator.
  if (needed > 0) {
    std::unique_ptr<char[]> tight(new char[static_cast<std::size_t>(needed)]);
    s.convert(tight.get(), target, needed, &written, nullptr, false);
  }
  return true;
}

inline bool exerciseEncodedString(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return true;
  const auto own = static_cast<TROBIX_StringEncoding>(data[0] % 10);
  const auto target = static_cast<TROBIX_StringEncoding>(data[1] % 10);
  const std::size_t textSize = size - 3;
  const std::size_t split = textSize == 0 ? 0 : data[2] % (textSize + 1);
  std::unique_ptr<char[]> first = exactCopy(data + 3, split);
  std::unique_ptr<char[]> second = exactCopy(data + 3 + split, textSize - split);

  viz::allocator& alloc = viz::allocator::global_allocator();
  bool consistent = true;
  EncodedString s(alloc);
  EncodedString t(alloc);
  try {
    s.set(first.get(), static_cast<TROBIX_Length>(split), own);
  } catch (const viz::exception& e) {
    e.mark_processed();
  }
  try {
    t.set(second.get(), static_cast<TROBIX_Length>(textSize - split), target);
  } catch (const viz::exception& e) {
    e.mark_processed();
  }
  try {
    const TROBIX_Length before = s.length();
    if (!s.append(t) && s.length() != before) consistent = false;
    if (!s.append(second.get(), own, static_cast<TROBIX_Length>(textSize - split)) && s.length() < before) {
      consistent = false;
    }
  } catch (const viz::exception& e) {
    e.mark_processed();
  }
  for (const EncodedString* x : {&s, &t}) {
    x->strlen();
    x->byteLengthInEncoding(target, nullptr);
    x->byteLengthInEncoding(own, nullptr);
    if (!convertExactly(*x, target, true) || !convertExactly(*x, target, false) ||
        !convertExactly(*x, own, true)) {
      consistent = false;
    }
    viz::string bytes(alloc);
    x->convert(bytes, target);
    try {
      x->startsWith("a");
      x->endsWith("z");
    } catch (const viz::exception& e) {
      e.mark_processed();
    }
  }
  try {
    const int ab = EncodedString::compare(s, t);
    const int ba = EncodedString::compare(t, s);
    if ((ab < 0 && ba <= 0) || (ab > 0 && ba >= 0) || (ab == 0 && ba != 0)) consistent = false;
  } catch (const viz::exception& e) {
    e.mark_processed();
  }
  return consistent;
}

}  // namespace fuzz
}  // namespace TROBIX
