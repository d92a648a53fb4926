// The string translator's output: CESU-8 values from rows and output
// parameters into host text of every encoding, or into bytes, whole or piece
// by piece.

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/LengthPrefixedValue.hpp"
#include "Interfaces/TROBIX/impl/conversion/StringTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/support/CharacterEncoding.hpp"
#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"
#include "Interfaces/TROBIX/impl/support/WellFormedText.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

// Stands in the first byte of a field, in place of a length.
constexpr unsigned char kNullMarker = 0xFF;
constexpr const char* kModule = "StringTranslator";
// Only U+0020 counts as a blank for chopping; tabs and other white space stay.
constexpr std::uint32_t kBlank = 0x20;

// The byte count a CESU-8 lead byte announces; 0 for a byte that cannot lead.
unsigned sequenceSize(unsigned char lead) {
  // 0x80 to 0xBF are continuation bytes and give 0. Sizes above three are still reported, so the
  // caller has to turn them down, as readCesu8 does.
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  return 6;
}

// The value of the sequence of `size` bytes at p, continuation bytes taken
// as they come.
std::uint32_t sequenceValue(const unsigned char* p, unsigned size) {
  if (size == 1) return p[0];
  // The mask strips the length bits of the lead byte: for three bytes it is 0xFF >> 4 = 0x0F. E2
  // 82 AC thus gives 2, then 0x82, then 0x20AC. Nothing is checked here, so the caller must know
  // that `size` bytes are there and well formed.
  std::uint32_t v = p[0] & (0xFFu >> (size + 1));
  for (unsigned i = 1; i < size; ++i) v = v << 6 | (p[i] & 0x3Fu);
  return v;
}

// One character of CESU-8 text at p (before end): a surrogate pair is one
// character. False for bytes that are no character: a byte that cannot
// lead, a sequence of four bytes or more (CESU-8 writes a character beyond
// U+FFFF as its two three-byte halves), an overlong form or a bad
// continuation byte, a sequence cut by the end, a lone low surrogate, a
// high surrogate without its low partner.
bool readCesu8(const unsigned char* p, const unsigned char* end, std::uint32_t& value, std::size_t& size) {
  // Reads *p at once, so p must lie before end. The room is tested before isShortestSequence looks
  // at all n bytes. On failure value and size stay as they were.
  const unsigned n = sequenceSize(*p);
  if (n == 0 || n > 3 || n > static_cast<std::size_t>(end - p) || !::support::UC::isShortestSequence(p, n)) return false;
  std::uint32_t v = sequenceValue(p, n);
  if (::support::UC::isLowSurrogate(v)) return false;
  if (::support::UC::isHighSurrogate(v)) {
    const unsigned char* q = p + n;
    // q may be the end, so that is tested before *q is read. ED A0 BD ED B8 80 passes with the
    // halves D83D and DE00 and gives U+1F600 with size 6.
    if (q == end || sequenceSize(*q) != 3 || end - q < 3 || !::support::UC::isShortestSequence(q, 3)) return false;
    const std::uint32_t low = sequenceValue(q, 3);
    if (!::support::UC::isLowSurrogate(low)) return false;
    v = ::support::UC::combineSurrogates(v, low);
    size = n + 3;
  } else {
    size = n;
  }
  value = v;
  return true;
}

// The characters of [p, end) and their byte length in UTF-8; counting ends
// at the first undecodable character, which counts as one of one byte.
// False when there is one.
bool countCharacters(const unsigned char* p, const unsigned char* end, TROBIX_Length& characters,
                     TROBIX_Length& utf8bytes) {
  characters = 0;
  utf8bytes = 0;
  while (p < end) {
    std::uint32_t v = 0;
    std::size_t n = 0;
    ++characters;
    if (!readCesu8(p, end, v, n)) {
      ++utf8bytes;
      return false;
    }
    // Differs from the bytes walked over only for pairs: U+1F600 takes six bytes in CESU-8 and
    // four in UTF-8.
    utf8bytes += v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4 : v < 0x4000000 ? 5 : 6;
    p += n;
  }
  return true;
}

