/*
 * Opens a GSS-API library at run time, fills a table with its entry points and settles which
 * mechanisms to serve. Construction loads the library, asks it for its mechanisms and fixes the
 * assigned set; a step that fails leaves its status in the Error, from which createProvider makes
 * a missing pointer. The factories share one helper that applies the same rule to names,
 * credentials and contexts. The principal lookup is built on these factories and keeps its results
 * in a cache behind a read-write lock. The entry point table belongs to the provider and is lent
 * out by getCallInterface.
 */
#include "Authentication/GSS/ProviderGSSAPI.hpp"

#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "Authentication/Common/Allocator.hpp"
#include "Authentication/Common/TraceLine.hpp"
#include "Authentication/GSS/Context.hpp"
#include "Authentication/GSS/Credential.hpp"
#include "Authentication/GSS/Error.hpp"
#include "Authentication/GSS/GSS_API.hpp"
#include "Authentication/GSS/Manager.hpp"
#include "Authentication/GSS/Name.hpp"
#include "BasisClient/Synchronization/ReadWriteLock.hpp"
#include "BasisClient/System/Environment.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/new.hpp"

namespace Authentication {
namespace GSS {

namespace {

const char* const kKerberos5 = "1.2.840.113554.1.2.2";
const char* const kSpnego = "1.3.6.1.5.5.2";

// Fixed on purpose: no setting may make the client load another library.
// The first two are where other systems keep the library; the third is the
// library in the multiarch directory this build was configured for.
const char* const kBuiltinPaths[] = {
    "/usr/lib64/libgssapi_krb5.so",
    "/lib64/libgssapi_krb5.so.2",
    TROBIX_GSSAPI_LIBRARY_PATH,
};

// The largest set handed back to the library for release; a larger count
// is taken as a sign that the set is not what it seems.
constexpr std::size_t kMaxReleasedSetCount = 100;

struct PathList {
  const char* const* paths;
  std::size_t count;
};
const PathList kBuiltinPathList = {kBuiltinPaths, sizeof kBuiltinPaths / sizeof kBuiltinPaths[0]};
PathList s_TestPathList = {nullptr, 0};
// The list createDefaultProvider walks. The release store in setLibraryPaths pairs with the
// acquire load there, so a thread that sees the test list also sees its paths and count.
std::atomic<const PathList*> s_pPathList{&kBuiltinPathList};

// Major status 0 means success throughout this code, so clearing makes a later getMajor() test
// speak of the next operation alone.
void clearError(Error& gssError) { gssError.assign(nullptr, 0, 0); }

// Allocates T into a smart pointer of its interface; viz::bad_alloc gives a
// missing result. A status left in gssError drops the object.
template <class Interface, class T, class... Args>
viz::smart_ptr<Interface> makeObject(Error& gssError, Args&&... args) {
  viz::smart_ptr<Interface> object;
  try {
    // gssError comes first in the helper's parameters but goes last to T's constructor, after the
    // forwarded arguments.
    new (object, Authentication::getAllocator()) T(std::forward<Args>(args)..., gssError);
  } catch (const viz::bad_alloc&) {
    return viz::smart_ptr<Interface>();
  }
  // A constructor has no result to return, so its status is the sign of failure, and a half-built
  // object never reaches the caller.
  if (gssError.getMajor() != 0) object.reset();
  return object;
}

const char* const kHostBasedServiceName = "1.2.840.113554.1.2.1.4";
const char* const kPrincipalPrefix = "zyr@";

// Releases the exclusive side of the lock when the lookup leaves.
struct ExclusiveScope {
  explicit ExclusiveScope(Synchronization::ReadWriteLock& lock) : m_Lock(lock) {
    m_Lock.lockExclusive();
  }
  // Destructors are noexcept by default, and an exception from unlockExclusive would then end the
  // process; noexcept(false) lets it pass to the caller.
  ~ExclusiveScope() noexcept(false) { m_Lock.unlockExclusive(); }
  Synchronization::ReadWriteLock& m_Lock;
};

void traceEnvironment(const char* name) {
  const char* value = System::Environment::getenv(name, nullptr);
  Authentication::impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "Kerberos: Current value of " << name << ": " << (value != nullptr ? value : "unset");
  });
}

// One mechanism in common is enough. A missing set on either side gives false, the provided one
// through containedIn.
bool servesAny(const OidSetPtr& set, const OidSetPtr& provided) {
  if (!set.is_valid()) return false;
  for (const Oid& oid : *set) {
    if (oid.containedIn(provided)) return true;
  }
  return false;
}

}  // namespace

