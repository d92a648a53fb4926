#pragma once
// What the client knows of each wire type code, one row per byte value: the
// family of its values, how a value lies in a classic result row, whether
// the value is a LOB (and which kind), how a row-slot image lays it out,
// how a parameters part and an option send it, which kind of text it is, whether a
// connection without spatial types reads it as bytes, and which code a NULL
// variant stands for. Every question of that kind
// ("is this code a LOB", "does its value carry a length prefix") reads this
// table, so a code is a LOB everywhere or nowhere.
//
// Header only and built while compiling, so the test server and the Python
// module read the same rows as the library; constant, it needs no lock. A
// reply may carry any byte: a code no enumerator names has a row too, with
// no facts (no family, no size, no LOB).

#include <cstddef>
#include <cstdint>

#include "api/Communication/Protocol/DataTypeCode.hpp"

namespace Communication {
namespace Protocol {

// What a code's values are, as a reader of them sorts them.
enum class TypeFamily : std::uint8_t {
  kNone,       // NULL, TABLE, a code no enumerator names
  kNumber,     // the integers, DECIMAL, REAL, DOUBLE
  kDateTime,   // dates, times and time stamps of every form
  kBoolean,
  kCharacter,  // text, CLOB and NCLOB and the other character LOBs among them
  kBinary,     // bytes, BLOB and LOCATOR and BINTEXT among them
  kSpatial,    // ST_GEOMETRY, ST_POINT, ST_POINTZ
  kKuvo,       // the Kuvo structure, stream and internal table
};

// How a value lies in a classic result row (and an output-parameter row).
// (The row walk's switch over these is laid out for this order.)
enum class RowForm : std::uint8_t {
  kFixed,          // `rowSize` bytes
  kMarked,         // an integer: 1 byte when its first byte is 0 (NULL), else `rowSize`
  kPrefixed,       // a length prefix (1, 3 or 5 bytes) and that many bytes
  kLobDescriptor,  // a 32-byte LOB descriptor, perhaps with a first chunk
  kNone,           // no size known: a walk over the row stops
};

// Whether a value is a LOB, and which kind: each kind is read through a LOB
// descriptor, but the Python module reads only the first two as LOBs.
enum class LobForm : std::uint8_t {
  kNone,
  kLob,      // CLOB, NCLOB, BLOB
  kLocator,  // LOCATOR, NLOCATOR
  kTextLob,  // TEXT, BINTEXT: text types the server sends as LOBs
};

// How a row-slot image lays a value out: in the record's fixed slot, in a
// variable group, or as a LOB descriptor the LOB table points to.
enum class SlotForm : std::uint8_t { kFixed, kVariable, kLob };

// How a value lies in a field of the parameters part an execute request
// carries: after a length indicator, or in `paramSize` bytes (0 for a code
// that sends none). Not the row's form: an integer goes without its NULL
// marker, a CLOB, NCLOB or BLOB as a 9-byte descriptor, and TEXT, BINTEXT,
// KUVOSTREAM and ST_POINTZ with a length indicator.
enum class ParamForm : std::uint8_t { kFixed, kPrefixed };

// Which kind of text a character code carries: the CHAR kinds, the N kinds
// (NCHAR, NCLOB, ...: Unicode), or the server's text types (TEXT, SHORTTEXT,
// ALPHANUM: Unicode too, but typed apart). kNone for every other code.
enum class TextKind : std::uint8_t { kNone, kChar, kNChar, kTextType };

// How an option's value (of an options part, a statement context, a
// profile) lies after its key and type bytes: `optionSize` bytes, or a
// 2-byte signed length and that many bytes. kNone: no option has the type.
enum class OptionForm : std::uint8_t { kNone, kFixed, kPrefixed };

// Sixteen bytes a row, so that a look-up scales the code by one shift.
struct alignas(16) DataTypeCodeFacts {
  std::uint8_t code;
  bool named;             // an enumerator of DataTypeCodeEnum
  bool nullVariant;       // the NULL variant of `valueCode`
  std::uint8_t valueCode; // the code whose values a NULL variant stands for; the code itself otherwise
  TypeFamily family;
  RowForm row;
  std::uint8_t rowSize;   // for RowForm::kFixed and kMarked, else 0
  // The LOB kind of the values the code carries: a NULL variant's is its
  // value code's, so that one look answers whether a code is a LOB's.
  LobForm lob;
  SlotForm slot;
  ParamForm param;        // the code itself only; a NULL variant's is kFixed, size 0
  std::uint8_t paramSize; // for ParamForm::kFixed; 0 for kPrefixed
  // A connection without spatial types reads the code's values as
  // VARBINARY (ST_GEOMETRY and ST_POINT; ST_POINTZ, which no translator
  // reads, keeps its code).
  bool binaryWithoutSpatialTypes;
  TextKind text;
  OptionForm option;        // the code itself only
  std::uint8_t optionSize;  // for OptionForm::kFixed
};

namespace impl {

// One code's own facts, as the rows below write them.
struct TypeCodeRow {
  DataTypeCodeEnum code;
  TypeFamily family;
  RowForm row;
  std::uint8_t rowSize;
  LobForm lob;
  SlotForm slot;
  ParamForm param;
  std::uint8_t paramSize;
  bool binaryWithoutSpatialTypes;
  TextKind text;
  OptionForm option;
  std::uint8_t optionSize;
};

// The parameter side of each row below follows its row form (a length
// indicator for a length-prefixed value, an integer without its NULL
// marker, a CLOB, NCLOB or BLOB in 9 bytes, nothing for a locator or a code
// without a value); the codes whose parameter side differs say so with
// these.
constexpr TypeCodeRow sentPrefixed(TypeCodeRow row) {
  row.param = ParamForm::kPrefixed;
  row.paramSize = 0;
  return row;
}
constexpr TypeCodeRow sentAsNothing(TypeCodeRow row) {
  row.param = ParamForm::kFixed;
  row.paramSize = 0;
  return row;
}
constexpr TypeCodeRow binaryWithoutSpatialTypes(TypeCodeRow row) {
  row.binaryWithoutSpatialTypes = true;
  return row;
}
// The form of an option value of the code.
constexpr TypeCodeRow optionOf(TypeCodeRow row, OptionForm form, std::uint8_t size) {
  row.option = form;
  row.optionSize = size;
  return row;
}
// The text kind of a character code.
constexpr TypeCodeRow textKind(TextKind kind, TypeCodeRow row) {
  row.text = kind;
  return row;
}

constexpr TypeCodeRow noValue(DataTypeCodeEnum code, TypeFamily family) {
  return {code, family, RowForm::kNone, 0, LobForm::kNone, SlotForm::kFixed, ParamForm::kFixed, 0, false, TextKind::kNone, OptionForm::kNone, 0};
}
constexpr TypeCodeRow fixed(DataTypeCodeEnum code, TypeFamily family, std::uint8_t size) {
  return {code, family, RowForm::kFixed, size, LobForm::kNone, SlotForm::kFixed, ParamForm::kFixed, size, false, TextKind::kNone, OptionForm::kNone, 0};
}
constexpr TypeCodeRow integer(DataTypeCodeEnum code, std::uint8_t size) {
  return {code,           TypeFamily::kNumber, RowForm::kMarked,
          size,           LobForm::kNone,      SlotForm::kFixed,
          ParamForm::kFixed, static_cast<std::uint8_t>(size - 1), false, TextKind::kNone, OptionForm::kNone, 0};
}
// Length-prefixed in rows; in a row-slot image in the fixed slot (a
// fixed-width CHAR, NCHAR or BINARY, or a type the image does not carry).
constexpr TypeCodeRow prefixed(DataTypeCodeEnum code, TypeFamily family) {
  return {code, family, RowForm::kPrefixed, 0, LobForm::kNone, SlotForm::kFixed, ParamForm::kPrefixed, 0, false, TextKind::kNone, OptionForm::kNone, 0};
}
// Length-prefixed in rows and in a variable group of a row-slot image.
constexpr TypeCodeRow varying(DataTypeCodeEnum code, TypeFamily family) {
  return {code, family, RowForm::kPrefixed, 0, LobForm::kNone, SlotForm::kVariable, ParamForm::kPrefixed, 0, false, TextKind::kNone, OptionForm::kNone, 0};
}
constexpr TypeCodeRow lob(DataTypeCodeEnum code, TypeFamily family, LobForm form) {
  return {code,
          family,
          RowForm::kLobDescriptor,
          0,
          form,
          form == LobForm::kLob ? SlotForm::kLob : SlotForm::kFixed,
          ParamForm::kFixed,
          static_cast<std::uint8_t>(form == LobForm::kLob ? 9 : 0),
          false,
          TextKind::kNone, OptionForm::kNone, 0};
}

using F = TypeFamily;
using T = TextKind;

// Every code below 128 that an enumerator names, in order.
inline constexpr TypeCodeRow kTypeCodeRows[] = {
    noValue(TypeCode_NULL, F::kNone),
    integer(TypeCode_TINYINT, 2),
    integer(TypeCode_SMALLINT, 3),
    optionOf(integer(TypeCode_INT, 5), OptionForm::kFixed, 4),
    optionOf(integer(TypeCode_BIGINT, 9), OptionForm::kFixed, 8),
    fixed(TypeCode_DECIMAL, F::kNumber, 16),
    fixed(TypeCode_REAL, F::kNumber, 4),
    optionOf(fixed(TypeCode_DOUBLE, F::kNumber, 8), OptionForm::kFixed, 8),
    textKind(T::kChar, prefixed(TypeCode_CHAR, F::kCharacter)),
    textKind(T::kChar, varying(TypeCode_VARCHAR1, F::kCharacter)),
    textKind(T::kNChar, prefixed(TypeCode_NCHAR, F::kCharacter)),
    textKind(T::kNChar, varying(TypeCode_NVARCHAR, F::kCharacter)),
    prefixed(TypeCode_BINARY, F::kBinary),
    varying(TypeCode_VARBINARY, F::kBinary),
    fixed(TypeCode_DATE, F::kDateTime, 4),
    fixed(TypeCode_TIME, F::kDateTime, 4),
    fixed(TypeCode_TIMESTAMP, F::kDateTime, 8),
    textKind(T::kChar, lob(TypeCode_CLOB, F::kCharacter, LobForm::kLob)),
    textKind(T::kNChar, lob(TypeCode_NCLOB, F::kCharacter, LobForm::kLob)),
    lob(TypeCode_BLOB, F::kBinary, LobForm::kLob),
    optionOf(fixed(TypeCode_BOOLEAN, F::kBoolean, 1), OptionForm::kFixed, 1),
    optionOf(textKind(T::kChar, varying(TypeCode_STRING, F::kCharacter)), OptionForm::kPrefixed, 0),
    optionOf(textKind(T::kNChar, varying(TypeCode_NSTRING, F::kCharacter)), OptionForm::kPrefixed, 0),
    lob(TypeCode_LOCATOR, F::kBinary, LobForm::kLocator),
    textKind(T::kNChar, lob(TypeCode_NLOCATOR, F::kCharacter, LobForm::kLocator)),
    optionOf(varying(TypeCode_BSTRING, F::kBinary), OptionForm::kPrefixed, 0),
    textKind(T::kChar, varying(TypeCode_VARCHAR2, F::kCharacter)),
    // A table output parameter: 8 bytes the client does not read, and no
    // value of its own in a request.
    sentAsNothing(fixed(TypeCode_TABLE, F::kNone, 8)),
    sentPrefixed(noValue(TypeCode_KUVOSTREAM, F::kKuvo)),
    prefixed(TypeCode_KUVOSTRUCT, F::kKuvo),
    // Sent as text with a length indicator, received as LOBs.
    sentPrefixed(textKind(T::kTextType, lob(TypeCode_TEXT, F::kCharacter, LobForm::kTextLob))),
    textKind(T::kTextType, prefixed(TypeCode_SHORTTEXT, F::kCharacter)),
    sentPrefixed(lob(TypeCode_BINTEXT, F::kBinary, LobForm::kTextLob)),
    textKind(T::kTextType, prefixed(TypeCode_ALPHANUM, F::kCharacter)),
    fixed(TypeCode_LONGDATE, F::kDateTime, 8),
    fixed(TypeCode_SECONDDATE, F::kDateTime, 8),
    fixed(TypeCode_DAYDATE, F::kDateTime, 4),
    fixed(TypeCode_SECONDTIME, F::kDateTime, 4),
    binaryWithoutSpatialTypes(prefixed(TypeCode_ST_GEOMETRY, F::kSpatial)),
    binaryWithoutSpatialTypes(prefixed(TypeCode_ST_POINT, F::kSpatial)),
    noValue(TypeCode_KUVO_ITAB, F::kKuvo),
    sentPrefixed(noValue(TypeCode_ST_POINTZ, F::kSpatial)),
};

// The NULL variant of a code is the code plus 128, but for these two.
inline constexpr DataTypeCodeEnum kShiftedNullVariants[][2] = {
    {TypeCode_ALPHANUM, TypeCode_ALPHANUM_NULL},
    {TypeCode_SHORTTEXT, TypeCode_SHORTTEXT_NULL},
};

// The NULL variants an enumerator names.
inline constexpr DataTypeCodeEnum kNamedNullVariants[] = {
    TypeCode_NULL_NULL,      TypeCode_TINYINT_NULL,   TypeCode_DECIMAL_NULL,    TypeCode_REAL_NULL,
    TypeCode_DOUBLE_NULL,    TypeCode_BINARY_NULL,    TypeCode_DATE_NULL,       TypeCode_TIME_NULL,
    TypeCode_TIMESTAMP_NULL, TypeCode_CLOB_NULL,      TypeCode_NCLOB_NULL,      TypeCode_BLOB_NULL,
    TypeCode_BOOLEAN_NULL,   TypeCode_KUVOSTRUCT_NULL, TypeCode_TEXT_NULL,      TypeCode_ALPHANUM_NULL,
    TypeCode_SHORTTEXT_NULL,
};

struct TypeCodeTable {
  DataTypeCodeFacts rows[256];
};

constexpr int nullVariantOf(DataTypeCodeEnum code) {
  for (const auto& shifted : kShiftedNullVariants)
    if (shifted[0] == code) return shifted[1];
  return code + 128;
}

constexpr TypeCodeTable buildTypeCodeTable() {
  TypeCodeTable table{};
  for (int b = 0; b < 256; ++b) {
    const auto code = static_cast<std::uint8_t>(b);
    table.rows[b] = {code,           false, false, code, TypeFamily::kNone, RowForm::kNone, 0, LobForm::kNone,
                     SlotForm::kFixed, ParamForm::kFixed, 0, false, TextKind::kNone, OptionForm::kNone, 0};
  }
  for (const TypeCodeRow& r : kTypeCodeRows) {
    DataTypeCodeFacts& facts = table.rows[r.code];
    facts.named = true;
    facts.family = r.family;
    facts.row = r.row;
    facts.rowSize = r.rowSize;
    facts.lob = r.lob;
    facts.slot = r.slot;
    facts.param = r.param;
    facts.paramSize = r.paramSize;
    facts.binaryWithoutSpatialTypes = r.binaryWithoutSpatialTypes;
    facts.text = r.text;
    facts.option = r.option;
    facts.optionSize = r.optionSize;
    DataTypeCodeFacts& variant = table.rows[nullVariantOf(r.code)];
    variant.nullVariant = true;
    variant.valueCode = static_cast<std::uint8_t>(r.code);
    variant.lob = r.lob;
  }
  for (DataTypeCodeEnum code : kNamedNullVariants) table.rows[code].named = true;
  return table;
}

inline constexpr TypeCodeTable kTypeCodeTable = buildTypeCodeTable();

constexpr bool everyCodeStandsAtItsValue() {
  for (int b = 0; b < 256; ++b)
    if (kTypeCodeTable.rows[b].code != b) return false;
  return true;
}
static_assert(everyCodeStandsAtItsValue(), "each row of the type code table stands at its code");

constexpr bool namedNullVariantsAreVariants() {
  for (DataTypeCodeEnum code : kNamedNullVariants)
    if (!kTypeCodeTable.rows[code].nullVariant) return false;
  return true;
}
static_assert(namedNullVariantsAreVariants(), "a TypeCode_..._NULL enumerator names the NULL variant of its code");

constexpr bool prefixedParametersHaveNoFixedSize() {
  for (const DataTypeCodeFacts& row : kTypeCodeTable.rows)
    if (row.param == ParamForm::kPrefixed && row.paramSize != 0) return false;
  return true;
}
static_assert(prefixedParametersHaveNoFixedSize(), "a code sent with a length indicator has no fixed size");
static_assert(sizeof(DataTypeCodeFacts) == 16, "a row of the type code table is sixteen bytes");

}  // namespace impl

// The row of `code`.
constexpr const DataTypeCodeFacts& typeCodeFacts(std::uint8_t code) { return impl::kTypeCodeTable.rows[code]; }

// The row of a code held in an int (an SQL type a caller names, a byte
// widened on its way in): null for a value no byte holds, negative or past
// 255, so that such a value never wraps onto another code's row.
constexpr const DataTypeCodeFacts* findTypeCodeFacts(int code) {
  return static_cast<unsigned>(code) < 256u ? &impl::kTypeCodeTable.rows[code] : nullptr;
}

// The row of the code whose values `code` carries: its own, or for a NULL
// variant (CLOB_NULL, ALPHANUM_NULL, ...) that of the code it stands for.
constexpr const DataTypeCodeFacts& valueFacts(std::uint8_t code) {
  return typeCodeFacts(typeCodeFacts(code).valueCode);
}

// A LOB value of any kind (CLOB, NCLOB, BLOB, LOCATOR, NLOCATOR, TEXT,
// BINTEXT), or the NULL variant of one.
constexpr bool isLOBValueCode(std::uint8_t code) { return typeCodeFacts(code).lob != LobForm::kNone; }

// The code's value in a classic row starts with a length prefix. The codes
// themselves only: a NULL variant carries no value.
constexpr bool isLengthPrefixedInRows(std::uint8_t code) { return typeCodeFacts(code).row == RowForm::kPrefixed; }

// The code's value in a parameters part starts with a length indicator.
constexpr bool isLengthPrefixedInParameters(std::uint8_t code) {
  return typeCodeFacts(code).param == ParamForm::kPrefixed;
}

}  // namespace Protocol
}  // namespace Communication
