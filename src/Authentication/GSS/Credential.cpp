/*
 * Acquires a credential from the loaded GSS-API library, owns its handle and looks up the
 * principal behind it. The constructor converts the desired mechanisms to the library's set form
 * for the call; a null handle afterwards marks failure, and the destructor then has nothing to
 * release. getName builds a NameGSSAPI from the handle.
 */
#include "Authentication/GSS/Credential.hpp"

#include <new>

#include "Authentication/Common/Allocator.hpp"
#include "Authentication/GSS/Error.hpp"
#include "Authentication/GSS/GSS_API.hpp"
#include "Authentication/GSS/Name.hpp"
#include "Authentication/GSS/ProviderGSSAPI.hpp"
#include "viz/base/new.hpp"

namespace Authentication {
namespace GSS {

CredentialGSSAPI::CredentialGSSAPI(viz::smart_ptr<Name> targetName, int lifetime,
                                   OidSetPtr pMechOidSet, const OM_uint32& usage,
                                   Error& gssError)
    : m_CredentialHandle(GSS_C_NO_CREDENTIAL) {
  // Needed only to label a failure; gssError copies it, so it need not outlive the set.
  const Oid* first = pMechOidSet.is_valid() && !pMechOidSet->empty() ? &(*pMechOidSet)[0] : nullptr;
  GSS_API* api = impl::getCallInterface();
  if (api == nullptr) {
    gssError.assign(nullptr, GSS_S_CALL_INACCESSIBLE_READ, 0);
    return;
  }
  viz::smart_ptr<GssMechSet> mechSet;
  if (pMechOidSet.is_valid()) mechSet = Oid::createTmpMechSet(pMechOidSet, Authentication::getAllocator());
  OM_uint32 minor = 0;
  gss_OID_set actual = GSS_C_NO_OID_SET;
  OM_uint32 timeReceived = 0;
  const gss_name_t name = targetName.is_valid() ? targetName->getNameHandle() : GSS_C_NO_NAME;
  // The cast turns a lifetime of -1 into 0xFFFFFFFF, which is GSS_C_INDEFINITE. mechSet stays in
  // scope so that the set passed here lives through the call.
  const OM_uint32 major = api->gss_acquire_cred(
      &minor, name, static_cast<OM_uint32>(lifetime),
      mechSet.is_valid() ? mechSet->getMechSet() : GSS_C_NO_OID_SET,
      static_cast<gss_cred_usage_t>(usage), &m_CredentialHandle, &actual, &timeReceived);
  if (major != GSS_S_COMPLETE) {
    // Keeps the destructor from releasing whatever a failed call left in the handle.
    m_CredentialHandle = GSS_C_NO_CREDENTIAL;
    gssError.assign(first, major, minor);
    return;
  }
  if (actual != GSS_C_NO_OID_SET) api->gss_release_oid_set(&minor, &actual);
  gssError.assign(nullptr, 0, 0);
}

CredentialGSSAPI::~CredentialGSSAPI() {
  if (m_CredentialHandle == GSS_C_NO_CREDENTIAL) return;
  GSS_API* api = impl::getCallInterface();
  if (api == nullptr) return;
  OM_uint32 minor = 0;
  api->gss_release_cred(&minor, &m_CredentialHandle);
  m_CredentialHandle = GSS_C_NO_CREDENTIAL;
}

viz::smart_ptr<Name> CredentialGSSAPI::getName(Error& gssError) {
  if (impl::getCallInterface() == nullptr) return viz::smart_ptr<Name>();
  viz::smart_ptr<Name> name;
  try {
    new (name, Authentication::getAllocator()) NameGSSAPI(m_CredentialHandle, gssError);
  } catch (const viz::bad_alloc&) {
    return viz::smart_ptr<Name>();
  }
  // A NameGSSAPI without a handle means the lookup failed, so the caller gets an empty pointer
  // instead of a nameless object.
  if (name->getNameHandle() == GSS_C_NO_NAME) name.reset();
  return name;
}

}  // namespace GSS
}  // namespace Authentication
