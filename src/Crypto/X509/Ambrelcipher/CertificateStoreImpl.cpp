/*
 * Carries certificate work to the closed library and turns its result codes and raw pointers into
 * handles, booleans and exceptions. A raw certificate passes through wrap, which gives it to a
 * Certificate object, while lists, signer records and octet strings stay with the method that
 * received them and are released there. Methods that take a file-based store close it before the
 * library works on its file by name. Validation goes to a short-lived CertificateValidator that
 * borrows the store's mutex and asks for both the library's trust and a client certificate.
 */
#include "Crypto/X509/Ambrelcipher/CertificateStoreImpl.hpp"

#include <cstring>
#include <new>

#include "Crypto/Common/Buffer.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/X509/Ambrelcipher/Certificate.hpp"
#include "Crypto/X509/Ambrelcipher/FileBasedCertificateStore.hpp"
#include "Crypto/X509/Ambrelcipher/InterfaceTrace.hpp"
#include "Crypto/X509/ClientUse.hpp"
#include "viz/base/new.hpp"

namespace Crypto {
namespace X509 {
namespace Ambrelcipher {

namespace {

// The one library result that is raised as an exception; other non-zero results end in a return
// value or a trace line.
const int kNoMemory = AmbrelcipherRAW::kResultNoMemory;

[[noreturn]] void throwNoMemory(const void* caller) {
  viz::impl::throwBadAllocationItems(0, __FILE__, __LINE__, caller);
}

// A hash type other than the three named ones falls to the default and is handed to the library as
// SHA1, without a trace or an error.
const char* digestOf(Provider::HashType hashType) {
  switch (hashType) {
    case Provider::SHA384:
      return "SHA384";
    case Provider::SHA512:
      return "SHA512";
    case Provider::SHA256:
      return "SHA256";
    default:
      return "SHA1";
  }
}

// Only RSA selects the PKCS#1 scheme; every other sign type is passed on as DSA.
const char* schemeOf(Provider::SignType signType) { return signType == Provider::RSA ? "PKCS1-V1.5" : "DSA"; }

// The library takes texts as pointer and length, so a null text is given the length 0 instead of
// reaching strlen.
unsigned lengthOf(const char* text) { return text != nullptr ? static_cast<unsigned>(std::strlen(text)) : 0; }

}  // namespace

CertificateStoreImpl::CertificateStoreImpl(viz::allocator& allocator) : m_Allocator(allocator) {}

// Asked for again in each operation instead of being kept in a member, so a library that is not
// loaded is noticed before any other work starts.
Provider::AmbrelcipherLib& CertificateStoreImpl::getAPI() { return Provider::AmbrelcipherLib::getLoaded(); }

// Takes the handle by reference so that the caller's variable shows who owns it: null after
// success, because the new Certificate has it now. Callers may therefore run their own clean-up on
// the variable without freeing the certificate twice.
CertificateHndl CertificateStoreImpl::wrap(void*& handle) {
  Provider::AmbrelcipherLib& api = getAPI();
  CertificateHndl result;
  try {
    // Allocates from the store's allocator and constructs in place; both the allocation and the
    // constructor can throw, hence the try block around the two.
    new (result, m_Allocator, sizeof(Certificate)) Certificate(handle, api, m_Allocator);
  } catch (...) {
    api.VokFreeCertificate(&handle);
    throw;
  }
  // Must come after the construction: cleared earlier, the catch block would have nothing to give
  // back.
  handle = nullptr;
  return result;
}

CertificateHndl CertificateStoreImpl::getOwnCertificate(void* profile) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "Getting own certificate");
  Provider::AmbrelcipherLib& api = getAPI();
  void* certificate = nullptr;
  // A zero result alone is not enough; a null certificate counts as failure too and gives the
  // empty handle below.
  if (api.VokGetOwnCertificate(profile, &certificate) == 0 && certificate != nullptr) {
    CertificateHndl result = wrap(certificate);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "Got own certificate via X509::Ambrelcipher::Certificate");
    return result;
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Failed to get own certificate via VokGetOwnCertificate");
  return CertificateHndl();
}

// Returns an empty handle for a name the library cannot convert, a null profile, no match, or no
// memory while wrapping the match.
CertificateHndl CertificateStoreImpl::findCertificate(void* profile, const char* subjectName) {
  Provider::AmbrelcipherLib& api = getAPI();
  // The converted name serves only as a check that subjectName is usable; the search itself gets
  // the text through the identification record. It is still the library's object and has to be
  // freed at the end.
  void* dname = api.aux_Name2DName(subjectName);
  CertificateHndl result;
  bool found = false;
  if (dname != nullptr && profile != nullptr) {
    AmbrelcipherRAW::CertIdentification identification = {subjectName, 0, nullptr, 0, nullptr, 0};
    void* certificate = nullptr;
    if (api.VokGetCertificate(profile, &identification, &certificate) == 0 && certificate != nullptr) {
      // Set before wrapping, so that running out of memory there is traced as such and not also as
      // a missing certificate.
      found = true;
      try {
        result = wrap(certificate);
      } catch (viz::bad_alloc& e) {
        // The allocation failure ends here: it is marked as processed and the caller sees only an
        // empty handle, unlike in getOwnCertificate, where it passes on.
        e.mark_processed();
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "bad alloc!");
      }
    }
  }
  if (!found) CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "could not find certificate!");
  if (dname != nullptr) api.aux_free_DName(&dname);
  return result;
}