void ProviderTestSeam::setLibraryPaths(const char* const* paths, std::size_t count) {
  if (paths == nullptr) {
    s_pPathList.store(&kBuiltinPathList, std::memory_order_release);
    return;
  }
  // The fields are filled before the pointer is published. The array itself is not copied, only
  // pointed to, and count is ignored when paths is null.
  s_TestPathList.paths = paths;
  s_TestPathList.count = count;
  s_pPathList.store(&s_TestPathList, std::memory_order_release);
}

std::size_t ProviderTestSeam::getBuiltinLibraryPaths(const char* const** paths) {
  *paths = kBuiltinPathList.paths;
  return kBuiltinPathList.count;
}

// Tries the paths in order and takes the first library that loads and implements Kerberos 5. If
// the first file does not exist, the dlopen text left in gssError is wiped before the second path
// is tried, so after a total failure the caller sees the last path's reason only.
viz::smart_ptr<Provider> Provider::createDefaultProvider(Error& gssError) {
  const Oid kerberos5(kKerberos5, Authentication::getAllocator());
  const PathList* list = s_pPathList.load(std::memory_order_acquire);
  viz::smart_ptr<Provider> provider;
  for (std::size_t i = 0; i < list->count; ++i) {
    // Each attempt starts clean; a failure of the last one stays for the caller.
    clearError(gssError);
    provider = createProvider(list->paths[i], &kerberos5, gssError);
    if (provider.is_valid()) {
      // construct ends by recording the mechanism beside a zero status; the caller gets a fully
      // cleared Error instead.
      clearError(gssError);
      return provider;
    }
  }
  return provider;
}

// Builds a provider and checks it twice: the major status must be 0 and the set of assigned
// mechanisms must not be empty. The object is dropped if either check fails, which also unloads
// its library.
viz::smart_ptr<Provider> Provider::createProvider(const char* pName, const Oid* pMechanism,
                                                  Error& gssError) {
  clearError(gssError);
  viz::smart_ptr<Provider> provider;
  try {
    // An OID without elements counts as no restriction, the same as a null pointer, and the
    // provider then serves whatever the library implements.
    if (pMechanism != nullptr && pMechanism->getOidDesc().length != 0) {
      new (provider, Authentication::getAllocator()) ProviderGSSAPI(pName, pMechanism, gssError);
    } else {
      new (provider, Authentication::getAllocator()) ProviderGSSAPI(pName, gssError);
    }
  } catch (const viz::bad_alloc&) {
    // The status may still be 0 here, so a caller has to test the returned pointer and not the
    // Error.
    return viz::smart_ptr<Provider>();
  }
  if (gssError.getMajor() != 0) {
    provider.reset();
    gssError.trace(Diagnose::Trace_Error, "Kerberos: Error during initialization of GSS; ",
                   __FILE__, __LINE__);
    return provider;
  }
  OidSetPtr mechs = provider->getAssignedMechs();
  if (!mechs.is_valid() || mechs->empty()) {
    gssError.assign(nullptr, GSS_S_FAILURE, 0);
    provider.reset();
  }
  return provider;
}

// The names found by the principal lookup, one per usage and mechanism set:
// a process that both connects and accepts must never hand its user's
// principal out as the service principal, or the reverse.
struct ProviderGSSAPI::PrincipalCache {
  struct Entry {
    OM_uint32 usage;
    viz::string mechanisms;  // the set's dotted texts, each followed by " "
    viz::smart_ptr<Name> name;
    Entry(OM_uint32 u, const viz::string& m, viz::allocator& alloc)
        : usage(u), mechanisms(m, alloc), name() {}
  };
  explicit PrincipalCache(viz::allocator& alloc)
      : m_rwlock("Authentication/GSS/ProviderGSSAPI", viz::TC_OTHER), m_Entries(alloc) {}

