/*
 * Defines the crypto trace topics and has the constructor of one more static object call init() on
 * them.
 */
#include "Crypto/Common/Tracing.hpp"

Diagnose::TraceTopic TRACE_CRYPTO =
    Diagnose::makeTraceTopic("Crypto", "Detailed information about cryptographic processes");
Diagnose::TraceTopic TRACE_CRYPTO_QWDL =
    Diagnose::makeTraceTopic("CryptoQwdl", "Secure storage in files");
Diagnose::TraceTopic TRACE_CRYPTO_SSL_PACKET =
    Diagnose::makeTraceTopic("CryptoSSLPacket", "Detailed information about SSL packets");
Diagnose::TraceTopic TRACE_AMBC =
    Diagnose::makeTraceTopic("Ambrelcipher", "Trace of the Ambrelcipher crypto library");

namespace {

// Registers the topics while the module's static objects are built.
class CryptoTraceInitializer {
 public:
  CryptoTraceInitializer() {
    TRACE_CRYPTO.init();
    TRACE_CRYPTO_QWDL.init();
    TRACE_CRYPTO_SSL_PACKET.init();
    TRACE_AMBC.init();
  }
};
// Must stay below the topics: static objects of one source file are constructed in order of
// definition, so init() runs on finished topics.
const CryptoTraceInitializer kCryptoTraceInstance;

}  // namespace
