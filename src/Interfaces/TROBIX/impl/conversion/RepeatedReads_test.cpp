// Values read piece by piece as a result set reads them: every host type a
// character or binary value can be read into piece by piece, small buffers with
// and without terminator, characters of one to four bytes cut at every
// place, and U+0000. The pieces are joined as an application joins them, by
// the difference of consecutive length indicators, and must give the whole
// value in the host type.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/DataConversion.hpp"
#include "Interfaces/TROBIX/impl/conversion/ValueMetaData.hpp"
#include "testsupport/CodePoints.hpp"
#include "testsupport/ConversionErrorNumber.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;

using testsupport::unit;
using testsupport::utf16;
using testsupport::utf8;

// The host types, each with the atoms a value splits into there: the
// smallest parts a piece can end between, in host bytes.
enum class Output { Binary, Hex, Ascii, Utf8, Cesu8, Ucs2Be, Ucs2Le, Ucs4Be, Ucs4Le, RawUcs2Be, RawUcs2Le };

struct HostKind {
  Output output;
  TROBIX_HostType type;
  int terminator;  // bytes of the terminator when one is asked for; 0 for raw bytes
  int unitSize;    // the host buffer's unit
};

const HostKind kHostKinds[] = {
    {Output::Binary, TROBIX_HOSTTYPE_BINARY, 0, 1},     {Output::Hex, TROBIX_HOSTTYPE_ASCII, 1, 1},
    {Output::Ascii, TROBIX_HOSTTYPE_ASCII, 1, 1},       {Output::Utf8, TROBIX_HOSTTYPE_UTF8, 1, 1},
    {Output::Cesu8, TROBIX_HOSTTYPE_CESU8, 1, 1},       {Output::Ucs2Be, TROBIX_HOSTTYPE_UCS2_BE, 2, 2},
    {Output::Ucs2Le, TROBIX_HOSTTYPE_UCS2_LE, 2, 2},    {Output::Ucs4Be, TROBIX_HOSTTYPE_UCS4_BE, 4, 4},
    {Output::Ucs4Le, TROBIX_HOSTTYPE_UCS4_LE, 4, 4},    {Output::RawUcs2Be, TROBIX_HOSTTYPE_UCS2_BE, 0, 1},
    {Output::RawUcs2Le, TROBIX_HOSTTYPE_UCS2_LE, 0, 1},
};

// A source value: text as code points (sent in CESU-8), or bytes.
struct Source {
  DataTypeCodeEnum type;
  std::vector<std::uint32_t> text;
  std::string bytes;
};

bool isText(DataTypeCodeEnum type) { return type == TypeCode_NVARCHAR || type == TypeCode_VARCHAR1; }

std::string payloadOf(const Source& s) {
  if (!isText(s.type)) return s.bytes;
  std::string out;
  for (std::uint32_t c : s.text) {
    for (std::uint32_t u : utf16(c)) out += utf8(u);
  }
  return out;
}

std::vector<std::string> atomsOf(const Source& s, Output output) {
  static const char kHex[] = "0123456789ABCDEF";
  std::vector<std::string> atoms;
  if (!isText(s.type) || output == Output::Binary) {
    for (unsigned char b : payloadOf(s)) {
      if (output == Output::Hex) {
        atoms.push_back(std::string{kHex[b >> 4], kHex[b & 15]});
      } else {
        atoms.push_back(std::string(1, static_cast<char>(b)));
      }
    }
    return atoms;
  }
  for (std::uint32_t c : s.text) {
    switch (output) {
      case Output::Ascii:
        atoms.push_back(std::string(1, static_cast<char>(c)));
        break;
      case Output::Utf8:
        atoms.push_back(utf8(c));
        break;
      case Output::Cesu8:
        for (std::uint32_t u : utf16(c)) atoms.push_back(utf8(u));
        break;
      case Output::Ucs2Be:
      case Output::Ucs2Le:
        for (std::uint32_t u : utf16(c)) atoms.push_back(unit(u, 2, output == Output::Ucs2Be));
        break;
      default:
        atoms.push_back(unit(c, 4, output == Output::Ucs4Be));
        break;
    }
  }
  return atoms;
}