  // Under m_rwlock (either side).
  viz::smart_ptr<Entry> find(OM_uint32 usage, const viz::string& mechanisms) const {
    for (const viz::smart_ptr<Entry>& e : m_Entries) {
      // The key keeps the order of the set, so the same two mechanisms in the opposite order have
      // an entry of their own.
      if (e->usage == usage && e->mechanisms == mechanisms) return e;
    }
    return viz::smart_ptr<Entry>();
  }

  Synchronization::ReadWriteLock m_rwlock;
  // Guarded by m_rwlock; entries are never removed, only their names
  // replaced under the exclusive side.
  viz::vector<viz::smart_ptr<Entry> > m_Entries;
};

ProviderGSSAPI::ProviderGSSAPI(const char* pName, Error& gssError)
    : m_pCallInterface(nullptr),
      m_UnloadLibraryOnRelease(true),
      m_LibraryHandle(nullptr),
      m_LibraryName(Authentication::getAllocator()),
      m_pPrincipalCache(nullptr) {
  construct(pName, nullptr, gssError);
}

ProviderGSSAPI::ProviderGSSAPI(const char* pName, const Oid* pMechanism, Error& gssError)
    : m_pCallInterface(nullptr),
      m_UnloadLibraryOnRelease(true),
      m_LibraryHandle(nullptr),
      m_LibraryName(Authentication::getAllocator()),
      m_pPrincipalCache(nullptr) {
  construct(pName, pMechanism, gssError);
}

// Loads the library and fixes the assigned mechanisms. Failure is told through gssError alone,
// with the library released and its name cleared. Without pMechanism the whole implemented set is
// served. With it the set is narrowed: for a library that has both, asking for Kerberos 5 gives
// SPNEGO, Kerberos 5, and asking for SPNEGO gives just SPNEGO.
void ProviderGSSAPI::construct(const char* pName, const Oid* pMechanism, Error& gssError) {
  {
    viz::allocator& alloc = Authentication::getAllocator();
    // The cache is made before anything can fail by status, so even a provider without a library
    // has one. Raw memory and placement new are undone by hand in the destructor, with an explicit
    // destructor call and deallocate.
    void* memory = alloc.allocate(sizeof(PrincipalCache));
    m_pPrincipalCache = new (memory) PrincipalCache(alloc);
  }
  // An empty name must not reach dlopen, which in glibc answers it with the running program itself
  // instead of a failure.
  if (pName == nullptr || *pName == '\0') {
    gssError.assign(pMechanism, GSS_S_FAILURE, 0);
    return;
  }
  m_LibraryName.assign(pName);
  if (!loadLibrary(pMechanism, gssError)) {
    // A library opened before an entry point was missing must not stay open.
    releaseLibrary();
    m_LibraryName.clear();
    return;
  }
  // This calls through the entry point table, so it has to come after loadLibrary has succeeded.
  OidSetPtr implemented = getImplementedMechs();
  if (pMechanism == nullptr) {
    if (implemented->empty()) {
      releaseLibrary();
      m_LibraryName.clear();
      gssError.assign(nullptr, GSS_S_FAILURE, 0);
      return;
    }
    m_pAssignedMechs = implemented;
    clearError(gssError);
    return;
  }
  // A library that loads but lacks the wanted mechanism counts as a failure, which makes
  // createDefaultProvider go on to the next path.
  if (implemented->empty() || !pMechanism->containedIn(implemented)) {
    releaseLibrary();
    m_LibraryName.clear();
    gssError.assign(pMechanism, GSS_S_FAILURE, 0);
    return;
  }
  viz::allocator& alloc = Authentication::getAllocator();
  OidSetPtr assigned;
  new (assigned, alloc) viz::vector<Oid>(alloc);
  const Oid spnego(kSpnego, alloc);
  // The order is the preference order, so SPNEGO goes in first. The equality test keeps it from
  // being listed twice when it is itself the mechanism asked for.
  if (!pMechanism->equals(spnego) && spnego.containedIn(implemented)) assigned->push_back(spnego);
  assigned->push_back(*pMechanism);
  m_pAssignedMechs = assigned;
  gssError.assign(pMechanism, 0, 0);
}

