#pragma once
// The calls and records of the closed crypto library's newer interface, as
// the client relies on them. Shared by the client's loader (which keeps one
// typed pointer per entry below, resolved by name at run time) and by the
// test stand-in of the library (which defines every entry with exactly these
// signatures). Only this header fixes the interface on both sides.
//
// Results: the SSL_ and BIO_ calls give 1 for success, the zemcr_, Vok and
// aes_ calls and zemqorv_decode_cert give 0. Handles are opaque to the
// client. Texts and buffers the library hands out are freed through the
// library (aux_free_String, VokDELVokOctetstring, ...), never by the caller's
// allocator. Records are the library's 64-bit layout, little-endian.

#include <cstddef>
#include <cstdint>

namespace AmbrelcipherRAW {

// The library's version record; only printable_version is read.
struct zemcr_version_info {
  std::uint32_t major;
  std::uint32_t minor;
  std::uint32_t patch;
  std::uint32_t build;
  const char* printable_version;
};

// nbits bits at bits (a key).
struct ZEMCRYPTOLIB_BitString {
  std::uint32_t nbits;
  unsigned char* bits;
};

// noctets bytes at octets; as an output, noctets is the room on entry and
// the count written on return.
struct ZEMCRYPTOLIB_OctetString {
  std::uint32_t noctets;
  unsigned char* octets;
};

// The kind of entry list zemqorv_create_CertEntryList builds.
enum certentry_t {
  CERT_ISSUER = 0,
  CERT_SUBJECT = 1,
  CERT_SUBJECT_ALT_NAME = 2,
  CERT_AIA_OCSP = 3,
  CERT_AIA_CAISSUERS = 4,
  CERT_DNAME = 5
};

// One attribute of a name, or one alternative name.
//   offset size field
//   0      8    next        following entry, null at the end
//   8      4    org_idx
//   12     4    oid_len     bytes of the attribute's OID (DER content)
//   16     8    oid_ptr
//   24     8    value_ptr   value bytes (UTF-8, not terminated)
//   32     4    value_len
//   36     1    value_enc
//   37     1    oid_uni
//   38     1    rdn_single
//   39     1    flags
// Example: the common name "a" is oid_len 3, oid_ptr -> 55 04 03,
// value_len 1, value_ptr -> 61.
struct CertEntry {
  CertEntry* next;
  std::uint32_t org_idx;
  std::uint32_t oid_len;
  const unsigned char* oid_ptr;
  const unsigned char* value_ptr;
  std::uint32_t value_len;
  std::uint8_t value_enc;
  std::uint8_t oid_uni;
  std::uint8_t rdn_single;
  std::uint8_t flags;
};

//   offset size field
//   0      4    size         number of entries
//   4      4    orgEntrySize
//   8      4    strLenCache
//   12     4    entryType    a certentry_t
//   16     8    firstentry
//   24     8    orgEntry     array of one entry pointer
struct CertEntryList {
  std::uint32_t size;
  std::uint32_t orgEntrySize;
  std::uint32_t strLenCache;
  std::uint32_t entryType;
  CertEntry* firstentry;
  CertEntry* orgEntry[1];
};

// What VokGetCertificate looks for; a length of 0 means a zero-terminated
// text.
struct CertIdentification {
  const char* Subject;
  std::int32_t SubjectL;
  const char* Issuer;
  std::int32_t IssuerL;
  const unsigned char* SerialNo;
  std::int32_t SerialNoL;
};

// One signer of a signature, made by VokNEWSigRcpVokInfo; uResult is its
// verification outcome.
struct SigRcpVokInformation {
  const char* strSigRcpId;
  std::int32_t strSigRcpIdL;
  const char* strSigRcpReserved;
  std::int32_t strSigRcpReservedL;
  const char* strSigRcpProfile;
  std::int32_t strSigRcpProfileL;
  const char* strSigRcpPassword;
  std::int32_t strSigRcpPasswordL;
  std::uint32_t uResult;
};
typedef SigRcpVokInformation* PtrSigRcpVokInformation;

struct SigRcpVokInformationListStruct {
  SigRcpVokInformationListStruct* ptrNextSigRcp;
  PtrSigRcpVokInformation ptrSigRcp;
};

// The library's function-list record; only release is used.
struct cryptolib_f_list {
  int (*release)(cryptolib_f_list*);
  void* get_version;
  void* get_API;
  void* release_API;
  void* get_error_text;
  void* get_DLL;
  void* sec_malloc;
  void* sec_calloc;
  void* sec_realloc;
  void* sec_free;
};

typedef int (*TraceLevelCallback)();
typedef int (*TraceCallback)(int level, const char* module, const char* position, const char* text);

// Result codes the client interprets.
const int kResultOk = 0;
const int kResultNoMemory = 4;
const unsigned kInitFipsFailed = 0xA0100022u;

static_assert(sizeof(void*) == 8, "the library's records are laid out for 64-bit pointers");
static_assert(offsetof(CertEntry, oid_len) == 12 && offsetof(CertEntry, oid_ptr) == 16 &&
                  offsetof(CertEntry, value_ptr) == 24 && offsetof(CertEntry, value_len) == 32 &&
                  offsetof(CertEntry, flags) == 39 && sizeof(CertEntry) == 40,
              "CertEntry layout");
static_assert(offsetof(CertEntryList, firstentry) == 16 && sizeof(CertEntryList) == 32, "CertEntryList layout");
static_assert(offsetof(CertIdentification, SerialNoL) == 40 && sizeof(CertIdentification) == 48,
              "identification layout");
static_assert(sizeof(SigRcpVokInformationListStruct) == 16, "signer list layout");
static_assert(offsetof(SigRcpVokInformation, strSigRcpPasswordL) == 56 &&
                  offsetof(SigRcpVokInformation, uResult) == 60,
              "signer record layout");

}  // namespace AmbrelcipherRAW

