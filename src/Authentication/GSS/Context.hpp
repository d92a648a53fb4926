#pragma once
// GSS security contexts: Context is the interface the Kerberos methods
// drive token by token; ContextGSSAPI owns a context handle of the loaded
// library. An initiator context names its peer; an acceptor context holds
// the credential it accepts with. Output tokens are allocated from the
// authentication allocator and belong to the caller.
// A context belongs to one exchange and is driven by one thread.

#include <cstddef>

#include <gssapi/gssapi.h>

#include "viz/base/smart_ptr.hpp"

namespace Authentication {
namespace GSS {

class Credential;
class Error;
class Name;
class Oid;

class Context {
 public:
  // mechanism is borrowed and must outlive the context.
  Context(const Oid& mechanism, viz::smart_ptr<Name> targetName);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  virtual ~Context();

  // One round: input is the peer's last token (null and 0 on an initiator's
  // first call). True on completion or when another round is needed; the
  // output (null, 0 when there is none) then belongs to the caller.
  virtual bool initSecContext(const void* input, std::size_t inputLength, void*& output,
                              std::size_t& outputLength, Error& gssError) = 0;
  virtual bool acceptSecContext(const void* input, std::size_t inputLength, void*& output,
                                std::size_t& outputLength, Error& gssError) = 0;
  // Whether the library reports the context open.
  virtual bool isEstablished(Error& gssError) = 0;
  // The initiator's principal as a plain name, or empty.
  virtual viz::smart_ptr<Name> getSrcName(Error& gssError) = 0;

  // Each true adds its request flag; false changes nothing.
  void requestCredDeleg(bool on) { addFlag(on, GSS_C_DELEG_FLAG); }
  void requestConf(bool on) { addFlag(on, GSS_C_CONF_FLAG); }
  void requestInteg(bool on) { addFlag(on, GSS_C_INTEG_FLAG); }
  void requestMutualAuth(bool on) { addFlag(on, GSS_C_MUTUAL_FLAG); }
  void requestReplayDet(bool on) { addFlag(on, GSS_C_REPLAY_FLAG); }
  OM_uint32 getFlags() const { return m_Flags; }

 protected:
  const Oid* m_pMechanism;
  viz::smart_ptr<Name> m_pTargetName;
  OM_uint32 m_Flags;

 private:
  void addFlag(bool on, OM_uint32 flag) {
    if (on) m_Flags |= flag;
  }
};

class ContextGSSAPI : public Context {
 public:
  // Initiator for targetName; the int is not used (callers pass 0).
  ContextGSSAPI(viz::smart_ptr<Name> targetName, const Oid& mechanism, int lifetime,
                Error& gssError);
  // Acceptor with pCredential (a CredentialGSSAPI, present).
  ContextGSSAPI(viz::smart_ptr<Credential> pCredential, const Oid& mechanism, Error& gssError);
  ~ContextGSSAPI() override;

  bool initSecContext(const void* input, std::size_t inputLength, void*& output,
                      std::size_t& outputLength, Error& gssError) override;
  bool acceptSecContext(const void* input, std::size_t inputLength, void*& output,
                        std::size_t& outputLength, Error& gssError) override;
  bool isEstablished(Error& gssError) override;
  viz::smart_ptr<Name> getSrcName(Error& gssError) override;

 private:
  gss_cred_id_t credentialHandle() const;
  // Hands the library's token to the caller in our memory; false when that
  // memory is not there. The library's buffer is released either way.
  bool takeToken(gss_buffer_desc& token, void*& output, std::size_t& outputLength);

  // Always a CredentialGSSAPI; empty for an initiator.
  viz::smart_ptr<Credential> m_pCredential;
  gss_ctx_id_t m_ContextHandle;
  const bool m_isSpnego;
};

}  // namespace GSS
}  // namespace Authentication
