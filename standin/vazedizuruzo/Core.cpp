#include "Core.hpp"
#include "CoreInternal.hpp"
#include "Records.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace standin {

OpenSSLTable g_o;

namespace {

std::once_flag g_once;
bool g_loaded = false;

thread_local int t_error = 0;
thread_local std::string t_errorText;
thread_local int t_tlsError = 0;
thread_local std::string t_tlsErrorText;

void loadTable() {
  void* handle = dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return;
  bool ok = true;
#define STANDIN_RESOLVE(name)                                                        \
  g_o.p_##name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));          \
  if (g_o.p_##name == nullptr) ok = false;
  STANDIN_OPENSSL(STANDIN_RESOLVE)
#undef STANDIN_RESOLVE
  g_loaded = ok;
}

}  // namespace

std::string fromMemoryBio(BIO* bio) {
  char* data = nullptr;
  const long length = O(BIO_ctrl)(bio, BIO_CTRL_INFO, 0, &data);
  return length > 0 && data != nullptr ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

BIO* memoryBio() { return O(BIO_new)(O(BIO_s_mem)()); }

char* mallocCopy(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

namespace {
X509* certificateOf(void* handle) { return static_cast<X509*>(handle); }
}  // namespace

// ---- PSE files ----

int readPse(const std::string& path, Pse& pse) {
  pse.path = path;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    setError(kErrorProfileNotFound, "PSE " + path + " not found");
    return kErrorProfileNotFound;
  }
  std::string content;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) content.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  BIO* bio = O(BIO_new_mem_buf)(content.data(), static_cast<int>(content.size()));
  if (bio == nullptr) return kErrorNoMemory;
  int blocks = 0;
  bool bad = false;
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (O(PEM_read_bio)(bio, &name, &header, &data, &length) != 1) break;
    const unsigned char* p = data;
    ++blocks;
    if (std::strcmp(name, "PRIVATE KEY") == 0 && pse.key == nullptr) {
      pse.key = O(d2i_AutoPrivateKey)(nullptr, &p, length);
      bad = bad || pse.key == nullptr;
    } else if (std::strcmp(name, "CERTIFICATE") == 0) {
      X509* c = O(d2i_X509)(nullptr, &p, length);
      if (c != nullptr) pse.own.push_back(c);
      bad = bad || c == nullptr;
    } else if (std::strcmp(name, "TRUSTED CERTIFICATE") == 0) {
      X509* c = O(d2i_X509_AUX)(nullptr, &p, length);
      if (c != nullptr) pse.trusted.push_back(c);
      bad = bad || c == nullptr;
    }
    O(CRYPTO_free)(name, __FILE__, __LINE__);
    O(CRYPTO_free)(header, __FILE__, __LINE__);
    O(CRYPTO_free)(data, __FILE__, __LINE__);
  }
  O(BIO_free)(bio);
  O(ERR_clear_error)();
  if (bad || blocks == 0) {
    setError(kErrorProfileUnusable, "PSE " + path + " is not usable");
    return kErrorProfileUnusable;
  }
  return 0;
}

// Writes the PSE with mode 0600; `exclusive` refuses an existing file.
int writePse(const Pse& pse, bool exclusive) {
  BIO* bio = memoryBio();
  if (bio == nullptr) return kErrorNoMemory;
  bool ok = true;
  if (pse.key != nullptr)
    ok = O(PEM_write_bio_PKCS8PrivateKey)(bio, pse.key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  for (X509* c : pse.own) ok = ok && O(PEM_write_bio_X509)(bio, c) == 1;
  for (X509* c : pse.trusted) ok = ok && O(PEM_write_bio_X509_AUX)(bio, c) == 1;
  const std::string text = fromMemoryBio(bio);
  O(BIO_free)(bio);
  if (!ok) return kErrorLibrary;
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  const int fd = ::open(pse.path.c_str(), flags, 0600);
  if (fd < 0) {
    const int code = errno == EEXIST ? kErrorFileExists : kErrorFileWrite;
    setError(code, "cannot write " + pse.path);
    return code;
  }
  ::fchmod(fd, 0600);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool written = done == text.size();
  if (::close(fd) != 0 || !written) {
    setError(kErrorFileWrite, "cannot write " + pse.path);
    return kErrorFileWrite;
  }
  return 0;
}

X509_NAME* nameFromText(const char* text) {
  // "CN=a, O=b" in RFC 2253 order: the most specific attribute first, so the
  // entries go into the name in reverse.
  if (text == nullptr) return nullptr;
  std::vector<std::pair<std::string, std::string>> parts;
  std::string current;
  const std::string all(text);
  std::size_t i = 0;
  while (i <= all.size()) {
    if (i == all.size() || all[i] == ',') {
      const std::size_t eq = current.find('=');
      if (eq == std::string::npos || eq == 0) return nullptr;
      std::string key = current.substr(0, eq), value = current.substr(eq + 1);
      while (!key.empty() && key.front() == ' ') key.erase(0, 1);
      while (!key.empty() && key.back() == ' ') key.pop_back();
      parts.emplace_back(key, value);
      current.clear();
    } else if (all[i] == '\\' && i + 1 < all.size()) {
      current += all[++i];
    } else {
      current += all[i];
    }
    ++i;
  }
  X509_NAME* name = O(X509_NAME_new)();
  if (name == nullptr) return nullptr;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (O(X509_NAME_add_entry_by_txt)(name, it->first.c_str(), MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(it->second.c_str()), -1, -1, 0) != 1) {
      O(X509_NAME_free)(name);
      O(ERR_clear_error)();
      return nullptr;
    }
  }
  return name;
}

std::string printNameText(const X509_NAME* name) {
  BIO* bio = memoryBio();
  if (bio == nullptr) return std::string();
  O(X509_NAME_print_ex)(bio, name, 0, XN_FLAG_RFC2253);
  std::string text = fromMemoryBio(bio);
  O(BIO_free)(bio);
  return text;
}

