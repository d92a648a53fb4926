// The transfers of a LOB value's chunk at hand into a host buffer.

#include <cstring>

#include "Interfaces/TROBIX/impl/LOBContent.hpp"
#include "Interfaces/TROBIX/impl/ReadLOB.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/support/CharacterEncoding.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using Communication::Protocol::LOBOptions_DataIncluded;
using Communication::Protocol::LOBOptions_NullIndicator;
typedef TROBIX_StringEncodingType E;

// Bytes of one character, and of the terminator, in the target.
std::uint64_t characterWidth(E::Encoding encoding) {
  // The UTF-16 family counts one code unit, so a surrogate pair takes two of these widths. An
  // encoding not listed, UTF-8 included, gives 1, which is right for its terminator but not for a
  // character of several bytes.
  switch (encoding) {
    case E::UCS2:
    case E::UCS2Swapped:
    case E::UTF16BE:
    case E::UTF16LE:
      return 2;
    case E::UCS4BE:
    case E::UCS4LE:
      return 4;
    default:
      return 1;
  }
}

// Free bytes behind offset: datalength 10 and offset 4 give 6. An offset that is negative or past
// the end gives 0; the test comes before the cast, as a negative difference would turn into a huge
// unsigned room.
std::uint64_t roomOf(TROBIX_Length datalength, TROBIX_Length offset) {
  return datalength > offset && offset >= 0 ? static_cast<std::uint64_t>(datalength - offset) : 0;
}

// True when the complete CESU-8 text of size bytes ends with the first half
// of a surrogate pair (ED A0-AF xx).
bool endsWithHighSurrogate(const unsigned char* text, std::size_t size) {
  // The second half of a pair has B0 to BF as its middle byte, so a text that ends with a complete
  // pair does not match.
  return size >= 3 && text[size - 3] == 0xED && text[size - 2] >= 0xA0 && text[size - 2] <= 0xAF;
}

}  // namespace

// Gate of both transfers. A pending reset, or a value that is neither null nor has data yet, asks
// for the chunk at m_readoffset and returns TROBIX_NEED_DATA; clearing m_must_reset keeps the next
// call from asking again. A null value and a chunk requested but not yet fetched are errors.
TROBIX_Retcode ReadLOB::checkReadable(std::uint64_t room, E::Encoding encoding, TranslatorItem& citem) {
  if (m_must_reset || !(hasOption(LOBOptions_NullIndicator) || hasOption(LOBOptions_DataIncluded))) {
    m_must_reset = false;
    requestLOBChunk(m_readoffset, room, encoding);
    return TROBIX_NEED_DATA;
  }
  if (hasOption(LOBOptions_NullIndicator)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ERROR_LONGDESCRIPTOR);
    return TROBIX_NOT_OK;
  }
  if (m_nextchunk_requested) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_GETVAL_REQUIRED);
    return TROBIX_NOT_OK;
  }
  return TROBIX_OK;
}

// Positions count from 1 and the chunk covers start up to, but not including, end. m_readoffset
// and offset advance together, so a call after TROBIX_NEED_DATA or TROBIX_DATA_TRUNC goes on where
// the last one stopped.
TROBIX_Retcode ReadLOB::transferBinaryStream(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                             TROBIX_Length* lengthindicator, TROBIX_Length& offset,
                                             TranslatorItem& citem) {
  const std::uint64_t room = roomOf(datalength, offset);
  const TROBIX_Retcode rc = checkReadable(room, E::Unknown, citem);
  if (rc != TROBIX_OK) return rc;
  if (m_bytesize == 0) {
    if (lengthindicator != nullptr) *lengthindicator = 0;
    return TROBIX_OK;
  }
  const std::int64_t start = m_chunkpos;
  const std::int64_t end = m_chunkpos + m_chunksize;
  const std::int64_t pos = m_readoffset;
  // A position equal to end passes: nothing is copied then, and the code below either finishes or
  // requests the next chunk. A start of 0 means no chunk is held, since positions begin at 1.
  if (pos < start || pos > end || start == 0) {
    if (pos < 1 || static_cast<std::uint64_t>(pos) > m_bytesize) {
      if (lengthindicator != nullptr) *lengthindicator = 0;
      return TROBIX_NO_DATA_FOUND;
    }
    requestLOBChunk(pos, room, E::Unknown);
    return TROBIX_NEED_DATA;
  }
  // Bytes from pos to the end of the value, both included: size 100 and pos 41 leave 60, and pos
  // 101 leaves 0.
  const TROBIX_Length rest = static_cast<TROBIX_Length>(m_bytesize) + 1 - pos;
  // Without room the call only reports the remaining length; no position moves.
  if (room == 0) {
    if (lengthindicator != nullptr) *lengthindicator = rest > 0 ? rest : 0;
    return rest <= 0 ? TROBIX_OK : TROBIX_DATA_TRUNC;
  }
  const unsigned char* source = getReadData(readdata, pos - start);
  if (source == nullptr) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_GETVAL_REQUIRED);
    return TROBIX_NOT_OK;
  }
  // A character LOB read as bytes finds its offset by characters: never
  // copy past the bytes the chunk holds behind that offset.
  const unsigned char* first = getReadData(readdata, 0);
  const std::uint64_t consumed = static_cast<std::uint64_t>(source - first);
  const std::uint64_t held = consumed < m_chunksize ? m_chunksize - consumed : 0;
  // Example: a 9-byte chunk read from position start + 2, whose source lies 4 bytes in, has end -
  // pos = 7 but only 5 bytes held, so 5 is the limit.
  std::uint64_t available = static_cast<std::uint64_t>(end - pos);
  if (available > held) available = held;
  const std::uint64_t n = available < room ? available : room;
  std::memcpy(data + offset, source, n);
  // Set only while it is 0, so the first piece stores the whole remaining length and later pieces
  // of the same value leave it alone.
  if (lengthindicator != nullptr && *lengthindicator == 0) *lengthindicator = rest;
  m_readoffset += static_cast<std::int64_t>(n);
  offset += static_cast<TROBIX_Length>(n);
  // The chunk ran out before the buffer did. If it was the last one, end is m_bytesize + 1 and the
  // value is complete; otherwise the next chunk is requested for the room still free.
  if (available < room) {
    if (static_cast<std::uint64_t>(end) > m_bytesize) return TROBIX_OK;
    requestLOBChunk(m_readoffset, room - n, E::Unknown);
    return TROBIX_NEED_DATA;
  }
  return static_cast<std::uint64_t>(m_readoffset) > m_bytesize ? TROBIX_OK : TROBIX_DATA_TRUNC;
}

