/*
 * Keeps a signing key and certificates in a PSE file through the library and checks client
 * certificates against it. loadPSE opens the file once, and m_PSE then stays open until
 * destruction; importCert, findCertificate and validateCertificate use that handle as it stands,
 * so loadPSE or getOwnCertificate has to come first. importPKCS12 and createSelfSignedCertificate
 * work through handles of their own and leave m_PSE unchanged. Validation is done by
 * CertificateValidator, which builds a path from the offered chain, lets the library verify it
 * under the store's mutex and then checks the client use.
 */
#include "Crypto/X509/ZemCrypto/CertificateStore.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "BasisClient/Diagnose/Assert.hpp"
#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/X509/ClientUse.hpp"
#include "Crypto/X509/ZemCrypto/Certificate.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/new.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {
namespace X509 {
namespace ZemCrypto {

namespace {

const char kThisFile[] = "Crypto/X509/ZemCrypto/CertificateStore";

// Library codes of a PSE that cannot be loaded.
const char* loadPrefix(int code) {
  // Chooses only the start of the message. loadPSE appends the library's own error text in every
  // case, so an unlisted code still leaves a usable message.
  switch (code) {
    case 1824:
      return "Could not load PSE File (Invalid PIN - Tesk does not support PSE PINs): ";
    case 4129:
      return "Could not load PSE File (PSE does not exist): ";
    case 13:
      return "Could not load PSE File (bad_alloc): ";
    default:
      return "Could not load PSE File: ";
  }
}

// Library codes of a refused chain, with the trace level of each.
struct ChainRefusal {
  int code;
  const char* prefix;
  Diagnose::TraceLevel level;
};
// Refusals that lie in the presented chain are traced as information, a missing root key as a
// warning, and memory, internal or PSE trouble as an error. An unlisted code is handled by
// validate itself.
const ChainRefusal kChainRefusals[] = {
    {101, "Certificate is not valid!: ", Diagnose::Trace_Info},
    {24, "Certificate chain incomplete!: ", Diagnose::Trace_Info},
    {27, "Chain ends at wrong CA!: ", Diagnose::Trace_Info},
    {106, "No Rootkey available!: ", Diagnose::Trace_Warning},
    {12851, "Certificate chain is not valid!: ", Diagnose::Trace_Info},
    {13, "Error during Certificate validation! (bad_alloc): ", Diagnose::Trace_Error},
    {1280, "Error during Certificate validation! (internal error): ", Diagnose::Trace_Error},
    {4130, "Error during Certificate validation! (PSE object does not exist): ", Diagnose::Trace_Error},
};

// The passphrase as the library takes it: UTF-16 big-endian with a
// two-byte terminator (the empty passphrase is two zero bytes).
std::string bmpString(const viz::string& passphrase) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(passphrase.c_str());
  const std::size_t n = passphrase.size();
  // The step is taken at the end of the body, since one character uses one to three bytes of
  // input.
  for (std::size_t i = 0; i < n;) {
    unsigned unit = p[i];
    // The lead byte tells how many bytes follow. For C3 A9 one follows: 0xC3 is masked to 3, then
    // (3 << 6) | 0x29 gives 0xE9, written as 00 E9. For E2 82 AC two follow and the result is 20
    // AC.
    std::size_t extra = unit >= 0xE0 ? 2 : unit >= 0xC0 ? 1 : 0;
    // This also keeps p[i + k] inside the string: a lone C3 at the end is written as 00 C3.
    if (i + extra >= n) extra = 0;  // a cut sequence passes byte by byte
    if (extra > 0) unit &= extra == 2 ? 0x0F : 0x1F;
    for (std::size_t k = 1; k <= extra; ++k) unit = (unit << 6) | (p[i + k] & 0x3F);
    out += static_cast<char>((unit >> 8) & 0xFF);
    out += static_cast<char>(unit & 0xFF);
    i += 1 + extra;
  }
  // The terminator counts in the length passed to the decoder: "ab" becomes 00 61 00 62 00 00, six
  // bytes. It also means the result is never empty, so its first byte can be addressed.
  out.append(2, '\0');
  return out;
}

// Does not return, so the checks in importContainer need no further branch after it. The raise
// unwinds that function and thereby frees its forward path.
[[noreturn]] void importFailed(const char* step) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "importPKCS12: " << step << " failed");
  throwError(__FILE__, __LINE__, Crypto__ErrorX509ImportStore(), nullptr);
}

}  // namespace

