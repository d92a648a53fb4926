/*
 * Loads a crypto library with dlopen, fills a table of function pointers by dlsym and keeps both
 * in one object per process. getInstance runs tryload under initMutex; tryload calls load with the
 * plain file name and, if that fails, with a path built from the environment. load follows a fixed
 * order: QORVDIR, dlopen, the FIPS wish, zemcr_init, the version check, the second group of
 * entries, the QORVDIR handover, TLS start and the trace callback. m_IsInitialized is set last and
 * guards the table, so a reader must see it true before using a pointer. The reason for a failed
 * load stays in m_ErrorText, from which throwInitError builds its exception.
 */
#include "Crypto/Provider/AmbrelcipherLib.hpp"

#include <dirent.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "BasisClient/IO/FileAccess/SimpleFile.hpp"
#include "Crypto/Common/Allocator.hpp"
#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

namespace Crypto {
namespace Provider {

namespace {

const char kDefaultLibraryName[] = "vazedizuruzo.so";
const char kProduct[] = "AmbrelcipherLib";
const std::size_t kProductCompared = 12;  // "Ambrelcipher"
const char kFipsActive[] = "FIPS_140_2_CRYPTO_KERNEL_ACTIVE";
const char kFipsVersion[] = "FIPS_140_2_CRYPTO_KERNEL_VERSION";

// Read by tryload; while it is empty, kDefaultLibraryName is used.
std::string g_libraryNameForTest;

// "Crypto/Ambrelcipher_init": creation and every retry of the load. Never
// destroyed, so a load during process exit still finds it.
std::mutex& initMutex() {
  alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
  // Placement new into static storage registers no destructor for process exit, and the static
  // pointer makes racing first calls construct the mutex only once.
  static std::mutex* const mutex = new (storage) std::mutex();
  return *mutex;
}

struct EntryName {
  const char* name;
};

// Expands the same list that declares the pointers in the class, so index i here and slot i in the
// object belong to the same symbol.
#define CRYPTO_AMBRELCIPHER_NAME(RET, NAME, PARAMS) {#NAME},
const EntryName kEntries[] = {AMBRELCIPHER_FUNCTIONS(CRYPTO_AMBRELCIPHER_NAME)};
#undef CRYPTO_AMBRELCIPHER_NAME
const std::size_t kEntryCount = sizeof kEntries / sizeof kEntries[0];
// Stops the build when the list gains or loses an entry without this count being adjusted.
static_assert(sizeof kEntries / sizeof kEntries[0] == 109, "the library's table has 109 entries");

// Entries resolved before the second group, each in its own step.
bool isEarlyEntry(const char* name) {
  static const char* const kEarly[] = {"zemcr_get_version",         "zemcr_init",
                                       "zemcr_done",                "zemcr_config",
                                       "zemcr_set_property_int",    "zemcr_get_property_int",
                                       "zemcr_set_property_string", "zemcr_get_property_string"};
  for (const char* e : kEarly) {
    if (std::strcmp(e, name) == 0) return true;
  }
  return false;
}

}  // namespace

std::atomic<AmbrelcipherLib*> AmbrelcipherLib::s_pCryptoLib{nullptr};

// The table's slots in declared order, as untyped pointers.
static void** slotOf(AmbrelcipherLib& lib, std::size_t index) {
  static_assert(sizeof(void*) == sizeof(void (*)()), "function pointers fit a data pointer");
  return reinterpret_cast<void**>(&lib.zemcr_get_version) + index;
}

// Answers kEntryCount for an unknown name, which makes a loop starting at the result run zero
// times.
static std::size_t indexOf(const char* name) {
  for (std::size_t i = 0; i < kEntryCount; ++i) {
    if (std::strcmp(kEntries[i].name, name) == 0) return i;
  }
  return kEntryCount;
}

// Builds the path one join at a time. After a false answer `path` may hold a partly built value,
// so the caller must not use it.
bool installationLibraryPath(const char* fileName, viz::string& path) {
  const char* installation = std::getenv("TESK_INSTALLATION_PATH");
  const char* sid = std::getenv("SID");
  const char* instance = std::getenv("INSTANCE_NUMBER");
  if (installation == nullptr || sid == nullptr || instance == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "not all environments variables are set for installer bypass");
    return false;
  }
  try {
    viz::allocator& allocator = path.get_allocator();
    viz::string step(allocator), instanceDir(allocator);
    instanceDir.assign("ZYR");
    // The number is appended as it stands in the environment: "00" gives ZYR00 and "7" gives ZYR7.
    instanceDir.append(instance);
    bool joined = FileAccess::joinPath(installation, sid, path) == 0;
    // Each result is copied to `step`, so that joinPath never reads its input from the string it
    // writes to. Once a join fails, the && skips the remaining ones.
    step.assign(path);
    joined = joined && FileAccess::joinPath(step, instanceDir, path) == 0;
    step.assign(path);
    joined = joined && FileAccess::joinPath(step, "exe", path) == 0;
    step.assign(path);
    joined = joined && FileAccess::joinPath(step, fileName, path) == 0;
    if (!joined) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "cannot load AMBC via installer bypass");
      return false;
    }
  } catch (viz::exception& e) {
    e.mark_processed();
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "cannot load AMBC via installer bypass");
    return false;
  }
  return true;
}

