#pragma once

// The roots of every self-managing object in the toolkit.
//
// `releasable` objects end their own life in `release`; `refcounted` objects
// also accept further references through `addReference`. Allocators and the
// allocator-backed objects of allocator.hpp derive from these, and the handles
// of handle.hpp hold them. None of these classes can be copied: an object that
// frees itself must not be duplicated behind its owner's back.

namespace viz {

// Marks the types whose holders may be traced by a host's handle debugger.
// Carries no data.
class handle_debug_anchor {
 public:
  handle_debug_anchor() = default;
  handle_debug_anchor(const handle_debug_anchor&) = delete;
  handle_debug_anchor& operator=(const handle_debug_anchor&) = delete;

 protected:
  ~handle_debug_anchor() = default;
};

class releasable : public handle_debug_anchor {
 public:
  // Gives up the caller's hold on the object; the object decides whether that
  // ends its life. The object must not be used by the caller afterwards.
  virtual void release() = 0;
  virtual ~releasable() = default;
};

class refcounted : public releasable {
 public:
  // Adds one reference, to be given back later by one `release`. Thread-safe
  // in every implementation of the toolkit.
  virtual void addReference() = 0;
};

}  // namespace viz
