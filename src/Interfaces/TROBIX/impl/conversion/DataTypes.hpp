#pragma once
// The two type enumerations of a conversion: TROBIX_HostType, the type of an
// application's host variable, and TROBIX_SQLType, the type of a database
// column or value, with their display names (hosttype_tostr, sqltype_tostr)
// used in conversion error messages and the client trace. Also the ODBC
// structures bound as host variables, in their published layouts, and the
// trace printer of the numeric structure.
//
// Every function here is pure or writes only to the stream it is given.

#include <cstdint>

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/include/TROBIX_Types.hpp"

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  unsigned char Data4[8];
};
static_assert(sizeof(SQL_DATE_STRUCT) == 6, "ODBC layout");
static_assert(sizeof(SQL_TIME_STRUCT) == 6, "ODBC layout");
static_assert(sizeof(SQL_TIMESTAMP_STRUCT) == 16, "ODBC layout");
static_assert(sizeof(SQL_NUMERIC_STRUCT) == 19, "ODBC layout");
static_assert(sizeof(GUID) == 16, "ODBC layout");

namespace TROBIX {

// The display name of a host type; "UNKNOWN" for values without one.
// Static text, never null.
const char* hosttype_tostr(TROBIX_HostType type);
// The host type of text in `encoding`, for messages that name it;
// TROBIX_HOSTTYPE_PARAMETER_NOTSET for Unknown and values without one.
TROBIX_HostType hostTypeOfEncoding(TROBIX_StringEncodingType::Encoding encoding);
// The display name of an SQL type or a wire type code; "UNKNOWN" for values
// without one. Static text, never null.
const char* sqltype_tostr(TROBIX_SQLType type);

// "SQL_NUMERIC_STRUCT(precision=10, scale=2, sign=1, val=3930...)", on one
// line without line end; precision, scale and sign as unsigned bytes.
TraceOStream& operator<<(TraceOStream& os, const SQL_NUMERIC_STRUCT& value);

}  // namespace TROBIX
