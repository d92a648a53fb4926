/*
 * Binds the closed library at run time: names generated from the function and data lists are
 * looked up with dlsym and stored in the object's matching pointer members. getInstance answers
 * without a lock once the library is loaded; otherwise it takes the load lock and creates the
 * object or retries through tryload, which calls load for one or two file names. load sets the
 * initialized flag last, so whoever sees it set may read the table without locking. A failed load
 * undoes itself through uninitialize and leaves its reason in m_ErrorText, which throwInitError
 * reports.
 */
#include "Crypto/Provider/ZemCryptoLib.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "Crypto/Common/Allocator.hpp"
#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Provider/AmbrelcipherLib.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

namespace Crypto {
namespace Provider {

namespace {

// It has no slash, so dlopen looks for it along the dynamic loader's search path; a name with a
// slash is opened as a path.
const char kDefaultLibraryName[] = "vazedizuruzo.so";
// Listed in the table but never bound: the client installs no handshake
// callback.
const char kNeverBound[] = "SSL_set_handshake_callback";

// Empty selects kDefaultLibraryName. tryload reads it on each attempt, so a new name takes effect
// at the next retry.
std::string g_libraryNameForTest;

// Creation and every retry of the load. Never destroyed, so a load during
// process exit still finds it.
std::mutex& loadMutex() {
  // Placement new into static storage registers no destructor for process exit, as a plain static
  // mutex would. The static pointer's initialization is thread-safe, so the mutex is constructed
  // once.
  alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
  static std::mutex* const mutex = new (storage) std::mutex();
  return *mutex;
}

// The same list declares the members in the class, so the name at index i here belongs to the i-th
// function pointer there.
#define CRYPTO_ZEMCRYPTO_NAME(RET, NAME, PARAMS) #NAME,
const char* const kFunctions[] = {ZEMCRYPTO_FUNCTIONS(CRYPTO_ZEMCRYPTO_NAME)};
#undef CRYPTO_ZEMCRYPTO_NAME
const std::size_t kFunctionCount = sizeof kFunctions / sizeof kFunctions[0];
static_assert(sizeof kFunctions / sizeof kFunctions[0] == 173, "the older interface has 173 functions");

#define CRYPTO_ZEMCRYPTO_DATA_NAME(TYPE, NAME) #NAME,
const char* const kDataObjects[] = {ZEMCRYPTO_DATA_OBJECTS(CRYPTO_ZEMCRYPTO_DATA_NAME)};
#undef CRYPTO_ZEMCRYPTO_DATA_NAME
const std::size_t kDataObjectCount = sizeof kDataObjects / sizeof kDataObjects[0];

}  // namespace

// Null until initialize publishes the object; release and acquire let readers without the lock see
// it fully constructed.
std::atomic<ZemCryptoLib*> ZemCryptoLib::s_pCryptoLib{nullptr};

// The function table's and the data table's slots in declared order.
static void** functionSlot(ZemCryptoLib& lib, std::size_t index) {
  // Treats the members as one run of equal-sized pointers: index 0 is af_create, index 2 the third
  // function listed. That needs af_create to stay first in its list, desCBCAlgId first in the data
  // list, and no other member between the entries of either; otherwise names and slots no longer
  // match.
  static_assert(sizeof(void*) == sizeof(void (*)()), "function pointers fit a data pointer");
  return reinterpret_cast<void**>(&lib.af_create) + index;
}
static void** dataSlot(ZemCryptoLib& lib, std::size_t index) {
  return reinterpret_cast<void**>(&lib.desCBCAlgId) + index;
}

// The short names are references to pointer members, so binding them before those members have
// values is fine, and they follow each later load or clearing: aes256CBC reads whatever
// aes256CBCAlgId holds now.
ZemCryptoLib::ZemCryptoLib(viz::allocator& allocator)
    : desCBC(desCBCAlgId),
      desCBC3(desCBC3AlgId),
      aes128CBC(aes128CBCAlgId),
      aes192CBC(aes192CBCAlgId),
      aes256CBC(aes256CBCAlgId),
      rsa(rsaAlgId),
      SKnew(SKnew_ObjId),
      DecSKnew(DecSKnew_ObjId),
      m_hLib(nullptr),
      m_IsInitialized(false),
      m_Allocator(allocator),
      m_LibraryName(allocator),
      m_QorvdirName(allocator),
      m_ErrorText(allocator),
      m_pVersionInfo(nullptr) {
  clearTable();
}

void ZemCryptoLib::clearTable() {
  for (std::size_t i = 0; i < kFunctionCount; ++i) *functionSlot(*this, i) = nullptr;
  for (std::size_t i = 0; i < kDataObjectCount; ++i) *dataSlot(*this, i) = nullptr;
  // The start-up pointers stand outside both lists, so the loops miss them; a new one has to be
  // added here by hand.
  zemcr_get_version = nullptr;
  zemcr_init = nullptr;
  zemcr_done = nullptr;
  zemcr_config = nullptr;
  zemcr_set_qorvdir = nullptr;
}

// The caller holds the load lock.
ZemCryptoLib* ZemCryptoLib::initialize() {
  viz::allocator& allocator = Crypto::getAllocator();
  void* memory = allocator.allocate(sizeof(ZemCryptoLib));
  auto* lib = new (memory) ZemCryptoLib(allocator);
  // Published before the load is tried, so a failed attempt still leaves an object that carries
  // the error text and can be retried. Threads that find it unloaded wait at the lock in
  // getInstance.
  s_pCryptoLib.store(lib, std::memory_order_release);
  lib->tryload();
  return lib;
}

ZemCryptoLib* ZemCryptoLib::getInstance() {
  ZemCryptoLib* lib = s_pCryptoLib.load(std::memory_order_acquire);
  if (lib != nullptr && lib->isInitialized()) return lib;
  std::lock_guard<std::mutex> lock(loadMutex());
  // Read again under the lock, since another thread may have created the object while this one
  // waited. If that thread also loaded it, tryload returns true at once.
  lib = s_pCryptoLib.load(std::memory_order_acquire);
  if (lib == nullptr) return initialize();
  if (!lib->tryload() && !lib->m_ErrorText.empty()) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, lib->m_ErrorText.c_str());
  }
  return lib;
}

