#pragma once
// Authentication::Common::Buffer: a non-owning byte range (pointer and
// length) in which tokens, names and verifiers are passed around. Whoever
// fills it keeps the bytes alive while the buffer is used.

#include <cstddef>

namespace Authentication {
namespace Common {

class Buffer {
 public:
  Buffer() noexcept : m_pData(nullptr), m_Length(0) {}
  Buffer(const void* data, std::size_t length) noexcept : m_pData(data), m_Length(length) {}

  const void* getData() const noexcept { return m_pData; }
  std::size_t getLength() const noexcept { return m_Length; }
  void set(const void* data, std::size_t length) noexcept {
    m_pData = data;
    m_Length = length;
  }
  bool isEmpty() const noexcept { return m_pData == nullptr || m_Length == 0; }

  // Same length and identical bytes.
  bool equals(const void* data, std::size_t length) const;
  // Same length as the text up to its NUL and identical bytes.
  bool equals(const char* text) const;
  // Same length; identical bytes, or without isCaseSensitive equal up to the
  // case of ASCII letters (other characters must be byte-identical).
  bool equals(const Buffer& value, bool isCaseSensitive) const;

  const void* m_pData;
  std::size_t m_Length;
};

}  // namespace Common
}  // namespace Authentication
