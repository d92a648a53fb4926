#pragma once
// The calls and records of the closed crypto library's older interface, as
// the client relies on them. Shared by the client's loader (one typed
// pointer per entry below, resolved by name at run time) and by the test
// stand-in of the library (which defines every entry with these
// signatures). The library serves both interfaces from one file: names the
// two tables share are one function, and a certificate or name handle of
// one interface is a record of the types below for the other.
//
// Results: the SSL_ and BIO_ calls give 1 for success; the af_, sec_ and
// Vok calls give 0 (af_verify_Certificates -1 for a failure, with the code
// in aux_last_error); the older cipher steps give -1 for a failure, else
// their output count (bits encrypting, bytes decrypting). Records the
// library hands out are freed through its aux_free_ calls; records the
// client builds (the trusted-key list, a root key, the signature check's
// key) stay the client's: the library copies what it keeps. Records are the
// library's 64-bit layout, little-endian.

#include <cstddef>
#include <cstdint>

#include "Crypto/Provider/AmbrelcipherRAW.hpp"

namespace ZemCryptoRAW {

using AmbrelcipherRAW::zemcr_version_info;

//   offset size field
//   0      4    noctets
//   8      8    octets
struct OctetString {
  std::uint32_t noctets;
  unsigned char* octets;
};

//   0      4    nbits
//   8      8    bits     (nbits + 7) / 8 bytes, the first bit the high bit
struct BitString {
  std::uint32_t nbits;
  unsigned char* bits;
};

// 2.5.4.3 is oid_nelem 4, oid_elements -> 2, 5, 4, 3 (32 bits each).
struct ObjId {
  std::int32_t oid_nelem;
  std::uint32_t* oid_elements;
};

struct AlgId {
  ObjId* objid;
  OctetString* parm;  // DER of the parameters, or null
};

// One attribute of a name.
//   0      8    element_IF_0   type
//   8      8    element_IF_1   value bytes (UTF-8)
//   16     4    attr_encoding  the ASN.1 string tag the value had
struct AttrValueAssertion {
  ObjId* element_IF_0;
  OctetString* element_IF_1;
  std::int32_t attr_encoding;
};

// A relative distinguished name: its attributes as a list.
struct RDName {
  AttrValueAssertion* member_IF_0;
  RDName* next;
};

// A distinguished name: its relative names in stored order (the least
// specific first), as a list. A name without parts is a null DName.
struct DName {
  RDName* element_IF_2;
  DName* next;
};

// Texts in the library's print form.
struct Validity {
  char* notbefore;
  char* notafter;
};

// subjectkey: for RSA the DER sequence (modulus, exponent), for DSA the DER
// sequence (p, q, g, y).
struct KeyInfo {
  AlgId* subjectAI;
  BitString subjectkey;
};

// The key's integers in order; a part without bytes has null octets.
//   0 part1, 16 part2, 32 part3, 48 part4, 64 part5, 80 choice
struct KeyBits {
  OctetString part1;
  OctetString part2;
  OctetString part3;
  OctetString part4;
  OctetString part5;
  std::int32_t choice;
};

// One general name: kind 2 is a DNS name (text in value).
enum GeneralNameKind { GN_OTHER = 0, GN_EMAIL = 1, GN_DNS = 2, GN_URI = 6, GN_IP = 7 };
struct GeneralName {
  std::int32_t kind;
  OctetString value;
};
struct GeneralNames {
  GeneralName* element;
  GeneralNames* next;
};

struct Ext_SubjectAltName {
  std::int32_t critical;
  GeneralNames* extnValue;
};

struct CertExtensions {
  Ext_SubjectAltName* subjectAltName;
};

struct ToBeSigned {
  std::int32_t version;
  OctetString* serialnumber;
  AlgId* signatureAI;
  DName* issuer;
  Validity* valid;
  DName* subject;
  KeyInfo* subjectPK;
  BitString* issuerUId;
  BitString* subjectUId;
  CertExtensions* extensions;
};

struct Signature {
  AlgId* signAI;
  BitString signature;
};

struct Certificate {
  OctetString* tbs_DERcode;
  ToBeSigned* tbs;
  Signature* sig;
};

struct SET_OF_Certificate {
  Certificate* element;
  SET_OF_Certificate* next;
};

// The forward certification path: one certificate list per step.
struct FCPath {
  SET_OF_Certificate* liste;
  FCPath* next_forwardpath;
};

struct Certificates {
  Certificate* usercertificate;
  FCPath* forwardpath;
};

// The trusted-key list: the to-be-signed parts of the trusted certificates.
struct PKList {
  ToBeSigned* element;
  PKList* next;
};

// One root key; the fields point into the certificate it comes from.
struct RootKey {
  OctetString* serialnumber;
  std::int32_t version;
  KeyInfo* subjectkey;
  Validity* valid;
  Signature* sig;
};

struct PKRoot {
  DName* ca;
  RootKey* newkey;
  RootKey* oldkey;
  CertExtensions* extensions;
};

// What the verification context of a signature check is given.
struct Key {
  KeyInfo* key;
  void* pse_sel;
  AlgId* alg;
  void* add_object;
  std::int32_t add_object_type;
  std::int32_t key_size;
  std::int32_t private_key;
};

// A decoded PKCS#12 container: its bags in order.
enum P12BagKind { P12_bc_key = 0, P12_bc_cert = 1, P12_bc_other = 2 };
struct P12_Bag {
  std::int32_t kind;
  void* content;  // P12_bc_key: the private key's DER (OctetString*); P12_bc_cert: Certificate*
  P12_Bag* next;
};
struct P12_Safe {
  P12_Bag* bags;
};

// Result codes the client interprets.
const int kResultOk = 0;
const int kResultFailed = -1;
const int kErrorNoMemory = 13;
const int kPutNoMemory = 4;
const int kPutAlreadyPresent = 27;
const int kPaddingBlock = 4;
const int kNoPadding = -1;
const int kKeyTypeSignature = 1;

static_assert(sizeof(void*) == 8, "the library's records are laid out for 64-bit pointers");
static_assert(sizeof(OctetString) == 16 && offsetof(OctetString, octets) == 8, "OctetString layout");
static_assert(sizeof(BitString) == 16 && offsetof(BitString, bits) == 8, "BitString layout");
static_assert(sizeof(ObjId) == 16 && offsetof(ObjId, oid_elements) == 8, "ObjId layout");
static_assert(sizeof(AttrValueAssertion) == 24 && offsetof(AttrValueAssertion, attr_encoding) == 16,
              "AttrValueAssertion layout");
static_assert(sizeof(RDName) == 16 && sizeof(DName) == 16, "name list layout");
static_assert(offsetof(KeyBits, part3) == 32 && offsetof(KeyBits, choice) == 80 && sizeof(KeyBits) == 88,
              "KeyBits layout");
static_assert(offsetof(KeyInfo, subjectkey) == 8 && sizeof(KeyInfo) == 24, "KeyInfo layout");
static_assert(offsetof(ToBeSigned, subject) == 40 && offsetof(ToBeSigned, extensions) == 72 &&
                  sizeof(ToBeSigned) == 80,
              "ToBeSigned layout");
static_assert(offsetof(Certificate, sig) == 16 && sizeof(Certificate) == 24, "Certificate layout");
static_assert(offsetof(Key, add_object_type) == 32 && sizeof(Key) == 48, "Key layout");

}  // namespace ZemCryptoRAW

