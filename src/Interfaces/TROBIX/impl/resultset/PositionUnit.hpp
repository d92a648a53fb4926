#pragma once
// TROBIX::PositionUnit: the unit a read position of a value read piece by
// piece counts in, for a result column and an output parameter alike. The
// text host types take whole characters of a character value and count the
// position in characters; BINARY cuts its bytes anywhere and counts bytes.
// A read in the other unit goes on exactly where the last piece stopped
// once align has converted the position.

#include <cstdint>

#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

namespace Conversion {
class Translator;
class TranslatorItem;
}  // namespace Conversion

class PositionUnit {
 public:
  // The value read, whole, as BINARY gives it: into `buffer` of `length`
  // bytes (0: none), its byte count in `size`.
  class ValueBytes {
   public:
    virtual TROBIX_Retcode read(unsigned char* buffer, TROBIX_Length length, TROBIX_Length& size) = 0;

   protected:
    ~ValueBytes() = default;
  };

  // Before a read of `hosttype` from `position`: true where the position
  // counts in the other unit (bytes after a BINARY piece of a character
  // value, characters after a text piece), so that align must convert it.
  bool changesFor(TROBIX_Length position, TROBIX_HostType hosttype) const {
    return position != 1 && (hosttype == TROBIX_HOSTTYPE_BINARY) != m_inBytes;
  }
  // After a read of `hosttype` that used the position: the unit it now
  // counts in. Reads of numbers and dates in their own host types leave it.
  // Inline, and a call only after a BINARY piece: a row read notes the
  // unit of its last value at each row.
  [[gnu::always_inline]] void note(TROBIX_HostType hosttype) {
    if (hosttype == TROBIX_HOSTTYPE_BINARY) {
      m_inBytes = true;
    } else if (m_inBytes) {
      noteText(hosttype);
    }
  }
  // Converts `position` within the value of `translator` (column or
  // parameter `index`, of `item`) into the unit a read of `hosttype`
  // counts in; TROBIX_NOT_OK, listed in `error`, where it cannot (a text
  // read after a BINARY piece that ended inside a character), and then the
  // position and unit stay. Only a character value has two units.
  TROBIX_Retcode align(TROBIX_Length& position, const Conversion::Translator& translator, std::int32_t index,
                       TROBIX_HostType hosttype, ValueBytes& bytes, Conversion::TranslatorItem& item,
                       Error& error, viz::allocator& allocator);

 private:
  void noteText(TROBIX_HostType hosttype);

  // The position counts bytes of a character value (the last piece was
  // read as BINARY), not characters; binary and other values count as ever.
  bool m_inBytes = false;
};

}  // namespace TROBIX