namespace {

template <class T>
int stackCount(const T* stack) {
  return O(OPENSSL_sk_num)(reinterpret_cast<const OPENSSL_STACK*>(stack));
}
template <class R, class T>
R* stackAt(const T* stack, int i) {
  return static_cast<R*>(O(OPENSSL_sk_value)(reinterpret_cast<const OPENSSL_STACK*>(stack), i));
}

// ---- TLS objects ----

struct Context {
  SSL_CTX* ctx = nullptr;
  int verifyMode = 0;
};

struct Connection {
  SSL* ssl = nullptr;
  Context* context = nullptr;
  int type = 0;
  int lastError = SSL_ERROR_NONE;
  // The peer's certificates as the library hands them out, made once.
  ZemCryptoRAW::SET_OF_Certificate* peer = nullptr;
  ~Connection() { freeCertificateSet(peer); }
};

struct VerificationResult {
  int error = 0;
};

struct ListCursor {
  std::vector<X509*> certificates;
  std::size_t next = 0;
  ~ListCursor() {
    for (std::size_t i = next; i < certificates.size(); ++i) O(X509_free)(certificates[i]);
  }
};

// Records the outcome of one TLS step for SSL_check_last_io and, on a
// failure, the error number and text.
int recordIo(Connection& c, int rc) {
  c.lastError = rc > 0 ? SSL_ERROR_NONE : O(SSL_get_error)(c.ssl, rc);
  if (c.lastError == SSL_ERROR_SSL || c.lastError == SSL_ERROR_SYSCALL) {
    const long verify = O(SSL_get_verify_result)(c.ssl);
    std::string text = drainOpenSSLErrors();
    if (verify != X509_V_OK) {
      text = std::string("certificate verification failed: ") + O(X509_verify_cert_error_string)(verify) +
             (text.empty() ? "" : "\n" + text);
      setTlsError(kTlsCertificateVerification, text);
    } else {
      setTlsError(kTlsGeneral, text.empty() ? std::string("TLS failure") : text);
    }
    setError(kErrorLibrary, lastTlsErrorText());
  }
  return rc;
}

}  // namespace

bool openCore() {
  std::call_once(g_once, loadTable);
  if (!g_loaded) setError(kErrorLibrary, "libssl.so.3 cannot be loaded");
  return g_loaded;
}

void setError(int code, const std::string& text) {
  t_error = code;
  t_errorText = text;
}
int lastError() { return t_error; }
const std::string& lastErrorText() { return t_errorText; }
void clearError() {
  t_error = 0;
  t_errorText.clear();
}
void setTlsError(int number, const std::string& text) {
  t_tlsError = number;
  t_tlsErrorText = text;
}
int lastTlsError() { return t_tlsError; }
const std::string& lastTlsErrorText() { return t_tlsErrorText; }

std::string drainOpenSSLErrors() {
  std::string text;
  unsigned long code;
  while ((code = O(ERR_get_error)()) != 0) {
    char line[256];
    O(ERR_error_string_n)(code, line, sizeof line);
    if (!text.empty()) text += "\n";
    text += line;
  }
  return text;
}

char* randomBytes(unsigned length) {
  auto* buffer = static_cast<unsigned char*>(std::malloc(length == 0 ? 1 : length));
  if (buffer == nullptr) return nullptr;
  if (O(RAND_bytes)(buffer, static_cast<int>(length)) != 1) {
    std::free(buffer);
    setError(kErrorLibrary, drainOpenSSLErrors());
    return nullptr;
  }
  return reinterpret_cast<char*>(buffer);
}

int aesCbc(const unsigned char* key, bool encrypt, const AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString& iv,
           const AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString& in, AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString& out) {
  if (iv.noctets != 16 || iv.octets == nullptr || in.noctets % 16 != 0 || (in.noctets > 0 && in.octets == nullptr)) {
    setError(kErrorArgument, "aes: wrong chaining value or input length");
    return kErrorArgument;
  }
  if (out.noctets < in.noctets || (in.noctets > 0 && out.octets == nullptr)) {
    setError(kErrorArgument, "aes: output buffer too small");
    return kErrorArgument;
  }
  if (in.noctets == 0) {
    out.noctets = 0;
    return 0;
  }
  EVP_CIPHER_CTX* ctx = O(EVP_CIPHER_CTX_new)();
  if (ctx == nullptr) return kErrorNoMemory;
  int written = 0;
  const bool ok = O(EVP_CipherInit_ex)(ctx, O(EVP_aes_256_cbc)(), nullptr, key, iv.octets, encrypt ? 1 : 0) == 1 &&
                  O(EVP_CIPHER_CTX_set_padding)(ctx, 0) == 1 &&
                  O(EVP_CipherUpdate)(ctx, out.octets, &written, in.octets, static_cast<int>(in.noctets)) == 1;
  O(EVP_CIPHER_CTX_free)(ctx);
  if (!ok) {
    setError(kErrorLibrary, drainOpenSSLErrors());
    return kErrorLibrary;
  }
  out.noctets = static_cast<std::uint32_t>(written);
  return 0;
}

// ---- Certificates ----

int decodeCertificate(const unsigned char* der, unsigned length, void** certificate) {
  *certificate = nullptr;
  if (der == nullptr || length == 0) {
    setError(kErrorFormat, "no certificate bytes");
    return kErrorFormat;
  }
  const unsigned char* p = der;
  X509* c = O(d2i_X509)(nullptr, &p, static_cast<long>(length));
  if (c == nullptr || p != der + length) {
    if (c != nullptr) O(X509_free)(c);
    std::string text = drainOpenSSLErrors();
    setError(kErrorFormat, text.empty() ? std::string("no DER certificate") : text);
    return kErrorFormat;
  }
  *certificate = c;
  return 0;
}

void freeCertificate(void* certificate) {
  if (certificate != nullptr) O(X509_free)(certificateOf(certificate));
}

