#pragma once
// Room lob/: LOB handles, their content, hosts and locators, reading, writing and the kept-alive LOBs.

// TROBIX::LOBReadSeries: where a LOB value read in pieces stands between
// its reads, so that every loop that reads it ends, through a handle or
// through getObject of its column alike. A value read to its end answers
// the next read with TROBIX_NO_DATA_FOUND: read whole from its row (or
// empty), it would otherwise find the same end again for ever. A read with
// room for nothing (the terminator at most) asks for the length only;
// asked again right after, it is refused as too small for a character.

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/OutputConverterRoutines.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/include/TROBIX_Types.hpp"

namespace TROBIX {

// A read in pieces with room for nothing (a buffer of size 0, or with
// `terminate` one no larger than the terminator) asks for the length and
// moves nothing; the same read asked again right after it would answer the
// same for ever, so it is refused as too small for a character. For every
// value read in pieces: a LOB's (LOBReadSeries) and any other column's or
// output parameter's, beside its read position.
class LengthQuery {
 public:
  // Where a read stands: its position, the row and column (or parameter)
  // of the value, and the host type.
  struct Place {
    TROBIX_Length position;
    std::int64_t row;
    std::int32_t column;
    TROBIX_HostType type;
    bool operator==(const Place& other) const {
      return position == other.position && row == other.row && column == other.column && type == other.type;
    }
  };

  void forget() { m_asked = false; }
  // Whether the read about to run at `place`, with `noRoom`, repeats the
  // length query made there last.
  bool repeated(bool noRoom, const Place& place) const { return noRoom && m_asked && m_place == place; }
  // The refusal of a repeated length query, listed in `error`, for `column`
  // of type `sourceName` read into `target` (named `targetName`).
  template <class Item>
  static TROBIX_Retcode refuse(Error& error, Item& item, int column, const char* sourceName, TROBIX_HostType target,
                               const char* targetName) {
    error.setRuntimeError(item, TROBIX_ERR_OUTPUT_BUFFER_TOO_SHORT_ISSII, column, sourceName, targetName,
                          characterBytes(target), 0);
    return TROBIX_NOT_OK;
  }
  // Notes a read at `place` that answered `rc`: a truncation with room for
  // nothing was a length query. A read that delivers moves its position, so
  // that a later length query is at another place.
  void note(TROBIX_Retcode rc, bool noRoom, const Place& place) {
    m_asked = noRoom && rc == TROBIX_DATA_TRUNC;
    m_place = place;
  }

  // Whether a read of `length` bytes into `target` has room for nothing.
  static bool noRoom(TROBIX_HostType target, TROBIX_Length length, bool terminate) {
    return length <= terminatorBytes(target, terminate);
  }
  // The same for a read of any column's value: only text and BINARY are
  // read in pieces; a number or date read into its own host type reads
  // again.
  static bool pieceHasNoRoom(TROBIX_HostType target, TROBIX_Length length, bool terminate) {
    return (target == TROBIX_HOSTTYPE_BINARY || Conversion::GenericOutputConverter::isTextHostType(target)) &&
           noRoom(target, length, terminate);
  }
  // The bytes a terminator of `target` takes: a buffer of that size or
  // less has room for nothing.
  static TROBIX_Length terminatorBytes(TROBIX_HostType target, bool terminate) {
    if (!terminate || target == TROBIX_HOSTTYPE_BINARY) return 0;
    if (isUCS4(target)) return 4;
    return isUCS2(target) ? 2 : 1;
  }
  // The bytes any one character of `target` may need.
  static int characterBytes(TROBIX_HostType target) {
    if (target == TROBIX_HOSTTYPE_BINARY || target == TROBIX_HOSTTYPE_ASCII) return 1;
    return isUCS2(target) ? 2 : 4;
  }
  static bool isUCS2(TROBIX_HostType target) {
    return target == TROBIX_HOSTTYPE_UCS2 || target == TROBIX_HOSTTYPE_UCS2_SWAPPED;
  }
  static bool isUCS4(TROBIX_HostType target) {
    return target == TROBIX_HOSTTYPE_UCS4_BE || target == TROBIX_HOSTTYPE_UCS4_LE;
  }

 private:
  // The last read had room for nothing and the value went on, at m_place.
  bool m_asked = false;
  Place m_place = {0, 0, 0, TROBIX_HostType(0)};
};

class LOBReadSeries {
 public:
  enum class Next { Read, End, TooSmall };

  // A read that starts anew (another value, a position given) forgets the
  // reads before it.
  void restart() {
    m_ended = false;
    m_length.forget();
  }
  // What the read that goes on from the last one does.
  Next next(bool noRoom) const {
    if (m_ended) return Next::End;
    return m_length.repeated(noRoom, kSeries) ? Next::TooSmall : Next::Read;
  }
  // Before the read that goes on from the last one: TROBIX_OK where it
  // reads, TROBIX_NO_DATA_FOUND past the value's end, TROBIX_NOT_OK with
  // the refusal in `error` where it is too small for a character of
  // `target` (named `targetName`) again; `column` and `sourceName` say
  // whose value.
  template <class Item>
  TROBIX_Retcode refuseNext(bool noRoom, Error& error, Item& item, int column, const char* sourceName,
                            TROBIX_HostType target, const char* targetName) const {
    switch (next(noRoom)) {
      case Next::End:
        return TROBIX_NO_DATA_FOUND;
      case Next::TooSmall:
        return LengthQuery::refuse(error, item, column, sourceName, target, targetName);
      case Next::Read:
        break;
    }
    return TROBIX_OK;
  }
  // Notes the result of a read. TROBIX_OK says the rest of the value is
  // delivered; from a read with room for nothing it says there was none
  // left (an empty value, or its end): either way the next read finds the end.
  void noteRead(TROBIX_Retcode rc, bool noRoom) {
    m_ended = rc == TROBIX_OK;
    m_length.note(rc, noRoom, kSeries);
  }

  static TROBIX_Length terminatorBytes(TROBIX_HostType target, bool terminate) {
    return LengthQuery::terminatorBytes(target, terminate);
  }
  static int characterBytes(TROBIX_HostType target) { return LengthQuery::characterBytes(target); }
  static bool isUCS2(TROBIX_HostType target) { return LengthQuery::isUCS2(target); }

 private:
  // The series is one value's, read from where it stands: its restarts
  // forget a length query.
  static constexpr LengthQuery::Place kSeries = {1, 0, 0, TROBIX_HostType(0)};
  // The last read delivered the rest of the value.
  bool m_ended = false;
  LengthQuery m_length;
};

}  // namespace TROBIX