// The text from character position z + 1 on: a position past the end gives
// an empty rest; an undecodable character stops the walk where it stands.
const unsigned char* skipCharacters(const unsigned char* p, const unsigned char* end, TROBIX_Length z) {
  // z is the number of characters to pass, a pair counting as one. A stop at bad bytes is no error
  // here; the caller's countCharacters meets the same bytes and reports them.
  for (; z > 0 && p < end; --z) {
    std::uint32_t v = 0;
    std::size_t n = 0;
    if (!readCesu8(p, end, v, n)) return p;
    p += n;
  }
  return p;
}

// The end of [p, end) without its trailing blanks; an undecodable character
// ends the walk and then nothing is dropped.
const unsigned char* chopBlanks(const unsigned char* p, const unsigned char* end) {
  // The start of the blank run in progress, forgotten at the next other character. In "A B  " the
  // run at 1 is dropped at B and the one at 3 stays, so the text ends at 3. A text of blanks alone
  // becomes empty.
  const unsigned char* run = nullptr;
  while (p < end) {
    std::uint32_t v = 0;
    std::size_t n = 0;
    if (!readCesu8(p, end, v, n)) return end;
    if (v == kBlank) {
      if (run == nullptr) run = p;
    } else {
      run = nullptr;
    }
    p += n;
  }
  return run != nullptr ? run : end;
}

// Names the host type in error messages. The numbers are the template argument N of
// appendTextOutput, and 9 falls to the default.
const char* textHostName(int n) {
  switch (n) {
    case 1:
      return "ASCII";
    case 4:
      return "UTF8";
    case 8:
      return "UCS4 BE";
    default:
      return "UCS4 LE";
  }
}

}  // namespace

// A null pointer is not a null value and gives false. The output methods below read the field
// without asking this, so the caller has to ask first.
bool StringTranslator::isNull(const unsigned char* readdata, TranslatorItem&) const {
  return readdata != nullptr && readdata[0] == kNullMarker;
}

