#pragma once
// Room lob/: LOB handles, their content, hosts and locators, reading, writing and the kept-alive LOBs.

// TROBIX::LOBReadSeries: where a LOB value read in pieces stands between
// its reads, so that every loop that reads it ends, through a handle or
// through getObject of its column alike. A value read to its end answers
// the next read with TROBIX_NO_DATA_FOUND: read whole from its row (or
// empty), it would otherwise find the same end again for ever. A read with
// room for nothing (the terminator at most) asks for the length only;
// asked again right after, it is refused as too small for a character.

#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/include/TROBIX_Types.hpp"

namespace TROBIX {

class LOBReadSeries {
 public:
  enum class Next { Read, End, TooSmall };

  // A read that starts anew (another value, a position given) forgets the
  // reads before it.
  void restart() {
    m_ended = false;
    m_askedLength = false;
  }
  // What the read that goes on from the last one does.
  Next next(bool noRoom) const {
    if (m_ended) return Next::End;
    return m_askedLength && noRoom ? Next::TooSmall : Next::Read;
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
        error.setRuntimeError(item, TROBIX_ERR_OUTPUT_BUFFER_TOO_SHORT_ISSII, column, sourceName, targetName,
                              characterBytes(target), 0);
        return TROBIX_NOT_OK;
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
    m_askedLength = noRoom && rc == TROBIX_DATA_TRUNC;
  }

  // The bytes a terminator of `target` takes.
  static TROBIX_Length terminatorBytes(TROBIX_HostType target, bool terminate) {
    if (!terminate || target == TROBIX_HOSTTYPE_BINARY) return 0;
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

 private:

  // The last read delivered the rest of the value.
  bool m_ended = false;
  // The last read had room for nothing and the value went on.
  bool m_askedLength = false;
};

}  // namespace TROBIX
