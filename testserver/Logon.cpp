/*
 * Runs the server's side of a logon: authenticate answers the client's offers and settles user and
 * method, then connect checks the closing token and ends the attempt. State carries the chosen
 * acceptor between the calls (SCRAMMD5, X509Internal or the general manager), and connect branches
 * on which one is set. Verifiers derives both password verifiers of each user beforehand, so a
 * logon only looks them up by name. Tokens are lists of byte fields, which decodeToken and
 * encodeToken take apart and build. connect needs an earlier authenticate, and neither does
 * anything once connect has run.
 */
#include <algorithm>
#include "Logon.hpp"

#include <cstring>

#include "Authentication/Manager/Codec.hpp"
#include "Authentication/Manager/Manager.hpp"
#include "Authentication/Manager/ManagerAcceptor.hpp"
#include "Authentication/Manager/ManagerChecker.hpp"
#include "Authentication/Manager/Method.hpp"
#include "Authentication/Manager/MethodSCRAM.hpp"
#include "Authentication/Manager/MethodX509Internal.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/string.hpp"

namespace TestServer {

namespace A = Authentication;

namespace {

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

// Generators and acceptors come from the manager's create functions with an allocator, so they go
// back through destroy, not delete.
struct ManagerDeleter {
  void operator()(A::Manager* m) const { A::Manager::destroy(m); }
};

// Gives the caller bytes of its own, so the codec or acceptor that lent the buffer may go. Null
// gives an empty result whatever the length.
Bytes copyOf(const void* data, std::size_t length) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  return data == nullptr ? Bytes() : Bytes(p, p + length);
}

// A failure at any step gives an empty result, which Verifiers::sha256 reports like an unknown
// user.
Bytes sha256Verifier(const std::string& password) {
  std::unique_ptr<A::Manager::Generator, ManagerDeleter> g(A::Manager::createGenerator(alloc()));
  void* data = nullptr;
  std::size_t length = 0;
  if (!g || !g->initialize(true) || !g->setPlainVerifier(password.data(), password.size()) ||
      !g->getHashedVerifier(data, length))
    return Bytes();
  return copyOf(data, length);
}

Bytes md5Verifier(const std::string& password) {
  A::MethodSCRAMMD5::Acceptor method(alloc());
  void* data = nullptr;
  std::size_t length = 0;
  if (!method.setPlainVerifier(password.data(), password.size()) ||
      !method.getHashedVerifier(data, length, alloc()))
    return Bytes();
  Bytes out = copyOf(data, length);
  // The verifier was allocated with the allocator passed in, so it is given back here once copied;
  // the generator's buffer in sha256Verifier is not.
  alloc().deallocate(data);
  return out;
}

const char kMD5Name[] = "SCRAMMD5";
const char kX509Name[] = "X509Internal";

bool equals(const Bytes& b, const char* text) {
  // The sizes are compared first, so memcmp stays within both. Case counts.
  return b.size() == std::strlen(text) && std::memcmp(b.data(), text, b.size()) == 0;
}

}  // namespace

Verifiers::Verifiers(const std::vector<User>& users) {
  // When a name occurs twice, the later user's password stands.
  for (const User& u : users) m_entries[u.name] = Entry{sha256Verifier(u.password), md5Verifier(u.password)};
}

const Bytes* Verifiers::sha256(const std::string& name) const {
  auto it = m_entries.find(name);
  // An unknown name and a verifier that could not be derived look the same to the caller: no
  // password logon.
  return it == m_entries.end() || it->second.sha256.empty() ? nullptr : &it->second.sha256;
}

const Bytes* Verifiers::md5(const std::string& name) const {
  auto it = m_entries.find(name);
  return it == m_entries.end() || it->second.md5.empty() ? nullptr : &it->second.md5;
}

// Fields are copied out because the codec ends with this call. After a failure `params` may hold
// the fields read so far, so only the return value tells whether it is complete.
bool decodeToken(const unsigned char* data, std::size_t length, std::vector<Bytes>& params) {
  params.clear();
  viz::smart_ptr<A::Codec> codec = A::Codec::create(alloc());
  if (codec.get() == nullptr || !codec->assign(data, length)) return false;
  const std::uint32_t count = codec->getParameterCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    void* p = nullptr;
    std::size_t n = 0;
    if (!codec->getParameter(p, n)) return false;
    params.push_back(copyOf(p, n));
  }
  return true;
}

Bytes encodeToken(const std::vector<Bytes>& params) {
  viz::smart_ptr<A::Codec> codec = A::Codec::create(alloc());
  static const unsigned char kNone = 0;
  // An empty vector may have a null data pointer, so an empty field is written from a real address
  // with length 0.
  for (const Bytes& p : params) codec->writeParameter(p.empty() ? &kNone : p.data(), p.size());
  void* data = nullptr;
  std::size_t length = 0;
  if (!codec->get(data, length)) return Bytes();
  return copyOf(data, length);
}

