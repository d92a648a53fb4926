#pragma once
// Authentication::GSS::Manager: the process-wide front of the GSS-API
// binding. getInstance creates it once (loading the library through the
// default provider) and it lives until the process ends; a process whose
// first creation found no usable library runs without Kerberos: every
// operation then gives an empty result. The factories gate on the
// mechanisms the library provides (the acceptor context excepted) and
// forward to the provider.
//
// Any thread may call any operation. The manager is published once with
// release semantics and read without a lock afterwards; the host-name list
// is swapped and read under its own lock.

#include <gssapi/gssapi.h>

#include "Authentication/GSS/Oid.hpp"
#include "BasisClient/Synchronization/SpinLock.hpp"
#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"
#include "viz/base/vector.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Authentication {
namespace GSS {

class Context;
class Credential;
class Error;
class Name;
class Provider;

typedef viz::smart_ptr<viz::vector<viz::string> > HostnameListPtr;

class Manager {
 public:
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;
  virtual ~Manager();

  // The singleton, created on the first call. Never fails for a missing
  // library; throws viz::bad_alloc only when the manager itself cannot be
  // allocated. Callers never own it.
  static Manager& getInstance();

  // A new reference to the provider, or empty.
  viz::smart_ptr<Provider> getProvider();
  // The provider's assigned mechanisms, or empty without a provider. alloc
  // serves only the trace texts.
  OidSetPtr getProvidedMechanisms(viz::allocator& alloc);

  // Empty (gssError untouched) when mechanism is not provided.
  viz::smart_ptr<Name> createNameFromServicePrincipalName(const viz::string& spn, const Oid& type,
                                                          const Oid& mechanism, Error& gssError);
  // Empty (gssError untouched) when mechanism is not provided; mechanism
  // must outlive the context.
  viz::smart_ptr<Context> createInitiatorContext(viz::smart_ptr<Name> targetName,
                                                 const Oid& mechanism, int lifetime,
                                                 Error& gssError);
  // No mechanism gate; mechanism must outlive the context.
  viz::smart_ptr<Context> createAcceptorContext(viz::smart_ptr<Credential> pCredential,
                                                const Oid& mechanism, Error& gssError);
  // One provider call with the whole set when any OID of it is provided;
  // empty (gssError untouched) otherwise, also for a missing or empty set.
  viz::smart_ptr<Credential> createCredential(viz::smart_ptr<Name> targetName, int lifetime,
                                              OidSetPtr pMechOidSet, const OM_uint32& usage,
                                              Error& gssError);

  // The provider's principal lookup (see Provider), once for every OID of
  // pMechOidSet the provider serves; both outputs empty without a provider
  // or without such an OID.
  void getNameAndTypeFromCanonicalHostname(OidSetPtr pMechOidSet, OM_uint32 usage,
                                           Error& gssError, viz::string& servicePrincipalName,
                                           viz::smart_ptr<Oid>& nameType);

  // The host names under which an accepting server may be addressed. The
  // list is shared, not copied; empty until set.
  void setHostnames(HostnameListPtr hosts);
  HostnameListPtr getHostnames();

 private:
  Manager();
  bool isProvided(const Oid& mechanism);

  // Constant after construction.
  viz::smart_ptr<Provider> m_pProvider;
  // Guarded by m_HostnamesLock.
  HostnameListPtr m_pHostnames;
  Synchronization::impl::SpinLock m_HostnamesLock;
};

namespace impl {
// The manager's provider for status texts: empty while the calling thread
// is itself creating the manager (a failed load traces its error, whose
// texts would otherwise ask for the manager being made).
viz::smart_ptr<Provider> getProviderForStatusTexts();
}  // namespace impl

}  // namespace GSS
}  // namespace Authentication
