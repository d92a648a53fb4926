#pragma once
// Authentication::SAML: the SAML assertion verifier that a hosting server
// plugs in (AbstractSAMLAuthenticator, stored by the host in
// __saml_authenticator__ and read through getAuthenticator), its result
// codes and the record it fills. This system never installs an
// authenticator; its lifetime is the host's.

#include "viz/base/allocator.hpp"
#include "viz/base/map.hpp"
#include "viz/base/string.hpp"

namespace Authentication {
namespace SAML {

enum ErrorCode {
  ERR_SAML_AUTH_NONE = 0,
  ERR_SAML_AUTH_DISABLED = 1,
  ERR_SAML_AUTH_MALFORMED_XML = 2,
  ERR_SAML_AUTH_NO_SAML_SYNTAX = 3,
  ERR_SAML_AUTH_NO_XML_SIGNATURE = 4,
  ERR_SAML_AUTH_CRYPTO_INIT_FAILED = 5,
  ERR_SAML_AUTH_XML_SIGNATURE_NOT_VERIFIED = 6,
  ERR_SAML_AUTH_XML_SIGNATURE_INVALID = 7,
  ERR_SAML_AUTH_INTERNAL_ERROR = 8,
  ERR_SAML_AUTH_SAML_VERSION_NOT_SUPPORTED = 9,
  ERR_SAML_AUTH_NO_SAML_SUBJECT = 10,
  ERR_SAML_AUTH_SAML_SUBJECT_NOT_NAMEID = 11,
  ERR_SAML_AUTH_NAMEID_FORMAT_NOT_SUPPORTED = 12,
  ERR_SAML_AUTH_NO_BEARER_CONFIRMATION = 13,
  ERR_SAML_AUTH_MISSING_NOTONORAFTER = 14,
  ERR_SAML_AUTH_ASSERTION_NOT_YET_VALID = 15,
  ERR_SAML_AUTH_ASSERTION_EXPIRED = 16,
  ERR_SAML_AUTH_NO_CONDITIONS_FOUND = 17,
  ERR_SAML_AUTH_SUBJECT_EMPTY = 18,
  ERR_SAML_AUTH_USER_SAML_NOT_ENABLED = 19,
  ERR_SAML_AUTH_DB_USER_DOES_NOT_EXIST = 20,
  ERR_SAML_AUTH_PROVIDED_DB_USER_DOES_NOT_EXIST = 21,
  ERR_SAML_AUTH_SAML_PROVIDER_DOES_NOT_EXIST = 22,
  ERR_SAML_AUTH_NO_SAML_MAPPING = 23,
  ERR_SAML_AUTH_PROVIDED_ID_DOES_NOT_MATCH = 24,
  ERR_SAML_AUTH_UNSUPPORTED_FEATURE = 25,
  ERR_SAML_AUTH_SAML_PROTOCOL_MESSAGE_NOT_SUPPORTED = 26,
  ERR_SAML_AUTH_SAML_RESPONSE_STATUS_INVALID = 27,
  ERR_SAML_AUTH_ENCRYPTED_ASSERTIONS_NOT_SUPPORTED = 28,
  ERR_SAML_AUTH_UNEXPECTED_NO_OF_ASSERTIONS = 29,
  ERR_SAML_AUTH_UNEVALUATED_CONDITION = 30,
  ERR_SAML_AUTH_UNADDRESSED_AUDIENCE = 31,
  ERR_SAML_AUTH_ASSERTION_NOT_SIGNED = 32
};

// What the authenticator learnt from an assertion.
struct AuthenticationInfo {
  // Empty strings and map in alloc; dbUserExists true.
  explicit AuthenticationInfo(viz::allocator& alloc);

  viz::string internalUserName;
  viz::string externalUserName;
  viz::string identityProviderName;
  viz::string entityId;
  viz::string destinationURL;
  viz::string sessionIndex;
  viz::string responseId;
  viz::string statusCode;
  viz::string statusMessage;
  viz::string nameIdFormat;
  viz::string authnContext;
  bool dbUserExists;
  viz::string assertion;
  viz::map<viz::string, viz::string> userInfo;
};

class AbstractSAMLAuthenticator : public viz::allocated_refcounted {
 public:
  // Reference count 1, held by the creator.
  explicit AbstractSAMLAuthenticator(viz::allocator& alloc) : viz::allocated_refcounted(alloc) {}
  ~AbstractSAMLAuthenticator() override;

  virtual void reconfigure() = 0;
  virtual ErrorCode authenticate(const void* assertion, std::size_t length,
                                 AuthenticationInfo& info) = 0;
  virtual ErrorCode createSAMLAssertion(AuthenticationInfo& info, bool sign, viz::string& assertion,
                                        bool encode, int hashType) = 0;
  virtual ErrorCode signSAMLMessage(AuthenticationInfo& info, const viz::string& message,
                                    viz::string& signedMessage, bool encode, int hashType) = 0;
  // The text of code; owned by the authenticator.
  virtual const char* getErrorMessage(ErrorCode code) = 0;
};

// Written by the host; null while none is installed.
extern AbstractSAMLAuthenticator* __saml_authenticator__;  // NOLINT: the host's symbol name

AbstractSAMLAuthenticator* getAuthenticator();

}  // namespace SAML
}  // namespace Authentication
