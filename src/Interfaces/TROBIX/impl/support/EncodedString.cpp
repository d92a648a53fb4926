/*
 * Holds text as bytes tagged with an encoding and measures, grows, compares and converts it. New
 * text goes through set, which checks and measures it and obtains memory before any field changes;
 * append converts straight into the free tail of the own buffer. The comparing and measuring
 * methods read the bytes through Cursor, one code point at a time. Whenever a buffer exists,
 * m_bufsize covers the text plus its terminator, and each change of the text must store or reset
 * the cached m_strlen. Constructors call init before set, because set reads the fields init fills.
 */
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/support/CharIterators.hpp"
#include "Interfaces/TROBIX/impl/support/CharacterEncoding.hpp"
#include "Interfaces/TROBIX/impl/support/ConversionMatrix.hpp"
#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"
#include "Interfaces/TROBIX/impl/support/UCExceptions.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/new.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/viz_error_codes.hpp"

namespace TROBIX {

namespace {

using Enc = TROBIX_StringEncodingType;

// Two texts at this limit add up to 0x7FFFFFFE bytes, which still fits a signed 32-bit number, so
// append can add two lengths first and compare afterwards.
constexpr TROBIX_Length kMaxTextBytes = 0x3FFFFFFF;
// Negative, so it cannot pass for a byte count, and different from kZeroTerminated (-3). convert
// hands it on in *length when the needed size cannot be told.
constexpr TROBIX_Length kUnknownLength = -4;
// This is 32 doubled twelve times, so rounding a size up to it by doubling from 32 ends at or
// below the limit.
constexpr TROBIX_Length kSmallGrowthLimit = 131072;

// Decides how many zero bytes set, expand, shrink, append and copy keep behind the text. The
// buffer must always have room for the text and this many bytes more.
TROBIX_Length terminatorWidth(TROBIX_StringEncoding e) {
  switch (e) {
    case Enc::UCS2:
    case Enc::UCS2Swapped:
    case Enc::UTF16BE:
    case Enc::UTF16LE:
      return 2;
    case Enc::UCS4BE:
    case Enc::UCS4LE:
      return 4;
    default:
      return 1;
  }
}

// UTF-16 is left out although terminatorWidth knows it, so such a string can be tagged and
// terminated but not measured, walked or filled with text.
bool hasSupport(TROBIX_StringEncoding e) {
  return e == Enc::Ascii || e == Enc::UCS2 || e == Enc::UCS2Swapped || e == Enc::UTF8 || e == Enc::CESU8 ||
         e == Enc::UCS4BE || e == Enc::UCS4LE;
}

// The caller passes its own __LINE__, so the exception names the check that failed and not this
// helper.
[[noreturn]] void throwBadArgument(int line) {
  viz::invalid_argument e(__FILE__, line);
  viz::tThrow(e);
}

[[noreturn]] void throwInvalidEncoding(int line) {
  support::UC::invalid_character_encoding e(__FILE__, line);
  viz::tThrow(e);
}

// Walks a text one code point at a time. UCS-2 units are not combined; a
// CESU-8 pair is one code point. A malformed character ends the walk.
class Cursor {
 public:
  // Only pointers are kept: the text must stay in place while the cursor is used, so the string
  // must not be changed during a walk.
  Cursor(TROBIX_StringEncoding e, const char* text, TROBIX_Length length)
      : m_enc(e),
        m_pos(reinterpret_cast<const unsigned char*>(text)),
        m_end(reinterpret_cast<const unsigned char*>(text) + length) {}

  // Returns false both at the end and at a malformed character; a caller cannot tell the two
  // apart.
  bool next(std::uint32_t* cp) {
    if (m_pos >= m_end) return false;
    std::size_t n = 0;
    bool ok = false;
    // readCharacter takes the encoding as a template argument, which must be known at compile
    // time, so the switch turns the runtime value into a constant. An encoding without a case
    // leaves ok false and ends the walk at once.
    switch (m_enc) {
      case Enc::Ascii: ok = support::UC::impl::readCharacter<1>(m_pos, m_end, cp, &n); break;
      case Enc::UCS2: ok = support::UC::impl::readCharacter<2>(m_pos, m_end, cp, &n); break;
      case Enc::UCS2Swapped: ok = support::UC::impl::readCharacter<3>(m_pos, m_end, cp, &n); break;
      case Enc::UTF8: ok = support::UC::impl::readCharacter<4>(m_pos, m_end, cp, &n); break;
      case Enc::CESU8: ok = support::UC::impl::readCharacter<5>(m_pos, m_end, cp, &n); break;
      case Enc::UCS4BE: ok = support::UC::impl::readCharacter<8>(m_pos, m_end, cp, &n); break;
      case Enc::UCS4LE: ok = support::UC::impl::readCharacter<9>(m_pos, m_end, cp, &n); break;
      default: break;
    }
    if (!ok) {
      // Moving to the end makes every later call return false as well, so a walk cannot resume in
      // the middle of a bad sequence.
      m_pos = m_end;
      return false;
    }
    m_pos += n;
    return true;
  }

