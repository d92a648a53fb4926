#pragma once
// The value readers: for the pairs of wire type and host type that rows are
// read in most (the integer, floating-point, decimal, character, date, time
// and timestamp columns a language binding turns into its own values), one function that
// reads a plain value (reply-part layout: its NULL marker or length prefix
// first) straight into the host variable. A reader is chosen once per column
// and host type (valueReaderOf) and then called for every row.
//
// A reader does exactly what DataConversion::convertDatabaseToHostValue
// does for its pair on the values it takes, as the result set finishes it
// (a NULL read as terminated text is an empty text): the same bytes into the buffer,
// the same indicator, the same TROBIX_OK and the same move of a read in
// pieces (ResultSet::advanceReadOffset after a whole first read). It
// takes only what reads without failing, cutting or a read position: a value
// it does not take (a malformed or cut one, text beyond ASCII, a buffer too
// short, a read past the first piece) it leaves untouched and answers false,
// and the caller converts it the general way, which reports what there is to
// report. No reader allocates, throws or traces; a caller that traces goes
// the general way, where the translators write their lines.

#include <cstddef>

#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"

namespace TROBIX {
namespace Conversion {

// The host variable of one read and how the read treats it.
struct ValueTarget {
  void* buffer;
  TROBIX_Length size;          // the buffer's bytes
  TROBIX_Length* indicator;    // never null
  bool terminate;              // a text value is terminated
  bool chopBlanks;             // trailing blanks of a text value are dropped
};

// Reads the plain value of `size` bytes at `value` into `target`: true with
// the value (or NULL: indicator -1) written and `advance` set to how far a
// read in pieces that goes on with the column moves past it (0 for a value
// that is not read in pieces, or NULL; the characters and one more for
// text); false with nothing written.
using ValueReader = bool (*)(const unsigned char* value, std::size_t size, const ValueTarget& target,
                             TROBIX_Length& advance);

// The reader of values of wire type `type` into `hostType`; null where only
// the general conversion serves the pair.
ValueReader valueReaderOf(int type, TROBIX_HostType hostType);

}  // namespace Conversion
}  // namespace TROBIX
