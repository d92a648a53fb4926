#pragma once
// Secret bytes of the store engine (keys, values, clear blocks): overwritten
// with zeros when they go, in a way the compiler may not leave out.

#include <cstddef>
#include <vector>

namespace vystqwdl {
namespace impl {

inline void wipe(void* p, std::size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *v++ = 0;
}

// Bytes that are overwritten with zeros when they go.
struct Secret {
  std::vector<unsigned char> bytes;
  Secret() = default;
  explicit Secret(std::size_t n) : bytes(n) {}
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { clear(); }
  void clear() {
    if (!bytes.empty()) wipe(bytes.data(), bytes.size());
    bytes.clear();
  }
};

}  // namespace impl
}  // namespace vystqwdl
