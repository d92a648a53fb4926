/*
 * Keeps the one logon manager of the process in a file-local owning holder, to which the static
 * get, set and reset methods pass straight through.
 */
#include "Authentication/ZemLogon/AbstractZemLogonManager.hpp"

#include "Authentication/Common/Owned.hpp"

namespace Authentication {
namespace ZemLogon {

namespace {

impl::OwnedHook<AbstractZemLogonManager> _manager;

}  // namespace

// Virtual, so that a host's derived manager can be destroyed through a pointer to this base.
AbstractZemLogonManager::~AbstractZemLogonManager() {}

AbstractZemLogonManager* AbstractZemLogonManager::getZemLogonManager() { return _manager.get(); }

void AbstractZemLogonManager::setZemLogonManager(AbstractZemLogonManager* manager,
                                                 viz::allocator& alloc) {
  _manager.install(manager, alloc);
}

void AbstractZemLogonManager::resetZemLogonManager() { _manager.reset(); }

}  // namespace ZemLogon
}  // namespace Authentication
