#pragma once
// Iterators over encoded byte ranges. char_iterator<N> walks text of encoding
// number N (1 ASCII, 2/3 UCS-2 BE/LE, 4 UTF-8, 5 CESU-8, 8/9 UCS-4 BE/LE) one
// character at a time and yields code points; utf8_iterator<N> and
// cesu8_iterator<N> present the same range as UTF-8 or CESU-8 bytes.
//
// An iterator borrows the range [pos, end): the text must outlive it. Every
// read stays inside the range. A malformed character (a byte that cannot
// lead, a bad continuation byte, a sequence or unit cut by the end, a CESU-8
// surrogate half without its partner) reads as 0 and a step over it lands on
// the end, so a walk always ends. UCS-2 units are not combined by the char
// iterator; the byte iterators join a surrogate pair into one character and
// pass an unpaired surrogate as its own three-byte sequence.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"
#include "Interfaces/TROBIX/impl/support/Utf8Routines.hpp"

namespace support {
namespace UC {

namespace impl {


// One character at p (before end) of encoding N: its code point and length;
// false for a malformed one.
template <int N>
bool readCharacter(const unsigned char* p, const unsigned char* end, std::uint32_t* value, std::size_t* length) {
  const std::size_t avail = static_cast<std::size_t>(end - p);
  if (avail == 0) return false;
  if (N == 1) {
    *value = p[0];
    *length = 1;
    return true;
  }
  if (N == 2 || N == 3) {
    if (avail < 2) return false;
    *value = legacy::impl::loadUnit(p, N == 3);
    *length = 2;
    return true;
  }
  if (N == 8 || N == 9) {
    if (avail < 4) return false;
    *value = legacy::impl::loadUnit4(p, N == 9);
    *length = 4;
    return true;
  }
  unsigned size = 0;
  if (legacy::impl::checkSequence(p, avail, &size) != legacy::sp83UTF8Convert_Success) return false;
  std::uint32_t v = legacy::impl::decodeSequence(p, size);
  if (N == 5) {
    // CESU-8 has no sequences above three bytes; its supplementary
    // characters are pairs of three-byte surrogate halves.
    if (size > 3 || isLowSurrogate(v)) return false;
    if (isHighSurrogate(v)) {
      unsigned size2 = 0;
      if (legacy::impl::checkSequence(p + size, avail - size, &size2) != legacy::sp83UTF8Convert_Success ||
          size2 != 3) {
        return false;
      }
      const std::uint32_t low = legacy::impl::decodeSequence(p + size, 3);
      if (!isLowSurrogate(low)) return false;
      v = combineSurrogates(v, low);
      size += 3;
    }
  }
  *value = v;
  *length = size;
  return true;
}

}  // namespace impl

template <int N>
class char_iterator {
  static_assert(N == 1 || N == 2 || N == 3 || N == 4 || N == 5 || N == 8 || N == 9,
                "no character iterator for this encoding");

 public:
  // Borrows [pos, end).
  char_iterator(const void* pos, const void* end)
      : m_pos(static_cast<const unsigned char*>(pos)), m_end(static_cast<const unsigned char*>(end)) {}

  // The code point at the position; 0 at the end and for a malformed character.
  std::uint32_t operator*() const {
    std::uint32_t v = 0;
    std::size_t n = 0;
    return (m_pos < m_end && impl::readCharacter<N>(m_pos, m_end, &v, &n)) ? v : 0;
  }
  char_iterator& operator++() {
    std::uint32_t v = 0;
    std::size_t n = 0;
    if (m_pos < m_end) m_pos = impl::readCharacter<N>(m_pos, m_end, &v, &n) ? m_pos + n : m_end;
    return *this;
  }
  char_iterator operator++(int) {
    char_iterator old = *this;
    ++*this;
    return old;
  }
  char_iterator end() const { return char_iterator(m_end, m_end); }
  bool operator==(const char_iterator& other) const { return m_pos == other.m_pos; }
  bool operator!=(const char_iterator& other) const { return m_pos != other.m_pos; }
  const unsigned char* position() const { return m_pos; }
  // True when a well-formed character starts at the position.
  bool valid() const {
    std::uint32_t v = 0;
    std::size_t n = 0;
    return m_pos < m_end && impl::readCharacter<N>(m_pos, m_end, &v, &n);
  }

  const unsigned char* m_pos;
  const unsigned char* m_end;
};

namespace impl {

// The byte iterator behind utf8_iterator (CESU false) and cesu8_iterator.
template <int N, bool CESU>
class encoded_byte_iterator {
 public:
  encoded_byte_iterator(const char_iterator<N>& begin, const char_iterator<N>& end)
      : m_base_pos(begin), m_base_end(end) {
    convert_current();
  }

  // The current byte; 0 at the end.
  unsigned char operator*() const {
    return m_values_size < 0 ? static_cast<unsigned char>(*m_base_pos) : m_values[m_values_pos];
  }
  encoded_byte_iterator& operator++() {
    if (m_values_size > 0 && ++m_values_pos < m_values_size) return *this;
    if (m_base_pos == m_base_end) return *this;
    for (int i = 0; i < m_base_steps; ++i) ++m_base_pos;
    convert_current();
    return *this;
  }
  encoded_byte_iterator operator++(int) {
    encoded_byte_iterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const encoded_byte_iterator& other) const {
    return m_base_pos == other.m_base_pos && m_values_pos == other.m_values_pos;
  }
  bool operator!=(const encoded_byte_iterator& other) const { return !(*this == other); }

  char_iterator<N> m_base_pos;
  char_iterator<N> m_base_end;
  unsigned char m_values[6] = {};
  int m_values_size = -1;  // -1: a single byte below 0x80, or the end
  int m_values_pos = 0;
  int m_base_steps = 1;  // 2 when a UCS-2 surrogate pair is the current character

 private:
  void atEnd() {
    m_base_pos = m_base_end;
    m_values_size = -1;
    m_values_pos = 0;
    m_base_steps = 1;
  }

  void convert_current() {
    m_values_pos = 0;
    m_base_steps = 1;
    if (m_base_pos == m_base_end || !m_base_pos.valid()) {
      atEnd();
      return;
    }
    std::uint32_t cp = *m_base_pos;
    if ((N == 2 || N == 3) && isHighSurrogate(cp)) {
      char_iterator<N> next = m_base_pos;
      ++next;
      if (next != m_base_end && isLowSurrogate(*next)) {
        cp = combineSurrogates(cp, *next);
        m_base_steps = 2;
      }
    }
    // Nothing beyond Unicode is encoded; UCS-4 holds code points only.
    if (cp > 0x10FFFF || ((N == 8 || N == 9) && isSurrogate(cp))) {
      atEnd();
      return;
    }
    if (cp < 0x80) {
      m_values_size = -1;
      return;
    }
    if (CESU && cp >= kFirstSupplementary) {
      legacy::impl::UTF8_encode(highSurrogateOf(cp), 3, m_values);
      legacy::impl::UTF8_encode(lowSurrogateOf(cp), 3, m_values + 3);
      m_values_size = 6;
      return;
    }
    const unsigned n = legacy::impl::UTF8_encoded_length(cp);
    legacy::impl::UTF8_encode(cp, n, m_values);
    m_values_size = static_cast<int>(n);
  }
};

}  // namespace impl

template <int N>
using utf8_iterator = impl::encoded_byte_iterator<N, false>;
template <int N>
using cesu8_iterator = impl::encoded_byte_iterator<N, true>;

}  // namespace UC
}  // namespace support