ProviderGSSAPI::~ProviderGSSAPI() {
  // After a failed construct both pointers are already null, so nothing is released a second time.
  if (m_LibraryHandle != nullptr || m_pCallInterface != nullptr) releaseLibrary();
  if (m_pPrincipalCache != nullptr) {
    viz::allocator& alloc = Authentication::getAllocator();
    try {
      m_pPrincipalCache->~PrincipalCache();
    } catch (...) {
      // Only a lock still held raises here, which no caller can leave.
    }
    alloc.deallocate(m_pPrincipalCache);
  }
}

// Opens the library unless a handle is already present, then fills a new entry point table. On
// false the handle and the table may both still be set, and the caller must call releaseLibrary.
// The unload flag is true only when this call did the opening, so that a handle from elsewhere is
// not closed.
bool ProviderGSSAPI::loadLibrary(const Oid* pMechanism, Error& gssError) {
  m_UnloadLibraryOnRelease = false;
  if (m_LibraryHandle == nullptr) {
    m_UnloadLibraryOnRelease = true;
    // RTLD_NOW resolves the library's undefined symbols at once, so a broken dependency shows up
    // here, where the next path can still be tried, and not in the middle of a later call.
    m_LibraryHandle = dlopen(m_LibraryName.c_str(), RTLD_NOW);
    if (m_LibraryHandle == nullptr) {
      // dlerror may return null, hence the fixed fallback text.
      const char* text = dlerror();
      gssError.assign(nullptr, text != nullptr ? text : "dlopen failed");
      return false;
    }
  }
  viz::allocator& alloc = Authentication::getAllocator();
  void* table = alloc.allocateNoThrow(sizeof(GSS_API));
  if (table == nullptr) {
    gssError.assign(pMechanism, GSS_S_FAILURE, 0);
    return false;
  }
  // Slots not yet resolved read as null, so a table abandoned halfway holds no stray function
  // pointers.
  std::memset(table, 0, sizeof(GSS_API));
  m_pCallInterface = static_cast<GSS_API*>(table);
  GSS_API& api = *m_pCallInterface;

  // Resolved in this order; the first one missing ends the load.
  struct Entry {
    const char* name;
    // The address of a function pointer inside the table, untyped because each entry point has its
    // own signature.
    void* slot;
  };
  const Entry required[] = {
      {"gss_indicate_mechs", &api.gss_indicate_mechs},
      {"gss_release_oid_set", &api.gss_release_oid_set},
      {"gss_import_name", &api.gss_import_name},
      {"gss_export_name", &api.gss_export_name},
      {"gss_release_name", &api.gss_release_name},
      {"gss_canonicalize_name", &api.gss_canonicalize_name},
      {"gss_acquire_cred", &api.gss_acquire_cred},
      {"gss_release_cred", &api.gss_release_cred},
      {"gss_inquire_cred", &api.gss_inquire_cred},
      {"gss_display_name", &api.gss_display_name},
      {"gss_release_buffer", &api.gss_release_buffer},
      {"gss_delete_sec_context", &api.gss_delete_sec_context},
      {"gss_init_sec_context", &api.gss_init_sec_context},
      {"gss_accept_sec_context", &api.gss_accept_sec_context},
      {"gss_inquire_context", &api.gss_inquire_context},
      {"gss_wrap", &api.gss_wrap},
      {"gss_unwrap", &api.gss_unwrap},
      {"gss_get_mic", &api.gss_get_mic},
      {"gss_verify_mic", &api.gss_verify_mic},
      {"gss_display_status", &api.gss_display_status},
  };
  for (const Entry& e : required) {
    // Discards any error text left by an earlier dl call before the next symbol is looked up.
    dlerror();
    void* symbol = dlsym(m_LibraryHandle, e.name);
    if (symbol == nullptr) {
      // Gives, for example, "Missing entry point gss_wrap in /lib64/libgssapi_krb5.so.2", which
      // names both the symbol and the path that was tried.
      viz::string text("Missing entry point ", alloc);
      text.append(e.name);
      text.append(" in ");
      text.append(m_LibraryName);
      gssError.assign(pMechanism, text.c_str());
      return false;
    }
    // Copies the bits because a cast from an object pointer to a function pointer is only
    // conditionally supported in C++, and the slot's real type is not known here.
    std::memcpy(e.slot, &symbol, sizeof symbol);
  }
  // Nothing calls gss_release_oid, so a library without it is still usable.
  void* releaseOid = dlsym(m_LibraryHandle, "gss_release_oid");
  // A missing symbol stores null here and does not fail the load; code that starts using this slot
  // has to test it first.
  std::memcpy(&api.gss_release_oid, &releaseOid, sizeof releaseOid);
  return true;
}