 private:
  TROBIX_StringEncoding m_enc;
  const unsigned char* m_pos;
  const unsigned char* m_end;
};

using ::support::UC::isHighSurrogate;
using ::support::UC::isLowSurrogate;

// Bytes of code point cp in `target`.
TROBIX_Length lengthIn(TROBIX_StringEncoding target, std::uint32_t cp) {
  // Callers check hasSupport first, so the default case stands for the two UCS-4 orders.
  switch (target) {
    // One byte is counted even for a character Ascii cannot hold, such as U+20AC. The result is a
    // length, not a promise that the conversion succeeds.
    case Enc::Ascii: return 1;
    case Enc::UCS2:
    // Above U+FFFF a character needs a surrogate pair, two units of two bytes.
    case Enc::UCS2Swapped: return cp >= 0x10000 ? 4 : 2;
    case Enc::UTF8: return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    case Enc::CESU8: return support::UC::cesu8_character_length(cp);
    default: return 4;
  }
}

// CESU-8 beyond its UTF-8 structure: no sequence above three bytes, and
// every surrogate half in a pair (a high half at the very end is incomplete).
void checkCesu8(const char* text, TROBIX_Length length, bool* corrupted, bool* incomplete) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + length;
  // Stops at the first fault. The flags are written only then, so both stay as the caller set them
  // when the text passes.
  while (p < end) {
    std::uint32_t cp = 0;
    std::size_t n = 0;
    if (support::UC::impl::readCharacter<5>(p, end, &cp, &n)) {
      p += n;
      continue;
    }
    // ED A0 BD as the last three bytes could still be completed by a low half and is incomplete.
    // The same bytes followed by "a" leave four bytes here, so the text is corrupt.
    const bool highAtEnd = end - p == 3 && ::support::UC::leadsHighHalf(p);
    *incomplete = highAtEnd;
    *corrupted = !highAtEnd;
    return;
  }
}

// Overlong forms (a character in more bytes than it needs, such as C0 AF for
// "/" or E0 80 80 for a zero byte), values beyond U+10FFFF and sequences of
// five or six bytes are not UTF-8. Stored, they would convert into
// characters the text did not seem to hold, a terminator among them.
bool hasIllFormedSequence(const char* text, TROBIX_Length length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const end = p + length;
  while (p < end) {
    unsigned size = 0;
    if (support::legacy::impl::checkSequence(p, static_cast<std::size_t>(end - p), &size) !=
        support::legacy::sp83UTF8Convert_Success)
      return true;
    // Tested before decoding, because the table of shortest values below ends at four bytes.
    if (size > 4) return true;
    const std::uint32_t value = support::legacy::impl::decodeSequence(p, size);
    // The smallest value that needs this many bytes. C0 AF decodes to 0x2F in two bytes, below
    // 0x80, and is refused.
    const std::uint32_t shortest = size == 1 ? 0 : size == 2 ? 0x80 : size == 3 ? 0x800 : 0x10000;
    // F4 90 80 80 gives 0x110000 and fails the upper bound. ED A0 BD gives 0xD83D, which is above
    // 0x800, so encoded surrogates pass; for CESU-8 checkCesu8 has already judged their pairing.
    if (value < shortest || value > 0x10FFFF) return true;
    p += size;
  }
  return false;
}

// How many bytes open `text` that are ASCII characters other than the zero
// byte, read eight at a time: most texts are such a run from end to end.
std::size_t asciiRunLength(const char* text, std::size_t length) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kTops = 0x8080808080808080u;
  std::size_t i = 0;
  // i never exceeds length, so the unsigned difference cannot wrap, and the eight bytes read lie
  // inside the text.
  for (; length - i >= 8; i += 8) {
    std::uint64_t v = 0;
    // The text may start at any address; memcpy reads it without needing alignment.
    std::memcpy(&v, text + i, 8);
    // A byte at 0x80 or above shows its top bit; a zero byte gets it from
    // the subtraction. A borrow may mark the bytes after a zero too, which
    // only ends the fast loop where the byte loop then looks.
    if (((v | (v - kOnes)) & kTops) != 0) break;
  }
  while (i < length && static_cast<unsigned char>(text[i] - 1) < 0x7F) ++i;
  // The byte loop above accepts 0x01 to 0x7F with one comparison: after subtracting 1, a zero byte
  // wraps to 0xFF and 0x80 becomes 0x7F, and both stop it.
  return i;
}

}  // namespace

