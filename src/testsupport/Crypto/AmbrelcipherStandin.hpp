#pragma once
// The test stand-in of the closed crypto library, as the Crypto tests reach
// it: the directory of each build variant, and loadStandin() (the newer
// interface) and loadZemCryptoStandin() (the older one), which load the
// stand-in into the test process once through the installation-path bypass
// with a fresh key-store directory. The default configuration is
// built before, so it keeps the OpenSSL provider for the other tests; the
// environment is restored afterwards. Only the Crypto test executable
// defines TROBIX_STANDIN_ROOT.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/Provider/AmbrelcipherLib.hpp"
#include "Crypto/Provider/ZemCryptoLib.hpp"

namespace testsupport {

// The directory of one build variant ("install/TST/ZYR00/exe" is the normal
// stand-in, the others are named after their failure).
inline std::string standinDir(const std::string& variant) { return std::string(TROBIX_STANDIN_ROOT) + "/" + variant; }
inline std::string standinLibrary(const std::string& variant) { return standinDir(variant) + "/vazedizuruzo.so"; }

// Sets (or with null unsets) an environment variable while it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    if (m_had) m_old = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (m_had) {
      ::setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
      ::unsetenv(m_name.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::string m_old;
  bool m_had = false;
};

// Sets the three installation variables so the bypass finds the stand-in.
struct ScopedInstallationPath {
  ScopedEnv path{"TESK_INSTALLATION_PATH", (std::string(TROBIX_STANDIN_ROOT) + "/install").c_str()};
  ScopedEnv sid{"SID", "TST"};
  ScopedEnv instance{"INSTANCE_NUMBER", "00"};
};

// A key-store directory for the whole test process (removed at exit).
inline const std::string& standinQorvdir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/qorvdir.XXXXXX";
    const char* made = mkdtemp(pattern);
    std::string d = made != nullptr ? made : "";
    static std::string removal;
    removal = "rm -rf '" + d + "'";
    // A folder left in /tmp fails no test. (Held in a variable: gcc does not
    // take a cast to void for the C library's checked system.)
    std::atexit([] {
      const int removed = std::system(removal.c_str());
      static_cast<void>(removed);
    });
    return d;
  }();
  return dir;
}

// The loaded stand-in, or null when it cannot be loaded.
inline Crypto::Provider::AmbrelcipherLib* loadStandin() {
  Crypto::Configuration::getConfiguration();
  ScopedInstallationPath installation;
  ScopedEnv qorvdir("QORVDIR", standinQorvdir().c_str());
  Crypto::Provider::AmbrelcipherLib* lib = Crypto::Provider::AmbrelcipherLib::getInstance();
  return lib->isInitialized() ? lib : nullptr;
}

// The stand-in loaded through its older interface the same way, or null.
inline Crypto::Provider::ZemCryptoLib* loadZemCryptoStandin() {
  Crypto::Configuration::getConfiguration();
  ScopedInstallationPath installation;
  ScopedEnv qorvdir("QORVDIR", standinQorvdir().c_str());
  Crypto::Provider::ZemCryptoLib* lib = Crypto::Provider::ZemCryptoLib::getInstance();
  return lib->isInitialized() ? lib : nullptr;
}

// A test hook the loaded stand-in exports (see its OlderExports.cpp), or
// null when the stand-in is not loaded.
template <class F>
F standinHook(const char* name) {
  void* handle = dlopen(standinLibrary("install/TST/ZYR00/exe").c_str(), RTLD_NOW | RTLD_NOLOAD);
  F hook = handle != nullptr ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
  if (handle != nullptr) dlclose(handle);
  return hook;
}

// The next call of the stand-in's PSE update `function` fails.
inline void failNextUpdate(const char* function) {
  standinHook<void (*)(const char*)>("standin_fail_next_update")(function);
}

// The next cipher step of the stand-in fails with the library error `code`.
inline void failNextCipher(int code) { standinHook<void (*)(int)>("standin_fail_next_cipher")(code); }

}  // namespace testsupport
