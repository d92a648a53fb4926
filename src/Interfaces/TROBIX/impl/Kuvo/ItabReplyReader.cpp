/*
 * Checks one select or fetch reply, brings its chunk into the caller's area and records how far
 * the result has come. Two roads do this: parseResult tests the function code and passes on to
 * handleReplySegment, while parseDescriptorResult walks the parts itself and tests the code after
 * placing. Both end by copying the header back out of the area and taking the row count from that
 * copy, so a chunk from the socket and one written by the server are counted alike. Failed checks
 * go through refuse, and the counts change after the last check has passed.
 */
#include "Interfaces/TROBIX/impl/Kuvo/ItabReplyReader.hpp"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "Interfaces/TROBIX/impl/Kuvo/ChunkPlacement.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ChunkSerializer.hpp"
#include "api/Communication/Protocol/KuvoParts.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

// Shared by parseResult and parseDescriptorResult, so a code added here is accepted on both roads.
bool isResultFunctionCode(P::FunctionCodeEnum code) noexcept {
  return code == P::FunctionCode_Select || code == P::FunctionCode_SelectForUpdate ||
         code == P::FunctionCode_DBProcedureCallWithResultSet;
}

// The array reference keeps sizeof at 64; the 34 characters of text plus at most 11 for a 32-bit
// int fit with their terminator.
void functionCodeText(P::FunctionCodeEnum code, char (&text)[64]) noexcept {
  std::snprintf(text, sizeof text, "Unexpected segment function code: %d", static_cast<int>(code));
}

}  // namespace

// Copies the text, since some callers pass a stack buffer that ends with them; anything past 127
// characters is cut. Returning TROBIX_NOT_OK lets a check refuse and leave in one statement.
TROBIX_Retcode ItabReplyReader::refuse(const char* text) noexcept {
  std::snprintf(m_refusal, sizeof m_refusal, "%s", text);
  return TROBIX_NOT_OK;
}

bool ItabReplyReader::readResultSetID(const P::Part& part, unsigned char (&id)[8]) noexcept {
  if (part.getData(id, 0, sizeof id) == P::PI_OK) return true;
  // refuse only records the text; the false below is the answer.
  (void)refuse("Result set id part shorter than 8 bytes");
  return false;
}

TROBIX_Retcode ItabReplyReader::parseResult(const P::ReplySegment& segment,
                                            const BdxShmDescriptor_v0_0& area) noexcept {
  const P::FunctionCodeEnum code = segment.getFunctionCode();
  // handleReplySegment does not look at the code itself, so this test must come first: a commit
  // reply is refused here with the area untouched.
  if (isResultFunctionCode(code)) return handleReplySegment(segment, area);
  char text[64];
  functionCodeText(code, text);
  return refuse(text);
}

TROBIX_Retcode ItabReplyReader::parseDescriptorResult(const P::ReplySegment& segment,
                                                      const BdxShmDescriptor_v0_0& area) noexcept {
  m_refusal[0] = '\0';
  if (area.shmPtr == nullptr) return refuse("No shared memory area");
  if (area.shmSize < sizeof(P::ChunkMetadata)) return refuse("chunk area smaller than the chunk metadata");
  // shmSize counts from this address, not from shmPtr: the bounds below use it in full after the
  // offset is added.
  unsigned char* const d = area.shmPtr + area.shmOffset;
  // Points into the caller's memory and is set before the parts are read, so a reply refused
  // further down moves it too.
  m_resultMetadata = d;

  bool placed = false;
  // Other kinds are skipped, a Bdx reply metadata part among them: here the last-chunk flag comes
  // from the chunk's own metadata and m_version is not compared.
  for (P::Segment::PartIterator it = segment.begin(); it != segment.end(); ++it) {
    const P::Part part = *it;
    if (part.getPartKind() == P::PartKind_ResultSetID) {
      if (!readResultSetID(part, m_resultSetID)) return TROBIX_NOT_OK;
      m_hasResultSetID = true;
    } else if (part.getPartKind() == P::PartKind_Itab_ResultChunk) {
      if (placed) return refuse("More than one result chunk in a reply");
      const P::ChunkPartItab chunkPart(part);
      const unsigned long length = chunkPart.getChunkLength();
      // Compares the chunk as it arrives, still compressed: the tests' 116-byte chunk unpacks to
      // 88 bytes, yet an area of 115 is refused.
      if (length > area.shmSize) {
        char text[128];
        std::snprintf(text, sizeof text, "Unexpected result: result chunk size (%lu) exceeds available shm size(%llu)",
                      length, static_cast<unsigned long long>(area.shmSize));
        return refuse(text);
      }
      unsigned long available = 0;
      const unsigned char* chunk = chunkPart.getChunkData(available);
      if (chunk == nullptr) return refuse("Result chunk length beyond its part");
      if (const char* failed = placeChunkBackToBack(chunk, available, d, area.shmSize)) return refuse(failed);
      placed = true;
    }
  }
  const P::FunctionCodeEnum code = segment.getFunctionCode();
  if (!isResultFunctionCode(code)) {
    char text[64];
    functionCodeText(code, text);
    return refuse(text);
  }
  // Copied out rather than read through a cast, as nothing here ensures that the caller's address
  // is aligned for the struct.
  P::ChunkMetadata h;
  std::memcpy(&h, d, sizeof h);
  if (!placed) {
    // The server wrote the chunk: the caller reads it by this header.
    BdxChunkHeader_v0_0 header;
    std::memcpy(&header, d, sizeof header);
    // Row data starting at 64 would cover byte 64 of the 72-byte metadata, and h.lastRow would
    // then be a table byte.
    if (h.rowDataOffset < sizeof h) return refuse("result chunk prefix does not cover the chunk metadata");
    if (const char* failed = checkChunkHeader(header, area.shmSize)) return refuse(failed);
  }
  // Reached after the last check, so a refused reply adds no rows.
  m_fetchedSize += h.rowCount;
  m_lastRowCount = h.rowCount;
  m_lastChunkDelivered = h.lastRow != 0;
  if (h.lastRow != 0) {
    return h.rowCount != 0 || h.boxDataLength != 0 || h.stringDataLength != 0 ? TROBIX_OK : TROBIX_NO_DATA_FOUND;
  }
  return TROBIX_DATA_TRUNC;
}

