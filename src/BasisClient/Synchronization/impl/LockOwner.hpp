#pragma once
// What Mutex and ReadWriteLock share about the context that owns them: the
// marker pointers an owner field holds when no live context does, and the
// names their diagnostics print for an owner.

#include <cstdint>

namespace Execution {
class Context;
}

namespace Synchronization {
namespace impl {

// The owner once the owning context went away while holding the lock.
inline const Execution::Context* detachedOwnerMarker() {
  return reinterpret_cast<const Execution::Context*>(~std::uintptr_t{0});
}
// The owner once the lock was destroyed.
inline const Execution::Context* destroyedOwnerMarker() {
  return reinterpret_cast<const Execution::Context*>(~std::uintptr_t{0} - 1);
}

// The context's name; "" for none or an unnamed one.
const char* nameOf(const Execution::Context* context);

// What a destructor reports for the owner it finds on a lock still in use.
const char* ownerMarkerName(const Execution::Context* owner);

}  // namespace impl
}  // namespace Synchronization
