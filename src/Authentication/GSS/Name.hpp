#pragma once
// GSS names: a principal as the security layer sees it. Name holds the
// display text and the name-type OID and may stand without a library
// handle (an empty Name makes the library use its default credential).
// NameGSSAPI owns a handle of the loaded library, made by importing a text
// or by asking a credential for its principal, and releases it when
// destroyed. Copies never carry the handle.
// A name is used by the thread that made it, or shared read-only.

#include <cstddef>

#include <gssapi/gssapi.h>

#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"

namespace Authentication {
namespace GSS {

class Error;
class Oid;

class Name {
 public:
  Name();
  // A copy of length bytes of pData as the display text; no handle, no type.
  Name(const void* pData, std::size_t length);
  // Text and type copied; the handle is not.
  Name(const Name& name);
  Name& operator=(const Name&) = delete;
  virtual ~Name();

  // The display text (empty for an empty name).
  virtual void toString(viz::string& pName) const;
  // A new OID of the name type, or empty when the name has no type.
  virtual void getNameType(viz::smart_ptr<Oid>& nameType) const;

  // GSS_C_NO_NAME for a name without a handle.
  gss_name_t getNameHandle() const { return m_NameHandle; }
  // The length of the display text (0 when its copy could not be made).
  std::size_t getNameLength() const { return m_NameBuffer.length; }

 protected:
  gss_name_t m_NameHandle;
  gss_buffer_desc m_NameBuffer;
  gss_OID_desc m_NameTypeOid;
};

class NameGSSAPI : public Name {
 public:
  // Imports spn as a name of type; a null or empty text gives
  // GSS_S_BAD_NAME. mechanism names the texts of a failure.
  NameGSSAPI(const char* spn, const Oid& type, const Oid& mechanism, Error& gssError);
  // The principal of credential; gssError is written only on failure.
  NameGSSAPI(gss_cred_id_t credential, Error& gssError);
  ~NameGSSAPI() override;
};

}  // namespace GSS
}  // namespace Authentication