// Closes the library and frees the table together, since the table's pointers lead into the
// library's code. Both members are set to null once released, so a repeated call does nothing. The
// result is true in every case and carries no information.
bool ProviderGSSAPI::releaseLibrary() {
  if (m_LibraryHandle != nullptr && m_UnloadLibraryOnRelease) {
    dlclose(m_LibraryHandle);
    m_LibraryHandle = nullptr;
  }
  if (m_pCallInterface != nullptr) {
    Authentication::getAllocator().deallocate(m_pCallInterface);
    m_pCallInterface = nullptr;
  }
  return true;
}

// Asks the library which mechanisms it implements and returns them as OIDs of our own. No table or
// no set from the library gives an empty vector, which construct treats as a failure.
OidSetPtr ProviderGSSAPI::getImplementedMechs() {
  viz::allocator& alloc = Authentication::getAllocator();
  if (m_pCallInterface == nullptr) return Oid::createSet(alloc);
  OM_uint32 minor = 0;
  gss_OID_set set = GSS_C_NO_OID_SET;
  const OM_uint32 major = m_pCallInterface->gss_indicate_mechs(&minor, &set);
  // The copy is made before the release below because the library's descriptors and their bytes go
  // away with its set.
  OidSetPtr result = Oid::createSet(set, alloc);
  if (major == GSS_S_COMPLETE && set != GSS_C_NO_OID_SET && set->count >= 1 &&
      set->count <= kMaxReleasedSetCount) {
    m_pCallInterface->gss_release_oid_set(&minor, &set);
  }
  return result;
}

// After a successful construct the first line answers, so later calls merely read the member and
// need no lock. The rest asks the library again for a provider left without mechanisms, and keeps
// the answer if there is one.
OidSetPtr ProviderGSSAPI::getAssignedMechs() {
  if (m_pAssignedMechs.is_valid() && !m_pAssignedMechs->empty()) return m_pAssignedMechs;
  OidSetPtr implemented = getImplementedMechs();
  if (!implemented.is_valid() || implemented->empty()) return m_pAssignedMechs;
  m_pAssignedMechs = implemented;
  return m_pAssignedMechs;
}

// Collects the library's messages for one status. gss_display_status hands them out one per call
// and keeps its place in context, which is nonzero as long as more remain; two messages "A" and
// "B" give "A, B". The mechanism is first looked up among the assigned ones, and the entry's own
// descriptor is passed to the library.
void ProviderGSSAPI::displayStatus(const Oid* mechanism, std::uint32_t status_code,
                                   int statusType, viz::string& out) {
  if (!m_pAssignedMechs.is_valid() || m_pCallInterface == nullptr) return;
  for (const Oid& entry : *m_pAssignedMechs) {
    if (!entry.equals(*mechanism)) continue;
    // Cleared only after a match, which is how the caller's text survives for a mechanism that is
    // not served.
    out.clear();
    OM_uint32 context = 0;
    do {
      OM_uint32 minor = 0;
      gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
      const OM_uint32 major = m_pCallInterface->gss_display_status(
          &minor, status_code, statusType, entry.getOidDescPtr(), &context, &text);
      // An error ends the loop, since context can no longer be relied on to reach 0. Messages
      // collected so far are kept.
      if (major != GSS_S_COMPLETE) {
        m_pCallInterface->gss_release_buffer(&minor, &text);
        break;
      }
      if (out.size() != 0) out.append(", ");
      // The library's own text for the failure status says nothing; ours is
      // what callers have always seen.
      if (statusType == GSS_C_GSS_CODE && status_code == GSS_S_FAILURE) {
        out.append("unspecified");
      } else if (text.value != nullptr) {
        // A GSS buffer need not end with a null character, so its length is passed along.
        out.append(static_cast<const char*>(text.value), text.length);
      }
      m_pCallInterface->gss_release_buffer(&minor, &text);
    } while (context != 0);
  }
}