void* getProcAddress(void* handle, const char* name, bool& ok) {
  void* address = dlsym(handle, name);
  if (address == nullptr) {
    ok = false;
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Function " << name << " not found!");
  }
  // `ok` is shared by a series of calls: after one miss, later symbols come back as null even when
  // they exist, though their own misses are still traced.
  return ok ? address : nullptr;
}

AmbrelcipherLib::AmbrelcipherLib(viz::allocator& allocator)
    : cryptolib_f_list(nullptr),
      m_hLib(nullptr),
      m_IsInitialized(false),
      m_Allocator(allocator),
      m_LibraryName(allocator),
      m_FipsVersion(allocator),
      m_QorvdirName(allocator),
      m_ErrorText(allocator),
      m_pVersionInfo(nullptr) {
  // The pointers of the table have no initializer of their own, and the null checks elsewhere
  // depend on this.
  clearTable();
}

void AmbrelcipherLib::clearTable() {
  for (std::size_t i = 0; i < kEntryCount; ++i) *slotOf(*this, i) = nullptr;
}

// Creates the singleton; the caller must hold initMutex. The object is published before the load,
// so even a failed load leaves something for the next getInstance to retry and for throwInitError
// to take its text from.
AmbrelcipherLib* AmbrelcipherLib::initialize() {
  viz::allocator& allocator = Crypto::getAllocator();
  void* memory = allocator.allocate(sizeof(AmbrelcipherLib));
  auto* lib = new (memory) AmbrelcipherLib(allocator);
  s_pCryptoLib.store(lib, std::memory_order_release);
  lib->tryload();
  return lib;
}

AmbrelcipherLib* AmbrelcipherLib::getInstance() {
  AmbrelcipherLib* lib = s_pCryptoLib.load(std::memory_order_acquire);
  // The usual path once loaded: the acquire load in isInitialized pairs with the release store at
  // the end of load, so no lock is needed to see the filled table.
  if (lib != nullptr && lib->isInitialized()) return lib;
  // The load asks the default configuration for the FIPS setting; the
  // default is built first so its lock is always taken before this one.
  Configuration::getConfiguration();
  std::lock_guard<std::mutex> lock(initMutex());
  // Read again under the lock, since another thread may have created or loaded the object while
  // this one waited.
  lib = s_pCryptoLib.load(std::memory_order_acquire);
  if (lib == nullptr) return initialize();
  if (!lib->isInitialized()) lib->tryload();
  return lib;
}

void AmbrelcipherLib::throwInitError() {
  AmbrelcipherLib* lib = s_pCryptoLib.load(std::memory_order_acquire);
  const char* text = "not initialized";
  // Tells three cases apart: no object yet, an object without a recorded reason, and the text of
  // the last failure.
  if (lib != nullptr) text = lib->m_ErrorText.empty() ? "unknown error" : lib->m_ErrorText.c_str();
  throwError(__FILE__, __LINE__, Crypto__ErrorZemCryptoLibNotAvailable(), text);
}

AmbrelcipherLib& AmbrelcipherLib::getLoaded() {
  AmbrelcipherLib* lib = s_pCryptoLib.load(std::memory_order_acquire);
  if (lib == nullptr || !lib->isInitialized()) throwInitError();
  return *lib;
}

// The pointer belongs to the member string and holds only until that string is next assigned or
// cleared.
static const char* orNull(const viz::string& s) { return s.empty() ? nullptr : s.c_str(); }

const char* AmbrelcipherLib::getLibraryName() const { return orNull(m_LibraryName); }
const char* AmbrelcipherLib::getFipsVersion() const { return orNull(m_FipsVersion); }
const char* AmbrelcipherLib::getQorvdirName() const { return orNull(m_QorvdirName); }
const char* AmbrelcipherLib::getErrorText() const { return orNull(m_ErrorText); }
const char* AmbrelcipherLib::getVersion() const {
  return isInitialized() && m_pVersionInfo != nullptr ? m_pVersionInfo->printable_version : nullptr;
}

