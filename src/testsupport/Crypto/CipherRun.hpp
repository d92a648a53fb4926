#pragma once
// AES-256-CBC through any provider, for provider tests: the NIST SP
// 800-38A vectors and run(), which feeds the input in pieces of the given
// sizes and gives each step room for its input and two blocks.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "testsupport/Hex.hpp"

namespace testsupport {

// NIST SP 800-38A, F.2.5 and F.2.6 (CBC-AES256).
inline const char kKey[] = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
inline const char kIv[] = "000102030405060708090a0b0c0d0e0f";
inline const char kPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
inline const char kCipher[] =
    "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
    "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";

template <class P>
struct Cipher {
  explicit Cipher(P& p) : provider(p) { provider.initCipher(ctx); }
  ~Cipher() { provider.cleanupCipher(ctx); }
  P& provider;
  void* ctx = nullptr;
};

// Runs a whole encryption or decryption through `provider`, the input cut
// into pieces of the given sizes (the rest in one piece).
template <class P>
std::vector<unsigned char> run(P& provider, bool encrypt, bool padding, const std::vector<unsigned char>& input,
                               const std::vector<std::size_t>& pieces = {}) {
  Cipher<P> c(provider);
  const auto key = testsupport::fromHex(kKey), iv = testsupport::fromHex(kIv);
  if (encrypt) {
    provider.encryptInit(c.ctx, "aes-256-cbc", key.data(), iv.data(), padding);
  } else {
    provider.decryptInit(c.ctx, "aes-256-cbc", key.data(), iv.data(), padding);
  }
  std::vector<unsigned char> out(input.size() + 32);
  int total = 0;
  std::size_t at = 0;
  std::vector<std::size_t> sizes = pieces;
  sizes.push_back(input.size());
  for (std::size_t size : sizes) {
    const int length = static_cast<int>(std::min(size, input.size() - at));
    int n = static_cast<int>(out.size()) - total;
    if (encrypt) {
      provider.encryptUpdate(c.ctx, input.data() + at, length, out.data() + total, n);
    } else {
      provider.decryptUpdate(c.ctx, input.data() + at, length, out.data() + total, n);
    }
    total += n;
    at += static_cast<std::size_t>(length);
  }
  int n = static_cast<int>(out.size()) - total;
  if (encrypt) {
    provider.encryptFinal(c.ctx, out.data() + total, n);
  } else {
    provider.decryptFinal(c.ctx, out.data() + total, n);
  }
  out.resize(static_cast<std::size_t>(total + n));
  return out;
}

}  // namespace testsupport
