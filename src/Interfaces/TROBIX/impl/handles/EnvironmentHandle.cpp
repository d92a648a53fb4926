// TROBIX_Environment: the caller's entry object, and the record of its
// connection handles.

#include <mutex>

#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"
#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"

#ifndef TROBIX_LIBRARY_VERSION
// Used when the build defines no value. Both macros must be string literals, because
// getLibraryVersion() joins them with its own text at compile time.
#define TROBIX_LIBRARY_VERSION "0.0.0"
#endif
#ifndef TROBIX_LIBRARY_BUILD
#define TROBIX_LIBRARY_BUILD "0"
#endif

namespace TROBIX {
namespace {


// One profile per runtime environment list for the whole process; made on
// first request and kept until the process ends, and bound to `bound`
// (an environment's profile handle) under the same lock: threads that ask
// at once for the first time would otherwise write the handle together.
void bindProcessProfile(Runtime& runtime, Profile*& bound) {
  // A node of a singly linked list, keyed by the address of a runtime's environment list. Nodes
  // are put in front and not freed.
  struct Entry {
    Runtime::EnvironmentList* environments;
    Profile* profile;
    Entry* next;
  };
  // Guards the list as well as the write to `bound`, so search, creation and binding form one step
  // for other threads.
  static std::mutex lock;
  static Entry* entries = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  Profile* profile = nullptr;
  for (Entry* e = entries; e != nullptr && profile == nullptr; e = e->next) {
    if (e->environments == &runtime.m_environmentlist) profile = e->profile;
  }
  if (profile == nullptr) {
    profile = new Profile(&runtime.m_environmentlist);
    entries = new Entry{&runtime.m_environmentlist, profile, entries};
  }
  // A repeated request finds the same profile and skips the write, so a handle already in use is
  // not written again.
  if (bound != profile) bound = profile;
}

TROBIX_VersionIdRange supportedBdxVersions[1] = {{0, 0, 0}};

// A connection handle over a new connection from `allocator`, listed in
// the environment; null (nothing left behind) when it cannot be made. Only
// a connection from the environment's own allocator points back at its
// handle (`pointBack`).
TROBIX_Connection* newConnection(TROBIX_EnvironmentItemStorage& storage, viz::allocator& allocator,
                                 bool pointBack) noexcept {
  // Works in steps that can be undone: connection, handle, check, and listing last, so a failure
  // has nothing to take out of the list.
  Environment& environment = *storage.m_item;
  Connection* connection = environment.getConnection(allocator);
  if (connection == nullptr) return nullptr;
  TROBIX_Connection* handle = nullptr;
  try {
    handle = newFrom<TROBIX_Connection>(allocator, connection);
  } catch (viz::exception& e) {
    e.mark_processed();
  } catch (...) {
  }
  // Two failures meet here: the constructor threw and `handle` is still null, or it returned
  // without a record. The handle goes before the connection it was built over.
  if (handle == nullptr || HandleAccess::storage(handle) == nullptr) {
    deleteFrom(allocator, handle);
    environment.releaseConnection(connection);
    return nullptr;
  }
  if (pointBack) connection->setTROBIXConnection(handle);
  storage.m_connectionlist.append(connection);
  return handle;
}

}  // namespace

TROBIX_EnvironmentItemStorage::TROBIX_EnvironmentItemStorage(Environment* environment)
    : m_item(environment), m_connectionlist(&environment->runtime, newListMutex(environment->runtime)) {}

TROBIX_EnvironmentItemStorage::~TROBIX_EnvironmentItemStorage() {
  // The mutex made in the constructor is destroyed here and not by the list. The runtime is
  // reached through m_item, so the environment must still exist at this point.
  destroyListMutex(m_item->runtime, m_connectionlist.getLock());
}

// Empties the list one connection at a time and returns once it finds none. The lock covers
// choosing and unlisting, so two threads cannot pick the same connection; the release itself runs
// after unlock().
void TROBIX_EnvironmentItemStorage::releaseAllConnections() {
  if (m_item == nullptr) return;
  for (;;) {
    Connection* connection = nullptr;
    m_connectionlist.lock();
    // The walk visits every entry, but the null check keeps the first.
    m_connectionlist.forEachLocked([&connection](Connection& c) {
      if (connection == nullptr) connection = &c;
    });
    if (connection != nullptr) m_connectionlist.remove(connection);
    m_connectionlist.unlock();
    if (connection == nullptr) return;
    TROBIX_ConnectionItemStorage* storage = connection->getHandleStorage();
    if (storage != nullptr) {
      // m_self is read before releaseStorage, since the record that holds it is gone afterwards.
      TROBIX_Connection* handle = static_cast<TROBIX_ConnectionItemStorageForConnection*>(storage)->m_self;
      // The handle's memory stays; with its record gone it answers as a
      // handle without a connection.
      HandleAccess::releaseStorage(handle);
      connection->setHandleStorage(nullptr);
    }
    connection->setTROBIXConnection(nullptr);
    m_item->releaseConnection(connection);
  }
}

TROBIX_Environment::TROBIX_Environment(Runtime* runtime)
    : TROBIX_Environment(runtime->global_allocator(), runtime) {}

TROBIX_Environment::TROBIX_Environment(viz::allocator& allocator, Runtime* runtime) : m_eitem(nullptr) {
  Environment* environment = newFrom<Environment>(allocator, runtime);
  try {
    m_eitem = newFrom<TROBIX_EnvironmentItemStorage>(allocator, environment);
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the environment is
    // freed here before the exception goes on.
    deleteFrom(allocator, environment);
    throw;
  }
  // The environment now points into m_eitem, so the destructor has to clear this pointer before it
  // deletes m_eitem.
  environment->setConnectionList(&m_eitem->m_connectionlist);
}

TROBIX_Environment::~TROBIX_Environment() {
  if (m_eitem == nullptr || m_eitem->m_item == nullptr) return;
  m_eitem->releaseAllConnections();
  // Copied out because m_eitem, which holds the pointer, is deleted first. The environment goes
  // last: the storage's destructor still needs its runtime.
  Environment* environment = m_eitem->m_item;
  viz::allocator& allocator = environment->allocator;
  environment->setConnectionList(nullptr);
  deleteFrom(allocator, m_eitem);
  m_eitem = nullptr;
  deleteFrom(allocator, environment);
}

TROBIX_Connection* TROBIX_Environment::createConnection() {
  TROBIX_Environment* self = opaque(this);
  // A handle that is null or has lost its record yields null instead of being dereferenced.
  if (self == nullptr || self->m_eitem == nullptr || self->m_eitem->m_item == nullptr) return nullptr;
  return newConnection(*self->m_eitem, self->m_eitem->m_item->allocator, true);
}

TROBIX_Connection* TROBIX_Environment::createConnection(viz::allocator& allocator) {
  TROBIX_Environment* self = opaque(this);
  if (self == nullptr || self->m_eitem == nullptr || self->m_eitem->m_item == nullptr) return nullptr;
  return newConnection(*self->m_eitem, allocator, false);
}

void TROBIX_Environment::releaseConnection(TROBIX_Connection* handle) {
  TROBIX_Environment* self = opaque(this);
  if (self == nullptr || self->m_eitem == nullptr || self->m_eitem->m_item == nullptr || handle == nullptr) return;
  Connection* connection = HandleAccess::connection(handle);
  // A handle whose connection was already released, as by releaseAllConnections(), is left alone
  // and its memory is not freed.
  if (connection == nullptr) return;
  self->m_eitem->m_connectionlist.remove(connection);
  // Taken from the connection, because the handle may come from the caller's allocator and not
  // from the environment's. The connection is therefore released after the handle's memory.
  viz::allocator& allocator = connection->getAllocator();
  handle->~TROBIX_Connection();
  allocator.deallocate(handle);
  connection->setHandleStorage(nullptr);
  connection->setTROBIXConnection(nullptr);
  self->m_eitem->m_item->releaseConnection(connection);
}

const char* TROBIX_Environment::getLibraryVersion() {
  // A string literal, so the caller must not free it. With the fallback values it reads
  // "libTROBIXZYR 0.0.0 Build 0".
  return "libTROBIXZYR " TROBIX_LIBRARY_VERSION " Build " TROBIX_LIBRARY_BUILD;
}

viz::allocator& TROBIX_Environment::getAllocator() { return m_eitem->m_item->allocator; }

void TROBIX_Environment::setTraceOptions(const TROBIX_ConnectProperties& traceoptions) {
  ConnectProperties* properties = HandleAccess::properties(traceoptions);
  if (properties == nullptr) return;
  // The method returns nothing, so an exception ends here and the caller is not told.
  try {
    m_eitem->m_item->setTraceOptions(*properties);
  } catch (viz::exception& e) {
    e.mark_processed();
  } catch (...) {
  }
}

void TROBIX_Environment::getTraceOptions(TROBIX_ConnectProperties& traceoptions) {
  ConnectProperties* properties = HandleAccess::properties(traceoptions);
  if (properties == nullptr) return;
  try {
    m_eitem->m_item->getTraceOptions(*properties);
  } catch (viz::exception& e) {
    e.mark_processed();
  } catch (...) {
  }
}

void TROBIX_Environment::setTracewriter(TROBIX_Tracewriter tracewriter) {
  m_eitem->m_item->runtime.setExternalTracewriter(tracewriter);
}

void TROBIX_Environment::getSupportedBdxVersions(TROBIX_VersionIdRanges*& versions) {
  // The caller supplies the structure; just its fields are filled in. The array is the file's own
  // static one, not a copy.
  versions->count = 1;
  versions->versionIdRanges = supportedBdxVersions;
}

TROBIX_Profile* TROBIX_Environment::getProfile() {
  TROBIX_Environment* self = opaque(this);
  if (self == nullptr || self->m_eitem == nullptr || self->m_eitem->m_item == nullptr) return nullptr;
  try {
    // Written once, under the profiles' lock: threads ask at once, and the
    // profile stays the same.
    bindProcessProfile(self->m_eitem->m_item->runtime, HandleAccess::profile(self->m_eitem->m_profile));
  } catch (...) {
    return nullptr;
  }
  // The address of a member of m_eitem: it is valid as long as this environment handle, while the
  // profile behind it lives until the process ends.
  return &self->m_eitem->m_profile;
}

}  // namespace TROBIX
