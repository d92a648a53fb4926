#pragma once
// Shared by the statement sources: host text into an encoded string with the
// statement's errors, its trace form, and an exception caught at a statement operation into
// its error list.

#include <new>

#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {

class Statement;

namespace impl {

// Appends host text (`length` bytes, kZeroTerminated: up to the terminator)
// to `target`.
// False after recording error 46 when the text is not valid in its
// encoding (or the length is not one the string takes) and error 37 for a
// null text; a viz::bad_alloc passes on.
bool appendText(Statement& statement, EncodedString& target, const char* text, TROBIX_Length length,
                TROBIX_StringEncoding encoding);
// The same, reading the text through `scratch` (any content is replaced),
// whose buffer a caller keeps so that repeated calls need no allocation.
bool appendText(Statement& statement, EncodedString& target, const char* text, TROBIX_Length length,
                TROBIX_StringEncoding encoding, EncodedString& scratch);

// Replaces the content of `into` with host text (`length` bytes,
// kZeroTerminated: up to the terminator) and, given `appendTo`, appends it
// there. False after recording error 46 when the text is not valid in its
// encoding, the length is not one the string takes or the append fails;
// `into` keeps its content unless it was read and the append failed. A
// viz::bad_alloc passes on.
bool readText(Statement& statement, EncodedString& into, const char* text, TROBIX_Length length,
              TROBIX_StringEncoding encoding, EncodedString* appendTo = nullptr);

// The trace form of `text` (a cursor name or an SQL text).
inline traceencodedstring traced(const EncodedString& text) {
  return traceencodedstring(text.encoding(), text.buffer(), static_cast<std::size_t>(text.length()));
}

// Marks `e` processed and records it: the memory error for an allocation
// failure, else a fatal entry naming it. TROBIX_NOT_OK.
TROBIX_Retcode recordException(Statement& statement, viz::exception& e);

// The result of `body`, or of the failure it raised, recorded as above (a
// std::bad_alloc as the memory error).
template <class Item, class Body>
TROBIX_Retcode guarded(Item& statement, Body&& body) {
  try {
    return body();
  } catch (viz::exception& e) {
    return recordException(statement, e);
  } catch (std::bad_alloc&) {
    statement.error().addMemoryAllocationFailed(1);
    return TROBIX_NOT_OK;
  }
}

}  // namespace impl
}  // namespace TROBIX
