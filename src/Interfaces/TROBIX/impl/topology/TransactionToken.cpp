/*
 * Stores a token's bytes either inside the object or in a heap copy, with m_size alone deciding
 * which member of the union is in use. Constructors and setters go through an empty state first,
 * then fill the token by copyFrom or, for an inline source, by copying the union. Since m_size is
 * set last, a copy that throws leaves an empty token that owns nothing.
 */
#include "Interfaces/TROBIX/impl/topology/TransactionToken.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/stdexcept.hpp"

namespace TROBIX {

TransactionToken::TransactionToken() noexcept : m_size(0), m_token() {}

TransactionToken::TransactionToken(const unsigned char* data, std::size_t size,
                                   viz::allocator& allocator)
    : m_size(0), m_token() {
  copyFrom(data, size, allocator);
}

TransactionToken::TransactionToken(const TransactionToken& other) : m_size(0), m_token() {
  if (other.isOnHeap()) {
    copyFrom(other.getToken(), other.m_size, *other.m_token.dynamicToken.allocator);
  } else {
    // An inline token holds no pointer, so copying the union copies the bytes themselves. Doing
    // this for a heap token would give two owners of one block.
    m_token = other.m_token;
    m_size = other.m_size;
  }
}

TransactionToken& TransactionToken::operator=(const TransactionToken& other) {
  // Without this test, clear() would free the very bytes that are about to be copied.
  if (&other == this) return *this;
  clear();
  if (other.isOnHeap()) {
    copyFrom(other.getToken(), other.m_size, *other.m_token.dynamicToken.allocator);
  } else {
    m_token = other.m_token;
    m_size = other.m_size;
  }
  return *this;
}

TransactionToken::~TransactionToken() { clear(); }

void TransactionToken::setData(const unsigned char* data, std::size_t size,
                               viz::allocator& allocator) {
  // Runs before the copy, so `data` must not point into this token's own heap block.
  clear();
  copyFrom(data, size, allocator);
}

void TransactionToken::clear() noexcept {
  if (isOnHeap()) m_token.dynamicToken.allocator->deallocate(m_token.dynamicToken.token);
  // The union keeps its old content, but a size of 0 makes it unused, so a second clear() frees
  // nothing.
  m_size = 0;
}

void TransactionToken::copyFrom(const unsigned char* data, std::size_t size,
                                viz::allocator& allocator) {
  // Only called on an empty token: a failure below leaves it empty.
  if (size == 0) return;
  if (data == nullptr) viz::tThrow(viz::invalid_argument(__FILE__, __LINE__, "null token bytes"));
  // The size travels as a 32-bit part length; a longer token would be cut.
  if (size > UINT32_MAX) viz::tThrow(viz::invalid_argument(__FILE__, __LINE__, "token too long"));
  // A token of 16 bytes still fits inline; one of 17 takes the heap branch, matching the test in
  // isOnHeap().
  if (size <= kInlineBytes) {
    std::memcpy(m_token.fastToken, data, size);
  } else {
    unsigned char* copy = static_cast<unsigned char*>(allocator.allocate(size));
    std::memcpy(copy, data, size);
    m_token.dynamicToken.allocator = &allocator;
    m_token.dynamicToken.token = copy;
  }
  m_size = size;
}

viz::basic_ostream<char>& operator<<(viz::basic_ostream<char>& os, const TransactionToken& token) {
  if (!token.isValid()) return os << "T[NIL]";
  return os << "T[" << tracehex(token.getToken(), token.getSize()) << "]";
}

}  // namespace TROBIX
