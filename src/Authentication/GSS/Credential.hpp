#pragma once
// GSS credentials: Credential is the interface the Kerberos methods see;
// CredentialGSSAPI owns a credential handle of the loaded library, acquired
// on construction and released on destruction. Shared by reference count;
// used by one authentication exchange at a time.

#include <gssapi/gssapi.h>

#include "Authentication/GSS/Oid.hpp"
#include "viz/base/smart_ptr.hpp"

namespace Authentication {
namespace GSS {

class Error;
class Name;

class Credential {
 public:
  Credential() {}
  Credential(const Credential&) = delete;
  Credential& operator=(const Credential&) = delete;
  virtual ~Credential() {}

  // The credential's principal, or empty (the status in gssError).
  virtual viz::smart_ptr<Name> getName(Error& gssError) = 0;
};

class CredentialGSSAPI : public Credential {
 public:
  // Acquires a credential for targetName (present; a name without handle
  // means the default principal) for the desired mechanisms (present, not
  // empty). On failure the handle stays null and gssError holds the
  // library's status with the first desired mechanism.
  CredentialGSSAPI(viz::smart_ptr<Name> targetName, int lifetime, OidSetPtr pMechOidSet,
                   const OM_uint32& usage, Error& gssError);
  ~CredentialGSSAPI() override;

  viz::smart_ptr<Name> getName(Error& gssError) override;

  gss_cred_id_t getCredentialHandle() const { return m_CredentialHandle; }

 private:
  gss_cred_id_t m_CredentialHandle;
};

}  // namespace GSS
}  // namespace Authentication
