#pragma once
// The SQL trace line of one parameter value, written under the header
// "INDEX TYPE       AT LENGTH        INDICATOR     DATA" that its callers
// print: index, host type name, address/terminator flags, element size,
// the indicator (or its word: NULL, NTS, DATA AT EXEC, ...) and the value.
// Example, row 0 of an INT4 bound with indicator 4 and value 42:
//   "1     INT4          4             4             42"
// A masked line stops after the element size with "***": statements that
// carry a password show neither its length nor its bytes.

#include <cstddef>

#include "Interfaces/TROBIX/impl/connection/ExecuteFlags.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"

namespace TROBIX {

struct TraceParameterData {
  TraceParameterData(int index_, const Parameter* parameter_, TROBIX_Retcode rc_, bool input_ = false)
      : index(index_), parameter(parameter_), rc(rc_), input(input_) {}
  // Row `offset_` of an array bound with row size `rowsize_` (0: column-wise).
  TraceParameterData(int index_, const Parameter* parameter_, TROBIX_Retcode rc_, bool input_,
                     TROBIX_Length offset_, TROBIX_Length rowsize_)
      : index(index_), parameter(parameter_), rc(rc_), input(input_), offset(offset_), rowsize(rowsize_) {}
  // A value given apart from the binding (a piece of putData): `data_` is
  // the value itself, `lengthindicator_` its indicator.
  TraceParameterData(int index_, const Parameter* parameter_, TROBIX_Retcode rc_, bool input_, const void* data_,
                     const TROBIX_Length* lengthindicator_)
      : index(index_), parameter(parameter_), rc(rc_), input(input_), lengthindicator(lengthindicator_),
        data(data_) {}

  TraceParameterData& mask(bool masked_) {
    masked = masked_;
    return *this;
  }

  int index;
  const Parameter* parameter;
  TROBIX_Retcode rc;
  bool input;
  const TROBIX_Length* lengthindicator = nullptr;
  const void* data = nullptr;
  TROBIX_Length offset = 0;
  TROBIX_Length rowsize = 0;
  bool masked = false;
};

// One line, without line end.
TraceOStream& operator<<(TraceOStream& os, const TraceParameterData& value);

// Whether the values of a statement with this text (UTF-8 or ASCII) are
// secrets: the text contains a word of the statements that take one
// (PASSWORD, KEY, CERTIFICATE, ... in any case), as in
// "ALTER USER U PASSWORD ?" or an update of a column USER_PASSWORD
// (Communication::Protocol::carriesSecret, which the packet trace uses).
bool isSecretStatementText(const char* text, std::size_t length);

// Whether the values of a statement with this text are secrets (see
// isSecretStatementText); a text in units wider than a byte is not searched
// and counts as secret. The packet trace masks the values of every request
// a statement with such a text sends.
bool isSecretStatement(const EncodedString& sql);

// `flags`, with EXECUTE_SECRET_VALUES when `secret`.
inline ExecuteOptions::ExecutionFlags markedSecret(ExecuteOptions::ExecutionFlags flags, bool secret) {
  if (secret) flags.m_flags |= ExecuteOptions::EXECUTE_SECRET_VALUES;
  return flags;
}

// An SQL text of `size` bytes in `encoding` as the trace writes it (the
// "SQL COMMAND" lines): converted as any traced text, with every password
// literal in it (Communication/Protocol/SqlTextMask.hpp) written as "***".
// Texts in two- and four-byte units are searched unit by unit.
struct TracedSqlText {
  TROBIX_StringEncoding encoding;
  const char* text;
  std::size_t size;
};

TraceOStream& operator<<(TraceOStream& os, const TracedSqlText& sql);

// A caller's text of `length` bytes, or -3 for one ended by a zero unit;
// null for any other negative length.
const TracedSqlText* tracedSql(TROBIX_StringEncoding encoding, const char* text, TROBIX_Length length,
                               TracedSqlText& out);

inline TracedSqlText tracedSql(const EncodedString& text) {
  return TracedSqlText{text.encoding(), text.buffer(), text.length() > 0 ? static_cast<std::size_t>(text.length()) : 0};
}

}  // namespace TROBIX
