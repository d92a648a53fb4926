/*
 * Finds an OpenSSL shared library at run time, resolves its functions into pointer members of one
 * shared instance and starts the library up. getInstance creates that instance and, while it is
 * not loaded, tries again on each call; tryLoad walks the candidate names and load handles one of
 * them. A table of entries drives the resolving and covers the classic and the 3.x series, whose
 * names differ in places. s_loadLock is held while the shared instance is created or loaded and
 * while test settings change. Failures stay in the instance as texts, which throwInitError and
 * traceError report.
 */
#include "Crypto/Provider/OpenSSL.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "BasisClient/Execution/Thread.hpp"
#include "BasisClient/Synchronization/ReadWriteLock.hpp"
#include "Crypto/Common/Allocator.hpp"
#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/new.hpp"

namespace Crypto {
namespace Provider {

namespace {

// Tried in this order, and the first that loads completely wins; libssl.so.3 is therefore used
// only when no classic name works.
const char* const kDefaultNames[] = {"libssl.so.10",    "libssl.so.0.9.8", "libssl.so.1.0.1", "libssl.so.1.0.0",
                                     "libssl.so.0.9.9", "libssl.so.0.9.7", "libssl.so.3"};
const char kFallbackName[] = "libssl.so";
const char kCannotLoad[] = "Cannot load libssl.so.0.9.8 or libssl.so.*.*.* or libssl.so";

// One function to resolve. v3Required counts only when v3Name is set: with a null v3Name the
// classic name is looked up in the 3.x series too, and its absence fails the load.
struct EntryInfo {
  const char* name;
  const char* v3Name;  // nullptr: same name; "": no counterpart in the 3.x series
  bool v3Required;
};

#define CRYPTO_OPENSSL_INFO(RET, NAME, PARAMS, V3, REQ) {#NAME, V3, REQ},
// The order must match the declaration order of the pointer members, as slotOf finds a member by
// its index here. An entry moved on one side only would put addresses into the wrong pointers.
const EntryInfo kEntries[] = {CRYPTO_OPENSSL_SSL_FUNCTIONS(CRYPTO_OPENSSL_INFO)
                                  CRYPTO_OPENSSL_EAY_FUNCTIONS(CRYPTO_OPENSSL_INFO)
                                      CRYPTO_OPENSSL_EXTRA_FUNCTIONS(CRYPTO_OPENSSL_INFO)};
#undef CRYPTO_OPENSSL_INFO

// Comparing this pointer with kDefaultNames is how tryLoad recognises the built-in names.
const char* const* g_names = kDefaultNames;
std::size_t g_nameCount = sizeof kDefaultNames / sizeof kDefaultNames[0];
// For tests: load treats the entry with this name as missing. Empty turns it off.
std::string g_missingSymbol;
std::string g_directory;  // tests only: where the built-in names are searched

// A built-in name as it is opened: in the test directory when one is set.
std::string located(const char* name) { return g_directory.empty() ? name : g_directory + "/" + name; }

// The entries in table order, as untyped slots of the instance.
void** slotOf(OpenSSL& lib, std::size_t index) {
  static_assert(sizeof(void*) == sizeof(void (*)()), "function pointers fit a data pointer");
  // SSL_library_init is slot 0 and each index is one pointer further, so the function pointers
  // must be declared one after another with no other member between them.
  return reinterpret_cast<void**>(&lib.SSL_library_init) + index;
}

// The 3.x series exports a version symbol the classic series lack.
bool isSeries3(void* handle) { return dlsym(handle, "OPENSSL_init_ssl") != nullptr; }

}  // namespace

const std::size_t OpenSSL::kEntryCount = sizeof kEntries / sizeof kEntries[0];
// Entries below this index are looked up through m_hSSL, the rest through m_hEAY. load sets both
// to the same handle, as dlsym also searches the libraries that libssl depends on.
const std::size_t OpenSSL::kSSLEntryCount = 44;

// Null until initialize has run. An instance whose load failed stays here, which keeps its error
// texts readable.
OpenSSL* OpenSSL::s_pCryptoLib = nullptr;
std::mutex OpenSSL::s_loadLock;

OpenSSL::OpenSSL(viz::allocator& allocator)
    : m_hSSL(nullptr),
      m_hEAY(nullptr),
      m_IsInitialized(false),
      m_Allocator(allocator),
      m_SSLLibName(nullptr),
      m_EAYLibName(nullptr),
      m_LoadError(nullptr),
      m_DlError(nullptr),
      m_DlErrorText(allocator),
      m_CryptoLocks(allocator) {
  // The function pointers are not in the initializer list and would hold garbage until a load.
  clearTable();
}

void OpenSSL::clearTable() {
  for (std::size_t i = 0; i < kEntryCount; ++i) *slotOf(*this, i) = nullptr;
}

// getInstance calls this with s_loadLock held. The result of tryLoad is not passed on; a caller
// learns it from isInitialized.
void OpenSSL::initialize() {
  viz::allocator& allocator = Crypto::getAllocator();
  void* memory = allocator.allocate(sizeof(OpenSSL));
  s_pCryptoLib = new (memory) OpenSSL(allocator);
  s_pCryptoLib->tryLoad();
}

// The returned instance may be unloaded, with its function pointers null, so callers must check
// before using them. After a failure, each further call goes through all the names again.
OpenSSL& OpenSSL::getInstance() {
  std::lock_guard<std::mutex> lock(s_loadLock);
  if (s_pCryptoLib == nullptr) {
    initialize();
  } else if (!s_pCryptoLib->m_IsInitialized) {
    s_pCryptoLib->tryLoad();
  }
  return *s_pCryptoLib;
}

// Never starts a load itself, but waits for one in progress because it takes the same lock.
bool OpenSSL::isInitialized() {
  std::lock_guard<std::mutex> lock(s_loadLock);
  return s_pCryptoLib != nullptr && s_pCryptoLib->m_IsInitialized;
}

// Null when there is no instance or no recorded failure. The text belongs to the instance and is
// reset by the next load attempt.
const char* OpenSSL::getLoadError() { return s_pCryptoLib == nullptr ? nullptr : s_pCryptoLib->m_LoadError; }
const char* OpenSSL::getDlError() { return s_pCryptoLib == nullptr ? nullptr : s_pCryptoLib->m_DlError; }

// True only when this very call loaded the library: an instance already loaded gives false. After
// a complete failure the error texts describe the last name tried.
bool OpenSSL::tryLoad() {
  if (m_IsInitialized) return false;
  const bool builtIn = g_names == kDefaultNames;
  for (std::size_t i = 0; i < g_nameCount; ++i) {
    const std::string name = builtIn ? located(g_names[i]) : std::string(g_names[i]);
    const bool ok = load(name.c_str(), nullptr);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info,
                 "Tried to load OpenSSL from: " << name.c_str() << " (" << (ok ? 1 : 0) << ")");
    if (ok) return true;
  }
  // Names set by a test are the whole list; falling back could pick up the system's library and
  // hide the failure the test wants.
  if (!builtIn) return false;
  const std::string fallback = located(kFallbackName);
  // A null name makes load use kFallbackName and leaves the search to the system; with a test
  // directory the full path is passed.
  const bool ok = load(g_directory.empty() ? nullptr : fallback.c_str(), nullptr);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info,
               "Tried to load OpenSSL from: " << fallback.c_str() << " (" << (ok ? 1 : 0) << ")");
  return ok;
}

