#include "Interfaces/TROBIX/impl/lob/WriteLOB.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/lob/LOBContent.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/conversion/HostTypeFacts.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextInput.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"
#include "Interfaces/TROBIX/impl/support/WellFormedText.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"

namespace TROBIX {

using namespace Conversion;

namespace {

using namespace Communication::Protocol;

constexpr unsigned char kOptionsData = 1u << LOBOptions_DataIncluded;
constexpr unsigned char kOptionsLast = 1u << LOBOptions_Last_Data;

void store32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t load32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Free room of a part, rounded down to whole 8-byte units.
std::uint64_t roundedRoom(const Part& part) { return part.getRemainingBytes() & ~7u; }

constexpr TROBIX_Length kIndicatorNull = -1;

// Bytes before the first zero unit of width bytes within limit bytes.
std::uint64_t terminatedLength(const unsigned char* data, TROBIX_Length limit, unsigned width) {
  const TROBIX_Length n = width == 1   ? Conversion::impl::terminatedLength<1>(data, limit)
                          : width == 2 ? Conversion::impl::terminatedLength<2>(data, limit)
                                       : Conversion::impl::terminatedLength<8>(data, limit);
  return static_cast<std::uint64_t>(n);
}

}  // namespace

WriteLOB::WriteLOB(std::uint32_t column, std::int64_t row, DataTypeCodeEnum typecode, TROBIX_HostType hosttype,
                   const unsigned char* data, TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                   bool terminate, std::int64_t transactioncount)
    : m_column(column),
      m_row(row),
      m_transactioncount(transactioncount),
      m_hosttype(hosttype),
      m_data(data),
      m_datalength(datalength),
      m_lengthindicator(lengthindicator),
      m_terminate(terminate),
      // The server takes the kind from the column; peers expect 25 for a BLOB.
      m_typecode(typecode == TypeCode_BLOB ? TypeCode_CLOB : typecode) {
  if (lengthindicator != nullptr && *lengthindicator == kIndicatorNull) {
    m_isnull = true;
    m_finished = true;
  }
}

WriteLOB::~WriteLOB() = default;

bool WriteLOB::isLOBType(TROBIX_HostType hosttype) { return isHostLOBType(hosttype); }

TROBIX_HostType WriteLOB::getDataHostType() const {
  if (m_current_datahosttype != TROBIX_HOSTTYPE_PARAMETER_NOTSET) return m_current_datahosttype;
  const TROBIX_HostType pieces = lobPieceHostType(m_hosttype);
  return pieces != TROBIX_HOSTTYPE_PARAMETER_NOTSET ? pieces : m_hosttype;
}

support::UC::char_encoding WriteLOB::getSourceEncoding() const {
  switch (getDataHostType()) {
    case TROBIX_HOSTTYPE_UTF8:
      return support::UC::CHAR_ENCODING_UTF8;
    case TROBIX_HOSTTYPE_UCS2:
      return support::UC::CHAR_ENCODING_UCS2_BE;
    case TROBIX_HOSTTYPE_UCS2_LE:
      return support::UC::CHAR_ENCODING_UCS2_LE;
    case TROBIX_HOSTTYPE_UTF16_BE:
      return support::UC::CHAR_ENCODING_UTF16_BE;
    case TROBIX_HOSTTYPE_UTF16_LE:
      return support::UC::CHAR_ENCODING_UTF16_LE;
    case TROBIX_HOSTTYPE_CESU8:
      return support::UC::CHAR_ENCODING_CESU8;
    case TROBIX_HOSTTYPE_UCS4_BE:
      return support::UC::CHAR_ENCODING_UCS4_BE;
    case TROBIX_HOSTTYPE_UCS4_LE:
      return support::UC::CHAR_ENCODING_UCS4_LE;
    default:
      return support::UC::CHAR_ENCODING_ASCII;
  }
}

bool WriteLOB::isBinary() const { return getDataHostType() == TROBIX_HOSTTYPE_BINARY; }

bool WriteLOB::computeDataEnd(TranslatorItem& citem) {
  const TROBIX_HostType type = getDataHostType();
  unsigned width = 0;
  switch (type) {
    case TROBIX_HOSTTYPE_BINARY:
      break;
    case TROBIX_HOSTTYPE_ASCII:
    case TROBIX_HOSTTYPE_UTF8:
    case TROBIX_HOSTTYPE_CESU8:
      width = 1;
      break;
    case TROBIX_HOSTTYPE_UCS2:
    case TROBIX_HOSTTYPE_UCS2_LE:
    case TROBIX_HOSTTYPE_UTF16_BE:
    case TROBIX_HOSTTYPE_UTF16_LE:
      width = 2;
      break;
    case TROBIX_HOSTTYPE_UCS4_BE:
    case TROBIX_HOSTTYPE_UCS4_LE:
      width = 4;
      break;
    default:
      citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_FAILED_ISS, static_cast<int>(m_column),
                                       hosttype_tostr(type), sqltype_tostr(static_cast<TROBIX_SQLType>(m_typecode.getByte())));
      return false;
  }
  const TROBIX_Length indicator = m_lengthindicator == nullptr ? 0 : *m_lengthindicator;
  const bool terminated = m_lengthindicator != nullptr ? indicator == Conversion::impl::kIndicatorNts : m_terminate && width != 0;
  std::uint64_t used = 0;
  if (m_lengthindicator != nullptr && indicator >= 0) {
    used = static_cast<std::uint64_t>(indicator);
  } else if (terminated && width != 0) {
    // Without a buffer size the text ends at its terminator only.
    const TROBIX_Length limit = m_datalength > 0 ? m_datalength : Conversion::impl::kMaxScanLength;
    used = terminatedLength(m_data, limit, width);
  } else if (m_lengthindicator == nullptr) {
    // Binary host data without an indicator is its whole buffer, not nothing.
    used = m_datalength > 0 ? static_cast<std::uint64_t>(m_datalength) : 0;
  } else {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_LENGTHINDICATOR_I, static_cast<int>(m_column));
    return false;
  }
  m_data_pos = m_data;
  m_data_end = m_data + used;
  return true;
}

