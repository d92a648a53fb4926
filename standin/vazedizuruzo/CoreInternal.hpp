#pragma once
// Inside the stand-in's core: the OpenSSL functions, taken from
// libssl.so.3 by name when the core opens (openCore; O(name) calls one), and
// the PSE file's content. Only units that define no exported SSL_ or BIO_
// names may include this.

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

namespace standin {

// Every OpenSSL function the core calls, taken from libssl.so.3 by name.
// clang-format off
#define STANDIN_OPENSSL(X) \
  X(ERR_get_error) X(ERR_error_string_n) X(ERR_clear_error) X(RAND_bytes) \
  X(EVP_CIPHER_CTX_new) X(EVP_CIPHER_CTX_free) X(EVP_CipherInit_ex) X(EVP_CipherUpdate) \
  X(EVP_CIPHER_CTX_set_padding) X(EVP_aes_256_cbc) X(EVP_get_digestbyname) X(EVP_Digest) \
  X(EVP_PKEY_CTX_new) X(EVP_PKEY_CTX_new_id) X(EVP_PKEY_CTX_free) X(EVP_PKEY_verify_init) X(EVP_PKEY_verify) \
  X(EVP_PKEY_CTX_set_signature_md) X(EVP_PKEY_CTX_set_rsa_padding) X(EVP_PKEY_keygen_init) X(EVP_PKEY_keygen) \
  X(EVP_PKEY_CTX_set_rsa_keygen_bits) X(EVP_PKEY_free) X(EVP_PKEY_sign_init) X(EVP_PKEY_sign) \
  X(d2i_X509) X(i2d_X509) X(d2i_X509_AUX) X(X509_free) X(X509_up_ref) X(X509_new) X(X509_get_subject_name) \
  X(X509_get_issuer_name) X(X509_get_serialNumber) X(X509_get0_notBefore) X(X509_get0_notAfter) \
  X(X509_get_signature_nid) X(X509_digest) X(X509_get_pubkey) X(X509_cmp_current_time) X(X509_set_version) \
  X(X509_set_subject_name) X(X509_set_issuer_name) X(X509_set_pubkey) X(X509_gmtime_adj) X(X509_getm_notBefore) \
  X(X509_getm_notAfter) X(X509_sign) X(X509_get_ext_d2i) X(X509_add1_ext_i2d) X(X509_check_private_key) X(X509_dup) X(X509_set1_notAfter) \
  X(ASN1_TIME_new) X(ASN1_TIME_free) X(ASN1_TIME_set_string) \
  X(X509_NAME_new) X(X509_NAME_free) X(X509_NAME_cmp) X(X509_NAME_print_ex) X(X509_NAME_add_entry_by_txt) \
  X(X509_NAME_entry_count) X(X509_NAME_get_entry) X(X509_NAME_ENTRY_get_object) X(X509_NAME_ENTRY_get_data) \
  X(X509_NAME_ENTRY_set) X(OBJ_get0_data) X(OBJ_length) X(OBJ_nid2ln) X(ASN1_STRING_to_UTF8) X(ASN1_STRING_get0_data) \
  X(ASN1_STRING_length) X(ASN1_TIME_print) X(ASN1_INTEGER_to_BN) X(BN_bn2hex) X(BN_free) X(CRYPTO_free) \
  X(ASN1_INTEGER_set) X(BASIC_CONSTRAINTS_new) X(BASIC_CONSTRAINTS_free) X(GENERAL_NAMES_free) \
  X(OPENSSL_sk_num) X(OPENSSL_sk_value) X(OPENSSL_sk_pop_free) X(OPENSSL_sk_new_null) X(OPENSSL_sk_push) \
  X(OPENSSL_sk_free) X(BIO_new) X(BIO_s_mem) X(BIO_free) X(BIO_free_all) X(BIO_read) X(BIO_write) X(BIO_ctrl) \
  X(BIO_new_mem_buf) X(PEM_read_bio) X(PEM_write_bio_PKCS8PrivateKey) X(PEM_write_bio_X509) \
  X(PEM_write_bio_X509_AUX) X(d2i_AutoPrivateKey) X(d2i_PKCS12) X(PKCS12_parse) X(PKCS12_free) X(PKCS12_create) \
  X(i2d_PKCS12) X(X509_STORE_new) X(X509_STORE_free) X(X509_STORE_add_cert) X(X509_STORE_CTX_new) \
  X(X509_STORE_CTX_free) X(X509_STORE_CTX_init) X(X509_verify_cert) X(X509_STORE_CTX_get_error) \
  X(X509_verify_cert_error_string) X(X509_STORE_CTX_set_flags) \
  X(TLS_method) X(SSL_CTX_new) X(SSL_CTX_free) X(SSL_CTX_ctrl) X(SSL_CTX_use_certificate) X(SSL_CTX_use_PrivateKey) \
  X(SSL_CTX_get_cert_store) X(SSL_CTX_set_cipher_list) X(SSL_CTX_get_ciphers) X(SSL_CIPHER_get_name) X(SSL_new) \
  X(SSL_free) X(SSL_set_bio) X(SSL_set_verify) X(SSL_set_connect_state) X(SSL_set_accept_state) \
  X(SSL_do_handshake) X(SSL_shutdown) X(SSL_get_error) X(SSL_read) X(SSL_write) X(SSL_get_verify_result) \
  X(SSL_get1_peer_certificate) X(SSL_get_peer_cert_chain) X(SSL_get_current_cipher) \
  X(i2d_re_X509_tbs) X(X509_get0_signature) X(X509_get_version) X(X509_get_X509_PUBKEY) X(X509_PUBKEY_get0_param) \
  X(X509_ALGOR_get0) X(OBJ_obj2txt) X(OBJ_txt2obj) X(ASN1_OBJECT_free) X(X509_NAME_add_entry_by_OBJ) \
  X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_DigestVerifyInit) X(EVP_DigestVerify) X(i2d_PrivateKey) X(ASN1_STRING_type) X(X509_cmp)
// clang-format on

struct OpenSSLTable {
#define STANDIN_ENTRY(name) decltype(&::name) p_##name = nullptr;
  STANDIN_OPENSSL(STANDIN_ENTRY)
#undef STANDIN_ENTRY
};

extern OpenSSLTable g_o;

#define O(name) (::standin::g_o.p_##name)

std::string fromMemoryBio(BIO* bio);
BIO* memoryBio();
// A malloc'd copy with its terminator, or null.
char* mallocCopy(const std::string& text);

// A PSE file is PEM: an optional "PRIVATE KEY" block, the own certificate
// chain as "CERTIFICATE" blocks (leaf first) and the trusted certificates as
// "TRUSTED CERTIFICATE" blocks.
struct Pse {
  std::string path;
  EVP_PKEY* key = nullptr;
  std::vector<X509*> own;
  std::vector<X509*> trusted;
  ~Pse() {
    if (key != nullptr) O(EVP_PKEY_free)(key);
    for (X509* c : own) O(X509_free)(c);
    for (X509* c : trusted) O(X509_free)(c);
  }
};

int readPse(const std::string& path, Pse& pse);
// Writes the PSE with mode 0600; `exclusive` refuses an existing file.
int writePse(const Pse& pse, bool exclusive);

// "CN=a, O=b" (the most specific attribute first) as a new name; null when
// the text is no name.
X509_NAME* nameFromText(const char* text);
// The name in RFC 2253 form.
std::string printNameText(const X509_NAME* name);

}  // namespace standin
