/*
 * Runs a GSS-API security context one token at a time over the library that impl::getCallInterface
 * returns. The constructors only record the peer or the credential; the first initSecContext or
 * acceptSecContext round lets the library fill m_ContextHandle, and later rounds continue that
 * same context. isEstablished and getSrcName query the handle, so they fail until a round has
 * produced one. Tokens leave through takeToken, which replaces the library's buffer with memory
 * the caller frees. The destructor gives the context back to the library.
 */
#include "Authentication/GSS/Context.hpp"

#include <cstring>
#include <new>

#include "Authentication/Common/Allocator.hpp"
#include "Authentication/Common/TraceLine.hpp"
#include "Authentication/GSS/Credential.hpp"
#include "Authentication/GSS/Error.hpp"
#include "Authentication/GSS/GSS_API.hpp"
#include "Authentication/GSS/Name.hpp"
#include "Authentication/GSS/Oid.hpp"
#include "Authentication/GSS/ProviderGSSAPI.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/new.hpp"

namespace Authentication {
namespace GSS {

namespace {

// The SPNEGO mechanism in dotted form. The constructors compare against it once, and
// acceptSecContext uses the result to decide whether a continue-needed round is acceptable.
const char* const kSpnego = "1.3.6.1.5.5.2";

// The library to use, or null after recording that there is none.
GSS_API* libraryOrError(Error& gssError) {
  GSS_API* api = impl::getCallInterface();
  if (api == nullptr) gssError.assign(nullptr, GSS_S_CALL_INACCESSIBLE_READ, 0);
  return api;
}

}  // namespace

Context::Context(const Oid& mechanism, viz::smart_ptr<Name> targetName)
    : m_pMechanism(&mechanism), m_pTargetName(targetName), m_Flags(0) {}

Context::~Context() {}

ContextGSSAPI::ContextGSSAPI(viz::smart_ptr<Name> targetName, const Oid& mechanism, int,
                             Error& gssError)
    : Context(mechanism, targetName),
      m_ContextHandle(GSS_C_NO_CONTEXT),
      m_isSpnego(mechanism.equals(kSpnego)) {
  // Resets the caller's error to status 0 for this mechanism. No library call happens here, so a
  // missing library shows up only in the first round.
  gssError.assign(&mechanism, 0, 0);
}

ContextGSSAPI::ContextGSSAPI(viz::smart_ptr<Credential> pCredential, const Oid& mechanism,
                             Error& gssError)
    : Context(mechanism, viz::smart_ptr<Name>()),
      m_pCredential(pCredential),
      m_ContextHandle(GSS_C_NO_CONTEXT),
      m_isSpnego(mechanism.equals(kSpnego)) {
  gssError.assign(&mechanism, 0, 0);
}

ContextGSSAPI::~ContextGSSAPI() {
  // A context that never completed a library call has no handle, so there is nothing to delete.
  if (m_ContextHandle == GSS_C_NO_CONTEXT) return;
  GSS_API* api = impl::getCallInterface();
  if (api == nullptr) return;
  OM_uint32 minor = 0;
  // GSS_C_NO_BUFFER tells the library that no closing token for the peer is wanted.
  api->gss_delete_sec_context(&minor, &m_ContextHandle, GSS_C_NO_BUFFER);
}

gss_cred_id_t ContextGSSAPI::credentialHandle() const {
  // An initiator holds no credential object; GSS_C_NO_CREDENTIAL makes the library fall back to
  // its default credential.
  if (!m_pCredential.is_valid()) return GSS_C_NO_CREDENTIAL;
  // Acceptor contexts are made only over credentials of this binding.
  return static_cast<CredentialGSSAPI*>(m_pCredential.get())->getCredentialHandle();
}

// Copies first, releases second and checks the allocation last, so that the library's buffer goes
// back even when no memory was available. The interface is not checked for null because both
// callers have already obtained it through libraryOrError in the same round.
bool ContextGSSAPI::takeToken(gss_buffer_desc& token, void*& output, std::size_t& outputLength) {
  GSS_API* api = impl::getCallInterface();
  // Read before the release, which may clear the descriptor.
  const std::size_t length = token.length;
  void* copy = Authentication::getAllocator().allocateNoThrow(length);
  if (copy != nullptr && length != 0) std::memcpy(copy, token.value, length);
  OM_uint32 minor = 0;
  api->gss_release_buffer(&minor, &token);
  if (copy == nullptr) {
    outputLength = 0;
    return false;
  }
  output = copy;
  outputLength = length;
  return true;
}

bool ContextGSSAPI::initSecContext(const void* input, std::size_t inputLength, void*& output,
                                   std::size_t& outputLength, Error& gssError) {
  GSS_API* api = libraryOrError(gssError);
  if (api == nullptr) return false;
  output = nullptr;
  outputLength = 0;
  const gss_OID_desc mechDesc = m_pMechanism->getOidDesc();
  // An empty mechanism is passed as GSS_C_NO_OID, which leaves the choice to the library's default
  // mechanism.
  const gss_OID mech = mechDesc.length != 0 && mechDesc.elements != nullptr
                           ? m_pMechanism->getOidDescPtr()
                           : GSS_C_NO_OID;
  // The mechanism text is built only at full debug level, which spares ordinary rounds the string
  // work.
  if (TRACE_AUTHENTICATION.getActiveLevel() >= Diagnose::Trace_FullDebug) {
    viz::string text(Authentication::getAllocator());
    m_pMechanism->toASN1(text);
    Authentication::impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
      ts << "initSecContext: mechanism=" << text.c_str();
    });
  }
  // gss_buffer_desc has a non-const value pointer, hence the cast; the library only reads an input
  // token.
  gss_buffer_desc inputToken{inputLength, const_cast<void*>(input)};
  const gss_buffer_t inputBuffer =
      input != nullptr && inputLength != 0 ? &inputToken : GSS_C_NO_BUFFER;
  const gss_name_t target =
      m_pTargetName.is_valid() ? m_pTargetName->getNameHandle() : GSS_C_NO_NAME;
  gss_buffer_desc outputToken = GSS_C_EMPTY_BUFFER;
  OM_uint32 retFlags = 0;
  OM_uint32 minor = 0;
  // The handle goes in by address: GSS_C_NO_CONTEXT on the first round asks for a new context, and
  // later rounds pass the stored one back. The 0 after m_Flags requests the default lifetime.
  const OM_uint32 major = api->gss_init_sec_context(
      &minor, credentialHandle(), &m_ContextHandle, target, mech, m_Flags, 0,
      GSS_C_NO_CHANNEL_BINDINGS, inputBuffer, nullptr, &outputToken, &retFlags, nullptr);
  // Recorded on success as well, so the caller can tell a finished exchange (major 0) from one
  // that needs another token (major 1). It must precede the releases below, which overwrite minor.
  gssError.assign(m_pMechanism, major, minor);
  // GSS_S_COMPLETE is 0 and GSS_S_CONTINUE_NEEDED is 1, while calling and routine errors sit in
  // the high bits, so one comparison separates them: GSS_S_BAD_NAME is 2 << 16 = 131072 and fails.
  // A supplementary bit above 1 counts as a failure too.
  if (major > GSS_S_CONTINUE_NEEDED) {
    // Whatever the library handed out with a failure goes back to it.
    if (outputToken.value != nullptr) api->gss_release_buffer(&minor, &outputToken);
    return false;
  }
  // Finished with nothing left to send: output stays null with length 0, and the caller has
  // nothing to free.
  if (major == GSS_S_COMPLETE && outputToken.length == 0) {
    api->gss_release_buffer(&minor, &outputToken);
    return true;
  }
  return takeToken(outputToken, output, outputLength);
}