// The bytes of text a buffer of `length` bytes has room for.
TROBIX_Length roomOf(const HostKind& kind, TROBIX_Length length, bool terminate) {
  const TROBIX_Length t = terminate ? kind.terminator : 0;
  switch (kind.output) {
    case Output::Hex:
      return length - t < 0 ? 0 : (length - t) / 2 * 2;
    case Output::Ucs2Be:
    case Output::Ucs2Le:
    case Output::Ucs4Be:
    case Output::Ucs4Le: {
      const TROBIX_Length units = length / kind.unitSize - (terminate ? 1 : 0);
      return units < 0 ? 0 : units * kind.unitSize;
    }
    default:
      return length - t < 0 ? 0 : length - t;
  }
}

// Pieces cannot cut a character, so a piece that has no room for the next
// one delivers nothing. U+0000 is a character like any other.
bool stuckAt(const std::string& next, TROBIX_Length room) {
  return static_cast<TROBIX_Length>(next.size()) > room;
}

struct Pairing {
  DataTypeCodeEnum source;
  Output output;
};

const Pairing kPairings[] = {
    {TypeCode_NVARCHAR, Output::Binary}, {TypeCode_NVARCHAR, Output::Ascii},  {TypeCode_NVARCHAR, Output::Utf8},
    {TypeCode_NVARCHAR, Output::Cesu8},  {TypeCode_NVARCHAR, Output::Ucs2Be}, {TypeCode_NVARCHAR, Output::Ucs2Le},
    {TypeCode_NVARCHAR, Output::Ucs4Be}, {TypeCode_NVARCHAR, Output::Ucs4Le}, {TypeCode_VARBINARY, Output::Binary},
    {TypeCode_VARBINARY, Output::Hex},   {TypeCode_BINARY, Output::Hex},      {TypeCode_KUVOSTRUCT, Output::Binary},
    {TypeCode_KUVOSTRUCT, Output::Hex},  {TypeCode_KUVOSTRUCT, Output::RawUcs2Be},
    {TypeCode_KUVOSTRUCT, Output::RawUcs2Le},
};

std::vector<Source> sourcesFor(DataTypeCodeEnum type, Output output) {
  std::vector<Source> sources;
  if (isText(type)) {
    // Characters of two, three and four bytes (a pair in CESU-8) with zero
    // to six letters before them, so that every buffer cuts them at every
    // byte; U+0000 inside and at the end. ASCII output takes code points
    // up to U+00FF only.
    for (std::uint32_t prefix = 0; prefix <= 6; ++prefix) {
      Source s{type, std::vector<std::uint32_t>(prefix, 'x'), std::string()};
      const std::vector<std::uint32_t> rest =
          output == Output::Ascii ? std::vector<std::uint32_t>{0xE9, 0, 'b', 0xFF, 0, 0}
                                  : std::vector<std::uint32_t>{0xE9, 0x20AC, 0x1F600, 0, 'b', 0x1F600, 0, 0};
      s.text.insert(s.text.end(), rest.begin(), rest.end());
      sources.push_back(s);
    }
    sources.push_back(Source{type, {0}, std::string()});
    sources.push_back(Source{type, {}, std::string()});
    return sources;
  }
  for (std::size_t prefix = 0; prefix <= 6; ++prefix) {
    sources.push_back(Source{type, {}, std::string(prefix, 'x') + std::string("\0\xAB\xFF\x01\0", 5)});
  }
  sources.push_back(Source{type, {}, std::string()});
  return sources;
}

