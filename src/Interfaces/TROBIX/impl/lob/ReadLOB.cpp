#include "Interfaces/TROBIX/impl/lob/ReadLOB.hpp"

#include <cstring>
#include <new>

#include "Interfaces/TROBIX/impl/lob/LOBContent.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/support/CharacterEncoding.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/RawExecuteLOBDescriptor.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/construct.hpp"

namespace TROBIX {

using namespace Conversion;

using namespace Communication::Protocol;

ReadLOB::ReadLOB(int column, std::int64_t row, DataTypeCodeEnum locatortype, const unsigned char* resultdata,
                 ClientConnectionID clientconnectionid, bool storedata, TranslatorItem& citem)
    : m_column(column), m_row(row), m_allocator(citem.getAllocator()) {
  TROBIX_TRACE_METHOD(&citem, "ReadLOB::ReadLOB");
  m_fetchedin = citem.getTransactionCount();
  traceArgument(TROBIX_TRACE_FRAME, "column", column);
  traceArgument(TROBIX_TRACE_FRAME, "row", row);
  const NullCheckRawExecuteLOBDescriptor head(resultdata);
  m_sourcetype = lobContentType(DataTypeCodeType(locatortype), head.getSourceType());
  if (head.isNull()) {
    m_status = head.getOptions();
    if (m_sourcetype == TypeCode_NULL) citem.getError().setRuntimeError(citem, TROBIX_ERR_LOB_INVALID_I, column);
    return;
  }
  const RawExecuteLOBDescriptor descriptor(resultdata);
  m_locatorid = LocatorID(descriptor.getLocatorID(), clientconnectionid);
  if (descriptor.getCharacterSize() > kMaxValueSize || descriptor.getByteSize() > kMaxValueSize) {
    // No value is that long; its lengths and positions would not be numbers
    // the transfers can compute with. It reads as a broken value.
    markBroken(citem);
    return;
  }
  m_charactersize = descriptor.getCharacterSize();
  m_bytesize = descriptor.getByteSize();
  m_status = descriptor.getOptions();
  const bool included = descriptor.hasData();
  const std::uint32_t chunksize = included ? descriptor.getChunkSize() : 0;
  if (!lengthsAgree(chunksize, included && hasOption(LOBOptions_Last_Data))) {
    // Readers size their buffers by these lengths: one the value cannot
    // have is never taken.
    markBroken(citem);
    return;
  }
  if (chunksize == 0) return;
  const unsigned char* chunk = resultdata + RawExecuteLOBDescriptor::kSize;
  const std::int64_t characters =
      isBinary() ? chunksize : cesu8ChunkCharacters(chunk, chunksize, hasOption(LOBOptions_Last_Data));
  if (chunksize > m_bytesize || static_cast<std::uint64_t>(characters) > (isBinary() ? m_bytesize : m_charactersize)) {
    // A chunk longer than its value would let a read run past the value's
    // end; the descriptor contradicts itself.
    markBroken(citem);
    return;
  }
  if (chunksize == m_bytesize && !hasOption(LOBOptions_Last_Data)) {
    // The chunk holds all the lengths announce while the server says more
    // follows: lengths that small would end every read short, as if the
    // value were whole.
    markBroken(citem);
    return;
  }
  m_chunksize = chunksize;
  m_chunksize_characters = characters;
  m_chunkpos = 1;
  m_datastatus = EXECUTE;
  if (storedata) setChunk(nullptr, 0, chunk, m_chunksize);
}

ReadLOB::ReadLOB(std::int64_t lobindex, TranslatorItem& citem, const ReadLOB& source, const ResultSetID& resultsetid)
    : m_column(1),
      m_row(lobindex),
      m_sourcetype(source.m_sourcetype),
      m_readoffset(source.m_readoffset),
      m_bytesize(source.m_bytesize),
      m_charactersize(source.m_charactersize),
      m_must_reset(source.m_must_reset),
      m_chunkpos(source.m_chunkpos),
      m_locatorid(source.m_locatorid),
      m_status(source.m_status),
      m_allocator(citem.getAllocator()),
      m_datastatus(source.m_datastatus),
      m_charbytes(source.m_charbytes),
      m_chunk_leftover_size(source.m_chunk_leftover_size),
      m_chunkfollows(source.m_chunkfollows),
      m_keepalive(true),
      m_useabsoluteoffset(true),
      m_resultsetid(resultsetid) {
  TROBIX_TRACE_METHOD(&citem, "ReadLOB::ReadLOB");
  m_fetchedin = source.m_fetchedin;
  traceArgument(TROBIX_TRACE_FRAME, "lobindex", lobindex);
  std::memcpy(m_chunk_leftover, source.m_chunk_leftover, sizeof m_chunk_leftover);
  const unsigned char* chunk = source.m_landed != nullptr ? source.m_landed : source.m_longdata;
  if (chunk != nullptr) {
    setChunk(nullptr, 0, chunk, source.m_chunksize);
    m_chunksize_characters = source.m_chunksize_characters;
  } else {
    // Without a copy the row's chunk is gone with the row: the first read asks.
    m_chunkpos = 0;
    if (m_datastatus == EXECUTE) m_datastatus = NONE;
  }
}

ReadLOB::~ReadLOB() { clearData(); }

bool ReadLOB::lengthsAgree(std::uint32_t chunksize, bool last) const {
  // The whole value came with the row: its length is what came.
  if (last && m_bytesize != chunksize) return false;
  // A BLOB's characters are its bytes.
  if (isBinary()) return m_charactersize == m_bytesize;
  // A character takes one to three CESU-8 bytes (six for a pair counted as
  // one).
  return m_charactersize <= m_bytesize && m_bytesize <= 6 * m_charactersize;
}

void ReadLOB::markBroken(TranslatorItem& citem) {
  m_broken = true;
  citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_REPLYPACKET);
  m_charactersize = 0;
  m_bytesize = 0;
  m_status = 1u << LOBOptions_NullIndicator;
}

