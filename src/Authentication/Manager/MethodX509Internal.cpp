/*
 * Passes certificate chains between the two sides of a logon by address, and turns a checked chain
 * into a user name. The owner registers a chain, the initiator sends its address as 8 bytes, and
 * the acceptor looks that address up in a process-wide set before using it. The acceptor then
 * needs a provider, a trust store and a catalog in turn, and refuses the logon at the first one
 * that is absent. The set is shared by all threads and is touched only under chainMutex.
 */
#include "Authentication/Manager/MethodX509Internal.hpp"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>

#include "Authentication/Catalog/AbstractCatalogInfo.hpp"
#include "Authentication/Common/TraceLine.hpp"
#include "Crypto/CertAdm/PSEStore.hpp"
#include "Crypto/Provider/Provider.hpp"
#include "Crypto/X509/Certificate.hpp"
#include "Crypto/X509/CertificateStore.hpp"
#include "Crypto/X509/Principal.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/new.hpp"

namespace Authentication {

namespace {

// The chains handed out by this process; guarded by chainMutex.
std::mutex& chainMutex() {
  // A local static is created on first use, and the language makes that creation thread-safe, so
  // chains may be registered even during static initialization.
  static std::mutex mutex;
  return mutex;
}

// Callers must hold chainMutex for as long as they use the returned reference. A set keeps an
// address once, so registering a chain twice is undone by a single unregisterChain.
std::set<std::uintptr_t>& chains() {
  static std::set<std::uintptr_t> registered;
  return registered;
}

// Subject or issuer name of a certificate as text; empty without one.
void nameOf(const Crypto::X509::PrincipalHndl& principal, viz::string& name) {
  name.clear();
  if (principal.is_valid()) principal->getName(name);
}

}  // namespace

void MethodX509Internal::registerChain(const Chain* chain) {
  if (chain == nullptr) return;
  std::lock_guard<std::mutex> lock(chainMutex());
  chains().insert(reinterpret_cast<std::uintptr_t>(chain));
}

// An unknown or null chain is simply not found, so the call then does nothing. The owner must call
// this before destroying the chain, or the stale address would still resolve.
void MethodX509Internal::unregisterChain(const Chain* chain) {
  std::lock_guard<std::mutex> lock(chainMutex());
  chains().erase(reinterpret_cast<std::uintptr_t>(chain));
}

// The bytes are only compared as a number until the set confirms them. The lock ends on return, so
// the owner must keep the chain alive until the logon step that uses it is over.
const MethodX509Internal::Chain* MethodX509Internal::resolveChain(const void* reference, std::size_t length) {
  if (reference == nullptr || length != kChainReferenceLength) return nullptr;
  std::uint64_t value = 0;
  // Copied rather than read through a cast pointer, since bytes inside a token need not be aligned
  // for a 64-bit value.
  std::memcpy(&value, reference, sizeof value);
  const std::uintptr_t address = static_cast<std::uintptr_t>(value);
  std::lock_guard<std::mutex> lock(chainMutex());
  if (chains().count(address) == 0) return nullptr;
  return reinterpret_cast<const Chain*>(address);
}

// Keeps the address of the chain, not its certificates: reference is a local number, and keepCopy
// stores its 8 bytes. The acceptor will accept them only if the same chain is registered by then.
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
  const Chain* chain = resolveChain(reference.m_pData, reference.m_Length);
  if (chain == nullptr) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Info,
                    "unsuccessful login attempt via X509Internal! (unknown certificate chain)");
    return false;
  }
  Crypto::Provider::Provider* provider = Crypto::Provider::Provider::getInstance();
  if (provider == nullptr) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Warning, "could not validate x509! No crypto provider!");
    return false;
  }

  // A store the server administers wins over the provider's file.
  viz::smart_ptr<Crypto::X509::CertificateStore> managed;
  Crypto::X509::CertificateStoreHndl fileBased;
  Crypto::X509::CertificateStore* store = nullptr;
  viz::smart_ptr<Crypto::CertAdm::AbstractPSEStoreManager>& manager =
      Crypto::CertAdm::AbstractPSEStoreManager::getInstance();
  if (manager.get() != nullptr) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Info, "PSE Store Manager initialized, try to obtain PSE store for X509");
    managed = manager->getInMemCertStoreForPurpose(Crypto::CertAdm::X509);
    store = managed.get();
  }
  if (store == nullptr) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Info, "No DB PSE store found for X509, use file-based");
    try {
      fileBased = provider->getFileBasedTrustStore();
    } catch (const viz::bad_alloc&) {
      throw;
    } catch (const viz::exception& e) {
      // The store comes with the provider's TLS context; a context that
      // cannot be made (no key file) leaves the server without a trust
      // store, which refuses the logon below.
      e.mark_processed();
      fileBased = Crypto::X509::CertificateStoreHndl();
    }
    if (fileBased.is_valid()) {
      store = fileBased.get();
      impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
        ts << "Using file-based PSE store " << store->getStoreName().c_str();
      });
    }
  }
  if (store == nullptr) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Info, "could not validate x509! No truststore!");
    return false;
  }

  const Crypto::X509::CertificateHndl leaf = provider->getCertificateLeafFromChain(*chain);
  // The leaf is tested first because validateCertificate and the name lookups below need a real
  // certificate.
  const bool valid = leaf.is_valid() && store->validateCertificate(leaf, *chain);
  if (!valid) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Info,
                    "unsuccessful login attempt via X509Internal! (could not validate certificate)");
  }
  // Looked up even after a failed validation, so a missing catalog is traced in that case too; the
  // logon is refused either way.
  Catalog::AbstractCatalogInfo* catalog = Catalog::AbstractCatalogInfo::getInstance();
  if (catalog == nullptr) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Warning, "unsuccessful login attempt via X509Internal! (no catalog)");
    return false;
  }
  if (!valid) return false;

  viz::string subject(m_Allocator);
  viz::string issuer(m_Allocator);
  nameOf(leaf->getSubject(), subject);
  nameOf(leaf->getIssuer(), issuer);
  impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "subject=" << subject.c_str() << ", issuer=" << issuer.c_str();
  });
  viz::string logonName(m_Allocator);
  // The certificate names alone decide the user. The mapping must come first, because the validity
  // and activation checks both work on the name it yields.
  if (!catalog->getX509UserMapping(subject, issuer, logonName)) return false;
  impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__,
                  [&](Diagnose::TraceStream& ts) { ts << "logonName=" << logonName.c_str(); });
  if (!catalog->isUserValid(logonName)) return false;
  if (!catalog->isX509Activated(logonName)) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Info,
                    "unsuccessful login attempt via X509Internal! (user not activated for x509)");
    return false;
  }
  // The client sends no user name with this method, so the mapped one becomes the method's logon
  // name. If it cannot be set, the logon fails.
  if (!logonName.empty() && !setLogonName(logonName)) return false;
  return true;
}

}  // namespace Authentication