CertificateStore::CertificateStore(const char* storeName, viz::allocator& allocator)
    : X509::CertificateStore(storeName, allocator), m_API(*Provider::ZemCryptoLib::getInstance()), m_PSE(nullptr) {
  // An absolute path is taken as given. A relative name is placed under the library's directory:
  // "client.pse" with "/sec" becomes "/sec/client.pse". Without a directory the name stays
  // relative to the working directory.
  if (!m_StoreName.empty() && m_StoreName[0] == '/') return;
  // getAPI raises when the library is not initialised, so constructing a store with a relative
  // name needs the library to be up already.
  const char* directory = getAPI().getQorvdirName();
  if (directory == nullptr) return;
  viz::string placed(m_Allocator);
  placed.assign(directory);
  placed.append("/");
  placed.append(m_StoreName);
  m_StoreName.assign(placed);
}

CertificateStore::~CertificateStore() {
  // The close goes through the library, so it is left out once the library is no longer
  // initialised.
  if (m_PSE != nullptr && m_API.isInitialized()) m_API.af_close(m_PSE);
}

// The gate in front of library calls: an uninitialised library raises here instead of being
// called.
Provider::ZemCryptoLib& CertificateStore::getAPI() {
  if (!m_API.isInitialized()) Provider::ZemCryptoLib::throwInitError();
  return m_API;
}

void CertificateStore::loadPSE() {
  Provider::ZemCryptoLib& api = getAPI();
  if (m_StoreName.empty()) throwError(__FILE__, __LINE__, Crypto__ErrorX509StoreNameUnknown(), nullptr);
  // The file is opened once. A file rewritten afterwards, for example by importPKCS12, is not
  // opened again while this handle is held.
  if (m_PSE != nullptr) return;
  m_PSE = api.af_open(m_StoreName.c_str(), nullptr, nullptr, nullptr);
  if (m_PSE != nullptr) return;
  // Read straight after the failed open, before another library call could replace it.
  const int code = api.aux_last_error();
  viz::string text(m_Allocator);
  api.getLastErrorText(text);
  const std::string message = std::string(loadPrefix(code)) + text.c_str();
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, message.c_str());
  // m_PSE is still null at this point, so a later call tries the open again.
  throw viz::runtime_error(__FILE__, __LINE__, message.c_str());
}

CertificateHndl CertificateStore::getOwnCertificate() {
  // Only a success is cached; after a failed load or a missing certificate the next call asks the
  // library again.
  if (m_hOwnCertificate.is_valid()) return m_hOwnCertificate;
  Provider::ZemCryptoLib& api = getAPI();
  try {
    loadPSE();
  } catch (viz::exception& e) {
    e.mark_processed();
    return CertificateHndl();
  }
  ZemCryptoRAW::Certificate* own = api.af_pse_get_Certificate(m_PSE, ZemCryptoRAW::kKeyTypeSignature, nullptr);
  if (own == nullptr) {
    // The miss is an ordinary outcome here, so its error is cleared and cannot be taken for the
    // cause of a later failure.
    api.aux_free_error();
    return CertificateHndl();
  }
  CertificateHndl result;
  Certificate::adopt(result, own, api, m_Allocator);
  // Set only after adopt has succeeded; when adopt raises, the record is already freed and the
  // cache stays empty.
  m_hOwnCertificate = result;
  return result;
}

bool CertificateStore::createSelfSignedCertificate(const char* subjectName) {
  if (m_PSE != nullptr) return false;
  Provider::ZemCryptoLib& api = getAPI();
  // The loader can be initialised and still lack this function, so the pointer is tested before
  // use.
  if (api.zemcr_get_pse == nullptr) throwError(__FILE__, __LINE__, Crypto__ErrorX509CreateStore(), nullptr);
  if (m_StoreName.empty()) throwError(__FILE__, __LINE__, Crypto__ErrorX509StoreNameUnknown(), nullptr);
  // Probes with a handle of its own. A PSE that opens is closed at once and left as it is, and the
  // call answers false.
  void* existing = api.af_open(m_StoreName.c_str(), nullptr, nullptr, nullptr);
  if (existing != nullptr) {
    api.af_close(existing);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning,
                 "createSelfSignedCertificate: PSE " << m_StoreName.c_str() << " already exists!");
    return false;
  }
  // The open was expected to fail; its error is cleared before the generator runs.
  api.aux_free_error();
  // The count passed below is 6, the entries before the closing null. A null subject goes as an
  // empty string, because a null in its place would end the list early.
  const char* argv[] = {"-noreq", "-x", "", "-p", m_StoreName.c_str(), subjectName != nullptr ? subjectName : "",
                        nullptr};
  const int rc = api.zemcr_get_pse(6, argv, nullptr, nullptr);
  if (rc != 0) CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "createSelfSignedCertificate: zemcr_get_pse " << rc);
  // m_PSE is still null after a success; loadPSE has to open the new file before the store is
  // used.
  return rc == 0;
}

