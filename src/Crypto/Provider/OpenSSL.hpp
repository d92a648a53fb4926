#pragma once
// Crypto::Provider::OpenSSL: the run-time binding of the TLS library. The
// client never links it: libssl is opened by file name, and every function is
// taken from that one handle (libcrypto's through libssl's own dependency on
// it). One instance per process, made on first use under a once-guard and
// never destroyed; a search that found nothing is repeated by every later
// getInstance. Users reach the library only through the table below.
//
// The table keeps the classic entry names, which libraries of the classic
// series (the file names libssl.so.10, .0.9.8, .1.0.1, .1.0.0, .0.9.9,
// .0.9.7, searched in that order) export as they are; such a library also
// gets one reader-writer lock per lock index and the locking and thread-id
// callbacks. After them comes libssl.so.3, then libssl.so. For the 3.x
// series, whose library renamed or dropped some entries, each entry carries
// the replacement symbol it binds to; the locking and thread-id callbacks
// have no counterpart there (the library locks itself) and stay null. The
// entries beyond the classic list are bound by their own names in every
// series.

#include <cstdint>
#include <mutex>

#include "viz/base/string.hpp"
#include "viz/base/vector.hpp"

namespace Synchronization {
class ReadWriteLock;
}

namespace viz {
class allocator;
}