bool ContextGSSAPI::acceptSecContext(const void* input, std::size_t inputLength, void*& output,
                                     std::size_t& outputLength, Error& gssError) {
  GSS_API* api = libraryOrError(gssError);
  if (api == nullptr) return false;
  output = nullptr;
  outputLength = 0;
  // An acceptor cannot start without the peer's token, so an empty one is refused before the
  // library is called and the context stays as it was.
  if (input == nullptr || inputLength == 0) {
    gssError.assign(m_pMechanism, GSS_S_CALL_INACCESSIBLE_READ, 0);
    return false;
  }
  gss_buffer_desc inputToken{inputLength, const_cast<void*>(input)};
  gss_name_t source = GSS_C_NO_NAME;
  gss_buffer_desc outputToken = GSS_C_EMPTY_BUFFER;
  OM_uint32 retFlags = 0;
  OM_uint32 timeReceived = 0;
  gss_cred_id_t delegated = GSS_C_NO_CREDENTIAL;
  OM_uint32 minor = 0;
  const OM_uint32 major = api->gss_accept_sec_context(
      &minor, &m_ContextHandle, credentialHandle(), &inputToken, GSS_C_NO_CHANNEL_BINDINGS,
      &source, nullptr, &outputToken, &retFlags, &timeReceived, &delegated);
  // The releases below write their minor status here, so that the minor of the accept call
  // survives until it is recorded.
  OM_uint32 ignored = 0;
  // Neither the source name nor a delegated credential is kept; getSrcName asks the context for
  // the name again.
  if (source != GSS_C_NO_NAME) api->gss_release_name(&ignored, &source);
  if (delegated != GSS_C_NO_CREDENTIAL) api->gss_release_cred(&ignored, &delegated);
  // SPNEGO is finished in one round here; Kerberos may ask for another.
  const bool ok = major == GSS_S_COMPLETE || (major == GSS_S_CONTINUE_NEEDED && !m_isSpnego);
  if (!ok) {
    if (outputToken.value != nullptr) api->gss_release_buffer(&ignored, &outputToken);
    gssError.assign(m_pMechanism, major, minor);
    return false;
  }
  return takeToken(outputToken, output, outputLength);
}

