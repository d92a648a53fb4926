/*
 * Keeps one crypto provider per library type in a table of slots and implements the services that
 * providers share. A provider is made on the first request for its type; later requests read an
 * atomic pointer without locking, while making, replacing and emptying go through one mutex. Each
 * slot records whether its provider was made here, and only then does shutdown or a replacement
 * destroy it. A hash context is a digest object behind a void pointer, which goes from initHash
 * through updateHash and finalHash to freeHash.
 */
#include "Crypto/Provider/Provider.hpp"

#include <atomic>
#include <mutex>

#include "Crypto/Common/Allocator.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/Primitive/MAC.hpp"
#include "Crypto/Provider/AmbrelcipherProvider.hpp"
#include "Crypto/Provider/OpenSSLProvider.hpp"
#include "Crypto/Provider/ZemCryptoProvider.hpp"
#include "Crypto/X509/Principal.hpp"

namespace Crypto {
namespace Provider {

namespace {

// Slots are indexed by the Type value, so the rows of the table must stay in the order of that
// enumeration.
const int kTypes = 4;

struct Slot {
  std::atomic<Provider*> provider{nullptr};
  bool owned = false;             // made by getInstance; guarded by slotMutex
  ProviderMaker maker = nullptr;  // guarded by slotMutex
};

// The providers built into this library, made on first request (the closed
// library's loads it then).
Slot s_Slots[kTypes] = {
    {nullptr, false, &makeProvider<ZemCryptoProvider>},     // TypeZemCrypto
    {},                                                     // TypeMSCrypto
    {nullptr, false, &makeProvider<OpenSSLProvider>},       // TypeOpenSSL
    {nullptr, false, &makeProvider<AmbrelcipherProvider>},  // TypeAmbrelcipher
};

// Recursive because a maker runs under this lock, and the constructor it calls may ask for a
// provider again on the same thread.
std::recursive_mutex& slotMutex() {
  static std::recursive_mutex m;
  return m;
}

// Also guards the table index. TypeMSCrypto has a row only to keep the others in place and is
// refused here.
bool hasSlot(Type type) { return type == TypeOpenSSL || type == TypeAmbrelcipher || type == TypeZemCrypto; }

// Empties a slot; answers the provider to destroy (null when not owned).
Provider* takeOwned(Slot& slot) {
  // The caller must hold slotMutex, since `owned` is no atomic.
  Provider* p = slot.provider.exchange(nullptr, std::memory_order_acq_rel);
  const bool owned = slot.owned;
  slot.owned = false;
  return owned ? p : nullptr;
}

// The counterpart of makeProvider: the object was built in allocator memory, so its destructor is
// called by hand and the memory goes back separately.
void destroy(Provider* p) {
  if (p == nullptr) return;
  p->~Provider();
  Crypto::getAllocator().deallocate(p);
}

}  // namespace

Provider::Provider(viz::allocator& allocator)
    : m_Allocator(allocator), m_Config(Configuration::getConfiguration()) {}

Provider::~Provider() = default;

Provider* Provider::getInstance(Type type) {
  if (!hasSlot(type)) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Wrong Provider!");
    return nullptr;
  }
  Slot& slot = s_Slots[type];
  Provider* p = slot.provider.load(std::memory_order_acquire);
  if (p != nullptr) return p;
  // A provider's constructor asks for the default configuration, whose
  // initialisation asks for providers: the default is made before the slot
  // lock is taken, so the locks are always taken in that order.
  Configuration::getConfiguration();
  std::lock_guard<std::recursive_mutex> lock(slotMutex());
  // Looked up again, because another thread, or the configuration's own initialisation just above,
  // may have made the provider meanwhile.
  p = slot.provider.load(std::memory_order_acquire);
  if (p != nullptr || slot.maker == nullptr) return p;
  p = slot.maker(Crypto::getAllocator());
  if (p == nullptr) return nullptr;
  slot.owned = true;
  // Published last and with release order, so a thread that reads the pointer without the lock
  // sees a finished object. If the maker raises, the slot stays empty and the next call tries
  // again.
  slot.provider.store(p, std::memory_order_release);
  return p;
}

Provider* Provider::getInstance() {
  ConfigurationHndl configuration = Configuration::getConfiguration();
  return getInstance(configuration->getProviderType());
}

void Provider::shutdown() {
  Provider* gone[3];
  {
    std::lock_guard<std::recursive_mutex> lock(slotMutex());
    gone[0] = takeOwned(s_Slots[TypeOpenSSL]);
    gone[1] = takeOwned(s_Slots[TypeAmbrelcipher]);
    gone[2] = takeOwned(s_Slots[TypeZemCrypto]);
  }
  // Destruction waits until the mutex is released, so no destructor runs under it. The makers
  // stay, so a later getInstance makes a new provider.
  for (Provider* p : gone) destroy(p);
}

void Provider::setInstance(Type type, Provider* provider) {
  if (!hasSlot(type)) return;
  Provider* old;
  {
    std::lock_guard<std::recursive_mutex> lock(slotMutex());
    old = takeOwned(s_Slots[type]);
    s_Slots[type].provider.store(provider, std::memory_order_release);
  }
  destroy(old);
}

void setProviderMaker(Type type, ProviderMaker maker) {
  if (!hasSlot(type)) return;
  std::lock_guard<std::recursive_mutex> lock(slotMutex());
  // Affects only providers made from now on; one already in the slot stays.
  s_Slots[type].maker = maker;
}

const char* Provider::CIPHER_NAME_AES256() { return "aes-256-cbc"; }

const char* Provider::getLibraryVersion() { return nullptr; }
const char* Provider::getFipsVersion() { return nullptr; }
void Provider::resetFileBasedTrustStore() {}
const char* Provider::getLoadErrorFromCryptoLib() { return nullptr; }

// ---- Generic hashing ----

void Provider::initHash(HashCtx& ctx, HashType type) {
  Primitive::MAC::Type macType;
  switch (type) {
    case MD5:
      macType = Primitive::MAC::TypeMD5;
      break;
    case SHA1:
      macType = Primitive::MAC::TypeSHA1;
      break;
    case SHA256:
      macType = Primitive::MAC::TypeSHA256;
      break;
    default:
      ctx = nullptr;
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Unknown Hash Type!");
      return;
  }
  Primitive::MAC* mac = Primitive::MAC::create(macType, m_Allocator);
  mac->initialize();
  // The old value is overwritten and not freed, so a context in use must go through freeHash
  // first.
  ctx = mac;
}

void Provider::updateHash(HashCtx ctx, const void* input, std::size_t length) {
  if (ctx == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "Wrong Parameters: context is NULL");
    return;
  }
  static_cast<Primitive::MAC*>(ctx)->update(input, length);
}