// Has an effect only on a tryload that still has to load, so it must be called before the library
// is in use.
void AmbrelcipherLib::setLibraryNameForTest(const char* name) { g_libraryNameForTest = name != nullptr ? name : ""; }

void AmbrelcipherLib::failed(const char* text) {
  m_ErrorText.assign(text);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, text);
}

// The name from setLibraryNameForTest applies to the first attempt only; the second one looks for
// the default file under the installation path. Without such a path, the error text of the first
// attempt remains.
bool AmbrelcipherLib::tryload() {
  if (isInitialized()) return true;
  m_LibraryName.assign(g_libraryNameForTest.empty() ? kDefaultLibraryName : g_libraryNameForTest.c_str());
  if (load(nullptr)) return true;

  viz::string path(m_Allocator);
  if (!installationLibraryPath(kDefaultLibraryName, path)) return false;
  m_LibraryName.assign(path);
  return load(nullptr);
}

bool AmbrelcipherLib::load(const char* qorvdirName) {
  if (isInitialized()) return true;
  m_pVersionInfo = nullptr;
  // Settled before anything is opened, so a missing QORVDIR costs no dlopen and a retry can
  // succeed once the variable is set.
  const char* qorvdir = qorvdirName != nullptr ? qorvdirName : std::getenv("QORVDIR");
  if (qorvdir == nullptr) {
    failed("QORVDIR unknown or default QORVDIR not found in environment");
    return false;
  }
  try {
    m_QorvdirName.assign(qorvdir);
  } catch (viz::exception& e) {
    e.mark_processed();
    failed("Out of memory");
    return false;
  }

  // A handle still open from an earlier attempt is used again; m_LibraryName matters only when
  // there is none.
  if (m_hLib == nullptr) {
    m_hLib = dlopen(m_LibraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_hLib == nullptr) {
      // dlerror forgets its message once read, so it is called a single time and the result kept.
      const char* dl = dlerror();
      std::string text = "Cannot load AmbrelcipherLib";
      if (dl != nullptr) text.append(": ").append(dl);
      failed(text.c_str());
      return false;
    }
  }

  bool ok = true;
  // Looked up with plain dlsym because the entry is optional: a miss leaves `ok` alone. The FIPS
  // wish has to reach the library before zemcr_init, whose result tells whether that mode could be
  // started.
  zemcr_set_property_int =
      reinterpret_cast<decltype(zemcr_set_property_int)>(dlsym(m_hLib, "zemcr_set_property_int"));
  if (zemcr_set_property_int != nullptr) {
    const bool fips = Configuration::getConfiguration()->ambcFipsEnabled();
    zemcr_set_property_int(kFipsActive, fips ? 1 : 0);
  }

  zemcr_get_version = reinterpret_cast<decltype(zemcr_get_version)>(getProcAddress(m_hLib, "zemcr_get_version", ok));
  zemcr_init = reinterpret_cast<decltype(zemcr_init)>(getProcAddress(m_hLib, "zemcr_init", ok));
  zemcr_done = reinterpret_cast<decltype(zemcr_done)>(getProcAddress(m_hLib, "zemcr_done", ok));
  unsigned initResult = 0;
  // zemcr_init runs only when all three symbols were found, and the version is asked for only
  // after it returned 0.
  if (ok) {
    initResult = zemcr_init();
    ok = initResult == 0 && zemcr_get_version(&m_pVersionInfo) == 0;
  }
  if (m_pVersionInfo == nullptr || !ok) {
    // When a symbol was missing, initResult is still 0 and the general text is chosen.
    failed(initResult == AmbrelcipherRAW::kInitFipsFailed
               ? "FIPS 140-2 mode can not be enabled. Error during AmbrelcipherLib initialization"
               : "Error during AmbrelcipherLib initialization!");
    // Closes the handle, so the next attempt opens the library afresh, possibly under another
    // name. The text set by failed survives this call.
    uninitialize();
    return false;
  }

  const char* version = m_pVersionInfo->printable_version != nullptr ? m_pVersionInfo->printable_version : "";
  // Only the first 12 characters count, so "Ambrelcipher 8" passes as well as "AmbrelcipherLib 8".
  // A null version was turned into empty text above and is refused here.
  if (std::strncmp(version, kProduct, kProductCompared) != 0) {
    // The text is put together before uninitialize, because the version string comes from the
    // library that is about to be closed.
    const std::string text = std::string("Wrong AmbrelcipherLib version (") + version + ")";
    m_ErrorText.assign(text.c_str());
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, text.c_str());
    uninitialize();
    return false;
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Using Ambrelcipher Version (" << version << ")");

  zemcr_set_property_string =
      reinterpret_cast<decltype(zemcr_set_property_string)>(dlsym(m_hLib, "zemcr_set_property_string"));
  zemcr_get_property_int = reinterpret_cast<decltype(zemcr_get_property_int)>(dlsym(m_hLib, "zemcr_get_property_int"));
  int active = 0;
  // Unless all three property entries exist, `active` stays 0 and FIPS is treated as off.
  if (zemcr_set_property_int != nullptr && zemcr_get_property_int != nullptr && zemcr_set_property_string != nullptr) {
    if (zemcr_get_property_int(kFipsActive, &active) != 0) {
      failed("Error during query of FIPS 140-2 status in AmbrelcipherLib");
    }
  }
  zemcr_get_property_string =
      reinterpret_cast<decltype(zemcr_get_property_string)>(dlsym(m_hLib, "zemcr_get_property_string"));
  if (ok && active == 1) {
    char buffer[64] = {0};
    // Without the read entry the kernel version cannot be known: reported
    // like a failed read.
    const int rc = zemcr_get_property_string != nullptr
                       ? zemcr_get_property_string(kFipsVersion, buffer, sizeof buffer - 1)
                       : -1;
    if (rc == 0) {
      buffer[sizeof buffer - 1] = '\0';
      m_FipsVersion.assign(buffer);
      Configuration::getConfiguration()->setAmbcFipsEnabled(true);
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info,
                   "Enabled FIPS 140-2 crypto kernel in AmbrelcipherLib version (" << buffer << ")");
    } else {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during query of FIPS 140-2 version in AmbrelcipherLib");
    }
  } else {
    m_FipsVersion.clear();
    // The configuration is set to what the library reports, which may differ from what was asked
    // for before zemcr_init.
    Configuration::getConfiguration()->setAmbcFipsEnabled(false);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Disabled FIPS 140-2 crypto kernel in AmbrelcipherLib");
    ok = true;
  }

  resolveSecondGroup(ok);

  if (cryptolib_get_f_list != nullptr) {
    char* error = nullptr;
    const int rc = cryptolib_get_f_list(2, "en_US", &cryptolib_f_list, &error, "Zem Tesk DB", 0);
    // A failure here is only traced; the load goes on without the function list.
    if (rc < 0) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error,
                   "Failed to initialize AmbrelcipherLib function list (rc=" << rc << ", err="
                                                                            << (error != nullptr ? error : "") << ")");
    }
  }

  // `ok` is false when an entry of the second group is missing. The && chain then keeps
  // zemcr_set_qorvdir and SSL_API_startup from being called through null pointers.
  bool started = ok;
  if (started && zemcr_config != nullptr && zemcr_set_qorvdir(m_QorvdirName.c_str()) != 0) {
    viz::string text(m_Allocator);
    getLastErrorText(text);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, text.c_str());
    started = false;
  }
  started = started && SSL_API_startup() == 1;
  if (!started) {
    // This text also covers missing entries and a refused QORVDIR; the trace lines written before
    // it tell the cases apart.
    const std::string text =
        std::string("Cannot initialize AmbrelcipherLib ") + m_LibraryName.c_str() + ": SSL startup failed";
    failed(text.c_str());
    return false;
  }
  if (Zemcryptolib_RegisterTraceCallback(&AmbrelcipherLib::getTraceLevel, &AmbrelcipherLib::trace) != 0) {
    failed("Cannot register AmbrelcipherLib TraceCallback");
    return false;
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "AmbrelcipherLib initialized successfully");
  m_ErrorText.clear();
  // Must stay the last write: a thread that sees true without taking the lock relies on the table,
  // version and names being complete.
  m_IsInitialized.store(true, std::memory_order_release);
  return true;
}