bool ContextGSSAPI::isEstablished(Error& gssError) {
  GSS_API* api = libraryOrError(gssError);
  if (api == nullptr) return false;
  if (m_ContextHandle == GSS_C_NO_CONTEXT) {
    gssError.assign(m_pMechanism, GSS_S_CALL_INACCESSIBLE_READ, 0);
    return false;
  }
  int open = 0;
  OM_uint32 minor = 0;
  // Only the open flag is requested; a null pointer tells the library to skip that result.
  const OM_uint32 major = api->gss_inquire_context(&minor, m_ContextHandle, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr, &open);
  if (major != GSS_S_COMPLETE) {
    gssError.assign(m_pMechanism, major, minor);
    return false;
  }
  return open != 0;
}

// Asks the library for the initiator's name, has it rendered as text and builds a plain Name from
// that text. Each early return first gives back what the library has handed out so far: the name
// handle, then the text buffer.
viz::smart_ptr<Name> ContextGSSAPI::getSrcName(Error& gssError) {
  GSS_API* api = libraryOrError(gssError);
  if (api == nullptr) return viz::smart_ptr<Name>();
  if (m_ContextHandle == GSS_C_NO_CONTEXT) {
    gssError.assign(m_pMechanism, GSS_S_CALL_INACCESSIBLE_READ, 0);
    return viz::smart_ptr<Name>();
  }
  OM_uint32 minor = 0;
  OM_uint32 ignored = 0;
  gss_name_t source = GSS_C_NO_NAME;
  OM_uint32 major = api->gss_inquire_context(&minor, m_ContextHandle, &source, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr);
  if (major != GSS_S_COMPLETE) {
    gssError.assign(m_pMechanism, major, minor);
    return viz::smart_ptr<Name>();
  }
  gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
  major = api->gss_display_name(&minor, source, &text, nullptr);
  if (major != GSS_S_COMPLETE) {
    gssError.assign(m_pMechanism, major, minor);
    api->gss_release_name(&ignored, &source);
    return viz::smart_ptr<Name>();
  }
  major = api->gss_release_name(&minor, &source);
  if (major != GSS_S_COMPLETE) {
    gssError.assign(m_pMechanism, major, minor);
    api->gss_release_buffer(&ignored, &text);
    return viz::smart_ptr<Name>();
  }
  viz::smart_ptr<Name> name;
  new (std::nothrow, name, Authentication::getAllocator()) Name(text.value, text.length);
  // A Name whose length differs from the library's text counts as a failed copy, so a truncated
  // principal is never returned.
  if (!name.is_valid() || name->getNameLength() != text.length) {
    api->gss_release_buffer(&ignored, &text);
    name.reset();
    gssError.assign(m_pMechanism, GSS_S_FAILURE, 0);
    return name;
  }
  major = api->gss_release_buffer(&minor, &text);
  // Even a failed release withdraws the finished name: the caller gets either a name or an error
  // status, not both.
  if (major != GSS_S_COMPLETE) {
    gssError.assign(m_pMechanism, major, minor);
    name.reset();
  }
  return name;
}

}  // namespace GSS
}  // namespace Authentication
