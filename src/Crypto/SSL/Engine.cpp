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

namespace {

// The text form of an address entry, as the mismatch message shows it.
void appendAddress(viz::string& text, const X509::Certificate::AddressEntry& address) {
  char form[INET6_ADDRSTRLEN];
  if (::inet_ntop(address.length == 4 ? AF_INET : AF_INET6, address.bytes, form, sizeof form) != nullptr)
    text.append(form);
}

// Appends `name` to the comma-separated list unless it is there already.
void appendOnce(viz::vector<viz::string>& listed, viz::string& list, const viz::string& name) {
  for (const viz::string& seen : listed)
    if (seen == name) return;
  listed.push_back(name);
  if (!list.empty()) list.append(", ");
  list.append(name);
}

}  // namespace

bool Engine::isAddressLiteral(const char* host) {
  X509::Certificate::AddressEntry address;
  return X509::Certificate::parseAddressEntry(host, address);
}

bool Engine::certificateNamesHost(const X509::Certificate& peer, const char* host) {
  // An empty name names no host, whatever empty entry a certificate has.
  if (*host == '\0') return false;
  X509::Certificate::AddressEntry wanted;
  if (X509::Certificate::parseAddressEntry(host, wanted)) {
    // An address is named only by an address entry holding its very bytes:
    // no DNS name, and no wildcard, stands for one.
    viz::vector<X509::Certificate::AddressEntry> entries(getAllocator());
    peer.getAddressEntries(entries);
    for (const X509::Certificate::AddressEntry& entry : entries) {
      if (entry.length == wanted.length && std::memcmp(entry.bytes, wanted.bytes, wanted.length) == 0) return true;
    }
    return false;
  }
  viz::allocator& allocator = getAllocator();
  NameList dnsNames(allocator);
  peer.getDNSNames(allocator, dnsNames.names());
  for (const char* name : dnsNames.names()) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "validateHostName: DNS name in cert=" << name);
    if (nameMatches(host, name)) return true;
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
  // An IPv6 address is written in brackets before a port ("[::1]:30015"),
  // and so it reaches the check: the address inside them is what an
  // address entry must hold.
  viz::string unbracketed(getAllocator());
  const char* checked = host;
  const std::size_t hostLength = std::strlen(host);
  if (hostLength > 2 && host[0] == '[' && host[hostLength - 1] == ']') {
    unbracketed.assign(host + 1, hostLength - 2);
    X509::Certificate::AddressEntry address;
    if (X509::Certificate::parseAddressEntry(unbracketed.c_str(), address) && address.length == 16)
      checked = unbracketed.c_str();
  }
  if (certificateNamesHost(*peer, checked)) return;

  // Each name once: the DNS names, the address entries in text form, then
  // the common name.
  viz::allocator& allocator = getAllocator();
  NameList dnsNames(allocator);
  peer->getDNSNames(allocator, dnsNames.names());
  viz::vector<X509::Certificate::AddressEntry> addresses(allocator);
  peer->getAddressEntries(addresses);
  viz::vector<viz::string> listed(allocator);
  viz::string nameList(allocator);
  viz::string name(allocator);
  for (const char* dnsName : dnsNames.names()) {
    name.assign(dnsName);
    appendOnce(listed, nameList, name);
  }
  const bool namedByDns = !nameList.empty();
  for (const X509::Certificate::AddressEntry& address : addresses) {
    name.clear();
    appendAddress(name, address);
    appendOnce(listed, nameList, name);
  }
  viz::smart_ptr<viz::string> commonName;
  const X509::PrincipalHndl subject = peer->getSubject();
  if (subject.is_valid()) commonName = subject->getCommonName(allocator);
  const bool hasCommonName = commonName.get() != nullptr && !commonName->empty();

  viz::string message(allocator);
  message.append("host name '").append(host);
  if (!nameList.empty()) {
    if (hasCommonName) appendOnce(listed, nameList, *commonName);
    message.append("' does not match names in certificate: '").append(nameList);
  } else {
    message.append("' does not match name in certificate '");
    if (hasCommonName) message.append(commonName->c_str());
  }
  message.append("'");
  // Without a DNS name the message shows the common name alone, which may
  // read as the very host asked for: say why it does not count.
  if (!namedByDns)
    message.append(" (the certificate names no DNS subject alternative name; its common name is not checked)");
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, message.c_str());
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLCertificateValidation(), message.c_str());
}

}  // namespace SSL
}  // namespace Crypto
