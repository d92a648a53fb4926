#pragma once
// One set of TLS test certificates for the whole test process (key
// generation is slow), with DER copies of the server, CA, expired and
// foreign certificates, and two self-signed ones: two common names
// (/O=Org/CN=first/CN=second) and none. Removed at exit.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/Crypto/TlsFixtures.hpp"

namespace testsupport {

inline std::vector<unsigned char> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SharedTlsFixtures : public TlsFixtures {
 public:
  SharedTlsFixtures() {
    for (const char* name : {"server", "ca", "expired", "foreign", "otherca"})
      run("openssl x509 -in '" + path(std::string(name) + ".crt") + "' -outform DER -out '" +
          path(std::string(name) + ".der") + "'");
    run("openssl req -x509 -key '" + pooledKey("twocn") +
        "' -days 2 -subj '/O=Org/CN=first/CN=second' -outform DER -out '" + path("twocn.der") + "'");
    run("openssl req -x509 -key '" + pooledKey("nocn") + "' -days 2 -subj '/O=No common name' -outform DER -out '" +
        path("nocn.der") + "'");
  }
};

inline SharedTlsFixtures& sharedTlsFixtures() {
  static SharedTlsFixtures fixtures;
  return fixtures;
}

}  // namespace testsupport