bool CertificateStoreImpl::getCertificateList(void* profile, viz::vector<CertificateHndl>& certList) {
  Provider::AmbrelcipherLib& api = getAPI();
  void* list = nullptr;
  int rc = api.VokGetCertificateList(profile, &list);
  // Raised before the general test below, which would otherwise turn a lack of memory into a
  // traced refusal with the result true.
  if (rc == kNoMemory) throwNoMemory(this);
  if (rc != 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "getCertificateList: got rc=" << rc);
    return true;
  }
  void* certificate = nullptr;
  try {
    // The enumeration has no separate end signal in this loop: the first non-zero result stops it,
    // and only the out-of-memory code is told apart afterwards. Each round hands one certificate
    // to wrap before the next is fetched.
    while ((rc = api.VokEnumCertificateList(list, &certificate)) == 0) {
      CertificateHndl wrapped = wrap(certificate);
      certList.push_back(wrapped);
    }
  } catch (...) {
    // When push_back throws, wrap has already cleared the variable and the handle object releases
    // the certificate, so nothing is freed here. Entries appended in earlier rounds stay in
    // certList.
    if (certificate != nullptr) api.VokFreeCertificate(&certificate);
    api.VokFreeCertificateList(&list);
    throw;
  }
  if (rc == kNoMemory) {
    api.VokFreeCertificateList(&list);
    throwNoMemory(this);
  }
  // Reached after each listing that did not run out of memory, since the loop can only end with a
  // non-zero result. The line therefore appears after a complete listing as well.
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "getCertificateList VokEnumCertificateList: got rc=" << rc);
  api.VokFreeCertificateList(&list);
  return true;
}