// Writes keys, the own certificate and root keys as their bags come up, and gathers the forward
// path and the trusted keys for storing after the loop. The first certificate bag is taken as the
// own certificate. `updateFailed` is set only when storing a root key, the path or the trusted
// keys fails, and tells the caller to remove the file.
void CertificateStore::importContainer(Provider::ZemCryptoLib& api, ZemCryptoRAW::P12_Safe& safe, void* pse,
                                       bool& updateFailed) {
  // The trusted-key list is the client's own record: its nodes point into
  // the container's certificates and are freed here.
  viz::vector<ZemCryptoRAW::PKList> list(m_Allocator);
  ZemCryptoRAW::Certificates* path = nullptr;  // holds the forward path for its release
  // Frees the path however the function is left, also through importFailed. It refers to the
  // variable rather than copying it, because the path is still null here and is created inside the
  // loop.
  struct PathRelease {
    Provider::ZemCryptoLib& api;
    ZemCryptoRAW::Certificates*& path;
    ~PathRelease() {
      if (path != nullptr) api.aux_free_Certificates(&path);
    }
  } release{api, path};
  // Holds the link that the next element goes into, so elements are appended in bag order without
  // walking the list.
  ZemCryptoRAW::FCPath** pathTail = nullptr;
  bool first = true;
  for (ZemCryptoRAW::P12_Bag* bag = safe.bags; bag != nullptr; bag = bag->next) {
    if (bag->content == nullptr) continue;
    if (bag->kind == ZemCryptoRAW::P12_bc_key) {
      // Each step runs only when the one before gave a result, and a null anywhere ends as rc -1.
      // That way both records are freed in one place before the failure is raised.
      ZemCryptoRAW::KeyInfo* key = api.aux_PrivateKeyInfo2KeyInfo(bag->content);
      ZemCryptoRAW::OctetString* encoded = key != nullptr ? api.e_KeyInfo(key) : nullptr;
      void* selection = encoded != nullptr ? api.af_get_PSESel(pse, api.SKnew) : nullptr;
      const int rc = selection != nullptr ? api.sec_write_PSE(selection, api.SKnew, encoded) : -1;
      if (key != nullptr) api.aux_free_KeyInfo(&key);
      if (encoded != nullptr) api.aux_free_OctetString(&encoded);
      if (rc != 0) importFailed("writing the private key");
      continue;
    }
    if (bag->kind != ZemCryptoRAW::P12_bc_cert) continue;
    // Borrowed from the container, which importPKCS12 frees after this function has ended; nothing
    // here may free it.
    auto* certificate = static_cast<ZemCryptoRAW::Certificate*>(bag->content);
    if (certificate->tbs == nullptr) importFailed("reading a certificate");
    const bool own = first;
    first = false;
    if (own && api.af_pse_update_Certificate(pse, ZemCryptoRAW::kKeyTypeSignature, certificate, 1) != 0) {
      importFailed("storing the own certificate");
    }
    const bool selfSigned = api.aux_cmp_DName(certificate->tbs->subject, certificate->tbs->issuer) == 0;
    if (!selfSigned) {
      // An own certificate issued by someone else is stored already and needs no entry in the path
      // or the trusted list. A self-signed one goes on below and is stored as a root too.
      if (own) continue;
      list.push_back(ZemCryptoRAW::PKList{certificate->tbs, nullptr});
      if (path == nullptr) {
        path = api.aux_create_Certificates(nullptr, nullptr);
        if (path == nullptr) importFailed("building the forward path");
        pathTail = &path->forwardpath;
      }
      // The path gets a copy, because it is released separately from the container that holds the
      // original.
      ZemCryptoRAW::FCPath* element = api.aux_create_FCPath(api.aux_cpy_Certificate(certificate));
      if (element == nullptr) importFailed("building the forward path");
      *pathTail = element;
      pathTail = &element->next_forwardpath;
      continue;
    }
    list.push_back(ZemCryptoRAW::PKList{certificate->tbs, nullptr});
    ZemCryptoRAW::ToBeSigned& tbs = *certificate->tbs;
    // Both records live on the stack and point into the certificate, so they serve only for the
    // call below.
    ZemCryptoRAW::RootKey key{tbs.serialnumber, tbs.version, tbs.subjectPK, tbs.valid, certificate->sig};
    ZemCryptoRAW::PKRoot root{tbs.issuer, &key, nullptr, tbs.extensions};
    if (api.af_pse_update_PKRoot(pse, &root) != 0) {
      updateFailed = true;
      importFailed("storing the root key");
    }
  }
  if (path != nullptr && api.af_pse_update_FCPath(pse, path->forwardpath) != 0) {
    updateFailed = true;
    importFailed("storing the forward path");
  }
  if (!list.empty()) {
    // Linked only now, because push_back may move the elements and leave earlier links dangling.
    // With three entries, 0 points to 1, 1 to 2, and 2 keeps its null; a single entry needs no
    // link.
    for (std::size_t i = 0; i + 1 < list.size(); ++i) list[i].next = &list[i + 1];
    if (api.af_pse_update_PKList(pse, 1, &list[0]) != 0) {
      updateFailed = true;
      importFailed("storing the trusted keys");
    }
  }
}

