#pragma once
// Authentication::GSS::Error: the status every GSS operation reports into.
// It holds either a GSS-API status (major, minor and the mechanism whose
// texts describe the minor code) or a text message of our own (major
// GSS_S_FAILURE), and formats it as "Kerberos error. Major: ..." through
// the base. The texts come from the loaded library through the manager's
// provider when a mechanism is known, else from MajorErrorText.
// An error belongs to one caller; toString may call into the library.

#include <gssapi/gssapi.h>

#include "Authentication/Common/Error.hpp"
#include "viz/base/auto_ptr.hpp"
#include "viz/base/string.hpp"

namespace Authentication {
namespace GSS {

class Oid;

// The text of each GSS-API routine error 0 to 18 (null for 16, which has
// none); see routineErrorText.
extern const char* const MajorErrorText[19];

class Error : public Authentication::Error {
 public:
  enum MessageType { NullMessage = 0, WindowsMessage = 1, GSSAPIMessage = 2, TextMessage = 3 };

  explicit Error(viz::allocator& alloc);
  ~Error() override;

  // A GSS-API status. mechanism may be null; an empty one counts as none.
  // Assigning the error's own mechanism is safe. Throws viz::bad_alloc when
  // the mechanism cannot be copied.
  void assign(const Oid* mechanism, OM_uint32 major, OM_uint32 minor);
  // A text message: major GSS_S_FAILURE and minor 0 with a text, both 0
  // without one (a null text). Throws viz::bad_alloc.
  void assign(const Oid* mechanism, const char* text);

  void getMajorString(viz::string& major) override;
  void getMinorString(viz::string& minor) override;
  void toString(viz::string& errorText) override;

  MessageType getMessageType() const { return m_MessageType; }
  // The error's own copy of the mechanism, or null.
  const Oid* getMechanism() const { return m_Mechanism.get(); }

 private:
  void initMajorTextFromErrorCode();
  void initMajorTextFromGssLib();
  void initMinorTextFromGssLib();
  void initMinorTextFromTextMessage();
  void setMechanism(const Oid* mechanism);

  MessageType m_MessageType;
  viz::auto_ptr<const Oid> m_Mechanism;
  char* m_Text;
  viz::string m_MajorString;
  viz::string m_MinorString;
};

}  // namespace GSS
}  // namespace Authentication