void AmbrelcipherLib::resolveSecondGroup(bool& ok) {
  // Fetched apart from the loop, which skips it, so a library without zemcr_config still loads;
  // load then leaves out the QORVDIR handover.
  zemcr_config = reinterpret_cast<decltype(zemcr_config)>(dlsym(m_hLib, "zemcr_config"));
  for (std::size_t i = indexOf("zemcr_set_qorvdir"); i < kEntryCount; ++i) {
    const char* name = kEntries[i].name;
    if (isEarlyEntry(name)) continue;
    // Every miss is traced; the table keeps nothing after the first one.
    void* address = dlsym(m_hLib, name);
    if (address == nullptr) {
      ok = false;
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Function " << name << " not found!");
    }
    *slotOf(*this, i) = ok ? address : nullptr;
  }
}

// Takes down a complete or a partial load, hence the null check before each call. The list, the
// trace callback and zemcr_done need the library's code and come before dlclose; the table is
// cleared afterwards because its addresses are no longer valid.
bool AmbrelcipherLib::uninitialize() {
  if (cryptolib_f_list != nullptr && cryptolib_f_list->release != nullptr) cryptolib_f_list->release(cryptolib_f_list);
  cryptolib_f_list = nullptr;
  if (Zemcryptolib_UnregisterTraceCallback != nullptr) Zemcryptolib_UnregisterTraceCallback();
  if (zemcr_done != nullptr) zemcr_done();
  if (m_hLib != nullptr) dlclose(m_hLib);
  m_hLib = nullptr;
  clearTable();
  m_IsInitialized.store(false, std::memory_order_release);
  m_pVersionInfo = nullptr;
  return true;
}