bool CertificateStore::importPKCS12(const void* data, std::size_t length, const viz::string& passphrase) {
  if (m_StoreName.empty()) throwError(__FILE__, __LINE__, Crypto__ErrorX509StoreNameUnknown(), nullptr);
  // The upper limit, 2 GiB less one byte, keeps the later cast of the length to 32 bits exact.
  if (data == nullptr || length == 0 || length > 0x7FFFFFFF) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "importPKCS12: no container or no length given");
    return false;
  }
  Provider::ZemCryptoLib& api = getAPI();
  std::string password = bmpString(passphrase);
  ZemCryptoRAW::OctetString container{static_cast<std::uint32_t>(length),
                                      static_cast<unsigned char*>(const_cast<void*>(data))};
  ZemCryptoRAW::OctetString secret{static_cast<std::uint32_t>(password.size()),
                                   reinterpret_cast<unsigned char*>(&password[0])};
  ZemCryptoRAW::P12_Safe safe{nullptr};
  char flag = 0;
  const int decoded = api.pkcs12_decode(&container, &secret, &safe, &flag);
  std::memset(&password[0], 0, password.size());
  if (decoded != 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "importPKCS12: pkcs12_decode " << decoded);
    throwError(__FILE__, __LINE__, Crypto__ErrorX509ImportStore(), nullptr);
  }
  // Created only after the container was decoded, so a wrong passphrase does not touch the store's
  // file.
  void* pse = api.af_create(m_StoreName.c_str(), nullptr, nullptr, nullptr, 1);
  if (pse == nullptr) {
    api.aux_free2_P12_Safe(&safe);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "importPKCS12: af_create failed for " << m_StoreName.c_str());
    throwError(__FILE__, __LINE__, Crypto__ErrorX509CreateStore(), nullptr);
  }
  bool updateFailed = false;
  bool imported = true;
  // The container and the PSE still have to be released, so a failed import is turned into a false
  // result here instead of passing on.
  try {
    importContainer(api, safe, pse, updateFailed);
  } catch (viz::exception& e) {
    e.mark_processed();
    imported = false;
  }
  api.aux_free2_P12_Safe(&safe);
  api.af_close(pse);
  // Runs after af_close, so the file is no longer held open through `pse`. Only a failure that set
  // updateFailed removes it; after others the file stays.
  if (!imported && updateFailed && ::unlink(m_StoreName.c_str()) != 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "importPKCS12: cannot remove " << m_StoreName.c_str());
  }
  return imported;
}

bool CertificateStore::exportPKCS12(const char*, const char*, const char*) {
  Diagnose::AssertError::triggerAssertNotImplemented(kThisFile, __LINE__);
}