namespace Crypto {
namespace Provider {

// Opaque library objects; only pointers to them cross the table.
namespace ossl {
struct SSL;
struct SSL_CTX;
struct SSL_METHOD;
struct SSL_CIPHER;
struct BIO;
struct BIO_METHOD;
struct X509;
struct X509_NAME;
struct X509_STORE;
struct X509_STORE_CTX;
struct X509_EXTENSION;
struct X509_OBJECT;
struct X509V3_EXT_METHOD;
struct ASN1_OBJECT;
struct ASN1_INTEGER;
struct ASN1_TIME;
struct EVP_PKEY;
struct EVP_MD;
struct EVP_MD_CTX;
struct EVP_CIPHER;
struct EVP_CIPHER_CTX;
struct ENGINE;
struct PKCS12;
struct RSA;
struct STACK;
struct STACK_X509_NAME;
typedef int (*verify_callback)(int, X509_STORE_CTX*);
typedef int (*pem_password_cb)(char*, int, int, void*);
}  // namespace ossl

// X(return type, entry name, parameter list, symbol of the 3.x series or
// nullptr for the same name, required in the 3.x series).
// clang-format off
#define CRYPTO_OPENSSL_SSL_FUNCTIONS(X) \
  X(int, SSL_library_init, (std::uint64_t, const void*), "OPENSSL_init_ssl", true) \
  X(int, SSL_load_error_strings, (std::uint64_t, const void*), "OPENSSL_init_ssl", true) \
  X(const char*, SSLeay_version, (int), "OpenSSL_version", true) \
  X(const ossl::SSL_METHOD*, SSLv3_method, (void), "TLS_method", true) \
  X(const ossl::SSL_METHOD*, SSLv3_client_method, (void), "TLS_client_method", true) \
  X(const ossl::SSL_METHOD*, SSLv3_server_method, (void), "TLS_server_method", true) \
  X(const ossl::SSL_METHOD*, TLSv1_method, (void), "TLS_method", true) \
  X(const ossl::SSL_METHOD*, TLSv1_client_method, (void), "TLS_client_method", true) \
  X(const ossl::SSL_METHOD*, TLSv1_server_method, (void), "TLS_server_method", true) \
  X(ossl::SSL_CTX*, SSL_CTX_new, (const ossl::SSL_METHOD*), nullptr, true) \
  X(void, SSL_CTX_free, (ossl::SSL_CTX*), nullptr, true) \
  X(int, SSL_CTX_use_PrivateKey, (ossl::SSL_CTX*, ossl::EVP_PKEY*), nullptr, true) \
  X(int, SSL_CTX_use_PrivateKey_ASN1, (int, ossl::SSL_CTX*, const unsigned char*, long), nullptr, true) \
  X(int, SSL_CTX_use_PrivateKey_file, (ossl::SSL_CTX*, const char*, int), nullptr, true) \
  X(int, SSL_CTX_use_certificate, (ossl::SSL_CTX*, ossl::X509*), nullptr, true) \
  X(int, SSL_CTX_use_certificate_ASN1, (ossl::SSL_CTX*, int, const unsigned char*), nullptr, true) \
  X(int, SSL_CTX_use_certificate_file, (ossl::SSL_CTX*, const char*, int), nullptr, true) \
  X(int, SSL_CTX_use_certificate_chain_file, (ossl::SSL_CTX*, const char*), nullptr, true) \
  X(long, SSL_CTX_ctrl, (ossl::SSL_CTX*, int, long, void*), nullptr, true) \
  X(void, SSL_CTX_set_verify, (ossl::SSL_CTX*, int, ossl::verify_callback), nullptr, true) \
  X(int, SSL_CTX_load_verify_locations, (ossl::SSL_CTX*, const char*, const char*), nullptr, true) \
  X(int, SSL_CTX_check_private_key, (const ossl::SSL_CTX*), nullptr, true) \
  X(void, SSL_CTX_set_client_CA_list, (ossl::SSL_CTX*, ossl::STACK_X509_NAME*), nullptr, true) \
  X(ossl::STACK_X509_NAME*, SSL_load_client_CA_file, (const char*), nullptr, true) \
  X(int, SSL_CTX_set_cipher_list, (ossl::SSL_CTX*, const char*), nullptr, true) \
  X(ossl::X509_STORE*, SSL_CTX_get_cert_store, (const ossl::SSL_CTX*), nullptr, true) \
  X(ossl::SSL*, SSL_new, (ossl::SSL_CTX*), nullptr, true) \
  X(void, SSL_free, (ossl::SSL*), nullptr, true) \
  X(void, SSL_set_bio, (ossl::SSL*, ossl::BIO*, ossl::BIO*), nullptr, true) \
  X(void, SSL_set_verify, (ossl::SSL*, int, ossl::verify_callback), nullptr, true) \
  X(int, SSL_state, (const ossl::SSL*), "SSL_get_state", true) \
  X(int, SSL_accept, (ossl::SSL*), nullptr, true) \
  X(int, SSL_connect, (ossl::SSL*), nullptr, true) \
  X(int, SSL_read, (ossl::SSL*, void*, int), nullptr, true) \
  X(int, SSL_write, (ossl::SSL*, const void*, int), nullptr, true) \
  X(int, SSL_shutdown, (ossl::SSL*), nullptr, true) \
  X(int, SSL_get_error, (const ossl::SSL*, int), nullptr, true) \
  X(long, SSL_get_verify_result, (const ossl::SSL*), nullptr, true) \
  X(void, SSL_set_connect_state, (ossl::SSL*), nullptr, true) \
  X(void, SSL_set_accept_state, (ossl::SSL*), nullptr, true) \
  X(ossl::X509*, SSL_get_peer_certificate, (const ossl::SSL*), "SSL_get1_peer_certificate", true) \
  X(ossl::STACK*, SSL_get_peer_cert_chain, (const ossl::SSL*), nullptr, true) \
  X(const ossl::SSL_CIPHER*, SSL_get_current_cipher, (const ossl::SSL*), nullptr, true) \
  X(const char*, SSL_CIPHER_get_name, (const ossl::SSL_CIPHER*), nullptr, true)

#define CRYPTO_OPENSSL_EAY_FUNCTIONS(X) \
  X(const ossl::BIO_METHOD*, BIO_s_mem, (void), nullptr, true) \
  X(ossl::BIO*, BIO_new, (const ossl::BIO_METHOD*), nullptr, true) \
  X(ossl::BIO*, BIO_new_file, (const char*, const char*), nullptr, true) \
  X(int, BIO_free, (ossl::BIO*), nullptr, true) \
  X(void, BIO_free_all, (ossl::BIO*), nullptr, true) \
  X(int, BIO_read, (ossl::BIO*, void*, int), nullptr, true) \
  X(int, BIO_write, (ossl::BIO*, const void*, int), nullptr, true) \
  X(void, ERR_clear_error, (void), nullptr, true) \
  X(unsigned long, ERR_get_error, (void), nullptr, true) \
  X(unsigned long, ERR_get_error_line_data, (const char**, int*, const char**, int*), nullptr, true) \
  X(void, ERR_error_string_n, (unsigned long, char*, std::size_t), nullptr, true) \
  X(ossl::X509*, X509_new, (void), nullptr, true) \
  X(void, X509_free, (ossl::X509*), nullptr, true) \
  X(ossl::X509_NAME*, X509_get_issuer_name, (const ossl::X509*), nullptr, true) \
  X(ossl::X509_NAME*, X509_get_subject_name, (const ossl::X509*), nullptr, true) \
  X(ossl::ASN1_INTEGER*, X509_get_serialNumber, (ossl::X509*), nullptr, true) \
  X(void*, X509_get_ext_d2i, (const ossl::X509*, int, int*, int*), nullptr, true) \
  X(ossl::X509_EXTENSION*, X509_get_ext, (const ossl::X509*, int), nullptr, true) \
  X(int, X509_get_ext_count, (const ossl::X509*), nullptr, true) \
  X(const ossl::X509V3_EXT_METHOD*, X509V3_EXT_get, (ossl::X509_EXTENSION*), nullptr, true) \
  X(ossl::ASN1_OBJECT*, X509_EXTENSION_get_object, (ossl::X509_EXTENSION*), nullptr, true) \
  X(ossl::X509_STORE_CTX*, X509_STORE_CTX_new, (void), nullptr, true) \
  X(int, X509_STORE_CTX_init, (ossl::X509_STORE_CTX*, ossl::X509_STORE*, ossl::X509*, ossl::STACK*), nullptr, true) \
  X(void, X509_STORE_CTX_free, (ossl::X509_STORE_CTX*), nullptr, true) \
  X(int, X509_verify_cert, (ossl::X509_STORE_CTX*), nullptr, true) \
  X(int, X509_STORE_get_by_subject, (ossl::X509_STORE_CTX*, int, const ossl::X509_NAME*, ossl::X509_OBJECT*), "X509_STORE_CTX_get_by_subject", true) \
  X(ossl::X509*, X509_STORE_CTX_get_current_cert, (const ossl::X509_STORE_CTX*), nullptr, true) \
  X(int, X509_STORE_CTX_get_error, (const ossl::X509_STORE_CTX*), nullptr, true) \
  X(int, X509_STORE_CTX_get_error_depth, (const ossl::X509_STORE_CTX*), nullptr, true) \
  X(const char*, X509_verify_cert_error_string, (long), nullptr, true) \
  X(ossl::X509_NAME*, X509_NAME_new, (void), nullptr, true) \
  X(void, X509_NAME_free, (ossl::X509_NAME*), nullptr, true) \
  X(ossl::X509_NAME*, X509_NAME_dup, (const ossl::X509_NAME*), nullptr, true) \
  X(int, X509_NAME_print_ex, (ossl::BIO*, const ossl::X509_NAME*, int, unsigned long), nullptr, true) \
  X(int, X509_NAME_add_entry_by_txt, (ossl::X509_NAME*, const char*, int, const unsigned char*, int, int, int), nullptr, true) \
  X(int, X509_NAME_cmp, (const ossl::X509_NAME*, const ossl::X509_NAME*), nullptr, true) \
  X(int, X509_set_version, (ossl::X509*, long), nullptr, true) \
  X(int, X509_set_serialNumber, (ossl::X509*, ossl::ASN1_INTEGER*), nullptr, true) \
  X(int, X509_set_notBefore, (ossl::X509*, const ossl::ASN1_TIME*), "X509_set1_notBefore", true) \
  X(int, X509_set_notAfter, (ossl::X509*, const ossl::ASN1_TIME*), "X509_set1_notAfter", true) \
  X(ossl::EVP_PKEY*, X509_get_pubkey, (ossl::X509*), nullptr, true) \
  X(int, X509_set_pubkey, (ossl::X509*, ossl::EVP_PKEY*), nullptr, true) \
  X(ossl::ASN1_TIME*, X509_gmtime_adj, (ossl::ASN1_TIME*, long), nullptr, true) \
  X(int, X509_NAME_get_text_by_NID, (const ossl::X509_NAME*, int, char*, int), nullptr, true) \
  X(int, X509_set_issuer_name, (ossl::X509*, const ossl::X509_NAME*), nullptr, true) \
  X(int, X509_set_subject_name, (ossl::X509*, const ossl::X509_NAME*), nullptr, true) \
  X(int, X509_sign, (ossl::X509*, ossl::EVP_PKEY*, const ossl::EVP_MD*), nullptr, true) \
  X(ossl::X509*, d2i_X509_bio, (ossl::BIO*, ossl::X509**), nullptr, true) \
  X(const char*, OBJ_nid2sn, (int), nullptr, true) \
  X(int, OBJ_obj2nid, (const ossl::ASN1_OBJECT*), nullptr, true) \
  X(ossl::X509*, PEM_read_bio_X509, (ossl::BIO*, ossl::X509**, ossl::pem_password_cb, void*), nullptr, true) \
  X(int, PEM_write_bio_PrivateKey, (ossl::BIO*, const ossl::EVP_PKEY*, const ossl::EVP_CIPHER*, const unsigned char*, int, ossl::pem_password_cb, void*), nullptr, true) \
  X(int, PEM_write_bio_X509, (ossl::BIO*, const ossl::X509*), nullptr, true) \
  X(ossl::PKCS12*, d2i_PKCS12_bio, (ossl::BIO*, ossl::PKCS12**), nullptr, true) \
  X(void, PKCS12_PBE_add, (void), nullptr, true) \
  X(int, PKCS12_parse, (ossl::PKCS12*, const char*, ossl::EVP_PKEY**, ossl::X509**, ossl::STACK**), nullptr, true) \
  X(void, PKCS12_free, (ossl::PKCS12*), nullptr, true) \
  X(int, CRYPTO_num_locks, (void), "", false) \
  X(void, CRYPTO_set_locking_callback, (void (*)(int, int, const char*, int)), "", false) \
  X(void, CRYPTO_set_id_callback, (unsigned long (*)()), "", false) \
  X(int, RAND_status, (void), nullptr, true) \
  X(void, RAND_seed, (const void*, int), nullptr, true) \
  X(int, RAND_bytes, (unsigned char*, int), nullptr, true) \
  X(void, RAND_cleanup, (void), "", false) \
  X(void, EVP_PBE_cleanup, (void), nullptr, true) \
  X(ossl::EVP_PKEY*, EVP_PKEY_new, (void), nullptr, true) \
  X(void, EVP_PKEY_free, (ossl::EVP_PKEY*), nullptr, true) \
  X(int, EVP_PKEY_assign, (ossl::EVP_PKEY*, int, void*), nullptr, true) \
  X(int, EVP_PKEY_type, (int), nullptr, true) \
  X(int, EVP_PKEY_bits, (const ossl::EVP_PKEY*), "EVP_PKEY_get_bits", true) \
  X(const ossl::EVP_MD*, EVP_md5, (void), nullptr, true) \
  X(const ossl::EVP_MD*, EVP_sha1, (void), nullptr, true) \
  X(const ossl::EVP_MD*, EVP_sha256, (void), nullptr, true) \
  X(const ossl::EVP_MD*, EVP_dss1, (void), "EVP_sha1", true) \
  X(ossl::EVP_MD_CTX*, EVP_MD_CTX_create, (void), "EVP_MD_CTX_new", true) \
  X(void, EVP_MD_CTX_destroy, (ossl::EVP_MD_CTX*), "EVP_MD_CTX_free", true) \
  X(int, EVP_DigestInit_ex, (ossl::EVP_MD_CTX*, const ossl::EVP_MD*, ossl::ENGINE*), nullptr, true) \
  X(int, EVP_DigestUpdate, (ossl::EVP_MD_CTX*, const void*, std::size_t), nullptr, true) \
  X(int, EVP_VerifyFinal, (ossl::EVP_MD_CTX*, const unsigned char*, unsigned int, ossl::EVP_PKEY*), nullptr, true) \
  X(ossl::EVP_CIPHER_CTX*, EVP_CIPHER_CTX_init, (void), "EVP_CIPHER_CTX_new", true) \
  X(int, EVP_CIPHER_CTX_set_padding, (ossl::EVP_CIPHER_CTX*, int), nullptr, true) \
  X(void, EVP_CIPHER_CTX_cleanup, (ossl::EVP_CIPHER_CTX*), "EVP_CIPHER_CTX_free", true) \
  X(int, EVP_EncryptInit_ex, (ossl::EVP_CIPHER_CTX*, const ossl::EVP_CIPHER*, ossl::ENGINE*, const unsigned char*, const unsigned char*), nullptr, true) \
  X(int, EVP_EncryptUpdate, (ossl::EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int), nullptr, true) \
  X(int, EVP_EncryptFinal_ex, (ossl::EVP_CIPHER_CTX*, unsigned char*, int*), nullptr, true) \
  X(int, EVP_DecryptInit_ex, (ossl::EVP_CIPHER_CTX*, const ossl::EVP_CIPHER*, ossl::ENGINE*, const unsigned char*, const unsigned char*), nullptr, true) \
  X(int, EVP_DecryptUpdate, (ossl::EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int), nullptr, true) \
  X(int, EVP_DecryptFinal_ex, (ossl::EVP_CIPHER_CTX*, unsigned char*, int*), nullptr, true) \
  X(const ossl::EVP_CIPHER*, EVP_get_cipherbyname, (const char*), nullptr, true) \
  X(const ossl::EVP_CIPHER*, EVP_aes_256_cbc, (void), nullptr, true) \
  X(ossl::RSA*, RSA_new, (void), nullptr, true) \
  X(void, RSA_free, (ossl::RSA*), nullptr, true) \
  X(ossl::RSA*, RSA_generate_key, (int, unsigned long, void (*)(int, int, void*), void*), nullptr, true) \
  X(int, ASN1_INTEGER_set, (ossl::ASN1_INTEGER*, long), nullptr, true) \
  X(ossl::STACK*, i2v_GENERAL_NAMES, (ossl::X509V3_EXT_METHOD*, void*, ossl::STACK*), nullptr, true) \
  X(ossl::STACK*, sk_new_null, (void), "OPENSSL_sk_new_null", true) \
  X(void, sk_pop_free, (ossl::STACK*, void (*)(void*)), "OPENSSL_sk_pop_free", true) \
  X(void, sk_free, (ossl::STACK*), "OPENSSL_sk_free", true) \
  X(int, sk_num, (const ossl::STACK*), "OPENSSL_sk_num", true) \
  X(void*, sk_value, (const ossl::STACK*, int), "OPENSSL_sk_value", true) \
  X(int, sk_push, (ossl::STACK*, const void*), "OPENSSL_sk_push", true)

// Entries beyond the classic list that this binding needs to release what
// the classic calls hand out, to bound protocol versions by name, to set a
// certificate's validity in place, to look certificates up in a store, to
// match a peer's certificate against a host name or address, and to hold a
// client's certificate to client authentication.
#define CRYPTO_OPENSSL_EXTRA_FUNCTIONS(X) \
  X(void, GENERAL_NAMES_free, (void*), nullptr, true) \
  X(void, X509V3_conf_free, (void*), nullptr, true) \
  X(int, EVP_PKEY_id, (const ossl::EVP_PKEY*), "EVP_PKEY_get_id", true) \
  X(std::uint64_t, SSL_CTX_set_options, (ossl::SSL_CTX*, std::uint64_t), nullptr, true) \
  X(ossl::ASN1_TIME*, X509_getm_notBefore, (const ossl::X509*), nullptr, true) \
  X(ossl::ASN1_TIME*, X509_getm_notAfter, (const ossl::X509*), nullptr, true) \
  X(ossl::X509_OBJECT*, X509_OBJECT_new, (void), nullptr, true) \
  X(void, X509_OBJECT_free, (ossl::X509_OBJECT*), nullptr, true) \
  X(ossl::X509*, X509_OBJECT_get0_X509, (const ossl::X509_OBJECT*), nullptr, true) \
  X(int, X509_up_ref, (ossl::X509*), nullptr, true) \
  X(int, X509_check_host, (ossl::X509*, const char*, std::size_t, unsigned int, char**), nullptr, true) \
  X(int, X509_check_ip_asc, (ossl::X509*, const char*, unsigned int), nullptr, true) \
  X(int, X509_STORE_CTX_set_purpose, (ossl::X509_STORE_CTX*, int), nullptr, true) \
  X(int, X509_check_ca, (ossl::X509*), nullptr, true)
// clang-format on

// One value pair of i2v_GENERAL_NAMES (the library's public CONF_VALUE).
struct OpenSSLConfValue {
  char* section;
  char* name;
  char* value;
};

class OpenSSL {
 public:
  // The table: one typed pointer per library function, null until resolved.
#define CRYPTO_OPENSSL_ENTRY(RET, NAME, PARAMS, V3, REQ) RET(*NAME) PARAMS;
  CRYPTO_OPENSSL_SSL_FUNCTIONS(CRYPTO_OPENSSL_ENTRY)
  CRYPTO_OPENSSL_EAY_FUNCTIONS(CRYPTO_OPENSSL_ENTRY)
  CRYPTO_OPENSSL_EXTRA_FUNCTIONS(CRYPTO_OPENSSL_ENTRY)
#undef CRYPTO_OPENSSL_ENTRY