// Delivers the text from character `offset` on and moves offset past what was delivered, so that
// the next call goes on from there. N picks the host encoding: 1 for ASCII or Latin-1, which is
// written here, and 4, 8 and 9 for UTF-8 and the two UCS-4 orders, which go through convertString.
// The length indicator tells the size of the whole rest from offset on, terminator not counted,
// even when the buffer takes less.
template <int N>
TROBIX_Retcode StringTranslator::appendTextOutput(const unsigned char* text, const unsigned char* end,
                                                  TROBIX_Length bound, char* data, TROBIX_Length datalength,
                                                  TROBIX_Length* lengthindicator, bool terminate, bool ascii7bit,
                                                  TranslatorItem& citem, TROBIX_Length& offset) const {
  // The converters' road passes 0 for a read from the start.
  if (offset < 1) offset = 1;
  const TROBIX_Length z = offset - 1;
  // offset is one-based and z zero-based: with a bound of 5, offset 5 still reads and offset 6
  // finds no data. z == 0 is let through so that a first read works even with a bound of 0.
  if (z != 0 && z >= bound) return TROBIX_NO_DATA_FOUND;
  const unsigned char* rest = skipCharacters(text, end, z);
  // Chopping starts at the rest, so a read that begins inside the trailing blanks gets an empty
  // text. Bytes that do not decode leave end alone, and the count below then sees them.
  if (m_chopblanks) end = chopBlanks(rest, end);
  TROBIX_Length characters = 0;
  TROBIX_Length utf8bytes = 0;
  // Text that is no CESU-8 is refused before anything is written: a zero
  // byte or a lone surrogate half in its place would pass for data.
  if (!countCharacters(rest, end, characters, utf8bytes)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_FAILED_ISS, static_cast<int>(m_index),
                                     getDataTypeName(), textHostName(N));
    return TROBIX_NOT_OK;
  }

  if (N == 1) {
    // Without ascii7bit the byte is the Latin-1 code: U+00E9 becomes E9. With it, anything above
    // 7F is refused, not replaced.
    const std::uint32_t highest = ascii7bit ? 0x7F : 0xFF;
    TROBIX_Length written = 0;
    const unsigned char* p = rest;
    while (p < end && written < datalength) {
      std::uint32_t v = 0;
      std::size_t n = 0;
      // The count above has proved that the text decodes, so this decodes again for the value.
      // Only characters that the buffer has room for are held against the limit; a higher one
      // further on is met by the read that reaches it. A refusal leaves offset and the indicator
      // as they were.
      if (!readCesu8(p, end, v, n) || v > highest) {
        citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_FAILED_ISS, static_cast<int>(m_index),
                                         getDataTypeName(), "ASCII");
        return TROBIX_NOT_OK;
      }
      data[written++] = static_cast<char>(v);
      p += n;
    }
    TROBIX_Length delivered = written;
    if (terminate && datalength != 0) {
      // A full buffer gives up its last character for the terminator, and that character is not
      // counted as delivered. "AB" into two bytes writes 'A' and 0, moves offset from 1 to 2, sets
      // the indicator to 2 and returns TROBIX_DATA_TRUNC; the next read starts at 'B'.
      if (written == datalength) {
        data[written - 1] = 0;
        --delivered;
      } else {
        data[written] = 0;
      }
    }
    offset += delivered;
    if (lengthindicator != nullptr) *lengthindicator = characters;
    return delivered < characters ? TROBIX_DATA_TRUNC : TROBIX_OK;
  }

  // N doubles as the number of the encoding in char_encoding, so the template arguments must keep
  // to those values.
  const support::UC::char_encoding target = static_cast<support::UC::char_encoding>(N);
  std::uint64_t written = 0;
  std::uint64_t parsed = 0;
  // A negative datalength is turned into 0 before the cast, as it would become a huge unsigned
  // capacity otherwise. `parsed` receives the number of CESU-8 bytes used up, from which the new
  // offset is worked out.
  const viz::UC::ConversionResult result = support::UC::convertString(
      target, data, datalength > 0 ? static_cast<std::uint64_t>(datalength) : 0, &written, terminate,
      support::UC::CHAR_ENCODING_CESU8, rest, static_cast<std::uint64_t>(end - rest), &parsed);
  TROBIX_Retcode rc = TROBIX_OK;
  switch (result) {
    case viz::UC::Success:
    case viz::UC::SourceExhausted:
      break;
    case viz::UC::TargetExhausted:
      rc = TROBIX_DATA_TRUNC;
      break;
    default:
      citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_FAILED_ISS, static_cast<int>(m_index),
                                       getDataTypeName(), textHostName(N));
      return TROBIX_NOT_OK;
  }
  // offset counts characters, while `parsed` counts bytes, so the converted head is counted again.
  // For 'A' and U+1F600 `parsed` is 7 and consumed is 2.
  TROBIX_Length consumed = 0;
  TROBIX_Length unused = 0;
  // The whole rest decoded above, so its converted head does too: only the count matters.
  static_cast<void>(countCharacters(rest, rest + parsed, consumed, unused));
  offset += consumed;
  // Sizes are in host bytes: 'A' and U+1F600 give 1 + 4 = 5 for UTF-8 and 2 * 4 = 8 for UCS-4.
  if (lengthindicator != nullptr) *lengthindicator = N == 4 ? utf8bytes : 4 * characters;
  return rc;
}

// Returns TROBIX_NOT_OK so that a caller can record the error and leave in one statement. The
// message text says whether the bytes were wrong or cut short.
template <bool LittleEndian>
TROBIX_Retcode StringTranslator::setConversionError(const char* message, TranslatorItem& citem) const {
  const char* host = LittleEndian ? "UCS2 (LE)" : "UCS2 (BE)";
  if (message == nullptr) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_FAILED_ISS, static_cast<int>(m_index),
                                     getDataTypeName(), host);
  } else {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_FAILED_ISSS, static_cast<int>(m_index),
                                     getDataTypeName(), host, message);
  }
  return TROBIX_NOT_OK;
}

