#include "Interfaces/TROBIX/impl/Kuvo/ItabReplyReader.hpp"

#include <cstdio>
#include <cstring>

#include "Interfaces/TROBIX/impl/Kuvo/ChunkPlacement.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ChunkSerializer.hpp"
#include "api/Communication/Protocol/KuvoParts.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

TROBIX_Retcode ItabReplyReader::refuse(const char* text) noexcept {
  std::snprintf(m_refusal, sizeof m_refusal, "%s", text);
  return TROBIX_NOT_OK;
}

TROBIX_Retcode ItabReplyReader::parseResult(const P::ReplySegment& segment,
                                            const BdxShmDescriptor_v0_0& area) noexcept {
  const P::FunctionCodeEnum code = segment.getFunctionCode();
  switch (code) {
    case P::FunctionCode_Select:
    case P::FunctionCode_SelectForUpdate:
    case P::FunctionCode_DBProcedureCallWithResultSet:
      return handleReplySegment(segment, area);
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "Unexpected segment function code: %d", static_cast<int>(code));
      return refuse(text);
    }
  }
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
  unsigned char resultSetID[8];
  bool hasResultSetID = false;
  bool last = false;
  for (P::Segment::PartIterator it = segment.begin(); it != segment.end(); ++it) {
    const P::Part part = *it;
    switch (part.getPartKind()) {
      case P::PartKind_ResultSetID:
        if (part.getData(resultSetID, 0, sizeof resultSetID) != P::PI_OK) {
          return refuse("Result set id part shorter than 8 bytes");
        }
        hasResultSetID = true;
        break;
      case P::PartKind_Itab_ResultChunk:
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