ReadLOB* ReadLOB::cloneForKeepAlive(std::int64_t lobindex, TranslatorItem& newitem, const ResultSetID& resultsetid) {
  TROBIX_TRACE_METHOD(&newitem, "ReadLOB::cloneForKeepAlive");
  traceArgument(TROBIX_TRACE_FRAME, "lobindex", lobindex);
  viz::allocator& allocator = newitem.getAllocator();
  void* memory = allocator.allocate(sizeof(ReadLOB));
  ReadLOB* copy;
  try {
    copy = new (memory) ReadLOB(lobindex, newitem, *this, resultsetid);
  } catch (...) {
    allocator.deallocate(memory);
    throw;
  }
  m_useabsoluteoffset = true;
  return traceReturn(copy, TROBIX_TRACE_FRAME);
}

void ReadLOB::setChunk(const unsigned char* head, std::size_t headsize, const unsigned char* data, std::size_t length) {
  const std::size_t size = headsize + length;
  if (m_longdata == nullptr || m_longdata_capacity < size) {
    unsigned char* fresh = static_cast<unsigned char*>(m_allocator.allocate(size == 0 ? 1 : size));
    releaseCopy();
    m_longdata = fresh;
    m_longdata_capacity = static_cast<std::uint32_t>(size);
  }
  if (headsize != 0) std::memmove(m_longdata, head, headsize);
  if (length != 0) std::memcpy(m_longdata + headsize, data, length);
  m_chunksize = static_cast<std::uint32_t>(size);
  m_chunkwhole = kUncounted;
}

void ReadLOB::landAt(char* target, std::uint64_t room) {
  if (!m_direct || !isBinary() || !m_nextchunk_requested || room == 0) return;
  m_landing = target;
  m_landingroom = room;
}

