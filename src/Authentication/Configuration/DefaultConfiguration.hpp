#pragma once
// Authentication::DefaultConfiguration: the process-wide settings of the
// server-side authentication code (session-cookie validity, cookies for
// Kerberos logons, logon-ticket handling). getConfiguration creates the
// object with its defaults on first use; setConfiguration replaces it (an
// empty handle makes the next getConfiguration create fresh defaults). Both
// are serialised by one process-wide mutex; an object replaced lives on while
// references to it remain. The one-word settings are atomic, so any thread
// may read and write them; the trust store name is not synchronised.
// Nothing here reads a configuration file: the keys are for the host's use.

#include <atomic>
#include <cstdint>

#include "viz/base/allocator.hpp"
#include "viz/base/handle.hpp"
#include "viz/base/string.hpp"

namespace Authentication {

class DefaultConfiguration : public viz::allocated_refcounted {
 public:
  enum TicketCreation { None = 0, Logon = 1, Assertion = 2, ReEntrance = 3 };

  static const char* const cZemLogonTicketCreation;
  static const char* const cZemLogonTrustStoreNameIniStr;
  static const char* const cZemLogonDoesTrace;
  static const char* const cZemLogonEnabledForNewUsers;
  static const char* const cSessionCookieValidityTime;
  static const char* const cSessionCookieForKerberos;
  static const char* const cLastSuccessfulConnectUpdateInterval;

  // The defaults; alloc holds the object and its strings.
  explicit DefaultConfiguration(viz::allocator& alloc);
  DefaultConfiguration(const DefaultConfiguration&) = delete;
  DefaultConfiguration& operator=(const DefaultConfiguration&) = delete;
  ~DefaultConfiguration() override;

  // A new reference to the process-wide configuration, created with the
  // defaults (in the authentication allocator) when there is none.
  static viz::smartptr_handle<DefaultConfiguration> getConfiguration();
  // Makes configuration (possibly empty) the process-wide one.
  static void setConfiguration(viz::smartptr_handle<DefaultConfiguration>& configuration);

  // Does nothing: no configuration file is read here.
  virtual void reconfigure();

  TicketCreation getZemLogonCreation() const { return m_ZemLogonTicketCreation.load(); }
  void setZemLogonCreation(TicketCreation value) { m_ZemLogonTicketCreation.store(value); }
  const viz::string& getZemLogonTrustStoreName() const { return m_ZemLogonTrustStoreName; }
  void setZemLogonTrustStoreName(const viz::string& name) { m_ZemLogonTrustStoreName.assign(name); }
  bool getZemLogonDoesTrace() const { return m_ZemLogonDoesTrace.load(); }
  void setZemLogonDoesTrace(bool value) { m_ZemLogonDoesTrace.store(value); }
  bool getZemLogonEnabledForNewUsers() const { return m_ZemLogonEnabledForNewUsers.load(); }
  void setZemLogonEnabledForNewUsers(bool value) { m_ZemLogonEnabledForNewUsers.store(value); }
  // Minutes.
  std::uint32_t getCookieValidityTime() const { return m_CookieValidityTime.load(); }
  void setCookieValidityTime(std::uint32_t minutes) { m_CookieValidityTime.store(minutes); }
  bool getUseSessionCookieForKerberos() const { return m_UseSessionCookieForKerberos.load(); }
  void setUseSessionCookieForKerberos(bool value) { m_UseSessionCookieForKerberos.store(value); }
  std::uint32_t getLastSuccessfulConnectUpdateInterval() const {
    return m_LastSuccessfulConnectUpdateInterval.load();
  }
  void setLastSuccessfulConnectUpdateInterval(std::uint32_t value) {
    m_LastSuccessfulConnectUpdateInterval.store(value);
  }

 private:
  std::atomic<TicketCreation> m_ZemLogonTicketCreation;
  viz::string m_ZemLogonTrustStoreName;
  std::atomic<bool> m_ZemLogonDoesTrace;
  std::atomic<bool> m_ZemLogonEnabledForNewUsers;
  std::atomic<std::uint32_t> m_CookieValidityTime;
  std::atomic<bool> m_UseSessionCookieForKerberos;
  std::atomic<std::uint32_t> m_LastSuccessfulConnectUpdateInterval;
};

}  // namespace Authentication
