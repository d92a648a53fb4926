#include "Interfaces/TROBIX/impl/connection/ThreadErrors.hpp"

#include <new>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {
namespace {

std::atomic<std::uint64_t> NextOwner{1};

// What a thread leaves behind: the mark its records test to tell that it
// ended, held by them after the thread is gone.
struct ThreadMark {
  ThreadMark() : alive(std::make_shared<std::atomic<bool>>(true)) {}
  ~ThreadMark() { alive->store(false, std::memory_order_release); }
  std::shared_ptr<std::atomic<bool>> alive;
};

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
    thread_local ThreadMark mark;
    std::lock_guard<std::mutex> guard(m_lock);
    Record* found = nullptr;
    // Frees the records of threads that ended on the way.
    for (Record** link = &m_records; *link != nullptr;) {
      Record* r = *link;
      if (r->thread == mark.alive) {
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
        found = new (memory) Record(m_runtime, m_allocator, mark.alive);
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
