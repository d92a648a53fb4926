#pragma once
// UnifiedTable::impl::DbVarPage: one contiguous range of var data, the 40-
// byte header in front of its bytes (or, for a buffer read from the server,
// a description of the image's var part). Pages form a chain by `m_Next`;
// `m_OffsetBase` is the var-part offset of the page's first byte, and
// InvalidOffset marks a page linked but not in use.

#include <cstdint>

namespace UnifiedTable {
namespace impl {

class DbVarPage {
 public:
  static constexpr std::uint32_t InvalidOffset = 4294967295U;

  DbVarPage* m_Next;
  unsigned char* m_End;
  unsigned char* m_Fillpos;
  std::uint32_t m_Capacity;
  std::uint32_t m_OffsetBase;
  std::uint32_t m_Id;

  unsigned char* begin() const { return m_End - m_Capacity; }
  unsigned char* fillpos() const { return m_Fillpos; }
  unsigned char* end() const { return m_End; }
  DbVarPage* next() const { return m_Next; }
  std::uint32_t capacity() const { return m_Capacity; }
  std::uint32_t fill() const { return static_cast<std::uint32_t>(m_Fillpos - begin()); }
  std::uint32_t free() const { return static_cast<std::uint32_t>(m_End - m_Fillpos); }
  std::uint32_t offsetBase() const { return m_OffsetBase; }
  std::uint32_t id() const { return m_Id; }
  bool inUse() const { return m_OffsetBase != InvalidOffset; }
};

}  // namespace impl
}  // namespace UnifiedTable
