/*
 * Holds the engine's single state object and the allocator for memory given to callers.
 * engineAlloc and engineFree work as a pair through the block list and the error flags in that
 * state, and engineStrdup builds on engineAlloc.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_state.hpp"

#include <cstdlib>
#include <new>

namespace vystqwdl {
namespace impl {

EngineState& state() {
  static EngineState* s = new EngineState;  // outlives every static user
  return *s;
}

const char kLowMemoryText[] =
    "A low-memory situation has occurred, therefore no call-specific error text is available; information "
    "about the incident are recorded in the developer trace";

// Needs no allocation, so it is available when memory is exhausted. Its text is constant despite
// the cast and must not be written to or freed.
VystProcessingInfo g_lowMemoryInfo = {VYST_QWDL_RC_LOW_MEMORY, const_cast<char*>(kLowMemoryText)};

void* engineAlloc(std::size_t n, bool text, int line) {
  EngineState& s = state();
  if (s.lowMemory) return nullptr;
  // One byte more than asked for, to hold the guard at p[n]: a request for 6 bytes has its guard
  // at index 6.
  unsigned char* p = static_cast<unsigned char*>(std::malloc(n + 1));
  if (p == nullptr) {
    s.lowMemory = true;
    return nullptr;
  }
  p[n] = text ? 'X' : 0xFA;
  if (s.memoryCheck) {
    try {
      s.blocks.push_back(Block{p, n, text, line});
    } catch (const std::bad_alloc&) {
      // A block that cannot be listed is not handed out, since engineFree would later take it for
      // a foreign one.
      std::free(p);
      s.lowMemory = true;
      return nullptr;
    }
  }
  return p;
}

void engineFree(void* p) {
  EngineState& s = state();
  if (s.memoryCheck) {
    if (p == nullptr) {
      s.memoryError = true;
      return;
    }
    for (std::size_t i = 0; i < s.blocks.size(); ++i) {
      if (s.blocks[i].p == p) {
        const Block& b = s.blocks[i];
        const unsigned char guard = static_cast<unsigned char*>(p)[b.size];
        // Compared before the erase, because b refers into the vector. A damaged guard is
        // recorded, but the block is still freed.
        if (guard != (b.text ? 'X' : 0xFA)) s.memoryError = true;
        s.blocks.erase(s.blocks.begin() + static_cast<std::ptrdiff_t>(i));
        std::free(p);
        return;
      }
    }
    s.memoryError = true;  // not one of ours: leave it alone
    return;
  }
  std::free(p);
}

char* engineStrdup(const std::string& text, int line) {
  char* p = static_cast<char*>(engineAlloc(text.size() + 1, true, line));
  if (p != nullptr) std::memcpy(p, text.c_str(), text.size() + 1);
  return p;
}

}  // namespace impl
}  // namespace vystqwdl