// Builds a signer record for the PSE, puts it into a list, signs with that list and copies the
// library's output into signedData. Each step runs only if the one before gave 0, and the clean-up
// below copes with stopping at any of them.
bool CertificateStoreImpl::signData(const viz::string& pseName, const void* data, std::size_t datalen,
                                    viz::string& signedData, Provider::HashType hashType,
                                    Provider::SignType signType) {
  impl::InterfaceTrace trace("CertificateStoreImpl::signData", __FILE__, __LINE__);
  trace.arg("this", static_cast<const void*>(this)).arg("pseName.c_str()", pseName.c_str());
  Provider::AmbrelcipherLib& api = getAPI();
  // Emptied before the first library call, so a failed signature never leaves the text of an
  // earlier one behind.
  signedData.clear();
  const char* digest = digestOf(hashType);
  const char* scheme = schemeOf(signType);
  AmbrelcipherRAW::PtrSigRcpVokInformation record = nullptr;
  AmbrelcipherRAW::SigRcpVokInformationListStruct* signers = nullptr;
  unsigned char* output = nullptr;
  unsigned outputLength = 0;
  // Texts go in with explicit lengths; 10 is the length of "<implicit>" and has to change with it.
  int rc = api.VokNEWSigRcpVokInfo("<implicit>", 10, nullptr, 0, pseName.c_str(),
                                   static_cast<std::int32_t>(pseName.size()), nullptr, 0, 28, &record);
  if (rc == 0) {
    rc = api.VokINSSigRcpVokInfo(record, &signers);
  }
  // Fixed before rc is reused for the signing result. A failed signature must not look like a
  // failed insertion, or the record would be released a second time after its list.
  bool recordInList = rc == 0;
  if (rc == 0) {
    rc = api.VokSignEx(scheme, lengthOf(scheme), digest, lengthOf(digest), nullptr, 1,
                       static_cast<const unsigned char*>(data), static_cast<unsigned>(datalen), signers, &output,
                       &outputLength);
    // The cases differ only in the trace line; the return value depends on rc alone.
    switch (rc) {
      case 0:
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Signature creation successful!");
        break;
      case 2:
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "invalid or unknown format!");
        break;
      case 10:
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Invalid or unknown signature algorithm!");
        break;
      case 27:
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Signature creation failed!");
        break;
      default:
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "Creation failed!");
        break;
    }
  }
  try {
    // The length is passed along because a signature is binary and may contain zero bytes. Growing
    // the string can throw while the library's memory is still held, which is why the block
    // releases both before passing the exception on.
    if (rc == 0 && output != nullptr) signedData.assign(reinterpret_cast<const char*>(output), outputLength);
  } catch (...) {
    // The copy is tried only when rc is 0, so the record is in the list by now and goes with it.
    if (signers != nullptr) api.VokDELSigRcpVokInfoList(&signers);
    if (output != nullptr) api.VokDELVokOctetstring(&output, &outputLength);
    throw;
  }
  if (signers != nullptr) api.VokDELSigRcpVokInfoList(&signers);
  // A record that never joined the list is released as a list of its own.
  if (!recordInList && record != nullptr) {
    AmbrelcipherRAW::SigRcpVokInformationListStruct* single = nullptr;
    if (api.VokINSSigRcpVokInfo(record, &single) == 0) api.VokDELSigRcpVokInfoList(&single);
  }
  if (output != nullptr) api.VokDELVokOctetstring(&output, &outputLength);
  // Left until after the releases, since throwing earlier would lose the list, the record or the
  // output.
  if (rc == kNoMemory) throwNoMemory(this);
  return rc == 0;
}

bool CertificateStoreImpl::verifySignature(const viz::string& pseName, const viz::string& signature,
                                           const viz::string& cleartext, const viz::string& signerName,
                                           Provider::HashType hashType, Provider::SignType signType) {
  impl::InterfaceTrace trace("CertificateStoreImpl::verifySignature", __FILE__, __LINE__);
  trace.arg("this", static_cast<const void*>(this)).arg("pseName.c_str()", pseName.c_str());
  Provider::AmbrelcipherLib& api = getAPI();
  const char* digest = digestOf(hashType);
  const char* scheme = schemeOf(signType);
  AmbrelcipherRAW::SigRcpVokInformationListStruct* signers = nullptr;
  unsigned char* output = nullptr;
  unsigned outputLength = 0;
  // The signature and the clear text are passed as separate inputs, each with its size, so both
  // may contain zero bytes. The signer list and the output come back as library memory and are
  // freed on each way out below.
  const int rc = api.VokVerifyEx(
      scheme, lengthOf(scheme), digest, lengthOf(digest), nullptr,
      reinterpret_cast<const unsigned char*>(signature.data()), static_cast<unsigned>(signature.size()),
      reinterpret_cast<const unsigned char*>(cleartext.data()), static_cast<unsigned>(cleartext.size()),
      pseName.c_str(), static_cast<unsigned>(pseName.size()), nullptr, 0, signerName.c_str(),
      static_cast<unsigned>(signerName.size()), &signers, &output, &outputLength);
  if (rc == kNoMemory) {
    // Either pointer may have been filled before memory ran out, so each is tested and released
    // before the throw.
    if (signers != nullptr) api.VokDELSigRcpVokInfoList(&signers);
    if (output != nullptr) api.VokDELVokOctetstring(&output, &outputLength);
    throwNoMemory(this);
  }
  if (rc != 0) {
    viz::string text(m_Allocator);
    api.getLastErrorText(text);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning,
                 "verifySignature: an error occurred (" << text.c_str() << ") while verifying signature (rc=" << rc
                                                        << ")");
  }
  // Starts as false, and only a signer result of 0 changes it. A missing list or an empty record
  // therefore counts as not valid.
  bool valid = false;
  if (signers != nullptr && signers->ptrSigRcp != nullptr) {
    const std::uint32_t result = signers->ptrSigRcp->uResult;
    // The result belongs to the signer record, not to the call; the non-zero cases differ only in
    // what is traced. It has to be read before the list is freed.
    switch (result) {
      case 0:
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "verifySignature: Signature is valid");
        valid = true;
        break;
      case 22:
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "verifySignature: Unknown Signer");
        break;
      case 26:
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "verifySignature: No Certificate");
        break;
      case 27:
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "verifySignature: Signer not OK");
        break;
      case 28:
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "verifySignature: Undefined result");
        break;
      default:
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "verifySignature: Undefined error: " << result);
        break;
    }
  }
  if (signers != nullptr) api.VokDELSigRcpVokInfoList(&signers);
  if (output != nullptr) api.VokDELVokOctetstring(&output, &outputLength);
  return valid;
}