void ReadLOB::forgetLanding() noexcept {
  m_landing = nullptr;
  m_landingroom = 0;
  if (m_landed == nullptr) return;
  m_landed = nullptr;
  m_chunkpos = 0;
  m_chunksize = 0;
  m_chunksize_characters = 0;
}

void ReadLOB::requestLOBChunk(std::int64_t position, std::uint64_t room, TROBIX_StringEncodingType::Encoding encoding) {
  m_landing = nullptr;
  m_nextchunk_follows = false;
  m_nextchunk_relative = position == m_chunkpos + m_chunksize_characters && !m_useabsoluteoffset;
  m_nextchunk_pos = position;
  std::uint64_t size = room;
  if (encoding == TROBIX_StringEncodingType::Unknown) {
    if (size > kMaxChunkBytes) size = kMaxChunkBytes;
  } else {
    if (encoding == TROBIX_StringEncodingType::UCS2 || encoding == TROBIX_StringEncodingType::UCS2Swapped) size >>= 1;
    if (size > kMaxChunkCharacters) size = kMaxChunkCharacters;
  }
  // A request for nothing would be answered with nothing, and asked again.
  m_nextchunk_size = size == 0 ? 1 : static_cast<std::uint32_t>(size);
  m_nextchunk_requested = true;
}

TROBIX_Retcode ReadLOB::addReadLOBDescriptor(ReadLOBRequestPart& part) const {
  return part.addLOBRequest(m_locatorid.data(), m_nextchunk_pos, m_nextchunk_size) == PI_OK ? TROBIX_OK
                                                                                            : TROBIX_BUFFER_FULL;
}

TROBIX_Retcode ReadLOB::update(unsigned char options, std::uint32_t length, const unsigned char* data,
                               TranslatorItem& citem) {
  TROBIX_TRACE_METHOD(&citem, "ReadLOB::update");
  traceArgument(TROBIX_TRACE_FRAME, "options", static_cast<int>(options));
  traceArgument(TROBIX_TRACE_FRAME, "length", length);
  // The reply decides how far the value goes; a chunk outside it, or one
  // without a character while the value goes on, would be read wrongly or
  // asked for again without end.
  const std::int64_t position = m_nextchunk_relative ? m_chunkpos + m_chunksize_characters : m_nextchunk_pos;
  std::int64_t characters = length;
  // A chunk that ends the value may end in a character cut short: it counts,
  // and a read of it as text refuses it.
  const bool last = (options >> LOBOptions_Last_Data & 1) != 0;
  const std::size_t whole = isBinary() ? length : cesu8CharacterBytes(data, length, -1, characters, last);
  const std::uint64_t size = isBinary() ? m_bytesize : m_charactersize;
  // The chunk ends the value exactly where the server says the data ends:
  // a value that ends before its last data would read short as if whole, and
  // one whose last data comes before its length would be asked for on and on.
  const std::uint64_t before = static_cast<std::uint64_t>(position - 1);
  const bool valid = m_nextchunk_requested && position >= 1 && before <= size &&
                     static_cast<std::uint64_t>(characters) <= size - before &&
                     (characters > 0 || static_cast<std::uint64_t>(position) > size) &&
                     last == (static_cast<std::uint64_t>(characters) == size - before);
  if (!valid) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_REPLYPACKET);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  const std::int64_t carried = m_chunk_leftover_size == 0 ? 0 : 1;
  if (m_landing != nullptr && carried == 0 && length <= m_landingroom) {
    if (length != 0) std::memcpy(m_landing, data, length);
    m_landed = reinterpret_cast<const unsigned char*>(m_landing);
    m_chunksize = length;
    m_chunkwhole = kUncounted;
  } else {
    setChunk(m_chunk_leftover, m_chunk_leftover_size, data, length);
    m_landed = nullptr;
  }
  m_landing = nullptr;
  m_chunkpos = position - carried;
  m_nextchunk_requested = false;
  m_chunkfollows = m_nextchunk_follows;
  m_nextchunk_follows = false;
  m_datastatus = READLOB;
  m_status = options;
  m_chunksize_characters = characters + carried;
  if (carried == 0 && !isBinary()) m_chunkwhole = whole;
  m_chunk_leftover_size = 0;
  m_nextchunk_pos = 0;
  m_nextchunk_size = 0;
  traceArgument(TROBIX_TRACE_FRAME, "chunkpos", m_chunkpos);
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

