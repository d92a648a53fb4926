/*
 * Builds the process-wide default configuration on first use and keeps the SSL contexts made from
 * it. getInstance returns the stored handle or, under the initialisation lock, has initialize
 * create, publish and fill one from the user's home directory and two environment variables. A
 * second lock guards the stored handle for short copies and swaps, and a third one, in the object,
 * guards its cached contexts. External and internal contexts are made on first request and kept
 * until reconfigure drops them.
 */
#include "Crypto/Configuration/DefaultConfiguration.hpp"

#include <unistd.h>

#include <cstdlib>
#include <new>

#include "BasisClient/IO/FileAccess/SimpleFile.hpp"
#include "BasisClient/System/Environment.hpp"
#include "Crypto/Common/Allocator.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Provider/Provider.hpp"
#include "kardo/src/krn/thr/thrtsd.h"

namespace Crypto {

namespace {

// The initialisation lock and the lock of the stored handle live in static
// storage of their own and are never destroyed, so a provider or context
// released during process exit still finds them.
template <class T>
T& immortal() {
  // Plain bytes have no destructor, so nothing is torn down at exit. There is one object for each
  // type T, so a second accessor using std::mutex here would get the same mutex as
  // configurationMutex.
  alignas(T) static unsigned char storage[sizeof(T)];
  // A local static is initialised once even when several threads arrive together, so the object is
  // constructed a single time.
  static T* const object = new (storage) T();
  return *object;
}

// Recursive, because a provider initialised inside initialize may call getInstance again on the
// thread that already holds it.
std::recursive_mutex& initLock() { return immortal<std::recursive_mutex>(); }
std::mutex& configurationMutex() { return immortal<std::mutex>(); }
ConfigurationHndl& storedHandle() { return immortal<ConfigurationHndl>(); }

// Entry and exit lines of reconfigure at level Interface.
class InterfaceTrace {
 public:
  // Keeps the pointer and not a copy, so the text must outlive the object; a string literal does.
  InterfaceTrace(const char* function, const void* object) : m_function(function) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Interface, "ENTER " << m_function);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Interface, "  this=" << object);
  }
  ~InterfaceTrace() { CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Interface, "EXIT  " << m_function); }
  InterfaceTrace(const InterfaceTrace&) = delete;
  InterfaceTrace& operator=(const InterfaceTrace&) = delete;

 private:
  const char* m_function;
};

// `out` becomes `prefix` followed by `suffix`.
void joined(viz::string& out, const char* prefix, const char* suffix) {
  // `out` is overwritten first, so neither part may point into it.
  out.assign(prefix);
  out.append(suffix);
}

// The directory of the secure store's key files: the global directory
// joined with "zyr", "security" and "qwdl" (relative without one).
void keyFilePath(viz::string& path) {
  const char* global = System::Environment::getGlobalDir();
  // A separate input string, so that joinPath does not read from the string it is writing to.
  viz::string step(path.get_allocator());
  step.assign(global != nullptr ? global : "");
  for (const char* part : {"zyr", "security", "qwdl"}) {
    if (FileAccess::joinPath(step, part, path) != 0) {
      // A failed join leaves an empty path, not the part that was built so far.
      path.clear();
      return;
    }
    step.assign(path);
  }
}

}  // namespace

// Looks the user up in the password database and does not consult HOME. The result is empty when
// no entry matches or the entry has no directory.
void homeDirectoryOfRealUser(viz::string& home) {
  home.clear();
  // The real user id, not the effective one: a set-user-id program still finds the home of the
  // user who started it.
  const uid_t uid = ::getuid();
  for (struct passwd* entry = ThrTs_getpwent(); entry != nullptr; entry = ThrTs_getpwent()) {
    if (entry->pw_uid == uid) {
      home.assign(entry->pw_dir != nullptr ? entry->pw_dir : "");
      break;
    }
  }
  ::endpwent();
}

ConfigurationHndl Configuration::getConfiguration() { return DefaultConfiguration::getInstance(); }

DefaultConfiguration::DefaultConfiguration(viz::allocator& allocator) : Configuration(allocator) {}

DefaultConfiguration::DefaultConfiguration(const DefaultConfiguration& other, viz::allocator& allocator)
    : Configuration(other, allocator) {}

DefaultConfiguration::~DefaultConfiguration() = default;

// The lock is held across the check and the creation, so two threads cannot both build a default.
// A nested call from initialize finds the handle already published and returns it instead of
// starting over.
ConfigurationHndl DefaultConfiguration::getInstance() {
  std::lock_guard<std::recursive_mutex> lock(initLock());
  ConfigurationHndl stored = getConfigurationHndl();
  if (stored.is_valid()) return stored;
  return initialize();
}

// Does not create anything: the handle is invalid until the first getInstance. The copy is made
// while the lock is held.
ConfigurationHndl DefaultConfiguration::getConfigurationHndl() {
  std::lock_guard<std::mutex> lock(configurationMutex());
  return storedHandle();
}

