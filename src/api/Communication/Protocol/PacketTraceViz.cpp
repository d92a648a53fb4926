/*
 * Connects the packet trace to VizOstream: the stream operators and trace functions add no text of
 * their own and hand their arguments to the impl functions, with a flag that is true for requests
 * and false for replies.
 */
#include "api/Communication/Protocol/PacketTrace.hpp"

#include "api/Communication/Protocol/PacketTraceFormat.hpp"
#include "viz/base/ostream.hpp"

namespace Communication {
namespace Protocol {

VizOstream& operator<<(VizOstream& os, const RequestPacket& packet) { return impl::tracePacket(os, packet, true); }
VizOstream& operator<<(VizOstream& os, const SecretValuesRequest& request) {
  // The caller's mark goes along here. The plain RequestPacket operator passes none, so there only
  // the command text can cause the values to be masked.
  return impl::tracePacket(os, request.packet, true, request.secretValues);
}
VizOstream& operator<<(VizOstream& os, const ReplyPacket& packet) { return impl::tracePacket(os, packet, false); }
VizOstream& operator<<(VizOstream& os, const _tracebuffer& buffer) { return impl::traceBuffer(os, buffer); }

VizOstream& trace_segment(VizOstream& os, const RequestSegment& segment, int sgmno, int sgmcount,
                          bool isByteSwapNeeded) {
  return impl::traceSegment(os, segment, true, sgmno, sgmcount, isByteSwapNeeded);
}

VizOstream& trace_segment(VizOstream& os, const ReplySegment& segment, int sgmno, int sgmcount,
                          bool isByteSwapNeeded) {
  return impl::traceSegment(os, segment, false, sgmno, sgmcount, isByteSwapNeeded);
}

VizOstream& trace_part(VizOstream& os, int partno, const Part& part, bool isByteSwapNeeded) {
  return impl::tracePart(os, partno, part, isByteSwapNeeded);
}

}  // namespace Protocol
}  // namespace Communication
