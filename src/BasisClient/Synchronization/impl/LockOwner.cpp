/*
 * Supplies printable owner names for lock diagnostics, with a fallback text where there is no
 * name.
 */
#include "BasisClient/Synchronization/impl/LockOwner.hpp"

#include "BasisClient/Execution/Context.hpp"

namespace Synchronization {
namespace impl {

using Execution::Context;

const char* nameOf(const Context* context) {
  const char* name = context != nullptr ? context->getExecutionContextName() : nullptr;
  return name != nullptr ? name : "";
}

// Compares the pointer without following it, since the owner may be gone; a real context's address
// gives "unknown owner".
const char* ownerMarkerName(const Context* owner) {
  if (owner == detachedOwnerMarker()) return "owner detached";
  if (owner == destroyedOwnerMarker()) return "already destroyed";
  if (owner == nullptr) return "no owner";
  return "unknown owner";
}

}  // namespace impl
}  // namespace Synchronization
