#pragma once
// TROBIX::Environment: the implementation object behind an exported
// environment. It registers itself in its runtime's environment list,
// creates and destroys connections, carries the location manager all its
// connections share, passes trace options to the runtime, and gathers the
// profile counters of its connections.
//
// Lock order: the runtime's environment-list lock before an environment's
// connection-list lock (collection and fork). After a fork, the child breaks
// every connection of every environment: the fork handlers take both kinds
// of list lock before the fork, so the child never waits for a lock that a
// thread which did not survive the fork held.

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceController.hpp"
#include "Interfaces/TROBIX/impl/runtime/ListedEnvironment.hpp"
#include "Interfaces/TROBIX/impl/topology/LocationManager.hpp"

namespace TROBIX {

class Connection;
class ConnectProperties;

class Environment : public TraceController, public RuntimeItem, public ListedEnvironment {
 public:
  typedef ProfileList<Connection> ConnectionList;

  // Registers the environment at the end of the runtime's environment list.
  // The runtime must outlive the environment.
  explicit Environment(Runtime* runtime);
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  // Hands the counters to the runtime's profile and leaves the list. Every
  // connection must have been released before.
  ~Environment() override;

  // A new connection over `allocator` (the environment's own without an
  // argument), or null when memory ran out while building it; nothing is
  // left behind then. The caller returns it with releaseConnection.
  Connection* getConnection(viz::allocator& allocator);
  Connection* getConnection();
  // Takes over the connection's counters, then destroys it and returns its
  // memory to its allocator.
  void releaseConnection(Connection* connection);

  void setTraceOptions(const ConnectProperties& traceoptions);
  // Empties `traceoptions`, then fills in the runtime's trace options.
  void getTraceOptions(ConnectProperties& traceoptions);
  void traceError(int errorcode, Connection* connection) override;

  // The connections the environment collects from and breaks after a fork;
  // null until the exported environment sets it. The list must outlive its use here.
  void setConnectionList(ConnectionList* connections) { m_connections = connections; }
  ConnectionList* getConnectionList() const { return m_connections; }

  // Moves the counters of every listed connection into the environment.
  void collectCounters() override;
  // Breaks every listed connection (no message to a server).
  void breakAllConnections();
  static void breakConnections(Environment& environment) { environment.breakAllConnections(); }

  LocationManager& getLocationManager() { return m_locationmanager; }

  // The fork steps (ListedEnvironment) on the connection list, if one is set.
  void forkPrepare() override;
  void forkParent() override;
  void forkChild() override;

 private:
  ListLink m_link;
  ConnectionList* m_connections;
  [[maybe_unused]] CallStackInfo m_callstackroot;  // root of the environment's call-trace frames
  LocationManager m_locationmanager;
};

// Environments trace through their runtime.
inline Runtime* traceRuntimeOf(const Environment* environment) {
  return environment == nullptr ? nullptr : &environment->runtime;
}

}  // namespace TROBIX