  static const std::size_t kEntryCount;
  static const std::size_t kSSLEntryCount;

  static OpenSSL& getInstance();
  static bool isInitialized();
  static const char* getLoadError();
  static const char* getDlError();

  // The library's version text, null when not loaded.
  const char* getVersion();
  // Copies of the file name of the last open attempt from `allocator` (the
  // caller frees them), or null.
  char* getSSLLibName(viz::allocator& allocator);
  char* getEAYLibName(viz::allocator& allocator);
  // Drains the calling thread's error queue into `out`, one line per error;
  // answers the oldest code, or 0 for an empty queue.
  unsigned long getErrorDescription(viz::string& out);
  // Raises 300002 with the load error (and the loader's text in brackets), or
  // 300003 when there is none.
  [[noreturn]] void throwInitError();
  bool uninitialize();
  // What OpenSSL's locking callback asks for: lock index n taken (mode bit
  // 1) or given back, exclusively (bit 8) or shared (bit 4). Nothing before
  // a load completed.
  void crypto_locking_callback(int mode, int n, const char* file, int line);
  // The locks a classic-series load made, one per lock index.
  std::size_t cryptoLockCount() const { return m_CryptoLocks.size(); }

  // Tests only: the file names to search instead of the built-in ones (null
  // restores them), and a symbol to treat as missing. A later getInstance
  // searches again while the instance is not loaded.
  static void setLibraryNamesForTest(const char* const* names, std::size_t count);
  static void setMissingSymbolForTest(const char* name);
  // Tests only: loads one file name on a separate, unregistered instance;
  // gives its version text, or raises as throwInitError.
  static void probeLoadForTest(const char* fileName, viz::string& version);
  // Tests only, before the first getInstance: the built-in file names are
  // searched in `directory` (null: by the dynamic loader's search).
  static void setLibraryDirectoryForTest(const char* directory);

 private:
  explicit OpenSSL(viz::allocator& allocator);
  static void initialize();
  bool tryLoad();
  bool load(const char* sslLibName, const char* eayLibName);
  void traceError();
  void* getProcAddress(void* handle, const char* name, bool& ok);
  void clearTable();

  void* m_hSSL;
  void* m_hEAY;
  bool m_IsInitialized;
  viz::allocator& m_Allocator;
  char* m_SSLLibName;
  char* m_EAYLibName;
  const char* m_LoadError;
  const char* m_DlError;
  viz::string m_DlErrorText;
  viz::vector<Synchronization::ReadWriteLock*> m_CryptoLocks;

  // Reads s_pCryptoLib without the lock: it was set before the callback
  // was handed to the library.
  friend void openssl_crypto_locking_callback(int mode, int n, const char* file, int line);

  static OpenSSL* s_pCryptoLib;
  static std::mutex s_loadLock;
};

// Handed to libraries of the classic series: the lock operation of the
// instance, and the calling thread's id.
void openssl_crypto_locking_callback(int mode, int n, const char* file, int line);
unsigned long openssl_crypto_id_callback();

}  // namespace Provider
}  // namespace Crypto