bool CertificateStoreImpl::validateCertificate(void* profile, const CertificateHndl& cert,
                                               const viz::vector<CertificateHndl>& chain) {
  // The validator lives for this call only, but the mutex belongs to the store, so validations
  // through the same store still wait for each other.
  CertificateValidator validator(profile, getAPI(), m_verifyMutex, m_Allocator);
  return validator.validate(cert, chain);
}

bool CertificateStoreImpl::createSelfSignedCertificate(FileBasedCertificateStore& store, const char* subjectName) {
  Provider::AmbrelcipherLib& api = getAPI();
  const viz::string& name = store.getStoreName();
  const char* argv[] = {"-noreq", "-s2048", "-p", name.empty() ? nullptr : name.c_str(), "-x", "", subjectName};
  // The library tool works on the PSE by its name, so the store gives up its open profile first.
  store.close();
  // The 7 is the number of entries in argv and must follow any change to that array.
  const int rc = api.zemcr_get_pse(7, argv, nullptr, nullptr);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "createSelfSignedCertificate: ret=" << rc);
  // Opened again whatever the tool returned, so a failed creation does not leave the store closed.
  store.open();
  return rc == 0;
}

// Decodes the bytes into a library certificate and adds that to the profile. A decoding failure
// gives -1, while a refusal by the profile gives the library's own code, so callers can tell them
// apart.
int CertificateStoreImpl::importCert(void* profile, const void* input, std::size_t length) {
  Provider::AmbrelcipherLib& api = getAPI();
  void* certificate = nullptr;
  int rc = api.zemqorv_decode_cert(static_cast<const unsigned char*>(input), static_cast<unsigned>(length),
                                   &certificate);
  if (rc == kNoMemory) throwNoMemory(this);
  if (rc != 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "importCert zemqorv_decode_cert: got rc=" << rc);
    return -1;
  }
  rc = api.VokPutCertificate(profile, certificate, 0);
  // The decoded certificate is still owned here whether or not the profile took it; freeing it
  // before the memory check covers the throw as well.
  api.VokFreeCertificate(&certificate);
  if (rc == kNoMemory) throwNoMemory(this);
  return rc;
}

bool CertificateStoreImpl::signCertificate(FileBasedCertificateStore& signer, FileBasedCertificateStore& toSign) {
  Provider::AmbrelcipherLib& api = getAPI();
  const viz::string& signed_ = toSign.getStoreName();
  const viz::string& signing = signer.getStoreName();
  // Both stores need a name and the signer its own certificate.
  if (signed_.empty() || signing.empty() || !signer.getOwnCertificate().is_valid()) return false;
  // Closed only after the checks above, so a refused request leaves the store as it was.
  toSign.close();
  // Each text is followed by its length: 6 for "SERVER", 15 for the end date, 6 for "SHA256". A
  // changed text needs its length changed too.
  const int rc = api.VokSignProfile(signed_.c_str(), static_cast<unsigned>(signed_.size()), nullptr, 0,
                                    signing.c_str(), static_cast<unsigned>(signing.size()), nullptr, 0, "SERVER", 6,
                                    "20380101020001Z", 15, "SHA256", 6, nullptr, 0);
  if (rc != 0) return false;
  // Must precede the import below, which works through the store and not on the file name.
  toSign.open();
  const CertificateHndl own = signer.getOwnCertificate();
  Crypto::Buffer der(m_Allocator);
  // The signer's certificate travels as DER bytes into the signed store. The import result is
  // dropped, so the return value speaks for the signing only.
  own->getASN1Encoded(der);
  (void)toSign.importCert(der.get(), der.size());
  return true;
}