bool WriteLOB::isLOBObjectData() const {
  // A value of a LOB host type asked for at execute comes in putData pieces
  // of its host type, as a text or binary one does; otherwise the host
  // variable is a LOB object and its own writes bring the data.
  return isLOBType(m_hosttype) && !m_dataatexecute;
}

bool WriteLOB::writtenThroughHandle() const {
  return isLOBObjectData() && m_current_datahosttype == TROBIX_HOSTTYPE_PARAMETER_NOTSET;
}

bool WriteLOB::dataAtExecute() {
  if (!m_pieceset && TROBIX::isDataAtExecute(m_lengthindicator)) m_dataatexecute = true;
  return m_dataatexecute && !m_pieceset;
}

TROBIX_Retcode WriteLOB::putExecuteDescriptor(ParametersPart& part, TranslatorItem& citem) {
  TROBIX_TRACE_METHOD(&citem, "WriteLOB::putExecuteDescriptor");
  traceArgument(TROBIX_TRACE_FRAME, "column", m_column);
  traceArgument(TROBIX_TRACE_FRAME, "row", m_row);
  if (m_isnull) return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  if (part.m_fieldsize != 0) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_REQUESTPACKET);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  const unsigned rowoffset = part.m_rowOffset;
  if (part.addParameter(m_typecode, 0, false, false) != PI_OK) {
    return traceReturn(TROBIX_BUFFER_FULL, TROBIX_TRACE_FRAME);
  }
  unsigned char* value = part.getCurrentFieldData();
  std::memset(value, 0, kExecuteFieldSize - 1);
  m_descriptor_ptr = value;
  m_descriptor_offset = part.getLength() + rowoffset;
  part.commitCurrentField();
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

