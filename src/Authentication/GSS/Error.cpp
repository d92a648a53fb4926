/*
 * Stores one GSS-API status or one text message and turns it into readable text on demand. The
 * assign overloads only record codes, mechanism and text; toString fills m_MajorString and
 * m_MinorString and then lets the base class format them. getMajorString and getMinorString return
 * those cached strings, so they have nothing to show before toString has run.
 */
#include "Authentication/GSS/Error.hpp"

#include <cstring>

#include "Authentication/GSS/Manager.hpp"
#include "Authentication/GSS/Oid.hpp"
#include "Authentication/GSS/Provider.hpp"
#include "viz/base/allocator.hpp"

namespace Authentication {
namespace GSS {

// Indexed by the routine error number, so the order is fixed and the null entry must stay to keep
// 17 and 18 in place.
const char* const MajorErrorText[19] = {
    "Success",
    "An unsupported mechanism was requested",
    "An invalid name was supplied",
    "A supplied name was of an unsupported type",
    "Incorrect channel bindings were supplied",
    "An invalid status code was supplied",
    "A token had an invalid MIC",
    "No credentials were supplied",
    "No context has been established",
    "A token was invalid",
    "A credential was invalid",
    "The referenced credentials have expired",
    "The context has expired",
    "Miscellaneous failure",
    "The quality-of-protection requested could not be provided",
    "The operation is forbidden by local security policy",
    nullptr,  // GSS_S_UNAVAILABLE has no text
    "The requested credential element already exists",
    "The provided name was not a Mechanism Name",
};

Error::Error(viz::allocator& alloc)
    : Authentication::Error(alloc),
      m_MessageType(NullMessage),
      m_Text(nullptr),
      m_MajorString(alloc),
      m_MinorString(alloc) {
  m_Prefix.assign("Kerberos error. ");
}

Error::~Error() {
  if (m_Text != nullptr) m_Allocator.deallocate(m_Text);
}

void Error::setMechanism(const Oid* mechanism) {
  // The copy is made before the old one goes, so the error's own mechanism
  // may be passed in.
  viz::auto_ptr<const Oid> copy;
  // An empty mechanism leaves copy null, which clears any mechanism held before.
  if (mechanism != nullptr && mechanism->getOidDesc().length != 0) {
    // The memory comes from m_Allocator, so the pointer is told to free it there as well.
    copy.reset(new (m_Allocator.allocate(sizeof(Oid))) Oid(*mechanism), m_Allocator);
  }
  m_Mechanism = copy;
}

void Error::assign(const Oid* mechanism, OM_uint32 major, OM_uint32 minor) {
  m_MessageType = GSSAPIMessage;
  setMechanism(mechanism);
  m_Major = major;
  m_Minor = minor;
  if (m_Text != nullptr) m_Allocator.deallocate(m_Text);
  m_Text = nullptr;
}

void Error::assign(const Oid* mechanism, const char* text) {
  m_MessageType = TextMessage;
  m_Major = 0;
  m_Minor = 0;
  setMechanism(mechanism);
  if (m_Text != nullptr) m_Allocator.deallocate(m_Text);
  m_Text = nullptr;
  // A null text leaves both codes at 0, though the message type is still TextMessage.
  if (text == nullptr) return;
  m_Major = GSS_S_FAILURE;
  const std::size_t size = std::strlen(text) + 1;
  m_Text = static_cast<char*>(m_Allocator.allocate(size));
  std::memcpy(m_Text, text, size);
}

void Error::getMajorString(viz::string& major) {
  if (getMajor() == 0) {
    major.clear();
  } else {
    major.assign(m_MajorString);
  }
}

void Error::getMinorString(viz::string& minor) {
  // A text message shows its text although its minor status is 0.
  if (m_MessageType != TextMessage && getMinor() == 0) {
    minor.clear();
  } else {
    minor.assign(m_MinorString);
  }
}

void Error::toString(viz::string& errorText) {
  // Only a real GSS-API status is worth asking the library about; other messages take their major
  // text from the table.
  if (m_MessageType == GSSAPIMessage) {
    initMajorTextFromGssLib();
    initMinorTextFromGssLib();
  } else {
    initMajorTextFromErrorCode();
    if (m_MessageType == TextMessage) initMinorTextFromTextMessage();
  }
  Authentication::Error::toString(errorText);
}

void Error::initMajorTextFromErrorCode() {
  // The routine error sits in bits 16 to 23: GSS_S_FAILURE is 851968, and 851968 >> 16 = 13
  // selects "Miscellaneous failure".
  const OM_uint32 routine = GSS_ROUTINE_ERROR(m_Major) >> GSS_C_ROUTINE_ERROR_OFFSET;
  if (routine > 18) return;
  const char* text = MajorErrorText[routine];
  m_MajorString.assign(text != nullptr ? text : "");
}

void Error::initMajorTextFromGssLib() {
  viz::smart_ptr<Provider> provider = impl::getProviderForStatusTexts();
  // The provider can be absent, for instance while the manager is still being made, so the
  // built-in table stands in for the library.
  if (!provider.is_valid() || !m_Mechanism.get()) {
    initMajorTextFromErrorCode();
    return;
  }
  provider->getDisplayStatusMajor(m_Mechanism.get(), m_Major, m_MajorString);
}

void Error::initMinorTextFromGssLib() {
  // Minor codes have meaning only within a mechanism, so without one there is no text to look up.
  if (m_Major == 0 || !m_Mechanism.get()) return;
  viz::smart_ptr<Provider> provider = impl::getProviderForStatusTexts();
  if (!provider.is_valid()) return;
  provider->getDisplayStatusMinor(m_Mechanism.get(), m_Minor, m_MinorString);
}

void Error::initMinorTextFromTextMessage() {
  if (m_Text != nullptr) m_MinorString.assign(m_Text);
}

}  // namespace GSS
}  // namespace Authentication
