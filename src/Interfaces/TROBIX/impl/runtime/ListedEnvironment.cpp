#include "Interfaces/TROBIX/impl/runtime/ListedEnvironment.hpp"

namespace TROBIX {
namespace {

// Calls `f(ListedEnvironment&)` for every environment of the list; the
// caller holds the list lock.
template <class F>
void forEachEnvironment(void* environmentlist, F f) {
  if (environmentlist == nullptr) return;
  Runtime::EnvironmentList* list = static_cast<Runtime::EnvironmentList*>(environmentlist);
  for (Runtime::EnvironmentList* i = list->next; i != list; i = i->next) f(ListedEnvironment::fromListLink(i));
}

}  // namespace

void EnvironmentForkPrepare(void* environmentlist) {
  forEachEnvironment(environmentlist, [](ListedEnvironment& environment) { environment.forkPrepare(); });
}

void EnvironmentForkParent(void* environmentlist) {
  forEachEnvironment(environmentlist, [](ListedEnvironment& environment) { environment.forkParent(); });
}

void EnvironmentHandleFork(void* environmentlist) {
  // The list locks were taken before the fork by this very thread, so the
  // walk needs none here; breaking happens before they are given back.
  forEachEnvironment(environmentlist, [](ListedEnvironment& environment) { environment.forkChild(); });
}

}  // namespace TROBIX
