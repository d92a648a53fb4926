#pragma once
// What the library knows of each host type, one row per value of
// TROBIX_HostType: whether the value names a host type at all, and whether a
// variable of it is a LOB object (a TROBIX_LOB) whose pieces come and go in
// a plain host type. Every question about LOB host types (the bind, the data
// at execute, a LOB object's writes and reads, the size of an array element)
// reads this table, so a host type is a LOB host type everywhere or nowhere.
//
// The rows stand at their value's index (0 to 44; 3 names no host type), and
// TROBIX_HOSTTYPE_USERDEFINED (100) has a row of its own after them.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/include/TROBIX_Types.hpp"

namespace TROBIX {

struct HostTypeFacts {
  TROBIX_HostType type;
  bool named;  // a value of the enumeration, not a gap in it
  // A LOB host type: the plain host type its LOB object's pieces are in.
  // TROBIX_HOSTTYPE_PARAMETER_NOTSET for every other host type.
  TROBIX_HostType lobPieces;
};

namespace impl {

constexpr TROBIX_HostType kNoPieces = TROBIX_HOSTTYPE_PARAMETER_NOTSET;

constexpr HostTypeFacts plainType(TROBIX_HostType type) { return {type, true, kNoPieces}; }
constexpr HostTypeFacts lobType(TROBIX_HostType type, TROBIX_HostType pieces) { return {type, true, pieces}; }

}  // namespace impl

inline constexpr HostTypeFacts kHostTypeFacts[] = {
    impl::plainType(TROBIX_HOSTTYPE_PARAMETER_NOTSET),
    impl::plainType(TROBIX_HOSTTYPE_BINARY),
    impl::plainType(TROBIX_HOSTTYPE_ASCII),
    {static_cast<TROBIX_HostType>(3), false, impl::kNoPieces},
    impl::plainType(TROBIX_HOSTTYPE_UTF8),
    impl::plainType(TROBIX_HOSTTYPE_UINT1),
    impl::plainType(TROBIX_HOSTTYPE_INT1),
    impl::plainType(TROBIX_HOSTTYPE_UINT2),
    impl::plainType(TROBIX_HOSTTYPE_INT2),
    impl::plainType(TROBIX_HOSTTYPE_UINT4),
    impl::plainType(TROBIX_HOSTTYPE_INT4),
    impl::plainType(TROBIX_HOSTTYPE_UINT8),
    impl::plainType(TROBIX_HOSTTYPE_INT8),
    impl::plainType(TROBIX_HOSTTYPE_DOUBLE),
    impl::plainType(TROBIX_HOSTTYPE_FLOAT),
    impl::plainType(TROBIX_HOSTTYPE_ODBCDATE),
    impl::plainType(TROBIX_HOSTTYPE_ODBCTIME),
    impl::plainType(TROBIX_HOSTTYPE_ODBCTIMESTAMP),
    impl::plainType(TROBIX_HOSTTYPE_ODBCNUMERIC),
    impl::plainType(TROBIX_HOSTTYPE_GUID),
    impl::plainType(TROBIX_HOSTTYPE_UCS2_BE),
    impl::plainType(TROBIX_HOSTTYPE_UCS2_LE),
    impl::lobType(TROBIX_HOSTTYPE_BLOB, TROBIX_HOSTTYPE_BINARY),
    impl::lobType(TROBIX_HOSTTYPE_ASCII_CLOB, TROBIX_HOSTTYPE_ASCII),
    impl::lobType(TROBIX_HOSTTYPE_UTF8_CLOB, TROBIX_HOSTTYPE_UTF8),
    impl::lobType(TROBIX_HOSTTYPE_UCS2_BE_CLOB, TROBIX_HOSTTYPE_UCS2_BE),
    impl::lobType(TROBIX_HOSTTYPE_UCS2_LE_CLOB, TROBIX_HOSTTYPE_UCS2_LE),
    impl::plainType(TROBIX_HOSTTYPE_STREAM),
    impl::plainType(TROBIX_HOSTTYPE_RAWHEX),
    impl::plainType(TROBIX_HOSTTYPE_DECIMAL),
    impl::plainType(TROBIX_HOSTTYPE_QIV_PACKED_8_3),
    impl::plainType(TROBIX_HOSTTYPE_QIV_PACKED_15_3),
    impl::plainType(TROBIX_HOSTTYPE_QIV_TIMESTAMP),
    impl::plainType(TROBIX_HOSTTYPE_QIV_ASCII),
    impl::plainType(TROBIX_HOSTTYPE_DECFLOAT_IBM),
    impl::plainType(TROBIX_HOSTTYPE_UTF16_BE),
    impl::plainType(TROBIX_HOSTTYPE_UTF16_LE),
    impl::plainType(TROBIX_HOSTTYPE_CESU8),
    impl::lobType(TROBIX_HOSTTYPE_UTF16_BE_CLOB, TROBIX_HOSTTYPE_UTF16_BE),
    impl::lobType(TROBIX_HOSTTYPE_UTF16_LE_CLOB, TROBIX_HOSTTYPE_UTF16_LE),
    impl::lobType(TROBIX_HOSTTYPE_CESU8_CLOB, TROBIX_HOSTTYPE_CESU8),
    impl::plainType(TROBIX_HOSTTYPE_UCS4_BE),
    impl::plainType(TROBIX_HOSTTYPE_UCS4_LE),
    impl::plainType(TROBIX_HOSTTYPE_DECFLOAT_INTEL),
    impl::plainType(TROBIX_HOSTTYPE_KUVO_ITAB),
    impl::plainType(TROBIX_HOSTTYPE_USERDEFINED),
};

namespace impl {

// The rows before USERDEFINED stand at their own value.
constexpr std::size_t kDenseHostTypes = sizeof kHostTypeFacts / sizeof kHostTypeFacts[0] - 1;
static_assert(kHostTypeFacts[kDenseHostTypes].type == TROBIX_HOSTTYPE_USERDEFINED, "USERDEFINED comes last");
constexpr bool rowsStandAtTheirValue() {
  for (std::size_t i = 0; i < kDenseHostTypes; ++i)
    if (static_cast<std::size_t>(kHostTypeFacts[i].type) != i) return false;
  return true;
}
static_assert(rowsStandAtTheirValue(), "each row of kHostTypeFacts stands at its host type's value");

constexpr HostTypeFacts kNoHostType = {TROBIX_HOSTTYPE_PARAMETER_NOTSET, false, kNoPieces};

}  // namespace impl

// The row of `type`; a value that names no host type gets a row with
// `named` false and no LOB pieces.
constexpr const HostTypeFacts& hostTypeFacts(TROBIX_HostType type) {
  const auto value = static_cast<std::size_t>(static_cast<std::uint32_t>(type));
  if (value < impl::kDenseHostTypes) return kHostTypeFacts[value];
  return type == TROBIX_HOSTTYPE_USERDEFINED ? kHostTypeFacts[impl::kDenseHostTypes] : impl::kNoHostType;
}

// Host types whose value is a LOB object the caller fills later, or reads
// through.
constexpr bool isHostLOBType(TROBIX_HostType type) { return hostTypeFacts(type).lobPieces != impl::kNoPieces; }

// The plain host type of a LOB host type's pieces (BLOB: BINARY, UTF8_CLOB:
// UTF8, ...); TROBIX_HOSTTYPE_PARAMETER_NOTSET for any other host type.
constexpr TROBIX_HostType lobPieceHostType(TROBIX_HostType type) { return hostTypeFacts(type).lobPieces; }

}  // namespace TROBIX
