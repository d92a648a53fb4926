#pragma once
// Authentication::Method: the base of every authentication method, the
// factories from a method type to a class, the iterator that decides which
// methods a manager offers and in which order, and MethodInfo, the outcome
// record some methods keep.
//
// A method belongs to the manager whose list holds it and is destroyed by
// it. Its logon name is set once (later calls only compare). Methods are
// used by one thread at a time.

#include <cstddef>
#include <cstdint>

#include "Authentication/Common/Buffer.hpp"
#include "Authentication/Manager/Manager.hpp"
#include "Authentication/Manager/MethodType.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Authentication {

namespace GSS {
class Oid;
}  // namespace GSS
namespace SessionCookie {
class Cookie;
}  // namespace SessionCookie

class MethodInfo {
 public:
  enum Result { Success = 0, Failure = 1 };

  MethodInfo() : m_result(Failure) {}
  MethodInfo(const MethodInfo&) = delete;
  MethodInfo& operator=(const MethodInfo&) = delete;
  // Traces a pending exception that nobody took up, then drops it.
  virtual ~MethodInfo();

  Result getResult() const { return m_result; }
  void setResult(Result res) { m_result = res; }
  bool wasSuccessful() const { return m_result == Success; }
  bool wasUnsuccessful() const { return m_result == Failure; }
  bool hasPendingException() const { return m_exception.is_valid(); }
  // Keeps a copy of ex made in alloc, replacing a previous one.
  void setPendingException(viz::exception& ex, viz::allocator& alloc);
  // Throws a copy of the pending exception; call only when there is one.
  [[noreturn]] void throwPendingException() const;

 private:
  Result m_result;
  viz::smart_ptr<viz::exception> m_exception;
};

class Method {
 public:
  class Iter;

  // Client methods for a logon name (an empty text counts as none); null
  // when the type has no client class here.
  static Method* create(MethodType type, const char* logonName, viz::allocator& alloc);
  static Method* create(MethodType type, const void* logonNamePtr, std::size_t logonNameLength,
                        viz::allocator& alloc);
  // Server methods; null when the type has no server class here.
  static Method* create(MethodType type, viz::allocator& alloc, bool zemLogonForcedActivation);
  // Runs the destructor and returns the memory to the method's allocator.
  static void destroy(Method* method);

  Method(const Method&) = delete;
  Method& operator=(const Method&) = delete;
  virtual ~Method();

  virtual MethodType getType() = 0;
  virtual const char* getMethodName() const = 0;
  virtual const char* getMethodNameForView() const = 0;
  virtual bool isApplicableVerifier(const void* data, std::size_t length) = 0;
  virtual bool isApplicableToken(const void* data, std::size_t length) = 0;
  virtual bool isApplicableToken(const Common::Buffer& token) = 0;
  virtual bool evaluate(const void* input, std::size_t inputLength, void*& output,
                        std::size_t& outputLength, Manager::Status& status) = 0;
  virtual bool isCompleted() = 0;
  virtual bool isAuthenticated() = 0;
  virtual void setClientHostName(const char*) {}
  virtual void setClientPid(const char*) {}
  virtual bool setPlainVerifier(const void* data, std::size_t length) = 0;
  virtual bool setPlainVerifier(const char* text) = 0;
  virtual bool setHashedVerifier(const void* data, std::size_t length) = 0;
  virtual bool getHashedVerifier(void*& data, std::size_t& length) = 0;
  virtual bool checkVerifier() = 0;
  virtual bool setDatabaseName(const char* name) = 0;
  virtual bool setDatabaseName(const void* data, std::size_t length) = 0;
  virtual bool setMechanism(const GSS::Oid&) { return false; }
  virtual bool setExternalName(const void*, std::size_t) { return true; }
  virtual bool parseExternalName(const Common::Buffer& token, viz::string& name);
  virtual MethodInfo* getMethodInfo() const { return m_pInfo; }
  // No error text by default.
  virtual void getError(viz::string&) {}
  virtual void activateSessionCookie(const char*, int) {}
  virtual const unsigned char* getSessionCookieStr() const { return nullptr; }
  virtual bool getSessionCookie(SessionCookie::Cookie&) const { return false; }

  // The first call sets the name; later calls answer whether the name is
  // byte-for-byte the stored one.
  bool setLogonName(const void* identifier, std::size_t length);
  bool setLogonName(const char* text);
  bool setLogonName(const viz::string& name);
  void getLogonName(viz::string& logonName);
  // Equal up to the case of ASCII letters.
  static bool compareIgnoreCase(viz::string& first, viz::string& second);

  Method* getNext() const { return m_pNext; }
  void setNext(Method* next) { m_pNext = next; }
  viz::allocator& getAllocator() const { return m_Allocator; }

 protected:
  explicit Method(viz::allocator& alloc);

  Method* m_pNext;
  viz::allocator& m_Allocator;
  MethodInfo* m_pInfo;
  viz::string m_LogonName;
};

// Walks the method types a manager offers, in order:
//   client, PolicyDefault/PolicyPassword: SCRAMSHA256, SCRAMMD5
//   client, PolicyExternal: GSSAPI (when Kerberos 5 is there), SAML, ZemLogon
//   client, PolicySessionCookie: SessionCookie
//   other managers: GSSAPI (when available), SAML, ZemLogon, SessionCookie,
//   SCRAMSHA256
// Lives only inside one Manager::initialize.
class Method::Iter {
 public:
  explicit Iter(Manager* manager) : m_Manager(*manager), m_Type(TypeNone) {}
  Iter(const Iter&) = delete;
  Iter& operator=(const Iter&) = delete;

  // Moves to the next type; false when there is none.
  bool getNext();
  // Creates a method of the current type into the manager's list; false
  // when none was created.
  bool select(bool zemLogonForcedActivation);
  // Whether the GSS-API library provides Kerberos 5.
  bool initMethodKerberos();
  MethodType getType() const { return m_Type; }

 private:
  Manager& m_Manager;
  MethodType m_Type;
};

}  // namespace Authentication
