#pragma once
// The SQL trace lines of result sets and row sets: the heading line of an
// operation on a cursor, and the lines of a column binding and of a value
// delivered into a host buffer. Only called while the SQL trace is on; the
// caller has the stream (connectionTraceStream).

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"

namespace TROBIX {

class EncodedString;
struct ResultSetID;

namespace impl {

// The column titles above binding lines and above data lines.
extern const char kBindingHeader[];
extern const char kDataHeader[];

// The cursor name as text; nothing for none.
void writeCursorName(TraceOStream& os, const EncodedString* cursorname);

// An empty line, then `tag`, the cursor name (none: nothing), a blank, the
// result-set id, " [", `object`'s address, "] " and the current time.
void writeCursorLine(TraceOStream& os, const char* tag, const EncodedString* cursorname, const ResultSetID& id,
                     const void* object);

// One binding: index, host type, buffer address, buffer length, indicator
// address and the start position of the read (0: none).
void writeBindingLine(TraceOStream& os, std::int32_t index, TROBIX_HostType hosttype, const void* data,
                      TROBIX_Length length, const TROBIX_Length* indicator, TROBIX_Length position);

// One delivered value: index, host type, buffer length, the indicator's
// value and the data: text for the byte-wide character types, else up to 32
// bytes in hexadecimal; NULL for an indicator of -1. Only what the read
// delivered is written: as far as the indicator and the buffer go (the
// whole buffer for a length that cannot be told), or, with no indicator, a
// `terminated` byte text up to its zero and nothing of any other type.
void writeDataLine(TraceOStream& os, std::int32_t index, TROBIX_HostType hosttype, const void* data,
                   TROBIX_Length length, const TROBIX_Length* indicator, bool terminated);

}  // namespace impl
}  // namespace TROBIX