void ZemCryptoLib::throwInitError() {
  ZemCryptoLib* lib = s_pCryptoLib.load(std::memory_order_acquire);
  const char* text = "not initialized";
  // An existing object can lack a text: a successful load clears it, so after a later uninitialize
  // the message is "unknown error".
  if (lib != nullptr) text = lib->m_ErrorText.empty() ? "unknown error" : lib->m_ErrorText.c_str();
  throwError(__FILE__, __LINE__, Crypto__ErrorZemCryptoLibNotAvailable(), text);
}

// Makes no attempt to load, unlike getInstance, so some getInstance call must have succeeded
// before.
ZemCryptoLib& ZemCryptoLib::getLoaded() {
  ZemCryptoLib* lib = s_pCryptoLib.load(std::memory_order_acquire);
  if (lib == nullptr || !lib->isInitialized()) throwInitError();
  return *lib;
}

static const char* orNull(const viz::string& s) { return s.empty() ? nullptr : s.c_str(); }

const char* ZemCryptoLib::getLibraryName() const { return orNull(m_LibraryName); }
const char* ZemCryptoLib::getQorvdirName() const { return orNull(m_QorvdirName); }
const char* ZemCryptoLib::getErrorText() const { return orNull(m_ErrorText); }
const char* ZemCryptoLib::getVersion() const {
  // The record came from the library, so it is read only while the library is open.
  return isInitialized() && m_pVersionInfo != nullptr ? m_pVersionInfo->printable_version : nullptr;
}

void ZemCryptoLib::setLibraryNameForTest(const char* name) { g_libraryNameForTest = name != nullptr ? name : ""; }

// Returns false so that load can record, trace and leave in one statement.
bool ZemCryptoLib::failed(const char* text) {
  m_ErrorText.assign(text);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, text);
  return false;
}

// First tries the plain name, then the path in the installation. If no such path can be built, the
// error text of the first try stands; if the second try fails too, its text replaces the first.
// Without QORVDIR, load gives up before opening anything, so a second try is pointless.
bool ZemCryptoLib::tryload() {
  if (isInitialized()) return true;
  const char* name = g_libraryNameForTest.empty() ? kDefaultLibraryName : g_libraryNameForTest.c_str();
  if (load(name, nullptr)) return true;
  if (std::getenv("QORVDIR") == nullptr) return false;  // nowhere would do
  viz::string path(m_Allocator);
  if (!installationLibraryPath(kDefaultLibraryName, path)) return false;
  return load(path.c_str(), nullptr);
}