// The loader's table in declared order: X(return type, name, parameters).
// Names shared with the newer interface keep its signatures. Entries no
// client code calls are typed (void) and fail in the stand-in.
// SSL_set_handshake_callback is listed but never resolved.
// clang-format off
#define ZEMCRYPTO_FUNCTIONS(X) \
  X(void*, af_create, (const char* pse, void* pin, void* options, void* reserved, int onekeypair)) \
  X(void*, af_open, (const char* pse, void* pin, void* options, void* reserved)) \
  X(int, af_close, (void* pse)) \
  X(int, af_single_login, (void)) \
  X(int, af_onekeypaironly, (void)) \
  X(void*, af_get_PSESel, (void* pse, ZemCryptoRAW::ObjId* object)) \
  X(int, af_abs_pse_paths, (void)) \
  X(int, af_set_options, (void)) \
  X(int, af_get_oidname, (void)) \
  X(int, af_get_objoid, (void)) \
  X(int, af_pse_get, (void)) \
  X(int, af_pse_get_PKList, (void)) \
  X(int, af_pse_get_PKRoot, (void)) \
  X(int, af_pse_get_TBS, (void)) \
  X(ZemCryptoRAW::Certificate*, af_pse_get_Certificate, (void* pse, int keyType, void* selection)) \
  X(ZemCryptoRAW::Certificates*, af_pse_get_Certificates, (void* pse, int keyType, ZemCryptoRAW::DName* name)) \
  X(int, af_gen_key, (void)) \
  X(int, af_create_Certificate, (void)) \
  X(int, af_pse_update_Certificate, (void* pse, int keyType, ZemCryptoRAW::Certificate* certificate, int hierarchy)) \
  X(int, af_pse_update_FCPath, (void* pse, ZemCryptoRAW::FCPath* path)) \
  X(int, af_pse_update_PKRoot, (void* pse, ZemCryptoRAW::PKRoot* root)) \
  X(int, af_pse_update_PKList, (void* pse, int type, ZemCryptoRAW::PKList* list)) \
  X(int, af_check_validity_of_Certificate, (void)) \
  X(int, af_check_validity_of_PKRoot, (void)) \
  X(int, af_verify_Certificates, (void* pse, ZemCryptoRAW::Certificates* certificates, void* time, void* reserved)) \
  X(int, af_get_VerificationResult, (void)) \
  X(int, af_verify_init, (void)) \
  X(int, af_verify_more, (void)) \
  X(int, af_verify_end, (void)) \
  X(int, aux_current_UTCTime, (void)) \
  X(int, aux_cmp_DName, (void* left, void* right)) \
  X(int, aux_cmp_ObjId, (ZemCryptoRAW::ObjId* left, ZemCryptoRAW::ObjId* right)) \
  X(char*, aux_DName2Name, (void* name)) \
  X(void*, aux_Name2DName, (const char* name)) \
  X(int, aux_Name2ObjId, (void)) \
  X(ZemCryptoRAW::AlgId*, aux_Name2AlgId, (const char* name)) \
  X(ZemCryptoRAW::KeyInfo*, aux_PrivateKeyInfo2KeyInfo, (void* privateKeyInfo)) \
  X(int, aux_cpy_AlgId, (void)) \
  X(ZemCryptoRAW::Certificate*, aux_cpy_Certificate, (ZemCryptoRAW::Certificate* certificate)) \
  X(ZemCryptoRAW::DName*, aux_cpy_DName, (ZemCryptoRAW::DName* name)) \
  X(int, aux_cpy_KeyInfo, (void)) \
  X(ZemCryptoRAW::FCPath*, aux_create_FCPath, (ZemCryptoRAW::Certificate* certificate)) \
  X(int, aux_create_AF_options, (void)) \
  X(ZemCryptoRAW::Certificates*, aux_create_Certificates, (ZemCryptoRAW::Certificate* user, ZemCryptoRAW::FCPath* path)) \
  X(void, aux_free_error, (void)) \
  X(int, aux_last_error, (void)) \
  X(int, th_get_last_error_text, (void)) \
  X(void, aux_free_AlgId, (ZemCryptoRAW::AlgId** algorithm)) \
  X(int, aux_free_AF_options, (void)) \
  X(void, aux_free_Certificate, (void** certificate)) \
  X(void, aux_free_Certificates, (ZemCryptoRAW::Certificates** certificates)) \
  X(int, aux_free_Cred, (void)) \
  X(int, aux_free_Creds, (void)) \
  X(void, aux_free_DName, (void** name)) \
  X(int, aux_free_Key, (void)) \
  X(void, aux_free_KeyInfo, (ZemCryptoRAW::KeyInfo** key)) \
  X(void, aux_free_OctetString, (ZemCryptoRAW::OctetString** octets)) \
  X(int, aux_free_ObjId, (void)) \
  X(int, aux_free_PKList, (void)) \
  X(int, aux_free_PKRoot, (void)) \
  X(int, aux_free_ToBeSigned, (void)) \
  X(void, aux_free_String, (char** text)) \
  X(void, aux_free2_P12_Safe, (ZemCryptoRAW::P12_Safe* safe)) \
  X(void, aux_free_KeyBits, (ZemCryptoRAW::KeyBits** bits)) \
  X(char*, aux_GN_get_by_index, (ZemCryptoRAW::GeneralNames* names, int kind, int index)) \
  X(int, aux_GN_number_of, (ZemCryptoRAW::GeneralNames* names, int kind)) \
  X(int, d_GNdNSName, (void)) \
  X(int, aux_get_credentials_file, (void)) \
  X(int, aux_get_nth_credentials, (void)) \
  X(void*, aux_get_padding_function, (int kind)) \
  X(char*, aux_sprint_error, (char* buffer, const char* prefix, int detail)) \
  X(int, aux_sprint_VerificationResult, (void)) \
  X(int, aux_create_OctetString, (void)) \
  X(ZemCryptoRAW::Certificate*, d_Certificate, (ZemCryptoRAW::OctetString* der)) \
  X(ZemCryptoRAW::KeyBits*, d_KeyBits, (ZemCryptoRAW::BitString* bits)) \
  X(ZemCryptoRAW::OctetString*, e_KeyInfo, (ZemCryptoRAW::KeyInfo* key)) \
  X(int, d_KeyInfo, (void)) \
  X(int, aes_crypt_init, (void** context, ZemCryptoRAW::BitString* key, void* padding, int mode, ZemCryptoRAW::OctetString* iv, int direction)) \
  X(int, aes_encrypt_all, (void)) \
  X(int, aes_encrypt_init, (void)) \
  X(int, aes_encrypt_more, (void** context, ZemCryptoRAW::OctetString* input, ZemCryptoRAW::BitString* output)) \
  X(int, aes_encrypt_end, (void** context, ZemCryptoRAW::BitString* output)) \
  X(int, aes_decrypt_all, (void)) \
  X(int, aes_decrypt_init, (void)) \
  X(int, aes_decrypt_more, (void** context, ZemCryptoRAW::BitString* input, ZemCryptoRAW::OctetString* output)) \
  X(int, aes_decrypt_end, (void** context, ZemCryptoRAW::OctetString* output)) \
  X(int, des_encrypt_all, (void)) \
  X(int, des_encrypt_init, (void)) \
  X(int, des_encrypt_more, (void)) \
  X(int, des_encrypt_end, (void)) \
  X(int, des_decrypt_all, (void)) \
  X(int, des_decrypt_init, (void)) \
  X(int, des_decrypt_more, (void)) \
  X(int, des_decrypt_end, (void)) \
  X(int, rsa_encrypt_all, (void)) \
  X(int, rsa_decrypt_all, (void)) \
  X(int, zem_create_memory_PSE, (void)) \
  X(int, zem_delete_memory_PSE, (void)) \
  X(int, VokCertfromASN1, (void)) \
  X(int, VokCreateProfile, (void)) \
  X(int, VokOpenProfile, (const char* name, unsigned length, int reserved1, int reserved2, int reserved3, int reserved4, void** profile)) \
  X(int, VokCloseProfile, (void** profile)) \
  X(int, VokPutCertificate, (void* pse, void* certificate, int reserved)) \
  X(int, zem_save_memory_PSE, (void)) \
  X(int, zemqorv_decode_cert, (const unsigned char* der, unsigned length, void** certificate)) \
  X(int, zem_load_memory_PSE, (void)) \
  X(int, VokGetCertificateList, (void* profile, void** list)) \
  X(int, VokEnumCertificateList, (void* list, void** certificate)) \
  X(int, VokFreeCertificate, (void** certificate)) \
  X(int, VokFreeCertificateList, (void** list)) \
  X(int, VokGetCertificate, (void* profile, AmbrelcipherRAW::CertIdentification* identification, void** certificate)) \
  X(int, VokRemoveCertificate, (void)) \
  X(int, VokParseCertificate, (void* certificate, const char* attribute, unsigned attributeLength, unsigned char** value, unsigned* valueLength)) \
  X(int, VokDELVokOctetstring, (unsigned char** value, unsigned* length)) \
  X(int, zemcr_import_p12, (int argc, const char** argv, const void* data, unsigned length)) \
  X(int, VokGetCertificateRequest, (void)) \
  X(int, VokPutCertificateResponse, (void)) \
  X(int, VokGetOwnCertificate, (void* profile, void** certificate)) \
  X(int, zem_secin, (void)) \
  X(int, sec_encrypt_all, (void)) \
  X(int, sec_decrypt_all, (void)) \
  X(int, sec_need_PIN, (void)) \
  X(int, sec_chpin, (void)) \
  X(int, sec_open, (void)) \
  X(int, sec_close, (void)) \
  X(int, sec_create, (void)) \
  X(int, sec_read, (void)) \
  X(int, sec_read_PSE, (void)) \
  X(int, sec_write, (void)) \
  X(int, sec_write_PSE, (void* selection, ZemCryptoRAW::ObjId* type, ZemCryptoRAW::OctetString* content)) \
  X(int, sec_verify_init, (void** context, ZemCryptoRAW::Signature* signature, ZemCryptoRAW::Key* key, int reserved)) \
  X(int, sec_verify_more, (void** context, ZemCryptoRAW::OctetString* data)) \
  X(int, sec_verify_end, (void** context)) \
  X(char*, sec_random, (void* reserved, unsigned length, int quality)) \
  X(int, SSL_API_startup, (void)) \
  X(int, SSL_API_cleanup, (void)) \
  X(int, SSL_API_get_last_error, (int* error)) \
  X(int, SSL_API_print_error, (void* bio, int detail)) \
  X(int, SSL_CTX_new, (void** context, std::uint16_t version, int generation)) \
  X(int, SSL_CTX_free, (void* context)) \
  X(int, SSL_CTX_set_default_pse_by_name, (void* context, const char* pse, void* options, int reserved1, void* reserved2)) \
  X(int, SSL_CTX_set_default_cipher_suites, (void* context, const char* suites)) \
  X(int, SSL_CTX_set_default_shutdown_mode, (void)) \
  X(int, SSL_CTX_set_session_cache_mode, (void)) \
  X(int, SSL_CTX_set_default_verify_mode, (void* context, int mode)) \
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
  X(int, SSL_set_handshake_callback, (void)) \
  X(int, SSL_get_peer_certificates, (void* connection, void** certificates)) \
  X(int, SSL_get_cipher_suite_used, (void* connection, void** suite)) \
  X(int, SSL_CIPHER_SUITE_get_name_info, (void* suite, const char** name)) \
  X(int, BIO_new, (void** bio, int type)) \
  X(int, BIO_free, (void* bio)) \
  X(int, BIO_free_all, (void* bio)) \
  X(int, BIO_set_close_mode, (void)) \
  X(int, BIO_read, (void* bio, void* buffer, int length)) \
  X(int, BIO_write, (void* bio, const void* buffer, int length)) \
  X(int, pkcs12_decode, (ZemCryptoRAW::OctetString* data, ZemCryptoRAW::OctetString* password, ZemCryptoRAW::P12_Safe* safe, char* flag)) \
  X(int, zemcr_get_pse, (int argc, const char** argv, void* reserved1, void* reserved2))

// The library's data objects: X(type, name).
#define ZEMCRYPTO_DATA_OBJECTS(X) \
  X(ZemCryptoRAW::AlgId, desCBCAlgId) \
  X(ZemCryptoRAW::AlgId, desCBC3AlgId) \
  X(ZemCryptoRAW::AlgId, aes128CBCAlgId) \
  X(ZemCryptoRAW::AlgId, aes192CBCAlgId) \
  X(ZemCryptoRAW::AlgId, aes256CBCAlgId) \
  X(ZemCryptoRAW::AlgId, rsaAlgId) \
  X(ZemCryptoRAW::ObjId, SKnew_ObjId) \
  X(ZemCryptoRAW::ObjId, DecSKnew_ObjId)
// clang-format on