bool OpenSSL::load(const char* sslLibName, const char* /*eayLibName*/) {
  if (m_IsInitialized) return true;
  // Clears what a failed attempt left behind, such as an open handle, the name copy and some
  // filled slots.
  uninitialize();
  const char* name = sslLibName == nullptr ? kFallbackName : sslLibName;
  const std::size_t length = std::strlen(name);
  auto* copy = static_cast<char*>(m_Allocator.allocateNoThrow(length + 1));
  if (copy == nullptr) {
    m_LoadError = "Out of memory";
    return false;
  }
  std::memcpy(copy, name, length + 1);
  m_SSLLibName = copy;
  // Both names share one allocation, so uninitialize must free it only once.
  m_EAYLibName = copy;

  // RTLD_NOW binds the library's own symbols at once, so a broken dependency fails here and not in
  // the middle of a later call.
  m_hSSL = dlopen(name, RTLD_NOW);
  m_hEAY = m_hSSL;
  if (m_hSSL == nullptr) {
    m_LoadError = kCannotLoad;
    const char* text = dlerror();
    // Copied because dlerror's text lasts only until the next dl call; the null check is needed as
    // a string cannot be built from null.
    m_DlErrorText = text != nullptr ? text : "";
    m_DlError = m_DlErrorText.c_str();
    return false;
  }
  m_LoadError = nullptr;
  m_DlError = nullptr;

  const bool series3 = isSeries3(m_hSSL);
  bool ok = true;
  for (std::size_t i = 0; i < kEntryCount && ok; ++i) {
    const EntryInfo& entry = kEntries[i];
    const char* symbol = entry.name;
    if (series3 && entry.v3Name != nullptr) {
      if (!entry.v3Required) continue;  // no counterpart: stays null
      symbol = entry.v3Name;
    }
    // Compared with the classic name, even when a 3.x library is being resolved under another one.
    if (!g_missingSymbol.empty() && g_missingSymbol == entry.name) {
      ok = false;
    } else {
      *slotOf(*this, i) = getProcAddress(i < kSSLEntryCount ? m_hSSL : m_hEAY, symbol, ok);
    }
    if (!ok) {
      m_LoadError = "Unresolved symbol";
      // Slots before i keep their addresses and the handle stays open until the next load calls
      // uninitialize.
      for (std::size_t j = i; j < kEntryCount; ++j) *slotOf(*this, j) = nullptr;
      return false;
    }
  }

  if (series3) {
    // OPENSSL_init_ssl(0, NULL) loads the error strings and algorithms.
    SSL_library_init(0, nullptr);
  } else {
    // The member has the 3.x signature with two arguments, while the classic function takes none,
    // so the pointer is cast back to the real type before the call.
    reinterpret_cast<int (*)()>(reinterpret_cast<void*>(SSL_library_init))();
    reinterpret_cast<void (*)()>(reinterpret_cast<void*>(SSL_load_error_strings))();
  }
  // Called for both series, so this entry has to resolve in both; a slot left null would crash
  // here.
  PKCS12_PBE_add();
  if (!series3) {
    // The classic series leave locking to their user: one lock per index,
    // made once, as a loaded instance is never loaded again.
    const int count = CRYPTO_num_locks();
    // Starts after the locks already made. If memory ran out at index 10, the next attempt
    // continues with 10, because uninitialize keeps the list.
    for (int i = static_cast<int>(m_CryptoLocks.size()); i < count; ++i) {
      void* memory = m_Allocator.allocateNoThrow(sizeof(Synchronization::ReadWriteLock));
      if (memory == nullptr) {
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "Out of memory while creating OpenSSL Crypto lock");
        return false;
      }
      // Declared outside the try block so that the handler can tell the two failures apart: null
      // means the constructor threw, otherwise push_back did and the finished lock must be
      // destroyed first. The memory is returned in both cases.
      Synchronization::ReadWriteLock* lock = nullptr;
      try {
        lock = new (memory) Synchronization::ReadWriteLock(Synchronization::ReadWriteLock::StatsNone);
        m_CryptoLocks.push_back(lock);
      } catch (viz::bad_alloc& e) {
        e.mark_processed();
        if (lock != nullptr) lock->~ReadWriteLock();
        m_Allocator.deallocate(memory);
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "Out of memory while creating OpenSSL Crypto lock");
        return false;
      }
    }
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug,
                 "Created " << count << " read-write locks for OpenSSL Crypto library");
    // Installed only once there is a lock for every index the library may pass.
    CRYPTO_set_locking_callback(&openssl_crypto_locking_callback);
    CRYPTO_set_id_callback(&openssl_crypto_id_callback);
  }
  // Set last, because the locking callback, getVersion and getErrorDescription do nothing useful
  // until it is true.
  m_IsInitialized = true;
  return true;
}