// UCS-2 counts one unit per CESU-8 sequence, so a surrogate pair is two
// units and positions are UTF-16 code units.
template <bool LittleEndian>
TROBIX_Retcode StringTranslator::appendUCS2Output(const unsigned char* p, const unsigned char* end, char* data,
                                                  TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                  bool terminate, TranslatorItem& citem, TROBIX_Length& offset) const {
  static const char* const kCorrupted = "corrupted CESU-8 sequence read from database";
  static const char* const kTooFew = "too few bytes for CESU-8 character read from database";
  // Looking at single bytes from the back is enough: 0x20 is never part of a longer sequence.
  // Unlike in appendTextOutput, this comes before the skip, so a position inside the chopped
  // blanks can run into the end and find no data.
  if (m_chopblanks) {
    while (end > p && end[-1] == kBlank) --end;
  }
  if (offset < 1) offset = 1;
  if (offset > 1) {
    if (offset > length) return TROBIX_NO_DATA_FOUND;
    // Steps over one sequence for each unit, so a pair takes two steps. After U+1F600, offset is 3
    // here but 2 in appendTextOutput; an offset from one must not be carried on with the other.
    for (TROBIX_Length skip = offset - 1; skip > 0; --skip) {
      if (p == end) return TROBIX_NO_DATA_FOUND;
      const unsigned n = sequenceSize(*p);
      if (n == 0) return setConversionError<LittleEndian>(kCorrupted, citem);
      if (n > static_cast<std::size_t>(end - p)) return setConversionError<LittleEndian>(kTooFew, citem);
      p += n;
    }
  }
  unsigned char* out = reinterpret_cast<unsigned char*>(data);
  // Room in whole units: five bytes hold two, and the odd byte is not touched.
  const TROBIX_Length capacity = datalength > 0 ? datalength / 2 : 0;
  TROBIX_Length units = 0;
  // A read in pieces may have stopped between the halves of a pair: the low
  // half then opens the next piece.
  bool afterHigh = offset > 1;
  // An overlong form or a bad continuation byte is as corrupted as a byte
  // that cannot lead: read as its bits say, it would be another character.
  // Half of a pair alone is no character, though UCS-2 has a unit for it.
  while (p < end && units < capacity) {
    const unsigned n = sequenceSize(*p);
    if (n == 0 || n > 3) return setConversionError<LittleEndian>(kCorrupted, citem);
    if (n > static_cast<std::size_t>(end - p)) return setConversionError<LittleEndian>(kTooFew, citem);
    if (!::support::UC::isShortestSequence(p, n) || ::support::UC::isLoneSurrogateHalf(p, n, end, afterHigh)) {
      return setConversionError<LittleEndian>(kCorrupted, citem);
    }
    const std::uint32_t v = sequenceValue(p, n);
    // A sequence of up to three bytes stays within 16 bits, so two bytes always hold it. 0x20AC
    // goes out as AC 20 in little-endian order and as 20 AC in big-endian order.
    out[2 * units + (LittleEndian ? 0 : 1)] = static_cast<unsigned char>(v);
    out[2 * units + (LittleEndian ? 1 : 0)] = static_cast<unsigned char>(v >> 8);
    ++units;
    p += n;
  }
  // Counts what did not fit, since the units cannot be told from the byte length. With a
  // datalength of 0 nothing is written and the indicator still gets the full size. Bad bytes found
  // here fail the call although they lie beyond the buffer, and offset does not advance.
  TROBIX_Length remaining = 0;
  for (; p < end; ++remaining) {
    const unsigned n = sequenceSize(*p);
    if (n == 0) return setConversionError<LittleEndian>(kCorrupted, citem);
    if (n > static_cast<std::size_t>(end - p)) return setConversionError<LittleEndian>(kTooFew, citem);
    if (n <= 3 && (!::support::UC::isShortestSequence(p, n) || ::support::UC::isLoneSurrogateHalf(p, n, end, afterHigh))) {
      return setConversionError<LittleEndian>(kCorrupted, citem);
    }
    p += n;
  }
  TROBIX_Length delivered = units;
  // Needs room for one unit, or units - 1 would be negative. "ABC" into six bytes fills all three
  // units; the zero replaces 'C', two units are delivered and the indicator says 6. In eight bytes
  // the zero goes behind 'C' and nothing is lost. The unit given up may be the low half of a pair,
  // and then the next read opens with it.
  if (terminate && capacity >= 1) {
    TROBIX_Length at = units;
    if (units == capacity) {
      at = units - 1;
      --delivered;
    }
    out[2 * at] = 0;
    out[2 * at + 1] = 0;
  }
  // units still includes the one given up to the terminator, so the size stays that of the whole
  // rest and the comparison below reports the loss.
  if (lengthindicator != nullptr) *lengthindicator = 2 * (units + remaining);
  offset += delivered;
  return delivered < units + remaining ? TROBIX_DATA_TRUNC : TROBIX_OK;
}

// The bodies of the templates are in this source file, so other translation units can link only to
// the instantiations listed here. A new N needs a line of its own and a name in textHostName.
#define TROBIX_STRING_TEXT_OUTPUT(N)                                                                             \
  template TROBIX_Retcode StringTranslator::appendTextOutput<N>(                                                 \
      const unsigned char*, const unsigned char*, TROBIX_Length, char*, TROBIX_Length, TROBIX_Length*, bool,     \
      bool, TranslatorItem&, TROBIX_Length&) const;