void ProviderGSSAPI::getDisplayStatusMinor(const Oid* mechanism, std::uint32_t status_code,
                                           viz::string& minorString) {
  displayStatus(mechanism, status_code, GSS_C_MECH_CODE, minorString);
}

void ProviderGSSAPI::getDisplayStatusMajor(const Oid* mechanism, std::uint32_t status_code,
                                           viz::string& majorString) {
  displayStatus(mechanism, status_code, GSS_C_GSS_CODE, majorString);
}

// Resolves host to its canonical name through IPv4 lookup. False means the lookup itself failed,
// and cname is then untouched. A lookup that succeeds without a canonical name still returns true,
// with the host name in upper case as the substitute.
bool ProviderGSSAPI::getCanonicalHostname(const viz::string& host, viz::string& cname,
                                          viz::allocator& alloc) {
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0) return false;
  const char* canonical = nullptr;
  for (const addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
    // Normally just the first entry carries the name; the loop accepts it from wherever it stands,
    // and the last one found wins.
    if (entry->ai_canonname != nullptr) canonical = entry->ai_canonname;
  }
  // The string operations can throw, and canonical points into result. The list must therefore
  // outlive the assignment and still be freed on both ways out.
  try {
    if (canonical != nullptr) {
      Authentication::impl::authTrace(Diagnose::Trace_Info, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
        ts << "Kerberos: Retrieved canonical name " << canonical << " for host " << host.c_str();
      });
      cname.assign(canonical);
    } else {
      viz::string upper(host, alloc);
      // Changes ASCII letters alone, independent of the locale: db-1a becomes DB-1A.
      for (std::size_t i = 0; i < upper.size(); ++i) {
        if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
      }
      Authentication::impl::authTrace(Diagnose::Trace_Warning, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
        ts << "Kerberos: Could not retrieve canonical name for host " << host.c_str();
      });
      cname.assign(upper);
    }
  } catch (...) {
    freeaddrinfo(result);
    throw;
  }
  freeaddrinfo(result);
  return true;
}

// Looks for a service principal that has a key, by trying to acquire a credential for each
// distinct canonical host name. The search goes on after a hit just to report further matches. A
// later host may thus leave its failure in gssError although a credential was found, so callers go
// by the returned pointer.
viz::smart_ptr<Credential> ProviderGSSAPI::findServiceCredential(const OidSetPtr& pMechanismSet,
                                                                 OM_uint32 usage,
                                                                 Error& gssError) {
  viz::allocator& alloc = Authentication::getAllocator();
  viz::smart_ptr<Credential> chosen;
  HostnameListPtr hosts = Manager::getInstance().getHostnames();
  if (!hosts.is_valid() || hosts->empty()) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Warning, "Kerberos: No hostnames!");
    return chosen;
  }
  const Oid kerberos5(kKerberos5, alloc);
  const Oid hostBased(kHostBasedServiceName, alloc);
  viz::vector<viz::string> tried(alloc);
  for (const viz::string& host : *hosts) {
    viz::string cname(alloc);
    if (!getCanonicalHostname(host, cname, alloc)) continue;
    bool seen = false;
    // Aliases of one machine meet here: if db and db.example.com both resolve to db.example.com,
    // the second is skipped. Without this, one key would be reported as multiple valid entries.
    for (const viz::string& t : tried) seen = seen || t == cname;
    // Recorded before it is tried, so a failing name is tried only once.
    if (seen) continue;
    tried.push_back(cname);
    viz::string principal(kPrincipalPrefix, alloc);
    principal.append(cname);
    viz::smart_ptr<Name> name =
        createNameFromServicePrincipalName(principal, hostBased, kerberos5, gssError);
    if (!name.is_valid()) continue;
    viz::smart_ptr<Credential> credential =
        createCredential(name, -1, pMechanismSet, usage, gssError);
    if (!credential.is_valid()) {
      viz::string subject("Kerberos: Cannot get keytab entry for host: ", alloc);
      subject.append(cname);
      subject.append("; ");
      gssError.trace(Diagnose::Trace_Info, subject.c_str(), __FILE__, __LINE__);
      continue;
    }
    if (chosen.is_valid()) {
      // The earliest host in list order stays chosen.
      AUTH_TRACE_TEXT(Diagnose::Trace_Warning, "Kerberos: Multiple valid keytab entries!");
      continue;
    }
    chosen = credential;
  }
  return chosen;
}

