#pragma once
// For the authentication tests only: the server side of a SCRAM password
// logon, built straight on the crypto primitives, and token helpers.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Authentication/Manager/Codec.hpp"
#include "Crypto/Primitive/RNG.hpp"
#include "Crypto/Primitive/SCRAM.hpp"
#include "testsupport/Hex.hpp"
#include "viz/base/allocator.hpp"

namespace Authentication {
namespace testing {

using Bytes = std::vector<unsigned char>;

inline viz::allocator& alloc() { return viz::allocator::global_allocator(); }

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using testsupport::fromHex;

inline Bytes tokenOf(Codec& c) {
  void* data = nullptr;
  std::size_t length = 0;
  if (!c.get(data, length)) return Bytes();
  const unsigned char* p = static_cast<const unsigned char*>(data);
  return Bytes(p, p + length);
}

// A parameter list of the given parameters.
inline Bytes list(const std::vector<Bytes>& params) {
  viz::smart_ptr<Codec> c = Codec::create(alloc());
  for (const Bytes& p : params) {
    static const unsigned char kNone = 0;
    c->writeParameter(p.empty() ? &kNone : p.data(), p.size());
  }
  return tokenOf(*c);
}

// The parameters of a token (empty when it does not validate).
inline std::vector<Bytes> params(const void* data, std::size_t length) {
  std::vector<Bytes> out;
  viz::smart_ptr<Codec> c = Codec::create(alloc());
  if (!c->assign(data, length)) return out;
  const std::uint32_t n = c->getParameterCount();
  for (std::uint32_t i = 0; i < n; ++i) {
    void* p = nullptr;
    std::size_t len = 0;
    if (!c->getParameter(p, len)) break;
    out.emplace_back(static_cast<unsigned char*>(p), static_cast<unsigned char*>(p) + len);
  }
  return out;
}

inline Bytes prefixed(const Bytes& b) { return cat(Bytes{static_cast<unsigned char>(b.size())}, b); }

// A generator that fails, or replays a fixed seed through SHA1PRNG.
class FailingRNG : public Crypto::Primitive::RNG {
 public:
  FailingRNG() : RNG(alloc(), TypeSysRNG) {}
  bool read(void*, std::size_t) override { return false; }
  bool setSeed(const void*, std::size_t) override { return false; }
};

// The server of one method: stores the verifiers of `password`, answers
// the client's nonce with salt and server nonce, and checks the proof.
class ScramServer {
 public:
  ScramServer(const std::string& methodName, Crypto::Primitive::SCRAM::HashType type,
              const std::string& password, std::size_t saltLength, std::size_t nonceLength)
      : m_Name(bytesOf(methodName)), m_Type(type) {
    for (std::size_t i = 0; i < saltLength; ++i) m_Salt.push_back(static_cast<unsigned char>(0x10 + i));
    for (std::size_t i = 0; i < nonceLength; ++i) m_ServerNonce.push_back(static_cast<unsigned char>(0xA0 + i));
    Crypto::Primitive::SCRAM* s = Crypto::Primitive::SCRAM::create(type, alloc());
    m_Size = s->getHashSize();
    m_ClientVerifier.resize(m_Size);
    m_ServerVerifier.resize(m_Size);
    s->generateVerifier(m_ClientVerifier.data(), m_ServerVerifier.data(), m_Salt.data(),
                        m_Salt.size(), password.data(), password.size(), nullptr);
    Crypto::Primitive::SCRAM::destroy(s);
  }

  // Finds this method's nonce in the first request and answers it.
  Bytes answerFirstRequest(const void* data, std::size_t length) {
    const std::vector<Bytes> p = params(data, length);
    for (std::size_t i = 1; i + 1 < p.size(); i += 2) {
      if (p[i] == m_Name) m_ClientNonce = p[i + 1];
    }
    EXPECT_EQ(64u, m_ClientNonce.size());
    return list({m_Name, list({m_Salt, m_ServerNonce})});
  }

  // 0 when the final request proves the password, -1 when not, -9 when it
  // is malformed.
  int checkFinalRequest(const void* data, std::size_t length) {
    const std::vector<Bytes> p = params(data, length);
    if (p.size() != 3 || p[1] != m_Name) return -9;
    const std::vector<Bytes> inner = params(p[2].data(), p[2].size());
    if (inner.size() != 1 || inner[0].size() != m_Size) return -9;
    Crypto::Primitive::SCRAM* s = Crypto::Primitive::SCRAM::create(m_Type, alloc());
    const int rc = s->verify(inner[0].data(), nullptr, m_ClientNonce.data(), m_ClientNonce.size(),
                             m_Salt.data(), m_Salt.size(), m_ServerNonce.data(),
                             m_ServerNonce.size(), m_ClientVerifier.data(),
                             m_ServerVerifier.data());
    Crypto::Primitive::SCRAM::destroy(s);
    return rc;
  }

  Bytes connectReply() const { return list({m_Name, Bytes()}); }

 private:
  Bytes m_Name;
  Crypto::Primitive::SCRAM::HashType m_Type;
  std::size_t m_Size = 0;
  Bytes m_Salt;
  Bytes m_ServerNonce;
  Bytes m_ClientNonce;
  Bytes m_ClientVerifier;
  Bytes m_ServerVerifier;
};

}  // namespace testing
}  // namespace Authentication