bool ZemCryptoLib::load(const char* libraryName, const char* qorvdirName) {
  if (isInitialized()) return true;
  m_pVersionInfo = nullptr;
  m_QorvdirName.clear();
  const char* qorvdir = qorvdirName != nullptr ? qorvdirName : std::getenv("QORVDIR");
  // Only an unset variable fails. An empty value is accepted, and getQorvdirName then answers
  // null.
  if (qorvdir == nullptr) return failed("QORVDIR unknown or default QORVDIR not found in environment");
  m_QorvdirName.assign(qorvdir);
  m_LibraryName.assign(libraryName != nullptr ? libraryName : kDefaultLibraryName);

  // RTLD_NOW makes unresolved references inside the library fail here and not in some later call;
  // RTLD_LOCAL keeps its symbols from being used to resolve those of libraries loaded afterwards.
  m_hLib = dlopen(m_LibraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_hLib == nullptr) {
    // Kept in a variable because reading dlerror also clears it; a second call would give null.
    const char* dl = dlerror();
    std::string text = std::string("Cannot load ZemCryptoLib ") + m_LibraryName.c_str();
    if (dl != nullptr) text.append(": ").append(dl);
    return failed(text.c_str());
  }

  const char* missing = nullptr;
  // Remembers only the first miss and carries on, so the lookup order decides which name is
  // reported: the start-up functions come before the table, and functions before data objects.
  const auto resolve = [&](const char* symbol) -> void* {
    void* address = dlsym(m_hLib, symbol);
    if (address == nullptr && missing == nullptr) missing = symbol;
    return address;
  };
  zemcr_get_version = reinterpret_cast<decltype(zemcr_get_version)>(resolve("zemcr_get_version"));
  zemcr_init = reinterpret_cast<decltype(zemcr_init)>(resolve("zemcr_init"));
  zemcr_done = reinterpret_cast<decltype(zemcr_done)>(resolve("zemcr_done"));
  zemcr_set_qorvdir = reinterpret_cast<decltype(zemcr_set_qorvdir)>(resolve("zemcr_set_qorvdir"));
  // Looked up without resolve because it is optional: when absent, the load goes on and the
  // directory isn't handed over.
  zemcr_config = reinterpret_cast<decltype(zemcr_config)>(dlsym(m_hLib, "zemcr_config"));
  for (std::size_t i = 0; i < kFunctionCount; ++i) {
    if (std::strcmp(kFunctions[i], kNeverBound) != 0) *functionSlot(*this, i) = resolve(kFunctions[i]);
  }
  for (std::size_t i = 0; i < kDataObjectCount; ++i) *dataSlot(*this, i) = resolve(kDataObjects[i]);

  std::string text;
  // Each step runs only if the ones before it succeeded, so no library function is called while a
  // symbol is missing, and the version is asked for only after zemcr_init returned 0. An empty
  // text at the end means success.
  if (missing != nullptr) {
    text = std::string("Cannot load ZemCryptoLib ") + m_LibraryName.c_str() + ": " + missing + " not found";
  } else if (zemcr_init() != 0 || zemcr_get_version(&m_pVersionInfo) != 0 || m_pVersionInfo == nullptr) {
    m_pVersionInfo = nullptr;
    text = "Error during ZemCryptoLib initialization!";
  } else if (zemcr_config != nullptr && zemcr_set_qorvdir(m_QorvdirName.c_str()) != 0) {
    text = std::string("Cannot set QORVDIR ") + m_QorvdirName.c_str() + " in ZemCryptoLib";
  } else if (SSL_API_startup() != 1) {
    text = std::string("Cannot initialize ZemCryptoLib ") + m_LibraryName.c_str() + ": SSL startup failed";
  }
  if (!text.empty()) {
    // Closes the library and empties the table, so the next attempt starts afresh. The message is
    // a local string and outlives the library.
    uninitialize();
    return failed(text.c_str());
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info,
               "Using ZemCryptoLib Version ("
                   << (m_pVersionInfo->printable_version != nullptr ? m_pVersionInfo->printable_version : "") << ")");
  m_ErrorText.clear();
  // Must stay last: the release store pairs with the acquire in isInitialized, so a thread that
  // sees true also sees the complete table and version record.
  m_IsInitialized.store(true, std::memory_order_release);
  return true;
}

bool ZemCryptoLib::uninitialize() {
  // Lowered first, so that new callers stop using the table before it goes. Calls already under
  // way aren't waited for; the caller must make sure there are none. zemcr_done has to precede
  // dlclose, since its code lies in the library. Both are guarded, so an object that never loaded
  // passes through unharmed.
  m_IsInitialized.store(false, std::memory_order_release);
  if (zemcr_done != nullptr) zemcr_done();
  if (m_hLib != nullptr) dlclose(m_hLib);
  m_hLib = nullptr;
  clearTable();
  m_pVersionInfo = nullptr;
  return true;
}

void ZemCryptoLib::getLastErrorText(viz::string& out) {
  out.assign("Unknown error");
  // Covers an unloaded library, whose pointer is null, as well as an error number of 0; both keep
  // the default text.
  if (aux_last_error == nullptr || aux_last_error() == 0) return;
  char* text = aux_sprint_error(nullptr, nullptr, 3);
  try {
    // The library allocated this text and must free it, so a throwing assign is caught just long
    // enough to do that. In that case the error state is kept; it is cleared only after a
    // successful copy. A null text gives an empty string, not "Unknown error".
    out.assign(text != nullptr ? text : "");
  } catch (...) {
    aux_free_String(&text);
    throw;
  }
  aux_free_String(&text);
  aux_free_error();
}

}  // namespace Provider
}  // namespace Crypto
