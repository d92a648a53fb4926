// The transfers of a LOB value's chunk at hand into a host buffer.

#include <cstring>

#include "Interfaces/TROBIX/impl/lob/LOBContent.hpp"
#include "Interfaces/TROBIX/impl/lob/ReadLOB.hpp"
#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/support/CharacterEncoding.hpp"
#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "viz/base/unicode.hpp"

namespace TROBIX {

using namespace Conversion;

namespace {

using Communication::Protocol::LOBOptions_DataIncluded;
using Communication::Protocol::LOBOptions_Last_Data;
using Communication::Protocol::LOBOptions_NullIndicator;
typedef TROBIX_StringEncodingType E;

// Bytes of one character, and of the terminator, in the target.
std::uint64_t characterWidth(E::Encoding encoding) {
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

// The bytes a UCS-4 read of the value from `p` on gives, a unit per code
// point where a pair is two positions: countable only where the rest of the
// value is at hand, `whole` bytes; -4 (no total) where it goes on.
TROBIX_Length ucs4Rest(const unsigned char* p, std::size_t whole, bool valueGoesOn) {
  return valueGoesOn ? -4 : 4 * cesu8CodePoints(p, whole);
}

// Whether the `written` bytes at `out`, converted into `encoding` from the
// `parsed` bytes of CESU-8 at `text` by a conversion the full target
// stopped, hold a character the target cannot hold: ASCII writes "?" for it
// and says so only when the conversion ends with the text, not when the
// target fills first. Only a piece holding a "?" is converted again, to the
// end of what it took, where the conversion says it.
bool replacedCharacters(char* out, std::uint64_t written, const unsigned char* text, std::uint64_t parsed,
                        E::Encoding encoding) {
  if (encoding != E::Ascii || written == 0 || std::memchr(out, '?', static_cast<std::size_t>(written)) == nullptr) {
    return false;
  }
  return support::UC::convertString(support::UC::CHAR_ENCODING_ASCII, out, written, nullptr, false,
                                    support::UC::CHAR_ENCODING_CESU8, text, parsed, nullptr) != viz::UC::Success;
}

std::uint64_t roomOf(TROBIX_Length datalength, TROBIX_Length offset) {
  return datalength > offset && offset >= 0 ? static_cast<std::uint64_t>(datalength - offset) : 0;
}

// True when the CESU-8 text of size bytes starts with the first half of a
// surrogate pair.
bool startsWithHighSurrogate(const unsigned char* text, std::size_t size) {
  return size >= 3 && ::support::UC::leadsHighHalf(text);
}

// Targets of UTF-16 units, where each half of a pair is a position.
bool isUnitTarget(E::Encoding encoding) {
  return encoding == E::UCS2 || encoding == E::UCS2Swapped || encoding == E::UTF16BE || encoding == E::UTF16LE;
}

// The bytes the first character of the CESU-8 text of size bytes takes in
// the target: a pair is one UTF-8 sequence of 4 bytes and one UCS-4 unit.
std::uint64_t targetBytes(const unsigned char* text, std::size_t size, E::Encoding encoding) {
  const std::uint64_t width = characterWidth(encoding);
  if (width != 1) return width;
  if (size == 0) return 1;
  if (startsWithHighSurrogate(text, size)) return encoding == E::UTF8 ? 4 : 3;
  const std::uint64_t length = viz::UC::impl::UTF8_element_size[text[0]];
  return length == 0 ? 1 : length;
}

// The trace of a transfer: where it starts, and the positions and sizes it
// leaves (where the next read starts, the chunk it asked for).
void traceTransferStart(const CallStackInfoHolder& frame, const ReadLOB& lob, TROBIX_Length datalength,
                        TROBIX_Length offset) {
  traceArgument(frame, "datalength", datalength);
  traceArgument(frame, "offset", offset);
  traceArgument(frame, "readoffset", lob.getReadOffset());
  traceArgument(frame, "chunkpos", lob.getChunkPosition());
  traceArgument(frame, "chunksize", lob.getChunkSize());
}

void traceTransferEnd(const CallStackInfoHolder& frame, const ReadLOB& lob, const TROBIX_Length* lengthindicator,
                      TROBIX_Length offset) {
  traceArgument(frame, "readoffset", lob.getReadOffset());
  traceArgument(frame, "offset", offset);
  if (lengthindicator != nullptr) traceArgument(frame, "lengthindicator", *lengthindicator);
  if (lob.isChunkRequested()) {
    traceArgument(frame, "requestposition", lob.getRequestedPosition());
    traceArgument(frame, "requestlength", lob.getRequestedSize());
  }
}

}  // namespace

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

TROBIX_Retcode ReadLOB::refuseText(E::Encoding encoding, TranslatorItem& citem) const {
  citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_FAILED_ISS, m_column,
                                   sqltype_tostr(static_cast<TROBIX_SQLType>(m_sourcetype)),
                                   hosttype_tostr(hostTypeOfEncoding(encoding)));
  return TROBIX_NOT_OK;
}

bool ReadLOB::lowHalfOpens(const unsigned char* p, const unsigned char* chunk, std::int64_t pos,
                           E::Encoding encoding) const {
  if (!isUnitTarget(encoding)) return false;
  if (p - chunk >= 3) return ::support::UC::leadsHighHalf(p - 3);
  return p == chunk && pos > 1 && !m_chunkfollows;
}

TROBIX_Retcode ReadLOB::transferBinaryStream(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                             TROBIX_Length* lengthindicator, TROBIX_Length& offset,
                                             TranslatorItem& citem) {
  TROBIX_TRACE_METHOD(&citem, "ReadLOB::transferBinaryStream");
  traceTransferStart(TROBIX_TRACE_FRAME, *this, datalength, offset);
  const TROBIX_Retcode rc = copyBytes(readdata, data, datalength, lengthindicator, offset, citem);
  traceTransferEnd(TROBIX_TRACE_FRAME, *this, lengthindicator, offset);
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode ReadLOB::transferStream(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                       TROBIX_Length* lengthindicator, TROBIX_Length& offset, E::Encoding encoding,
                                       bool terminate, bool ascii7bit, TranslatorItem& citem) {
  TROBIX_TRACE_METHOD(&citem, "ReadLOB::transferStream");
  traceTransferStart(TROBIX_TRACE_FRAME, *this, datalength, offset);
  traceArgument(TROBIX_TRACE_FRAME, "encoding", static_cast<int>(encoding));
  traceArgument(TROBIX_TRACE_FRAME, "terminate", terminate);
  const TROBIX_Retcode rc =
      copyText(readdata, data, datalength, lengthindicator, offset, encoding, terminate, ascii7bit, citem);
  traceTransferEnd(TROBIX_TRACE_FRAME, *this, lengthindicator, offset);
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode ReadLOB::copyBytes(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                  TROBIX_Length* lengthindicator, TROBIX_Length& offset, TranslatorItem& citem) {
  const std::uint64_t room = roomOf(datalength, offset);
  const TROBIX_Retcode rc = checkReadable(room, E::Unknown, citem);
  if (rc == TROBIX_NEED_DATA) landAt(data + offset, room);
  if (rc != TROBIX_OK) return rc;
  if (m_bytesize == 0) {
    if (lengthindicator != nullptr) *lengthindicator = 0;
    return TROBIX_OK;
  }
  // Positions of a character LOB are characters, also when it is read as
  // bytes: the server places its chunks by characters. Such a read copies
  // the raw CESU-8 bytes of whole characters and moves on by the characters
  // copied; its total in bytes is known only from the value's start.
  const bool binary = isBinary();
  const std::int64_t start = m_chunkpos;
  const std::int64_t end = m_chunkpos + (binary ? static_cast<std::int64_t>(m_chunksize) : m_chunksize_characters);
  const std::int64_t pos = m_readoffset;
  const std::uint64_t size = binary ? m_bytesize : m_charactersize;
  if (pos < start || pos > end || start == 0) {
    if (pos < 1 || static_cast<std::uint64_t>(pos) > size) {
      if (lengthindicator != nullptr) *lengthindicator = 0;
      return TROBIX_NO_DATA_FOUND;
    }
    requestLOBChunk(pos, room, E::Unknown);
    landAt(data + offset, room);
    return TROBIX_NEED_DATA;
  }
  if (m_charbytes > m_bytesize) {
    // The server sent more bytes of the first character than the whole
    // value has: the rest would count below zero.
    markBroken(citem);
    return TROBIX_NOT_OK;
  }
  const bool ended = static_cast<std::uint64_t>(pos) > size;
  const TROBIX_Length rest = ended    ? 0
                             : binary ? static_cast<TROBIX_Length>(m_bytesize) + 1 - pos
                             : pos == 1 ? static_cast<TROBIX_Length>(m_bytesize - m_charbytes)
                                        : -4;
  if (room == 0) {
    if (lengthindicator != nullptr) *lengthindicator = rest;
    return ended ? TROBIX_OK : TROBIX_DATA_TRUNC;
  }
  const unsigned char* source = getReadData(readdata, pos - start);
  if (source == nullptr) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_GETVAL_REQUIRED);
    return TROBIX_NOT_OK;
  }
  // What the chunk holds from the read position to the value's end, in the
  // position's unit and in bytes.
  const std::uint64_t inchunk = static_cast<std::uint64_t>(end - pos);
  const std::uint64_t invalue = ended ? 0 : size + 1 - static_cast<std::uint64_t>(pos);
  const std::uint64_t available = inchunk < invalue ? inchunk : invalue;
  std::uint64_t n;
  std::uint64_t steps;
  // Where the bytes to copy start: after those of a character cut before.
  const std::size_t from = binary ? 0 : m_charbytes;
  if (binary) {
    n = available < room ? available : room;
    steps = n;
  } else {
    const unsigned char* first = getReadData(readdata, 0);
    const std::size_t held = static_cast<std::size_t>(m_chunksize - static_cast<std::uint64_t>(source - first));
    n = cutCharacterBytes(source, held, room, available, steps);
  }
  // A chunk received in place is there already.
  if (data + offset != reinterpret_cast<const char*>(source + from)) std::memmove(data + offset, source + from, n);
  if (lengthindicator != nullptr && *lengthindicator == 0) *lengthindicator = rest;
  m_readoffset += static_cast<std::int64_t>(steps);
  offset += static_cast<TROBIX_Length>(n);
  // The host buffer is the caller's again: the chunk in it is not kept.
  forgetLanding();
  const bool complete = static_cast<std::uint64_t>(m_readoffset) > size && m_charbytes == 0;
  if (steps == available && !complete && room > n) {
    // The chunk is used up and the buffer has room: the next chunk.
    requestLOBChunk(m_readoffset, room - n, E::Unknown);
    landAt(data + offset, room - n);
    return TROBIX_NEED_DATA;
  }
  return complete ? TROBIX_OK : TROBIX_DATA_TRUNC;
}

std::uint64_t ReadLOB::cutCharacterBytes(const unsigned char* source, std::size_t held, std::uint64_t room,
                                         std::uint64_t available, std::uint64_t& steps) {
  const std::size_t from = m_charbytes;
  // The whole characters that end within the room, the rest of a cut one
  // first.
  const std::uint64_t limit = room + from;
  std::int64_t counted = 0;
  const bool last = hasOption(LOBOptions_Last_Data);
  const std::size_t whole = cesu8CharacterBytes(source, static_cast<std::size_t>(held < limit ? held : limit),
                                                static_cast<std::int64_t>(available), counted, last && held <= limit);
  steps = static_cast<std::uint64_t>(counted);
  // The buffer's end cuts the next character, when the chunk holds it whole.
  const std::size_t start = counted > 0 ? whole : 0;
  const std::size_t done = counted > 0 ? 0 : from;
  std::size_t end = counted > 0 ? whole : from;
  // A cut character finished, or still waiting for a chunk that holds it.
  m_charbytes = static_cast<std::uint32_t>(done);
  if (steps < available && limit > start + done) {
    const std::size_t length = cesu8CharacterBytes(source + start, held - start, 1, last);
    if (length > done) {
      end = static_cast<std::size_t>(start + length < limit ? start + length : limit);
      m_charbytes = static_cast<std::uint32_t>(end - start);
    }
  }
  return end - from;
}

TROBIX_Retcode ReadLOB::copyText(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                 TROBIX_Length* lengthindicator, TROBIX_Length& offset, E::Encoding encoding,
                                 bool terminate, bool ascii7bit, TranslatorItem& citem) {
  const std::uint64_t width = characterWidth(encoding);
  TROBIX_Length usable = datalength;
  if (terminate) usable = datalength < static_cast<TROBIX_Length>(width) ? 0 : datalength - width;
  const std::uint64_t room = roomOf(usable, offset);
  // Text starts at the start of a character: after a binary piece that cut
  // one, a text piece would deliver its first bytes again. A binary read
  // still goes on from there.
  if (m_charbytes != 0) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_FAILED_ISSS, m_column,
                                     sqltype_tostr(static_cast<TROBIX_SQLType>(m_sourcetype)),
                                     hosttype_tostr(hostTypeOfEncoding(encoding)),
                                     "the last piece, read as BINARY, ended inside a character");
    return TROBIX_NOT_OK;
  }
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
  const bool valueGoesOn = end <= size;
  const bool ucs4 = encoding == E::UCS4BE || encoding == E::UCS4LE;
  // The chunk holds the value's end: a character cut by it is cut short.
  const bool last = hasOption(LOBOptions_Last_Data);
  // The chunk from the read position on, and its bytes from there; null
  // when the chunk is not there.
  std::size_t remaining = 0;
  const unsigned char* chunk = nullptr;
  const auto locate = [&]() -> const unsigned char* {
    chunk = getReadData(readdata, 0);
    if (chunk == nullptr) {
      citem.getError().setRuntimeError(citem, TROBIX_ERR_GETVAL_REQUIRED);
      return nullptr;
    }
    const std::size_t skipped = cesu8CharacterBytes(chunk, m_chunksize, pos - start, last);
    remaining = static_cast<std::size_t>(m_chunksize - skipped);
    return chunk + skipped;
  };
  if (room == 0) {
    if (lengthindicator != nullptr) {
      if (encoding == E::Ascii) {
        *lengthindicator = size + 1 - pos;
      } else if (encoding == E::UCS2 || encoding == E::UCS2Swapped) {
        *lengthindicator = (size - pos) * 2 + 2;
      } else if (ucs4 && pos <= size && !valueGoesOn) {
        // Only the length asked for: what a read that delivers would say.
        const unsigned char* p = locate();
        if (p == nullptr) return TROBIX_NOT_OK;
        *lengthindicator = ucs4Rest(p, cesu8CharacterBytes(p, remaining, size + 1 - pos, last), false);
      } else {
        *lengthindicator = 0;
      }
    }
    if (pos > size) return TROBIX_OK;
    if (lengthindicator != nullptr && (encoding == E::UTF8 || (ucs4 && valueGoesOn))) *lengthindicator = -4;
    return TROBIX_DATA_TRUNC;
  }
  const unsigned char* p = locate();
  if (p == nullptr) return TROBIX_NOT_OK;
  // Only whole characters of the value are converted: a chunk may hold more
  // than the value has left, and the read must not pass its end. The first
  // half of a pair that ends a chunk waits for its second half, so that no
  // target sees it alone.
  std::int64_t wholeCharacters = m_chunksize_characters;
  const bool counted = remaining == m_chunksize && m_datastatus == READLOB && m_chunkwhole != kUncounted &&
                       size + 1 - pos >= m_chunksize_characters;
  const std::size_t whole =
      counted ? m_chunkwhole : cesu8CharacterBytes(p, remaining, size + 1 - pos, wholeCharacters, last);
  std::uint64_t written = 0;
  // Whether `offset` has taken in what this chunk converted.
  bool offsetMoved = false;
  // A refused read leaves no text of the value in the buffer: what it
  // converted, its earlier chunks' included, is zeroed (a '?' that stood
  // for a character ASCII cannot hold would read as the value's).
  const auto refuseConverted = [&](TROBIX_Retcode refused) {
    const std::uint64_t converted = static_cast<std::uint64_t>(offset) + (offsetMoved ? 0 : written);
    std::memset(data, 0, static_cast<std::size_t>(converted));
    return refused;
  };
  // Nothing brings the rest of a character the value's end cuts.
  if (last && whole == remaining && cesu8EndsCut(p, whole)) return refuseConverted(refuseText(encoding, citem));
  const std::size_t convertible = valueGoesOn && ::support::UC::endsInHighHalfLead(p, whole) ? whole - 3 : whole;
  std::uint64_t parsed = 0;
  const viz::UC::ConversionResult conversion = support::UC::convertString(
      lobTextEncoding(static_cast<support::UC::char_encoding>(encoding)), data + offset, room, &written, false,
      support::UC::CHAR_ENCODING_CESU8, p, convertible, &parsed);
  if (conversion != viz::UC::Success && conversion != viz::UC::SourceExhausted &&
      conversion != viz::UC::TargetExhausted) {
    return refuseConverted(refuseText(encoding, citem));
  }
  if (conversion == viz::UC::TargetExhausted && replacedCharacters(data + offset, written, p, parsed, encoding)) {
    return refuseConverted(refuseText(encoding, citem));
  }
  const bool bigEndianUnits = encoding == E::UCS2 || encoding == E::UTF16BE;
  const bool units = bigEndianUnits || encoding == E::UCS2Swapped || encoding == E::UTF16LE;
  if (conversion == viz::UC::TargetExhausted && units && room - written >= 2 &&
      startsWithHighSurrogate(p + parsed, convertible - static_cast<std::size_t>(parsed))) {
    // Each UTF-16 unit is a position of its own: the first half of a pair
    // fills the room for one unit, and the second half opens the next piece.
    const unsigned char* half = p + parsed;
    const unsigned unit = 0xD000u | (half[1] & 0x3Fu) << 6 | (half[2] & 0x3Fu);
    unsigned char* target = reinterpret_cast<unsigned char*>(data + offset + written);
    target[bigEndianUnits ? 0 : 1] = static_cast<unsigned char>(unit >> 8);
    target[bigEndianUnits ? 1 : 0] = static_cast<unsigned char>(unit & 0xFF);
    written += 2;
    parsed += 3;
  }
  // The conversion carries a surrogate half alone as if it were a character;
  // no reader could take it back as one. Only what this read converted is
  // looked at, so that a value read in pieces is looked at once.
  if (parsed != 0 && cesu8LoneSurrogate(p, static_cast<std::size_t>(parsed), convertible,
                                        lowHalfOpens(p, chunk, pos, encoding))) {
    return refuseConverted(refuseText(encoding, citem));
  }
  if (conversion == viz::UC::TargetExhausted && written == 0 && offset == 0 && !m_oneread) {
    // Not even the next character fits: answering "truncated" with nothing
    // would make a read in pieces go on for ever. A read that is the only
    // one reports the truncation below, as a character column's does.
    citem.getError().setRuntimeError(citem, TROBIX_ERR_OUTPUT_BUFFER_TOO_SHORT_ISSII, m_column,
                                     sqltype_tostr(static_cast<TROBIX_SQLType>(m_sourcetype)),
                                     hosttype_tostr(hostTypeOfEncoding(encoding)),
                                     static_cast<int>(targetBytes(p + parsed, convertible - parsed, encoding)),
                                     static_cast<int>(room));
    return TROBIX_NOT_OK;
  }
  if (terminate) std::memset(data + offset + written, 0, width);
  if (ascii7bit) {
    for (std::uint64_t i = 0; i < written; ++i) {
      if (static_cast<unsigned char>(data[offset + i]) >= 0x80) {
        citem.getError().setRuntimeError(citem, TROBIX_ERR_NOT_ASCII_CHARACTERS_I, m_column);
        return refuseConverted(TROBIX_NOT_OK);
      }
    }
  }
  // Parsed up to the end of the whole characters, or of all but the waiting
  // half (one 3-byte sequence): counted already.
  std::int64_t parsedCharacters = wholeCharacters;
  if (parsed != whole) parsedCharacters = parsed == convertible ? wholeCharacters - 1 : cesu8ChunkCharacters(p, parsed);
  if (lengthindicator != nullptr && *lengthindicator == 0) {
    switch (encoding) {
      case E::Ascii:
        *lengthindicator = size + 1 - m_readoffset;
        break;
      case E::UCS2:
      case E::UCS2Swapped:
        *lengthindicator = (size - m_readoffset) * 2 + 2;
        break;
      case E::UTF8:
        *lengthindicator = static_cast<TROBIX_Length>(written);
        break;
      case E::UCS4BE:
      case E::UCS4LE:
        // A unit per code point, where a pair is two positions: countable
        // only where the rest of the value is at hand.
        *lengthindicator = ucs4Rest(p, whole, valueGoesOn);
        break;
      default:
        citem.getError().setRuntimeError(citem, TROBIX_ERR_NOT_IMPLEMENTED_SSI, "CLOB output encoding", __FILE__, 563);
        return TROBIX_NOT_OK;
    }
  }
  m_readoffset += parsedCharacters;
  offset += static_cast<TROBIX_Length>(written);
  offsetMoved = true;
  if (conversion == viz::UC::TargetExhausted || room <= written || parsed == m_bytesize) {
    if (m_readoffset > size) return TROBIX_OK;
    if (lengthindicator != nullptr && encoding == E::UTF8) *lengthindicator = -4;
    // A piece that stops short of the room, before a character that does
    // not fit, says where it ends as a C string does, in whole units: a
    // byte too few for a unit stays as the caller had it, as it does after
    // a character column's piece.
    const std::uint64_t gap = (room - written) / width * width;
    if (gap != 0) std::memset(data + offset, 0, static_cast<std::size_t>(gap));
    return TROBIX_DATA_TRUNC;
  }
  if (!valueGoesOn) {
    // The value ends with the first half of a pair that nothing follows: an
    // answer without it would look whole and be short.
    if (parsed != whole) return refuseConverted(refuseText(encoding, citem));
    return TROBIX_OK;
  }
  // What the conversion left of the whole characters is the waiting first
  // half of a pair; a character cut by the chunk's end comes again whole.
  const std::size_t left = whole - static_cast<std::size_t>(parsed);
  if (left > sizeof m_chunk_leftover) return refuseConverted(refuseText(encoding, citem));
  std::memcpy(m_chunk_leftover, p + parsed, left);
  m_chunk_leftover_size = left;
  if (lengthindicator != nullptr && encoding == E::UTF8) *lengthindicator = -4;
  requestLOBChunk(end, room - written, encoding);
  m_nextchunk_follows = true;
  return TROBIX_NEED_DATA;
}

}  // namespace TROBIX
