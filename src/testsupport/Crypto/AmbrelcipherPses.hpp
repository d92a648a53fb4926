#pragma once
// PSE files for TLS tests over the closed library's stand-in, made once per
// process in its key-store directory from the shared test certificates:
// "server.pse" (the server's key, its chain and the CA, trusted),
// "foreign.pse" (a server of the other CA) and "client.pse" (a
// self-signed client that trusts the CA). The stand-in must be loaded.

#include <string>

#include "Crypto/X509/CertificateStore.hpp"
#include "testsupport/Crypto/AmbrelcipherStandin.hpp"
#include "testsupport/Crypto/SharedTlsFixtures.hpp"
#include "viz/base/allocator.hpp"

namespace testsupport {

class AmbrelcipherPses {
 public:
  // The PSEs, made on first use.
  static const AmbrelcipherPses& get() {
    static const AmbrelcipherPses pses;
    return pses;
  }
  // A store for `name`, its file removed.
  static Crypto::X509::CertificateStoreHndl fresh(const char* name) {
    Crypto::X509::CertificateStoreHndl store = Crypto::X509::CertificateStore::createInstance(
        Crypto::Provider::TypeAmbrelcipher, name, viz::allocator::global_allocator());
    store->cleanup();
    return store;
  }
  static std::string path(const char* name) { return standinQorvdir() + "/" + name; }

 private:
  AmbrelcipherPses() {
    importServer("server", "ca", "server.pse");
    importServer("foreign", "otherca", "foreign.pse");
    Crypto::X509::CertificateStoreHndl client = fresh("client.pse");
    client->createSelfSignedCertificate("CN=client");
    const auto ca = readFileBytes(sharedTlsFixtures().path("ca.der"));
    client->importCert(ca.data(), ca.size());
  }

  static void importServer(const std::string& name, const std::string& ca, const char* pse) {
    SharedTlsFixtures& fx = sharedTlsFixtures();
    fx.run("openssl pkcs12 -export -inkey '" + fx.path(name + ".key") + "' -in '" + fx.path(name + ".crt") +
           "' -certfile '" + fx.caFile(ca) + "' -passout pass:pw -out '" + fx.path(name + ".p12") + "'");
    const auto data = readFileBytes(fx.path(name + ".p12"));
    fresh(pse)->importPKCS12(data.data(), data.size(), viz::string("pw", viz::allocator::global_allocator()));
  }
};

}  // namespace testsupport
