#pragma once
// ProviderGSSAPI: the provider over a GSS-API library opened with dlopen
// from a fixed path. Construction loads the library, resolves the entry
// points into a GSS_API table and settles the mechanisms it serves; a
// failed construction leaves the library released and the error in
// gssError. Used only inside the GSS folder: names, credentials and
// contexts take the table through getCallInterface.

#include <cstdint>

#include "Authentication/GSS/Provider.hpp"
#include "viz/base/string.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Authentication {
namespace GSS {

struct GSS_API;

class ProviderGSSAPI : public Provider {
 public:
  // Serves every mechanism the library implements.
  ProviderGSSAPI(const char* pName, Error& gssError);
  // Serves pMechanism (with SPNEGO ahead of it when the library has SPNEGO);
  // fails when the library does not implement it.
  ProviderGSSAPI(const char* pName, const Oid* pMechanism, Error& gssError);
  ~ProviderGSSAPI() override;

  viz::smart_ptr<Name> createNameFromServicePrincipalName(const viz::string& spn,
                                                          const Oid& type,
                                                          const Oid& mechanism,
                                                          Error& gssError) override;
  viz::smart_ptr<Credential> createCredential(viz::smart_ptr<Name> targetName, int lifetime,
                                              OidSetPtr pMechOidSet, const OM_uint32& usage,
                                              Error& gssError) override;
  viz::smart_ptr<Context> createInitiatorContext(viz::smart_ptr<Name> pTargName,
                                                 const Oid& mechanism, int lifetime,
                                                 Error& gssError) override;
  viz::smart_ptr<Context> createAcceptorContext(viz::smart_ptr<Credential> pCredential,
                                                const Oid& mechanism, Error& gssError) override;
  void getDisplayStatusMinor(const Oid* mechanism, std::uint32_t status_code,
                             viz::string& minorString) override;
  void getDisplayStatusMajor(const Oid* mechanism, std::uint32_t status_code,
                             viz::string& majorString) override;
  OidSetPtr getAssignedMechs() override;
  void getNameAndTypeFromCanonicalHostname(OidSetPtr pMechanismSet, OM_uint32 usage,
                                           Error& gssError, viz::string& servicePrincipalName,
                                           viz::smart_ptr<Oid>& nameType) override;

  // The canonical name of host as the resolver gives it (IPv4), or host in
  // upper case when the resolver names none; false (cname untouched) when
  // host does not resolve.
  static bool getCanonicalHostname(const viz::string& host, viz::string& cname,
                                   viz::allocator& alloc);

  // The entry points; null before loading and after release.
  GSS_API* getCallInterface() const { return m_pCallInterface; }

 private:
  void construct(const char* pName, const Oid* pMechanism, Error& gssError);
  bool loadLibrary(const Oid* pMechanism, Error& gssError);
  bool releaseLibrary();
  OidSetPtr getImplementedMechs();
  void displayStatus(const Oid* mechanism, std::uint32_t status_code, int statusType,
                     viz::string& out);

  struct PrincipalCache;
  // The principal found first for a usage and set; made with the provider.
  viz::smart_ptr<Name> lookupPrincipal(const OidSetPtr& pMechanismSet, OM_uint32 usage,
                                       Error& gssError);
  viz::smart_ptr<Credential> findServiceCredential(const OidSetPtr& pMechanismSet,
                                                   OM_uint32 usage, Error& gssError);

  OidSetPtr m_pAssignedMechs;
  GSS_API* m_pCallInterface;
  bool m_UnloadLibraryOnRelease;
  void* m_LibraryHandle;
  viz::string m_LibraryName;
  // Owned; holds the read/write lock and the cached names.
  PrincipalCache* m_pPrincipalCache;
};

}  // namespace GSS
}  // namespace Authentication

namespace Authentication {
namespace GSS {
namespace impl {
// The entry points of the manager's provider, or null when the manager has
// none. The manager keeps its provider for the life of the process.
GSS_API* getCallInterface();
}  // namespace impl
}  // namespace GSS
}  // namespace Authentication
