#pragma once
// UnifiedTable::impl::DataBufferMemoryManager: the memory of one data
// buffer, taken in chunks from an allocator. Big pages hold the image of a
// buffer being written, var pages its variable-length data, and auxiliary
// memory small pieces (decoded type information, computed offsets). Memory
// handed out lives until reset() or destruction; reset keeps suitable
// chunks for reuse. One thread at a time.
//
// A chunk is one 16-aligned allocation: a 16-byte header (next, memsize,
// type) and its data; capacity = memsize - 16. A var page lives in a Var
// chunk: the 40-byte DbVarPage header at the data start, then its bytes.

#include <cstdint>


namespace viz {
class allocator;
}  // namespace viz

namespace UnifiedTable {
namespace impl {

class DbVarPage;

class DataBufferMemoryManager {
 public:
  struct Chunk {
    enum EType : std::int32_t { Undefined = -1, Big = 0, Var = 1, Aux = 2 };
    Chunk* next;
    std::uint32_t memsize;  // the whole allocation, header included
    EType type;
    unsigned char* data() { return reinterpret_cast<unsigned char*>(this) + headerSize(); }
    std::uint32_t capacity() const { return memsize - headerSize(); }
  };

  // A singly linked list of chunks; empty when destroyed.
  class ChunkList {
   public:
    ChunkList() = default;
    ChunkList(const ChunkList&) = delete;
    ChunkList& operator=(const ChunkList&) = delete;
    ~ChunkList();
    bool empty() const { return m_Head == nullptr; }
    std::uint32_t size() const;
    std::uint64_t memsize() const;
    Chunk* pop();
    void push(Chunk* c);
    Chunk* begin() const { return m_Head; }
    // Unlinks `c` (which must be on the list).
    void remove(Chunk* c);
    // Moves a chunk with minimum <= capacity <= maximal onto `dest`: the
    // first whose 10 x capacity reaches 9 x optimal, else the largest.
    // Null when none qualifies.
    Chunk* findAndMove(std::uint32_t minimum, std::uint32_t optimal, std::uint32_t maximal, ChunkList& dest);

   private:
    Chunk* m_Head = nullptr;
  };

  struct BigPageSpec {
    std::uint32_t requiredSize;
    std::uint32_t desiredSize;
  };
  struct BigPageHandle {
    unsigned char* mem;
    std::uint32_t size;
  };

  static constexpr std::uint32_t headerSize() { return 16; }
  static constexpr std::uint32_t maxBigPageCapacity() { return 4294967279U; }
  static constexpr std::uint32_t maxVarPageCapacity() { return 4294967239U; }
  static constexpr std::uint32_t varPageHeaderSize() { return 40; }
  static constexpr std::uint32_t minAuxChunkCapacity() { return 4096; }
  static constexpr std::uint32_t defaultVarPageCapacity() { return 4040; }

  // `alloc` must outlive the manager.
  explicit DataBufferMemoryManager(viz::allocator& alloc);
  DataBufferMemoryManager(const DataBufferMemoryManager&) = delete;
  DataBufferMemoryManager& operator=(const DataBufferMemoryManager&) = delete;
  ~DataBufferMemoryManager();

  // All raise viz::bad_alloc when the allocator fails (the manager is then
  // unchanged) and Diagnose::AssertError above the limits.
  BigPageHandle getBigPage(const BigPageSpec& spec);
  DbVarPage* getVarPage(std::uint32_t requiredSize, std::uint32_t maximalSize = maxVarPageCapacity());
  void* getAuxMemoryImpl(std::uint32_t size, std::uint32_t alignment);
  template <class T>
  T* getArray(std::uint32_t count) {
    return static_cast<T*>(getAuxMemoryImpl(count * static_cast<std::uint32_t>(sizeof(T)), 8));
  }
  void configureDefaultVarPageCapacity(std::uint32_t capacity) { m_DefaultVarPageCapacity = capacity; }
  std::uint32_t getDefaultVarPageCapacity() const { return m_DefaultVarPageCapacity; }
  // Makes everything free again; keeps chunks for reuse up to the
  // threshold (big ones first, then the auxiliary one, then var ones).
  void reset(std::uint64_t memoryThresholdToKeep);
  viz::allocator& getAllocator() const { return m_Alloc; }

  // ---- Building blocks, visible for tests ----
  Chunk* createChunk(std::uint32_t capacity);
  // Frees chunks from the head while the budget is below `size`, then
  // takes the rest from the budget.
  void shrink(ChunkList& list, std::uint64_t size, std::uint64_t& threshold);
  void clear(ChunkList& list);
  bool varChunkReuseable(const Chunk& c) const;

  const ChunkList& usedChunks() const { return m_UsedChunks; }
  const ChunkList& freeBigChunks() const { return m_FreeBigChunks; }
  const ChunkList& freeVarChunks() const { return m_FreeVarChunks; }
  const Chunk* currentAuxChunk() const { return m_CurrentAuxChunk; }
  std::uint32_t currentAuxPos() const { return m_CurrentAuxPos; }

 private:
  void freeChunk(Chunk* c);

  viz::allocator& m_Alloc;
  ChunkList m_UsedChunks;
  ChunkList m_FreeBigChunks;
  ChunkList m_FreeVarChunks;
  Chunk* m_CurrentAuxChunk;
  std::uint32_t m_CurrentAuxPos;
  std::uint32_t m_DefaultVarPageCapacity;
};

}  // namespace impl
}  // namespace UnifiedTable
