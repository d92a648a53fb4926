#pragma once
// Authentication::GSS::Provider: the only component that talks to the
// GSS-API library. createDefaultProvider opens the library by fixed
// absolute paths, resolves its entry points and answers which mechanisms it
// serves; the factories make names, credentials and security contexts over
// it. The GSS manager holds the one provider of the process and shares it
// between threads; after construction a provider is only read.
//
// Every operation reports into the caller's Error and returns a missing
// (empty) pointer on failure; only viz::bad_alloc may escape where stated.

#include <cstddef>
#include <cstdint>

#include <gssapi/gssapi.h>

#include "Authentication/GSS/Oid.hpp"
#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"

namespace Authentication {
namespace GSS {

class Context;
class Credential;
class Error;
class Name;

class Provider {
 public:
  Provider() {}
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  virtual ~Provider() {}

  // A name imported from spn as a name of type (mechanism names the texts
  // of a failure).
  virtual viz::smart_ptr<Name> createNameFromServicePrincipalName(const viz::string& spn,
                                                                  const Oid& type,
                                                                  const Oid& mechanism,
                                                                  Error& gssError) = 0;
  // A credential for targetName (a Name without handle: the default
  // principal); lifetime and usage have their GSS-API meanings.
  virtual viz::smart_ptr<Credential> createCredential(viz::smart_ptr<Name> targetName,
                                                      int lifetime, OidSetPtr pMechOidSet,
                                                      const OM_uint32& usage,
                                                      Error& gssError) = 0;
  // mechanism must outlive the context.
  virtual viz::smart_ptr<Context> createInitiatorContext(viz::smart_ptr<Name> pTargName,
                                                         const Oid& mechanism, int lifetime,
                                                         Error& gssError) = 0;
  // mechanism must outlive the context.
  virtual viz::smart_ptr<Context> createAcceptorContext(viz::smart_ptr<Credential> pCredential,
                                                        const Oid& mechanism,
                                                        Error& gssError) = 0;
  // The library's texts of a minor or major status of mechanism (not null),
  // messages joined by ", ". The string is left alone when mechanism is not
  // one this provider serves.
  virtual void getDisplayStatusMinor(const Oid* mechanism, std::uint32_t status_code,
                                     viz::string& minorString) = 0;
  virtual void getDisplayStatusMajor(const Oid* mechanism, std::uint32_t status_code,
                                     viz::string& majorString) = 0;
  // The mechanisms served, in preference order.
  virtual OidSetPtr getAssignedMechs() = 0;
  // The principal a side of the Kerberos method names: usage 1 (initiate)
  // gives the default initiator credential's name (the user's ticket);
  // usage 2 (accept) with Kerberos 5 or SPNEGO in the set gives the first
  // service principal "zyr@<canonical host>" over the manager's host names
  // that has a key, else the default acceptor credential's name. The result
  // is computed once per usage and set and cached (afresh each time while
  // the authentication topic is at full debug). Both outputs empty on
  // failure; gssError keeps the last library step's status. Any thread.
  virtual void getNameAndTypeFromCanonicalHostname(OidSetPtr pMechanismSet, OM_uint32 usage,
                                                   Error& gssError,
                                                   viz::string& servicePrincipalName,
                                                   viz::smart_ptr<Oid>& nameType) = 0;

  // The provider over the system's GSS-API library serving Kerberos 5 (with
  // SPNEGO ahead of it when the library has it), or missing when no library
  // could be used (gssError then holds the last attempt's failure).
  static viz::smart_ptr<Provider> createDefaultProvider(Error& gssError);

 private:
  friend class ProviderTestSeam;

  // A provider over the library at pName serving pMechanism (null or
  // empty: every mechanism the library implements); missing on failure.
  static viz::smart_ptr<Provider> createProvider(const char* pName, const Oid* pMechanism,
                                                 Error& gssError);
};

// Test-only access: tests stand fake libraries in for the system's.
class ProviderTestSeam {
 public:
  static viz::smart_ptr<Provider> createProvider(const char* pName, const Oid* pMechanism,
                                                 Error& gssError) {
    return Provider::createProvider(pName, pMechanism, gssError);
  }
  // Replaces the paths createDefaultProvider tries (paths must stay valid;
  // null restores the built-in ones). Only before the manager exists.
  static void setLibraryPaths(const char* const* paths, std::size_t count);
  // The built-in paths, in the order they are tried.
  static std::size_t getBuiltinLibraryPaths(const char* const** paths);
};

}  // namespace GSS
}  // namespace Authentication
