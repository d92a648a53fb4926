#pragma once
// Drives the token codec and the SCRAM client methods over untrusted server
// replies, for the libFuzzer target (ScramReply_fuzz.cc) and the
// deterministic test that runs in every build (ScramReply_test.cpp).
//
// Input layout: byte 0 picks the method (bit 0: SCRAMMD5, else SCRAMSHA256)
// and whether the replies are wrapped as the list (method name, reply) so
// that they pass the name check (bit 1); byte 1 splits the rest into the
// server reply and the connect reply. Each reply lies in a block of exactly
// its size. The codec reads each reply parameter by parameter, borrowed
// and validated; the method takes its first step, then the server reply
// and, when that was accepted, the connect reply. Answers false when the
// codec or the method breaks a promise: a borrowed token read past what it
// declared, or a refused reply that leaves the method anywhere but in its
// error state.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Authentication/Manager/Codec.hpp"
#include "Authentication/Manager/Manager.hpp"
#include "Authentication/Manager/MethodSCRAM.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/smart_ptr.hpp"

namespace Authentication {
namespace fuzz {

// Reads every parameter of a token borrowed in place and of a validated
// copy; false when a reader hands out more than the token holds.
inline bool readToken(const std::uint8_t* data, std::size_t size, viz::allocator& alloc) {
  bool consistent = true;
  viz::smart_ptr<Codec> borrowed = Codec::create(data, size, alloc);
  const std::uint32_t count = borrowed->getParameterCount();
  std::size_t seen = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    void* p = nullptr;
    std::size_t n = 0;
    if (!borrowed->getParameter(p, n)) break;
    const std::uint8_t* at = static_cast<const std::uint8_t*>(p);
    if (n != 0 && (at < data || at + n > data + size)) consistent = false;
    seen += n;
  }
  if (seen > size) consistent = false;
  viz::smart_ptr<Codec> copy = Codec::create(alloc);
  if (copy->assign(data, size)) {
    std::size_t n = 0;
    while (copy->readParameter(n)) {
      std::vector<unsigned char> content(n + 1);
      if (!copy->readParameter(content.data(), n)) break;
    }
    copy->clear();
    copy->assign(data, size);
    viz::smart_ptr<Codec> first = copy->splice(1);
    copy->append(data, size);
  }
  return consistent;
}

// The list (name, content) as a token.
inline std::vector<std::uint8_t> wrap(const char* name, const std::uint8_t* data, std::size_t size,
                                      viz::allocator& alloc) {
  viz::smart_ptr<Codec> c = Codec::create(alloc);
  static const std::uint8_t kNone = 0;
  c->writeParameter(name);
  c->writeParameter(size == 0 ? &kNone : data, size > Codec::kMaxParameterLength ? 0 : size);
  void* token = nullptr;
  std::size_t length = 0;
  if (!c->get(token, length)) return {};
  const std::uint8_t* p = static_cast<const std::uint8_t*>(token);
  return std::vector<std::uint8_t>(p, p + length);
}

inline bool exerciseScramReply(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return true;
  viz::allocator& alloc = viz::allocator::global_allocator();
  const MethodType type = (data[0] & 1) != 0 ? TypeSCRAMMD5 : TypeSCRAMSHA256;
  const bool wrapped = (data[0] & 2) != 0;
  const std::size_t rest = size - 2;
  const std::size_t split = rest == 0 ? 0 : data[1] % (rest + 1);
  bool consistent = readToken(data + 2, rest, alloc);

  Method* method = Method::create(type, "user", alloc);
  if (method == nullptr) return consistent;
  method->setPlainVerifier("pw");
  void* out = nullptr;
  std::size_t outLength = 0;
  Manager::Status status = Manager::StatusInitial;
  if (method->evaluate(nullptr, 0, out, outLength, status)) {
    const std::uint8_t* replies[2] = {data + 2, data + 2 + split};
    const std::size_t lengths[2] = {split, rest - split};
    for (int step = 0; step < 2; ++step) {
      std::vector<std::uint8_t> token =
          wrapped ? wrap(method->getMethodName(), replies[step], lengths[step], alloc)
                  : std::vector<std::uint8_t>(replies[step], replies[step] + lengths[step]);
      // Exactly the reply's size, so that any read beyond it is seen.
      std::unique_ptr<std::uint8_t[]> reply(new std::uint8_t[token.empty() ? 1 : token.size()]);
      if (!token.empty()) std::memcpy(reply.get(), token.data(), token.size());
      method->isApplicableToken(reply.get(), token.size());
      const bool accepted = method->evaluate(reply.get(), token.size(), out, outLength, status);
      if (!accepted) {
        if (status != Manager::StatusError) consistent = false;
        break;
      }
    }
  }
  Method::destroy(method);
  return consistent;
}

}  // namespace fuzz
}  // namespace Authentication