// Finds the principal in two stages: the host search when accepting with Kerberos 5 or SPNEGO,
// then the library's default credential if that found nothing or did not apply. The name is read
// from the credential and not from the text that was tried, so both stages end the same way.
viz::smart_ptr<Name> ProviderGSSAPI::lookupPrincipal(const OidSetPtr& pMechanismSet,
                                                     OM_uint32 usage, Error& gssError) {
  viz::allocator& alloc = Authentication::getAllocator();
  viz::smart_ptr<Credential> chosen;
  const Oid kerberos5(kKerberos5, alloc);
  const Oid spnego(kSpnego, alloc);
  if (usage == GSS_C_ACCEPT &&
      (kerberos5.containedIn(pMechanismSet) || spnego.containedIn(pMechanismSet))) {
    chosen = findServiceCredential(pMechanismSet, usage, gssError);
  }
  if (!chosen.is_valid()) {
    viz::smart_ptr<Name> none;
    new (none, alloc) Name();
    // With no name the library gives the default credential of the usage.
    if (servesAny(pMechanismSet, getAssignedMechs())) {
      chosen = createCredential(none, -1, pMechanismSet, usage, gssError);
    }
    AUTH_TRACE_TEXT(Diagnose::Trace_Error, "Kerberos: Using empty Service Principal Name!");
    if (!chosen.is_valid()) return viz::smart_ptr<Name>();
  }
  viz::smart_ptr<Name> name = chosen->getName(gssError);
  if (!name.is_valid()) return name;
  viz::smart_ptr<Name> copy;
  // The credential is released on return. The caller, and through it the cache, gets a separate
  // Name object.
  new (copy, alloc) Name(*name);
  return copy;
}