// Sets the state of a string without value. The capacity of 0 makes the first set allocate, since
// even an empty text needs a terminator. Any earlier buffer is forgotten, not freed, so this
// belongs in constructors only.
void EncodedString::init(TROBIX_StringEncoding encoding) {
  m_buffer = nullptr;
  m_length_in_bytes = 0;
  m_bufsize = 0;
  m_encoding_type = encoding;
  m_strlen = 0;
  m_isEmpty = true;
}

EncodedString::EncodedString(viz::allocator& allocator) : m_allocator(allocator) { init(Enc::Ascii); }

EncodedString::EncodedString(TROBIX_StringEncoding encoding, viz::allocator& allocator) : m_allocator(allocator) {
  init(encoding);
}

EncodedString::EncodedString(const char* buffer, TROBIX_Length length, TROBIX_StringEncoding encoding,
                             viz::allocator& allocator)
    : m_allocator(allocator) {
  // If set throws, the destructor does not run. Nothing is lost, because set throws only before it
  // has taken over a new block.
  init(encoding);
  set(buffer, length, encoding);
}

EncodedString::EncodedString(const char* buffer, TROBIX_StringEncoding encoding, viz::allocator& allocator)
    : m_allocator(allocator) {
  init(encoding);
  set(buffer, kZeroTerminated, encoding);
}

EncodedString::EncodedString(const EncodedString& other, viz::allocator& allocator) : m_allocator(allocator) {
  init(other.m_encoding_type);
  // set would turn "no value" into the empty text, so it is skipped; init has already taken over
  // the encoding.
  if (!other.m_isEmpty) set(other.buffer(), other.m_length_in_bytes, other.m_encoding_type);
}

EncodedString::EncodedString(const viz::string& text, viz::allocator& allocator) : m_allocator(allocator) {
  // set stops at the first zero byte, so text behind one inside the string is not taken. Bytes
  // above 0x7F are kept: Ascii holds one character per byte, and 0xE9 converts as U+00E9.
  init(Enc::Ascii);
  set(text.data(), static_cast<TROBIX_Length>(text.size()), Enc::Ascii);
}

EncodedString::EncodedString(const viz::wstring& text, viz::allocator& allocator) : m_allocator(allocator) {
  init(Enc::UCS4LE);
  // The wide characters are four-byte units in the processor's (little-endian) order.
  static_assert(sizeof(wchar_t) == 4, "wide characters are UCS-4");
  set(reinterpret_cast<const char*>(text.data()), static_cast<TROBIX_Length>(text.size() * 4), Enc::UCS4LE);
}

EncodedString::~EncodedString() { m_allocator.deallocate(m_buffer); }

// Frees the old block, so the caller must have copied what it still needs from it. The size is the
// capacity with terminator; text length and encoding remain the caller's task.
void EncodedString::adopt(char* buffer, TROBIX_Length size) {
  m_allocator.deallocate(m_buffer);
  m_buffer = buffer;
  m_bufsize = size;
}