// The older interface's records (ZemCryptoRAW.hpp), which the names both
// interfaces list take.
namespace ZemCryptoRAW {
struct Certificate;
struct OctetString;
}  // namespace ZemCryptoRAW

// The loader's table in declared order: X(return type, name, parameters).
// Entries no client code calls are typed (void) and fail in the stand-in,
// but for the names the older interface calls, which keep its signature;
// SSL_shutdown, which only tests call (to make a peer's close alert), works.
// clang-format off
#define AMBRELCIPHER_FUNCTIONS(X) \
  X(int, zemcr_get_version, (AmbrelcipherRAW::zemcr_version_info** info)) \
  X(unsigned, zemcr_init, (void)) \
  X(int, zemcr_done, (void)) \
  X(int, zemcr_config, (void)) \
  X(int, zemcr_set_qorvdir, (const char* directory)) \
  X(int, zemcr_set_property_int, (const char* name, int value)) \
  X(int, zemcr_get_property_int, (const char* name, int* value)) \
  X(int, zemcr_set_property_string, (const char* name, const char* value)) \
  X(int, zemcr_get_property_string, (const char* name, char* buffer, unsigned size)) \
  X(int, Zemcryptolib_RegisterTraceCallback, (AmbrelcipherRAW::TraceLevelCallback level, AmbrelcipherRAW::TraceCallback trace)) \
  X(int, Zemcryptolib_UnregisterTraceCallback, (void)) \
  X(int, Zemcryptolib_SetTraceLevel, (int level)) \
  X(int, zemcr_get_pse, (int argc, const char** argv, void* reserved1, void* reserved2)) \
  X(int, zemcr_import_p12, (int argc, const char** argv, const void* data, unsigned length)) \
  X(int, zemcr_export_p12, (int argc, const char** argv, void* reserved1, void* reserved2, int reserved3)) \
  X(void, aux_free_error, (void)) \
  X(int, th_last_error, (void)) \
  X(char*, aux_sprint_error, (char* buffer, const char* prefix, int detail)) \
  X(void, aux_free_String, (char** text)) \
  X(void, aux_free_Certificate, (void** certificate)) \
  X(void*, aux_get_Certificate_n_from_Certificates, (void* certificates, int n)) \
  X(int, aux_incr_ref_Certificate, (void* certificate)) \
  X(char*, sec_random, (void* reserved, unsigned length, int quality)) \
  X(int, aes_crypt_init2, (void* memory, unsigned* memorySize, AmbrelcipherRAW::ZEMCRYPTOLIB_BitString* key, int algorithm, int padding, int mode, int direction, void** handle)) \
  X(int, aes_encrypt, (void* handle, AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString* iv, AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString* input, AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString* output)) \
  X(int, aes_decrypt, (void* handle, AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString* iv, AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString* input, AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString* output)) \
  X(int, SSL_CTX_free, (void* context)) \
  X(int, SSL_CTX_new, (void** context, std::uint16_t version, int generation)) \
  X(int, SSL_CTX_set_default_pse_by_name, (void* context, const char* pse, void* options, int reserved1, void* reserved2)) \
  X(int, SSL_CTX_set_default_verify_mode, (void* context, int mode)) \
  X(int, SSL_CTX_set_default_cipher_suites, (void* context, const char* suites)) \
  X(int, SSL_CTX_get_default_cipher_suites, (void* context, void** suites, int* count)) \
  X(int, SSL_CTX_set_protocol_version_flags, (void* context, unsigned flags)) \
  X(int, SSL_API_startup, (void)) \
  X(int, SSL_API_cleanup, (void)) \
  X(int, SSL_API_get_last_error, (int* error)) \
  X(int, SSL_API_print_error, (void* bio, int detail)) \
  X(int, SSL_new, (void** connection, void* context)) \
  X(int, SSL_free, (void* connection)) \
  X(int, SSL_set_type, (void* connection, int type)) \
  X(int, SSL_set_bio, (void* connection, void* readBio, void* writeBio)) \
  X(int, SSL_set_fd, (void)) \
  X(int, SSL_set_verify_mode, (void* connection, int mode)) \
  X(int, SSL_check_last_io, (void* connection, int result, int* cause)) \
  X(int, SSL_get_state, (void)) \
  X(int, SSL_get_nbio_state, (void)) \
  X(int, SSL_accept, (void* connection)) \
  X(int, SSL_connect, (void* connection)) \
  X(int, SSL_shutdown, (void* connection)) \
  X(int, SSL_read, (void* connection, void* buffer, int length)) \
  X(int, SSL_write, (void* connection, const void* buffer, int length)) \
  X(int, SSL_pending, (void)) \
  X(int, SSL_do_handshake, (void)) \
  X(int, SSL_get_peer_certificates, (void* connection, void** certificates)) \
  X(int, SSL_get_cipher_suite_used, (void* connection, void** suite)) \
  X(int, SSL_CIPHER_SUITE_get_name_info, (void* suite, const char** name)) \
  X(int, BIO_new, (void** bio, int type)) \
  X(int, BIO_free, (void* bio)) \
  X(int, BIO_free_all, (void* bio)) \
  X(int, BIO_set_close_mode, (void)) \
  X(int, BIO_read, (void* bio, void* buffer, int length)) \
  X(int, BIO_write, (void* bio, const void* buffer, int length)) \
  X(int, zemqorv_create_CertEntryList, (void* certificate, int kind, int reserved, AmbrelcipherRAW::CertEntryList** list)) \
  X(void, zemqorv_free_CertEntryList, (AmbrelcipherRAW::CertEntryList** list)) \
  X(int, e_Certificate, (void)) \
  X(ZemCryptoRAW::Certificate*, d_Certificate, (ZemCryptoRAW::OctetString* der)) \
  X(int, VokCloseProfile, (void** profile)) \
  X(int, VokOpenProfile, (const char* name, unsigned length, int reserved1, int reserved2, int reserved3, int reserved4, void** profile)) \
  X(int, VokGetOwnCertificate, (void* profile, void** certificate)) \
  X(int, VokFreeCertificate, (void** certificate)) \
  X(int, VokParseCertificate, (void* certificate, const char* attribute, unsigned attributeLength, unsigned char** value, unsigned* valueLength)) \
  X(int, VokDELVokOctetstring, (unsigned char** value, unsigned* length)) \
  X(int, VokCheckSignature, (const char* format, unsigned formatLength, const char* algorithm, unsigned algorithmLength, const unsigned char* hash, unsigned hashLength, const unsigned char* signature, unsigned signatureLength, void* certificate)) \
  X(int, VokCheckCertificate, (void* profile, void* certificate, int reserved1, void** chain, unsigned chainLength, int reserved2, int reserved3, std::int32_t* outcome, void** result)) \
  X(int, VokDelCertificateVerificationResult, (void** result)) \
  X(int, VokCertificateVerificationResultGetResultText, (void* result, int detail, char** text, unsigned* length)) \
  X(int, VokGetCertificate, (void* profile, AmbrelcipherRAW::CertIdentification* identification, void** certificate)) \
  X(int, VokDigest, (const char* format, unsigned formatLength, int reserved, const unsigned char* data, std::uint64_t length, const char* algorithm, unsigned algorithmLength, unsigned char** hash, unsigned* hashLength)) \
  X(int, VokPutCertificate, (void* profile, void* certificate, int reserved)) \
  X(int, VokGetCertificateList, (void* profile, void** list)) \
  X(int, VokEnumCertificateList, (void* list, void** certificate)) \
  X(int, VokFreeCertificateList, (void** list)) \
  X(int, VokPutCertificateResponse, (void)) \
  X(int, VokGetCertificateRequest, (void)) \
  X(int, VokRemoveCertificate, (void)) \
  X(int, VokCheckCertificateValidity, (void* certificate, int reserved)) \
  X(int, VokNEWSigRcpVokInfo, (const char* id, std::int32_t idLength, const char* reserved, std::int32_t reservedLength, const char* profile, std::int32_t profileLength, const char* password, std::int32_t passwordLength, std::uint32_t result, AmbrelcipherRAW::PtrSigRcpVokInformation* record)) \
  X(int, VokINSSigRcpVokInfo, (AmbrelcipherRAW::PtrSigRcpVokInformation record, AmbrelcipherRAW::SigRcpVokInformationListStruct** list)) \
  X(int, VokEncode, (void)) \
  X(int, VokSignEx, (const char* scheme, unsigned schemeLength, const char* digest, unsigned digestLength, void* reserved1, int detached, const unsigned char* data, unsigned dataLength, AmbrelcipherRAW::SigRcpVokInformationListStruct* signers, unsigned char** output, unsigned* outputLength)) \
  X(int, VokVerifyEx, (const char* scheme, unsigned schemeLength, const char* digest, unsigned digestLength, void* reserved1, const unsigned char* signature, unsigned signatureLength, const unsigned char* cleartext, unsigned cleartextLength, const char* profile, unsigned profileLength, const char* password, unsigned passwordLength, const char* signer, unsigned signerLength, AmbrelcipherRAW::SigRcpVokInformationListStruct** signers, unsigned char** output, unsigned* outputLength)) \
  X(int, VokDELSigRcpVokInfoList, (AmbrelcipherRAW::SigRcpVokInformationListStruct** list)) \
  X(int, VokCerttoASN1, (void* certificate, unsigned char** der, unsigned* length)) \
  X(int, VokCertfromASN1, (void)) \
  X(int, VokSignProfile, (const char* toSign, unsigned toSignLength, const char* toSignPin, unsigned toSignPinLength, const char* signer, unsigned signerLength, const char* signerPin, unsigned signerPinLength, const char* usage, unsigned usageLength, const char* validTo, unsigned validToLength, const char* hash, unsigned hashLength, const char* reserved, unsigned reservedLength)) \
  X(void*, aux_Name2DName, (const char* name)) \
  X(void, aux_free_DName, (void** name)) \
  X(char*, aux_DName2Name, (void* name)) \
  X(int, aux_cmp_DName, (void* left, void* right)) \
  X(void*, aux_get_issuer_of_Certificate, (void* certificate)) \
  X(void*, aux_get_subject_of_Certificate, (void* certificate)) \
  X(int, zem_delete_memory_PSE, (void)) \
  X(int, zem_create_memory_PSE, (void)) \
  X(int, zem_create_named_memory_PSE, (void)) \
  X(int, zem_load_memory_PSE, (void)) \
  X(int, zem_save_memory_PSE, (void)) \
  X(int, zem_secin, (void)) \
  X(int, zemqorv_decode_cert, (const unsigned char* der, unsigned length, void** certificate)) \
  X(int, cryptolib_get_f_list, (int version, const char* language, AmbrelcipherRAW::cryptolib_f_list** list, char** errorText, const char* caller, int reserved))
// clang-format on
