#pragma once
// What the runtime asks of each environment on its environment list. The
// environments (connection/Environment.hpp) make and own the connections and
// so live above the runtime, which reaches them through these hooks: for the
// profile counters and around a fork.

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/runtime/Profile.hpp"

namespace TROBIX {

class ListedEnvironment : public EnvironmentProfile {
 public:
  // An environment's link in its runtime's environment list.
  struct ListLink : Runtime::EnvironmentList {
    ListedEnvironment* environment;
  };

  // The environment that `link`, a node of a runtime's environment list, belongs to.
  static ListedEnvironment& fromListLink(Runtime::EnvironmentList* link) {
    return *static_cast<ListLink*>(link)->environment;
  }

  // Moves the counters of every listed connection into the environment.
  virtual void collectCounters() = 0;
  // One environment's fork steps: before the fork its connection-list lock
  // is taken; after it the parent gives the lock back, and the child breaks
  // every connection (no message to a server) and then gives it back.
  virtual void forkPrepare() = 0;
  virtual void forkParent() = 0;
  virtual void forkChild() = 0;

 protected:
  ListedEnvironment() = default;
  ~ListedEnvironment() = default;
};

// The fork steps for one runtime's environment list (the runtime's
// `m_environmentlist`); nothing for null. Prepare takes, after the list
// lock the caller holds, every environment's connection-list lock; parent
// releases them; the child breaks every connection while they are held and
// then releases them.
void EnvironmentForkPrepare(void* environmentlist);
void EnvironmentForkParent(void* environmentlist);
void EnvironmentHandleFork(void* environmentlist);

}  // namespace TROBIX