// ---- Validator ----

CertificateValidator::CertificateValidator(void* profile, Provider::AmbrelcipherLib& api, std::recursive_mutex& mutex,
                                           viz::allocator& allocator)
    : m_Allocator(allocator), m_PSE(profile), m_Mutex(mutex), m_API(api) {}

// Passes the certificate through three gates in order: the library's validity check, its path
// check against the PSE, and the client-use check. The first two stop or refuse on failure, and
// the last can only withdraw trust, never grant it.
bool CertificateValidator::validate(const CertificateHndl& cert, const viz::vector<CertificateHndl>& chain) {
  if (!cert.is_valid()) return false;
  if (m_PSE == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "PSE is NULL");
    return false;
  }
  // The library wants a plain array of raw handles. An empty chain stays a null pointer with count
  // 0; three certificates give three pointers in chain order. The handles are borrowed, so chain
  // must stay unchanged during the call.
  void** array = nullptr;
  if (!chain.empty()) {
    array = static_cast<void**>(m_Allocator.allocate(chain.size() * sizeof(void*)));
    for (std::size_t i = 0; i < chain.size(); ++i)
      array[i] = static_cast<const Certificate&>(*chain[i]).getHandle();
  }
  // Frees the array on every way out after this point, including the early return for an invalid
  // certificate and exceptions. It frees only the pointers' array, not the certificates.
  struct ArrayRelease {
    viz::allocator& allocator;
    void** array;
    ~ArrayRelease() {
      if (array != nullptr) allocator.deallocate(array);
    }
  } release{m_Allocator, array};

  // Held to the end of the method, so the library calls, the error text and the result belong to
  // one validation.
  std::lock_guard<std::recursive_mutex> lock(m_Mutex);
  // The cast is not checked at run time: cert and each chain entry must be certificates of this
  // provider.
  void* handle = static_cast<const Certificate&>(*cert).getHandle();
  int rc = m_API.VokCheckCertificateValidity(handle, 0);
  if (rc != 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Certificate not valid! (VokCheckCertificateValidity: " << rc << ")");
    return false;
  }
  std::int32_t outcome = 0;
  void* result = nullptr;
  // Two answers come back: rc tells whether the check could be carried out, outcome what it found.
  // Trust needs rc 0 and outcome 1; for example rc 0 with outcome 0 is a completed check that
  // failed.
  rc = m_API.VokCheckCertificate(m_PSE, handle, 0, array, static_cast<unsigned>(chain.size()), 0, 0, &outcome, &result);
  bool trusted = false;
  if (rc != 0) {
    viz::string text(m_Allocator);
    m_API.getLastErrorText(text);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during validation of Certificate: " << text.c_str());
  } else if (outcome == 1) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Certificate verification succeeded!");
    trusted = true;
  } else {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Certificate verification failed!");
  }
  // The result text is for the trace only, so it is not requested when nobody would see it.
  if (result != nullptr && TRACE_CRYPTO.isTraceActive(Diagnose::Trace_Info)) {
    char* text = nullptr;
    unsigned length = 0;
    const int detail = TRACE_CRYPTO.isTraceActive(Diagnose::Trace_FullDebug) ? 2 : 0;
    if (m_API.VokCertificateVerificationResultGetResultText(result, detail, &text, &length) == 0 && text != nullptr) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info,
                   "Certificate verification result: " << viz::string(text, length, m_Allocator).c_str());
    }
    // Tested apart from the call's result, so a text is released even when the call reported an
    // error.
    if (text != nullptr) m_API.aux_free_String(&text);
  }
  if (result != nullptr) m_API.VokDelCertificateVerificationResult(&result);
  // The library checks the path to a trusted certificate, not what the
  // certificate is for.
  if (trusted) {
    // Skipped for a certificate that is already refused. Any answer other than Allowed turns the
    // verdict to false.
    const ClientUse use = clientUseOf(*cert);
    if (use != ClientUse::Allowed) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Not a client certificate: " << describe(use));
      trusted = false;
    }
  }
  return trusted;
}

}  // namespace Ambrelcipher
}  // namespace X509
}  // namespace Crypto
