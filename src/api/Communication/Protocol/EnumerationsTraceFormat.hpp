/*
 * Formats enumeration values and bit sets for whichever stream type the caller passes as OS.
 * Values of single enumerations are looked up with the label functions and fall back to a text of
 * their own when the label is null. Bit sets are walked in the fixed order of the arrays below,
 * not in the order of the label tables. The templates write straight to the stream and return it,
 * so the operators that call them can be chained.
 */
#pragma once
// The stream-independent formatting behind the trace operators of
// EnumerationsTrace.hpp, shared by the standard-stream and the toolkit-stream
// overloads (kept in separate files, so that using one does not link the
// other). Only those two files include this header.

#include <cstddef>

#include "api/Communication/Protocol/EnumerationsTrace.hpp"

namespace Communication {
namespace Protocol {
namespace impl {

// The order in which the trace lists set attributes.
constexpr PartAttributesEnum kPartAttributeOrder[] = {PartAttr_FirstPacket, PartAttr_NextPacket, PartAttr_LastPacket,
                                                  PartAttr_ResultSetClosed, PartAttr_Row_not_found};
// Only options listed here can appear in the trace. Each entry must also have a row in
// kCommandOptions, since printSet does not check for a null label.
constexpr CommandOptionEnum kCommandOptionOrder[] = {sp1co_selfetch_off, CommandOption_SCROLL_INSENSITIVE,
                                                 CommandOption_HOLD_CURSORS_OVER_COMMIT,
                                                 CommandOption_EXECUTE_LOCALLY, sp1co_no_resultset_close_needed};

// Taking the value as int matters: an enum streamed here would select its own trace operator again
// instead of printing the number.
template <class OS>
OS& labelOrInvalid(OS& os, const char* label, int value) {
  if (label) return os << label;
  os << "INVALID(";
  os << value;
  return os << ")";
}

// The label function is called only for members that are set and listed in the order array, so set
// bits outside it are dropped silently.
template <class OS, class Set, class E, std::size_t N>
OS& printSet(OS& os, const Set& set, const E (&order)[N], const char* (*label)(int) noexcept) {
  os << "(";
  bool first = true;
  for (E e : order) {
    if (!set.contains(e)) continue;
    // The separator goes before each label but the first one printed, which need not be the first
    // in the order: an empty set gives "()" and a single member has no "|".
    if (!first) os << "|";
    os << label(e);
    first = false;
  }
  return os << ")";
}

template <class OS>
OS& printMessageTypeEnum(OS& os, MessageTypeEnum value) {
  return labelOrInvalid(os, messageTypeLabel(value), value);
}

template <class OS>
OS& printMessageType(OS& os, const MessageType& value) {
  return labelOrInvalid(os, messageTypeLabel(value.getRaw()), value.getRaw());
}

template <class OS>
OS& printSegmentKindEnum(OS& os, SegmentKindEnum value) {
  const char* label = segmentKindLabel(value);
  return os << (label ? label : "INVALID");
}

// Selects the SegmentKindEnum operator of the same stream type, which must be declared for OS;
// otherwise the enum would print as a number.
template <class OS>
OS& printSegmentKind(OS& os, const SegmentKind& value) {
  return os << static_cast<SegmentKindEnum>(value.getRaw());
}

template <class OS>
OS& printFunctionCodeEnum(OS& os, FunctionCodeEnum value) {
  return labelOrInvalid(os, functionCodeLabel(value), value);
}

template <class OS>
OS& printFunctionCode(OS& os, const FunctionCode& value) {
  return labelOrInvalid(os, functionCodeLabel(value.getRaw()), value.getRaw());
}

template <class OS>
OS& printPartKindEnum(OS& os, PartKindEnum value) {
  return labelOrInvalid(os, partKindLabel(value), value);
}

template <class OS>
OS& printPartKind(OS& os, const PartKind& value) {
  return labelOrInvalid(os, partKindLabel(value.getRaw()), value.getRaw());
}

template <class OS>
OS& printPartAttributes(OS& os, const PartAttributes& value) {
  return printSet(os, value, kPartAttributeOrder, partAttributeLabel);
}

template <class OS>
OS& printCommandOptions(OS& os, const CommandOptions& value) {
  return printSet(os, value, kCommandOptionOrder, commandOptionLabel);
}

template <class OS>
OS& printServiceType(OS& os, ServiceType value) {
  const char* label = serviceTypeLabel(value);
  if (label) return os << label;
  // The cast keeps this from calling the ServiceType operator again, which would recurse without
  // end.
  return os << static_cast<int>(value);
}

template <class OS>
OS& printPartitionMethod(OS& os, PartitionMethodEnum value) {
  const char* label = partitionMethodLabel(value);
  if (label) return os << label;
  // Cast to int for the same reason as in printServiceType.
  return os << "UNKNOWN(" << static_cast<int>(value) << ")";
}

}  // namespace impl
}  // namespace Protocol
}  // namespace Communication
