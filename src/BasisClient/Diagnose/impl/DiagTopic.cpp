/*
 * Keeps diagnostic topics in one process-wide linked list and manages their set-up, removal,
 * lookup and level changes. Each topic carries its own list link and mutex in raw storage, which
 * init builds in place and destroy takes down. Writers take the registry mutex; readers take no
 * lock but raise a count before they touch the list. A writer that unlinks a topic waits until
 * that count has drained, so a reader standing on the topic can still follow its link. A thread
 * must therefore not remove a topic while it holds an iterator, or it would wait for itself.
 */
#include "BasisClient/Diagnose/DiagTopic.hpp"

#include <cstring>
#include <new>

#include "BasisClient/Container/FastRegistry.hpp"
#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Diagnose/TraceTopic.hpp"
#include "BasisClient/Execution/RunOnce.hpp"
#include "BasisClient/StringFunctions.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "viz/base/import.hpp"
#include "viz/base/message_argument.hpp"

namespace Diagnose {

static_assert(sizeof(DiagTopic::RegistryLink) <= DiagTopic::RegSize * sizeof(std::uint64_t),
              "registry link does not fit its storage");
static_assert(sizeof(Synchronization::SystemMutex) <= DiagTopic::MtxSize * sizeof(std::uint64_t),
              "topic mutex does not fit its storage");
static_assert(alignof(Synchronization::SystemMutex) <= alignof(std::uint64_t),
              "topic mutex needs a stronger alignment than its storage");

namespace {

// The process-wide registry of topics.
struct DiagTopicSingleton {
  // Set by a writer that waits for the readers inside the list to leave.
  static constexpr std::uintptr_t DESTROY_BIT = static_cast<std::uintptr_t>(1) << 63;

  // Head of the list, newest first. Written under the writers' mutex.
  std::atomic<DiagTopic*> m_pFirst{nullptr};
  // Readers inside the list, plus DESTROY_BIT while a writer waits.
  std::atomic<std::uintptr_t> m_RefCount{0};
  Container::impl::FastRegistryLockEvent m_LockEvent;

  // A failed exchange reloads count, so the loop simply retries. The addition leaves DESTROY_BIT
  // as it is: readers may still enter while a writer waits, and the writer then waits for them
  // too.
  void enter() {
    std::uintptr_t count = m_RefCount.load();
    while (!m_RefCount.compare_exchange_weak(count, count + 1)) {
    }
  }

