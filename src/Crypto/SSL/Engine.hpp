#pragma once
// Crypto::SSL::Engine: one connection's TLS state machine over memory
// buffers. The filter drives it only through wrap (outbound) and unwrap
// (inbound), which run the handshake step until the handshake is over and
// record protection afterwards. Output pointers point into memory the engine
// owns, valid until its next operation; operations set them to null and 0
// first. An engine belongs to one connection and one thread at a time.
//
// validateHostName is the server host-name check that initiator engines run
// once the handshake completed, when the configuration asks for certificate
// verification.

#include <cstddef>

#include "Crypto/Configuration/ConfigurationHndl.hpp"
#include "Crypto/X509/Certificate.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/handle.hpp"
#include "viz/base/string.hpp"

namespace Crypto {
namespace SSL {

class Context;
typedef viz::smartptr_handle<Context> ContextHndl;

class Engine : public viz::allocated_refcounted {
 public:
  enum Result : std::uint32_t {
    Ok = 0,
    Initializing = 1,
    Closed = 2,
    BufferOverflow = 3,
    BufferUnderflow = 4,
    NotHandshaking = 5,
    Finished = 6,
    NeedUnwrap = 7,
    NeedWrap = 8
  };
  enum Type : std::uint32_t { TypeInitiator = 0, TypeAcceptor = 1 };

  explicit Engine(viz::allocator& allocator) : viz::allocated_refcounted(allocator) {}

  virtual Result getHandshakeStatus() = 0;
  virtual std::size_t getPacketBufferSize() = 0;
  virtual ContextHndl getContext() = 0;
  virtual ConfigurationHndl getConfiguration() = 0;
  // The peer's leaf certificate, or an empty handle.
  virtual X509::CertificateHndl getPeerCertificate() = 0;
  // The negotiated suite's name in new memory from `allocator` (the caller
  // frees it), or null.
  virtual char* getCipherSuite(viz::allocator& allocator) = 0;
  virtual Type getType() = 0;
  virtual void getErrorDescription(viz::string& text) = 0;
  virtual void cleanErrorStack() = 0;
  virtual Result evaluate(const void* inputData, std::size_t inputLength, const void*& outputData,
                          std::size_t& outputLength) = 0;
  virtual Result encrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                         std::size_t& outputLength) = 0;
  virtual Result decrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                         std::size_t& outputLength) = 0;

  // Handshake step (evaluate) while handshaking, else encrypt.
  Result wrap(const void* appData, std::size_t appLength, const void*& netData, std::size_t& netLength);
  // Handshake step (evaluate) while handshaking, else decrypt of one record.
  Result unwrap(const void* netData, std::size_t netLength, const void*& appData, std::size_t& appLength);

  // Returns when the peer certificate names the configuration's target
  // principal name; raises ErrorSSLCertificateValidation (300015) otherwise.
  void validateHostName();

  // A whole left-most "*" label over at least two more labels ("*.b.c"),
  // and no other '*'.
  static bool checkForValidWildcard(const char* certname);
  // For a name that passed checkForValidWildcard.
  static bool validateHostName_withWildCard(const char* hostname, const char* certname);

  // An IPv4 or IPv6 address in text form, which certificates name only by
  // their address entries.
  static bool isAddressLiteral(const char* host);

 protected:
  // The check of validateHostName for an expected host name (may be null).
  void validateHostName(const char* host);
  // Whether `peer` names `host` (neither null nor "*"). This one reads the
  // DNS names and, for an address, the address entries through the
  // certificate interface (the common name never names a host); a provider
  // that can read the certificate itself does better.
  virtual bool certificateNamesHost(const X509::Certificate& peer, const char* host);
};

typedef viz::smartptr_handle<Engine> EngineHndl;

}  // namespace SSL
}  // namespace Crypto