// Works in the order check, measure, allocate, store. Everything that can throw comes before the
// first field changes, which is what keeps the string intact on an exception.
void EncodedString::set(const char* buffer, TROBIX_Length length, TROBIX_StringEncoding encoding) {
  if (length < 0 && length != kZeroTerminated) throwBadArgument(__LINE__);
  if (!buffer) {
    if (length > 0) throwBadArgument(__LINE__);
    // A null buffer with length 0 or -3 counts as the empty text, which also gives the copy below
    // a valid source pointer.
    buffer = kEmptyText;
    length = 0;
  }
  // Both stay 0 when length is 0. That path also skips the hasSupport check, which is how clear
  // can tag a string as UTF-16.
  std::uint64_t chars = 0;
  std::uint64_t bytes = 0;
  // Only these two have sequences that can be malformed or cut. For the other encodings the flags
  // from the measurement are ignored.
  const bool variable = encoding == Enc::UTF8 || encoding == Enc::CESU8;
  if (variable && length > 0 && static_cast<std::uint64_t>(length) < 0xFFFFFFFFu &&
      asciiRunLength(buffer, static_cast<std::size_t>(length)) == static_cast<std::size_t>(length)) {
    // The measure below gives exactly this for such a run, and none of its
    // checks can find fault with it. Lengths from 2^32 - 1 on are measured
    // up to a terminator, so they take the full way.
    chars = static_cast<std::uint64_t>(length);
    bytes = chars;
  } else if (length != 0) {
    if (!hasSupport(encoding)) throwBadArgument(__LINE__);
    bool terminated = false;
    bool corrupted = false;
    bool incomplete = false;
    // -3 and lengths beyond 32 bits scan up to the terminator.
    const std::uint64_t limit = length == kZeroTerminated ? 0xFFFFFFFFu : static_cast<std::uint64_t>(length);
    // bytes may come back smaller than the limit, at a terminator or before a partial unit: the
    // five UCS-2 bytes 00 61 00 62 00 measure as 4 bytes and 2 characters.
    support::UC::stringInfo(static_cast<support::UC::char_encoding>(encoding), buffer, limit, true, &chars, &bytes,
                            &terminated, &corrupted, &incomplete);
    // This check and the next run over the measured bytes, since length may be -3 or reach beyond
    // a terminator. Each runs only while no fault is known, so a text found incomplete is not
    // reported as corrupt afterwards.
    if (encoding == Enc::CESU8 && !corrupted && !incomplete) {
      checkCesu8(buffer, static_cast<TROBIX_Length>(bytes), &corrupted, &incomplete);
    }
    if (variable && !corrupted && !incomplete &&
        hasIllFormedSequence(buffer, static_cast<TROBIX_Length>(bytes))) {
      corrupted = true;
    }
    if (variable && corrupted) {
      support::UC::invalid_character e(__FILE__, __LINE__, viz__ERR_VIZ_BAD_ARGUMENT());
      viz::tThrow(e);
    }
    if (variable && incomplete) {
      support::UC::incomplete_character e(__FILE__, __LINE__, viz__ERR_VIZ_BAD_ARGUMENT());
      viz::tThrow(e);
    }
  }
  const TROBIX_Length byteCount = static_cast<TROBIX_Length>(bytes);
  if (byteCount > kMaxTextBytes) throwBadArgument(__LINE__);
  const TROBIX_Length t = terminatorWidth(encoding);
  // At most 0x3FFFFFFF + 4 bytes, as the limit above counts the text alone.
  const TROBIX_Length needed = byteCount + t;
  if (needed > m_bufsize) {
    // The exact size is requested; only expand adds spare room. If this throws, the old text and
    // buffer are still in place.
    char* fresh = static_cast<char*>(m_allocator.allocate(static_cast<std::size_t>(needed)));
    // The source may live in the old buffer (a set from this very string).
    std::memcpy(fresh, buffer, static_cast<std::size_t>(byteCount));
    adopt(fresh, needed);
  } else {
    // The source may be a part of this very buffer, so the ranges can overlap. The terminator is
    // written afterwards, because it could otherwise overwrite source bytes not yet moved.
    std::memmove(m_buffer, buffer, static_cast<std::size_t>(byteCount));
  }
  std::memset(m_buffer + byteCount, 0, static_cast<std::size_t>(t));
  m_encoding_type = encoding;
  m_length_in_bytes = byteCount;
  // The measured count counts CESU-8 pair halves apart; strlen counts a pair once.
  m_strlen = encoding == Enc::CESU8 ? 0 : static_cast<TROBIX_Length>(chars);
  // The empty text is a value too, so the flag falls even when byteCount is 0.
  m_isEmpty = false;
}

void EncodedString::set(const char* buffer, TROBIX_StringEncoding encoding) {
  set(buffer, kZeroTerminated, encoding);
}