void WriteLOB::moveExecuteField(unsigned char* datastart, std::int64_t shift) {
  m_descriptor_offset -= shift;
  updateDescriptorPtr(datastart);
  // The position is written with the first data; without data it is 0 and
  // stays so.
  if (load32(m_descriptor_ptr + 1) != 0)
    store32(m_descriptor_ptr + 5, load32(m_descriptor_ptr + 5) - static_cast<std::uint32_t>(shift));
}

TROBIX_Retcode WriteLOB::appendData(unsigned char* dest, std::uint64_t room, std::uint64_t& written,
                                    TranslatorItem& citem) {
  const std::uint64_t remaining = static_cast<std::uint64_t>(m_data_end - m_data_pos);
  if (isBinary()) {
    written = remaining < room ? remaining : room;
    std::memcpy(dest, m_data_pos, written);
    m_data_pos += written;
    return pieceDone() ? TROBIX_OK : TROBIX_DATA_TRUNC;
  }
  std::uint64_t parsed = 0;
  written = 0;
  const support::UC::char_encoding source = lobTextEncoding(getSourceEncoding());
  const viz::UC::ConversionResult rc =
      support::UC::convertString(support::UC::CHAR_ENCODING_CESU8, dest, room, &written, false,
                                 source, m_data_pos, remaining, &parsed);
  // Bytes that are no text of their encoding (an overlong form, a lone
  // surrogate, a character CESU-8 does not have) would be stored as they
  // are and make the value unreadable: what this append took of the piece
  // is looked at before it counts, and refused whole. A character split
  // between the pieces of a LOB object is held back before this
  // (holdIncompleteCharacter).
  const std::uint64_t taken = rc == viz::UC::Success ? remaining : rc == viz::UC::TargetExhausted ? parsed : 0;
  const bool converted = rc == viz::UC::Success || rc == viz::UC::TargetExhausted;
  const bool wellFormed =
      converted && (taken == 0 || support::UC::checkWellFormed(source, m_data_pos, static_cast<std::size_t>(taken)) ==
                                      support::UC::TextForm::WellFormed);
  if (!wellFormed) {
    // As if the piece had not been given: what the piece before held back
    // waits on.
    m_carrysize = m_joinedcarry;
    if (m_joinedcarry != 0) std::memcpy(m_carry, m_joined.data(), m_joinedcarry);
    m_joinedcarry = 0;
    written = 0;
    citem.getError().setRuntimeError(citem, TROBIX_ERR_STRING_CONVERSION);
    return TROBIX_NOT_OK;
  }
  if (rc == viz::UC::Success) {
    m_data_pos = m_data_end;
    return TROBIX_OK;
  }
  m_data_pos += parsed;
  return TROBIX_DATA_TRUNC;
}

