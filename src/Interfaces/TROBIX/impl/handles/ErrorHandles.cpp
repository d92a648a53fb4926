// The process's shared out-of-memory error handle. The error handle's own
// members live beside the error list (errortrace/ErrorHandle.cpp), the warning
// handle's beside the warning chain (connection/ConnectionItem.cpp): the lower
// rooms make those handles themselves.

#include <mutex>

#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"

namespace TROBIX {

TROBIX_ErrorHndl& sharedOutOfMemoryHandle() {
  static TROBIX_ErrorHndl* handle = nullptr;
  static std::once_flag made;
  std::call_once(made, [] {
    alignas(TROBIX_ErrorHndl) static unsigned char space[sizeof(TROBIX_ErrorHndl)];
    handle = new (space) TROBIX_ErrorHndl();
  });
  handle->setMemoryAllocationFailed();
  return *handle;
}

}  // namespace TROBIX
