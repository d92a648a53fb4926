#pragma once
// Trace labels of the protocol enumerations, as the packet trace prints them.
//
// The label functions return the fixed label of a value, or null when the
// value has none. The stream operators print the label, or for a value
// without one the form its enumeration uses: "INVALID(n)" for message types,
// function codes and part kinds, "INVALID" for segment kinds, "UNKNOWN(n)"
// for partition methods and the bare number for service types. The traced bit
// sets print "()" when empty, else "(" and the labels of their set bits in a
// fixed order joined by "|", then ")"; bits without a label are left out.
// Peers and tools read these texts, so they are kept exactly. Every operator
// exists for the toolkit's stream (what the packet trace writes to) and for
// the standard one.

#include <iosfwd>

#include "api/Communication/Protocol/Containers.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"

namespace viz {
template <class C>
struct char_traits;
template <class C, class Traits>
class basic_ostream;
}  // namespace viz

namespace Communication {
namespace Protocol {

using VizOstream = viz::basic_ostream<char, viz::char_traits<char>>;

const char* messageTypeLabel(int value) noexcept;
const char* segmentKindLabel(int value) noexcept;
const char* functionCodeLabel(int value) noexcept;
const char* partKindLabel(int value) noexcept;
const char* partAttributeLabel(int bit) noexcept;
const char* commandOptionLabel(int bit) noexcept;
const char* serviceTypeLabel(int value) noexcept;
const char* partitionMethodLabel(int value) noexcept;

std::ostream& operator<<(std::ostream& os, MessageTypeEnum value);
std::ostream& operator<<(std::ostream& os, const MessageType& value);
std::ostream& operator<<(std::ostream& os, SegmentKindEnum value);
std::ostream& operator<<(std::ostream& os, const SegmentKind& value);
std::ostream& operator<<(std::ostream& os, FunctionCodeEnum value);
std::ostream& operator<<(std::ostream& os, const FunctionCode& value);
std::ostream& operator<<(std::ostream& os, PartKindEnum value);
std::ostream& operator<<(std::ostream& os, const PartKind& value);
// Order: FIRST_PACKET, NEXT_PACKET, LAST_PACKET, RESULTSET_CLOSED, ROW_NOT_FOUND.
std::ostream& operator<<(std::ostream& os, const PartAttributes& value);
// Order: SELFETCH_OFF, SCROLLABLE_CURSOR, HOLD_OVER_COMMIT, EXECUTE_LOCALLY,
// NO_RESULTSET_CLOSE.
std::ostream& operator<<(std::ostream& os, const CommandOptions& value);
std::ostream& operator<<(std::ostream& os, ServiceType value);
std::ostream& operator<<(std::ostream& os, PartitionMethodEnum value);


VizOstream& operator<<(VizOstream& os, MessageTypeEnum value);
VizOstream& operator<<(VizOstream& os, const MessageType& value);
VizOstream& operator<<(VizOstream& os, SegmentKindEnum value);
VizOstream& operator<<(VizOstream& os, const SegmentKind& value);
VizOstream& operator<<(VizOstream& os, FunctionCodeEnum value);
VizOstream& operator<<(VizOstream& os, const FunctionCode& value);
VizOstream& operator<<(VizOstream& os, PartKindEnum value);
VizOstream& operator<<(VizOstream& os, const PartKind& value);
VizOstream& operator<<(VizOstream& os, const PartAttributes& value);
VizOstream& operator<<(VizOstream& os, const CommandOptions& value);
VizOstream& operator<<(VizOstream& os, ServiceType value);
VizOstream& operator<<(VizOstream& os, PartitionMethodEnum value);

}  // namespace Protocol
}  // namespace Communication
