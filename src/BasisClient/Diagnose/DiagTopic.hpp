#pragma once
// Diagnose::DiagTopic: a named, statically allocated diagnostic topic with
// its own level, and the process-wide registry in which topics are found by
// name.
//
// A topic is a plain structure filled by constant initialisation (level,
// key, description, kind; everything else null) so that it can be used from
// any static initialiser. `init` places the registry link and the topic's
// mutex into the topic's own storage and registers the topic; a topic whose
// key is null stays unregistered and inactive. Levels are read without a
// lock (one atomic byte) and written under the topic's mutex.
//
// The registry is a singly linked list, newest first. Lookups take no lock:
// readers announce themselves in a counter, and a writer that removes a
// topic unlinks it and then waits until every reader has left. Writers are
// serialised by the registry's mutex. Topics are never destroyed in this
// system; `destroy` exists for completeness.

#include <atomic>
#include <cstdint>

namespace Synchronization {
class SystemMutex;
}  // namespace Synchronization

namespace Diagnose {

class TraceTopic;

struct DiagTopic {
  enum Kind : std::int32_t { Kind_Trace = 0 };
  enum : std::int32_t { LEVEL_UNDEFINED = -1, LEVEL_MAX = 15 };
  // Words of m_Storage taken by the registry link and by the mutex.
  enum : std::uint32_t { RegSize = 1, MtxSize = 7 };

  // The registry link kept in the topic's storage.
  struct RegistryLink {
    std::atomic<DiagTopic*> m_pNext;
  };

  // A reader position in the registry; the reader stays announced until the
  // iterator is destroyed. Move-only.
  class Iterator {
   public:
    Iterator() : m_pTopic(nullptr), m_IsReader(false) {}
    Iterator(Iterator&& other) noexcept;
    Iterator& operator=(Iterator&& other) noexcept;
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;
    ~Iterator();

    DiagTopic& operator*() const { return *m_pTopic; }
    DiagTopic* operator->() const { return m_pTopic; }
    Iterator& operator++();
    bool operator==(const Iterator& other) const { return m_pTopic == other.m_pTopic; }
    bool operator!=(const Iterator& other) const { return m_pTopic != other.m_pTopic; }

   private:
    friend struct DiagTopic;
    void leave();

    DiagTopic* m_pTopic;
    bool m_IsReader;
  };

  // ---- Set up and removal ----
  // Level 0, key and description `key`, `kind`, then init().
  void init(Kind kind, const char* key);
  // Places link and mutex and registers the topic; a second call does
  // nothing. Safe against concurrent first calls.
  void init();
  // Unregisters the topic (clearing its key first) and drops its mutex.
  void destroy();

  // ---- Fields ----
  const char* getKey() const { return m_pTopicKey.load(std::memory_order_acquire); }
  const char* getDescription() const { return m_pTopicDescription; }
  Kind getKind() const { return m_Kind; }
  void* getUserData() const { return m_pUserData; }
  void setUserData(void* data) { m_pUserData = data; }

  // ---- Levels ----
  // Changes the level under the topic's mutex (initialising the topic when
  // needed); answers the previous level.
  std::int8_t setGlobalLevel(std::int8_t level);
  std::int8_t getGlobalLevel() const { return m_GlobalLevel.load(std::memory_order_relaxed); }
  std::int8_t getActiveLevel() const { return m_GlobalLevel.load(std::memory_order_relaxed); }
  bool isLevelActive(std::int8_t level) const { return getActiveLevel() >= level; }
  // The topic as a trace topic; null for another kind.
  TraceTopic* getTraceTopic();

  // ---- Registry ----
  // Exact key comparison.
  static DiagTopic* findByKey(const char* key);
  // Comparison ignoring the case of ASCII letters.
  static DiagTopic* findByKeyNoCase(const char* key);
  static Iterator begin();
  static Iterator end() { return Iterator(); }
  static void registerDiagTopic(DiagTopic& topic);
  // Raises Diagnose::AssertError when the topic is not registered.
  static void unregisterDiagTopic(DiagTopic& topic);
  // The start-up default level (see TraceTopic::getDefaultTraceLevel).
  static std::atomic<std::int8_t>& getDefaultTraceLevel();

  // ---- Data: public only so that topics can be constant-initialised ----
  std::atomic<std::int8_t> m_GlobalLevel;
  // Cleared by destroy while readers may still compare it.
  std::atomic<const char*> m_pTopicKey;
  const char* m_pTopicDescription;
  Kind m_Kind;
  void* m_pUserData;
  // Null until init; then point into m_Storage.
  std::atomic<RegistryLink*> m_pRegister;
  std::atomic<Synchronization::SystemMutex*> m_pLock;
  std::uint64_t m_Storage[RegSize + MtxSize];
};

}  // namespace Diagnose
