/*
 * Builds one GSS manager per process on first use and routes name, context, credential and
 * mechanism requests to the provider it holds. getInstance takes a lock-free path once the pointer
 * is published and goes through the creation mutex before that. The constructor asks for the
 * provider once, so each factory tests it first, and those that gate then compare the requested
 * OID with the assigned mechanisms. Status texts reach the provider through
 * getProviderForStatusTexts, which a thread-local flag cuts short while the constructor runs. The
 * host-name list has its own spin lock.
 */
#include "Authentication/GSS/Manager.hpp"

#include <atomic>
#include <utility>

#include "Authentication/Common/Allocator.hpp"
#include "Authentication/Common/TraceLine.hpp"
#include "Authentication/GSS/Context.hpp"
#include "Authentication/GSS/Credential.hpp"
#include "Authentication/GSS/Error.hpp"
#include "Authentication/GSS/Name.hpp"
#include "Authentication/GSS/Provider.hpp"
#include "BasisClient/Diagnose/TraceStream.hpp"
#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/Mutex.hpp"
#include "viz/base/allocator.hpp"

namespace Authentication {
namespace GSS {

namespace {

using MutexScope = Synchronization::LockedScope<Synchronization::Mutex, true>;
using SpinScope = Synchronization::LockedScope<Synchronization::impl::SpinLock, false>;

// Guards the creation of the manager. Made before the holder below, so it
// is destroyed after it at process exit.
Synchronization::Mutex& mutexInitGSSManager() {
  static Synchronization::Mutex mutex("Authentication/GSS/Manager", viz::TC_OTHER);
  return mutex;
}

// The one lasting reference to the manager; released at process exit.
struct ManagerHolder {
  ~ManagerHolder();
  viz::smart_ptr<Manager> s_Manager;
};

// Published once the manager is complete; read without a lock.
std::atomic<Manager*> s_pPublished{nullptr};

// Per thread, so that a status text asked for by the creating thread is refused while other
// threads still go through getInstance and wait for the mutex.
thread_local bool t_CreatingManager = false;

ManagerHolder& managerHolder() {
  static ManagerHolder holder;
  return holder;
}

ManagerHolder::~ManagerHolder() {
  // Cleared before the reference is dropped, so the lock-free path of getInstance stops handing
  // out the pointer before the manager can be destroyed.
  s_pPublished.store(nullptr, std::memory_order_release);
  s_Manager.reset();
}

void traceHostnames(const char* function, const char* listName, const HostnameListPtr& hosts,
                    const Manager* manager) {
  if (!TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_Interface)) return;
  Diagnose::TraceEntryExit scope(TRACE_AUTHENTICATION, Diagnose::Trace_Interface, function,
                                 __FILE__, __LINE__);
  Authentication::impl::authTrace(Diagnose::Trace_Interface, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "Arg this = " << static_cast<const void*>(manager);
  });
  Authentication::impl::authTrace(Diagnose::Trace_Interface, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "Arg " << listName << ".get() = " << static_cast<const void*>(hosts.get());
  });
  if (!hosts.is_valid()) return;
  Authentication::impl::authTrace(Diagnose::Trace_Interface, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "Arg " << listName << "->size() = " << static_cast<unsigned long>(hosts->size());
  });
  for (const viz::string& host : *hosts) {
    Authentication::impl::authTrace(Diagnose::Trace_Interface, __FILE__, __LINE__,
                    [&](Diagnose::TraceStream& ts) { ts << "Arg *it = " << host.c_str(); });
  }
}

}  // namespace

namespace impl {

viz::smart_ptr<Provider> getProviderForStatusTexts() {
  // Calling getInstance here would lock the creation mutex a second time on the thread that
  // already holds it.
  if (t_CreatingManager) return viz::smart_ptr<Provider>();
  return Manager::getInstance().getProvider();
}

}  // namespace impl

Manager& Manager::getInstance() {
  Manager* manager = s_pPublished.load(std::memory_order_acquire);
  if (manager != nullptr) return *manager;
  MutexScope scope(mutexInitGSSManager());
  ManagerHolder& holder = managerHolder();
  // Tested again under the mutex: two threads may both have seen a null pointer above, and the
  // second must find the first one's manager rather than build another.
  if (!holder.s_Manager.is_valid()) {
    viz::smart_ptr<Manager> created;
    new (created, Authentication::getAllocator()) Manager();
    // Stored only after construction, so if that throws the holder stays empty and the next call
    // tries again.
    holder.s_Manager = created;
    // Pairs with the acquire load at the top: a thread that sees the pointer also sees the
    // finished m_pProvider.
    s_pPublished.store(holder.s_Manager.get(), std::memory_order_release);
  }
  return *holder.s_Manager;
}

Manager::Manager() {
  Error gssError(Authentication::getAllocator());
  gssError.assign(nullptr, 0, 0);
  // Cleared by a destructor, so the flag also drops when createDefaultProvider throws. It stays
  // set through the error trace below, because creating lives to the end of the constructor.
  struct CreatingFlag {
    CreatingFlag() { t_CreatingManager = true; }
    ~CreatingFlag() { t_CreatingManager = false; }
  } creating;
  m_pProvider = Provider::createDefaultProvider(gssError);
  if (!m_pProvider.is_valid()) AUTH_TRACE_TEXT(Diagnose::Trace_Error, "Failed to initialize Kerberos!");
}