TROBIX_STRING_TEXT_OUTPUT(1)
TROBIX_STRING_TEXT_OUTPUT(4)
TROBIX_STRING_TEXT_OUTPUT(8)
TROBIX_STRING_TEXT_OUTPUT(9)
#undef TROBIX_STRING_TEXT_OUTPUT
template TROBIX_Retcode StringTranslator::appendUCS2Output<true>(const unsigned char*, const unsigned char*, char*,
                                                                 TROBIX_Length, TROBIX_Length*, bool, TranslatorItem&,
                                                                 TROBIX_Length&) const;
template TROBIX_Retcode StringTranslator::appendUCS2Output<false>(const unsigned char*, const unsigned char*, char*,
                                                                  TROBIX_Length, TROBIX_Length*, bool,
                                                                  TranslatorItem&, TROBIX_Length&) const;

// ---- The slots ----

TROBIX_Retcode StringTranslator::appendBinaryOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                                    TROBIX_Length* lengthindicator, TranslatorItem& citem,
                                                    TROBIX_Length& dataoffset, TROBIX_Length& offset, ReadLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::appendBinaryOutput");
  // Writing starts at the beginning of data; a position within the output buffer is refused before
  // the field is read.
  if (dataoffset != 0) {
    return traceReturn(
        impl::failDataOffset(citem, "output of binary data at offset in output buffer", kModule, __LINE__),
        TROBIX_TRACE_FRAME);
  }
  // Hands out the CESU-8 bytes as they are stored: no decoding, no check of the text and no
  // chopping, whatever m_chopblanks says.
  return traceReturn(
      impl::copyBytesOutput(getData(readdata), getDataLength(readdata), data, datalength, lengthindicator, offset),
      TROBIX_TRACE_FRAME);
}

