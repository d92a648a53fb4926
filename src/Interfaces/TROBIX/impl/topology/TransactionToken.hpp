#pragma once
// TROBIX::TransactionToken: an owned copy of the distributed-transaction
// token with which further sessions join a write transaction.
//
// Up to 16 bytes lie inline without allocation; a longer token is copied to
// the heap of the allocator it was given, which is kept beside the copy and
// must outlive the token. Copies are independent of their source (a heap copy
// comes from the source's allocator). Not synchronised.

#include <cstddef>
#include <cstdint>

#include "viz/base/ostream.hpp"

namespace viz {
class allocator;
}

namespace TROBIX {

class TransactionToken {
 public:
  static constexpr std::size_t kInlineBytes = 16;

  TransactionToken() noexcept;
  // A copy of `size` bytes at `data`. Raises viz::bad_alloc when a heap copy
  // cannot be had, and viz::invalid_argument for a null `data` with a size
  // above 0 or a size above what a part length can carry (32 bits).
  TransactionToken(const unsigned char* data, std::size_t size, viz::allocator& allocator);
  TransactionToken(const TransactionToken& other);
  // Self-assignment keeps the bytes; otherwise as clear, then the copy
  // constructor. A copy that fails leaves this token empty.
  TransactionToken& operator=(const TransactionToken& other);
  ~TransactionToken();

  // clear, then a copy as the byte constructor makes; a size of 0 leaves an
  // empty token. A copy that fails leaves the token empty.
  void setData(const unsigned char* data, std::size_t size, viz::allocator& allocator);
  // Frees a heap copy; the token is empty afterwards.
  void clear() noexcept;

  bool isValid() const noexcept { return m_size != 0; }
  // The bytes, inline or on the heap; meaningful only while isValid.
  const unsigned char* getToken() const noexcept {
    return m_size > kInlineBytes ? m_token.dynamicToken.token : m_token.fastToken;
  }
  // The length that goes into the TRANSACTION ID part.
  std::uint32_t getSize() const noexcept { return static_cast<std::uint32_t>(m_size); }
  // Whether the bytes lie on the heap (for tests of the storage rule).
  bool isOnHeap() const noexcept { return m_size > kInlineBytes; }

 private:
  void copyFrom(const unsigned char* data, std::size_t size, viz::allocator& allocator);

  std::size_t m_size;  // 0: no token
  union Token {
    unsigned char fastToken[kInlineBytes];
    struct DynamicToken {
      viz::allocator* allocator;  // owns `token`
      unsigned char* token;       // exactly m_size bytes
    } dynamicToken;
  } m_token;
};

// "T[NIL]" for an empty token, else "T[" and two upper-case hex digits per
// byte, then "]".
viz::basic_ostream<char>& operator<<(viz::basic_ostream<char>& os, const TransactionToken& token);

}  // namespace TROBIX