Manager::~Manager() {}

viz::smart_ptr<Provider> Manager::getProvider() { return m_pProvider; }

OidSetPtr Manager::getProvidedMechanisms(viz::allocator& alloc) {
  if (!m_pProvider.is_valid()) return OidSetPtr();
  OidSetPtr mechs = m_pProvider->getAssignedMechs();
  // The texts are built only at full debug, although the lines themselves carry the debug level;
  // the returned set is the same either way.
  if (mechs.is_valid() && TRACE_AUTHENTICATION.getActiveLevel() >= Diagnose::Trace_FullDebug) {
    for (const Oid& oid : *mechs) {
      viz::string text(alloc);
      oid.toString(text);
      Authentication::impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
        ts << "getMechs: provided mechanism=" << text.c_str();
      });
    }
  }
  return mechs;
}

// Needs a provider, so callers test m_pProvider first. An empty OID or a missing mechanism set
// gives false, since containedIn finds no match.
bool Manager::isProvided(const Oid& mechanism) {
  const Oid copy(mechanism);
  return copy.containedIn(m_pProvider->getAssignedMechs());
}

viz::smart_ptr<Name> Manager::createNameFromServicePrincipalName(const viz::string& spn,
                                                                 const Oid& type,
                                                                 const Oid& mechanism,
                                                                 Error& gssError) {
  if (!m_pProvider.is_valid() || !isProvided(mechanism)) return viz::smart_ptr<Name>();
  return m_pProvider->createNameFromServicePrincipalName(spn, type, mechanism, gssError);
}

viz::smart_ptr<Context> Manager::createInitiatorContext(viz::smart_ptr<Name> targetName,
                                                        const Oid& mechanism, int lifetime,
                                                        Error& gssError) {
  if (!m_pProvider.is_valid() || !isProvided(mechanism)) return viz::smart_ptr<Context>();
  return m_pProvider->createInitiatorContext(targetName, mechanism, lifetime, gssError);
}

viz::smart_ptr<Context> Manager::createAcceptorContext(viz::smart_ptr<Credential> pCredential,
                                                       const Oid& mechanism, Error& gssError) {
  if (!m_pProvider.is_valid()) return viz::smart_ptr<Context>();
  return m_pProvider->createAcceptorContext(pCredential, mechanism, gssError);
}

viz::smart_ptr<Credential> Manager::createCredential(viz::smart_ptr<Name> targetName,
                                                     int lifetime, OidSetPtr pMechOidSet,
                                                     const OM_uint32& usage, Error& gssError) {
  if (!m_pProvider.is_valid()) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Debug, "no provider!");
    return viz::smart_ptr<Credential>();
  }
  if (!pMechOidSet.is_valid()) return viz::smart_ptr<Credential>();
  const OidSetPtr provided = m_pProvider->getAssignedMechs();
  // With a set of A and B where just B is provided, A is passed over and B triggers the call with
  // both; returning from the loop keeps it to one call.
  for (const Oid& oid : *pMechOidSet) {
    if (oid.containedIn(provided)) {
      return m_pProvider->createCredential(targetName, lifetime, pMechOidSet, usage, gssError);
    }
  }
  return viz::smart_ptr<Credential>();
}

void Manager::getNameAndTypeFromCanonicalHostname(OidSetPtr pMechOidSet, OM_uint32 usage,
                                                  Error& gssError,
                                                  viz::string& servicePrincipalName,
                                                  viz::smart_ptr<Oid>& nameType) {
  // Cleared before the first return, so a caller does not read values left from an earlier lookup.
  servicePrincipalName.clear();
  nameType.reset();
  if (!m_pProvider.is_valid()) return;
  if (pMechOidSet.is_valid()) {
    const OidSetPtr provided = m_pProvider->getAssignedMechs();
    // Every served OID asks again; below full debug the later calls are
    // answered from the provider's cache.
    for (const Oid& oid : *pMechOidSet) {
      if (!oid.containedIn(provided)) continue;
      m_pProvider->getNameAndTypeFromCanonicalHostname(pMechOidSet, usage, gssError,
                                                       servicePrincipalName, nameType);
    }
  }
  // Also reached when no OID matched, and then shows an empty name; the type is reported just as 1
  // for present and 0 for absent.
  Authentication::impl::authTrace(Diagnose::Trace_Info, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "Kerberos: Using Service Principal Name " << servicePrincipalName.c_str()
       << " with name type: " << (nameType.is_valid() ? 1 : 0);
  });
}

void Manager::setHostnames(HostnameListPtr hosts) {
  // Traced before the moves below, which may take the list out of hosts.
  traceHostnames("Manager::setHostnames", "hosts", hosts, this);
  HostnameListPtr previous;
  {
    SpinScope scope(m_HostnamesLock);
    previous = std::move(m_pHostnames);
    m_pHostnames = std::move(hosts);
  }
  // The previous list is released here, outside the lock; a reader that
  // copied it keeps it alive.
}

HostnameListPtr Manager::getHostnames() {
  HostnameListPtr hosts;
  {
    SpinScope scope(m_HostnamesLock);
    // The copy takes its own reference under the lock, so setHostnames cannot release the list
    // while it is being picked up.
    hosts = m_pHostnames;
  }
  traceHostnames("Manager::getHostnames", "m_pHostnames", hosts, this);
  return hosts;
}

}  // namespace GSS
}  // namespace Authentication
