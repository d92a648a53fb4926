#pragma once
// `ErrorPart`: the errors of a reply (the segment kind is then
// SegmentKind_Error), one entry per argument.
//
// Entry layout (positions from the entry start, little endian):
//   0   4 s  m_ErrorCode
//   4   4 u  m_ErrorPosition     position in the statement text
//   8   4 u  m_ErrorTextLength
//   12  1    m_ErrorLevel        ErrorLevelEnum
//   13  5    m_SQLState          five characters, no terminator
//   18  n    m_ErrorText
// An entry occupies (n + 26) rounded down to a multiple of 8 bytes (the
// header, the text, one more byte, padded to 8); the next entry starts there.
// Example, code -10 at position 3, level 1, state "HY000", text "bad":
//   F6 FF FF FF | 03 00 00 00 | 03 00 00 00 | 01 | 48 59 30 30 30 | 62 61 64
//   00 00 (two padding bytes: the entry is 24 bytes)
//
// ConstIterator walks the entries within the argument count; an entry whose
// header or text does not lie within the data stops it and marks the part
// malformed, without reading beyond the data.

#include <cstdint>

#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace Communication {
namespace Protocol {

class ErrorPart : public Part {
 public:
  class ConstIterator;

  using Part::Part;
  explicit ErrorPart(const Part& part) noexcept : Part(part) {}

  static constexpr unsigned kEntryHeaderSize = 18;
  static constexpr unsigned kSQLStateSize = 5;

  // Bytes of an entry with a text of `errorTextLength` bytes.
  static std::uint64_t getErrorSize(unsigned errorTextLength) noexcept {
    return (std::uint64_t{errorTextLength} + 26) / 8 * 8;
  }

  // Appends one entry (five SQLSTATE bytes from `sqlState`, the text after
  // them, zero padding), counts it and advances the buffer length by the
  // entry size. PI_BUFFER_FULL, nothing written, without room.
  PI_Retcode addError(int ErrorCode, unsigned ErrorPosition, unsigned ErrorTextLen, ErrorLevelEnum ErrorLevel,
                      const void* sqlState, const void* ErrorText) noexcept;

  ConstIterator begin() const noexcept;
  // True when every counted entry lies within the data.
  bool isWellFormed() const noexcept;
  // True when the part names an error: well formed, with at least one
  // entry. A count of 0 (or a negative one) tells of no error at all.
  bool holdsErrors() const noexcept;
};

class ErrorPart::ConstIterator {
 public:
  // Stands on the first entry (or is at the end for an empty part).
  explicit ConstIterator(const ErrorPart& part) noexcept;

  // True while the iterator stands on a well-formed entry.
  bool isValid() const noexcept { return m_data != nullptr; }
  // True when the walk stopped at an entry that does not fit the data.
  bool isMalformed() const noexcept { return m_malformed; }
  ConstIterator& operator++() noexcept;
  int getIndex() const noexcept { return m_pos; }

  int getErrorCode() const noexcept;
  unsigned getErrorPosition() const noexcept;
  unsigned getErrorTextLength() const noexcept;
  ErrorLevelEnum getErrorLevel() const noexcept;
  // The five SQLSTATE bytes (not terminated).
  const char* getSQLState() const noexcept;
  const char* getErrorText() const noexcept;

 private:
  // Points m_data at the entry at `offset`, or ends the walk.
  void enter(std::uint64_t offset) noexcept;

  const ErrorPart* m_errorpart;  // borrowed; must outlive the iterator
  int m_pos;                     // index of the current entry
  const unsigned char* m_data;   // the current entry, null at the end
  std::uint64_t m_offset;        // the current entry's offset in the data
  bool m_malformed;
};

}  // namespace Protocol
}  // namespace Communication