TROBIX_Retcode WriteLOB::transferStream(ParametersPart& part, TranslatorItem& citem, bool closeatend) {
  TROBIX_TRACE_METHOD(&citem, "WriteLOB::transferStream");
  traceArgument(TROBIX_TRACE_FRAME, "closeatend", closeatend);
  if (dataAtExecute()) return traceReturn(TROBIX_NEED_DATA, TROBIX_TRACE_FRAME);
  if (m_descriptor_ptr == nullptr) return traceReturn(TROBIX_DATA_TRUNC, TROBIX_TRACE_FRAME);
  if (m_data_end == nullptr) {
    if (writtenThroughHandle()) {
      m_descriptor_ptr[0] = kOptionsData;
      return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
    }
    if (!computeDataEnd(citem)) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  const unsigned char closed = closeatend ? kOptionsData | kOptionsLast : kOptionsData;
  if (pieceDone()) {
    m_descriptor_ptr[0] = closed;
    if (closeatend) m_finished = true;
    return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  }
  const std::uint64_t room = roundedRoom(part);
  if (room == 0) return traceReturn(TROBIX_DATA_TRUNC, TROBIX_TRACE_FRAME);
  const unsigned start = part.getLength();
  std::uint64_t written = 0;
  const TROBIX_Retcode rc = appendData(part.getWriteData(), room, written, citem);
  if (rc == TROBIX_NOT_OK) return traceReturn(rc, TROBIX_TRACE_FRAME);
  m_descriptor_ptr[0] = rc == TROBIX_OK ? closed : kOptionsData;
  if (rc == TROBIX_OK && closeatend) m_finished = true;
  store32(m_descriptor_ptr + 1, load32(m_descriptor_ptr + 1) + static_cast<std::uint32_t>(written));
  if (load32(m_descriptor_ptr + 5) == 0 && written != 0) store32(m_descriptor_ptr + 5, start);
  // Cannot fail: no more was written than the room found above.
  (void)part.ExtendLength(static_cast<unsigned>(written));
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

void WriteLOB::writeEntryHeader(unsigned char options, std::uint32_t chunklength) {
  std::memcpy(m_descriptor_ptr, m_locatorid.data(), 8);
  m_descriptor_ptr[8] = options;
  for (int i = 0; i < 8; ++i) m_descriptor_ptr[9 + i] = 0xFF;  // LOBWRITE_APPEND_OFFSET
  store32(m_descriptor_ptr + 17, chunklength);
}

TROBIX_Retcode WriteLOB::transferStream(WriteLOBRequestPart& part, TranslatorItem& citem, bool closeonend,
                                        bool fordataoflob) {
  TROBIX_TRACE_METHOD(&citem, "WriteLOB::transferStream");
  traceArgument(TROBIX_TRACE_FRAME, "closeonend", closeonend);
  if (dataAtExecute()) return traceReturn(TROBIX_NEED_DATA, TROBIX_TRACE_FRAME);
  if (m_data_end == nullptr) {
    if (!fordataoflob && writtenThroughHandle())
      return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
    if (!computeDataEnd(citem)) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // A value that ends inside a character is not stored as another value;
  // the held bytes stay, so a close tried again fails again.
  if (closeonend && m_carrysize != 0) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_STRING_CONVERSION);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // Held bytes are the start of a character of their own piece's
  // encoding: a piece in another one cannot finish it. It is refused as a
  // whole, and the held bytes wait on for a piece that can.
  if (fordataoflob && !m_piecejoined && m_carrysize != 0 &&
      lobTextEncoding(getSourceEncoding()) != m_carryencoding) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_STRING_CONVERSION);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (fordataoflob && !m_piecejoined) {
    m_piecejoined = true;
    joinCarriedCharacter();
    holdIncompleteCharacter();
  }
  const unsigned char closed = closeonend ? kOptionsData | kOptionsLast : kOptionsData;
  const bool lastOnly = pieceDone() || m_finished;
  const bool newEntry = m_descriptor_ptr == nullptr;
  const std::uint64_t room = part.isValid() ? roundedRoom(part) : 0;
  if (newEntry) {
    if (!part.isValid() || part.getRemainingBytes() < (lastOnly ? kEntryHeaderSize : kMinEntryRoom) ||
        (!lastOnly && room < kMinEntryRoom))
      return traceReturn(TROBIX_DATA_TRUNC, TROBIX_TRACE_FRAME);
    m_descriptor_ptr = part.getWriteData();
    // Cannot fail: the room for the header was checked above.
    (void)part.ExtendLength(kEntryHeaderSize);
  }
  if (lastOnly) {
    writeEntryHeader(closed, newEntry ? 0 : load32(m_descriptor_ptr + 17));
    if (newEntry) part.incrementArgumentCount();
    if (closeonend) m_finished = true;
    return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  }
  const std::uint64_t dataroom = room < kMinEntryRoom ? 0 : room - kEntryHeaderSize;
  std::uint64_t written = 0;
  const std::uint32_t chunk = newEntry ? 0 : load32(m_descriptor_ptr + 17);
  const TROBIX_Retcode rc = dataroom == 0 ? TROBIX_DATA_TRUNC : appendData(part.getWriteData(), dataroom, written, citem);
  if (newEntry && (rc == TROBIX_NOT_OK || written == 0)) {
    // Nothing fitted behind the header: the part goes without this entry.
    part.ShrinkLength(kEntryHeaderSize);
    m_descriptor_ptr = nullptr;
    return traceReturn(rc, TROBIX_TRACE_FRAME);
  }
  if (rc == TROBIX_NOT_OK) return traceReturn(rc, TROBIX_TRACE_FRAME);
  writeEntryHeader(rc == TROBIX_OK ? closed : kOptionsData, chunk + static_cast<std::uint32_t>(written));
  // Cannot fail: the data fits the room found before the header took its part.
  (void)part.ExtendLength(static_cast<unsigned>(written));
  if (newEntry) part.incrementArgumentCount();
  if (rc == TROBIX_OK && closeonend) m_finished = true;
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

namespace {

bool carriesCharacters(support::UC::char_encoding encoding) {
  return encoding == support::UC::CHAR_ENCODING_UTF8 || encoding == support::UC::CHAR_ENCODING_CESU8;
}

bool isUTF16(support::UC::char_encoding encoding) {
  return encoding == support::UC::CHAR_ENCODING_UCS2_BE || encoding == support::UC::CHAR_ENCODING_UCS2_LE;
}

// The bytes at the end of [begin, end) of UTF-16 text that start a
// character the range does not finish: the first byte of a unit, and a
// high half (with that byte, if any) whose low half is still to come. A
// lone low half, or a high half followed by no low half, is malformed text
// the conversion refuses; only the very end waits.
unsigned incompleteUTF16Tail(const unsigned char* begin, const unsigned char* end, bool littleEndian) {
  const std::size_t size = begin == nullptr ? 0 : static_cast<std::size_t>(end - begin);
  const unsigned odd = static_cast<unsigned>(size % 2);
  if (size < 2 + odd) return odd;
  const unsigned char* unit = end - odd - 2;
  const unsigned value = littleEndian ? (unit[0] | unit[1] << 8) : (unit[0] << 8 | unit[1]);
  return ::support::UC::isHighSurrogate(value) ? odd + 2 : odd;
}

// The bytes at the end of [begin, end) that start a UTF-8 or CESU-8
// sequence the range does not finish; 0 when it ends on a boundary or the
// tail is no sequence start at all (conversion reports that).
unsigned incompleteTail(const unsigned char* begin, const unsigned char* end) {
  const std::size_t size = begin == nullptr ? 0 : static_cast<std::size_t>(end - begin);
  for (unsigned back = 1; back <= 3 && back <= size; ++back) {
    const unsigned char byte = *(end - back);
    if ((byte & 0xC0) == 0x80) continue;
    const unsigned length = (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// Whether [begin, end) ends in the three bytes of a CESU-8 high half. The
// application's bytes are not checked yet: a malformed end is not held but
// refused by the check of the data it came with.
bool endsInHighHalf(const unsigned char* begin, const unsigned char* end) {
  return begin != nullptr && end - begin >= 3 && ::support::UC::isHighHalf(end - 3);
}

}  // namespace

void WriteLOB::joinCarriedCharacter() {
  m_joinedcarry = 0;
  if (m_carrysize == 0 || isBinary()) return;
  m_joinedcarry = m_carrysize;
  m_joined.assign(m_carry, m_carry + m_carrysize);
  m_joined.insert(m_joined.end(), m_data_pos, m_data_end);
  m_carrysize = 0;
  m_data = m_joined.data();
  m_data_pos = m_data;
  m_data_end = m_data + m_joined.size();
}

void WriteLOB::holdIncompleteCharacter() {
  const support::UC::char_encoding encoding = lobTextEncoding(getSourceEncoding());
  if (isBinary() || !(carriesCharacters(encoding) || isUTF16(encoding))) return;
  unsigned tail = isUTF16(encoding) ? incompleteUTF16Tail(m_data_pos, m_data_end,
                                                          encoding == support::UC::CHAR_ENCODING_UCS2_LE)
                                    : incompleteTail(m_data_pos, m_data_end);
  // A CESU-8 pair is one character: a high half the piece ends with waits
  // for its low half.
  if (encoding == support::UC::CHAR_ENCODING_CESU8) {
    // A four-byte lead starts no CESU-8 character: it is not held, and the
    // check of the piece refuses it.
    if (tail != 0 && *(m_data_end - tail) >= 0xF0) tail = 0;
    if (endsInHighHalf(m_data_pos, m_data_end - tail)) tail += 3;
  }
  if (tail == 0) return;
  m_data_end -= tail;
  std::memcpy(m_carry, m_data_end, tail);
  m_carryencoding = encoding;
  m_carrysize = tail;
}

TROBIX_Retcode WriteLOB::setData(const unsigned char* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                 bool terminate, TranslatorItem& citem) {
  TROBIX_TRACE_METHOD(&citem, "WriteLOB::setData");
  traceArgument(TROBIX_TRACE_FRAME, "datalength", datalength);
  if (m_finished || (m_inwritelob && m_locatorid.isNil())) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_LOB);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  m_data = data;
  m_lengthindicator = lengthindicator;
  m_datalength = datalength;
  m_terminate = terminate;
  m_data_end = nullptr;
  m_data_pos = nullptr;
  m_current_datahosttype = TROBIX_HOSTTYPE_PARAMETER_NOTSET;
  m_pieceset = true;
  m_piecejoined = false;
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode WriteLOB::setData(const unsigned char* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                 bool terminate, TROBIX_StringEncodingType::Encoding encoding, TranslatorItem& citem) {
  TROBIX_TRACE_METHOD(&citem, "WriteLOB::setData");
  traceArgument(TROBIX_TRACE_FRAME, "encoding", static_cast<int>(encoding));
  const TROBIX_Retcode rc = setData(data, lengthindicator, datalength, terminate, citem);
  if (rc != TROBIX_OK) return traceReturn(rc, TROBIX_TRACE_FRAME);
  switch (encoding) {
    case TROBIX_StringEncodingType::UCS2:
      m_current_datahosttype = TROBIX_HOSTTYPE_UCS2;
      break;
    case TROBIX_StringEncodingType::UCS2Swapped:
      m_current_datahosttype = TROBIX_HOSTTYPE_UCS2_LE;
      break;
    case TROBIX_StringEncodingType::UTF8:
      m_current_datahosttype = TROBIX_HOSTTYPE_UTF8;
      break;
    case TROBIX_StringEncodingType::CESU8:
      m_current_datahosttype = TROBIX_HOSTTYPE_CESU8;
      break;
    default:
      m_current_datahosttype = TROBIX_HOSTTYPE_ASCII;
      break;
  }
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode WriteLOB::setDataEnd(WriteLOBRequestPart& part, TranslatorItem& citem) {
  TROBIX_TRACE_METHOD(&citem, "WriteLOB::setDataEnd");
  traceArgument(TROBIX_TRACE_FRAME, "column", m_column);
  traceArgument(TROBIX_TRACE_FRAME, "row", m_row);
  clearDescriptorPointer();
  m_emptylength = 0;
  m_data = nullptr;
  m_lengthindicator = &m_emptylength;
  m_datalength = 0;
  m_data_end = nullptr;
  m_data_pos = nullptr;
  m_pieceset = true;
  return traceReturn(transferStream(part, citem, true, false), TROBIX_TRACE_FRAME);
}

TROBIX_Retcode WriteLOB::setLastData() {
  if (m_descriptor_ptr != nullptr) m_descriptor_ptr[0] |= kOptionsLast;
  m_finished = true;
  return TROBIX_OK;
}

TROBIX_Retcode WriteLOB::setLastDataForLOBWrite() {
  if (m_descriptor_ptr != nullptr) m_descriptor_ptr[8] |= kOptionsLast;
  m_finished = true;
  return TROBIX_OK;
}

}  // namespace TROBIX
