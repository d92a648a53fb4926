#pragma once
// The server's side of X.509 logons: the trust context they are checked
// against and the certificate chains this process holds for them.
//
// The X.509 method's token names a chain by its address in the process that
// holds it, so a chain must be loaded into the server before a client can
// present it: addChain reads a PEM file of certificates, registers them as
// one chain with the method and answers the 8 bytes that name it. The
// chains stay registered until the object goes.
//
// Trust: the method asks the crypto provider for its file-based trust store,
// which is the trust file of the process's default TLS configuration; that
// configuration is pointed at the given key and trust files while the
// object lives (the library's TLS context needs a key file of its own to be
// made at all), and set back afterwards. The default configuration is the
// process's: one server in X.509 mode runs at a time.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TestServer {

class X509Trust {
 public:
  X509Trust(const std::string& keyFile, const std::string& trustFile);
  ~X509Trust();
  X509Trust(const X509Trust&) = delete;
  X509Trust& operator=(const X509Trust&) = delete;

  // The certificates of a PEM file as one registered chain; the 8-byte
  // reference to it, empty when the file holds no certificate. Any thread.
  std::vector<unsigned char> addChain(const std::string& pemFile);

 private:
  struct Chains;
  std::string m_oldKeyFile;
  std::string m_oldTrustFile;
  std::mutex m_mutex;
  std::unique_ptr<Chains> m_chains;  // guarded by m_mutex
};

}  // namespace TestServer
