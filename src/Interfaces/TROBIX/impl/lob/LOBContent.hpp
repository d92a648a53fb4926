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

// TypeCode_CLOB, TypeCode_NCLOB or TypeCode_BLOB; TypeCode_NULL (0) for a
// declared type that holds no LOB. A LOCATOR column takes the kind from the
// descriptor (2 CLOB, 3 NCLOB, anything else BLOB).
Communication::Protocol::DataTypeCodeEnum lobContentType(Communication::Protocol::DataTypeCodeType declared,
                                                         unsigned char sourcetype);

// Characters in size bytes of CESU-8: one per lead byte. A sequence cut by
// the end is not counted: positions are in characters, so the server sends
// that character again, whole, at the start of the next chunk; but where the
// bytes end the value (endsValue) nothing brings the rest, and the cut
// sequence counts as one character, so that the value's lengths agree and a
// read of it as text meets it and refuses it. A byte that cannot lead a
// sequence counts once and ends the count (what follows it cannot be split
// into characters).
std::int64_t cesu8ChunkCharacters(const unsigned char* data, std::size_t size, bool endsValue = false);

// Code points in size bytes of CESU-8: the characters cesu8ChunkCharacters
// counts, a surrogate pair (a high half followed by a low one) once.
std::int64_t cesu8CodePoints(const unsigned char* data, std::size_t size);

// Bytes that the first `characters` characters of data take, counted as
// cesu8ChunkCharacters does: at most up to a cut sequence at the end (past
// it where the bytes end the value), and to the end after a byte that cannot
// lead.
std::size_t cesu8CharacterBytes(const unsigned char* data, std::size_t size, std::int64_t characters,
                                bool endsValue = false);
// The same, with the characters the bytes hold in `counted` (fewer than
// `characters` where the data ends first).
std::size_t cesu8CharacterBytes(const unsigned char* data, std::size_t size, std::int64_t characters,
                                std::int64_t& counted, bool endsValue = false);

// Whether the last sequence of size bytes of CESU-8 is cut short by their
// end (E0 A0, C3, ED A0 ...). Looks at the last three bytes only.
bool cesu8EndsCut(const unsigned char* data, std::size_t size);

// Whether the first size bytes of CESU-8 at data hold half of a surrogate
// pair without its other half: a high half (ED A0-AF xx) not directly
// followed by a low half (ED B0-BF xx) within the first `end` bytes (end is
// at least size: a pair may reach past the bytes looked at), or a low half
// with no high half directly before it. A low half that opens the bytes
// passes when lowOpens (its high half lies before them).
bool cesu8LoneSurrogate(const unsigned char* data, std::size_t size, std::size_t end, bool lowOpens);

// The encoding the string layer converts LOB text with: it has no UTF-16
// tables, and between CESU-8 and UTF-16 each code unit maps as a UCS-2 unit.
support::UC::char_encoding lobTextEncoding(support::UC::char_encoding encoding);

}  // namespace TROBIX
