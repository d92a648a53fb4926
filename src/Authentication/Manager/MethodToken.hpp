#pragma once
// impl::TokenMethod: what the SAML, logon-ticket, session-cookie and X.509
// methods share. Their tokens are two-parameter lists [method name][data];
// they keep no verifiers (the verifier operations accept and ignore, or
// refuse). The client steps of the one-credential methods and the server
// driver of all four acceptors live here; the acceptors supply their checks
// through acceptAuthentication and acceptConnect.
//
// Server steps (every acceptor): an empty input, or any input in Completed,
// fails. Initialized: the client's [name][credential] goes to
// acceptAuthentication; success: Authenticated. Authenticated: the connect
// token (not read) goes to acceptConnect. A failed step leaves Completed and
// reports StatusError; a successful one answers [name][reply] with
// StatusComplete. Nothing is thrown but viz::bad_alloc.

#include <cstddef>

#include "Authentication/Common/Buffer.hpp"
#include "Authentication/Manager/Codec.hpp"
#include "Authentication/Manager/Method.hpp"
#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"

namespace Authentication {
namespace impl {

class TokenMethod : public Method {
 public:
  enum InternalStatus { Initialized = 0, Authenticated = 1, Completed = 2, Error = 3 };

  ~TokenMethod() override;

  bool isApplicableVerifier(const void*, std::size_t) override { return false; }
  // Exactly two parameters, the first the method name; the input is copied
  // into a codec of the call's own.
  bool isApplicableToken(const void* data, std::size_t length) override;
  bool isApplicableToken(const Common::Buffer& token) override;
  bool isCompleted() override { return m_status == Completed; }
  bool isAuthenticated() override { return m_status == Authenticated; }
  bool setPlainVerifier(const void*, std::size_t) override { return true; }
  bool setPlainVerifier(const char*) override { return true; }
  bool setHashedVerifier(const void*, std::size_t) override { return true; }
  bool getHashedVerifier(void*&, std::size_t&) override { return false; }
  bool checkVerifier() override { return false; }
  bool setDatabaseName(const char*) override { return true; }
  bool setDatabaseName(const void*, std::size_t) override { return true; }

  InternalStatus getInternalStatus() const { return m_status; }

 protected:
  explicit TokenMethod(viz::allocator& alloc);

  // A copy of data in a new codec when it is [method name][x]; the read
  // position is then at x. Empty otherwise.
  viz::smart_ptr<Codec> readToken(const void* data, std::size_t length);
  // m_outCodec becomes [method name][data] and output points at it; a null
  // data (no credential held) fails.
  bool writeToken(const void* data, std::size_t length, void*& output, std::size_t& outputLength);
  // Keeps an owned copy of data in buffer (a previous copy is released).
  void keepCopy(Common::Buffer& buffer, const void* data, std::size_t length);
  void releaseCopy(Common::Buffer& buffer);
  // A client credential: null or empty is refused (false); otherwise an
  // owned copy replaces the previous one. The text form measures the text.
  bool keepCredential(Common::Buffer& buffer, const void* data, std::size_t length);
  bool keepCredential(Common::Buffer& buffer, const char* text);
  // info (made in the method's allocator) becomes m_pInfo; a previous one
  // is destroyed. The method destroys the last one.
  void replaceInfo(MethodInfo* info);

  // The client steps of a method with one credential: step 1 (Initialized,
  // and a logon name present exactly when logonNameRequired) sends
  // [name][credential] with StatusContinue and moves to Completed; every
  // later step sends [name][empty] with StatusFinal and moves to
  // Authenticated. Refused steps change nothing.
  bool evaluateOneCredential(bool logonNameRequired, const Common::Buffer& credential,
                             void*& output, std::size_t& outputLength, Manager::Status& status);

  // The server driver described above.
  bool evaluateAcceptor(const void* input, std::size_t inputLength, void*& output,
                        std::size_t& outputLength, Manager::Status& status);
  // The acceptor's check of the client's credential; on success reply is
  // the second parameter of the answer (empty by default).
  virtual bool acceptAuthentication(const Common::Buffer& credential, viz::string& reply);
  // The acceptor's connect step; true and an empty reply by default.
  virtual bool acceptConnect(viz::string& reply);

  InternalStatus m_status;
  viz::smart_ptr<Codec> m_outCodec;
};

// A decimal process id as the client sends it: digits only, no sign, no
// overflow; the empty text is 0.
bool parseProcessId(const char* text, std::size_t length, std::int64_t& pid);

}  // namespace impl
}  // namespace Authentication
