#pragma once
// The store engine's process-wide state and its memory. Every member of the
// state is read and written with the state's mutex held: the public
// functions take it around each call (see vystqwdl_copy.cpp), and nothing
// else touches the state.
//
// Memory handed to a caller (requests, values, texts) comes from one routine
// with a guard byte behind every block, so that the memory check can find
// leaks and overwrites. After the first failed allocation every further one
// fails too until the next request is made: an operation that met low
// memory ends with the static low-memory information.

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Interfaces/SecureStore/impl/vystqwdl_configuration.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

namespace vystqwdl {
namespace impl {

// A block handed out while the memory check is on.
struct Block {
  void* p;
  std::size_t size;
  bool text;
  int line;
};

struct EngineState {
  std::mutex mutex;
  bool explicitSet = false;
  std::string systemName, dataPath, keyPath;
  bool environmentDisabled = false;
  Configuration config;
  std::string errorText;
  VystQwdlTraceCallback callback = nullptr;
  int maxLevel = 0;
  bool lowMemory = false;
  bool memoryCheck = false;
  bool memoryError = false;
  std::vector<Block> blocks;
  VystQwdlFileStepHook hook = nullptr;
  unsigned int retryPause = 600000;
  bool notRegular = false;  // the last read attempt met a non-regular store file
};

// The one state of the process, made at the first call and never destroyed.
EngineState& state();

extern const char kLowMemoryText[];
// Handed out, never released, when not even the processing information of
// an operation could be had.
extern VystProcessingInfo g_lowMemoryInfo;

// `n` bytes, null once memory ran low. `text` chooses the guard byte, `line`
// names the caller in the memory check.
void* engineAlloc(std::size_t n, bool text, int line);
// Frees a block of engineAlloc. With the memory check on, a null pointer, a
// foreign one or an overwritten guard byte marks a memory error.
void engineFree(void* p);
// A terminated copy of `text`, null once memory ran low.
char* engineStrdup(const std::string& text, int line);

// A zeroed T from engineAlloc, null once memory ran low.
template <class T>
T* engineNew(int line) {
  void* p = engineAlloc(sizeof(T), false, line);
  if (p == nullptr) return nullptr;
  std::memset(p, 0, sizeof(T));
  return static_cast<T*>(p);
}

}  // namespace impl
}  // namespace vystqwdl
