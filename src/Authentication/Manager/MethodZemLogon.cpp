/*
 * Checks a received logon or assertion ticket through the host's ZemLogon manager and keeps the
 * outcome in an info record. The manager fills in the user name, the ticket kind and the
 * authentication details; the acceptor then stores code and message and matches the user with the
 * logon name. The ticket kind kept here also selects the name shown for the method.
 */
#include "Authentication/Manager/MethodZemLogon.hpp"

#include "Authentication/Common/Construct.hpp"
#include "Authentication/Common/TraceLine.hpp"
#include "viz/base/allocator.hpp"

namespace Authentication {

// Before the acceptor has had a ticket checked this gives "ZEMLOGON", the constructor's value;
// "ZEM*" covers a kind outside the two named.
const char* MethodZemLogon::getMethodNameForView() const {
  switch (m_assertionType) {
    case ZemLogon::ZEMLOGON:
      return "ZEMLOGON";
    case ZemLogon::ZEMASSERTION:
      return "ZEMASSERTION";
    default:
      return "ZEM*";
  }
}

bool MethodZemLogon::Acceptor::acceptAuthentication(const Common::Buffer& ticket,
                                                    viz::string& reply) {
  reply.clear();
  ZemLogon::AbstractZemLogonManager* manager =
      ZemLogon::AbstractZemLogonManager::getZemLogonManager();
  if (manager == nullptr) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Info,
                    "could not validate ZemLogon/ZemAssertion ticket! No ZemLogonManager!");
    return false;
  }
  MethodZemLogonInfo* info = impl::constructIn<MethodZemLogonInfo>(m_Allocator, m_Allocator);
  // Put in place before the check, so that a refused ticket also leaves its kind, code and message
  // in the record.
  replaceInfo(info);
  viz::string user(m_Allocator);
  ZemLogon::LogonType type = ZemLogon::ZEMLOGON;
  const ZemLogon::ErrorCode code =
      manager->authenticate(m_ZemLogonForcedActivation, ticket.m_pData, ticket.m_Length, user, type,
                            *info->getAuthenticationInfo());
  // Taken over before code is tested: a refused ticket still shows under its own kind.
  m_assertionType = type;
  info->setTicketType(type);
  info->setErrorCode(code);
  info->setErrorMessage(manager->getErrorMessage());
  if (code != ZemLogon::OK) {
    info->setResult(MethodInfo::Failure);
    AUTH_TRACE_TEXT(Diagnose::Trace_Info,
                    "unsuccessful login attempt with ZemLogon/ZemAssertion ticket!");
    return false;
  }
  // A logon name the client gave must be the one the ticket stands for.
  if (!user.empty() && !setLogonName(user)) {
    info->setResult(MethodInfo::Failure);
    AUTH_TRACE_TEXT(Diagnose::Trace_Info,
                    "unsuccessful login attempt with ZemLogon/ZemAssertion ticket! (user does "
                    "not match ticket)");
    return false;
  }
  info->setResult(MethodInfo::Success);
  return true;
}

}  // namespace Authentication
