#pragma once
// Parts that read, write and search LOBs by locator id.
//
//   ReadLOBRequest   24-byte descriptors: locator id 8, read offset 8 s,
//                    read length 4 u, 4 zero bytes; counted per descriptor
//   ReadLOBReply     per LOB: locator id 8, options 1 (LOBOptionsTypeEnum
//                    bits), chunk length 4 u, 3 filler bytes, the chunk's
//                    bytes; the next LOB follows at once; counted per LOB
//   WriteLOBRequest  per LOB: locator id 8, options 1, write offset 8 s,
//                    chunk length 4 u, the chunk's bytes (21-byte header)
//   WriteLOBReply    8-byte locator ids of the LOBs written; counted per id
//   FindLOBRequest   one 280-byte record: locator id 8, start offset 8 s,
//                    pattern length 4 u (at most 256), pattern, zero bytes
//   FindLOBReply     8-byte signed offsets where the pattern was found
// Example, a read-LOB reply of one LOB with the chunk "ab", last data:
//   01 02 03 04 05 06 07 08 | 06 | 02 00 00 00 | 00 00 00 | 61 62
//
// Readers check each header and chunk against the buffer length; a LOB that
// does not lie within the data reads as absent (PI_NO_DATA_FOUND or null).

#include <cstdint>

#include "api/Communication/Protocol/Part.hpp"

namespace Communication {
namespace Protocol {

class ReadLOBRequestPart : public Part {
 public:
  using Part::Part;
  explicit ReadLOBRequestPart(const Part& part) noexcept : Part(part) {}
  static constexpr unsigned kDescriptorSize = 24;

  // PI_BUFFER_FULL without 24 free bytes.
  PI_Retcode addLOBRequest(const unsigned char (&locatorID)[8], long readoffset, unsigned readlength) noexcept;
  // Fields of descriptor m_index; PI_NO_DATA_FOUND past the count or data.
  PI_Retcode getLocatorID(unsigned char (&locatorID)[8]) const noexcept;
  PI_Retcode getReadOffset(long& offset) const noexcept;
  PI_Retcode getChunkReadLength(unsigned& length) const noexcept;
  void setIndex(int index) noexcept { m_index = index; }

 private:
  PI_Retcode field(unsigned position, void* out, unsigned size) const noexcept;
  int m_index = 0;
};

class ReadLOBReplyPart : public Part {
 public:
  using Part::Part;
  explicit ReadLOBReplyPart(const Part& part) noexcept : Part(part) {}
  static constexpr unsigned kLOBHeaderSize = 16;

  // Fields of the LOB at m_offset; PI_NO_DATA_FOUND when its header is not
  // within the data or m_index is past the count.
  PI_Retcode getLocatorID(unsigned char (&locatorID)[8]) const noexcept;
  PI_Retcode getOptions(unsigned char& options) const noexcept;
  PI_Retcode getChunkReadLength(unsigned& length) const noexcept;
  // The current LOB's chunk and its length; null when the chunk does not lie
  // within the data.
  const unsigned char* GetLOBData(unsigned& readLength) const noexcept;
  // Moves to the next LOB; PI_NO_DATA_FOUND past the count or the data.
  PI_Retcode nextLOB() noexcept;

  // Server side: accounts the previous LOB's chunk, then writes a header for
  // a chunk of readLength bytes that the caller puts at the data end; the
  // chunk is accounted by the next descriptor or by close.
  PI_Retcode addLOBDescriptor(const unsigned char (&locatorID)[8], unsigned char options,
                              unsigned readLength) noexcept;
  void close() override;

 private:
  const unsigned char* header() const noexcept;
  int m_index = 0;
  unsigned m_offset = 0;
  unsigned m_currLOBDataLen = 0;
};

class WriteLOBRequestPart : public Part {
 public:
  using Part::Part;
  explicit WriteLOBRequestPart(const Part& part) noexcept : Part(part) {}
  static constexpr unsigned kLOBHeaderSize = 21;

  // Appends a header and the chunk, counted. PI_BUFFER_FULL without room.
  PI_Retcode addLOB(const unsigned char (&locatorID)[8], unsigned char options, long writeOffset,
                    const void* chunk, unsigned chunkLength) noexcept;
  PI_Retcode getLocatorID(unsigned char (&locatorID)[8]) const noexcept;
  PI_Retcode getOptions(unsigned char& options) const noexcept;
  PI_Retcode getWriteOffset(long& offset) const noexcept;
  PI_Retcode getChunkLength(unsigned& length) const noexcept;
  // The chunk after the 21-byte header; null when it is not within the data.
  const unsigned char* GetLOBDataPointer() const noexcept;
  PI_Retcode nextLOB() noexcept;

 private:
  const unsigned char* header() const noexcept;
  int m_index = 0;
  unsigned m_offset = 0;
};

class WriteLOBReplyPart : public Part {
 public:
  using Part::Part;
  explicit WriteLOBReplyPart(const Part& part) noexcept : Part(part) {}
  PI_Retcode getLocatorID(unsigned char (&locatorID)[8]) const noexcept;
  // PI_NO_DATA_FOUND when m_index >= count - 1 or the next id is not within
  // the data, else advances.
  PI_Retcode nextLOB() noexcept;
  PI_Retcode addLOBDescriptor(const unsigned char (&locatorID)[8]) noexcept;

 private:
  int m_index = 0;
  unsigned m_offset = 0;
};

class FindLOBRequestPart : public Part {
 public:
  using Part::Part;
  explicit FindLOBRequestPart(const Part& part) noexcept : Part(part) {}
  static constexpr unsigned kRecordSize = 280;
  static constexpr unsigned kMaxPatternLength = 256;

  // PI_NOT_OK for a pattern longer than 256 bytes; PI_BUFFER_FULL without
  // 280 free bytes.
  PI_Retcode addRequest(const unsigned char (&locatorID)[8], long offset, unsigned patternLength,
                        const unsigned char* pattern) noexcept;
  // PI_NOT_OK for an invalid part or a record not within the data (or a
  // stored pattern length above 256).
  PI_Retcode getLocatorID(unsigned char (&locatorID)[8]) const noexcept;
  PI_Retcode getFindOffset(long& offset) const noexcept;
  PI_Retcode getPatternLength(unsigned& length) const noexcept;
  PI_Retcode getPattern(char (&pattern)[256]) const noexcept;
};

class FindLOBReplyPart : public Part {
 public:
  using Part::Part;
  explicit FindLOBReplyPart(const Part& part) noexcept : Part(part) {}
  PI_Retcode addOffset(long offset) noexcept;
  // Offset number m_offset; PI_NO_DATA_FOUND past the count or data.
  PI_Retcode getOffset(long& offset) const noexcept;
  // PI_NO_DATA_FOUND past the count or when the next offset is not within
  // the data.
  PI_Retcode nextOffset() noexcept;

 private:
  int m_offset = 0;
};

}  // namespace Protocol
}  // namespace Communication