bool CertificateStore::importCert(const void* input, std::size_t length) {
  Provider::ZemCryptoLib& api = getAPI();
  if (length > UINT32_MAX) return false;
  void* certificate = nullptr;
  const int rc = api.zemqorv_decode_cert(static_cast<const unsigned char*>(input), static_cast<unsigned>(length),
                                         &certificate);
  // Running out of memory raises, which leaves a false answer for input that could not be decoded
  // or stored.
  if (rc == ZemCryptoRAW::kPutNoMemory) viz::impl::throwBadAllocationItems(length, __FILE__, __LINE__, this);
  if (rc != 0) return false;
  const int put = api.VokPutCertificate(m_PSE, certificate, 0);
  // Freed whatever the result of the put, and before that result is looked at, since one branch
  // below raises.
  api.VokFreeCertificate(&certificate);
  if (put == ZemCryptoRAW::kPutNoMemory) viz::impl::throwBadAllocationItems(length, __FILE__, __LINE__, this);
  // A certificate that is already in the store counts as a success, so importing the same one
  // twice answers true both times.
  return put == 0 || put == ZemCryptoRAW::kPutAlreadyPresent;
}

bool CertificateStore::validateCertificate(const CertificateHndl& cert, const viz::vector<CertificateHndl>& chain) {
  // The validator borrows this store's handle and mutex, so checks through the same store run one
  // after another. A store that is not loaded is answered with false.
  CertificateValidator validator(m_Allocator, m_PSE, m_verifyMutex, getAPI());
  return validator.validate(cert, chain);
}

CertificateHndl CertificateStore::findCertificate(const char* subjectName) {
  Provider::ZemCryptoLib& api = getAPI();
  void* name = api.aux_Name2DName(subjectName);
  CertificateHndl result;
  // The name may have been made even though the PSE is missing, so this path frees it before
  // returning.
  if (m_PSE == nullptr || name == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during initialization!");
    if (name != nullptr) api.aux_free_DName(&name);
    return result;
  }
  ZemCryptoRAW::Certificates* found =
      api.af_pse_get_Certificates(m_PSE, ZemCryptoRAW::kKeyTypeSignature, static_cast<ZemCryptoRAW::DName*>(name));
  if (found != nullptr && found->usercertificate != nullptr) {
    // Copied because the found records are freed below while the returned certificate lives on.
    ZemCryptoRAW::Certificate* copy = api.aux_cpy_Certificate(found->usercertificate);
    if (copy == nullptr) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during certificate copy!");
    } else {
      try {
        Certificate::adopt(result, copy, api, m_Allocator);
      } catch (viz::bad_alloc& e) {
        // adopt has freed the copy by now. Swallowing the exception lets the releases below run,
        // and the caller gets an empty handle.
        e.mark_processed();
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "bad alloc!");
      }
    }
  }
  api.aux_free_DName(&name);
  if (found != nullptr) api.aux_free_Certificates(&found);
  return result;
}

// Answers false without reading or writing any argument, so the caller's string stays as it was.
bool CertificateStore::signData(const void*, std::size_t, viz::string&, Provider::HashType, Provider::SignType) {
  return false;
}

// Answers false without looking at its arguments, so this false says nothing about the signature.
bool CertificateStore::verifySignature(const viz::string&, const viz::string&, const viz::string&, Provider::HashType,
                                       Provider::SignType) {
  return false;
}

bool CertificateStore::cleanup() {
  if (m_StoreName.empty()) return true;
  // ENOENT means the file is already gone, which counts as deleted; calling this twice is
  // therefore harmless to the result.
  if (::unlink(m_StoreName.c_str()) == 0 || errno == ENOENT) return true;
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error,
               "cleanup: cannot delete " << m_StoreName.c_str() << ": " << std::strerror(errno));
  return false;
}

// ---- Validator ----

CertificateHndl CertificateValidator::findNextCertificateInChain(const CertificateHndl& certificate,
                                                                 const viz::vector<CertificateHndl>& chain) {
  const PrincipalHndl issuer = certificate->getIssuer();
  if (!issuer.is_valid()) return CertificateHndl();
  // Answers the first match in the order of the chain. Only names are compared here; whether the
  // issuer really signed the certificate is left to the library.
  for (const CertificateHndl& candidate : chain) {
    // The certificate itself is passed over, so a self-signed one does not turn up as its own
    // issuer through the same object.
    if (!candidate.is_valid() || candidate.get() == certificate.get()) continue;
    if (candidate->getType() != Provider::TypeZemCrypto) continue;  // its record is not this library's
    const PrincipalHndl subject = candidate->getSubject();
    if (subject.is_valid() && *issuer == *subject) return candidate;
  }
  return CertificateHndl();
}