void referenceCertificate(void* certificate) { O(X509_up_ref)(certificateOf(certificate)); }

int encodeCertificate(void* certificate, unsigned char** der, unsigned* length) {
  const int n = O(i2d_X509)(certificateOf(certificate), nullptr);
  if (n <= 0) return kErrorFormat;
  auto* out = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(n)));
  if (out == nullptr) return kErrorNoMemory;
  unsigned char* p = out;
  O(i2d_X509)(certificateOf(certificate), &p);
  *der = out;
  *length = static_cast<unsigned>(n);
  return 0;
}

int certificateAttribute(void* handle, const std::string& name, std::string& value) {
  X509* c = certificateOf(handle);
  if (name == "SUBJECT" || name == "ISSUER") {
    value = printNameText(name == "SUBJECT" ? O(X509_get_subject_name)(c) : O(X509_get_issuer_name)(c));
    return 0;
  }
  if (name == "SERIALNO") {
    BIGNUM* bn = O(ASN1_INTEGER_to_BN)(O(X509_get_serialNumber)(c), nullptr);
    char* hex = bn != nullptr ? O(BN_bn2hex)(bn) : nullptr;
    if (bn != nullptr) O(BN_free)(bn);
    if (hex == nullptr) return kErrorNoMemory;
    value = hex;
    O(CRYPTO_free)(hex, __FILE__, __LINE__);
    return 0;
  }
  if (name == "FINGERPRINT") {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (O(X509_digest)(c, O(EVP_get_digestbyname)("SHA1"), md, &n) != 1) return kErrorLibrary;
    static const char kHex[] = "0123456789ABCDEF";
    value.clear();
    for (unsigned i = 0; i < n; ++i) {
      if (i > 0) value += ':';
      value += kHex[md[i] >> 4];
      value += kHex[md[i] & 15];
    }
    return 0;
  }
  if (name == "ALGID") {
    const char* ln = O(OBJ_nid2ln)(O(X509_get_signature_nid)(c));
    if (ln == nullptr) return kErrorNotFound;
    value = ln;
    return 0;
  }
  if (name == "VALIDITY") {
    BIO* bio = memoryBio();
    if (bio == nullptr) return kErrorNoMemory;
    O(ASN1_TIME_print)(bio, O(X509_get0_notBefore)(c));
    O(BIO_write)(bio, " - ", 3);
    O(ASN1_TIME_print)(bio, O(X509_get0_notAfter)(c));
    value = fromMemoryBio(bio);
    O(BIO_free)(bio);
    return 0;
  }
  setError(kErrorNotFound, "unknown attribute " + name);
  return kErrorNotFound;
}

namespace {

// One entry with its OID and value copied behind it, in one malloc'd block.
AmbrelcipherRAW::CertEntry* newEntry(const unsigned char* oid, std::size_t oidLength, const unsigned char* value,
                                     std::size_t valueLength) {
  const std::size_t size = sizeof(AmbrelcipherRAW::CertEntry) + oidLength + valueLength + 1;
  auto* block = static_cast<unsigned char*>(std::calloc(1, size));
  if (block == nullptr) return nullptr;
  auto* entry = reinterpret_cast<AmbrelcipherRAW::CertEntry*>(block);
  unsigned char* oidCopy = block + sizeof(AmbrelcipherRAW::CertEntry);
  unsigned char* valueCopy = oidCopy + oidLength;
  if (oidLength > 0) std::memcpy(oidCopy, oid, oidLength);
  if (valueLength > 0) std::memcpy(valueCopy, value, valueLength);
  entry->oid_len = static_cast<std::uint32_t>(oidLength);
  entry->oid_ptr = oidCopy;
  entry->value_ptr = valueCopy;
  entry->value_len = static_cast<std::uint32_t>(valueLength);
  return entry;
}

}  // namespace

