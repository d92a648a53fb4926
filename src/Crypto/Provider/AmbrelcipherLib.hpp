#pragma once
// Crypto::Provider::AmbrelcipherLib: the process-wide loader of the closed
// crypto library vazedizuruzo.so in its newer interface. It finds the
// library (the loader's search path, then the installation path from
// TESK_INSTALLATION_PATH, SID and INSTANCE_NUMBER), resolves the table
// below, starts the library, checks the product and the FIPS setting, hands
// over QORVDIR, starts its TLS layer and routes its trace into TRACE_AMBC.
//
// getInstance never answers null once called; users check isInitialized()
// and raise throwInitError (300005) otherwise. A failed load is retried by
// every later getInstance under one lock, so the library can appear later
// (QORVDIR set afterwards). Once loaded the table is read-only and the
// object lives until the process ends. The library is opened locally
// (never into the global symbol scope).

#include <atomic>

#include "Crypto/Provider/AmbrelcipherRAW.hpp"
#include "viz/base/string.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Crypto {
namespace Provider {

class AmbrelcipherLib {
 public:
  // The function table, one pointer per library entry, named as the symbol;
  // null until resolved.
#define CRYPTO_AMBRELCIPHER_ENTRY(RET, NAME, PARAMS) RET(*NAME) PARAMS;
  AMBRELCIPHER_FUNCTIONS(CRYPTO_AMBRELCIPHER_ENTRY)
#undef CRYPTO_AMBRELCIPHER_ENTRY

  AmbrelcipherLib(const AmbrelcipherLib&) = delete;
  AmbrelcipherLib& operator=(const AmbrelcipherLib&) = delete;

  static AmbrelcipherLib* getInstance();
  // Raises ErrorZemCryptoLibNotAvailable (300005) with the load error text.
  [[noreturn]] static void throwInitError();
  // The singleton when it exists and is loaded, else raises throwInitError.
  static AmbrelcipherLib& getLoaded();

  bool isInitialized() const { return m_IsInitialized.load(std::memory_order_acquire); }
  // The library's own last error: its text and " (ErrCode: n)", or
  // "Unknown error".
  void getLastErrorText(viz::string& out);

  // The string's characters, or null when empty.
  const char* getLibraryName() const;
  const char* getFipsVersion() const;
  const char* getQorvdirName() const;
  const char* getErrorText() const;
  // The library's version text while loaded, else null.
  const char* getVersion() const;

  bool tryload();
  // qorvdirName null: QORVDIR from the environment.
  bool load(const char* qorvdirName);
  bool uninitialize();
  // Whether the directory exists; else the error text names it.
  bool isQorvdir(const char* directoryName);

  // Diagnose level to library level.
  static int convertTraceLevel(int diagnoseLevel);
  static int getTraceLevel();
  // The library's trace callback: one line on TRACE_AMBC.
  static int trace(int level, const char* module, const char* position, const char* text);
  void setAMBCTraceLevel(int diagnoseLevel);

  // Tests only: the library file name tryload searches first (null
  // restores "vazedizuruzo.so").
  static void setLibraryNameForTest(const char* name);

 private:
  explicit AmbrelcipherLib(viz::allocator& allocator);
  static AmbrelcipherLib* initialize();
  void clearTable();
  void failed(const char* text);
  void resolveSecondGroup(bool& ok);

  AmbrelcipherRAW::cryptolib_f_list* cryptolib_f_list;
  void* m_hLib;
  std::atomic<bool> m_IsInitialized;
  viz::allocator& m_Allocator;
  viz::string m_LibraryName;
  viz::string m_FipsVersion;
  viz::string m_QorvdirName;
  viz::string m_ErrorText;
  AmbrelcipherRAW::zemcr_version_info* m_pVersionInfo;

  static std::atomic<AmbrelcipherLib*> s_pCryptoLib;
};

// The library file `fileName` under the installation path that
// TESK_INSTALLATION_PATH, SID and INSTANCE_NUMBER name
// (<path>/<SID>/ZYR<n>/exe/<fileName>); false (traced) when one is missing
// or the path cannot be joined.
bool installationLibraryPath(const char* fileName, viz::string& path);

// dlsym of `name`; a miss sets `ok` false and traces it. Answers the
// address only while `ok` is still true.
void* getProcAddress(void* handle, const char* name, bool& ok);

}  // namespace Provider
}  // namespace Crypto