  void leave() {
    std::uintptr_t count = m_RefCount.load();
    for (;;) {
      // With two readers inside and a writer waiting, the count goes from DESTROY_BIT + 2 to
      // DESTROY_BIT + 1 and then straight to 0. Clearing the bit together with the last reader
      // leaves a clean state for the next writer.
      if (count == DESTROY_BIT + 1) {
        // The last reader while a writer waits: wake it.
        if (m_RefCount.compare_exchange_weak(count, 0)) {
          m_LockEvent.setBarrier();
          return;
        }
      } else if (m_RefCount.compare_exchange_weak(count, count - 1)) {
        return;
      }
    }
  }
};

std::atomic<bool> s_RegistryCreated{false};
// Flag, pointer and storage need no dynamic initialisation, so topics can register from static
// initialisers of other files in any order. The registry is built in the raw storage and is not
// destroyed at exit.
DiagTopicSingleton* s_pRegistry = nullptr;
alignas(DiagTopicSingleton) unsigned char s_RegistrySpace[sizeof(DiagTopicSingleton)];

void createRegistry(void*) { s_pRegistry = new (s_RegistrySpace) DiagTopicSingleton(); }

DiagTopicSingleton& registry() {
  if (!s_RegistryCreated.load(std::memory_order_acquire)) {
    Execution::runOnceUnchecked(&createRegistry, nullptr, s_RegistryCreated);
  }
  return *s_pRegistry;
}

DiagTopic::RegistryLink& linkOf(DiagTopic& topic) {
  // The acquire pairs with the release store in init, so the link's construction is visible once
  // the pointer is.
  DiagTopic::RegistryLink* link = topic.m_pRegister.load(std::memory_order_acquire);
  if (link == nullptr) {
    // Only an initialised topic can be in the list: the list is broken.
    viz_extern::import::abort(
        __FILE__, __LINE__, "FastRegistryTraits<Diagnose::DiagTopic>::next: zero registry pointer");
  }
  return *link;
}

// Serialises the first initialisation of topics that no static initialiser
// set up. A function-local object, so that it exists before any static
// initialiser of another file needs it.
Synchronization::SystemMutex& initMutex() {
  static Synchronization::SystemMutex s_InitMutex;
  return s_InitMutex;
}

template <class Compare>
DiagTopic* findTopic(const char* key, Compare equal) {
  DiagTopicSingleton& reg = registry();
  // Entering before the head is read makes a concurrent unregisterDiagTopic wait for this walk.
  reg.enter();
  DiagTopic* topic = reg.m_pFirst.load();
  while (topic != nullptr) {
    const char* topicKey = topic->getKey();
    if (topicKey != nullptr && key != nullptr && equal(topicKey, key)) break;
    topic = linkOf(*topic).m_pNext.load();
  }
  // The count is given back before the return, so it does not protect the result: the caller must
  // know that the topic stays alive.
  reg.leave();
  return topic;
}

}  // namespace

// ---- Iterator ----

DiagTopic::Iterator::Iterator(Iterator&& other) noexcept
    : m_pTopic(other.m_pTopic), m_IsReader(other.m_IsReader) {
  // The reader count moves with the iterator; if both kept the flag, it would be given back twice.
  other.m_pTopic = nullptr;
  other.m_IsReader = false;
}

DiagTopic::Iterator& DiagTopic::Iterator::operator=(Iterator&& other) noexcept {
  if (this != &other) {
    leave();
    m_pTopic = other.m_pTopic;
    m_IsReader = other.m_IsReader;
    other.m_pTopic = nullptr;
    other.m_IsReader = false;
  }
  return *this;
}

DiagTopic::Iterator::~Iterator() { leave(); }

void DiagTopic::Iterator::leave() {
  if (!m_IsReader) return;
  m_IsReader = false;
  registry().leave();
}

DiagTopic::Iterator& DiagTopic::Iterator::operator++() {
  // At the end the iterator stays a reader until it is destroyed or assigned to, so one kept for
  // long holds up every removal.
  if (m_pTopic != nullptr) m_pTopic = linkOf(*m_pTopic).m_pNext.load();
  return *this;
}

DiagTopic::Iterator DiagTopic::begin() {
  DiagTopicSingleton& reg = registry();
  reg.enter();
  Iterator it;
  it.m_IsReader = true;
  it.m_pTopic = reg.m_pFirst.load();
  return it;
}

// ---- Set up ----

void DiagTopic::init(Kind kind, const char* key) {
  // Resets the fields without looking at their old state, so the topic must not be in the list. If
  // it were the head, registering it again would make its next pointer lead to itself and walks
  // would not end.
  m_GlobalLevel.store(0);
  m_pTopicKey.store(key);
  m_pTopicDescription = key;
  m_Kind = kind;
  m_pUserData = nullptr;
  m_pRegister.store(nullptr);
  init();
}

void DiagTopic::init() {
  if (m_pRegister.load(std::memory_order_acquire) != nullptr) return;
  Synchronization::SystemMutex& mutex = initMutex();
  mutex.lock();
  // Tested again under the mutex, because another thread may have finished the set-up between the
  // first test and the lock.
  if (m_pRegister.load(std::memory_order_acquire) != nullptr) {
    mutex.unlock();
    return;
  }
  try {
    m_pLock.store(new (&m_Storage[RegSize]) Synchronization::SystemMutex());
    RegistryLink* link = new (&m_Storage[0]) RegistryLink();
    link->m_pNext.store(nullptr);
    // Stored after the mutex pointer and the link are complete, as other threads take a non-null
    // value to mean "initialised", and before registration, since linkOf aborts on null.
    m_pRegister.store(link, std::memory_order_release);
    if (getKey() != nullptr) registerDiagTopic(*this);
  } catch (...) {
    mutex.unlock();
    throw;
  }
  mutex.unlock();
}

void DiagTopic::destroy() {
  if (m_pRegister.load() == nullptr) return;
  if (getKey() != nullptr) {
    // Lookups by key must not match the topic while it is taken out.
    m_pTopicKey.store(nullptr);
    // Limited to topics with a key, matching init, which registers no others; a topic missing from
    // the list would raise here.
    unregisterDiagTopic(*this);
  }
  Synchronization::SystemMutex* lock = m_pLock.exchange(nullptr);
  if (lock != nullptr) lock->~SystemMutex();
  // Cleared last: the removal above still needs the link, both for itself and for readers leaving
  // the topic.
  m_pRegister.store(nullptr);
}

std::int8_t DiagTopic::setGlobalLevel(std::int8_t level) {
  // A topic without its mutex is set up on first use, so a level can be set before the topic's
  // static initialiser has run.
  if (m_pLock.load(std::memory_order_acquire) == nullptr) init();
  Synchronization::SystemMutex* lock = m_pLock.load(std::memory_order_acquire);
  lock->lock();
  const std::int8_t old = m_GlobalLevel.exchange(level);
  lock->unlock();
  return old;
}

TraceTopic* DiagTopic::getTraceTopic() {
  // A TraceTopic consists of exactly its DiagTopic.
  return m_Kind == Kind_Trace ? reinterpret_cast<TraceTopic*>(this) : nullptr;
}

// ---- Registry ----

DiagTopic* DiagTopic::findByKey(const char* key) {
  return findTopic(key, [](const char* a, const char* b) { return std::strcmp(a, b) == 0; });
}

DiagTopic* DiagTopic::findByKeyNoCase(const char* key) {
  return findTopic(key, [](const char* a, const char* b) { return Basis::strcasecmp(a, b) == 0; });
}

void DiagTopic::registerDiagTopic(DiagTopic& topic) {
  DiagTopicSingleton& reg = registry();
  Container::impl::FastRegistryLockScope scope(reg.m_LockEvent.getMutex());
  // The link is filled in before the head is switched, so a reader that sees the new head can walk
  // on. Adding C to B, A sets C's next to B and then the head to C.
  linkOf(topic).m_pNext.store(reg.m_pFirst.load());
  reg.m_pFirst.store(&topic);
}

void DiagTopic::unregisterDiagTopic(DiagTopic& topic) {
  DiagTopicSingleton& reg = registry();
  Container::impl::FastRegistryLockScope scope(reg.m_LockEvent.getMutex());
  // Points at the pointer that leads to the topic, so the head needs no special case. To remove B
  // from C, B, A it stops at C's next, which then receives A.
  std::atomic<DiagTopic*>* slot = &reg.m_pFirst;
  while (slot->load() != nullptr && slot->load() != &topic) slot = &linkOf(*slot->load()).m_pNext;
  if (slot->load() == nullptr) {
    AssertError e(__FILE__, __LINE__, "Object $object$ not found in registry $reg$", "0");
    e << viz::msgarg_ptr("object", &topic) << viz::msgarg_ptr("reg", &reg);
    viz::tThrow(e);
  }
  slot->store(linkOf(topic).m_pNext.load());

  std::uintptr_t count = reg.m_RefCount.load();
  for (;;) {
    // No reader is inside, and one that enters from now on cannot reach the unlinked topic, so
    // there is nothing to wait for.
    if (count == 0) return;
    if ((count & DiagTopicSingleton::DESTROY_BIT) != 0) {
      AssertError e(__FILE__, __LINE__, "Invalid registry $reg$ state, destroy bit already set",
                    "(refCnt & DESTROY_BIT) == 0");
      e << viz::msgarg_ptr("reg", &reg);
      viz::tThrow(e);
    }
    if (reg.m_RefCount.compare_exchange_weak(count, count | DiagTopicSingleton::DESTROY_BIT)) {
      break;
    }
  }
  // Readers may still stand on the topic; the last one to leave wakes us.
  reg.m_LockEvent.waitOnBarrier();
}

std::atomic<std::int8_t>& DiagTopic::getDefaultTraceLevel() {
  // The environment is consulted once, on the first call; without a valid level there, the default
  // is Trace_Error. Callers get a reference, so later changes go to this same object.
  static std::atomic<std::int8_t> s_DefaultLevel{
      impl::getStartUpTraceLevelFromEnv(static_cast<std::int8_t>(Trace_Error))};
  return s_DefaultLevel;
}

}  // namespace Diagnose
