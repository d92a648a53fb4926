// The reply segment's builders of typed parts. They live with the parts they
// build, so that the segment views do not depend on the typed parts.
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "api/Communication/Protocol/MultiLineOptionsPart.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/Segment.hpp"

#include <cstddef>

namespace Communication {
namespace Protocol {

namespace {

// Where addErrorPart overwrites the segment's kind, byte 12 of the header.
constexpr std::size_t kSegmentKindOffset = offsetof(ReplySegmentHeader, m_SegmentKind);
// The largest count the 2-byte argument count field can hold.
constexpr std::int16_t kMaxSmallArgumentCount = 32767;

// True when a part of `dataLength` bytes (padded) fits what is left of the
// segment.
bool partFits(const Segment& segment, std::uint64_t dataLength) noexcept {
  // An invalid segment counts as having no room, so callers that report the two cases apart must
  // test isValid themselves. The sum is 64-bit and cannot wrap for a length near 4 GiB. Five data
  // bytes need 16 + 8 = 24.
  return segment.isValid() && kPartHeaderSize + paddedLength(dataLength) <= segment.getRemainingBytes();
}

}  // namespace

// The plain builders from here on only add a part of the right kind and wrap it in its type.
// Filling and closing it is left to the caller.
OutputParametersPart ReplySegment::addOutputParametersPart() {
  return OutputParametersPart(AddPart(PartKind_OutputParameters));
}
// Three kinds share the ResultSetPart type, so the kind byte in the part header is what tells them
// apart.
ResultSetPart ReplySegment::addRowSlotImageResultSetPart() {
  return ResultSetPart(AddPart(PartKind_RowSlotImageResultSet));
}
ResultSetPart ReplySegment::addColumnResultSetPart() { return ResultSetPart(AddPart(PartKind_ColumnResultSet)); }
ResultSetPart ReplySegment::addResultSetPart() { return ResultSetPart(AddPart(PartKind_ResultSet)); }
ParameterMetadataPart ReplySegment::addRowSlotImageParamMetaDataPart() {
  return ParameterMetadataPart(AddPart(PartKind_RowSlotImageParamMetaData));
}
ParameterMetadataPart ReplySegment::addParameterMetaDataPart() {
  return ParameterMetadataPart(AddPart(PartKind_ParameterMetaData));
}
TransactionIDPart ReplySegment::addTransactionIDPart() { return TransactionIDPart(AddPart(PartKind_TransactionID)); }
TransactionFlagPart ReplySegment::addTransactionFlagPart() {
  return TransactionFlagPart(AddPart(PartKind_TransactionFlags));
}
TableLocationPart ReplySegment::addTableLocationPart() { return TableLocationPart(AddPart(PartKind_TableLocation)); }
TopologyInformationPart ReplySegment::addTopologyInformationPart() {
  return TopologyInformationPart(AddPart(PartKind_TopologyInformation));
}
ConnectOptionsPart ReplySegment::addConnectOptionsPart() {
  return ConnectOptionsPart(AddPart(PartKind_ConnectOptions));
}
FindLOBReplyPart ReplySegment::addFindLOBPart() { return FindLOBReplyPart(AddPart(PartKind_FindLOBReply)); }
WriteLOBReplyPart ReplySegment::addWriteLOBPart() { return WriteLOBReplyPart(AddPart(PartKind_WriteLOBReply)); }
ReadLOBReplyPart ReplySegment::addReadLOBPart() { return ReadLOBReplyPart(AddPart(PartKind_ReadLOBReply)); }
PartitionInformationPart ReplySegment::addPartitionInfoPart() {
  return PartitionInformationPart(AddPart(PartKind_PartitionInformation));
}
StreamDataPart ReplySegment::addStreamDataPart() { return StreamDataPart(AddPart(PartKind_StreamData)); }

RowsAffectedPart ReplySegment::addRowsAffectedPart() {
  RowsAffectedPart part;
  // A part that did not fit stays invalid, which is how this form reports it.
  (void)AddPart(PartKind_RowsAffected, part);
  return part;
}

PI_Retcode ReplySegment::addRowsAffectedPart(int rows) {
  // Checked before anything is added, so that no empty part stays behind when the row count does
  // not fit. The 4 bytes take 16 + 8 = 24 with header and padding.
  if (!partFits(*this, sizeof rows)) return isValid() ? PI_BUFFER_FULL : PI_NOT_OK;
  RowsAffectedPart part = addRowsAffectedPart();
  const PI_Retcode rc = part.addRowsAffected(rows);
  // The part is closed even when adding the count failed; the earlier error is the one returned.
  const PI_Retcode closed = ClosePart(part);
  return rc != PI_OK ? rc : closed;
}

ErrorPart ReplySegment::addErrorPart() {
  ErrorPart part;
  if (!isValid()) return part;
  // The segment becomes an error segment only once the part is really in it. A failed AddPart
  // leaves the kind as it was.
  if (AddPart(PartKind_Error, part) == PI_OK) rawSegment[kSegmentKindOffset] = SegmentKind_Error;
  return part;
}

PI_Retcode ReplySegment::addErrorPart(int ErrorCode, unsigned ErrorPosition, unsigned ErrorTextLen,
                                      ErrorLevelEnum ErrorLevel, const char* sqlState,
                                      const unsigned char* ErrorText) {
  // Needed although partFits also tests validity: it answers false for both cases, and an invalid
  // segment must give PI_NOT_OK, not PI_BUFFER_FULL.
  if (!isValid()) return PI_NOT_OK;
  // The whole entry must fit before the segment is marked, so that a full
  // packet never carries an error segment without its error.
  if (!partFits(*this, ErrorPart::getErrorSize(ErrorTextLen))) return PI_BUFFER_FULL;
  // Goes through the other overload, which also marks the segment as an error segment.
  ErrorPart part = addErrorPart();
  const PI_Retcode rc = part.addError(ErrorCode, ErrorPosition, ErrorTextLen, ErrorLevel, sqlState, ErrorText);
  const PI_Retcode closed = ClosePart(part);
  return rc != PI_OK ? rc : closed;
}

ResultSetMetaDataPart ReplySegment::addResultSetMetaDataPart(int numberOfOutputColumns) {
  ResultSetMetaDataPart part;
  // The sign is tested first because the cast below would turn -1 into 4294967295 columns. Zero
  // columns are allowed and need only the part header.
  if (numberOfOutputColumns < 0 ||
      !partFits(*this, std::uint64_t{sizeof(RawResultSetMetaData)} * static_cast<unsigned>(numberOfOutputColumns)))
    return part;
  // Room for the column entries was checked, but only their count is set here; the entries are not
  // written.
  if (AddPart(PartKind_ResultSetMetadata, part) == PI_OK) part.setArgumentCount(numberOfOutputColumns);
  return part;
}

namespace {

// Writes a whole stream part in one call: the 4-byte table id, then the mask bytes. The caller
// chooses both count fields, since the two kinds of stream use them differently.
PI_Retcode addKuvoStreamPart(ReplySegment& segment, PartKindEnum kind, int tableId, const void* mask, int masklength,
                             std::int16_t argumentCount, std::int32_t bigArgumentCount) {
  // A null mask is accepted only together with length 0.
  if (!segment.isValid() || masklength < 0 || (mask == nullptr && masklength != 0)) return PI_NOT_OK;
  // A mask of 6 bytes makes 10 data bytes, padded to 16, so 32 with the header.
  if (!partFits(segment, sizeof tableId + static_cast<std::uint64_t>(masklength))) return PI_BUFFER_FULL;
  Part part = segment.AddPart(kind);
  // The fields are set directly because setArgumentCount would move a count of 32767 to the big
  // field.
  part.setArgumentCountFields(argumentCount, bigArgumentCount);
  // Cannot fail: partFits checked the room for both.
  (void)part.AddInt4(tableId);
  (void)part.AddData(mask, static_cast<unsigned>(masklength));
  return segment.ClosePart(part);
}

}  // namespace

PI_Retcode ReplySegment::addKuvoIStreamPart(int tableId, const void* mask, int masklength, int rows) {
  if (rows < 0) return PI_NOT_OK;
  // 32767 rows are sent as 32767 and 0, 32768 rows as -1 and 32768.
  if (rows <= kMaxSmallArgumentCount)
    return addKuvoStreamPart(*this, PartKind_Kuvo_IStream, tableId, mask, masklength, static_cast<std::int16_t>(rows), 0);
  return addKuvoStreamPart(*this, PartKind_Kuvo_IStream, tableId, mask, masklength, -1, rows);
}

PI_Retcode ReplySegment::addKuvoOStreamPart(int tableId, const void* mask, int masklength) {
  // An output stream part carries no row count; its argument count is fixed at 1.
  return addKuvoStreamPart(*this, PartKind_Kuvo_OStream, tableId, mask, masklength, 1, 0);
}

}  // namespace Protocol
}  // namespace Communication
