/*
 * Holds a principal's text and name type in memory of the module's allocator, and for NameGSSAPI
 * also a handle owned by the GSS library. One NameGSSAPI constructor goes from text to handle by
 * importing it, the other from a credential to a handle and then to text and type. Both need the
 * loaded call interface and leave the handle at GSS_C_NO_NAME on failure. On destruction
 * NameGSSAPI gives the handle back first, then Name frees the copies.
 */
#include "Authentication/GSS/Name.hpp"

#include <cstring>

#include "Authentication/Common/Allocator.hpp"
#include "Authentication/Common/TraceLine.hpp"
#include "Authentication/GSS/Error.hpp"
#include "Authentication/GSS/GSS_API.hpp"
#include "Authentication/GSS/Oid.hpp"
#include "Authentication/GSS/ProviderGSSAPI.hpp"
#include "viz/base/allocator.hpp"

namespace Authentication {
namespace GSS {

namespace {

// A copy of length bytes, with one zero byte after them when terminated;
// null when length is 0 or the memory is not there.
void* copyBytes(const void* data, std::size_t length, bool terminated) {
  if (length == 0 || data == nullptr) return nullptr;
  void* p = Authentication::getAllocator().allocateNoThrow(length + (terminated ? 1 : 0));
  if (p == nullptr) return nullptr;
  std::memcpy(p, data, length);
  if (terminated) static_cast<char*>(p)[length] = '\0';
  return p;
}

// Keeps length and pointer in step: a failed or empty copy gives 0 and null. A terminator is not
// counted, so three bytes take four but report 3. The old value is not freed, so the buffer must
// still be empty.
void setText(gss_buffer_desc& buffer, const void* data, std::size_t length, bool terminated) {
  buffer.value = copyBytes(data, length, terminated);
  buffer.length = buffer.value != nullptr ? length : 0;
}

// GSS_C_NO_OID leaves the type empty, as the constructors set it.
void setType(gss_OID_desc& type, const gss_OID_desc* from, bool terminated) {
  if (from == GSS_C_NO_OID) return;
  type.elements = copyBytes(from->elements, from->length, terminated);
  type.length = type.elements != nullptr ? from->length : 0;
}

void traceDebug(const char* text) { AUTH_TRACE_TEXT(Diagnose::Trace_Debug, text); }

}  // namespace

Name::Name() : m_NameHandle(GSS_C_NO_NAME), m_NameBuffer{0, nullptr}, m_NameTypeOid{0, nullptr} {}

Name::Name(const void* pData, std::size_t length)
    : m_NameHandle(GSS_C_NO_NAME), m_NameBuffer{0, nullptr}, m_NameTypeOid{0, nullptr} {
  setText(m_NameBuffer, pData, length, true);
}

// The handle stays behind because both objects would otherwise release it. Text and type are
// copied separately, so when memory runs out for one the other can still be there.
Name::Name(const Name& name)
    : m_NameHandle(GSS_C_NO_NAME), m_NameBuffer{0, nullptr}, m_NameTypeOid{0, nullptr} {
  Authentication::impl::authTrace(Diagnose::Trace_Interface, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "Enter Name::Name(const Name&) this=" << static_cast<const void*>(this)
       << " name.m_NameBuffer.length=" << static_cast<unsigned long>(name.m_NameBuffer.length)
       << " name.m_NameTypeOid.length=" << static_cast<unsigned long>(name.m_NameTypeOid.length);
  });
  if (name.m_NameBuffer.length == 0 && name.m_NameTypeOid.length == 0) {
    traceDebug("return: empty length");
  } else {
    if (name.m_NameBuffer.length != 0) {
      traceDebug("creating NameBuffer");
      setText(m_NameBuffer, name.m_NameBuffer.value, name.m_NameBuffer.length, false);
      traceDebug(m_NameBuffer.length != 0 ? "created NameBuffer" : "created empty NameBuffer");
    }
    if (name.m_NameTypeOid.length != 0) {
      traceDebug("creating m_NameTypeOid");
      setType(m_NameTypeOid, &name.m_NameTypeOid, false);
      traceDebug(m_NameTypeOid.length != 0 ? "created m_NameTypeOid"
                                           : "created empty m_NameTypeOid");
    }
  }
  AUTH_TRACE_TEXT(Diagnose::Trace_Interface, "Exit Name::Name(const Name&)");
}

Name::~Name() {
  viz::allocator& alloc = Authentication::getAllocator();
  if (m_NameBuffer.value != nullptr) alloc.deallocate(m_NameBuffer.value);
  if (m_NameTypeOid.elements != nullptr) alloc.deallocate(m_NameTypeOid.elements);
}

void Name::toString(viz::string& pName) const {
  if (m_NameBuffer.length == 0 || m_NameBuffer.value == nullptr) {
    pName.clear();
    return;
  }
  // Assigned by length, since copied names carry no terminator and a text may contain zero bytes.
  pName.assign(static_cast<const char*>(m_NameBuffer.value), m_NameBuffer.length);
}

void Name::getNameType(viz::smart_ptr<Oid>& nameType) const {
  nameType.reset();
  if (m_NameTypeOid.length == 0 || m_NameTypeOid.elements == nullptr) return;
  viz::allocator& alloc = Authentication::getAllocator();
  new (nameType, alloc) Oid(m_NameTypeOid, alloc);
}

NameGSSAPI::NameGSSAPI(const char* spn, const Oid& type, const Oid& mechanism, Error& gssError) {
  if (spn == nullptr || *spn == '\0') {
    gssError.assign(&mechanism, GSS_S_BAD_NAME, 0);
    return;
  }
  // The copy comes before the import because m_NameBuffer is also the input the library reads.
  setText(m_NameBuffer, spn, std::strlen(spn), false);
  GSS_API* api = impl::getCallInterface();
  if (api == nullptr) {
    gssError.assign(&mechanism, GSS_S_CALL_INACCESSIBLE_READ, 0);
    return;
  }
  const Oid typeCopy(type);
  OM_uint32 minor = 0;
  const OM_uint32 major =
      api->gss_import_name(&minor, &m_NameBuffer, typeCopy.getOidDescPtr(), &m_NameHandle);
  if (major != GSS_S_COMPLETE) {
    // The text is kept but the type is not yet set, so a failed name is told by its missing handle
    // or by gssError, not by its length.
    m_NameHandle = GSS_C_NO_NAME;
    gssError.assign(&mechanism, major, minor);
    return;
  }
  const gss_OID_desc typeDesc = type.getOidDesc();
  setType(m_NameTypeOid, &typeDesc, false);
  gssError.assign(&mechanism, 0, 0);
}

NameGSSAPI::NameGSSAPI(gss_cred_id_t credential, Error& gssError) {
  GSS_API* api = impl::getCallInterface();
  if (api == nullptr) {
    gssError.assign(nullptr, GSS_S_CALL_INACCESSIBLE_READ, 0);
    return;
  }
  OM_uint32 minor = 0;
  OM_uint32 lifetime = 0;
  gss_cred_usage_t usage = 0;
  gss_OID_set mechs = GSS_C_NO_OID_SET;
  OM_uint32 major =
      api->gss_inquire_cred(&minor, credential, &m_NameHandle, &lifetime, &usage, &mechs);
  if (major != GSS_S_COMPLETE) {
    m_NameHandle = GSS_C_NO_NAME;
    gssError.assign(nullptr, major, minor);
    return;
  }
  // The mechanism set is not used, but the library allocated it and it has to be given back. From
  // here each step runs only if the one before completed, and a failed release counts as a failure
  // too.
  major = api->gss_release_oid_set(&minor, &mechs);
  gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
  gss_OID type = GSS_C_NO_OID;
  if (major == GSS_S_COMPLETE) major = api->gss_display_name(&minor, m_NameHandle, &text, &type);
  if (major == GSS_S_COMPLETE) {
    // The type points at storage of the library and is copied, not released; the text is copied so
    // that the library's own buffer can go back at once.
    setType(m_NameTypeOid, type, true);
    setText(m_NameBuffer, text.value, text.length, true);
    major = api->gss_release_buffer(&minor, &text);
  }
  if (major != GSS_S_COMPLETE) {
    gssError.assign(nullptr, major, minor);
    // The object keeps no handle after a failure, so it must not keep the
    // library's name either.
    OM_uint32 ignored = 0;
    api->gss_release_name(&ignored, &m_NameHandle);
    m_NameHandle = GSS_C_NO_NAME;
  }
}

NameGSSAPI::~NameGSSAPI() {
  // Names whose import failed have nothing to give back and do not ask for the library.
  if (m_NameHandle == GSS_C_NO_NAME) return;
  GSS_API* api = impl::getCallInterface();
  if (api == nullptr) return;
  OM_uint32 minor = 0;
  api->gss_release_name(&minor, &m_NameHandle);
}

}  // namespace GSS
}  // namespace Authentication
