#pragma once
// What a LOB value holds: its content type from the declared column type and
// the descriptor's kind, and the character counting of its CESU-8 chunks.
// A character of a CLOB or NCLOB is one UTF-16 code unit, so one CESU-8
// sequence: the two halves of a surrogate pair count as two, as in every
// LOB length and position the server and the transfers use.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/support/CharacterEncoding.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"

namespace TROBIX {
namespace Conversion {

// TypeCode_CLOB, TypeCode_NCLOB or TypeCode_BLOB; TypeCode_NULL (0) for a
// declared type that holds no LOB. A LOCATOR column takes the kind from the
// descriptor (2 CLOB, 3 NCLOB, anything else BLOB).
Communication::Protocol::DataTypeCodeEnum lobContentType(Communication::Protocol::DataTypeCodeType declared,
                                                         unsigned char sourcetype);

// Characters in size bytes of CESU-8: one per lead byte. A sequence cut by
// the end is not counted: positions are in characters, so the server sends
// that character again, whole, at the start of the next chunk. A byte that
// cannot lead a sequence counts once and ends the count (what follows it
// cannot be split into characters).
std::int64_t cesu8ChunkCharacters(const unsigned char* data, std::size_t size);

// Code points in size bytes of CESU-8: the characters cesu8ChunkCharacters
// counts, a surrogate pair (a high half followed by a low one) once.
std::int64_t cesu8CodePoints(const unsigned char* data, std::size_t size);

// Bytes that the first `characters` characters of data take, counted as
// cesu8ChunkCharacters does: at most up to a cut sequence at the end, and to
// the end after a byte that cannot lead.
std::size_t cesu8CharacterBytes(const unsigned char* data, std::size_t size, std::int64_t characters);
// The same, with the characters the bytes hold in `counted` (fewer than
// `characters` where the data ends first).
std::size_t cesu8CharacterBytes(const unsigned char* data, std::size_t size, std::int64_t characters,
                                std::int64_t& counted);

// The encoding the string layer converts LOB text with: it has no UTF-16
// tables, and between CESU-8 and UTF-16 each code unit maps as a UCS-2 unit.
support::UC::char_encoding lobTextEncoding(support::UC::char_encoding encoding);

}  // namespace Conversion
}  // namespace TROBIX