void ProviderGSSAPI::getNameAndTypeFromCanonicalHostname(OidSetPtr pMechanismSet,
                                                         OM_uint32 usage, Error& gssError,
                                                         viz::string& servicePrincipalName,
                                                         viz::smart_ptr<Oid>& nameType) {
  // Both outputs are emptied before anything else, so every early return below leaves them in the
  // documented failure state.
  servicePrincipalName.clear();
  nameType.reset();
  if (!pMechanismSet.is_valid()) return;
  viz::allocator& alloc = Authentication::getAllocator();
  const bool fullDebug = TRACE_AUTHENTICATION.getActiveLevel() >= Diagnose::Trace_FullDebug;
  try {
    if (fullDebug) {
      traceEnvironment("KRB5_CONFIG");
      traceEnvironment("KRB5_KTNAME");
    }
    // The key lists the set in order: SPNEGO and Kerberos 5 give "1.3.6.1.5.5.2
    // 1.2.840.113554.1.2.2 ". The space after each text keeps neighbouring OIDs from running
    // together into a different one.
    viz::string key(alloc);
    for (const Oid& oid : *pMechanismSet) {
      viz::string text(alloc);
      oid.toASN1(text);
      key.append(text);
      key.append(" ");
    }
    PrincipalCache& cache = *m_pPrincipalCache;
    viz::smart_ptr<Name> found;
    // The usual path: a cached name is found under the shared side, so threads do not hold each
    // other up. The smart pointer is copied before the unlock, which keeps the name alive even if
    // another thread replaces it in the entry.
    if (!fullDebug) {
      cache.m_rwlock.lockShared();
      viz::smart_ptr<PrincipalCache::Entry> entry = cache.find(usage, key);
      if (entry.is_valid()) found = entry->name;
      cache.m_rwlock.unlockShared();
    }
    if (!found.is_valid()) {
      // The lock is held through the whole lookup, host resolution and library calls included.
      // Threads wanting the same principal wait for one result instead of each computing it, but
      // lookups for other keys wait as well.
      ExclusiveScope scope(cache.m_rwlock);
      viz::smart_ptr<PrincipalCache::Entry> entry = cache.find(usage, key);
      // At full debug every call computes afresh; otherwise another thread
      // may have filled the entry while this one waited.
      if (entry.is_valid() && fullDebug) entry->name.reset();
      if (entry.is_valid()) found = entry->name;
      if (!found.is_valid()) {
        found = lookupPrincipal(pMechanismSet, usage, gssError);
        // A failure is not cached: the entry is missing or has no name, and the next call looks
        // again. This lets a ticket or key that appears later be found without a restart.
        if (!found.is_valid()) return;
        if (!entry.is_valid()) {
          new (entry, alloc) PrincipalCache::Entry(usage, key, alloc);
          cache.m_Entries.push_back(entry);
        }
        // Set last, for new and existing entries alike. An entry seen without a name counts as not
        // found, so it is computed again.
        entry->name = found;
      }
    }
    // Runs after the lock is released; found holds its own reference to the name.
    found->toString(servicePrincipalName);
    found->getNameType(nameType);
  } catch (const viz::bad_alloc&) {
    // The first output may already be filled when memory runs out, so both are emptied and the
    // caller never sees a name without its type.
    servicePrincipalName.clear();
    nameType.reset();
  }
}

viz::smart_ptr<Name> ProviderGSSAPI::createNameFromServicePrincipalName(const viz::string& spn,
                                                                        const Oid& type,
                                                                        const Oid& mechanism,
                                                                        Error& gssError) {
  return makeObject<Name, NameGSSAPI>(gssError, spn.c_str(), type, mechanism);
}

viz::smart_ptr<Credential> ProviderGSSAPI::createCredential(viz::smart_ptr<Name> targetName,
                                                            int lifetime, OidSetPtr pMechOidSet,
                                                            const OM_uint32& usage,
                                                            Error& gssError) {
  return makeObject<Credential, CredentialGSSAPI>(gssError, targetName, lifetime, pMechOidSet,
                                                  usage);
}

viz::smart_ptr<Context> ProviderGSSAPI::createInitiatorContext(viz::smart_ptr<Name> pTargName,
                                                               const Oid& mechanism,
                                                               int lifetime, Error& gssError) {
  // The type of the first argument selects the constructor: a Name as here makes the initiating
  // side, a Credential as in createAcceptorContext the accepting side.
  return makeObject<Context, ContextGSSAPI>(gssError, pTargName, mechanism, lifetime);
}

viz::smart_ptr<Context> ProviderGSSAPI::createAcceptorContext(
    viz::smart_ptr<Credential> pCredential, const Oid& mechanism, Error& gssError) {
  return makeObject<Context, ContextGSSAPI>(gssError, pCredential, mechanism);
}

}  // namespace GSS
}  // namespace Authentication

namespace Authentication {
namespace GSS {
namespace impl {

// Lends out the entry point table of the manager's provider, or null when there is no provider.
// The local reference ends on return, and the provider frees the table when it goes, so the
// pointer is good only while the manager keeps that provider.
GSS_API* getCallInterface() {
  viz::smart_ptr<Provider> provider = Manager::getInstance().getProvider();
  if (!provider.is_valid()) return nullptr;
  // The manager's provider is always a ProviderGSSAPI.
  return static_cast<ProviderGSSAPI*>(provider.get())->getCallInterface();
}

}  // namespace impl
}  // namespace GSS
}  // namespace Authentication
