/*
 * Builds replies that put stream or table-chunk requests to a client, and decodes what the client
 * answers. Both builders fill the one segment of a ReplyWriter part by part, closing each part
 * before the next is added, and return the finished bytes. The two readers parse the first segment
 * of a request packet and copy out what they find, so their results outlive the request. No state
 * is kept between calls.
 */
#include "StreamScripts.hpp"

#include <cstring>

#include "api/Communication/Protocol/ErrorPart.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace TestServer {

namespace P = Communication::Protocol;

namespace {

// The packet is laid over the request's own bytes without a length check: pass a complete packet
// and keep it alive while the segment is in use.
P::RequestSegment firstSegmentOf(const Bytes& request) {
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(const_cast<unsigned char*>(request.data())));
  return packet.getFirstSegment();
}

// A request part's data: the table id, then the mask.
void addRequestPart(P::ReplySegment& segment, const StreamRequest& r) {
  P::Part part = segment.AddPart(r.kind == StreamRequest::Kind::Read ? P::PartKind_Kuvo_IStream
                                                                     : P::PartKind_Kuvo_OStream);
  part.AddInt4(r.tableId);
  if (!r.mask.empty()) part.AddData(r.mask.data(), static_cast<unsigned>(r.mask.size()));
  // A write request counts as 1 whatever its rows; the row count travels on the StreamData part
  // that follows it.
  if (r.kind == StreamRequest::Kind::Write) {
    part.setArgumentCountFields(1, 0);
  } else if (r.rows == -2) {
    // RESET keeps its sign in the 16-bit count.
    part.setArgumentCountFields(-2, 0);
  } else {
    part.setArgumentCount(r.rows);
  }
  segment.ClosePart(part);
}

}  // namespace

Bytes streamTurnReply(const StreamTurn& turn, std::uint64_t sessionId, int packetCount) {
  std::size_t capacity = 4096;
  // 64 covers what a request adds besides mask and data: two 16-byte part headers, the 4-byte id
  // and twice up to 7 bytes of padding, at most 50.
  for (const StreamRequest& r : turn.requests) capacity += 64 + r.mask.size() + r.data.size();
  ReplyWriter writer(sessionId, packetCount, capacity);
  P::ReplySegment& segment = writer.segment();
  segment.SetFunctionCode(P::FunctionCode_KuvoStream);
  for (const StreamRequest& r : turn.requests) {
    addRequestPart(segment, r);
    if (r.kind != StreamRequest::Kind::Write || r.withoutData) continue;
    P::Part rows = segment.AddPart(P::PartKind_StreamData);
    if (!r.data.empty()) rows.AddData(r.data.data(), static_cast<unsigned>(r.data.size()));
    if (r.rows == -2) {
      rows.setArgumentCountFields(-2, 0);
    } else {
      // 40000 does not fit the signed 16-bit count, so that field becomes 0xFFFF and the number
      // goes into the 32-bit one.
      rows.setArgumentCount(r.rows);
    }
    segment.ClosePart(rows);
  }
  if (turn.trailingPart) segment.addRowsAffectedPart(0);
  return writer.finish();
}

Bytes itabWriteReply(KuvoScript::ItabAsk ask, std::int32_t position, std::uint64_t sessionId, int packetCount) {
  ReplyWriter writer(sessionId, packetCount, 1024);
  P::ReplySegment& segment = writer.segment();
  segment.SetFunctionCode(P::FunctionCode_ItabWrite);
  P::Part part = segment.AddPart(P::PartKind_Itab_Parameter);
  // At position 3, IndexPast names 103 and IndexSecond names 2; Proper and TwoEntries keep 3.
  const std::int32_t named = ask == KuvoScript::ItabAsk::IndexZero   ? 0
                             : ask == KuvoScript::ItabAsk::IndexPast ? position + 100
                             : ask == KuvoScript::ItabAsk::IndexSecond ? 2
                                                                       : position;
  part.AddInt4(named);
  if (ask == KuvoScript::ItabAsk::TwoEntries) part.AddInt4(named);
  part.setArgumentCountFields(ask == KuvoScript::ItabAsk::TwoEntries ? 2 : 1, 0);
  segment.ClosePart(part);
  return writer.finish();
}

std::vector<StreamAnswer> streamAnswers(const Bytes& request) {
  std::vector<StreamAnswer> answers;
  for (const P::Part& part : firstSegmentOf(request)) {
    const int kind = part.getPartKind();
    if (kind != P::PartKind_StreamData && kind != P::PartKind_OStream_Result) continue;
    StreamAnswer a;
    a.kind = kind;
    a.rows = part.getSignedArgumentCount();
    a.attributes = part.getAttributes();
    const unsigned char* data = part.getReadData();
    // A part without data still yields an answer, with empty bytes.
    if (data != nullptr) a.data.assign(data, data + part.getLength());
    answers.push_back(a);
  }
  return answers;
}

bool sentErrors(const Bytes& request, std::vector<SentError>& entries) {
  // Cleared first, so a false return also leaves no entries of an earlier call.
  entries.clear();
  const P::ErrorPart part(firstSegmentOf(request).FindPart(P::PartKind_Error));
  if (!part.isValid()) return false;
  for (P::ErrorPart::ConstIterator it(part); it.isValid(); ++it) {
    SentError e;
    e.code = it.getErrorCode();
    e.position = it.getErrorPosition();
    e.level = it.getErrorLevel();
    e.sqlState.assign(it.getSQLState(), P::ErrorPart::kSQLStateSize);
    e.text.assign(it.getErrorText(), it.getErrorTextLength());
    entries.push_back(e);
  }
  return true;
}

}  // namespace TestServer