void Provider::finalHash(HashCtx ctx, void* output, std::size_t length) {
  if (ctx == nullptr || output == nullptr || length == 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "Wrong Parameters!");
    return;
  }
  static_cast<Primitive::MAC*>(ctx)->final(output, length);
}

void Provider::freeHash(HashCtx& ctx) {
  if (ctx != nullptr) Primitive::MAC::destroy(static_cast<Primitive::MAC*>(ctx));
  ctx = nullptr;
}

std::size_t Provider::getHashLength(HashCtx ctx) {
  return ctx != nullptr ? static_cast<Primitive::MAC*>(ctx)->getLength() : 0;
}

// ---- Leaf of a chain ----

X509::CertificateHndl Provider::getCertificateLeafFromChain(
    const viz::vector<X509::CertificateHndl>& chain) {
  if (chain.empty()) return X509::CertificateHndl();
  if (chain.size() == 1) return chain[0];
  for (std::size_t candidate = 0; candidate < chain.size(); ++candidate) {
    const X509::PrincipalHndl subject = chain[candidate]->getSubject();
    bool issuedOne = false;
    // Starts at the second entry, so a self-signed certificate in front does not count as its own
    // issue. For root, intermediate, leaf, the first two each match the issuer of the next entry,
    // and the leaf is returned.
    for (std::size_t i = 1; i < chain.size() && !issuedOne; ++i) {
      const X509::PrincipalHndl issuer = chain[i]->getIssuer();
      issuedOne = subject.is_valid() && issuer.is_valid() && *subject == *issuer;
    }
    if (!issuedOne) return chain[candidate];
  }
  // Reached when each entry issued one, as with two copies of the same self-signed certificate.
  return X509::CertificateHndl();
}

}  // namespace Provider
}  // namespace Crypto
