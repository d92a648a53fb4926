/*
 * Appends error entries to a part and walks them again with bounds checks. Writer and iterator
 * both take the entry size from getErrorSize, so they agree on where the next entry starts. The
 * iterator does all its checking in one place on entering an entry, and the getters rely on that.
 */
#include "api/Communication/Protocol/ErrorPart.hpp"

#include <cstring>

namespace Communication {
namespace Protocol {

constexpr unsigned ErrorPart::kEntryHeaderSize;
constexpr unsigned ErrorPart::kSQLStateSize;

PI_Retcode ErrorPart::addError(int ErrorCode, unsigned ErrorPosition, unsigned ErrorTextLen, ErrorLevelEnum ErrorLevel,
                               const void* sqlState, const void* ErrorText) noexcept {
  // Kept in 64 bits: a length of 0xFFFFFFFF gives 4294967320, which would wrap in 32 bits and pass
  // the room check.
  const std::uint64_t size = getErrorSize(ErrorTextLen);
  if (!isValid() || size > getRemainingBytes()) return PI_BUFFER_FULL;
  unsigned char* entry = getWriteData();
  // Clears the padding, and also the SQLSTATE or text when its pointer is null. The rounded size
  // is at least header plus text plus one, so a zero byte follows the text.
  std::memset(entry, 0, static_cast<std::size_t>(size));
  impl::store<std::int32_t>(entry + 0, ErrorCode);
  impl::store<std::uint32_t>(entry + 4, ErrorPosition);
  impl::store<std::uint32_t>(entry + 8, ErrorTextLen);
  entry[12] = static_cast<unsigned char>(ErrorLevel);
  if (sqlState != nullptr) std::memcpy(entry + 13, sqlState, kSQLStateSize);
  if (ErrorText != nullptr && ErrorTextLen != 0) std::memcpy(entry + kEntryHeaderSize, ErrorText, ErrorTextLen);
  setBufferLength(getLength() + static_cast<unsigned>(size));
  incrementArgumentCount();
  return PI_OK;
}

ErrorPart::ConstIterator ErrorPart::begin() const noexcept { return ConstIterator(*this); }

bool ErrorPart::isWellFormed() const noexcept {
  ConstIterator it(*this);
  while (it.isValid()) ++it;
  // An invalid part ends the walk without the malformed flag, so it is tested separately.
  return isValid() && !it.isMalformed();
}

bool ErrorPart::holdsErrors() const noexcept {
  ConstIterator it(*this);
  if (!it.isValid()) return false;
  while (it.isValid()) ++it;
  return !it.isMalformed();
}

ErrorPart::ConstIterator::ConstIterator(const ErrorPart& part) noexcept
    : m_errorpart(&part), m_pos(0), m_data(nullptr), m_offset(0), m_malformed(false) {
  enter(0);
}

void ErrorPart::ConstIterator::enter(std::uint64_t offset) noexcept {
  m_data = nullptr;
  m_offset = offset;
  // The count is tested before the bounds, so stepping past an unpadded last entry is a normal
  // end. A negative count ends the walk at once.
  if (!m_errorpart->isValid() || m_pos >= m_errorpart->getArgumentCount()) return;
  const std::uint64_t length = m_errorpart->getLength();
  // The first comparison keeps the unsigned subtraction from wrapping.
  if (offset > length || length - offset < kEntryHeaderSize) {
    m_malformed = true;
    return;
  }
  const unsigned char* entry = m_errorpart->getReadData() + offset;
  const std::uint64_t textLength = impl::load<std::uint32_t>(entry + 8);
  // The header is known to fit, so this cannot wrap. With 56 bytes and offset 24, 14 bytes remain
  // for the text and a length of 15 is malformed.
  if (textLength > length - offset - kEntryHeaderSize) {
    m_malformed = true;
    return;
  }
  m_data = entry;
}

ErrorPart::ConstIterator& ErrorPart::ConstIterator::operator++() noexcept {
  if (m_data == nullptr) return *this;
  ++m_pos;
  // The last entry may lack its padding; the next one must not.
  enter(m_offset + getErrorSize(getErrorTextLength()));
  return *this;
}

int ErrorPart::ConstIterator::getErrorCode() const noexcept {
  return m_data ? impl::load<std::int32_t>(m_data) : 0;
}
unsigned ErrorPart::ConstIterator::getErrorPosition() const noexcept {
  return m_data ? impl::load<std::uint32_t>(m_data + 4) : 0;
}
unsigned ErrorPart::ConstIterator::getErrorTextLength() const noexcept {
  return m_data ? impl::load<std::uint32_t>(m_data + 8) : 0;
}
// Past the end this gives ErrorLevel_Warning, the same as a real warning, so ask isValid first.
ErrorLevelEnum ErrorPart::ConstIterator::getErrorLevel() const noexcept {
  return m_data ? static_cast<ErrorLevelEnum>(m_data[12]) : ErrorLevel_Warning;
}
const char* ErrorPart::ConstIterator::getSQLState() const noexcept {
  return m_data ? reinterpret_cast<const char*>(m_data + 13) : nullptr;
}
const char* ErrorPart::ConstIterator::getErrorText() const noexcept {
  return m_data ? reinterpret_cast<const char*>(m_data + kEntryHeaderSize) : nullptr;
}

}  // namespace Protocol
}  // namespace Communication
