/*
 * Moves owned bytes between buffers, plain memory and streams. Constructors and copying
 * assignments go through resize, the one place that allocates; resize and clear are the places
 * that free. takeOwnership, release and swap move the pointer and size but not the allocator, so
 * storage may pass only between buffers whose allocators can free it.
 */
#include "Crypto/Common/Buffer.hpp"

#include <cstring>

#include "viz/base/allocator.hpp"
#include "viz/base/ios_base.hpp"
#include "viz/base/ostream.hpp"

namespace Crypto {

// The members start as null and 0 because resize, reached through assign, frees whatever _buffer
// holds.
Buffer::Buffer(std::size_t size, viz::allocator& alloc) : _alloc(alloc), _buffer(nullptr), _size(0) {
  assign(size);
}

Buffer::Buffer(const void* data, std::size_t size, viz::allocator& alloc)
    : _alloc(alloc), _buffer(nullptr), _size(0) {
  assign(data, size);
}

Buffer::Buffer(const Buffer& other) : _alloc(other._alloc), _buffer(nullptr), _size(0) {
  assign(other);
}

Buffer& Buffer::operator=(const Buffer& other) {
  assign(other);
  return *this;
}

void Buffer::assign(const void* data, std::size_t size) {
  resize(size, false);
  // With size 0 resize has left _buffer null, which memcpy must not be given.
  if (size != 0) std::memcpy(_buffer, data, size);
}

void Buffer::assign(const Buffer& other) {
  // Without this check resize would free the very bytes that are to be copied.
  if (&other == this) return;
  assign(other._buffer, other.size());
}

void Buffer::resize(std::size_t size, bool keepData) {
  if (size == 0) {
    clear();
    return;
  }
  // Allocated before the old block is freed: if this throws, the buffer is unchanged, and the
  // bytes to keep still exist for the copy.
  void* fresh = _alloc.allocate(size);
  if (keepData && _buffer != nullptr) {
    std::memcpy(fresh, _buffer, size < _size ? size : static_cast<std::size_t>(_size));
  }
  _alloc.deallocate(_buffer);
  _buffer = fresh;
  _size = size;
}

void Buffer::clear() noexcept {
  if (_buffer == nullptr) return;
  _alloc.deallocate(_buffer);
  _buffer = nullptr;
  _size = 0;
}

void Buffer::takeOwnership(void* data, std::size_t size) noexcept {
  clear();
  _buffer = data;
  // A null pointer forces size 0, whatever the caller passed, since empty and null go together.
  _size = data == nullptr ? 0 : size;
}

void Buffer::takeOwnership(Buffer& other) noexcept {
  if (&other == this) return;
  clear();
  _buffer = other._buffer;
  _size = other._size;
  other._buffer = nullptr;
  other._size = 0;
}

void* Buffer::release() noexcept {
  void* p = _buffer;
  _buffer = nullptr;
  _size = 0;
  return p;
}

void Buffer::swap(Buffer& other) noexcept {
  void* p = _buffer;
  std::uint64_t s = _size;
  _buffer = other._buffer;
  _size = other._size;
  other._buffer = p;
  other._size = s;
}

int Buffer::compare(const Buffer& other) const noexcept {
  const std::size_t common = _size < other._size ? size() : other.size();
  if (common != 0) {
    const int r = std::memcmp(_buffer, other._buffer, common);
    // memcmp promises just the sign, so the result is reduced to -1 or 1.
    if (r != 0) return r < 0 ? -1 : 1;
  }
  if (_size == other._size) return 0;
  return _size < other._size ? -1 : 1;
}

void Buffer::toStream(ostream_type& os) const {
  if (_size == 0) return;
  const viz::streamsize n = static_cast<viz::streamsize>(_size);
  if (os.rdbuf() == nullptr || os.rdbuf()->sputn(static_cast<const char*>(_buffer), n) != n) {
    os.setstate(viz::ios_base::badbit);
  }
}

void Buffer::toStreamHex(ostream_type& os) const { toStreamBase(os, true); }

void Buffer::toStreamOct(ostream_type& os) const { toStreamBase(os, false); }

void Buffer::toStreamBase(ostream_type& os, bool hex) const {
  const viz::ios_base::fmtflags saved = os.flags();
  os.setf(hex ? viz::ios_base::hex : viz::ios_base::oct, viz::ios_base::basefield);
  os.fill('0');
  const std::uint8_t* p = static_cast<const std::uint8_t*>(_buffer);
  for (std::size_t i = 0; i < _size; ++i) {
    // Width falls back to 0 after each number, so it is set per byte. The cast below prints 0x0a
    // as a number, 0a or 012, not as a character.
    os.width(hex ? 2 : 3);
    os << static_cast<unsigned int>(p[i]);
  }
  os.flags(saved);
}

}  // namespace Crypto

namespace viz {
basic_ostream<char, char_traits<char>>& operator<<(basic_ostream<char, char_traits<char>>& os,
                                                   const Crypto::Buffer& buffer) {
  buffer.toStream(os);
  return os;
}
}  // namespace viz