// Clears ok on failure but never sets it, so the caller must start with true.
void* OpenSSL::getProcAddress(void* handle, const char* name, bool& ok) {
  void* address = dlsym(handle, name);
  if (address == nullptr) ok = false;
  return address;
}

bool OpenSSL::uninitialize() {
  // Has to run before dlclose, since the function lives in the library. The pointer may be null
  // after a load that stopped before resolving it.
  if (m_hSSL != nullptr && EVP_PBE_cleanup != nullptr) EVP_PBE_cleanup();
  if (m_SSLLibName != nullptr) m_Allocator.deallocate(m_SSLLibName);
  m_SSLLibName = nullptr;
  m_EAYLibName = nullptr;
  if (m_hSSL != nullptr) dlclose(m_hSSL);
  m_hSSL = nullptr;
  m_hEAY = nullptr;
  // After dlclose the old addresses may point into unmapped code.
  clearTable();
  m_LoadError = nullptr;
  m_DlError = nullptr;
  m_IsInitialized = false;
  return true;
}

const char* OpenSSL::getVersion() { return m_IsInitialized ? SSLeay_version(0) : nullptr; }

namespace {
// The caller owns the copy and returns it to the same allocator. "libssl.so" takes 10 bytes, the
// terminator included.
char* copyName(const char* name, viz::allocator& allocator) {
  if (name == nullptr) return nullptr;
  const std::size_t length = std::strlen(name) + 1;
  auto* copy = static_cast<char*>(allocator.allocate(length));
  std::memcpy(copy, name, length);
  return copy;
}
}  // namespace

