#pragma once
// Crypto::Primitive::MAC: the interface of the message digests MD5, SHA-1
// and SHA-256 (the name stands for the digest family, not for a keyed code),
// with a factory by type.
//
// Use: create (or embed) -> initialize -> update* -> final -> initialize ...
// final leaves the state zeroed, so a digest object must be initialised
// again before the next message. Objects are used by one thread at a time
// and hold no heap memory; the arithmetic is the kernel library's (kardo ha).

#include <cstddef>

namespace viz {
class allocator;
}  // namespace viz

namespace Crypto {
namespace Primitive {

class MAC {
 public:
  enum Type { TypeMD5 = 1, TypeSHA1 = 2, TypeSHA256 = 3 };

  MAC(const MAC&) = delete;
  MAC& operator=(const MAC&) = delete;

  // The digest of the type, allocated from alloc and not yet initialised;
  // null for an unknown type. Throws viz::bad_alloc when memory runs out.
  static MAC* create(Type type, viz::allocator& alloc);
  // Null is ignored; otherwise destroys and frees through the object's
  // allocator.
  static void destroy(MAC* mac);

  // Digest length in bytes.
  virtual std::size_t getLength() = 0;
  virtual void initialize() = 0;
  // Null data or a zero length changes nothing (traced at Debug).
  virtual void update(const void* data, std::size_t length) = 0;
  // Writes the digest (see the concrete classes for short lengths) and
  // zeroes the state.
  virtual void final(void* output, std::size_t length) = 0;
  virtual ~MAC() {}

  Type getType() const { return m_Type; }

 protected:
  MAC(Type type, viz::allocator& alloc) : m_Type(type), m_Allocator(alloc) {}

  Type m_Type;
  viz::allocator& m_Allocator;
};

namespace impl {
// The Debug line for an ignored null or empty update.
void traceNullUpdate(const void* data, std::size_t length);
// Digests are fed to the kernel library in pieces its 32-bit lengths hold.
constexpr std::size_t kMaxDigestChunk = 0x40000000;

// The body of a digest's update: traces and ignores null or empty data, else
// hands the data to feed(piece, piece_length) in kMaxDigestChunk pieces,
// stopping at the first piece feed refuses by returning false.
template <class Feed>
void updateInChunks(const void* data, std::size_t length, Feed feed) {
  if (data == nullptr || length == 0) {
    traceNullUpdate(data, length);
    return;
  }
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (length != 0) {
    const std::size_t n = length < kMaxDigestChunk ? length : kMaxDigestChunk;
    if (!feed(p, static_cast<unsigned int>(n))) return;
    p += n;
    length -= n;
  }
}
}  // namespace impl

}  // namespace Primitive
}  // namespace Crypto
