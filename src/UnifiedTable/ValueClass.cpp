/*
 * Answers questions about a value class: whether it is valid, its text, its alignment, its fixed
 * size and whether NULL belongs to its domain. All but the last go through one table in lookup, so
 * a new class needs a row there. Validity and text have an answer for any input, while the other
 * queries raise an error for classes they cannot serve.
 */
#include "UnifiedTable/ValueClass.hpp"

#include "BasisClient/Diagnose/Assert.hpp"
#include "viz/base/message_argument.hpp"

namespace UnifiedTable {

namespace {

// The text points to a string literal, so what getValueClassString returns stays valid after the
// local row is gone.
struct ValueClassInfo {
  const char* text;
  std::uint32_t size;       // 0: none
  std::uint32_t alignment;  // 0: none
};

// Classes without a row here are invalid; the variable-length ones report
// a size and alignment of 1 though they never use fixed storage.
bool lookup(ValueClass vc, ValueClassInfo& info) {
  // On false, info stays unset; callers must test the result before reading it.
  switch (vc) {
    case VALUE_CLASS_LONGDATE: info = {"longdate", 8, 8}; return true;
    case VALUE_CLASS_ALPHANUM: info = {"alphanum", 1, 1}; return true;
    case VALUE_CLASS_FIXEDSTRING: info = {"fixedstring", 1, 1}; return true;
    case VALUE_CLASS_DATE: info = {"date", 4, 4}; return true;
    // Valid but without fixed storage: isValidValueClass accepts it, while getAlignment and
    // getSizeForFixedType raise.
    case VALUE_CLASS_UNITDECFLOAT: info = {"unitdecfloat", 0, 0}; return true;
    case VALUE_CLASS_FLOAT: info = {"float", 4, 4}; return true;
    case VALUE_CLASS_INT: info = {"int", 4, 4}; return true;
    case VALUE_CLASS_SDFLOAT: info = {"sdfloat", 8, 8}; return true;
    case VALUE_CLASS_DECFLOAT: info = {"decfloat", 16, 16}; return true;
    case VALUE_CLASS_RAW: info = {"raw", 1, 1}; return true;
    case VALUE_CLASS_STRING: info = {"string", 1, 1}; return true;
    case VALUE_CLASS_TEXT: info = {"text", 1, 1}; return true;
    case VALUE_CLASS_BLOB: info = {"blob", 1, 1}; return true;
    case VALUE_CLASS_CLOB: info = {"clob", 1, 1}; return true;
    case VALUE_CLASS_NCLOB: info = {"nclob", 1, 1}; return true;
    case VALUE_CLASS_DOUBLE: info = {"double", 8, 8}; return true;
    case VALUE_CLASS_DAYDATE: info = {"daytime", 4, 4}; return true;
    case VALUE_CLASS_GEOMETRY: info = {"geometry", 1, 1}; return true;
    case VALUE_CLASS_POINT: info = {"point", 1, 1}; return true;
    case VALUE_CLASS_POINTZ: info = {"pointz", 1, 1}; return true;
    case VALUE_CLASS_SECONDDATE: info = {"seconddate", 8, 8}; return true;
    case VALUE_CLASS_TIME: info = {"time", 4, 4}; return true;
    case VALUE_CLASS_SECONDTIME: info = {"secondtime", 4, 4}; return true;
    case VALUE_CLASS_FIXED_8: info = {"fixed8", 8, 8}; return true;
    // The one row whose size and alignment differ. 12 is still a multiple of 4, so values stored
    // back to back stay aligned.
    case VALUE_CLASS_FIXED_12: info = {"fixed12", 12, 4}; return true;
    case VALUE_CLASS_FIXED_16: info = {"fixed16", 16, 16}; return true;
    default: return false;
  }
}

// The caller passes its own __LINE__ so that the error names the failing query, not this helper.
[[noreturn]] void raiseUnknown(const char* message, ValueClass vc, int line) {
  Diagnose::AssertError e(__FILE__, line, message, nullptr);
  e << viz::msgarg_uint("vc", vc);
  viz::tThrow(e);
}

}  // namespace

bool isValidValueClass(ValueClass vc) {
  ValueClassInfo info;
  return lookup(vc, info);
}

const char* getValueClassString(ValueClass vc) {
  // UNKNOWN and LOB have no row, so without these two tests they would read as "<invalid>".
  if (vc == VALUE_CLASS_UNKNOWN) return "unknown";
  if (vc == VALUE_CLASS_LOB) return "lob";
  ValueClassInfo info;
  return lookup(vc, info) ? info.text : "<invalid>";
}

// The message texts keep their "unknonwn": log readers match them as sent.
std::uint32_t getAlignment(ValueClass vc) {
  ValueClassInfo info;
  if (!lookup(vc, info) || info.alignment == 0)
    raiseUnknown("Attempt to retrieve alignment for unknonwn value class $vc$", vc, __LINE__);
  return info.alignment;
}

std::uint32_t getSizeForFixedType(ValueClass vc) {
  ValueClassInfo info;
  // UNKNOWN, LOB and MAX (and every byte outside the table) never reach a
  // fixed-size question.
  if (!lookup(vc, info)) Diagnose::AssertError::triggerAssertUnreachable(__FILE__, __LINE__);
  // Only a class with a row gets here, so this catches a size of 0, as for UNITDECFLOAT.
  if (info.size == 0) raiseUnknown("Attempt to retrieve fixed size for unknonwn value class $vc$", vc, __LINE__);
  return info.size;
}

// No table lookup takes place: a value without a row also yields true, and only UNKNOWN raises.
bool isNullPartOfDomain(ValueClass vc) {
  if (vc == VALUE_CLASS_UNKNOWN) Diagnose::AssertError::triggerAssertUnreachable(__FILE__, __LINE__);
  return vc != VALUE_CLASS_INT;
}

}  // namespace UnifiedTable
