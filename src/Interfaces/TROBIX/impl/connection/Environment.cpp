/*
 * Links an environment into its runtime's list and moves profile counters upwards: from statements
 * to their connection, from connections to the environment, and from a dying environment to the
 * runtime's profile. Connections are built in raw allocator memory and come back through
 * releaseConnection, which saves their counts first. Collecting and breaking walk a connection
 * list that may be unset, and then do nothing. Around a fork, forkPrepare takes that list's lock,
 * and forkParent or forkChild lets it go in its own process.
 */
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"

#include <new>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/StatementStorage.hpp"
#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {

Environment::Environment(Runtime* runtime)
    : TraceController(*runtime),
      RuntimeItem(*runtime, runtime->global_allocator()),
      m_link(),
      m_connections(nullptr),
      m_callstackroot(),
      m_locationmanager(*runtime) {
  bool traceenabled = false;
  runtime->updateTraceFlags(traceenabled);
  TROBIX_TRACE_METHOD(this, "Environment::Environment");
  m_link.runtime = runtime;
  m_link.lock = nullptr;
  m_link.environment = this;
  // The head is itself a node of the ring, so linking in before it appends the environment. The
  // link's own fields are filled in first, as others can reach it once the lock is released.
  Runtime::EnvironmentList& head = runtime->m_environmentlist;
  Runtime::MutexScope scope(*runtime, head.lock);
  m_link.prev = head.prev;
  m_link.next = &head;
  head.prev->next = &m_link;
  head.prev = &m_link;
}

Environment::~Environment() {
  Runtime::EnvironmentList& head = runtime.m_environmentlist;
  // Held over both the submit and the unlinking, so that nobody walking the list under this lock
  // finds the environment half gone.
  Runtime::MutexScope scope(runtime, head.lock);
  EnvironmentProfile::submitCounters(runtime.m_profile.counter);
  finalize();
  if (m_link.next != nullptr) {
    m_link.prev->next = m_link.next;
    m_link.next->prev = m_link.prev;
    m_link.next = nullptr;
    m_link.prev = nullptr;
  }
}

Connection* Environment::getConnection() { return getConnection(allocator); }

Connection* Environment::getConnection(viz::allocator& connectionAllocator) {
  TROBIX_TRACE_METHOD(this, "Environment::getConnection");
  void* memory = connectionAllocator.allocateNoThrow(sizeof(Connection));
  if (memory == nullptr) return traceReturn(static_cast<Connection*>(nullptr), TROBIX_TRACE_FRAME);
  Connection* connection = nullptr;
  bool memory_ok = true;
  try {
    // Running out of memory shows in two ways: an exception, which leaves `connection` null, or
    // `memory_ok` cleared by a constructor that finished; only then must the destructor run before
    // the block is freed.
    connection = new (memory) Connection(*this, connectionAllocator, memory_ok);
  } catch (viz::exception& e) {
    // Out of memory part way: the members built so far are gone again.
    e.mark_processed();
    memory_ok = false;
  } catch (std::bad_alloc&) {
    memory_ok = false;
  }
  if (!memory_ok) {
    if (connection != nullptr) connection->~Connection();
    connectionAllocator.deallocate(memory);
    connection = nullptr;
  }
  return traceReturn(connection, TROBIX_TRACE_FRAME);
}

void Environment::releaseConnection(Connection* connection) {
  if (connection == nullptr) return;
  connection->submitCounters(*this);
  // Fetched before the destructor runs, because the connection's members must not be read after
  // it.
  viz::allocator& connectionAllocator = connection->allocator;
  connection->~Connection();
  connectionAllocator.deallocate(connection);
}

void Environment::setTraceOptions(const ConnectProperties& traceoptions) {
  runtime.setTraceOptions(traceoptions);
  bool traceenabled = false;
  runtime.updateTraceFlags(traceenabled);
}

void Environment::getTraceOptions(ConnectProperties& traceoptions) {
  while (!traceoptions.empty()) traceoptions.erase(traceoptions.begin()->first.c_str());
  runtime.getTraceOptions(traceoptions);
}

void Environment::traceError(int errorcode, Connection*) {
  if (!runtime.traceError(errorcode)) return;
  bool traceenabled = false;
  runtime.updateTraceFlags(traceenabled);
}

// Each statement moves its own counts (ConnectionItem::submitProfileCounters).
void ConnectionProfile::collectCounters() {
  if (m_statements == nullptr) return;
  m_statements->lock();
  m_statements->forEachLocked([this](TROBIX_StatementStorage& storage) {
    if (ConnectionItem* statement = storage.getStatement()) statement->submitProfileCounters(*this);
  });
  m_statements->unlock();
}

void Environment::collectCounters() {
  if (m_connections == nullptr) return;
  m_connections->lock();
  m_connections->forEachLocked([this](Connection& connection) {
    // Statements first: their counts pass into the connection, and the next call carries them on
    // to the environment in the same walk.
    connection.collectCounters();
    connection.submitCounters(*this);
  });
  m_connections->unlock();
}

void Environment::breakAllConnections() {
  if (m_connections == nullptr) return;
  m_connections->lock();
  m_connections->forEachLocked([](Connection& connection) { connection.killForForkedProcess(); });
  m_connections->unlock();
}

void Environment::forkPrepare() {
  if (m_connections != nullptr) m_connections->lock();
}

void Environment::forkParent() {
  if (m_connections != nullptr) m_connections->unlock();
}

void Environment::forkChild() {
  if (m_connections == nullptr) return;
  // No lock() here: the forking thread took it in forkPrepare, and the child's copy is still held.
  // Taking it again could hang the child.
  m_connections->forEachLocked([](Connection& connection) { connection.killForForkedProcess(); });
  m_connections->unlock();
}

}  // namespace TROBIX