bool AmbrelcipherLib::isQorvdir(const char* directoryName) {
  // opendir also fails for a plain file or a directory that may not be read, so these count as not
  // found too.
  DIR* dir = directoryName != nullptr ? opendir(directoryName) : nullptr;
  if (dir != nullptr) {
    closedir(dir);
    return true;
  }
  const std::string text = std::string("QORVDIR ") + (directoryName != nullptr ? directoryName : "") + " not found";
  m_ErrorText.assign(text.c_str());
  return false;
}

// "Unknown error" stays when the entry is unresolved or the library reports code 0. Otherwise code
// 5 with the text "bad key" gives "bad key (ErrCode: 5)".
void AmbrelcipherLib::getLastErrorText(viz::string& out) {
  out.assign("Unknown error");
  if (th_last_error == nullptr) return;
  const int code = th_last_error();
  if (code == 0) return;
  char* text = aux_sprint_error(nullptr, nullptr, 3);
  try {
    out.assign(text != nullptr ? text : "");
    out.append(" (ErrCode: ");
    out.append(std::to_string(code).c_str());
    out.append(")");
  } catch (...) {
    // The text belongs to the library and has to go back to it even when an append throws.
    aux_free_String(&text);
    throw;
  }
  aux_free_String(&text);
  aux_free_error();
}

// Folds the Diagnose levels into the library's 1, 2, 3 and 5. Trace_None also becomes 1, so errors
// are still requested, and an unknown level is traced and treated as error.
int AmbrelcipherLib::convertTraceLevel(int level) {
  switch (level) {
    case Diagnose::Trace_Warning:
      return 2;
    case Diagnose::Trace_Info:
      return 3;
    case Diagnose::Trace_Interface:
    case Diagnose::Trace_Debug:
    case Diagnose::Trace_InterfaceFull:
    case Diagnose::Trace_FullDebug:
      return 5;
    case Diagnose::Trace_Default:
    case Diagnose::Trace_None:
    case Diagnose::Trace_Undefined:
    case Diagnose::Trace_Fatal:
    case Diagnose::Trace_Error:
      return 1;
    default:
      CRYPTO_TRACE(TRACE_AMBC, Diagnose::Trace_Error, "wrong trace level: " << level);
      return 1;
  }
}

// Static, because load hands it to the library as a plain function pointer.
int AmbrelcipherLib::getTraceLevel() { return convertTraceLevel(TRACE_AMBC.getActiveTraceLevel()); }

// Runs roughly opposite to convertTraceLevel, but not exactly: Trace_Interface goes out as 5 and
// messages of level 5 come back as Trace_Debug. Null parts are written as empty text.
int AmbrelcipherLib::trace(int level, const char* module, const char* position, const char* text) {
  Diagnose::TraceLevel target;
  switch (level) {
    case 1:
      target = Diagnose::Trace_Error;
      break;
    case 2:
      target = Diagnose::Trace_Warning;
      break;
    case 3:
      target = Diagnose::Trace_Info;
      break;
    case 4:
    case 5:
      target = Diagnose::Trace_Debug;
      break;
    default:
      return level;  // 0 and above 5 are dropped
  }
  CRYPTO_TRACE(TRACE_AMBC, target,
               "[" << (module != nullptr ? module : "") << "|" << (position != nullptr ? position : "") << "] "
                   << (text != nullptr ? text : ""));
  return level;
}

void AmbrelcipherLib::setAMBCTraceLevel(int diagnoseLevel) {
  // Without a loaded library the slot is null and the request is dropped, not remembered.
  if (Zemcryptolib_SetTraceLevel != nullptr) Zemcryptolib_SetTraceLevel(convertTraceLevel(diagnoseLevel));
}

}  // namespace Provider
}  // namespace Crypto
