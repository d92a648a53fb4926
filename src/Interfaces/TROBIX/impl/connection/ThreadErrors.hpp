#pragma once
// TROBIX::ThreadErrors: the error lists of one connection, one a thread.
//
// A connection is shared by threads, and each of its calls starts by
// clearing the connection's errors: with one list, a thread's call would
// clear (and free the texts of) the errors another thread is still reading
// about its own failed call. Each thread therefore records and reads the
// connection's errors in a list of its own, which only its own calls change:
// what error() tells a thread is what its last call on the connection left,
// and a text read from it stays valid until that thread's next call.
//
// A thread's list lives until the connection ends, or until a thread that
// asks after this one ended finds it (a thread that ended leaves its list
// behind, and the next new one frees it). A thread counts as ended once its
// thread-local objects are destroyed, so that their destructors may still
// call the connection. The look-up of the thread's own
// list costs one compare while a thread keeps to one connection.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"

namespace TROBIX {

class Runtime;

class ThreadErrors {
 public:
  // Lists are made over spin locks of `runtime`, their entries on
  // `allocator`; both outlive this. `shared` serves a thread whose list
  // cannot be made (memory short); it outlives this.
  ThreadErrors(Runtime& runtime, viz::allocator& allocator, Error& shared);
  ThreadErrors(const ThreadErrors&) = delete;
  ThreadErrors& operator=(const ThreadErrors&) = delete;
  // Frees every list; no thread may use one any more.
  ~ThreadErrors();

  // The calling thread's list, made on its first use.
  Error& mine() {
    const Cached& cached = cachedRecord();
    if (cached.owner == m_id) return *cached.error;
    return lookUp();
  }
  // The handle of the calling thread's list, for the exported error(); the
  // caller binds it to mine() where it is bound elsewhere.
  TROBIX_ErrorHndl& mineHandle();

 private:
  struct Record;
  struct Cached {
    std::uint64_t owner = 0;
    Record* record = nullptr;
    Error* error = nullptr;  // the record's
  };
  static Cached& cachedRecord();
  // The calling thread's list, made where it has none; the shared list,
  // for good, where that fails.
  Error& lookUp();

  Runtime& m_runtime;
  viz::allocator& m_allocator;
  const std::uint64_t m_id;  // never reused, so a thread's cache never names a later connection
  std::mutex m_lock;          // guards the record list
  Record* m_records = nullptr;
  Record* m_fallback;  // over `shared`, owned
};

}  // namespace TROBIX