int createEntryList(void* certificate, int kind, AmbrelcipherRAW::CertEntryList** out) {
  *out = nullptr;
  auto* list = static_cast<AmbrelcipherRAW::CertEntryList*>(std::calloc(1, sizeof(AmbrelcipherRAW::CertEntryList)));
  if (list == nullptr) return kErrorNoMemory;
  list->entryType = static_cast<std::uint32_t>(kind);
  AmbrelcipherRAW::CertEntry** tail = &list->firstentry;
  X509* c = certificateOf(certificate);
  auto append = [&](AmbrelcipherRAW::CertEntry* e) {
    if (e == nullptr) return false;
    e->org_idx = list->size++;
    *tail = e;
    tail = &e->next;
    return true;
  };
  bool ok = true;
  if (kind == AmbrelcipherRAW::CERT_SUBJECT || kind == AmbrelcipherRAW::CERT_ISSUER) {
    const X509_NAME* name = kind == AmbrelcipherRAW::CERT_SUBJECT ? O(X509_get_subject_name)(c)
                                                                  : O(X509_get_issuer_name)(c);
    for (int i = 0; ok && i < O(X509_NAME_entry_count)(name); ++i) {
      const X509_NAME_ENTRY* e = O(X509_NAME_get_entry)(name, i);
      const ASN1_OBJECT* object = O(X509_NAME_ENTRY_get_object)(e);
      unsigned char* utf8 = nullptr;
      const int n = O(ASN1_STRING_to_UTF8)(&utf8, O(X509_NAME_ENTRY_get_data)(e));
      if (n < 0) continue;
      ok = append(newEntry(O(OBJ_get0_data)(object), O(OBJ_length)(object), utf8, static_cast<std::size_t>(n)));
      O(CRYPTO_free)(utf8, __FILE__, __LINE__);
    }
  } else if (kind == AmbrelcipherRAW::CERT_SUBJECT_ALT_NAME) {
    auto* names = static_cast<GENERAL_NAMES*>(O(X509_get_ext_d2i)(c, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; ok && names != nullptr && i < stackCount(names); ++i) {
      const GENERAL_NAME* gn = stackAt<const GENERAL_NAME>(names, i);
      if (gn->type != GEN_DNS) continue;  // DNS names only
      ok = append(newEntry(nullptr, 0, O(ASN1_STRING_get0_data)(gn->d.dNSName),
                           static_cast<std::size_t>(O(ASN1_STRING_length)(gn->d.dNSName))));
    }
    if (names != nullptr) O(GENERAL_NAMES_free)(names);
  } else {
    std::free(list);
    setError(kErrorUnsupported, "entry list kind not supported");
    return kErrorUnsupported;
  }
  if (!ok) {
    freeEntryList(list);
    return kErrorNoMemory;
  }
  list->orgEntry[0] = list->firstentry;
  *out = list;
  return 0;
}

void freeEntryList(AmbrelcipherRAW::CertEntryList* list) {
  if (list == nullptr) return;
  AmbrelcipherRAW::CertEntry* e = list->firstentry;
  while (e != nullptr) {
    AmbrelcipherRAW::CertEntry* next = e->next;
    std::free(e);
    e = next;
  }
  std::free(list);
}

int checkValidity(void* certificate) {
  X509* c = certificateOf(certificate);
  if (O(X509_cmp_current_time)(O(X509_get0_notBefore)(c)) > 0) {
    setError(kErrorNotValid, "certificate not yet valid");
    return kErrorNotValid;
  }
  if (O(X509_cmp_current_time)(O(X509_get0_notAfter)(c)) < 0) {
    setError(kErrorNotValid, "certificate expired");
    return kErrorNotValid;
  }
  return 0;
}

int digest(const std::string& algorithm, const unsigned char* data, std::uint64_t length, std::string& hash) {
  const EVP_MD* md = algorithm.empty() ? nullptr : O(EVP_get_digestbyname)(algorithm.c_str());
  if (md == nullptr) {
    setError(kErrorAlgorithm, "unknown hash algorithm");
    return kErrorAlgorithm;
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  static const unsigned char kNothing = 0;
  if (O(EVP_Digest)(data != nullptr ? data : &kNothing, length, out, &n, md, nullptr) != 1) return kErrorLibrary;
  hash.assign(reinterpret_cast<const char*>(out), n);
  return 0;
}

int checkSignature(const std::string& algorithm, const unsigned char* hash, unsigned hashLength,
                   const unsigned char* signature, unsigned signatureLength, void* certificate) {
  const EVP_MD* md = algorithm.empty() ? nullptr : O(EVP_get_digestbyname)(algorithm.c_str());
  if (md == nullptr) return kErrorAlgorithm;
  EVP_PKEY* key = O(X509_get_pubkey)(certificateOf(certificate));
  if (key == nullptr) return kErrorFormat;
  EVP_PKEY_CTX* ctx = O(EVP_PKEY_CTX_new)(key, nullptr);
  int result = kErrorFailed;
  if (ctx != nullptr && O(EVP_PKEY_verify_init)(ctx) == 1 && O(EVP_PKEY_CTX_set_signature_md)(ctx, md) == 1 &&
      O(EVP_PKEY_verify)(ctx, signature, signatureLength, hash, hashLength) == 1) {
    result = 0;
  }
  if (ctx != nullptr) O(EVP_PKEY_CTX_free)(ctx);
  O(EVP_PKEY_free)(key);
  O(ERR_clear_error)();
  return result;
}

// ---- PSE profiles ----

int openProfile(const std::string& path, void** profile) {
  *profile = nullptr;
  auto* pse = new (std::nothrow) Pse();
  if (pse == nullptr) return kErrorNoMemory;
  const int rc = readPse(path, *pse);
  if (rc != 0) {
    delete pse;
    return rc;
  }
  *profile = pse;
  return 0;
}

void closeProfile(void* profile) { delete static_cast<Pse*>(profile); }

int ownCertificate(void* profile, void** certificate) {
  *certificate = nullptr;
  Pse* pse = static_cast<Pse*>(profile);
  if (pse == nullptr || pse->own.empty()) {
    setError(kErrorNoCertificate, "no own certificate");
    return kErrorNoCertificate;
  }
  O(X509_up_ref)(pse->own[0]);
  *certificate = pse->own[0];
  return 0;
}

int findCertificate(void* profile, const char* subject, void** certificate) {
  *certificate = nullptr;
  Pse* pse = static_cast<Pse*>(profile);
  X509_NAME* wanted = nameFromText(subject);
  if (pse == nullptr || wanted == nullptr) {
    if (wanted != nullptr) O(X509_NAME_free)(wanted);
    return kErrorArgument;
  }
  for (const std::vector<X509*>* group : {&pse->own, &pse->trusted}) {
    for (X509* c : *group) {
      if (O(X509_NAME_cmp)(O(X509_get_subject_name)(c), wanted) == 0) {
        O(X509_NAME_free)(wanted);
        O(X509_up_ref)(c);
        *certificate = c;
        return 0;
      }
    }
  }
  O(X509_NAME_free)(wanted);
  setError(kErrorNotFound, "certificate not found");
  return kErrorNotFound;
}

int putCertificate(void* profile, void* certificate) {
  Pse* pse = static_cast<Pse*>(profile);
  if (pse == nullptr || certificate == nullptr) return kErrorArgument;
  X509* c = certificateOf(certificate);
  for (const std::vector<X509*>* group : {&pse->own, &pse->trusted}) {
    for (X509* have : *group) {
      if (O(X509_NAME_cmp)(O(X509_get_subject_name)(have), O(X509_get_subject_name)(c)) == 0 &&
          O(i2d_X509)(have, nullptr) == O(i2d_X509)(c, nullptr)) {
        return kErrorFailed;  // already present
      }
    }
  }
  O(X509_up_ref)(c);
  pse->trusted.push_back(c);
  return writePse(*pse, false);
}

int certificateList(void* profile, void** list) {
  *list = nullptr;
  Pse* pse = static_cast<Pse*>(profile);
  if (pse == nullptr) return kErrorArgument;
  auto* cursor = new (std::nothrow) ListCursor();
  if (cursor == nullptr) return kErrorNoMemory;
  for (const std::vector<X509*>* group : {&pse->own, &pse->trusted}) {
    for (X509* c : *group) {
      O(X509_up_ref)(c);
      cursor->certificates.push_back(c);
    }
  }
  *list = cursor;
  return 0;
}

int nextOfList(void* list, void** certificate) {
  *certificate = nullptr;
  auto* cursor = static_cast<ListCursor*>(list);
  if (cursor == nullptr || cursor->next >= cursor->certificates.size()) return kErrorEndOfList;
  *certificate = cursor->certificates[cursor->next++];
  return 0;
}

void freeList(void* list) { delete static_cast<ListCursor*>(list); }

int checkCertificate(void* profile, void* certificate, void** chain, unsigned chainLength, std::int32_t* outcome,
                     void** result) {
  *outcome = 0;
  *result = nullptr;
  Pse* pse = static_cast<Pse*>(profile);
  if (pse == nullptr || certificate == nullptr) return kErrorArgument;
  X509_STORE* store = O(X509_STORE_new)();
  OPENSSL_STACK* untrusted = O(OPENSSL_sk_new_null)();
  X509_STORE_CTX* ctx = O(X509_STORE_CTX_new)();
  auto* verification = new (std::nothrow) VerificationResult();
  int rc = kErrorNoMemory;
  if (store != nullptr && untrusted != nullptr && ctx != nullptr && verification != nullptr) {
    for (X509* c : pse->trusted) O(X509_STORE_add_cert)(store, c);
    for (unsigned i = 0; i < chainLength; ++i) O(OPENSSL_sk_push)(untrusted, chain[i]);
    if (O(X509_STORE_CTX_init)(ctx, store, certificateOf(certificate),
                               reinterpret_cast<STACK_OF(X509)*>(untrusted)) == 1) {
      const int verified = O(X509_verify_cert)(ctx);
      verification->error = verified == 1 ? X509_V_OK : O(X509_STORE_CTX_get_error)(ctx);
      *outcome = verified == 1 ? 1 : 0;
      *result = verification;
      verification = nullptr;
      rc = 0;
    } else {
      rc = kErrorLibrary;
    }
  }
  delete verification;
  if (ctx != nullptr) O(X509_STORE_CTX_free)(ctx);
  if (untrusted != nullptr) O(OPENSSL_sk_free)(untrusted);
  if (store != nullptr) O(X509_STORE_free)(store);
  O(ERR_clear_error)();
  return rc;
}

int resultText(void* result, int detail, std::string& text) {
  auto* r = static_cast<VerificationResult*>(result);
  if (r == nullptr) return kErrorArgument;
  text = O(X509_verify_cert_error_string)(r->error);
  if (detail >= 2) text += " (" + std::to_string(r->error) + ")";
  return 0;
}

int resultError(void* result) { return result != nullptr ? static_cast<VerificationResult*>(result)->error : 0; }

void freeResult(void* result) { delete static_cast<VerificationResult*>(result); }

int createSelfSigned(const std::string& path, const std::string& subject, int bits) {
  if (::access(path.c_str(), F_OK) == 0) {
    setError(kErrorFileExists, path + " exists");
    return kErrorFileExists;
  }
  X509_NAME* name = nameFromText(subject.c_str());
  if (name == nullptr) {
    setError(kErrorArgument, "invalid subject name " + subject);
    return kErrorArgument;
  }
  Pse pse;
  pse.path = path;
  EVP_PKEY_CTX* kctx = O(EVP_PKEY_CTX_new_id)(EVP_PKEY_RSA, nullptr);
  bool ok = kctx != nullptr && O(EVP_PKEY_keygen_init)(kctx) == 1 &&
            O(EVP_PKEY_CTX_set_rsa_keygen_bits)(kctx, bits) == 1 && O(EVP_PKEY_keygen)(kctx, &pse.key) == 1;
  if (kctx != nullptr) O(EVP_PKEY_CTX_free)(kctx);
  X509* c = ok ? O(X509_new)() : nullptr;
  if (c != nullptr) {
    pse.own.push_back(c);
    unsigned char serial[8];
    O(RAND_bytes)(serial, sizeof serial);
    long value = 0;
    for (unsigned char b : serial) value = (value << 8) | b;
    value &= 0x7fffffffffffffffL;
    BASIC_CONSTRAINTS* bc = O(BASIC_CONSTRAINTS_new)();
    if (bc != nullptr) bc->ca = 1;
    ok = O(X509_set_version)(c, 2) == 1 && O(ASN1_INTEGER_set)(O(X509_get_serialNumber)(c), value) == 1 &&
         O(X509_gmtime_adj)(O(X509_getm_notBefore)(c), -3600) != nullptr &&
         O(X509_gmtime_adj)(O(X509_getm_notAfter)(c), 365L * 24 * 3600) != nullptr &&
         O(X509_set_subject_name)(c, name) == 1 && O(X509_set_issuer_name)(c, name) == 1 &&
         O(X509_set_pubkey)(c, pse.key) == 1 && bc != nullptr &&
         O(X509_add1_ext_i2d)(c, NID_basic_constraints, bc, 1, X509V3_ADD_DEFAULT) == 1 &&
         O(X509_sign)(c, pse.key, O(EVP_get_digestbyname)("SHA256")) > 0;
    if (bc != nullptr) O(BASIC_CONSTRAINTS_free)(bc);
  } else {
    ok = false;
  }
  O(X509_NAME_free)(name);
  if (!ok) {
    setError(kErrorLibrary, drainOpenSSLErrors());
    return kErrorLibrary;
  }
  // The own certificate is its own issuer: trusted as well, so two parties
  // that exchange it can verify each other.
  O(X509_up_ref)(c);
  pse.trusted.push_back(c);
  return writePse(pse, true);
}

int importPkcs12(const std::string& path, const std::string& passphrase, const unsigned char* data,
                 unsigned length, bool acceptInvalidChain, bool withoutKey) {
  if (data == nullptr || length == 0) {
    setError(kErrorFormat, "no PKCS#12 data");
    return kErrorFormat;
  }
  const unsigned char* p = data;
  PKCS12* p12 = O(d2i_PKCS12)(nullptr, &p, static_cast<long>(length));
  if (p12 == nullptr) {
    setError(kErrorFormat, drainOpenSSLErrors());
    return kErrorFormat;
  }
  Pse pse;
  pse.path = path;
  X509* leaf = nullptr;
  STACK_OF(X509)* cas = nullptr;
  const int parsed = O(PKCS12_parse)(p12, passphrase.c_str(), &pse.key, &leaf, &cas);
  O(PKCS12_free)(p12);
  if (parsed != 1) {
    setError(kErrorFormat, drainOpenSSLErrors());
    return kErrorFormat;
  }
  if (leaf != nullptr) pse.own.push_back(leaf);
  for (int i = 0; cas != nullptr && i < stackCount(cas); ++i) {
    X509* ca = stackAt<X509>(cas, i);
    O(X509_up_ref)(ca);
    pse.own.push_back(ca);
    O(X509_up_ref)(ca);
    pse.trusted.push_back(ca);
  }
  if (cas != nullptr) O(OPENSSL_sk_pop_free)(reinterpret_cast<OPENSSL_STACK*>(cas), reinterpret_cast<void (*)(void*)>(O(X509_free)));
  if (pse.key == nullptr && !withoutKey) {
    setError(kErrorNoPrivateKey, "PKCS#12 without private key");
    return kErrorNoPrivateKey;
  }
  if (leaf != nullptr && !acceptInvalidChain) {
    // The chain must lead the leaf to a certificate the file itself holds.
    std::int32_t outcome = 0;
    void* result = nullptr;
    std::vector<void*> chain(pse.own.begin(), pse.own.end());
    const int rc = checkCertificate(&pse, leaf, chain.data(), static_cast<unsigned>(chain.size()), &outcome, &result);
    freeResult(result);
    if (rc != 0 || outcome != 1) {
      setError(kErrorChainInvalid, "certificate chain incomplete or not valid");
      return kErrorChainInvalid;
    }
  }
  return writePse(pse, false);
}

int exportPkcs12(const std::string& path, const std::string& p12Passphrase, const std::string& target) {
  Pse pse;
  int rc = readPse(path, pse);
  if (rc != 0) return rc;
  if (::access(target.c_str(), F_OK) == 0) {
    setError(kErrorFileExists, target + " exists");
    return kErrorFileExists;
  }
  OPENSSL_STACK* cas = O(OPENSSL_sk_new_null)();
  for (std::size_t i = 1; cas != nullptr && i < pse.own.size(); ++i) O(OPENSSL_sk_push)(cas, pse.own[i]);
  PKCS12* p12 = O(PKCS12_create)(p12Passphrase.c_str(), nullptr, pse.key, pse.own.empty() ? nullptr : pse.own[0],
                                 reinterpret_cast<STACK_OF(X509)*>(cas), 0, 0, 0, 0, 0);
  if (cas != nullptr) O(OPENSSL_sk_free)(cas);
  if (p12 == nullptr) {
    setError(kErrorLibrary, drainOpenSSLErrors());
    return kErrorLibrary;
  }
  unsigned char* der = nullptr;
  const int n = O(i2d_PKCS12)(p12, &der);
  O(PKCS12_free)(p12);
  if (n <= 0) return kErrorLibrary;
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  rc = 0;
  if (fd < 0) {
    rc = errno == EEXIST ? kErrorFileExists : kErrorFileWrite;
  } else {
    const bool ok = ::write(fd, der, static_cast<std::size_t>(n)) == n;
    if (::close(fd) != 0 || !ok) rc = kErrorFileWrite;
  }
  O(CRYPTO_free)(der, __FILE__, __LINE__);
  if (rc != 0) setError(rc, "cannot write " + target);
  return rc;
}

int signProfile(const std::string& toSign, const std::string& signer, const std::string& validTo,
                const std::string& digestName) {
  Pse subject, issuer;
  int rc = readPse(toSign, subject);
  if (rc == 0) rc = readPse(signer, issuer);
  if (rc != 0) return rc;
  if (subject.own.empty() || issuer.own.empty() || issuer.key == nullptr) {
    setError(kErrorNoCertificate, "no own certificate or key to sign with");
    return kErrorNoCertificate;
  }
  const EVP_MD* md = O(EVP_get_digestbyname)(digestName.c_str());
  X509* signed_ = md != nullptr ? O(X509_dup)(subject.own[0]) : nullptr;
  ASN1_TIME* end = O(ASN1_TIME_new)();
  bool ok = signed_ != nullptr && end != nullptr && O(ASN1_TIME_set_string)(end, validTo.c_str()) == 1 &&
            O(X509_set1_notAfter)(signed_, end) == 1 &&
            O(X509_set_issuer_name)(signed_, O(X509_get_subject_name)(issuer.own[0])) == 1 &&
            O(X509_sign)(signed_, issuer.key, md) > 0;
  if (end != nullptr) O(ASN1_TIME_free)(end);
  if (!ok) {
    if (signed_ != nullptr) O(X509_free)(signed_);
    setError(kErrorLibrary, drainOpenSSLErrors());
    return kErrorLibrary;
  }
  for (X509* c : subject.own) O(X509_free)(c);
  subject.own.clear();
  subject.own.push_back(signed_);
  O(X509_up_ref)(issuer.own[0]);
  subject.own.push_back(issuer.own[0]);
  return writePse(subject, false);
}

int signWithPse(const std::string& path, const std::string& digestName, const unsigned char* data,
                unsigned length, std::string& signature) {
  Pse pse;
  int rc = readPse(path, pse);
  if (rc != 0) return rc;
  if (pse.key == nullptr) return kErrorNoCertificate;
  std::string hash;
  rc = digest(digestName, data, length, hash);
  if (rc != 0) return rc;
  EVP_PKEY_CTX* ctx = O(EVP_PKEY_CTX_new)(pse.key, nullptr);
  std::size_t n = 0;
  rc = kErrorFailed;
  if (ctx != nullptr && O(EVP_PKEY_sign_init)(ctx) == 1 &&
      O(EVP_PKEY_CTX_set_signature_md)(ctx, O(EVP_get_digestbyname)(digestName.c_str())) == 1 &&
      O(EVP_PKEY_sign)(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(hash.data()), hash.size()) == 1) {
    signature.resize(n);
    if (O(EVP_PKEY_sign)(ctx, reinterpret_cast<unsigned char*>(&signature[0]), &n,
                         reinterpret_cast<const unsigned char*>(hash.data()), hash.size()) == 1) {
      signature.resize(n);
      rc = 0;
    }
  }
  if (ctx != nullptr) O(EVP_PKEY_CTX_free)(ctx);
  O(ERR_clear_error)();
  return rc;
}

int verifyWithPse(const std::string& path, const std::string& signer, const std::string& digestName,
                  const unsigned char* signature, unsigned signatureLength, const unsigned char* data,
                  unsigned length) {
  Pse pse;
  int rc = readPse(path, pse);
  if (rc != 0) return rc;
  void* certificate = nullptr;
  if (signer.empty()) {
    if (pse.own.empty()) return kErrorNoCertificate;
    certificate = pse.own[0];
    O(X509_up_ref)(pse.own[0]);
  } else if (findCertificate(&pse, signer.c_str(), &certificate) != 0) {
    return 22;  // unknown signer
  }
  std::string hash;
  rc = digest(digestName, data, length, hash);
  if (rc == 0) {
    rc = checkSignature(digestName, reinterpret_cast<const unsigned char*>(hash.data()),
                        static_cast<unsigned>(hash.size()), signature, signatureLength, certificate);
  }
  freeCertificate(certificate);
  return rc;
}

// ---- TLS ----

int newBio(void** bio) {
  *bio = memoryBio();
  return *bio != nullptr ? 1 : 0;
}
int freeBio(void* bio) { return bio != nullptr ? O(BIO_free)(static_cast<BIO*>(bio)) : 0; }
int readBio(void* bio, void* buffer, int length) {
  const int n = O(BIO_read)(static_cast<BIO*>(bio), buffer, length);
  return n > 0 ? n : 0;
}
int writeBio(void* bio, const void* buffer, int length) {
  return O(BIO_write)(static_cast<BIO*>(bio), buffer, length);
}

int newContext(void** context) {
  *context = nullptr;
  auto* c = new (std::nothrow) Context();
  if (c == nullptr) return 0;
  c->ctx = O(SSL_CTX_new)(O(TLS_method)());
  if (c->ctx == nullptr) {
    setTlsError(kTlsGeneral, drainOpenSSLErrors());
    delete c;
    return 0;
  }
  *context = c;
  return 1;
}

int freeContext(void* context) {
  auto* c = static_cast<Context*>(context);
  if (c == nullptr) return 0;
  O(SSL_CTX_free)(c->ctx);
  delete c;
  return 1;
}

namespace {
int versionOfBit(unsigned bit) {
  switch (bit) {
    case 0x40:
      return SSL3_VERSION;
    case 0x80:
      return TLS1_VERSION;
    case 0x100:
      return TLS1_1_VERSION;
    default:
      return TLS1_2_VERSION;
  }
}
}  // namespace

int setVersionFlags(void* context, unsigned flags) {
  auto* c = static_cast<Context*>(context);
  unsigned lowest = 0, highest = 0;
  for (unsigned bit : {0x40u, 0x80u, 0x100u, 0x200u}) {
    if ((flags & bit) == 0) continue;
    if (lowest == 0) lowest = bit;
    highest = bit;
  }
  const long minimum = lowest == 0 ? 0 : versionOfBit(lowest);
  // The "highest available" flag lifts the maximum to whatever the library
  // offers.
  const long maximum = (flags & 0x02) != 0 || highest == 0 ? 0 : versionOfBit(highest);
  if (O(SSL_CTX_ctrl)(c->ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, minimum, nullptr) != 1 ||
      O(SSL_CTX_ctrl)(c->ctx, SSL_CTRL_SET_MAX_PROTO_VERSION, maximum, nullptr) != 1) {
    setTlsError(kTlsGeneral, drainOpenSSLErrors());
    return 0;
  }
  return 1;
}

int setPse(void* context, const char* path) {
  auto* c = static_cast<Context*>(context);
  if (path == nullptr) {
    setTlsError(kTlsGeneral, "no PSE");
    return 0;
  }
  Pse pse;
  if (readPse(path, pse) != 0) {
    setTlsError(kTlsGeneral, lastErrorText());
    return 0;
  }
  bool ok = true;
  if (pse.key != nullptr && !pse.own.empty()) {
    ok = O(SSL_CTX_use_certificate)(c->ctx, pse.own[0]) == 1 && O(SSL_CTX_use_PrivateKey)(c->ctx, pse.key) == 1;
    for (std::size_t i = 1; ok && i < pse.own.size(); ++i)
      ok = O(SSL_CTX_ctrl)(c->ctx, SSL_CTRL_CHAIN_CERT, 1, pse.own[i]) == 1;
  }
  X509_STORE* store = O(SSL_CTX_get_cert_store)(c->ctx);
  for (X509* t : pse.trusted) ok = ok && O(X509_STORE_add_cert)(store, t) == 1;
  if (!ok) {
    setTlsError(kTlsGeneral, drainOpenSSLErrors());
    return 0;
  }
  return 1;
}

int setContextVerify(void* context, int mode) {
  static_cast<Context*>(context)->verifyMode = mode;
  return 1;
}

int setCipherSuites(void* context, const char* suites) {
  if (suites == nullptr || O(SSL_CTX_set_cipher_list)(static_cast<Context*>(context)->ctx, suites) != 1) {
    setTlsError(kTlsGeneral, drainOpenSSLErrors());
    return 0;
  }
  return 1;
}

int getCipherSuites(void* context, void** suites, int* count) {
  const STACK_OF(SSL_CIPHER)* list = O(SSL_CTX_get_ciphers)(static_cast<Context*>(context)->ctx);
  const int n = list != nullptr ? stackCount(list) : 0;
  const int room = *count;
  int i = 0;
  for (; i < n && i < room; ++i) suites[i] = const_cast<SSL_CIPHER*>(stackAt<const SSL_CIPHER>(list, i));
  *count = i;
  return 1;
}

const char* cipherSuiteName(void* suite) {
  return suite != nullptr ? O(SSL_CIPHER_get_name)(static_cast<const SSL_CIPHER*>(suite)) : nullptr;
}

int newConnection(void** connection, void* context) {
  *connection = nullptr;
  auto* ctx = static_cast<Context*>(context);
  auto* c = new (std::nothrow) Connection();
  if (c == nullptr || ctx == nullptr) {
    delete c;
    return 0;
  }
  c->ssl = O(SSL_new)(ctx->ctx);
  if (c->ssl == nullptr) {
    setTlsError(kTlsGeneral, drainOpenSSLErrors());
    delete c;
    return 0;
  }
  c->context = ctx;
  setVerify(c, ctx->verifyMode);
  *connection = c;
  return 1;
}

int freeConnection(void* connection) {
  auto* c = static_cast<Connection*>(connection);
  if (c == nullptr) return 0;
  O(SSL_free)(c->ssl);
  delete c;
  return 1;
}

int setBios(void* connection, void* readBio, void* writeBio) {
  auto* c = static_cast<Connection*>(connection);
  O(SSL_set_bio)(c->ssl, static_cast<BIO*>(readBio), static_cast<BIO*>(writeBio));
  return 1;
}

int setType(void* connection, int type) {
  auto* c = static_cast<Connection*>(connection);
  if (type == 2) {
    O(SSL_set_connect_state)(c->ssl);
  } else if (type == 3) {
    O(SSL_set_accept_state)(c->ssl);
  } else {
    return 0;
  }
  c->type = type;
  return 1;
}

int setVerify(void* connection, int mode) {
  auto* c = static_cast<Connection*>(connection);
  O(SSL_set_verify)(c->ssl, mode == 3 ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
  return 1;
}

int handshake(void* connection) {
  auto* c = static_cast<Connection*>(connection);
  return recordIo(*c, O(SSL_do_handshake)(c->ssl));
}

int lastIo(void* connection, int* cause) {
  auto* c = static_cast<Connection*>(connection);
  switch (c->lastError) {
    case SSL_ERROR_NONE:
      *cause = 0;
      break;
    case SSL_ERROR_WANT_READ:
      *cause = 4;
      break;
    case SSL_ERROR_WANT_WRITE:
      *cause = 5;
      break;
    case SSL_ERROR_ZERO_RETURN:
      *cause = 6;  // the peer closed the connection
      break;
    case SSL_ERROR_SYSCALL:
      *cause = 2;
      break;
    default:
      *cause = 1;
      break;
  }
  return 1;
}

int readRecord(void* connection, void* buffer, int length) {
  auto* c = static_cast<Connection*>(connection);
  const int n = recordIo(*c, O(SSL_read)(c->ssl, buffer, length));
  return n > 0 ? n : -1;
}

int shutdownConnection(void* connection) {
  auto* c = static_cast<Connection*>(connection);
  return O(SSL_shutdown)(c->ssl) >= 0 ? 1 : 0;
}

int writeRecord(void* connection, const void* buffer, int length) {
  auto* c = static_cast<Connection*>(connection);
  return recordIo(*c, O(SSL_write)(c->ssl, buffer, length));
}

int peerCertificates(void* connection, void** list) {
  auto* c = static_cast<Connection*>(connection);
  *list = nullptr;
  if (c->peer == nullptr) {
    X509* leaf = O(SSL_get1_peer_certificate)(c->ssl);
    if (leaf == nullptr) return 0;
    std::vector<X509*> all{leaf};
    const STACK_OF(X509)* chain = O(SSL_get_peer_cert_chain)(c->ssl);
    for (int i = 0; chain != nullptr && i < stackCount(chain); ++i) {
      X509* x = stackAt<X509>(chain, i);
      if (O(X509_cmp)(x, leaf) == 0) continue;
      O(X509_up_ref)(x);
      all.push_back(x);
    }
    ZemCryptoRAW::SET_OF_Certificate** tail = &c->peer;
    for (X509* x : all) {
      auto* node = static_cast<ZemCryptoRAW::SET_OF_Certificate*>(std::calloc(1, sizeof(ZemCryptoRAW::SET_OF_Certificate)));
      ZemCryptoRAW::Certificate* handle = node != nullptr ? wrapCertificate(x) : nullptr;
      if (handle == nullptr) {
        if (node == nullptr) O(X509_free)(x);
        std::free(node);
        continue;
      }
      node->element = handle;
      *tail = node;
      tail = &node->next;
    }
    if (c->peer == nullptr) return 0;
  }
  *list = c->peer;
  return 1;
}

int cipherSuiteUsed(void* connection, void** suite) {
  auto* c = static_cast<Connection*>(connection);
  const SSL_CIPHER* cipher = O(SSL_get_current_cipher)(c->ssl);
  *suite = const_cast<SSL_CIPHER*>(cipher);
  return cipher != nullptr ? 1 : 0;
}

}  // namespace standin