// Unlike the copy constructor, this gives the string the empty text as its value when `other` has
// none.
void EncodedString::set(const EncodedString& other) {
  set(other.buffer(), other.m_length_in_bytes, other.m_encoding_type);
}

void EncodedString::clear(TROBIX_StringEncoding encoding) {
  set(kEmptyText, 0, encoding);
  // Must follow set, which clears the flag. set may also allocate here, when the buffer is missing
  // or too small for the new terminator, so clear can throw.
  m_isEmpty = true;
}

// Keeps text, encoding and cached count. Pointers obtained from buffer() earlier are invalid once
// a new block is taken.
void EncodedString::expand(TROBIX_Length size) {
  if (m_bufsize >= size) return;
  // Three outcomes: 33 bytes become 64; 200000 bytes for a string without buffer stay exact;
  // 200001 bytes for one holding 200000 become 400000.
  TROBIX_Length capacity = size;
  if (size <= kSmallGrowthLimit) {
    // Starting at 32 also leaves room for the widest terminator when a string without buffer asks
    // for a single byte.
    capacity = 32;
    while (capacity < size) capacity *= 2;
  } else if (2 * m_bufsize > size) {
    // Beyond the small sizes a growing string still doubles, so that
    // building it piece by piece stays linear.
    capacity = 2 * m_bufsize;
  }
  char* fresh = nullptr;
  // With no spare room in the request there is nothing smaller to fall back to, so the throwing
  // call is used directly.
  if (capacity == size) {
    fresh = static_cast<char*>(m_allocator.allocate(static_cast<std::size_t>(size)));
  } else {
    // The spare room is optional: if the larger block is refused, the exact size is tried, and
    // only that failure reaches the caller.
    fresh = static_cast<char*>(m_allocator.allocateNoThrow(static_cast<std::size_t>(capacity)));
    if (!fresh) {
      // adopt records this value as m_bufsize, so it must shrink together with the request.
      capacity = size;
      fresh = static_cast<char*>(m_allocator.allocate(static_cast<std::size_t>(size)));
    }
  }
  const TROBIX_Length t = terminatorWidth(m_encoding_type);
  // Reads through buffer(), not m_buffer: a string without buffer then copies its terminator from
  // the shared zero bytes.
  std::memcpy(fresh, buffer(), static_cast<std::size_t>(m_length_in_bytes + t));
  adopt(fresh, capacity);
  m_isEmpty = false;
}

void EncodedString::shrink(TROBIX_Length length) {
  // Passing this test means the string has text and therefore a buffer, and the new terminator
  // lands within the old text and terminator.
  if (length < 0 || length >= m_length_in_bytes) return;
  std::memset(m_buffer + length, 0, static_cast<std::size_t>(terminatorWidth(m_encoding_type)));
  m_length_in_bytes = length;
  m_strlen = 0;
}

