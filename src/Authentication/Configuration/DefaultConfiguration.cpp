/*
 * Keeps one shared configuration object in a static handle guarded by a static mutex.
 * getConfiguration fills an empty slot with defaults and returns a new reference; setConfiguration
 * exchanges the slot's content. The mutex covers the slot alone: callers read and change settings
 * through their own references without holding it.
 */
#include "Authentication/Configuration/DefaultConfiguration.hpp"

#include "Authentication/Common/Allocator.hpp"
#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/Mutex.hpp"

namespace Authentication {

namespace {

using ConfigurationHandle = viz::smartptr_handle<DefaultConfiguration>;

Synchronization::Mutex& configurationMutex() {
  static Synchronization::Mutex mutex("Authentication/Configuration/DefaultConfiguration",
                                      viz::TC_OTHER);
  return mutex;
}

// Function-local, so it exists before the first use whatever the order of
// static construction.
ConfigurationHandle& configurationSlot() {
  static ConfigurationHandle slot;
  return slot;
}

using MutexScope = Synchronization::LockedScope<Synchronization::Mutex, true>;

}  // namespace

const char* const DefaultConfiguration::cZemLogonTicketCreation = "ZemLogonTicketCreation";
const char* const DefaultConfiguration::cZemLogonTrustStoreNameIniStr = "ZemLogonTicketTrustStore";
const char* const DefaultConfiguration::cZemLogonDoesTrace = "ZemLogonTicketTrace";
const char* const DefaultConfiguration::cZemLogonEnabledForNewUsers =
    "ZemLogonTicketEnabledForNewUsers";
const char* const DefaultConfiguration::cSessionCookieValidityTime = "session_cookie_validity_time";
const char* const DefaultConfiguration::cSessionCookieForKerberos = "session_cookie_for_kerberos";
const char* const DefaultConfiguration::cLastSuccessfulConnectUpdateInterval =
    "last_successful_connect_update_interval";

DefaultConfiguration::DefaultConfiguration(viz::allocator& alloc)
    : viz::allocated_refcounted(alloc),
      m_ZemLogonTicketCreation(Assertion),
      m_ZemLogonTrustStoreName(alloc),
      m_ZemLogonDoesTrace(false),
      m_ZemLogonEnabledForNewUsers(false),
      m_CookieValidityTime(180),
      m_UseSessionCookieForKerberos(true),
      m_LastSuccessfulConnectUpdateInterval(5) {}

DefaultConfiguration::~DefaultConfiguration() {}

void DefaultConfiguration::reconfigure() {}

viz::smartptr_handle<DefaultConfiguration> DefaultConfiguration::getConfiguration() {
  // Fetched before the lock is taken, so a first-use creation of the allocator does not run under
  // the configuration mutex.
  viz::allocator& alloc = Authentication::getAllocator();
  MutexScope scope(configurationMutex());
  ConfigurationHandle& slot = configurationSlot();
  // Check and creation share one lock scope, so two threads arriving first cannot each make an
  // object.
  if (!slot.is_valid()) new (slot, alloc, sizeof(DefaultConfiguration)) DefaultConfiguration(alloc);
  // The reference is taken while the lock is held, so a concurrent setConfiguration cannot release
  // the object before the caller has its share.
  return slot.copy();
}

void DefaultConfiguration::setConfiguration(
    viz::smartptr_handle<DefaultConfiguration>& configuration) {
  // The old object may be released here, outside any other lock.
  ConfigurationHandle old;
  {
    MutexScope scope(configurationMutex());
    ConfigurationHandle& slot = configurationSlot();
    // Also covers an empty handle meeting an empty slot: both pointers are null and nothing
    // changes.
    if (slot.get() == configuration.get()) return;
    // old was empty, so the slot is empty after the swap. The displaced reference is dropped when
    // old is destroyed, after scope has unlocked the mutex.
    old.swap(slot);
    slot = configuration;
  }
}

}  // namespace Authentication
