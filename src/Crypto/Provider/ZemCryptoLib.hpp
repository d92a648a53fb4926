#pragma once
// Crypto::Provider::ZemCryptoLib: the process-wide loader of the closed
// crypto library vazedizuruzo.so in its older interface. It opens the
// library by the same search as the newer interface's loader, resolves
// every function and data object below by name, starts the library, hands
// over the key-store directory and starts its TLS layer.
//
// getInstance never answers null; users check isInitialized() and raise
// throwInitError (300005) otherwise. A failed load is retried by every later
// getInstance; creation and each retry run under one lock, so two threads
// never load at once. Once loaded the table is read-only and the object
// lives until the process ends.

#include <atomic>

#include "Crypto/Provider/ZemCryptoRAW.hpp"
#include "viz/base/string.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Crypto {
namespace Provider {

class ZemCryptoLib {
 public:
  // The function table, one pointer per library entry, named as the symbol;
  // null until resolved.
#define CRYPTO_ZEMCRYPTO_ENTRY(RET, NAME, PARAMS) RET(*NAME) PARAMS;
  ZEMCRYPTO_FUNCTIONS(CRYPTO_ZEMCRYPTO_ENTRY)
#undef CRYPTO_ZEMCRYPTO_ENTRY

  // The data objects' addresses, null until resolved.
#define CRYPTO_ZEMCRYPTO_DATA(TYPE, NAME) TYPE* NAME;
  ZEMCRYPTO_DATA_OBJECTS(CRYPTO_ZEMCRYPTO_DATA)
#undef CRYPTO_ZEMCRYPTO_DATA

  // Bound to the address members above (valid only while loaded).
  ZemCryptoRAW::AlgId*& desCBC;
  ZemCryptoRAW::AlgId*& desCBC3;
  ZemCryptoRAW::AlgId*& aes128CBC;
  ZemCryptoRAW::AlgId*& aes192CBC;
  ZemCryptoRAW::AlgId*& aes256CBC;
  ZemCryptoRAW::AlgId*& rsa;
  ZemCryptoRAW::ObjId*& SKnew;
  ZemCryptoRAW::ObjId*& DecSKnew;

  // The library's start-up functions.
  int (*zemcr_get_version)(ZemCryptoRAW::zemcr_version_info** info);
  unsigned (*zemcr_init)(void);
  int (*zemcr_done)(void);
  int (*zemcr_config)(void);
  int (*zemcr_set_qorvdir)(const char* directory);

  ZemCryptoLib(const ZemCryptoLib&) = delete;
  ZemCryptoLib& operator=(const ZemCryptoLib&) = delete;

  static ZemCryptoLib* getInstance();
  // Raises ErrorZemCryptoLibNotAvailable (300005): "not initialized" before
  // any getInstance, else the load error text or "unknown error".
  [[noreturn]] static void throwInitError();
  // The singleton when it exists and is loaded, else raises throwInitError.
  static ZemCryptoLib& getLoaded();

  bool isInitialized() const { return m_IsInitialized.load(std::memory_order_acquire); }
  // The library's last error text, or "Unknown error" when it has none;
  // clears the library's error state.
  void getLastErrorText(viz::string& out);

  // The string's characters, or null when empty.
  const char* getLibraryName() const;
  const char* getQorvdirName() const;
  const char* getErrorText() const;
  // The library's version text while loaded, else null.
  const char* getVersion() const;

  // libraryName: a file name for the loader's search (null: the usual one);
  // qorvdirName null: QORVDIR from the environment. Callers hold the load
  // lock (getInstance does).
  bool load(const char* libraryName, const char* qorvdirName);
  bool uninitialize();

  // Tests only: the library file name the load opens (null restores
  // "vazedizuruzo.so").
  static void setLibraryNameForTest(const char* name);

 private:
  explicit ZemCryptoLib(viz::allocator& allocator);
  static ZemCryptoLib* initialize();
  bool tryload();
  void clearTable();
  bool failed(const char* text);

  void* m_hLib;
  std::atomic<bool> m_IsInitialized;
  viz::allocator& m_Allocator;
  viz::string m_LibraryName;
  viz::string m_QorvdirName;
  viz::string m_ErrorText;
  ZemCryptoRAW::zemcr_version_info* m_pVersionInfo;

  static std::atomic<ZemCryptoLib*> s_pCryptoLib;
};

}  // namespace Provider
}  // namespace Crypto