struct Logon::State {
  std::unique_ptr<A::Manager::Acceptor, ManagerDeleter> manager;
  std::unique_ptr<A::MethodSCRAMMD5::Acceptor> md5;
  std::unique_ptr<A::MethodX509Internal::Acceptor> x509;
  // Set as connect begins, so a failed connect cannot be tried again on the same Logon.
  bool finished = false;
};

Logon::Logon(const Verifiers& verifiers, bool md5Mode, const std::vector<KerberosUser>* kerberosUsers,
             bool x509Mode)
    : m_verifiers(verifiers), m_md5Mode(md5Mode), m_kerberosUsers(kerberosUsers), m_x509Mode(x509Mode) {}

namespace {

// Principals are compared as Kerberos compares them: byte for byte, the
// realm's case included.
bool samePrincipal(const std::string& a, const viz::string& b) {
  // The size test comes first because std::equal reads as many characters from `b` as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.c_str());
}

// A first request without a logon name names its user by the principals
// the methods collected from it; a named user must be a Kerberos user only
// when it has no password. The user found is hired into the manager: its
// principal as the expected external name (and its name as the logon name
// when the request had none). Empty when no user fits.
std::string mapKerberosUser(A::Manager::Acceptor& manager, const std::vector<KerberosUser>& users,
                            const std::string& named) {
  if (!named.empty()) {
    for (const KerberosUser& u : users) {
      if (u.name != named) continue;
      manager.setExternalName(u.principal.data(), u.principal.size());
      return u.name;
    }
    // Not an error in itself: the caller still lets a named user in who has a password verifier.
    return std::string();
  }
  viz::vector<viz::string> names(alloc());
  manager.getExternalNames(names);
  // The order of the collected names decides, then that of the users; the first pair that fits
  // wins.
  for (const viz::string& name : names) {
    for (const KerberosUser& u : users) {
      if (!samePrincipal(u.principal, name)) continue;
      manager.setExternalName(u.principal.data(), u.principal.size());
      manager.setLogonName(u.name.c_str());
      return u.name;
    }
  }
  return std::string();
}

}  // namespace

Logon::~Logon() = default;

// Takes the offers in one of three ways. MD5 mode handles its single request here and returns;
// X.509 mode takes over only a first request that names no user and offers X509Internal; all else
// goes to the manager, whose state stays for further rounds.
bool Logon::authenticate(const unsigned char* token, std::size_t length, Bytes& reply) {
  reply.clear();
  if (m_state && m_state->finished) return false;
  A::Manager::Status status = A::Manager::StatusInitial;
  if (m_md5Mode) {
    // Only the first request is a list of offers; SCRAMMD5 needs no second.
    if (m_state) return false;
    std::vector<Bytes> params;
    // A user name followed by pairs of method and data, so the count is odd: one offer makes 3
    // fields, two make 5, and 4 is refused.
    if (!decodeToken(token, length, params) || params.size() < 3 || params.size() % 2 == 0) return false;
    const std::string name(params[0].begin(), params[0].end());
    const Bytes* verifier = m_verifiers.md5(name);
    if (verifier == nullptr) return false;
    for (std::size_t i = 1; i + 1 < params.size(); i += 2) {
      if (!equals(params[i], kMD5Name)) continue;
      // Made only once an offer fits. A request refused before this leaves no state, so another
      // first request may follow; one that fails after it may not.
      m_state.reset(new State);
      m_state->md5.reset(new A::MethodSCRAMMD5::Acceptor(alloc()));
      if (!m_state->md5->setHashedVerifier(verifier->data(), verifier->size())) return false;
      // The acceptor gets just the chosen method and its data, without the user name and the other
      // offers.
      const Bytes step = encodeToken({params[i], params[i + 1]});
      void* out = nullptr;
      std::size_t outLength = 0;
      // Continue is the one good outcome here: the reply is a challenge, and the client's proof
      // comes with connect.
      if (!m_state->md5->evaluate(step.data(), step.size(), out, outLength, status) ||
          status != A::Manager::StatusContinue)
        return false;
      reply = copyOf(out, outLength);
      m_user = name;
      m_method = kMD5Name;
      return true;
    }
    return false;
  }
  const bool first = !m_state;
  if (first && m_x509Mode) {
    std::vector<Bytes> params;
    // A token that does not decode or fit is not refused here; it falls through to the manager.
    if (decodeToken(token, length, params) && params.size() >= 3 && params.size() % 2 == 1 && params[0].empty()) {
      for (std::size_t i = 1; i + 1 < params.size(); i += 2) {
        if (equals(params[i], kX509Name)) return authenticateX509({params[i], params[i + 1]}, reply);
      }
    }
  }
  if (first) {
    m_state.reset(new State);
    m_state->manager.reset(A::Manager::createAcceptor(alloc(), false));
    if (!m_state->manager || !m_state->manager->initialize(false)) return false;
  }
  A::Manager::Acceptor& manager = *m_state->manager;
  if (!manager.setInputToken(token, length)) return false;
  // The logon name can be read only after the token is set, and the verifier must be in place
  // before evaluate. Later rounds keep both from the first.
  if (first) {
    viz::string name(alloc());
    if (!manager.getLogonName(name)) return false;
    m_user = name.c_str();
    // Looked up before any Kerberos mapping, so a user found by principal alone gets no password
    // verifier.
    const Bytes* verifier = m_user.empty() ? nullptr : m_verifiers.sha256(m_user);
    const bool kerberos = m_kerberosUsers != nullptr && !m_kerberosUsers->empty();
    if (kerberos) {
      const std::string mapped = mapKerberosUser(manager, *m_kerberosUsers, m_user);
      if (m_user.empty()) m_user = mapped;
      // With Kerberos users configured, either a mapping or a password verifier is enough. A named
      // user with a password but no principal passes, one with neither is refused.
      if (mapped.empty() && verifier == nullptr) return false;
    } else if (verifier == nullptr) {
      return false;
    }
    if (verifier != nullptr && !manager.setHashedVerifier(verifier->data(), verifier->size())) return false;
  }
  // evaluate can succeed as a call and still report an error in `status`, so both are checked.
  if (!manager.evaluate(status) || status == A::Manager::StatusError) return false;
  void* out = nullptr;
  std::size_t outLength = 0;
  manager.getOutputToken(out, outLength);
  reply = copyOf(out, outLength);
  // A round may end with no method chosen yet; m_method then keeps what it had.
  if (manager.getActualMethod() != nullptr) m_method = manager.getActualMethod()->getMethodName();
  return true;
}

