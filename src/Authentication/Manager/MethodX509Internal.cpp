#include "Authentication/Manager/MethodX509Internal.hpp"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>

#include "Authentication/Common/TraceLine.hpp"
#include "Crypto/Provider/Provider.hpp"

namespace Authentication {

namespace {

// The chains handed out by this process; guarded by chainMutex.
std::mutex& chainMutex() {
  static std::mutex mutex;
  return mutex;
}

std::set<std::uintptr_t>& chains() {
  static std::set<std::uintptr_t> registered;
  return registered;
}

}  // namespace

void MethodX509Internal::registerChain(const void* chain) {
  if (chain == nullptr) return;
  std::lock_guard<std::mutex> lock(chainMutex());
  chains().insert(reinterpret_cast<std::uintptr_t>(chain));
}

void MethodX509Internal::unregisterChain(const void* chain) {
  std::lock_guard<std::mutex> lock(chainMutex());
  chains().erase(reinterpret_cast<std::uintptr_t>(chain));
}

const void* MethodX509Internal::resolveChain(const void* reference, std::size_t length) {
  if (reference == nullptr || length != kChainReferenceLength) return nullptr;
  std::uint64_t value = 0;
  std::memcpy(&value, reference, sizeof value);
  const std::uintptr_t address = static_cast<std::uintptr_t>(value);
  std::lock_guard<std::mutex> lock(chainMutex());
  if (chains().count(address) == 0) return nullptr;
  return reinterpret_cast<const void*>(address);
}

bool MethodX509Internal::Initiator::setPlainVerifier(const void* data, std::size_t length) {
  if (data == nullptr || length != 0) return false;
  const std::uint64_t reference = reinterpret_cast<std::uintptr_t>(data);
  keepCopy(m_chain, &reference, sizeof reference);
  return true;
}

bool MethodX509Internal::Acceptor::acceptAuthentication(const Common::Buffer& reference,
                                                        viz::string& reply) {
  reply.clear();
  // Resolved before anything else: bytes from a client are never an address
  // until the registry says so.
  if (resolveChain(reference.m_pData, reference.m_Length) == nullptr) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Info,
                    "unsuccessful login attempt via X509Internal! (unknown certificate chain)");
    return false;
  }
  if (Crypto::Provider::Provider::getInstance() == nullptr) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Warning, "could not validate x509! No crypto provider!");
    return false;
  }
  // No PSE store manager and no provider trust store exist in this build.
  AUTH_TRACE_TEXT(Diagnose::Trace_Info, "No DB PSE store found for X509, use file-based");
  AUTH_TRACE_TEXT(Diagnose::Trace_Info, "could not validate x509! No truststore!");
  return false;
}

}  // namespace Authentication
