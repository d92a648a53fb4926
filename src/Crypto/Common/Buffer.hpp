#pragma once
// Crypto::Buffer: the owned byte buffer of the crypto code (TLS records,
// DER and hex encodings, key material).
//
// One allocation of exactly size() bytes, or none (get() is null exactly when
// the buffer is empty). The storage comes from and goes back to the allocator
// given at construction, which never changes (not by swap, takeOwnership or
// assignment). Copies are explicit copies of the bytes. Contents are raw
// bytes: nothing is terminated, nothing is wiped on release. One thread uses
// a buffer at a time.

#include <cstddef>
#include <cstdint>

namespace viz {
class allocator;
template <class C>
struct char_traits;
template <class C, class Traits>
class basic_ostream;
}  // namespace viz

namespace Crypto {

class Buffer {
 public:
  typedef viz::basic_ostream<char, viz::char_traits<char>> ostream_type;

  explicit Buffer(viz::allocator& alloc) noexcept : _alloc(alloc), _buffer(nullptr), _size(0) {}
  // size bytes of undefined contents.
  Buffer(std::size_t size, viz::allocator& alloc);
  // A copy of size bytes from data.
  Buffer(const void* data, std::size_t size, viz::allocator& alloc);
  // A copy bound to the source's allocator.
  Buffer(const Buffer& other);
  // Copies the bytes; this buffer keeps its allocator.
  Buffer& operator=(const Buffer& other);
  ~Buffer() { clear(); }

  // New storage of size bytes; the old contents are dropped. Throws
  // viz::bad_alloc and leaves the buffer unchanged when memory runs out.
  void assign(std::size_t size) { resize(size, false); }
  void assign(const void* data, std::size_t size);
  void assign(const Buffer& other);
  // Size 0 frees the storage. Otherwise new storage of size bytes; with
  // keepData the first min(old, new) bytes are kept.
  void resize(std::size_t size, bool keepData);
  void clear() noexcept;
  // Adopts data (which must come from this buffer's allocator) as storage.
  void takeOwnership(void* data, std::size_t size) noexcept;
  // Takes the other buffer's storage; the other is left empty.
  void takeOwnership(Buffer& other) noexcept;
  // Hands the storage to the caller, who returns it to getAllocator().
  void* release() noexcept;
  // Exchanges the storage; each keeps its allocator.
  void swap(Buffer& other) noexcept;

  const void* get() const noexcept { return _buffer; }
  void* get_nc() noexcept { return _buffer; }
  std::size_t size() const noexcept { return static_cast<std::size_t>(_size); }
  bool is_valid() const noexcept { return _buffer != nullptr; }
  viz::allocator& getAllocator() const noexcept { return _alloc; }
  // A pointer to byte offset; no bounds check.
  const std::uint8_t* operator+(std::size_t offset) const noexcept {
    return static_cast<const std::uint8_t*>(_buffer) + offset;
  }
  std::uint8_t* operator+(std::size_t offset) noexcept {
    return static_cast<std::uint8_t*>(_buffer) + offset;
  }

  // -1, 0 or 1 by unsigned bytes, then by length (the shorter is smaller).
  // Not constant-time.
  int compare(const Buffer& other) const noexcept;
  bool operator==(const Buffer& other) const noexcept { return compare(other) == 0; }
  bool operator!=(const Buffer& other) const noexcept { return compare(other) != 0; }

  // The raw bytes in one block write; a short write sets badbit.
  void toStream(ostream_type& os) const;
  // Two zero-filled hexadecimal digits per byte; the stream's flags are kept.
  void toStreamHex(ostream_type& os) const;
  // Three zero-filled octal digits per byte; the stream's flags are kept.
  void toStreamOct(ostream_type& os) const;

 private:
  void toStreamBase(ostream_type& os, bool hex) const;

  viz::allocator& _alloc;
  void* _buffer;
  std::uint64_t _size;
};

}  // namespace Crypto

namespace viz {
basic_ostream<char, char_traits<char>>& operator<<(basic_ostream<char, char_traits<char>>& os,
                                                   const Crypto::Buffer& buffer);
}  // namespace viz
