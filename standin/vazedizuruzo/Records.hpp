#pragma once
// The older interface's side of the stand-in's core: the library's raw
// records built from OpenSSL's parse, and the operations on them. A
// certificate handle of either interface is a counted object whose first
// member is the ZemCryptoRAW::Certificate record, so the older interface
// reads its fields and the newer one passes it on unseen. A name handle of
// either interface is a ZemCryptoRAW::DName. Each free call releases what
// its builder made. No OpenSSL type appears here.

#include <cstdint>
#include <string>

#include "Crypto/Provider/ZemCryptoRAW.hpp"

namespace standin {

// The older interface's error codes the client tells apart; the others
// (kOlder*) are the stand-in's own.
const int kOlderNoMemory = 13;
const int kOlderPseMissing = 4129;
const int kOlderNotValid = 101;
const int kOlderChainIncomplete = 24;
const int kOlderWrongCa = 27;
const int kOlderNoRootKey = 106;
const int kOlderChainInvalid = 12851;
const int kOlderVerificationFailed = 12848;
const int kOlderArgument = 50;
const int kOlderPadding = 51;
const int kOlderFormat = 52;
const int kOlderPseExists = 53;

// ---- Certificate handles ----
// A handle over `x509` (an X509*), adopting one reference to it; null (the
// reference dropped) when out of memory.
ZemCryptoRAW::Certificate* wrapCertificate(void* x509);
// The X509* behind a handle (borrowed); null for null.
void* x509Of(const void* handle);
void retainCertificate(void* handle);
void releaseCertificate(void* handle);
// The X509* of the live certificate whose record holds `tbs` (or `key`), or
// null: records the client passes back point into the library's own.
void* x509OfTbs(const ZemCryptoRAW::ToBeSigned* tbs);
void* x509OfKeyInfo(const ZemCryptoRAW::KeyInfo* key);

// ---- Names ----
ZemCryptoRAW::DName* nameOfText(const char* text);
// RFC 2253 text, malloc'd.
char* printName(const ZemCryptoRAW::DName* name);
// 0 when equal.
int compareNames(const ZemCryptoRAW::DName* left, const ZemCryptoRAW::DName* right);
ZemCryptoRAW::DName* copyName(const ZemCryptoRAW::DName* name);
void freeName(ZemCryptoRAW::DName* name);

// ---- Small records ----
int compareObjIds(const ZemCryptoRAW::ObjId* left, const ZemCryptoRAW::ObjId* right);
ZemCryptoRAW::AlgId* algorithmOfName(const char* name);
void freeAlgId(ZemCryptoRAW::AlgId* algorithm);
// The DER sequence of integers in `bits` as parts; null when it is none.
ZemCryptoRAW::KeyBits* decodeKeyBits(const ZemCryptoRAW::BitString* bits);
void freeKeyBits(ZemCryptoRAW::KeyBits* bits);
int countGeneralNames(const ZemCryptoRAW::GeneralNames* names, int kind);
char* generalNameAt(const ZemCryptoRAW::GeneralNames* names, int kind, int index);
void freeOctetString(ZemCryptoRAW::OctetString* octets);
void freeKeyInfo(ZemCryptoRAW::KeyInfo* key);

// ---- Certificate lists ----
ZemCryptoRAW::FCPath* newPath(ZemCryptoRAW::Certificate* certificate);
ZemCryptoRAW::Certificates* newCertificates(ZemCryptoRAW::Certificate* user, ZemCryptoRAW::FCPath* path);
void freeCertificates(ZemCryptoRAW::Certificates* certificates);
// The n-th (from 1) certificate of a list, borrowed.
void* certificateOfSet(const ZemCryptoRAW::SET_OF_Certificate* list, int n);
// Releases the list and its certificates.
void freeCertificateSet(ZemCryptoRAW::SET_OF_Certificate* list);

// ---- PSE ----
// An open PSE (the same object the newer interface's profiles are); null
// with the error set when it cannot be read.
void* openPse(const char* path);
// A new empty PSE written to `path`; null when the file exists.
void* createPse(const char* path);
void closePse(void* pse);
ZemCryptoRAW::Certificate* pseOwnCertificate(void* pse);
ZemCryptoRAW::Certificates* pseCertificatesOf(void* pse, const ZemCryptoRAW::DName* name);
int pseUpdateCertificate(void* pse, ZemCryptoRAW::Certificate* certificate);
int pseUpdateRoot(void* pse, const ZemCryptoRAW::PKRoot* root);
int pseUpdatePath(void* pse, const ZemCryptoRAW::FCPath* path);
int pseUpdateList(void* pse, const ZemCryptoRAW::PKList* list);
int pseWriteKey(void* pse, const ZemCryptoRAW::OctetString* key);
// 0, or -1 with the error set to one of the kOlder chain codes.
int verifyCertificates(void* pse, const ZemCryptoRAW::Certificates* certificates);
int decodePkcs12(const ZemCryptoRAW::OctetString* data, const ZemCryptoRAW::OctetString* password,
                 ZemCryptoRAW::P12_Safe* safe);
void freeP12Safe(ZemCryptoRAW::P12_Safe* safe);
// The private key's DER (PKCS#8) as a key record, and its encoding.
ZemCryptoRAW::KeyInfo* keyInfoOfPrivateKey(const ZemCryptoRAW::OctetString* der);
ZemCryptoRAW::OctetString* encodeKeyInfo(const ZemCryptoRAW::KeyInfo* key);

// ---- Signature check over collected data ----
int verifyInit(void** context, const ZemCryptoRAW::Signature* signature, const ZemCryptoRAW::Key* key);
int verifyMore(void** context, const ZemCryptoRAW::OctetString* data);
// 0 or kOlderVerificationFailed; the context is gone afterwards.
int verifyEnd(void** context);

}  // namespace standin

namespace standin {

// Of the exported surface, for the older interface's unit: one trace line of
// a call's arguments, and the failing answer of a name no client calls.
void traceCall(const char* function, const std::string& text);
int unsupportedCall(const char* function);

}  // namespace standin
