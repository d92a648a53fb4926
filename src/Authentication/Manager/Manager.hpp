#pragma once
// Authentication::Manager: drives the authentication of one database
// session. Manager::Initiator is the client side: its first request carries
// the logon name followed by the first token of every offered method
// (SCRAMSHA256, then SCRAMMD5 for a user with a password), so the server can
// pick one in a single round trip; every later reply names its method, which
// gets it, and the method's next token goes out behind the logon name.
//
// Calling order: createInitiatorSmartPtr; setLogonName; setPolicy;
// initialize; setPlainVerifier; evaluate without input; evaluate once per
// server reply. Results and statuses report failure; nothing is thrown but
// viz::bad_alloc. The manager owns its methods. One thread at a time.

#include <cstddef>
#include <cstdint>

#include "Authentication/Common/Buffer.hpp"
#include "Authentication/Manager/Codec.hpp"
#include "Authentication/Manager/MethodType.hpp"
#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Authentication {

class Method;

class Manager {
 public:
  enum Status {
    StatusInitial = 0,
    StatusVerifierRequest = 1,
    StatusContinue = 2,
    StatusFinal = 3,
    StatusComplete = 4,
    StatusError = 5
  };
  enum InternalStatus {
    Uninitialized = 0,
    SelectMethods = 1,
    InitialRequest = 2,
    VerifierRequest = 3,
    FollowUpRequest = 4,
    Completed = 5,
    ManagerError = 6
  };
  enum AuthenticationPolicy {
    PolicyDefault = 0,
    PolicyPassword = 1,
    PolicyExternal = 2,
    PolicySessionCookie = 3
  };
  enum Type {
    TypeInitiator = 0,
    TypeAcceptor = 1,
    TypeGenerator = 2,
    TypeChecker = 3,
    TypeTokenAcceptor = 4
  };

  class Initiator;
  class Acceptor;
  class TokenAcceptor;
  class Checker;
  class Generator;

  // The client manager, shared through a smart pointer.
  static viz::smart_ptr<Initiator> createInitiatorSmartPtr(viz::allocator& alloc);
  // The client manager as a plain pointer; the caller destroys it and
  // returns its memory to alloc.
  static Initiator* createInitiator(viz::allocator& alloc);
  // The server-side managers, allocated from alloc and owned by the caller,
  // who releases them with destroy. zemLogonForcedActivation goes to the
  // logon-ticket acceptor.
  static Acceptor* createAcceptor(viz::allocator& alloc, bool zemLogonForcedActivation);
  static TokenAcceptor* createTokenAcceptor(viz::allocator& alloc);
  static Checker* createChecker(viz::allocator& alloc);
  static Generator* createGenerator(viz::allocator& alloc);
  // Runs the destructor and returns the memory to the manager's allocator;
  // null is left alone.
  static void destroy(Manager* manager);

  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;
  virtual ~Manager();

  // Chooses the policy and the methods; true when at least one method is
  // offered. Only once.
  virtual bool initialize(bool clientHasPwd);
  virtual Type getType() = 0;
  virtual bool isAuthenticated() { return false; }

  // Copies the bytes (none for null or 0); true.
  bool setLogonName(const void* data, std::size_t length);
  bool setLogonName(const char* text);
  // False when there is no logon name.
  bool getLogonName(void*& data, std::size_t& length);
  bool getLogonName(viz::string& name);

  void setPolicy(AuthenticationPolicy policy) { m_Policy = policy; }
  AuthenticationPolicy getPolicy() const { return m_Policy; }
  viz::allocator& getAllocator() const { return m_Allocator; }

  // The method list, in offer order.
  void addMethod(Method* method);
  Method* findMethod(MethodType type);
  // Keeps only `method`; the others are destroyed.
  void useMethod(Method* method);
  Method* getFirstMethod() const { return m_pMethod; }

 protected:
  explicit Manager(viz::allocator& alloc);
  void destroyMethod(Method* method);
  // Hands the secret (and the logon name, when there is one) to every
  // method; false when one refused it (the rest then get nothing). True
  // before the methods are in place.
  bool passPlainVerifier(const void* data, std::size_t length);
  // The same for a NUL-terminated secret, without the logon name.
  bool passPlainVerifier(const char* text);
  // False before the methods are in place; else whether any method reports
  // itself authenticated.
  bool anyMethodAuthenticated();

  Status m_EvalStatus;
  InternalStatus m_InternalStatus;
  Method* m_pMethod;
  std::size_t m_MethodCount;
  viz::smart_ptr<Codec> m_pCodec;
  Common::Buffer m_Output;
  AuthenticationPolicy m_Policy;
  viz::allocator& m_Allocator;
  viz::string m_LogonName;
  Method* m_ActualMethod;
};

class Manager::Initiator : public Manager {
 public:
  explicit Initiator(viz::allocator& alloc);
  ~Initiator() override;

  Type getType() override { return TypeInitiator; }

  // Hands the secret (and the logon name) to every method; false when one
  // refused it (the rest then get nothing).
  bool setPlainVerifier(const void* data, std::size_t length);
  bool setPlainVerifier(const char* text);
  // One round of the handshake. The output points into the manager's
  // current token and stays valid until the next evaluate.
  bool evaluate(const void* inputData, std::size_t inputLength, void*& outputData,
                std::size_t& outputLength, Status& status);
  // The failed methods' texts joined by "\n".
  void getError(viz::string& errorText);
  // The cookie text of the method that handled the last reply, or null.
  const unsigned char* getSessionCookieStr() const;

 private:
  // A new request: the logon name (or an empty parameter), then the token
  // of the method.
  bool writeRequest(const void* token, std::size_t tokenLength, bool withToken);
  void collectError(Method* method);

  // The failed methods' texts in failure order, one per line.
  viz::string m_ErrorStringList;
};

}  // namespace Authentication
