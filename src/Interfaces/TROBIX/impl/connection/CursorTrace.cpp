#include "Interfaces/TROBIX/impl/connection/CursorTrace.hpp"

#include <algorithm>
#include <cstdio>

#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {
namespace impl {

const char kBindingHeader[] = "INDEX TYPE       AT LENGTH     INDICATOR          DATA               POSITION";
const char kDataHeader[] = "INDEX TYPE       AT LENGTH        INDICATOR     DATA";

namespace {

constexpr std::size_t kTracedDataBytes = 32;
// The indicator of a truncated value whose whole length cannot be told: the
// buffer was filled.
constexpr TROBIX_Length kLengthUnknown = -4;

// `text` and blanks up to `width` characters, then one blank.
void column(TraceOStream& os, const char* text, int width) {
  int n = 0;
  for (; text[n] != '\0'; ++n) os << text[n];
  for (; n < width; ++n) os << ' ';
  os << ' ';
}

void column(TraceOStream& os, long long value, int width) {
  char text[24];
  std::snprintf(text, sizeof text, "%lld", value);
  column(os, text, width);
}

void column(TraceOStream& os, const void* address, int width) {
  char text[24];
  std::snprintf(text, sizeof text, "%p", address);
  column(os, address == nullptr ? "(null)" : text, width);
}

bool isByteText(TROBIX_HostType hosttype) {
  return hosttype == TROBIX_HOSTTYPE_ASCII || hosttype == TROBIX_HOSTTYPE_UTF8 || hosttype == TROBIX_HOSTTYPE_CESU8;
}

}  // namespace

void writeCursorName(TraceOStream& os, const EncodedString* cursorname) {
  if (cursorname == nullptr) return;
  const std::size_t length = static_cast<std::size_t>(cursorname->length());
  os << traceencodedstring(cursorname->encoding(), cursorname->buffer(), length);
}

void writeCursorLine(TraceOStream& os, const char* tag, const EncodedString* cursorname, const ResultSetID& id,
                     const void* object) {
  os << viz::endl << tag;
  writeCursorName(os, cursorname);
  os << " " << id << " [" << object << "] " << internal::currenttime_print() << viz::endl;
}

void writeBindingLine(TraceOStream& os, std::int32_t index, TROBIX_HostType hosttype, const void* data,
                      TROBIX_Length length, const TROBIX_Length* indicator, TROBIX_Length position) {
  column(os, index, 5);
  column(os, static_cast<long long>(hosttype), 10);
  column(os, data, 18);
  column(os, length, 10);
  column(os, indicator, 18);
  column(os, "", 18);
  os << position << viz::endl;
}

void writeDataLine(TraceOStream& os, std::int32_t index, TROBIX_HostType hosttype, const void* data,
                   TROBIX_Length length, const TROBIX_Length* indicator, bool terminated) {
  column(os, index, 5);
  column(os, static_cast<long long>(hosttype), 10);
  column(os, length, 13);
  if (indicator == nullptr) {
    column(os, "(null)", 13);
  } else {
    column(os, *indicator, 13);
  }
  if (indicator != nullptr && *indicator == -1) {
    os << "NULL" << viz::endl;
    return;
  }
  if (data == nullptr || length <= 0) {
    os << viz::endl;
    return;
  }
  // Only the bytes the read delivered: the rest of the caller's buffer is
  // whatever it held before (a password, a pointer), never the value.
  const char* bytes = static_cast<const char*>(data);
  std::size_t size = static_cast<std::size_t>(std::min<TROBIX_Length>(length, kTracedDataBytes));
  if (indicator != nullptr && *indicator >= 0) {
    size = std::min(size, static_cast<std::size_t>(*indicator));
  } else if (indicator == nullptr || *indicator != kLengthUnknown) {
    // With no length told, a zero-terminated text ends at its zero; nothing
    // else says where the value ends.
    if (!isByteText(hosttype) || !terminated) size = 0;
  }
  if (isByteText(hosttype)) {
    for (std::size_t i = 0; i < size && bytes[i] != '\0'; ++i) os << bytes[i];
  } else {
    os << tracehex(data, size);
  }
  os << viz::endl;
}

}  // namespace impl
}  // namespace TROBIX
