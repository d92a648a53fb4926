/*
 * Holds the process-wide pointer to the host's SAML authenticator and sets up the empty record
 * that an authenticator fills.
 */
#include "Authentication/SAML/AbstractSAMLAuthenticator.hpp"

namespace Authentication {
namespace SAML {

// Constant-initialized, so a store by the host during static initialization is not overwritten.
AbstractSAMLAuthenticator* __saml_authenticator__ = nullptr;  // NOLINT

AuthenticationInfo::AuthenticationInfo(viz::allocator& alloc)
    : internalUserName(alloc),
      externalUserName(alloc),
      identityProviderName(alloc),
      entityId(alloc),
      destinationURL(alloc),
      sessionIndex(alloc),
      responseId(alloc),
      statusCode(alloc),
      statusMessage(alloc),
      nameIdFormat(alloc),
      authnContext(alloc),
      dbUserExists(true),
      assertion(alloc),
      userInfo(alloc) {}

AbstractSAMLAuthenticator::~AbstractSAMLAuthenticator() {}

// Hands out the bare pointer without taking a reference; callers must test it for null.
AbstractSAMLAuthenticator* getAuthenticator() { return __saml_authenticator__; }

}  // namespace SAML
}  // namespace Authentication