bool EncodedString::append(const EncodedString& other) {
  if (!other.m_buffer) return true;
  if (&other == this) {
    // expand may free the block being read, and even in a block that is large enough source and
    // destination would overlap at the terminator. A copy avoids both.
    EncodedString copy(*this, m_allocator);
    return append(copy);
  }
  const TROBIX_Length t = terminatorWidth(m_encoding_type);
  if (other.m_encoding_type == m_encoding_type) {
    if (m_length_in_bytes + other.m_length_in_bytes > kMaxTextBytes) return false;
    expand(m_length_in_bytes + other.m_length_in_bytes + t);
    // Equal encodings have equal terminators, so copying the other one along ends the joined text.
    std::memcpy(m_buffer + m_length_in_bytes, other.m_buffer, static_cast<std::size_t>(other.m_length_in_bytes + t));
    // The counts are added only when both are known. An empty text shows 0 as well, so appending
    // to one leaves the counting to strlen.
    m_length_in_bytes += other.m_length_in_bytes;
    // CESU-8 counts are recomputed: the seam may join a pair.
    m_strlen = (m_strlen != 0 && other.m_strlen != 0 && m_encoding_type != Enc::CESU8)
                   ? m_strlen + other.m_strlen
                   : 0;
    m_isEmpty = false;
    return true;
  }
  // Nothing to convert: the string now holds its text, unchanged.
  if (other.m_length_in_bytes == 0) {
    // Gives a string without buffer the empty text as its value; one that has a buffer already has
    // this room. Returning here also keeps an empty UTF-16 text away from the converter.
    expand(m_length_in_bytes + t);
    return true;
  }
  // Four bytes for each source byte is the worst case, Ascii into UCS-4: three characters need 12
  // bytes and 4 for the terminator.
  const TROBIX_Length room = 4 * other.m_length_in_bytes + t;
  expand(m_length_in_bytes + room);
  std::uint64_t written = 0;
  std::uint64_t parsed = 0;
  const viz::UC::ConversionResult r = support::UC::convertString(
      static_cast<support::UC::char_encoding>(m_encoding_type), m_buffer + m_length_in_bytes,
      static_cast<std::uint64_t>(room), &written, true, static_cast<support::UC::char_encoding>(other.m_encoding_type),
      other.m_buffer, static_cast<std::uint64_t>(other.m_length_in_bytes), &parsed);
  // The converter was told to terminate, so its count includes t. U+00E9 appended to an Ascii
  // string reports 2 bytes and grows the text by 1.
  const TROBIX_Length grown = static_cast<TROBIX_Length>(written) - t;
  if (r != viz::UC::Success || grown < 0 || m_length_in_bytes + grown > kMaxTextBytes) {
    // A failed conversion may have written over the old terminator. Restoring it at the unchanged
    // length brings the old text back; only the capacity may have grown.
    std::memset(m_buffer + m_length_in_bytes, 0, static_cast<std::size_t>(t));
    return false;
  }
  m_length_in_bytes += grown;
  m_strlen = 0;
  m_isEmpty = false;
  return true;
}

bool EncodedString::append(const char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length length) {
  // The text is checked in a temporary, so a refusal cannot touch this string. The price is an
  // extra allocation for each call, even when the encodings match.
  EncodedString other(encoding, m_allocator);
  try {
    other.set(buffer, length, encoding);
  } catch (support::UC::invalid_character& e) {
    e.dump();
    return false;
  } catch (support::UC::incomplete_character& e) {
    e.dump();
    return false;
  }
  return append(other);
}

bool EncodedString::append(const char* buffer, TROBIX_Length length) { return append(buffer, Enc::Ascii, length); }

TROBIX_Length EncodedString::strlen() const {
  // 0 stands for "not counted yet" as well as for the empty text, and the length test that follows
  // separates the two.
  if (m_strlen != 0) return m_strlen;
  if (m_length_in_bytes == 0) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(buffer());
  const TROBIX_Length n = m_length_in_bytes;
  TROBIX_Length count = 0;
  switch (m_encoding_type) {
    case Enc::Ascii:
      count = n;
      break;
    case Enc::UCS2:
    case Enc::UCS2Swapped:
      // Rounds up, so a half unit left by shrink at an odd byte counts as one: 5 bytes give 3.
      // Surrogate halves count separately here.
      count = (n + 1) / 2;
      break;
    case Enc::UCS4BE:
    case Enc::UCS4LE:
      count = (n + 3) / 4;
      break;
    case Enc::UTF8:
    case Enc::CESU8: {
      TROBIX_Length i = 0;
      while (i < n) {
        const unsigned size = support::legacy::sp83_UTF8ElementSize[p[i]];
        ++count;
        // With size 0 the index would stand still and the loop would not end; the byte is counted
        // once and the count stops.
        if (size == 0) break;
        // A CESU-8 pair (high half, then a low half ED B0-BF xx) counts once.
        if (m_encoding_type == Enc::CESU8 && size == 3 && n - i >= 6 && ::support::UC::leadsSurrogatePair(p + i)) {
          // The test for six remaining bytes comes first, so the pair check does not look beyond
          // the text.
          i += 6;
        } else {
          // A sequence cut by shrink can carry i beyond n; it has been counted once and the loop
          // ends.
          i += size;
        }
      }
      break;
    }
    default:
      return 0;
  }
  m_strlen = count;
  return count;
}

