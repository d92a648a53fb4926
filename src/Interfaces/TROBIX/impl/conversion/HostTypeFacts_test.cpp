#include "Interfaces/TROBIX/impl/conversion/HostTypeFacts.hpp"

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"

namespace TROBIX {
namespace {

// Whether `type` is a value of the enumeration. The switch names one
// enumerator of each value and has no default: a host type added to the
// enumeration and not here fails the build (-Wswitch), and the walk below
// then asks the table about it.
bool isEnumerator(TROBIX_HostType type) {
  switch (type) {
    case TROBIX_HOSTTYPE_PARAMETER_NOTSET:
    case TROBIX_HOSTTYPE_BINARY:
    case TROBIX_HOSTTYPE_ASCII:
    case TROBIX_HOSTTYPE_UTF8:
    case TROBIX_HOSTTYPE_UINT1:
    case TROBIX_HOSTTYPE_INT1:
    case TROBIX_HOSTTYPE_UINT2:
    case TROBIX_HOSTTYPE_INT2:
    case TROBIX_HOSTTYPE_UINT4:
    case TROBIX_HOSTTYPE_INT4:
    case TROBIX_HOSTTYPE_UINT8:
    case TROBIX_HOSTTYPE_INT8:
    case TROBIX_HOSTTYPE_DOUBLE:
    case TROBIX_HOSTTYPE_FLOAT:
    case TROBIX_HOSTTYPE_ODBCDATE:
    case TROBIX_HOSTTYPE_ODBCTIME:
    case TROBIX_HOSTTYPE_ODBCTIMESTAMP:
    case TROBIX_HOSTTYPE_ODBCNUMERIC:
    case TROBIX_HOSTTYPE_GUID:
    case TROBIX_HOSTTYPE_UCS2_BE:
    case TROBIX_HOSTTYPE_UCS2_LE:
    case TROBIX_HOSTTYPE_BLOB:
    case TROBIX_HOSTTYPE_ASCII_CLOB:
    case TROBIX_HOSTTYPE_UTF8_CLOB:
    case TROBIX_HOSTTYPE_UCS2_BE_CLOB:
    case TROBIX_HOSTTYPE_UCS2_LE_CLOB:
    case TROBIX_HOSTTYPE_STREAM:
    case TROBIX_HOSTTYPE_RAWHEX:
    case TROBIX_HOSTTYPE_DECIMAL:
    case TROBIX_HOSTTYPE_QIV_PACKED_8_3:
    case TROBIX_HOSTTYPE_QIV_PACKED_15_3:
    case TROBIX_HOSTTYPE_QIV_TIMESTAMP:
    case TROBIX_HOSTTYPE_QIV_ASCII:
    case TROBIX_HOSTTYPE_DECFLOAT_IBM:
    case TROBIX_HOSTTYPE_UTF16_BE:
    case TROBIX_HOSTTYPE_UTF16_LE:
    case TROBIX_HOSTTYPE_CESU8:
    case TROBIX_HOSTTYPE_UTF16_BE_CLOB:
    case TROBIX_HOSTTYPE_UTF16_LE_CLOB:
    case TROBIX_HOSTTYPE_CESU8_CLOB:
    case TROBIX_HOSTTYPE_UCS4_BE:
    case TROBIX_HOSTTYPE_UCS4_LE:
    case TROBIX_HOSTTYPE_DECFLOAT_INTEL:
    case TROBIX_HOSTTYPE_KUVO_ITAB:
    case TROBIX_HOSTTYPE_USERDEFINED:
      return true;
  }
  return false;
}

// The LOB host types and the plain type of their pieces, as the guide
// lists them: written out here, not read from the table under test.
struct LOBRow {
  TROBIX_HostType lob;
  TROBIX_HostType pieces;
};
const LOBRow kLOBHostTypes[] = {
    {TROBIX_HOSTTYPE_BLOB, TROBIX_HOSTTYPE_BINARY},
    {TROBIX_HOSTTYPE_ASCII_CLOB, TROBIX_HOSTTYPE_ASCII},
    {TROBIX_HOSTTYPE_UTF8_CLOB, TROBIX_HOSTTYPE_UTF8},
    {TROBIX_HOSTTYPE_UCS2_BE_CLOB, TROBIX_HOSTTYPE_UCS2_BE},
    {TROBIX_HOSTTYPE_UCS2_LE_CLOB, TROBIX_HOSTTYPE_UCS2_LE},
    {TROBIX_HOSTTYPE_UTF16_BE_CLOB, TROBIX_HOSTTYPE_UTF16_BE},
    {TROBIX_HOSTTYPE_UTF16_LE_CLOB, TROBIX_HOSTTYPE_UTF16_LE},
    {TROBIX_HOSTTYPE_CESU8_CLOB, TROBIX_HOSTTYPE_CESU8},
};

// Every value from below the enumeration to past its end: each enumerator
// has its own row, nothing else passes for a host type, and exactly the
// eight LOB host types are LOB host types, with their pieces' type and a
// TROBIX_LOB as their array element.
TEST(HostTypeFacts, EveryEnumeratorHasItsRowAndOnlyTheLOBHostTypesAreLOBs) {
  int lobs = 0;
  for (int value = -2; value <= TROBIX_HOSTTYPE_MAX + 2; ++value) {
    const auto type = static_cast<TROBIX_HostType>(value);
    SCOPED_TRACE(value);
    const HostTypeFacts& facts = hostTypeFacts(type);
    EXPECT_EQ(isEnumerator(type), facts.named);
    if (facts.named) {
      EXPECT_EQ(type, facts.type);
    }
    TROBIX_HostType pieces = TROBIX_HOSTTYPE_PARAMETER_NOTSET;
    for (const LOBRow& row : kLOBHostTypes)
      if (row.lob == type) pieces = row.pieces;
    EXPECT_EQ(pieces, lobPieceHostType(type));
    EXPECT_EQ(pieces != TROBIX_HOSTTYPE_PARAMETER_NOTSET, isHostLOBType(type));
    if (!isHostLOBType(type)) continue;
    ++lobs;
    // The pieces are of a plain host type: no LOB of a LOB.
    EXPECT_TRUE(hostTypeFacts(pieces).named);
    EXPECT_FALSE(isHostLOBType(pieces));
    const Parameter binding(type, false, nullptr, nullptr, 1000, 0, false);
    EXPECT_EQ(16, binding.getBytesLength());
  }
  EXPECT_EQ(8, lobs);
}

// The table answers at compile time, where a constant needs it.
static_assert(isHostLOBType(TROBIX_HOSTTYPE_UTF16_LE_CLOB), "a UTF-16 CLOB is a LOB host type");
static_assert(!isHostLOBType(TROBIX_HOSTTYPE_UTF16_LE), "UTF-16 text is not");
static_assert(lobPieceHostType(TROBIX_HOSTTYPE_CESU8_CLOB) == TROBIX_HOSTTYPE_CESU8, "CESU-8 pieces");

}  // namespace
}  // namespace TROBIX
