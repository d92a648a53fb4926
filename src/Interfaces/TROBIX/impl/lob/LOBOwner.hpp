#pragma once
// TROBIX::LOBOwner: what the LOB handles, the LOB translator and the copies
// of LOB parameters need of the item that holds a LOB (a statement, a row
// set or the connection): its read and write hosts, the error list and
// allocator of its connection, the runtime it traces through, and where the
// error of a failed call through one of its handles goes. The connection
// items (ConnectionItem) implement it. The item takes no lock.
//
// A LOB host variable (LOBData) names its item as a LOBOwner; the
// application's copy (TROBIX_LOB) reads the same pointer as the
// ConnectionItem, so ConnectionItem has LOBOwner as its first base.

#include "Interfaces/TROBIX/include/TROBIX_Types.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

class Error;
class ReadLOBHost;
class Runtime;
class WriteLOBHost;

class LOBOwner {
 public:
  // The reader of LOB data for this object; null when it has none.
  virtual ReadLOBHost* getGetvalHost() = 0;
  // The writer of LOB data for this object; null when it has none.
  virtual WriteLOBHost* getPutvalHost() = 0;
  // A LOB call through the handle with `key` (LOB::getKey) naming this
  // object failed with its error here; an object the application cannot
  // ask passes the error on to one it can.
  virtual void reportLOBError(const void* key) = 0;
  // The error list of the calling thread's operation on the object.
  virtual Error& lobErrors() = 0;
  // The allocator of the object's connection.
  virtual viz::allocator& lobAllocator() const = 0;
  // The runtime the object traces through.
  virtual Runtime* lobTraceRuntime() const = 0;

 protected:
  LOBOwner() = default;
  LOBOwner(const LOBOwner&) = default;
  LOBOwner& operator=(const LOBOwner&) = default;
  ~LOBOwner() = default;
};

inline Runtime* traceRuntimeOf(const LOBOwner* item) { return item->lobTraceRuntime(); }

}  // namespace TROBIX