const unsigned char* ReadLOB::getReadData(const unsigned char* readdata, TROBIX_Length characteroffset) const {
  const unsigned char* base =
      readdata != nullptr && m_datastatus != READLOB ? readdata + RawExecuteLOBDescriptor::kSize
      : m_landed != nullptr                          ? m_landed
                                                     : m_longdata;
  if (base == nullptr) return nullptr;
  if (isBinary()) return base + characteroffset;
  return base + cesu8CharacterBytes(base, m_chunksize, characteroffset, hasOption(LOBOptions_Last_Data));
}

TROBIX_Retcode ReadLOB::addFindBLOBRequest(FindLOBRequestPart& part, const unsigned char* pattern,
                                           TROBIX_Length patternLength, TROBIX_Length searchposition,
                                           TranslatorItem& citem) {
  TROBIX_TRACE_METHOD(&citem, "ReadLOB::addFindBLOBRequest");
  traceArgument(TROBIX_TRACE_FRAME, "patternLength", patternLength);
  traceArgument(TROBIX_TRACE_FRAME, "searchposition", searchposition);
  if (patternLength < 0 || patternLength > FindLOBRequestPart::kMaxPatternLength ||
      part.addRequest(m_locatorid.data(), searchposition - 1, static_cast<unsigned>(patternLength), pattern) !=
          PI_OK) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_LOB_SEARCH_PATTERN);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode ReadLOB::addFindCLOBRequest(FindLOBRequestPart& part, const unsigned char* pattern,
                                           TROBIX_Length patternLength,
                                           TROBIX_StringEncodingType::Encoding patternEncoding,
                                           TROBIX_Length searchposition, TranslatorItem& citem) {
  TROBIX_TRACE_METHOD(&citem, "ReadLOB::addFindCLOBRequest");
  traceArgument(TROBIX_TRACE_FRAME, "patternLength", patternLength);
  traceArgument(TROBIX_TRACE_FRAME, "patternEncoding", static_cast<int>(patternEncoding));
  unsigned char converted[FindLOBRequestPart::kMaxPatternLength];
  std::uint64_t written = 0;
  const bool fits =
      patternLength >= 0 &&
      support::UC::convertString(support::UC::CHAR_ENCODING_CESU8, converted, sizeof converted, &written, false,
                                 static_cast<support::UC::char_encoding>(patternEncoding), pattern,
                                 static_cast<std::uint64_t>(patternLength), nullptr) == viz::UC::Success;
  if (!fits) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_LOB_SEARCH_PATTERN);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  return traceReturn(
      addFindBLOBRequest(part, converted, static_cast<TROBIX_Length>(written), searchposition, citem),
      TROBIX_TRACE_FRAME);
}

void ReadLOB::clearData() noexcept {
  forgetLanding();
  releaseCopy();
  // A chunk asked for and never answered is asked for again by the next
  // read, which then fails or succeeds on its own.
  m_nextchunk_requested = false;
  m_must_reset = true;
}

void ReadLOB::releaseCopy() noexcept {
  if (m_longdata != nullptr) m_allocator.deallocate(m_longdata);
  m_longdata = nullptr;
  m_longdata_capacity = 0;
}

TROBIX_Retcode ReadLOB::close() noexcept {
  clearData();
  m_datastatus = CLOSED;
  return TROBIX_OK;
}

}  // namespace TROBIX