char* OpenSSL::getSSLLibName(viz::allocator& allocator) { return copyName(m_SSLLibName, allocator); }
char* OpenSSL::getEAYLibName(viz::allocator& allocator) { return copyName(m_EAYLibName, allocator); }

// Empties the calling thread's OpenSSL error queue, one line of text per entry, and returns the
// oldest code. Zero means an empty queue or a library that is not loaded. A line looks like "error
// code: 42, file:a.c, line:7 - reason".
unsigned long OpenSSL::getErrorDescription(viz::string& out) {
  out.clear();
  if (!m_IsInitialized) return 0;
  unsigned long first = 0;
  for (;;) {
    const char* file = nullptr;
    int line = 0;
    const char* data = nullptr;
    int flags = 0;
    const unsigned long code = ERR_get_error_line_data(&file, &line, &data, &flags);
    if (code == 0) break;
    if (first == 0) first = code;
    char text[256];
    const char* description = data;
    // Bit 2 of the flags marks data as readable text. Without it the description is made from the
    // code.
    if (data == nullptr || (flags & 2) == 0) {
      ERR_error_string_n(code, text, sizeof text);
      description = text;
    }
    char number[64];
    std::snprintf(number, sizeof number, "%lu", code);
    char lineText[32];
    std::snprintf(lineText, sizeof lineText, "%d", line);
    out.append("error code: ").append(number).append(", file:").append(file != nullptr ? file : "");
    out.append(", line:").append(lineText).append(" - ").append(description).append("\n");
  }
  return first;
}

void OpenSSL::throwInitError() {
  if (m_LoadError != nullptr) {
    std::string text = m_LoadError;
    // Only a failed dlopen sets m_DlError, so an unresolved symbol is reported without the
    // bracketed part.
    if (m_DlError != nullptr) text.append(" [").append(m_DlError).append("]");
    throwError(__FILE__, __LINE__, Crypto__ErrorOpenSSLNotAvailable(), text.c_str());
  }
  // Reached when no text was recorded, for instance when memory for the locks ran out.
  throwError(__FILE__, __LINE__, Crypto__ErrorOpenSSLNotAvailableGeneric(), nullptr);
}