// Storing an invalid handle drops the default, and the next getInstance builds a new one.
void DefaultConfiguration::setConfigurationHndl(const ConfigurationHndl& configuration) {
  ConfigurationHndl old;
  {
    std::lock_guard<std::mutex> lock(configurationMutex());
    old = storedHandle();
    storedHandle() = configuration;
  }
  // `old` goes here, outside the lock: its destructor may release contexts.
}

// Runs with the initialisation lock held by getInstance. The sources are applied in order and
// later ones overwrite earlier names: home directory, ZEM_RETRIEVAL_PATH, then QORVDIR.
ConfigurationHndl DefaultConfiguration::initialize() {
  viz::allocator& allocator = Crypto::getAllocator();
  ConfigurationHndl handle;
  new (handle, allocator, sizeof(DefaultConfiguration)) DefaultConfiguration(allocator);
  // Published before it is filled: the providers initialised below ask for
  // the default again on this thread.
  setConfigurationHndl(handle);
  DefaultConfiguration& self = static_cast<DefaultConfiguration&>(*handle);

  viz::string text(allocator);
  homeDirectoryOfRealUser(text);
  if (!text.empty()) {
    // A string of its own, because `text` still holds the home directory that both names start
    // with.
    viz::string name(allocator);
    joined(name, text.c_str(), "/.ssl/key.pem");
    self.setExternalKeyStoreName(name.c_str());
    joined(name, text.c_str(), "/.ssl/trust.pem");
    self.setExternalTrustStoreName(name.c_str());
  }

  if (const char* retrieval = std::getenv("ZEM_RETRIEVAL_PATH")) {
    joined(text, retrieval, "/ssl/key.pem");
    self.setInternalKeyStoreName(text.c_str());
    joined(text, retrieval, "/ssl/trust.pem");
    self.setInternalTrustStoreName(text.c_str());
  }

  if (const char* qorvdir = std::getenv("QORVDIR")) {
    bool chosen = false;
    // The order is the preference: the first provider that exists and initialises is taken, and
    // the second is not tried after that.
    for (Provider::Type type : {Provider::TypeAmbrelcipher, Provider::TypeZemCrypto}) {
      Provider::Provider* provider = Provider::Provider::getInstance(type);
      if (provider != nullptr && provider->initialize()) {
        self.setProviderType(type);
        chosen = true;
        break;
      }
    }
    // Without a usable provider the names set above stay. Otherwise one file serves as key store
    // and trust store: with QORVDIR=/q the external side gets /q/zemcli.pse for both, the internal
    // side /q/zemsrv_internal.pse.
    if (chosen) {
      joined(text, qorvdir, "/zemcli.pse");
      self.setExternalKeyStoreName(text.c_str());
      self.setExternalTrustStoreName(text.c_str());
      joined(text, qorvdir, "/zemsrv_internal.pse");
      self.setInternalKeyStoreName(text.c_str());
      self.setInternalTrustStoreName(text.c_str());
    }
  }

  // Both sides are declared valid directly, without the pairing checks of
  // setNewExternalConfiguration, so the guarded getters work on the default.
  self.setExternalValid();
  self.setInternalValid();

  keyFilePath(text);
  self.setPathToQWDLKeyFiles(text);
  return handle;
}

// The copy belongs to the caller and is not stored as the default.
ConfigurationHndl DefaultConfiguration::copy(viz::allocator& allocator) {
  ConfigurationHndl handle;
  new (handle, allocator, sizeof(DefaultConfiguration)) DefaultConfiguration(*this, allocator);
  return handle;
}

void DefaultConfiguration::reconfigure() {
  const InterfaceTrace trace("virtual void Crypto::DefaultConfiguration::reconfigure()", this);
  cleanup();
}

// Contexts already handed out live on through their own handles; the next request makes a new one.
// The provider is called after the context lock is released.
void DefaultConfiguration::cleanup() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_contextMutex);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Resetting SSL contexts");
    m_hExternalContext.reset();
    m_hInternalContext.reset();
  }
  Provider::Provider* provider = Provider::Provider::getInstance();
  if (provider != nullptr) provider->resetFileBasedTrustStore();
}

// Creation happens under the lock, so threads asking together share one context. If createContext
// raises, the slot stays empty and the next call tries again.
SSL::ContextHndl DefaultConfiguration::getCachedContext(SSL::ContextHndl& slot, SSL::ContextType type) {
  std::lock_guard<std::recursive_mutex> lock(m_contextMutex);
  if (!slot.is_valid()) slot = createContext(type, getAllocator());
  return slot;
}

SSL::ContextHndl DefaultConfiguration::getExternalSSLContext() {
  return getCachedContext(m_hExternalContext, SSL::EXTERNAL);
}

SSL::ContextHndl DefaultConfiguration::getInternalSSLContext() {
  return getCachedContext(m_hInternalContext, SSL::INTERNAL);
}

// Not cached, unlike the other two: each call makes a new context, so cleanup has none to drop.
SSL::ContextHndl DefaultConfiguration::getSystemPKISSLContext() {
  std::lock_guard<std::recursive_mutex> lock(m_contextMutex);
  return createContext(SSL::SMART_DATA_ACCESS, getAllocator());
}

}  // namespace Crypto
