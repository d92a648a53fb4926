#pragma once
// Test certificates made at run time with the `openssl` tool in a fresh
// temporary directory (removed with the object): a test CA and an unrelated
// CA, server certificates for localhost (SAN; wildcard SAN; common name
// only; expired; signed by the other CA), a client key file (key block then
// certificate) and the trust files; on request PKCS#12 files and a chain
// through an intermediate CA. No private key is checked in.
//
// Making an RSA key is what costs: every certificate role (its file name:
// "ca", "otherca", "server", ...) takes its key from a pool made once per
// process, one distinct key per role name, so that a CA and a leaf, a CA and
// a rogue one of the same subject or a key and a certificate that must not
// match still have different keys. The pool lives in a temporary folder of its own, removed at
// exit. For the same reason the set above is made once per process in a
// folder of its own (removed at exit) and every TlsFixtures object starts
// from a copy of it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// Removes the temporary folder `dir`, but only in the process `owner` that
// made it: a forked child that exits runs the destructors of its parent's
// process-wide fixtures too, and must not take their folders away. A folder
// left in /tmp fails no test. (Held in a variable: gcc does not take a cast
// to void for the C library's checked system.)
inline void removeOwnFolder(pid_t owner, const std::string& dir) {
  if (getpid() != owner) return;
  const int removed = std::system(("rm -rf '" + dir + "'").c_str());
  static_cast<void>(removed);
}

// The per-process RSA-2048 keys, one per role name, each made on first
// request. Safe to ask from several threads.
class TlsKeyPool {
 public:
  static TlsKeyPool& get() {
    static TlsKeyPool pool;
    return pool;
  }
  // The PEM file (PKCS#8, unencrypted) of the key of `role`.
  std::string key(const std::string& role) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_keys.find(role);
    if (found != m_keys.end()) return found->second;
    const std::string file = m_dir + "/" + role + ".key";
    const std::string command = "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '" + file +
                                "' >'" + m_dir + "/genpkey.log' 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
    m_keys.emplace(role, file);
    return file;
  }
  ~TlsKeyPool() { removeOwnFolder(m_owner, m_dir); }
  TlsKeyPool(const TlsKeyPool&) = delete;
  TlsKeyPool& operator=(const TlsKeyPool&) = delete;

 private:
  TlsKeyPool() : m_owner(getpid()) {
    char pattern[] = "/tmp/tlskeys.XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    m_dir = made;
  }
  std::mutex m_lock;
  std::map<std::string, std::string> m_keys;
  std::string m_dir;
  pid_t m_owner;
};

class TlsFixtures {
 public:
  // A copy of the process's one set of certificates, in a folder of its own
  // that the test may add to or spoil.
  TlsFixtures() : m_dir(madeFolder()) {
    static const TlsFixtures made(Original{});
    run("cp -Rp '" + made.dir() + "/.' '" + m_dir + "'");
  }
  ~TlsFixtures() { removeOwnFolder(m_owner, m_dir); }
  TlsFixtures(const TlsFixtures&) = delete;
  TlsFixtures& operator=(const TlsFixtures&) = delete;

  const std::string& dir() const { return m_dir; }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  // Key block, then certificate: the key-store file of one server.
  std::string keyFile(const std::string& server) const { return path(server + ".pem"); }
  std::string caFile(const std::string& ca = "ca") const { return path(ca + ".crt"); }

  // A PKCS#12 file of `server`'s key and certificate with the CA certificate
  // `ca`, protected by `passphrase` (may be empty); made on first request.
  std::string pkcs12(const std::string& server, const std::string& passphrase, const std::string& ca = "ca") const {
    const std::string file = path(server + "-" + ca + (passphrase.empty() ? "" : "-protected") + ".p12");
    run("test -f '" + file + "' || openssl pkcs12 -export -inkey '" + path(server + ".key") + "' -in '" +
        path(server + ".crt") + "' -certfile '" + caFile(ca) + "' -passout 'pass:" + passphrase + "' -out '" +
        file + "'");
    return file;
  }