bool CertificateValidator::validate(const CertificateHndl& certificate, const viz::vector<CertificateHndl>& chain) {
  if (!certificate.is_valid()) return false;
  // Has to come before the static_cast below, which checks nothing at run time.
  if (certificate->getType() != Provider::TypeZemCrypto) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Certificate of another provider!");
    return false;
  }
  if (m_PSE == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "PSE is NULL");
    return false;
  }
  // Held to the end, so that another check under this mutex cannot change the library's error
  // between the verification and the reading of its code.
  std::lock_guard<std::mutex> lock(m_Mutex);
  // The record owns what is put into it and is freed as a whole at the end, so it gets a copy and
  // the caller's certificate stays intact.
  ZemCryptoRAW::Certificate* copy =
      m_API.aux_cpy_Certificate(static_cast<const Certificate&>(*certificate).getHandle());
  ZemCryptoRAW::Certificates* record = copy != nullptr ? m_API.aux_create_Certificates(copy, nullptr) : nullptr;
  if (record == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during creation of verification chain!");
    // Without a record nothing took over the copy, so it is freed on its own.
    if (copy != nullptr) {
      void* handle = copy;
      m_API.aux_free_Certificate(&handle);
    }
    return false;
  }
  // The path from the certificate up by issuer names; an entry already on
  // the path ends the walk.
  viz::vector<const X509::Certificate*> taken(m_Allocator);
  // The certificate itself is the first entry, so a loop back to it ends the walk too. With A and
  // B issuing each other and both in the chain, the path for A holds B only: the next step finds A
  // again and stops.
  taken.push_back(certificate.get());
  ZemCryptoRAW::FCPath** tail = &record->forwardpath;
  for (CertificateHndl next = findNextCertificateInChain(certificate, chain); next.is_valid();
       next = findNextCertificateInChain(next, chain)) {
    bool seen = false;
    for (const X509::Certificate* t : taken) seen = seen || t == next.get();
    if (seen) break;
    taken.push_back(next.get());
    ZemCryptoRAW::Certificate* step = m_API.aux_cpy_Certificate(static_cast<const Certificate&>(*next).getHandle());
    ZemCryptoRAW::FCPath* element = step != nullptr ? m_API.aux_create_FCPath(step) : nullptr;
    // A failed copy or element ends the walk, and the library judges the shorter path.
    if (element == nullptr) break;
    *tail = element;
    tail = &element->next_forwardpath;
  }
  // Clears older errors, so that a code read after -1 belongs to this verification.
  m_API.aux_free_error();
  const int rc = m_API.af_verify_Certificates(m_PSE, record, nullptr, nullptr);
  bool valid = false;
  // Zero accepts the path. For -1 the reason is in the library's error state; any other result is
  // traced by its number alone. Both leave `valid` false.
  if (rc == 0) {
    valid = true;
  } else if (rc != -1) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "Unknown Error during Certificate validation! (" << rc << ")");
  } else {
    const int code = m_API.aux_last_error();
    viz::string text(m_Allocator);
    m_API.getLastErrorText(text);
    bool known = false;
    for (const ChainRefusal& refusal : kChainRefusals) {
      if (refusal.code != code) continue;
      known = true;
      CRYPTO_TRACE(TRACE_CRYPTO, refusal.level, refusal.prefix << text.c_str());
    }
    if (!known) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning,
                   "Unknown Error during Certificate validation! (" << rc << "):" << text.c_str());
    }
  }
  // The library checks the path to a trusted certificate, not what the
  // certificate is for; its record keeps the signed part in DER.
  if (valid) {
    // Only the certificate under test is checked for client use, not those above it. Without its
    // DER bytes the use counts as malformed, and the certificate is refused.
    const ZemCryptoRAW::OctetString* tbs = record->usercertificate->tbs_DERcode;
    const ClientUse use = tbs != nullptr ? clientUseOfToBeSigned(tbs->octets, tbs->noctets) : ClientUse::Malformed;
    if (use != ClientUse::Allowed) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Not a client certificate: " << describe(use));
      valid = false;
    }
  }
  // Freed last, because the DER bytes examined above belong to the record; the certificate copy
  // and the path elements go with it.
  m_API.aux_free_Certificates(&record);
  return valid;
}

}  // namespace ZemCrypto
}  // namespace X509
}  // namespace Crypto