TROBIX_Retcode ItabReplyReader::handleReplySegment(const P::ReplySegment& segment,
                                                   const BdxShmDescriptor_v0_0& area) noexcept {
  m_refusal[0] = '\0';
  if (area.shmPtr == nullptr) return refuse("No shared memory area");
  if (area.shmSize < sizeof(BdxChunkHeader_v0_0)) return refuse("chunk area smaller than the chunk header");
  unsigned char* const d = area.shmPtr + area.shmOffset;

  // Read every part before anything lands in the area, so that a reply
  // refused for its version or its metadata leaves the area untouched.
  P::Part chunkPart;
  // Kept local until the chunk header has passed, so a refused reply does not replace the id
  // already stored in the reader.
  unsigned char resultSetID[8];
  bool hasResultSetID = false;
  // A reply without a Bdx reply metadata part keeps this false and so counts as having more chunks
  // to follow.
  bool last = false;
  for (P::Segment::PartIterator it = segment.begin(); it != segment.end(); ++it) {
    const P::Part part = *it;
    switch (part.getPartKind()) {
      case P::PartKind_ResultSetID:
        if (!readResultSetID(part, resultSetID)) return TROBIX_NOT_OK;
        hasResultSetID = true;
        break;
      case P::PartKind_Itab_ResultChunk:
        // A default-constructed Part is not valid, which marks that no chunk has been seen yet.
        if (chunkPart.isValid()) return refuse("More than one result chunk in a reply");
        chunkPart = part;
        break;
      case P::PartKind_Bdx_Reply_Metadata: {
        const P::BdxReplyMetadata metadata(part);
        P::VersionId v;
        if (metadata.getProtocolVersionId(v) != P::PI_OK) return refuse("Bdx reply metadata shorter than its preamble");
        if (static_cast<std::int16_t>(v.m_major) != m_version.major ||
            static_cast<std::int16_t>(v.m_minor) != m_version.minor) {
          char text[128];
          std::snprintf(text, sizeof text,
                        "Unexpected version in reply: major=%d minor=%d, but expected major=%d minor=%d",
                        static_cast<std::int16_t>(v.m_major), static_cast<std::int16_t>(v.m_minor), m_version.major,
                        m_version.minor);
          return refuse(text);
        }
        unsigned char flag = 0;
        // Metadata of length zero is refused here instead of being taken for a flag of 0, which
        // would ask for another fetch.
        if (metadata.readSerializedMetadata(&flag, 1, 0) != P::PI_OK) {
          return refuse("Bdx reply metadata without its last-chunk flag");
        }
        last = flag != 0;
        break;
      }
      default:  // the statement context and parts the reader has no use for
        break;
    }
  }

  if (chunkPart.isValid()) {
    unsigned long length = 0;
    const unsigned char* chunk = P::ChunkPartItab(chunkPart).getChunkData(length);
    if (chunk == nullptr) return refuse("Result chunk length beyond its part");
    if (const char* failed = placeChunkAtAlignedOffsets(chunk, length, d, area.shmSize)) return refuse(failed);
  }
  // With shared memory the server wrote the chunk; either way the caller
  // will read it through this header, so it must describe the area.
  BdxChunkHeader_v0_0 h;
  std::memcpy(&h, d, sizeof h);
  if (const char* failed = checkChunkHeader(h, area.shmSize)) return refuse(failed);

  if (hasResultSetID) {
    std::memcpy(m_resultSetID, resultSetID, sizeof m_resultSetID);
    m_hasResultSetID = true;
  }
  // Taken from the header as placed, whose offsets are the aligned ones: strings at 200 with 4
  // bytes give 204, an empty chunk gives the 64 header bytes.
  m_placedBytes = chunkPart.isValid() ? chunkImageEnd(h) : 0;
  m_fetchedSize += h.row_cnt;
  m_lastRowCount = h.row_cnt;
  if (last) {
    m_state = FINISHED;
    return h.row_cnt != 0 || h.box_seg_size != 0 || h.string_seg_size != 0 ? TROBIX_OK : TROBIX_NO_DATA_FOUND;
  }
  m_state = IN_PROCESS;
  return TROBIX_DATA_TRUNC;
}

}  // namespace TROBIX