TROBIX_Length EncodedString::byteLengthInEncoding(TROBIX_StringEncoding target, const CodePage*) const {
  if (target == m_encoding_type) return m_length_in_bytes;
  if (!hasSupport(target) || !hasSupport(m_encoding_type)) return kUnknownLength;
  // The two UCS-2 orders differ only in the order of bytes within a unit, so the length stays and
  // no walk is needed.
  if (target == Enc::UCS2 && m_encoding_type == Enc::UCS2Swapped) return m_length_in_bytes;
  if (target == Enc::UCS2Swapped && m_encoding_type == Enc::UCS2) return m_length_in_bytes;
  TROBIX_Length total = 0;
  Cursor c(m_encoding_type, buffer(), m_length_in_bytes);
  const bool ucs2 = m_encoding_type == Enc::UCS2 || m_encoding_type == Enc::UCS2Swapped;
  std::uint32_t cp = 0;
  bool havePending = false;  // a UCS-2 high surrogate waiting for its partner
  // D83D DE00 DC00 00E9 measured for UTF-8 gives 4 for the pair, 3 for the lone low half and 2 for
  // U+00E9, 9 in all.
  while (c.next(&cp)) {
    if (ucs2 && havePending) {
      havePending = false;
      // A pair is one character beyond U+FFFF; a lone half is measured as one.
      if (isLowSurrogate(cp)) {
        total += lengthIn(target, ::support::UC::kFirstSupplementary);
        continue;
      }
      // The waiting half had no partner. It is added here, and the current unit then goes through
      // the tests below, as it may be a high half itself.
      total += lengthIn(target, ::support::UC::kFirstHighSurrogate);
    }
    if (ucs2 && isHighSurrogate(cp)) {
      havePending = true;
      continue;
    }
    total += lengthIn(target, cp);
  }
  // A high half as the last unit has no successor to settle it inside the loop.
  if (havePending) total += lengthIn(target, ::support::UC::kFirstHighSurrogate);
  return total;
}

int EncodedString::compare(const EncodedString& a, const EncodedString& b) {
  const auto comparable = [](TROBIX_StringEncoding e) {
    return e == Enc::Ascii || e == Enc::UCS2 || e == Enc::UCS2Swapped || e == Enc::UTF8;
  };
  if (!comparable(a.m_encoding_type) || !comparable(b.m_encoding_type)) throwInvalidEncoding(__LINE__);
  // Stored Ascii text holds no zero byte, so strcmp sees all of it. It may return any number, not
  // just -1 or 1, so callers should test the sign alone.
  if (a.m_encoding_type == Enc::Ascii && b.m_encoding_type == Enc::Ascii) {
    return std::strcmp(a.buffer(), b.buffer());
  }
  Cursor ca(a.m_encoding_type, a.buffer(), a.m_length_in_bytes);
  Cursor cb(b.m_encoding_type, b.buffer(), b.m_length_in_bytes);
  // The first differing code point decides, whatever the bytes: Ascii E9 sorts before UTF-8 C3 AA,
  // which is U+00EA. If one text ends first, it is the smaller.
  for (;;) {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    const bool hasA = ca.next(&x);
    const bool hasB = cb.next(&y);
    if (!hasA) return hasB ? -1 : 0;
    if (!hasB) return 1;
    if (x != y) return x < y ? -1 : 1;
  }
}

bool EncodedString::startsWith(const char* prefix) const {
  if (!hasSupport(m_encoding_type) || m_encoding_type == Enc::UCS4BE || m_encoding_type == Enc::UCS4LE) {
    throwInvalidEncoding(__LINE__);
  }
  Cursor c(m_encoding_type, buffer(), m_length_in_bytes);
  // Read as unsigned bytes, so "\xE9" matches U+00E9, which UTF-8 stores as C3 A9. An empty prefix
  // matches any text.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(prefix); *p; ++p) {
    std::uint32_t cp = 0;
    if (!c.next(&cp) || cp != *p) return false;
  }
  return true;
}

bool EncodedString::endsWith(const char* suffix) const {
  if (!hasSupport(m_encoding_type) || m_encoding_type == Enc::UCS4BE || m_encoding_type == Enc::UCS4LE) {
    throwInvalidEncoding(__LINE__);
  }
  const TROBIX_Length n = static_cast<TROBIX_Length>(std::strlen(suffix));
  // This count must advance as Cursor does: a CESU-8 pair once, UCS-2 per unit. For a pair
  // followed by "ab" it is 3, so the suffix "ab" skips exactly one character.
  const TROBIX_Length chars = strlen();
  if (chars < n) return false;
  Cursor c(m_encoding_type, buffer(), m_length_in_bytes);
  std::uint32_t cp = 0;
  for (TROBIX_Length i = 0; i < chars - n; ++i) {
    if (!c.next(&cp)) return false;
  }
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(suffix); *p; ++p) {
    if (!c.next(&cp) || cp != *p) return false;
  }
  // The suffix must reach the end of the text, so a further character means no match.
  return !c.next(&cp);
}