// Takes the user from the acceptor, as the request names none, and refuses when it gives no name.
// Complete here ends only this step: connect evaluates again and asks isAuthenticated before it
// lets the client in.
bool Logon::authenticateX509(const std::vector<Bytes>& params, Bytes& reply) {
  m_state.reset(new State);
  m_state->x509.reset(new A::MethodX509Internal::Acceptor(alloc()));
  const Bytes step = encodeToken(params);
  void* out = nullptr;
  std::size_t outLength = 0;
  A::Manager::Status status = A::Manager::StatusInitial;
  if (!m_state->x509->evaluate(step.data(), step.size(), out, outLength, status) ||
      status != A::Manager::StatusComplete)
    return false;
  reply = copyOf(out, outLength);
  viz::string name(alloc());
  m_state->x509->getLogonName(name);
  m_user = name.c_str();
  m_method = kX509Name;
  return !m_user.empty();
}

// Checks the client's closing token with the acceptor that authenticate left in State. On success
// the reply names the method, except for Kerberos, which sends the manager's own token.
bool Logon::connect(const unsigned char* token, std::size_t length, const std::string& osUser,
                    const std::string& clientHost, const std::string& clientPid, Bytes& reply) {
  reply.clear();
  if (!m_state || m_state->finished) return false;
  m_state->finished = true;
  A::Manager::Status status = A::Manager::StatusInitial;
  if (m_state->x509) {
    // [no user][X509Internal][anything]: the acceptor does not read it.
    std::vector<Bytes> params;
    // One method remains by now, so the token is exactly user, method and data. The method must be
    // the one already chosen; the user field is not compared.
    if (!decodeToken(token, length, params) || params.size() != 3 || !equals(params[1], kX509Name)) return false;
    const Bytes step = encodeToken({params[1], params[2]});
    void* out = nullptr;
    std::size_t outLength = 0;
    if (!m_state->x509->evaluate(step.data(), step.size(), out, outLength, status) ||
        status != A::Manager::StatusComplete || !m_state->x509->isAuthenticated())
      return false;
  } else if (m_state->md5) {
    std::vector<Bytes> params;
    if (!decodeToken(token, length, params) || params.size() != 3 || !equals(params[1], kMD5Name)) return false;
    const Bytes step = encodeToken({params[1], params[2]});
    void* out = nullptr;
    std::size_t outLength = 0;
    if (!m_state->md5->evaluate(step.data(), step.size(), out, outLength, status) ||
        !m_state->md5->isAuthenticated())
      return false;
  } else {
    A::Manager::Acceptor& manager = *m_state->manager;
    // The order matters: the token is set before evaluateConnectRequest works on it, and
    // isAuthenticated is asked last, once the status is complete.
    if (!manager.setInputToken(token, length) ||
        !manager.evaluateConnectRequest(status, osUser.c_str(), clientHost.c_str(), clientPid.c_str()) ||
        status != A::Manager::StatusComplete || !manager.isAuthenticated())
      return false;
    A::Method* method = manager.getActualMethod();
    if (method != nullptr && method->getType() == A::TypeGSSAPI) {
      // The Kerberos connect reply carries the session cookie.
      void* out = nullptr;
      std::size_t outLength = 0;
      manager.getOutputToken(out, outLength);
      reply = copyOf(out, outLength);
      return true;
    }
  }
  // Reached by X509Internal, SCRAMMD5 and the manager's methods other than Kerberos: the method's
  // name and an empty field.
  reply = encodeToken({Bytes(m_method.begin(), m_method.end()), Bytes()});
  return true;
}

}  // namespace TestServer