void OpenSSL::traceError() {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning,
               "Loading of OpenSSL failed! (" << (m_LoadError != nullptr ? m_LoadError : "")
                                              << (m_DlError != nullptr ? " [" : "")
                                              << (m_DlError != nullptr ? m_DlError : "")
                                              << (m_DlError != nullptr ? "]" : "") << ")");
}

// The array is not copied and must outlive its use. The names matter only for later attempts: an
// instance already loaded stays as it is. Null brings the built-in list back.
void OpenSSL::setLibraryNamesForTest(const char* const* names, std::size_t count) {
  std::lock_guard<std::mutex> lock(s_loadLock);
  if (names == nullptr) {
    g_names = kDefaultNames;
    g_nameCount = sizeof kDefaultNames / sizeof kDefaultNames[0];
  } else {
    g_names = names;
    g_nameCount = count;
  }
}

// Null or an empty text restores the normal search. Otherwise the names get a path, and dlopen
// opens a name with a slash directly instead of searching.
void OpenSSL::setLibraryDirectoryForTest(const char* directory) {
  std::lock_guard<std::mutex> lock(s_loadLock);
  g_directory = directory != nullptr ? directory : "";
}

// Bit 1 of mode means lock, and its absence unlock; 8 stands for write and 4 for read. So 9 locks
// exclusively, 5 locks shared, and 10 and 6 release these again. Indexes without a lock are
// ignored.
void OpenSSL::crypto_locking_callback(int mode, int n, const char* /*file*/, int /*line*/) {
  if (!m_IsInitialized || n < 0 || static_cast<std::size_t>(n) >= m_CryptoLocks.size()) return;
  Synchronization::ReadWriteLock& lock = *m_CryptoLocks[static_cast<std::size_t>(n)];
  const bool write = (mode & 8) != 0;
  const bool read = (mode & 4) != 0;
  if ((mode & 1) != 0) {
    if (write) {
      lock.lockExclusive();
    } else if (read) {
      lock.lockShared(1);
    }
  } else if (write) {
    lock.unlockExclusive();
  } else if (read) {
    lock.unlockShared(1);
  }
}

void openssl_crypto_locking_callback(int mode, int n, const char* file, int line) {
  // No getInstance here: the library calls back from inside calls made
  // under the load lock.
  if (OpenSSL::s_pCryptoLib != nullptr) OpenSSL::s_pCryptoLib->crypto_locking_callback(mode, n, file, line);
}

// The classic series use this number to tell threads apart, so it must differ between running
// threads.
unsigned long openssl_crypto_id_callback() {
  return static_cast<unsigned long>(Execution::Thread::getCurrentThreadID());
}

void OpenSSL::setMissingSymbolForTest(const char* name) {
  std::lock_guard<std::mutex> lock(s_loadLock);
  g_missingSymbol = name != nullptr ? name : "";
}

void OpenSSL::probeLoadForTest(const char* fileName, viz::string& version) {
  std::lock_guard<std::mutex> lock(s_loadLock);
  // A separate instance on the stack, so s_pCryptoLib keeps its own handle and table. The lock is
  // still needed because load reads the test settings.
  OpenSSL probe(Crypto::getAllocator());
  // The probe must not run the library's global cleanup under the shared
  // instance: it only closes its own handle.
  struct Close {
    OpenSSL& lib;
    // Runs before probe is destroyed, as close is declared after it, and also when throwInitError
    // leaves the function by an exception.
    ~Close() {
      if (lib.m_SSLLibName != nullptr) lib.m_Allocator.deallocate(lib.m_SSLLibName);
      if (lib.m_hSSL != nullptr) dlclose(lib.m_hSSL);
    }
  } close{probe};
  if (!probe.load(fileName, nullptr)) probe.throwInitError();
  // Read while the library is still open, because the version text lies inside it.
  version = probe.getVersion();
}

}  // namespace Provider
}  // namespace Crypto
