#pragma once
// The OpenSSL core of the test stand-in of the closed crypto library. The
// exported surfaces (Exports.cpp, OlderExports.cpp) check and trace
// arguments and call these; only the core's units (Core*.cpp, Record*.cpp)
// see OpenSSL, which they take from their own dlopen of libssl.so.3 (the
// stand-in links no OpenSSL: its exported SSL_ and BIO_ names have other
// signatures). Handles are the core's objects behind void*; a certificate
// here is OpenSSL's X509, which the exported surface hands out wrapped in
// the records of Records.hpp.
//
// Result codes: the ones the client interprets keep their meaning (0 ok,
// 4 no memory, 23 profile not found, 24 profile not usable, 27 already
// present or signature failed, 0xA00 file exists, 35 file write); the
// others are the stand-in's own (kError*).

#include <cstddef>
#include <cstdint>
#include <string>

#include "Crypto/Provider/AmbrelcipherRAW.hpp"

namespace standin {

const int kErrorFormat = 2;
const int kErrorAlgorithm = 10;
const int kErrorNoMemory = 4;
const int kErrorNoCertificate = 26;
const int kErrorFailed = 27;
const int kErrorProfileNotFound = 23;
const int kErrorProfileUnusable = 24;
const int kErrorFileWrite = 35;
const int kErrorNotFound = 40;
const int kErrorEndOfList = 41;
const int kErrorArgument = 42;
const int kErrorNotValid = 43;
const int kErrorUnsupported = 44;
const int kErrorLibrary = 45;
const int kErrorFileExists = 0xA00;
const int kErrorChainInvalid = 0xC00;
const int kErrorNoPrivateKey = 0x27;

// The TLS error numbers the client tells apart.
const int kTlsCertificateVerification = 536872220;
const int kTlsGeneral = 536870913;

// Loads libssl.so.3 once; false (with the last error set) when it cannot.
bool openCore();

// The calling thread's last error (code and text) of the library calls.
void setError(int code, const std::string& text);
int lastError();
const std::string& lastErrorText();
void clearError();
// The calling thread's last TLS error number and its text lines.
void setTlsError(int number, const std::string& text);
int lastTlsError();
const std::string& lastTlsErrorText();
// Drains OpenSSL's error queue into one text ("" when empty).
std::string drainOpenSSLErrors();

// Random bytes into a new malloc'd block, or null.
char* randomBytes(unsigned length);

// AES-256-CBC without padding, stateless: `key` 32 bytes, `iv` 16 bytes,
// `in` a whole number of blocks; `out` room checked.
int aesCbc(const unsigned char* key, bool encrypt, const AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString& iv,
           const AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString& in, AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString& out);

// ---- Certificates (OpenSSL X509 objects) ----
int decodeCertificate(const unsigned char* der, unsigned length, void** certificate);
void freeCertificate(void* certificate);
void referenceCertificate(void* certificate);
int encodeCertificate(void* certificate, unsigned char** der, unsigned* length);
// A malloc'd copy of the attribute text; kErrorNotFound for unknown names.
int certificateAttribute(void* certificate, const std::string& name, std::string& value);
int createEntryList(void* certificate, int kind, AmbrelcipherRAW::CertEntryList** list);
void freeEntryList(AmbrelcipherRAW::CertEntryList* list);
int checkValidity(void* certificate);
int digest(const std::string& algorithm, const unsigned char* data, std::uint64_t length, std::string& hash);
int checkSignature(const std::string& algorithm, const unsigned char* hash, unsigned hashLength,
                   const unsigned char* signature, unsigned signatureLength, void* certificate);

// ---- PSE files and profiles ----
int openProfile(const std::string& path, void** profile);
void closeProfile(void* profile);
int ownCertificate(void* profile, void** certificate);
int findCertificate(void* profile, const char* subject, void** certificate);
int putCertificate(void* profile, void* certificate);
int certificateList(void* profile, void** list);
int nextOfList(void* list, void** certificate);
void freeList(void* list);
int checkCertificate(void* profile, void* certificate, void** chain, unsigned chainLength, std::int32_t* outcome,
                     void** result);
int resultText(void* result, int detail, std::string& text);
// The verification error number of a result (OpenSSL's).
int resultError(void* result);
void freeResult(void* result);
int createSelfSigned(const std::string& path, const std::string& subject, int bits);
int importPkcs12(const std::string& path, const std::string& passphrase, const unsigned char* data,
                 unsigned length, bool acceptInvalidChain, bool withoutKey);
int exportPkcs12(const std::string& path, const std::string& p12Passphrase, const std::string& target);
// Re-signs the own certificate of the PSE at `toSign` with the key of the
// PSE at `signer` (issuer, end of validity, digest as given) and adds the
// signer's certificate to its chain and trusted certificates.
int signProfile(const std::string& toSign, const std::string& signer, const std::string& validTo,
                const std::string& digestName);
// Signs `data` with the key of the PSE file at `path`.
int signWithPse(const std::string& path, const std::string& digestName, const unsigned char* data,
                unsigned length, std::string& signature);
// Checks `signature` over `data` with the certificate of `signer` (a name)
// found in the PSE at `path` (its own or a trusted one).
int verifyWithPse(const std::string& path, const std::string& signer, const std::string& digestName,
                  const unsigned char* signature, unsigned signatureLength, const unsigned char* data,
                  unsigned length);

// ---- TLS over memory BIOs ----
int newBio(void** bio);
int freeBio(void* bio);
int readBio(void* bio, void* buffer, int length);
int writeBio(void* bio, const void* buffer, int length);
int newContext(void** context);
int freeContext(void* context);
int setVersionFlags(void* context, unsigned flags);
int setPse(void* context, const char* path);
int setContextVerify(void* context, int mode);
int setCipherSuites(void* context, const char* suites);
int getCipherSuites(void* context, void** suites, int* count);
const char* cipherSuiteName(void* suite);
int newConnection(void** connection, void* context);
int freeConnection(void* connection);
int setBios(void* connection, void* readBio, void* writeBio);
int setType(void* connection, int type);
int setVerify(void* connection, int mode);
int handshake(void* connection);
int lastIo(void* connection, int* cause);
int readRecord(void* connection, void* buffer, int length);
// Writes the close alert into the connection's output.
int shutdownConnection(void* connection);
int writeRecord(void* connection, const void* buffer, int length);
// The peer's certificates as a ZemCryptoRAW::SET_OF_Certificate the
// connection keeps.
int peerCertificates(void* connection, void** list);
int cipherSuiteUsed(void* connection, void** suite);

}  // namespace standin
