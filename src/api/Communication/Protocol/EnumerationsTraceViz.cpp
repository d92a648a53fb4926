/*
 * Provides the trace operators for the toolkit's stream by instantiating the shared formatting
 * templates with VizOstream. Labels come from the functions in EnumerationsTrace.cpp, so code that
 * links these operators needs that source file too. The full stream header is included because
 * EnumerationsTrace.hpp only declares the stream template, and the templates need the complete
 * type to write to it.
 */
#include "api/Communication/Protocol/EnumerationsTrace.hpp"

#include "api/Communication/Protocol/EnumerationsTraceFormat.hpp"
#include "viz/base/ostream.hpp"

namespace Communication {
namespace Protocol {

VizOstream& operator<<(VizOstream& os, MessageTypeEnum value) { return impl::printMessageTypeEnum(os, value); }
VizOstream& operator<<(VizOstream& os, const MessageType& value) { return impl::printMessageType(os, value); }
VizOstream& operator<<(VizOstream& os, SegmentKindEnum value) { return impl::printSegmentKindEnum(os, value); }
// Passes through the SegmentKindEnum overload above, so both forms print the same text.
VizOstream& operator<<(VizOstream& os, const SegmentKind& value) { return impl::printSegmentKind(os, value); }
VizOstream& operator<<(VizOstream& os, FunctionCodeEnum value) { return impl::printFunctionCodeEnum(os, value); }
VizOstream& operator<<(VizOstream& os, const FunctionCode& value) { return impl::printFunctionCode(os, value); }
VizOstream& operator<<(VizOstream& os, PartKindEnum value) { return impl::printPartKindEnum(os, value); }
VizOstream& operator<<(VizOstream& os, const PartKind& value) { return impl::printPartKind(os, value); }
// Bits outside kPartAttributeOrder leave no mark in the output.
VizOstream& operator<<(VizOstream& os, const PartAttributes& value) { return impl::printPartAttributes(os, value); }
VizOstream& operator<<(VizOstream& os, const CommandOptions& value) { return impl::printCommandOptions(os, value); }
VizOstream& operator<<(VizOstream& os, ServiceType value) { return impl::printServiceType(os, value); }
VizOstream& operator<<(VizOstream& os, PartitionMethodEnum value) { return impl::printPartitionMethod(os, value); }

}  // namespace Protocol
}  // namespace Communication