// Converts the chunk from CESU-8 into the target encoding. Positions and m_charactersize count
// characters, while room, offset and written count bytes, so each step between them needs a
// conversion.
TROBIX_Retcode ReadLOB::transferStream(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                       TROBIX_Length* lengthindicator, TROBIX_Length& offset, E::Encoding encoding,
                                       bool terminate, bool ascii7bit, TranslatorItem& citem) {
  const std::uint64_t width = characterWidth(encoding);
  TROBIX_Length usable = datalength;
  // Keeps the terminator's bytes out of the room: 10 bytes leave 8 for two-byte text. A buffer
  // smaller than the terminator leaves 0 instead of a negative length.
  if (terminate) usable = datalength < static_cast<TROBIX_Length>(width) ? 0 : datalength - width;
  const std::uint64_t room = roomOf(usable, offset);
  const TROBIX_Retcode rc = checkReadable(room, encoding, citem);
  if (rc != TROBIX_OK) return rc;
  if (m_charactersize == 0) {
    if (lengthindicator != nullptr) *lengthindicator = 0;
    if (terminate && usable != 0) std::memset(data + offset, 0, width);
    return TROBIX_OK;
  }
  const std::int64_t start = m_chunkpos;
  const std::int64_t end = m_chunkpos + m_chunksize_characters;
  const std::int64_t pos = m_readoffset;
  const std::int64_t size = static_cast<std::int64_t>(m_charactersize);
  if (pos < start || pos > end || start == 0) {
    if (pos < 1 || static_cast<std::uint64_t>(pos) > m_charactersize) {
      if (lengthindicator != nullptr) *lengthindicator = 0;
      return TROBIX_NO_DATA_FOUND;
    }
    requestLOBChunk(pos, room, encoding);
    return TROBIX_NEED_DATA;
  }
  if (room == 0) {
    if (lengthindicator != nullptr) {
      // With size 10 and pos 4, seven characters remain: 7 for Ascii, 14 for UCS2. Other encodings
      // get 0, which UTF-8 replaces below with -4 while characters remain.
      if (encoding == E::Ascii) {
        *lengthindicator = size + 1 - pos;
      } else if (encoding == E::UCS2 || encoding == E::UCS2Swapped) {
        *lengthindicator = (size - pos) * 2 + 2;
      } else {
        *lengthindicator = 0;
      }
    }
    if (pos > size) return TROBIX_OK;
    if (lengthindicator != nullptr && encoding == E::UTF8) *lengthindicator = -4;
    return TROBIX_DATA_TRUNC;
  }
  const unsigned char* chunk = getReadData(readdata, 0);
  if (chunk == nullptr) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_GETVAL_REQUIRED);
    return TROBIX_NOT_OK;
  }
  // CESU-8 characters differ in length, so the byte position is found by walking pos - start
  // characters from the beginning of the chunk.
  const unsigned char* p = chunk + cesu8CharacterBytes(chunk, m_chunksize, pos - start);
  const std::size_t remaining = static_cast<std::size_t>(chunk + m_chunksize - p);
  // Only whole characters are converted; the first half of a pair that ends
  // a chunk waits for its second half, so that no target sees it alone.
  const std::size_t whole = cesu8CharacterBytes(p, remaining, size);
  // With size 100, a chunk of characters 1 to 50 has end 51 and more follows; the last chunk has
  // end 101. In that last chunk a lone first half is not held back, as no second half can come.
  const bool valueGoesOn = end <= size;
  const std::size_t convertible = valueGoesOn && endsWithHighSurrogate(p, whole) ? whole - 3 : whole;
  std::uint64_t written = 0;
  std::uint64_t parsed = 0;
  const viz::UC::ConversionResult conversion = support::UC::convertString(
      lobTextEncoding(static_cast<support::UC::char_encoding>(encoding)), data + offset, room, &written, false,
      support::UC::CHAR_ENCODING_CESU8, p, convertible, &parsed);
  // Running out of source or target is a normal end of a piece; parsed and written tell below how
  // far it got.
  if (conversion != viz::UC::Success && conversion != viz::UC::SourceExhausted &&
      conversion != viz::UC::TargetExhausted) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_CHARACTER_CONVERSION_FAILED_II, m_column,
                                     static_cast<int>(conversion));
    return TROBIX_NOT_OK;
  }
  // This fits because usable left width bytes free behind the room. offset does not count the
  // terminator, so the next piece overwrites it.
  if (terminate) std::memset(data + offset + written, 0, width);
  // The check reads the converted output, so on failure the text is already in the host buffer,
  // but neither offset nor m_readoffset has moved.
  if (ascii7bit) {
    for (std::uint64_t i = 0; i < written; ++i) {
      if (static_cast<unsigned char>(data[offset + i]) >= 0x80) {
        citem.getError().setRuntimeError(citem, TROBIX_ERR_NOT_ASCII_CHARACTERS_I, m_column);
        return TROBIX_NOT_OK;
      }
    }
  }
  const std::int64_t parsedCharacters = cesu8ChunkCharacters(p, parsed);
  // Must run before m_readoffset advances. For size 10 read from position 1 it gives 10 for Ascii,
  // 20 for UCS2 and 40 for UCS4.
  if (lengthindicator != nullptr && *lengthindicator == 0) {
    switch (encoding) {
      case E::Ascii:
        *lengthindicator = size + 1 - m_readoffset;
        break;
      case E::UCS2:
      case E::UCS2Swapped:
        *lengthindicator = (size - m_readoffset) * 2 + 2;
        break;
      // Only the bytes of this piece are known here. The count stands if the value ends with this
      // piece; otherwise the paths below replace it with -4.
      case E::UTF8:
        *lengthindicator = static_cast<TROBIX_Length>(written);
        break;
      case E::UCS4BE:
      case E::UCS4LE:
        *lengthindicator = (size - m_readoffset) * 4 + 4;
        break;
      default:
        citem.getError().setRuntimeError(citem, TROBIX_ERR_NOT_IMPLEMENTED_SSI, "CLOB output encoding", __FILE__, 563);
        return TROBIX_NOT_OK;
    }
  }
  m_readoffset += parsedCharacters;
  offset += static_cast<TROBIX_Length>(written);
  // The buffer is full or the whole value was parsed. If characters remain, the next call resumes
  // at m_readoffset.
  if (conversion == viz::UC::TargetExhausted || room <= written || parsed == m_bytesize) {
    if (m_readoffset > size) return TROBIX_OK;
    if (lengthindicator != nullptr && encoding == E::UTF8) *lengthindicator = -4;
    return TROBIX_DATA_TRUNC;
  }
  if (!valueGoesOn) return TROBIX_OK;
  // What the conversion left of the whole characters is the waiting first
  // half of a pair; a character cut by the chunk's end comes again whole.
  const std::size_t left = whole - static_cast<std::size_t>(parsed);
  // Guards the copy into m_chunk_leftover. With 30 whole bytes and a withheld half, 27 are parsed
  // and 3 are left.
  if (left > sizeof m_chunk_leftover) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_CHARACTER_CONVERSION_FAILED_II, m_column,
                                     static_cast<int>(viz::UC::SourceCorrupted));
    return TROBIX_NOT_OK;
  }
  std::memcpy(m_chunk_leftover, p + parsed, left);
  m_chunk_leftover_size = left;
  if (lengthindicator != nullptr && encoding == E::UTF8) *lengthindicator = -4;
  // The request starts at end because the withheld half is kept in m_chunk_leftover; m_readoffset
  // still stands before that half.
  requestLOBChunk(end, room - written, encoding);
  return TROBIX_NEED_DATA;
}

}  // namespace Conversion
}  // namespace TROBIX