std::string describe(const Source& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "type " + std::to_string(s.type) + " payload ";
  for (unsigned char b : payloadOf(s)) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

TEST(RepeatedReads, JoinedPiecesGiveTheWholeValueInEveryHostType) {
  int completed = 0;
  for (const Pairing& pairing : kPairings) {
    const HostKind* found = nullptr;
    for (const HostKind& k : kHostKinds) {
      if (k.output == pairing.output) found = &k;
    }
    ASSERT_NE(nullptr, found);
    const HostKind& kind = *found;
    const ValueMetaData column(static_cast<std::uint8_t>(pairing.source), 100, 0, true);
    for (const Source& source : sourcesFor(pairing.source, pairing.output)) {
      const std::string payload = payloadOf(source);
      const std::vector<std::string> atoms = atomsOf(source, pairing.output);
      std::string whole;
      for (const std::string& a : atoms) whole += a;
      for (TROBIX_Length length : {1, 2, 3, 7, 9}) {
        for (bool terminate : {false, true}) {
          SCOPED_TRACE(describe(source) + " into host type " + std::to_string(kind.type) + ", " +
                       std::to_string(length) + " bytes" + (terminate ? ", terminated" : ""));
          const TROBIX_Length room = roomOf(kind, length, terminate);
          DataConversion::ConversionOptions options;
          options.terminateString = terminate;
          options.valueMetaData = &column;
          TROBIX_Length reported = -1;  // what a conversion reports it delivered
          options.delivered = &reported;
          const bool ucs4 = kind.output == Output::Ucs4Be || kind.output == Output::Ucs4Le;
          if (ucs4 && terminate && length < 4) {
            // No room even for the terminator: a length query, as with room
            // for the terminator alone; nothing written, the length given.
            DataConversion::DatabaseValue whole;
            whole.data = reinterpret_cast<const unsigned char*>(payload.data());
            whole.size = static_cast<TROBIX_Length>(payload.size());
            TROBIX_Length length4 = 0;
            std::vector<unsigned char> tiny(static_cast<std::size_t>(length) + 1, 0x5A);
            DataConversion::HostValue small;
            small.data = tiny.data();
            small.length = length;
            small.indicator = &length4;
            options.readOffset = 1;
            EXPECT_EQ(TROBIX_DATA_TRUNC, DataConversion::convertColumnarDatabaseToHostValue(pairing.source, whole,
                                                                                         kind.type, small, options));
            EXPECT_EQ(static_cast<TROBIX_Length>(whole.size > 0 ? 4 * (atoms.size()) : 0), length4);
            EXPECT_EQ(std::vector<unsigned char>(tiny.size(), 0x5A), tiny);
            continue;
          }
          DataConversion::DatabaseValue value;
          value.data = reinterpret_cast<const unsigned char*>(payload.data());
          value.size = static_cast<TROBIX_Length>(payload.size());
          std::vector<unsigned char> buffer(static_cast<std::size_t>(length) + 8);
          TROBIX_Length indicator = 0;
          DataConversion::HostValue host;
          host.data = buffer.data();
          host.length = length;
          host.indicator = &indicator;

          std::string joined;
          std::size_t atom = 0;       // the first atom not yet joined
          std::size_t atomBytes = 0;  // the bytes of the atoms before it
          // A terminated piece has a zero unit right after its text.
          auto expectTerminator = [&](const std::string& bytes, TROBIX_Length text) {
            if (!terminate || kind.terminator == 0 || text + kind.terminator > length) return;
            EXPECT_EQ(std::string(static_cast<std::size_t>(kind.terminator), '\0'),
                      bytes.substr(static_cast<std::size_t>(text), static_cast<std::size_t>(kind.terminator)));
          };
          std::string pending;  // the last cut piece, until the next indicator tells its length
          TROBIX_Length pendingIndicator = -2;
          TROBIX_Length position = 1;
          bool done = false;
          for (int round = 0; round < 200 && !done; ++round) {
            options.readOffset = position;
            std::fill(buffer.begin(), buffer.end(), 0x5A);
            DataConversion::ConversionError failure;
            options.error = &failure;
            const TROBIX_Retcode rc =
                DataConversion::convertColumnarDatabaseToHostValue(pairing.source, value, kind.type, host, options);
            options.error = nullptr;
            ASSERT_TRUE(rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC || rc == TROBIX_NOT_OK)
                << rc << " at position " << position;
            ASSERT_EQ(std::vector<unsigned char>(8, 0x5A), std::vector<unsigned char>(buffer.end() - 8, buffer.end()))
                << "written past the buffer";
            if (pendingIndicator != -2) {
              // The cut piece before this one: its length is the fall of the indicator.
              const TROBIX_Length delivered = pendingIndicator - indicator;
              ASSERT_GT(delivered, 0);
              ASSERT_LE(delivered, room);
              joined += pending.substr(0, static_cast<std::size_t>(delivered));
              expectTerminator(pending, delivered);
              while (atom < atoms.size() && atomBytes < joined.size()) atomBytes += atoms[atom++].size();
              ASSERT_EQ(atomBytes, joined.size()) << "a piece ended inside a character";
              ASSERT_EQ(whole.substr(0, joined.size()), joined);
            }
            TROBIX_Length remaining = 0;
            for (std::size_t i = atom; i < atoms.size(); ++i) remaining += static_cast<TROBIX_Length>(atoms[i].size());
            ASSERT_EQ(remaining, indicator) << "at position " << position;
            if (rc == TROBIX_NOT_OK) {
              // A buffer with room, but too little for the next character,
              // ends the read after the pieces before it.
              EXPECT_EQ(200410, failure.error_no());
              ASSERT_LT(atom, atoms.size());
              EXPECT_TRUE(stuckAt(atoms[atom], room)) << "refused at position " << position;
              EXPECT_LT(room, 4) << "a buffer with room for any character must make progress";
              done = true;
              break;
            }
            const std::string piece(buffer.begin(), buffer.begin() + length);
            const bool truncated = rc == TROBIX_DATA_TRUNC;
            const TROBIX_Length advance = DataConversion::getHostValueDataLength(kind.type, host, options, truncated);
            if (!truncated) {
              ASSERT_LE(indicator, room);
              joined += piece.substr(0, static_cast<std::size_t>(indicator));
              expectTerminator(piece, indicator);
              EXPECT_EQ(whole, joined);
              // A result set moves one past the end after the last piece.
              options.readOffset = position + advance + 1;
              EXPECT_EQ(TROBIX_NO_DATA_FOUND, DataConversion::convertColumnarDatabaseToHostValue(
                                                  pairing.source, value, kind.type, host, options));
              done = true;
              ++completed;
              break;
            }
            if (atom == atoms.size()) {
              // Nothing is left, but the terminator did not fit either.
              EXPECT_EQ(0, advance);
              EXPECT_LT(length, kind.terminator * 2);
              done = true;
              break;
            }
            if (advance == 0) {
              // Nothing delivered: only a buffer without room at all, which
              // asks for the length.
              EXPECT_LE(room, 0) << "no progress at position " << position;
              done = true;
              break;
            }
            EXPECT_FALSE(stuckAt(atoms[atom], room));
            pending = piece;
            pendingIndicator = indicator;
            position += advance;
          }
          EXPECT_TRUE(done) << "the read did not end";
        }
      }
    }
  }
  // Most reads complete; the rest stop where a character has no room.
  EXPECT_GT(completed, 900);
}

// Numbers and truth values read as text piece by piece: the pieces follow
// the read position, join to the whole text, the last one returns OK and the
// position after it has no data. A conversion that ignored the position
// would return its first piece on every read, and a loop reading while
// TROBIX_DATA_TRUNC comes back would never end.
TEST(RepeatedReads, NumbersReadAsTextJoinToTheirWholeText) {
  struct NumberCase {
    DataTypeCodeEnum type;
    std::int32_t length;    // the column's precision or length
    std::int16_t fraction;  // the column's scale; 32767 floating
    std::string payload;    // the columnar cell, as the server sends it
    std::string text;
  };
  const NumberCase numbers[] = {
      {TypeCode_SMALLINT, 5, 0, std::string("\xFE\xFF", 2), "-2"},
      {TypeCode_INT, 10, 0, std::string("\x79\x29\xED\xFF", 4), "-1234567"},
      {TypeCode_DOUBLE, 15, 0, std::string("\0\0\0\0\0\0\xC0\xBF", 8), "-0.125"},
      {TypeCode_REAL, 7, 0, std::string("\0\0\x20\x40", 4), "2.5"},
      // 12345 E-3 as decimal128: the coefficient, then the biased exponent 6173 << 49.
      {TypeCode_DECIMAL, 38, 32767, std::string("\x39\x30\0\0\0\0\0\0\0\0\0\0\0\0\x3A\x30", 16), "12.345"},
      {TypeCode_DECIMAL, 10, 5, std::string("\x39\x30\0\0\0\0\0\0\0\0\0\0\0\0\x3A\x30", 16), "12.34500"},
      {TypeCode_BOOLEAN, 1, 0, std::string("\x02", 1), "TRUE"},
  };
  const Output outputs[] = {Output::Ascii,  Output::Utf8,   Output::Cesu8, Output::Ucs2Be,
                            Output::Ucs2Le, Output::Ucs4Be, Output::Ucs4Le};
  int completed = 0;
  for (const NumberCase& number : numbers) {
    const ValueMetaData column(static_cast<std::uint8_t>(number.type), number.length, number.fraction, true);
    DataConversion::DatabaseValue value;
    value.data = reinterpret_cast<const unsigned char*>(number.payload.data());
    value.size = static_cast<TROBIX_Length>(number.payload.size());
    for (Output output : outputs) {
      const HostKind* found = nullptr;
      for (const HostKind& k : kHostKinds) {
        if (k.output == output) found = &k;
      }
      ASSERT_NE(nullptr, found);
      const HostKind& kind = *found;
      const bool bigEndian = output == Output::Ucs2Be || output == Output::Ucs4Be;
      std::string whole;  // the text in the host type
      for (char c : number.text) whole += unit(static_cast<unsigned char>(c), kind.unitSize, bigEndian);
      const TROBIX_Length unitSize = kind.unitSize;
      for (TROBIX_Length length : {1, 2, 3, 7}) {
        for (bool terminate : {false, true}) {
          SCOPED_TRACE(number.text + " of type " + std::to_string(number.type) + " into host type " +
                       std::to_string(kind.type) + ", " + std::to_string(length) + " bytes" +
                       (terminate ? ", terminated" : ""));
          const TROBIX_Length room = roomOf(kind, length, terminate);
          DataConversion::ConversionOptions options;
          options.terminateString = terminate;
          options.valueMetaData = &column;
          TROBIX_Length reported = -1;
          options.delivered = &reported;
          std::vector<unsigned char> buffer(static_cast<std::size_t>(length) + 8);
          TROBIX_Length indicator = 0;
          DataConversion::HostValue host;
          host.data = buffer.data();
          host.length = length;
          host.indicator = &indicator;
          std::string joined;
          TROBIX_Length position = 1;
          bool done = false;
          for (int round = 0; round < 100 && !done; ++round) {
            options.readOffset = position;
            std::fill(buffer.begin(), buffer.end(), 0x5A);
            DataConversion::ConversionError failure;
            options.error = &failure;
            const TROBIX_Retcode rc =
                DataConversion::convertColumnarDatabaseToHostValue(number.type, value, kind.type, host, options);
            options.error = nullptr;
            if (rc == TROBIX_NOT_OK) {
              // A buffer with bytes to spare, but less than one character,
              // ends the read.
              EXPECT_EQ(200410, failure.error_no());
              EXPECT_GT(length - (terminate ? kind.terminator : 0), 0);
              EXPECT_LT(room, unitSize) << "refused at position " << position;
              done = true;
              break;
            }
            ASSERT_TRUE(rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) << rc << " at position " << position;
            ASSERT_EQ(std::vector<unsigned char>(8, 0x5A), std::vector<unsigned char>(buffer.end() - 8, buffer.end()))
                << "written past the buffer";
            // The indicator is what remains from the read position on.
            ASSERT_EQ(static_cast<TROBIX_Length>(whole.size() - joined.size()), indicator)
                << "at position " << position;
            const bool truncated = rc == TROBIX_DATA_TRUNC;
            const TROBIX_Length advance = DataConversion::getHostValueDataLength(kind.type, host, options, truncated);
            const TROBIX_Length bytes = truncated ? advance * unitSize : indicator;
            ASSERT_LE(bytes, room);
            const std::string piece(buffer.begin(), buffer.begin() + bytes);
            joined += piece;
            ASSERT_EQ(whole.substr(0, joined.size()), joined);
            if (terminate && bytes + kind.terminator <= length) {
              EXPECT_EQ(std::string(static_cast<std::size_t>(kind.terminator), '\0'),
                        std::string(buffer.begin() + bytes, buffer.begin() + bytes + kind.terminator));
            }
            if (!truncated) {
              EXPECT_EQ(whole, joined);
              EXPECT_EQ(static_cast<TROBIX_Length>(number.text.size()), position + advance - 1);
              // A result set moves by what was delivered, or one further for
              // character values: no data at either place.
              for (TROBIX_Length after : {position + advance, position + advance + 1}) {
                options.readOffset = after;
                indicator = -7;
                EXPECT_EQ(TROBIX_NO_DATA_FOUND,
                          DataConversion::convertColumnarDatabaseToHostValue(number.type, value, kind.type, host,
                                                                             options));
                EXPECT_EQ(-7, indicator) << "written at position " << after;
              }
              done = true;
              ++completed;
              break;
            }
            if (advance == 0) {
              // Nothing delivered: only a buffer without room at all.
              EXPECT_LE(room, 0) << "no progress at position " << position;
              done = true;
              break;
            }
            position += advance;
          }
          EXPECT_TRUE(done) << "the read did not end";
        }
      }
    }
  }
  // Every read completes except those without room for one character: 25
  // of the 56 of a value (single-byte text in 1 byte with terminator; UCS-2
  // in 1 byte, or 2 or 3 with terminator; UCS-4 in 1 to 3 bytes, or 7 with
  // terminator).
  EXPECT_EQ(7 * (56 - 25), completed);
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