TROBIX_Retcode EncodedString::copy(char* out, TROBIX_StringEncoding& encoding, TROBIX_Length size,
                                   TROBIX_Length* length) const {
  const TROBIX_Length t = terminatorWidth(m_encoding_type);
  // Without room for a terminator neither out nor encoding is written; only the length is
  // reported.
  if (size < t) {
    if (length) *length = m_length_in_bytes;
    return TROBIX_DATA_TRUNC;
  }
  // "abc" into 4 bytes copies 3 and succeeds; into 1 byte it copies none, and out receives the
  // terminator alone.
  const TROBIX_Length n = m_length_in_bytes < size - t ? m_length_in_bytes : size - t;
  std::memcpy(out, buffer(), static_cast<std::size_t>(n));
  std::memset(out + n, 0, static_cast<std::size_t>(t));
  encoding = m_encoding_type;
  if (n == m_length_in_bytes) {
    if (length) *length = n;
    return TROBIX_OK;
  }
  // The full length, so a caller can come back with that many bytes plus the terminator.
  if (length) *length = m_length_in_bytes;
  return TROBIX_DATA_TRUNC;
}

TROBIX_Retcode EncodedString::convert(char* out, TROBIX_StringEncoding target, TROBIX_Length size,
                                      TROBIX_Length* length, const CodePage* codepage, bool terminate) const {
  const TROBIX_Length t = terminatorWidth(target);
  if (terminate && size < t) {
    if (length) *length = byteLengthInEncoding(target, codepage);
    return TROBIX_DATA_TRUNC;
  }
  if (target == m_encoding_type) {
    // copy writes the encoding back through a reference, so it gets a local to write to.
    TROBIX_StringEncoding e = target;
    return copy(out, e, size, length);
  }
  // A negative size would become a huge unsigned room in the call below.
  if (size < 0) return TROBIX_NOT_OK;
  std::uint64_t written = 0;
  std::uint64_t parsed = 0;
  const viz::UC::ConversionResult r = support::UC::convertString(
      static_cast<support::UC::char_encoding>(target), out, static_cast<std::uint64_t>(size), &written, terminate,
      static_cast<support::UC::char_encoding>(m_encoding_type), buffer(),
      static_cast<std::uint64_t>(m_length_in_bytes), &parsed);
  switch (r) {
    case viz::UC::Success:
      // written includes the terminator when one was asked for: "abc" into Ascii writes 4 and
      // reports 3.
      if (length) *length = static_cast<TROBIX_Length>(written) - (terminate ? t : 0);
      return TROBIX_OK;
    case viz::UC::TargetExhausted:
      if (length) *length = byteLengthInEncoding(target, codepage);
      // Ends the cut output with zeros: "abc" into 3 Ascii bytes leaves "ab" and a zero. Without
      // `terminate` the size may be below t, hence the test.
      if (size >= t) std::memset(out + size - t, 0, static_cast<std::size_t>(t));
      return TROBIX_DATA_TRUNC;
    default:
      // *length keeps the value the caller put there.
      return TROBIX_NOT_OK;
  }
}

TROBIX_Retcode EncodedString::convert(char* out, TROBIX_StringEncoding target, TROBIX_Length size,
                                      TROBIX_Length* length, const CodePage* codepage) const {
  return convert(out, target, size, length, codepage, true);
}

TROBIX_Retcode EncodedString::convert(viz::string& target, TROBIX_StringEncoding encoding) const {
  if (encoding != m_encoding_type) {
    // The temporary has the target encoding, so append does the conversion, and the call below
    // takes the direct path instead of recursing again.
    EncodedString temp(encoding, m_allocator);
    if (!temp.append(*this)) {
      target.erase();
      return TROBIX_NOT_OK;
    }
    return temp.convert(target, encoding);
  }
  // A byte string carries the text's bytes in any encoding, wide ones too.
  target.assign(buffer(), static_cast<std::size_t>(m_length_in_bytes));
  return TROBIX_OK;
}

}  // namespace TROBIX
