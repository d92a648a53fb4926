/*
 * Hands out memory in chunks and recycles them at reset. A chunk in use sits on the used list; big
 * and var pages are first sought on their own free list and only then allocated, while auxiliary
 * requests are cut one after another from a current chunk. reset() sorts the used and free chunks
 * into those worth keeping and those to free, then trims the kept ones to a byte budget. A chunk
 * is on one list at a time, and the lists free nothing themselves, so clear() has to run before
 * they go.
 */
#include "UnifiedTable/impl/DataBufferMemoryManager.hpp"

#include <algorithm>

#include "UnifiedTable/DataBufferTools.hpp"
#include "UnifiedTable/impl/Assert.hpp"
#include "UnifiedTable/impl/DbVarPage.hpp"
#include "viz/base/allocator.hpp"

namespace UnifiedTable {
namespace impl {

// headerSize() and varPageHeaderSize() return these numbers as constants, and the size and address
// arithmetic below relies on them. The 16 bytes also keep the data of a 16-aligned chunk
// 16-aligned.
static_assert(sizeof(DataBufferMemoryManager::Chunk) == 16, "chunk header is 16 bytes");
static_assert(sizeof(DbVarPage) == 40, "var page header is 40 bytes");

// ---- ChunkList ----

// The manager empties every list before it goes; a destructor must not
// raise, so nothing is checked here.
DataBufferMemoryManager::ChunkList::~ChunkList() = default;

std::uint32_t DataBufferMemoryManager::ChunkList::size() const {
  std::uint32_t n = 0;
  for (const Chunk* c = m_Head; c != nullptr; c = c->next) ++n;
  return n;
}

std::uint64_t DataBufferMemoryManager::ChunkList::memsize() const {
  std::uint64_t n = 0;
  for (const Chunk* c = m_Head; c != nullptr; c = c->next) n += c->memsize;
  return n;
}

// Returns null on an empty list, which is what ends the loops that drain a list.
DataBufferMemoryManager::Chunk* DataBufferMemoryManager::ChunkList::pop() {
  Chunk* c = m_Head;
  if (c != nullptr) {
    m_Head = c->next;
    c->next = nullptr;
  }
  return c;
}

void DataBufferMemoryManager::ChunkList::push(Chunk* c) {
  c->next = m_Head;
  m_Head = c;
}

void DataBufferMemoryManager::ChunkList::remove(Chunk* c) {
  // Walks the links rather than the chunks, so the head needs no special case. A chunk that is not
  // found leaves the list as it was.
  Chunk** link = &m_Head;
  while (*link != nullptr && *link != c) link = &(*link)->next;
  if (*link == c) {
    *link = c->next;
    c->next = nullptr;
  }
}

DataBufferMemoryManager::Chunk* DataBufferMemoryManager::ChunkList::findAndMove(std::uint32_t minimum,
                                                                                std::uint32_t optimal,
                                                                                std::uint32_t maximal,
                                                                                ChunkList& dest) {
  Chunk* best = nullptr;
  for (Chunk* c = m_Head; c != nullptr; c = c->next) {
    const std::uint32_t capacity = c->capacity();
    if (capacity < minimum || capacity > maximal) continue;
    // Products in 32 bits, as the reuse rule has always computed them.
    if (static_cast<std::uint32_t>(10 * capacity) >= static_cast<std::uint32_t>(9 * optimal)) {
      best = c;
      break;
    }
    // Fallback while no chunk has reached the mark. The strict comparison keeps the first of
    // several equally large chunks.
    if (best == nullptr || capacity > best->capacity()) best = c;
  }
  if (best == nullptr) return nullptr;
  remove(best);
  dest.push(best);
  return best;
}

// ---- DataBufferMemoryManager ----

DataBufferMemoryManager::DataBufferMemoryManager(viz::allocator& alloc)
    : m_Alloc(alloc),
      m_CurrentAuxChunk(nullptr),
      m_CurrentAuxPos(0),
      m_DefaultVarPageCapacity(defaultVarPageCapacity()) {}

// The current auxiliary chunk needs no step of its own, since it is also on the used list.
DataBufferMemoryManager::~DataBufferMemoryManager() {
  clear(m_UsedChunks);
  clear(m_FreeBigChunks);
  clear(m_FreeVarChunks);
}

void DataBufferMemoryManager::freeChunk(Chunk* c) { m_Alloc.deallocate(c); }

void DataBufferMemoryManager::clear(ChunkList& list) {
  while (Chunk* c = list.pop()) freeChunk(c);
}

// The limit is 2^32 - 1 - 16, so capacity plus header still fits the 32-bit memsize. The
// allocation precedes the list change, so a failure there leaves the lists untouched. The type
// stays Undefined until the caller sets it.
DataBufferMemoryManager::Chunk* DataBufferMemoryManager::createChunk(std::uint32_t capacity) {
  UNIFIEDTABLE_ASSERT(capacity <= maxBigPageCapacity());
  void* mem = m_Alloc.allocateAligned(static_cast<std::size_t>(capacity) + headerSize(), 16);
  Chunk* c = static_cast<Chunk*>(mem);
  c->next = nullptr;
  c->memsize = capacity + headerSize();
  c->type = Chunk::Undefined;
  m_UsedChunks.push(c);
  return c;
}

DataBufferMemoryManager::BigPageHandle DataBufferMemoryManager::getBigPage(const BigPageSpec& spec) {
  // A recycled page may be smaller than desired but not smaller than required, and it may also be
  // larger than desired. Callers should go by the size in the handle.
  Chunk* c = m_FreeBigChunks.findAndMove(spec.requiredSize, spec.desiredSize, maxBigPageCapacity(), m_UsedChunks);
  if (c == nullptr) {
    c = createChunk(spec.desiredSize);
    c->type = Chunk::Big;
  }
  return BigPageHandle{c->data(), c->capacity()};
}

DbVarPage* DataBufferMemoryManager::getVarPage(std::uint32_t requiredSize, std::uint32_t maximalSize) {
  UNIFIEDTABLE_ASSERT(requiredSize <= maxVarPageCapacity());
  // These limits are chunk capacities, so they include the 40-byte page header. With the default
  // of 4040, a request for 100 gives 4080, and the chunk header brings the allocation to 4096.
  const std::uint32_t optimal = std::max(requiredSize, m_DefaultVarPageCapacity) + varPageHeaderSize();
  // Adding 40 to a maximum near 2^32 would wrap, so values from maxVarPageCapacity() on map to the
  // big page limit instead.
  const std::uint32_t maximal =
      maximalSize < maxVarPageCapacity() ? maximalSize + varPageHeaderSize() : maxBigPageCapacity();
  Chunk* c = m_FreeVarChunks.findAndMove(requiredSize + varPageHeaderSize(), optimal, maximal, m_UsedChunks);
  if (c == nullptr) {
    // A small maximalSize wins over the default: 1000 yields a chunk capacity of 1040.
    c = createChunk(std::min(optimal, maximal));
    c->type = Chunk::Var;
  }
  DbVarPage* vp = reinterpret_cast<DbVarPage*>(c->data());
  // Every field is set again because a recycled chunk still holds the header of its previous page.
  vp->m_Next = nullptr;
  vp->m_Capacity = c->memsize - headerSize() - varPageHeaderSize();
  vp->m_OffsetBase = 0;
  vp->m_Id = 0;
  vp->m_End = reinterpret_cast<unsigned char*>(c) + c->memsize;
  vp->m_Fillpos = vp->begin();
  UNIFIEDTABLE_ASSERT(vp->capacity() >= requiredSize);
  UNIFIEDTABLE_ASSERT(vp->capacity() <= maximalSize);
  return vp;
}

void* DataBufferMemoryManager::getAuxMemoryImpl(std::uint32_t size, std::uint32_t alignment) {
  UNIFIEDTABLE_ASSERT(alignment <= 16);
  if (m_CurrentAuxChunk != nullptr) {
    unsigned char* start = m_CurrentAuxChunk->data();
    unsigned char* end = reinterpret_cast<unsigned char*>(m_CurrentAuxChunk) + m_CurrentAuxChunk->memsize;
    unsigned char* candidate = DataBufferTools::alignAddress(start + m_CurrentAuxPos, alignment);
    // The first test is needed because aligning can move the candidate past the end; the negative
    // difference would then turn into a huge unsigned size.
    if (candidate <= end && size <= static_cast<std::size_t>(end - candidate)) {
      m_CurrentAuxPos = DataBufferTools::convertSize(static_cast<std::uint64_t>(candidate + size - start));
      return candidate;
    }
  }
  // The rest of the previous chunk is given up, but that chunk stays on the used list, so pointers
  // into it remain valid until reset. A request above 4096 gets a chunk of exactly its size, which
  // leaves no room for a following piece.
  Chunk* c = createChunk(std::max(size, minAuxChunkCapacity()));
  c->type = Chunk::Aux;
  m_CurrentAuxChunk = c;
  m_CurrentAuxPos = size;
  void* res = c->data();
  UNIFIEDTABLE_ASSERT(DataBufferTools::addressIsAligned(res, alignment));
  return res;
}

// Accepts a memsize between 4/5 and 5/4 of the default capacity, in integers to avoid division.
// The memsize includes both headers, the default neither: a default page compares 4096 with 4040.
bool DataBufferMemoryManager::varChunkReuseable(const Chunk& c) const {
  return static_cast<std::uint32_t>(4 * m_DefaultVarPageCapacity) <= static_cast<std::uint32_t>(5 * c.memsize) &&
         static_cast<std::uint32_t>(4 * c.memsize) <= static_cast<std::uint32_t>(5 * m_DefaultVarPageCapacity);
}

// `size` must be the sum of the list's memsizes. With chunks of 3000 and 1000, size 4000 and
// threshold 1500, the head is freed and the threshold falls to 500 for the next list.
void DataBufferMemoryManager::shrink(ChunkList& list, std::uint64_t size, std::uint64_t& threshold) {
  while (!list.empty() && threshold < size) {
    Chunk* c = list.pop();
    size -= c->memsize;
    freeChunk(c);
  }
  threshold -= std::min(threshold, size);
}

void DataBufferMemoryManager::reset(std::uint64_t memoryThresholdToKeep) {
  ChunkList bigPagesToKeep;
  ChunkList varPagesToKeep;
  ChunkList auxPagesToKeep;
  std::uint64_t bigMemCount = 0;
  std::uint64_t varMemCount = 0;
  std::uint64_t auxMemCount = 0;
  while (Chunk* c = m_UsedChunks.pop()) {
    switch (c->type) {
      case Chunk::Var:
        if (varChunkReuseable(*c)) {
          varMemCount += c->memsize;
          varPagesToKeep.push(c);
        } else {
          freeChunk(c);
        }
        break;
      case Chunk::Aux:
        // Keeps at most one auxiliary chunk: the current one, or the first met when there is none.
        if (c == m_CurrentAuxChunk || (m_CurrentAuxChunk == nullptr && auxPagesToKeep.empty())) {
          auxMemCount += c->memsize;
          auxPagesToKeep.push(c);
        } else {
          freeChunk(c);
        }
        break;
      case Chunk::Big:
        bigMemCount += c->memsize;
        bigPagesToKeep.push(c);
        break;
      // Reached by chunks still marked Undefined, such as those made by a direct createChunk()
      // call.
      default:
        freeChunk(c);
        break;
    }
  }
  while (Chunk* c = m_FreeVarChunks.pop()) {
    if (varChunkReuseable(*c)) {
      varMemCount += c->memsize;
      varPagesToKeep.push(c);
    } else {
      freeChunk(c);
    }
  }
  while (Chunk* c = m_FreeBigChunks.pop()) {
    bigMemCount += c->memsize;
    bigPagesToKeep.push(c);
  }
  UNIFIEDTABLE_ASSERT(auxPagesToKeep.size() <= 1);
  std::uint64_t budget = memoryThresholdToKeep;
  shrink(bigPagesToKeep, bigMemCount, budget);
  shrink(auxPagesToKeep, auxMemCount, budget);
  shrink(varPagesToKeep, varMemCount, budget);
  while (Chunk* c = bigPagesToKeep.pop()) m_FreeBigChunks.push(c);
  while (Chunk* c = varPagesToKeep.pop()) m_FreeVarChunks.push(c);
  // The kept auxiliary chunk returns to the used list, not to a free list, and is filled again
  // from position 0.
  m_CurrentAuxChunk = auxPagesToKeep.pop();
  if (m_CurrentAuxChunk != nullptr) m_UsedChunks.push(m_CurrentAuxChunk);
  m_CurrentAuxPos = 0;
}

}  // namespace impl
}  // namespace UnifiedTable
