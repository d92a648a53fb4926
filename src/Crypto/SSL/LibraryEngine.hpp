#pragma once
// Crypto::SSL::LibraryEngine: the TLS engine over the closed crypto library,
// whatever its interface. Both of the library's interfaces name and type
// their TLS calls alike, so one engine serves them through LibraryTlsCalls,
// a table of those calls taken from either loader; a provider's engine adds
// only what its interface does otherwise: the BIO kind and verify-mode
// setting at initialize, the error description, the peer certificate and
// the trace lines of a failed handshake or write.
// The library connection owns both BIOs once SSL_set_bio succeeded.

#include <cstdint>

#include "Crypto/SSL/MemoryEngine.hpp"

namespace Crypto {
namespace SSL {

// The library's TLS calls, named as its symbols.
struct LibraryTlsCalls {
  int (*BIO_new)(void** bio, int type);
  int (*BIO_free_all)(void* bio);
  int (*BIO_read)(void* bio, void* buffer, int length);
  int (*BIO_write)(void* bio, const void* buffer, int length);
  int (*SSL_new)(void** connection, void* context);
  int (*SSL_free)(void* connection);
  int (*SSL_set_bio)(void* connection, void* readBio, void* writeBio);
  int (*SSL_set_type)(void* connection, int type);
  int (*SSL_set_verify_mode)(void* connection, int mode);
  int (*SSL_connect)(void* connection);
  int (*SSL_accept)(void* connection);
  int (*SSL_read)(void* connection, void* buffer, int length);
  int (*SSL_write)(void* connection, const void* buffer, int length);
  int (*SSL_check_last_io)(void* connection, int result, int* cause);
  int (*SSL_get_cipher_suite_used)(void* connection, void** suite);
  int (*SSL_CIPHER_SUITE_get_name_info)(void* suite, const char** name);
  void (*aux_free_error)();
  int (*SSL_API_print_error)(void* bio, int detail);

  // The calls of a loaded library interface (AmbrelcipherLib, ZemCryptoLib).
  template <class Api>
  static LibraryTlsCalls of(const Api& api) {
    return LibraryTlsCalls{api.BIO_new,
                           api.BIO_free_all,
                           api.BIO_read,
                           api.BIO_write,
                           api.SSL_new,
                           api.SSL_free,
                           api.SSL_set_bio,
                           api.SSL_set_type,
                           api.SSL_set_verify_mode,
                           api.SSL_connect,
                           api.SSL_accept,
                           api.SSL_read,
                           api.SSL_write,
                           api.SSL_check_last_io,
                           api.SSL_get_cipher_suite_used,
                           api.SSL_CIPHER_SUITE_get_name_info,
                           api.aux_free_error,
                           api.SSL_API_print_error};
  }
};

class LibraryEngine : public MemoryEngine {
 public:
  // The library's connection.
  void* getHandle() const { return m_Handle; }

  // Appends the library's printed error lines to `text` as one line, each
  // line feed made ','. The library's text is not trusted to be terminated
  // or to fit: it ends at its first zero byte, after 1023 bytes, and where
  // the read says it ends. Nothing is appended when the library prints
  // nothing or has no memory BIO to print into.
  static void appendPrintedError(const LibraryTlsCalls& calls, viz::string& text);

  // The suite's name in new memory from `allocator`, or null.
  char* getCipherSuite(viz::allocator& allocator) override;
  void cleanErrorStack() override;
  // MemoryEngine's steps over this library.
  Result evaluate(const void* inputData, std::size_t inputLength, const void*& outputData,
                  std::size_t& outputLength) override;
  Result encrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                 std::size_t& outputLength) override;
  Result decrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                 std::size_t& outputLength) override;

 protected:
  // `calls` are the loaded library's, which stays loaded while engines live.
  // Both interfaces check the host before the status becomes Finished.
  LibraryEngine(const ContextHndl& context, viz::allocator& allocator, const LibraryTlsCalls& calls,
                bool packetTraces);
  ~LibraryEngine() override;

  // Sets SSL_set_verify_mode 3 when verification is required and 0 when it
  // is not (kVerifyModeAlways), or only when it is (kVerifyModeIfRequired).
  enum VerifyModeSetting { kVerifyModeAlways, kVerifyModeIfRequired };
  // Builds the connection of the library context `libraryContext` between
  // two memory BIOs of `bioType` in this engine's role, and the output
  // buffers; false when the library refuses one, traced with the failed
  // step and the library's description when `traceFailedStep`.
  bool initializeConnection(void* libraryContext, int bioType, VerifyModeSetting verifyMode, bool traceFailedStep);


  // Whether m_SslError is one of the library's numbers for a failed
  // certificate verification.
  bool lastErrorIsVerification() const;
  // ErrorSSLCertificateValidation (300015) when lastErrorIsVerification,
  // else ErrorSSLHandshake (300013), with `text` as ErrorText.
  [[noreturn]] void raiseHandshakeError(const char* text);
  // viz::runtime_error "SSL_write input != got".
  [[noreturn]] static void raiseShortWrite();

  const LibraryTlsCalls m_Calls;

 private:
  // The library calls of MemoryEngine's steps.
  friend class MemoryEngine;
  // Whether the library's memory BIO may hand out less than it holds is
  // not known: the output is read until it gives nothing.
  static const bool kShortReadEmpties = false;
  int writeNetwork(const void* data, int length);
  int readNetwork(void* buffer, int room);
  int stepHandshake();
  int writePlain(const void* data, int length);
  int readPlain(void* buffer, int room);
  Stall stallOf(int result);

 protected:
  void* m_Handle;
  void* m_ReadBIO;
  void* m_WriteBIO;
  // The library's last TLS error number, as getErrorDescription last
  // fetched it.
  std::int32_t m_SslError;
};

}  // namespace SSL
}  // namespace Crypto