  // An intermediate CA under the test CA and a server certificate for
  // localhost that it signed ("leaf"); made on first request.
  void makeIntermediateChain() {
    if (std::ifstream(path("leaf.crt")).good()) return;
    const std::string key = pooledKey("intermediate"), csr = path("intermediate.csr");
    run("openssl req -new -key '" + key + "' -sha256 -subj '/CN=Intermediate CA' -out '" + csr + "'");
    std::ofstream ext(path("intermediate.ext"));
    ext << "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n";
    ext.close();
    run("openssl x509 -req -sha256 -days 30 -in '" + csr + "' -CA '" + caFile() + "' -CAkey '" + path("ca.key") +
        "' -CAcreateserial -extfile '" + path("intermediate.ext") + "' -out '" + path("intermediate.crt") + "'");
    makeServer("leaf", "intermediate", "/CN=localhost", "DNS:localhost", 30);
  }

  // A certificate and whether it stands for a client that logs on with it:
  // trusted, for localhost, and only an end entity meant for client
  // authentication counts.
  struct ClientCase {
    const char* name;        // <name>.crt and <name>.der
    const char* extensions;  // null: a certificate the fixtures always make
    bool client;
  };
  static const std::vector<ClientCase>& clientCases() {
    static const std::vector<ClientCase> cases = {
        {"eku-client", "extendedKeyUsage=clientAuth\n", true},
        {"eku-server-client", "extendedKeyUsage=serverAuth,clientAuth\n", true},
        {"server", nullptr, true},  // no extended key usage: any purpose
        {"eku-server", "extendedKeyUsage=serverAuth\n", false},
        {"eku-codesigning", "extendedKeyUsage=codeSigning\n", false},
        {"eku-any", "extendedKeyUsage=anyExtendedKeyUsage\n", false},
        {"ku-encipherment", "keyUsage=critical,keyEncipherment\n", false},
        {"ca", nullptr, false},  // the trusted CA itself
    };
    return cases;
  }
  // The certificates of clientCases, each signed by the test CA as an end
  // entity with its extensions, in PEM and DER; made on first request.
  void makeClientCases() {
    for (const ClientCase& c : clientCases()) {
      const std::string name = c.name;
      if (c.extensions != nullptr && !std::ifstream(path(name + ".crt")).good())
        makeCertificate(name, "ca", "/CN=localhost", std::string("basicConstraints=CA:FALSE\n") + c.extensions, 30);
      if (!std::ifstream(path(name + ".der")).good())
        run("openssl x509 -in '" + path(name + ".crt") + "' -outform DER -out '" + path(name + ".der") + "'");
    }
  }

