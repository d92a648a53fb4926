#include "Interfaces/TROBIX/impl/connection/ThreadErrors.hpp"

#include <pthread.h>

#include <memory>
#include <new>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {
namespace {

std::atomic<std::uint64_t> NextOwner{1};

using AliveMark = std::shared_ptr<std::atomic<bool>>;

// What a thread leaves behind: the mark its records test to tell that it
// ended, held by them after the thread is gone. It is ended by a key's
// destructor, which runs after every thread-local object of the thread has
// been destroyed: an application's thread-local whose destructor still
// calls a connection finds its list where it left it. (A thread-local mark
// would be destroyed before those made earlier in the thread, and another
// thread could free the list they then use.)
class ThreadMarks {
 public:
  ThreadMarks() : m_made(pthread_key_create(&m_key, &ThreadMarks::end) == 0) {}
  // The key lives as long as the process: threads may end after static
  // destruction began, and their destructors must find it.
  ~ThreadMarks() = default;
  ThreadMarks(const ThreadMarks&) = delete;
  ThreadMarks& operator=(const ThreadMarks&) = delete;

  // The calling thread's mark, made on its first use; throws when it
  // cannot be had (the caller then keeps to the shared list).
  const AliveMark& mine() {
    if (!m_made) throw std::bad_alloc();
    if (void* held = pthread_getspecific(m_key)) return *static_cast<AliveMark*>(held);
    std::unique_ptr<AliveMark> mark(new AliveMark(std::make_shared<std::atomic<bool>>(true)));
    if (pthread_setspecific(m_key, mark.get()) != 0) throw std::bad_alloc();
    return *mark.release();
  }

 private:
  static void end(void* held) {
    AliveMark* mark = static_cast<AliveMark*>(held);
    (*mark)->store(false, std::memory_order_release);
    delete mark;
  }
  pthread_key_t m_key{};
  const bool m_made;
};

ThreadMarks& threadMarks() {
  // Never destroyed: see ~ThreadMarks.
  static ThreadMarks* marks = new ThreadMarks();
  return *marks;
}

}  // namespace

// A record and its lock are the library's bookkeeping, on its own
// allocator; the entries of its list are on the connection's, as the
// connection's own list's are.
struct ThreadErrors::Record {
  Record(Runtime& runtime, viz::allocator& allocator, std::shared_ptr<std::atomic<bool>> mark)
      : owned(runtime.createSpinlock(clientlib_allocator()), allocator),
        error(owned),
        handle(&owned),
        thread(std::move(mark)) {}
  // The stand-in over the shared list.
  explicit Record(Error& shared, viz::allocator& allocator)
      : owned(nullptr, allocator), error(shared), handle(&shared) {}

  Error owned;
  Error& error;
  TROBIX_ErrorHndl handle;
  std::shared_ptr<std::atomic<bool>> thread;  // null for the stand-in
  Record* next = nullptr;
};

ThreadErrors::ThreadErrors(Runtime& runtime, viz::allocator& allocator, Error& shared)
    : m_runtime(runtime),
      m_allocator(allocator),
      m_id(NextOwner.fetch_add(1, std::memory_order_relaxed)),
      m_fallback(nullptr) {
  void* memory = clientlib_allocator().allocate(sizeof(Record));
  m_fallback = new (memory) Record(shared, allocator);
}

ThreadErrors::~ThreadErrors() {
  for (Record* r = m_records; r != nullptr;) {
    Record* next = r->next;
    r->~Record();
    clientlib_allocator().deallocate(r);
    r = next;
  }
  m_fallback->~Record();
  clientlib_allocator().deallocate(m_fallback);
}

ThreadErrors::Cached& ThreadErrors::cachedRecord() {
  thread_local Cached cached;
  return cached;
}

TROBIX_ErrorHndl& ThreadErrors::mineHandle() {
  (void)mine();  // makes the record, which the cache then names
  return cachedRecord().record->handle;
}

Error& ThreadErrors::lookUp() {
  Cached& cached = cachedRecord();
  try {
    const AliveMark& alive = threadMarks().mine();
    std::lock_guard<std::mutex> guard(m_lock);
    Record* found = nullptr;
    // Frees the records of threads that ended on the way.
    for (Record** link = &m_records; *link != nullptr;) {
      Record* r = *link;
      if (r->thread == alive) {
        found = r;
      } else if (!r->thread->load(std::memory_order_acquire)) {
        *link = r->next;
        r->~Record();
        clientlib_allocator().deallocate(r);
        continue;
      }
      link = &r->next;
    }
    if (found == nullptr) {
      void* memory = clientlib_allocator().allocate(sizeof(Record));
      try {
        found = new (memory) Record(m_runtime, m_allocator, alive);
      } catch (...) {
        clientlib_allocator().deallocate(memory);
        throw;
      }
      found->next = m_records;
      m_records = found;
    }
    cached.owner = m_id;
    cached.record = found;
    cached.error = &found->error;
    return found->error;
  } catch (const viz::exception& e) {
    e.mark_processed();
  } catch (const std::exception&) {
  }
  // The thread keeps to the shared list from now on: what its calls record
  // there is what it reads.
  cached.owner = m_id;
  cached.record = m_fallback;
  cached.error = &m_fallback->error;
  return m_fallback->error;
}

}  // namespace TROBIX