// The last parameter has no name because no character is ever mapped to a substitute: one that
// does not fit the host encoding fails the call.
TROBIX_Retcode StringTranslator::appendAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                                   TROBIX_Length* lengthindicator, bool terminate, bool ascii7bit,
                                                   TranslatorItem& citem, TROBIX_Length& dataoffset,
                                                   TROBIX_Length& offset, ReadLOB*, unsigned int*) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::appendAsciiOutput");
  if (dataoffset != 0) {
    return traceReturn(
        impl::failDataOffset(citem, "output of character data at offset in output buffer", kModule, __LINE__),
        TROBIX_TRACE_FRAME);
  }
  // `length`, the member, is the bound for offset, while fieldEnd gives the end of the bytes in
  // this row. The two are separate limits: a short value ends long before the bound.
  return traceReturn(appendTextOutput<1>(getData(readdata), fieldEnd(readdata), length, data, datalength,
                                         lengthindicator, terminate, ascii7bit, citem, offset),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode StringTranslator::appendUTF8Output(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                                  TROBIX_Length* lengthindicator, bool terminate, TranslatorItem& citem,
                                                  TROBIX_Length&, TROBIX_Length& offset, ReadLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::appendUTF8Output");
  // The false stands for ascii7bit, which is looked at only for N == 1.
  return traceReturn(appendTextOutput<4>(getData(readdata), fieldEnd(readdata), length, data, datalength,
                                         lengthindicator, terminate, false, citem, offset),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode StringTranslator::appendUCS4BEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                                    TROBIX_Length* lengthindicator, bool terminate,
                                                    TranslatorItem& citem, TROBIX_Length&, TROBIX_Length& offset,
                                                    ReadLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::appendUCS4BEOutput");
  // 8 picks big-endian units and 9, in the method below, little-endian ones. Both also choose the
  // name in the error message.
  return traceReturn(appendTextOutput<8>(getData(readdata), fieldEnd(readdata), length, data, datalength,
                                         lengthindicator, terminate, false, citem, offset),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode StringTranslator::appendUCS4LEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                                    TROBIX_Length* lengthindicator, bool terminate,
                                                    TranslatorItem& citem, TROBIX_Length&, TROBIX_Length& offset,
                                                    ReadLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::appendUCS4LEOutput");
  return traceReturn(appendTextOutput<9>(getData(readdata), fieldEnd(readdata), length, data, datalength,
                                         lengthindicator, terminate, false, citem, offset),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode StringTranslator::appendUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                                  TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                  bool terminate, TranslatorItem& citem, TROBIX_Length& dataoffset,
                                                  TROBIX_Length& offset, ReadLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::appendUCS2Output");
  if (dataoffset != 0) {
    return traceReturn(
        impl::failDataOffset(citem, "output of character data at offset in output buffer", kModule, __LINE__),
        TROBIX_TRACE_FRAME);
  }
  const unsigned char* text = getData(readdata);
  const unsigned char* end = fieldEnd(readdata);
  // The byte order is known only at run time but is a template argument below, so both forms are
  // spelled out. The explicit argument also selects the template over this method of the same
  // name.
  const TROBIX_Retcode rc =
      littleendian ? appendUCS2Output<true>(text, end, data, datalength, lengthindicator, terminate, citem, offset)
                   : appendUCS2Output<false>(text, end, data, datalength, lengthindicator, terminate, citem, offset);
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode StringTranslator::translateBinaryOutput(const unsigned char* readdata, char* data,
                                                       TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                       TranslatorItem& citem) const {
  // The whole value is a read from position 1 whose new offset is thrown away. After
  // TROBIX_DATA_TRUNC a caller can fetch the rest only through the append method, with an offset
  // of its own.
  TROBIX_Length offset = 1;
  TROBIX_Length dataoffset = 0;
  return appendBinaryOutput(readdata, data, datalength, lengthindicator, citem, dataoffset, offset, nullptr);
}

TROBIX_Retcode StringTranslator::translateAsciiOutput(const unsigned char* readdata, char* data,
                                                      TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                      bool terminate, bool force7bit, TranslatorItem& citem,
                                                      unsigned int* mappedchars) const {
  TROBIX_Length offset = 1;
  TROBIX_Length dataoffset = 0;
  // force7bit takes the place of ascii7bit. mappedchars is passed on but not written by
  // appendAsciiOutput, so the caller's counter keeps its value.
  return appendAsciiOutput(readdata, data, datalength, lengthindicator, terminate, force7bit, citem, dataoffset, offset,
                           nullptr, mappedchars);
}

TROBIX_Retcode StringTranslator::translateUTF8Output(const unsigned char* readdata, char* data,
                                                     TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                     bool terminate, TranslatorItem& citem) const {
  TROBIX_Length offset = 1;
  TROBIX_Length dataoffset = 0;
  return appendUTF8Output(readdata, data, datalength, lengthindicator, terminate, citem, dataoffset, offset, nullptr);
}

TROBIX_Retcode StringTranslator::translateUCS4BEOutput(const unsigned char* readdata, char* data,
                                                       TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                       bool terminate, TranslatorItem& citem) const {
  TROBIX_Length offset = 1;
  TROBIX_Length dataoffset = 0;
  return appendUCS4BEOutput(readdata, data, datalength, lengthindicator, terminate, citem, dataoffset, offset, nullptr);
}

TROBIX_Retcode StringTranslator::translateUCS4LEOutput(const unsigned char* readdata, char* data,
                                                       TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                       bool terminate, TranslatorItem& citem) const {
  TROBIX_Length offset = 1;
  TROBIX_Length dataoffset = 0;
  return appendUCS4LEOutput(readdata, data, datalength, lengthindicator, terminate, citem, dataoffset, offset, nullptr);
}

TROBIX_Retcode StringTranslator::translateUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                                     TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                     bool terminate, TranslatorItem& citem) const {
  // Calls the template directly and not the append method, so it has to do its own tracing; the
  // other translate methods are traced by the append method they call.
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::translateUCS2Output");
  TROBIX_Length offset = 1;
  const unsigned char* text = getData(readdata);
  const unsigned char* end = fieldEnd(readdata);
  const TROBIX_Retcode rc =
      littleendian ? appendUCS2Output<true>(text, end, data, datalength, lengthindicator, terminate, citem, offset)
                   : appendUCS2Output<false>(text, end, data, datalength, lengthindicator, terminate, citem, offset);
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

void StringTranslator::traceReadData(const unsigned char* readdata, TranslatorItem& citem) const {
  // The size comes from the field itself through fieldTraceSize, so the trace does not depend on a
  // buffer length given by the caller.
  traceSourceData(citem, readdata, impl::fieldTraceSize(readdata));
}

}  // namespace Conversion
}  // namespace TROBIX