  // Puts the pooled key of role `name` at <name>.key in the fixture
  // directory and returns that path, for `openssl req -key`.
  std::string pooledKey(const std::string& name) const {
    const std::string key = path(name + ".key");
    std::ifstream in(TlsKeyPool::get().key(name), std::ios::binary);
    std::ofstream out(key, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    out.close();
    if (!in.good() && !in.eof()) throw std::runtime_error("cannot read the pooled key of " + name);
    if (!out) throw std::runtime_error("cannot write " + key);
    return key;
  }

  // Runs `command` in the fixture directory; a failure raises with its output.
  void run(const std::string& command) const {
    const std::string log = m_dir.empty() ? std::string("/dev/null") : m_dir + "/command.log";
    if (std::system(("(" + command + ") >'" + log + "' 2>&1").c_str()) != 0) {
      std::ifstream in(log);
      std::stringstream output;
      output << in.rdbuf();
      throw std::runtime_error("command failed: " + command + "\n" + output.str());
    }
  }

 private:
  // The set the copies are made of: made once, on the first copy.
  struct Original {};
  explicit TlsFixtures(Original) : m_dir(madeFolder()) {
    makeCa("ca", "Test CA");
    makeCa("otherca", "Other CA");
    makeServer("server", "ca", "/CN=localhost", "DNS:localhost,IP:127.0.0.1,DNS:alias.test", 30);
    makeServer("wildcard", "ca", "/CN=wild", "DNS:*.example.test", 30);
    makeServer("cnonly", "ca", "/CN=localhost", "", 30);
    makeServer("expired", "ca", "/CN=localhost", "DNS:localhost", -1);
    makeServer("foreign", "otherca", "/CN=localhost", "DNS:localhost", 30);
  }
  static std::string madeFolder() {
    char pattern[] = "/tmp/tlsfix.XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    return made;
  }

  void makeCa(const std::string& name, const std::string& cn) {
    run("openssl req -x509 -key '" + pooledKey(name) + "' -sha256 -days 30 -subj '/CN=" + cn + "' -out '" +
        path(name + ".crt") + "'");
  }

  // days < 0: a certificate whose validity ended in 2020.
  void makeServer(const std::string& name, const std::string& ca, const std::string& subject,
                  const std::string& san, int days) {
    const std::string alternative = san.empty() ? std::string() : "subjectAltName=" + san + "\n";
    makeCertificate(name, ca, subject, "basicConstraints=CA:FALSE\n" + alternative, days);
  }

  void makeCertificate(const std::string& name, const std::string& ca, const std::string& subject,
                       const std::string& extensions, int days) {
    const std::string key = pooledKey(name), csr = path(name + ".csr"), crt = path(name + ".crt");
    run("openssl req -new -key '" + key + "' -sha256 -subj '" + subject + "' -out '" + csr + "'");
    std::ofstream ext(path(name + ".ext"));
    ext << extensions;
    ext.close();
    const std::string validity = " -days " + std::to_string(days);
    const std::string sign = "openssl x509 -req -sha256 -in '" + csr + "' -CA '" + path(ca + ".crt") +
                             "' -CAkey '" + path(ca + ".key") + "' -CAcreateserial -extfile '" +
                             path(name + ".ext") + "' -out '" + crt + "'";
    if (days < 0) {
      signExpired(csr, ca, crt);
    } else {
      run(sign + validity);
    }
    run("cat '" + key + "' '" + crt + "' > '" + path(name + ".pem") + "'");
  }

  // `openssl x509 -req` cannot back-date; `openssl ca` takes explicit dates.
  void signExpired(const std::string& csr, const std::string& ca, const std::string& crt) {
    const std::string db = path("expired-db");
    run("mkdir -p '" + db + "' && touch '" + db + "/index.txt' && echo 01 > '" + db + "/serial'");
    std::ofstream conf(db + "/ca.cnf");
    conf << "[ca]\ndefault_ca=d\n[d]\ndatabase=" << db << "/index.txt\nserial=" << db
         << "/serial\nnew_certs_dir=" << db << "\ndefault_md=sha256\npolicy=p\n"
         << "x509_extensions=e\n[e]\nsubjectAltName=DNS:localhost\n"
         << "[p]\ncommonName=supplied\n";
    conf.close();
    run("openssl ca -batch -notext -config '" + db + "/ca.cnf' -cert '" + path(ca + ".crt") + "' -keyfile '" +
        path(ca + ".key") + "' -in '" + csr + "' -out '" + crt + "' -startdate 20200101000000Z -enddate 20200201000000Z");
  }

  std::string m_dir;
  pid_t m_owner = getpid();
};

// The base of a test suite whose tests share one TlsFixtures `fx`, made
// before the suite's first test and removed after its last.
template <class Suite>
class TlsFixtureSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fx = new TlsFixtures(); }
  static void TearDownTestSuite() {
    delete fx;
    fx = nullptr;
  }
  static TlsFixtures* fx;
};

template <class Suite>
TlsFixtures* TlsFixtureSuite<Suite>::fx = nullptr;

}  // namespace testsupport
