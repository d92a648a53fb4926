#include "Crypto/SSL/Engine.hpp"

#include <arpa/inet.h>

#include <cstring>

#include "BasisClient/StringFunctions.hpp"
#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Configuration/Configuration.hpp"

namespace Crypto {
namespace SSL {

namespace {

bool handshakeOver(Engine::Result status) {
  return status == Engine::NotHandshaking || status == Engine::Finished;
}

bool nameMatches(const char* host, const char* name) {
  return Engine::checkForValidWildcard(name) ? Engine::validateHostName_withWildCard(host, name)
                                             : Basis::strcasecmp(name, host) == 0;
}

// Frees the DNS names of a certificate, also when the check raises.
class NameList {
 public:
  explicit NameList(viz::allocator& allocator) : m_allocator(allocator), m_names(allocator) {}
  ~NameList() {
    for (char* name : m_names) m_allocator.deallocate(name);
  }
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;
  viz::vector<char*>& names() { return m_names; }

 private:
  viz::allocator& m_allocator;
  viz::vector<char*> m_names;
};

}  // namespace

Engine::Result Engine::wrap(const void* appData, std::size_t appLength, const void*& netData,
                            std::size_t& netLength) {
  const Result status = getHandshakeStatus();
  CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Trace_Debug,
               "ENTER Engine::wrap: handshake status=" << static_cast<int>(status));
  if (handshakeOver(status)) {
    CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Trace_Debug, "ENTER Engine::wrap: calling encrypt");
    return encrypt(appData, appLength, netData, netLength);
  }
  CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Trace_Debug, "ENTER Engine::wrap: calling evaluate");
  return evaluate(appData, appLength, netData, netLength);
}

Engine::Result Engine::unwrap(const void* netData, std::size_t netLength, const void*& appData,
                              std::size_t& appLength) {
  const Result status = getHandshakeStatus();
  CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Trace_Debug,
               "ENTER Engine::unwrap: handshake status=" << static_cast<int>(status));
  if (handshakeOver(status)) return decrypt(netData, netLength, appData, appLength);
  return evaluate(netData, netLength, appData, appLength);
}

// A wildcard is a whole left-most label "*" over at least two more labels:
// no partial label ("w*.example.com"), no star elsewhere, and never a star
// over what would be a public suffix ("*.com").
bool Engine::checkForValidWildcard(const char* certname) {
  if (certname[0] != '*' || certname[1] != '.') return false;
  const char* rest = certname + 2;
  if (std::strchr(rest, '*') != nullptr) return false;
  const char* dot = std::strchr(rest, '.');
  return dot != nullptr && dot != rest && dot[1] != '\0';
}

bool Engine::validateHostName_withWildCard(const char* hostname, const char* certname) {
  // The star stands for exactly one non-empty label of the host.
  const char* hostRest = std::strchr(hostname, '.');
  if (hostRest == nullptr || hostRest == hostname) return false;
  return Basis::strcasecmp(certname + 1, hostRest) == 0;
}

void Engine::validateHostName() {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "ENTER Engine::validateHostName");
  viz::string host(getAllocator());
  const char* target = nullptr;
  {
    const ConfigurationHndl configuration = getConfiguration();
    if (configuration.is_valid() && configuration->getTargetPrincipalName() != nullptr) {
      host.assign(configuration->getTargetPrincipalName());
      target = host.c_str();
    }
  }
  validateHostName(target);
}

bool Engine::isAddressLiteral(const char* host) {
  unsigned char address[16];
  return ::inet_pton(AF_INET, host, address) == 1 || ::inet_pton(AF_INET6, host, address) == 1;
}

bool Engine::certificateNamesHost(const X509::Certificate& peer, const char* host) {
  viz::allocator& allocator = getAllocator();
  NameList dnsNames(allocator);
  peer.getDNSNames(allocator, dnsNames.names());
  // An address is named only by address entries, which this interface does
  // not show; in particular no wildcard stands for one.
  // An empty name names no host, whatever empty entry a certificate has.
  if (*host == '\0') return false;
  const bool address = isAddressLiteral(host);
  for (const char* name : dnsNames.names()) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "validateHostName: DNS name in cert=" << name);
    if (!address && nameMatches(host, name)) return true;
  }
  // The subject's common name never names a host: only DNS names do.
  return false;
}

void Engine::validateHostName(const char* host) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug,
               "validateHostName: target principal name=" << (host != nullptr ? host : "(null)"));
  if (host == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Engine::validateHostName: no host name provided!");
    throwError(__FILE__, __LINE__, Crypto__ErrorSSLCertificateValidation(), "no host name provided");
  }
  if (std::strcmp(host, "*") == 0) return;
  const X509::CertificateHndl peer = getPeerCertificate();
  if (!peer.is_valid()) {
    throwError(__FILE__, __LINE__, Crypto__ErrorSSLCertificateValidation(), "could not access peer certificate");
  }
  if (certificateNamesHost(*peer, host)) return;

  viz::allocator& allocator = getAllocator();
  NameList dnsNames(allocator);
  peer->getDNSNames(allocator, dnsNames.names());
  viz::string nameList(allocator);
  for (const char* name : dnsNames.names()) {
    if (!nameList.empty()) nameList.append(", ");
    nameList.append(name);
  }
  viz::smart_ptr<viz::string> commonName;
  const X509::PrincipalHndl subject = peer->getSubject();
  if (subject.is_valid()) commonName = subject->getCommonName(allocator);
  const bool hasCommonName = commonName.get() != nullptr && !commonName->empty();

  viz::string message(allocator);
  message.append("host name '").append(host);
  if (!nameList.empty()) {
    message.append("' does not match names in certificate: '").append(nameList);
    if (hasCommonName) message.append(", ").append(commonName->c_str());
  } else {
    message.append("' does not match name in certificate '");
    if (hasCommonName) message.append(commonName->c_str());
  }
  message.append("'");
  // Without a DNS name the message shows the common name alone, which may
  // read as the very host asked for: say why it does not count.
  if (nameList.empty())
    message.append(" (the certificate names no DNS subject alternative name; its common name is not checked)");
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, message.c_str());
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLCertificateValidation(), message.c_str());
}

}  // namespace SSL
}  // namespace Crypto
