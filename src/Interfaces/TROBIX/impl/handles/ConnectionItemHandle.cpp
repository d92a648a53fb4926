// TROBIX_ConnectionItem: the part every item handle shares.

#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"

namespace TROBIX {

TROBIX_ConnectionItem::TROBIX_ConnectionItem(ConnectionItem* item, bool forConnection, TROBIX_Connection* self)
    : m_citem(nullptr) {
  viz::allocator& allocator = item->getAllocator();
  if (forConnection) {
    m_citem = newFrom<TROBIX_ConnectionItemStorageForConnection>(allocator, static_cast<Connection*>(item), self);
  } else {
    m_citem = newFrom<TROBIX_ConnectionItemStorage>(allocator, item);
  }
}

TROBIX_ConnectionItem::TROBIX_ConnectionItem(ResultSet* resultset)
    : m_citem(newFrom<TROBIX_ConnectionItemStorage>(resultset->getAllocator(), resultset)) {}

TROBIX_ConnectionItem::~TROBIX_ConnectionItem() { HandleAccess::releaseStorage(this); }

void HandleAccess::releaseStorage(TROBIX_ConnectionItem* handle) {
  TROBIX_ConnectionItemStorage* storage = handle->m_citem;
  if (storage == nullptr) return;
  viz::allocator* allocator = nullptr;
  if (storage->m_item != nullptr) {
    allocator = &storage->m_item->getAllocator();
  } else if (storage->m_resultset != nullptr) {
    allocator = &storage->m_resultset->getAllocator();
  }
  if (allocator != nullptr) deleteFrom(*allocator, storage);
  handle->m_citem = nullptr;
}

// The handle is written only where it is bound elsewhere: a connection's
// handle is read by several threads at once (each gets the handle of its own
// list), and a handle bound to the out-of-memory error comes back.
TROBIX_ErrorHndl& TROBIX_ConnectionItem::error() {
  TROBIX_ConnectionItemStorage* storage = m_citem;
  Error* error = storage == nullptr ? nullptr : storage->itemError();
  if (error == nullptr) return sharedOutOfMemoryHandle();
  TROBIX_ErrorHndl* handle = storage->m_item != nullptr ? storage->m_item->threadErrorHandle() : nullptr;
  if (handle == nullptr) handle = &storage->m_error;
  if (HandleAccess::error(*handle) != error) HandleAccess::error(*handle) = error;
  return *handle;
}

void TROBIX_ConnectionItem::clearError() {
  TROBIX_ConnectionItem* self = opaque(this);
  if (self == nullptr || self->m_citem == nullptr) return;
  if (self->m_citem->m_item != nullptr) {
    self->m_citem->m_item->clearError();
  } else if (self->m_citem->m_resultset != nullptr) {
    self->m_citem->m_resultset->error().clear();
  }
}

TROBIX_SQLWarning* TROBIX_ConnectionItem::warning() {
  TROBIX_ConnectionItem* self = opaque(this);
  ConnectionItem* item = self == nullptr ? nullptr : HandleAccess::item(self);
  SQLWarning* first = item == nullptr ? nullptr : item->warning();
  // The warning's own handle: nothing shared is written.
  return first == nullptr ? nullptr : first->handle();
}

void TROBIX_ConnectionItem::clearWarnings() {
  TROBIX_ConnectionItem* self = opaque(this);
  ConnectionItem* item = self == nullptr ? nullptr : HandleAccess::item(self);
  if (item != nullptr) item->clearWarnings();
}

}  // namespace TROBIX
