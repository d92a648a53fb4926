/*
 * Writes the trace blocks of a prepared statement, from its prepare and bindings through
 * executions, pieces of data at execute and internal tables to reconnects. Nearly every method
 * first asks connectionTraceStream for the stream of its level and writes nothing when it gets
 * null; inputValue and batchRow instead write to a stream their caller already took. The object
 * copies no statement data: it reads the cursor name, parse info, parameters and binding type
 * through references, so a line shows what they hold at the moment of the call. Parameter values
 * go out through TraceParameterData, masked by hasSecretValues.
 */
#include "Interfaces/TROBIX/impl/statement/PreparedStatementTrace.hpp"

#include <cstdio>

#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"
#include "Interfaces/TROBIX/impl/conversion/KuvoTracePrinters.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "Interfaces/TROBIX/impl/statement/ParameterTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/ParseInfo.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

traceencodedstring traced(const EncodedString& text) {
  return traceencodedstring(text.encoding(), text.buffer(), static_cast<std::size_t>(text.length()));
}

// `text` left-aligned in a field of `width`, then a blank.
void field(TraceOStream& os, const char* text, std::size_t width) {
  // The count runs on from the text into the padding, so a text longer than `width` is not cut; it
  // pushes the later columns to the right.
  std::size_t n = 0;
  for (; text[n] != '\0'; ++n) os << text[n];
  for (; n < width; ++n) os << ' ';
  os << ' ';
}

// A 64-bit value needs at most 20 characters with its sign, so 24 bytes hold it and the
// terminator.
void field(TraceOStream& os, long long value, std::size_t width) {
  char text[24];
  std::snprintf(text, sizeof text, "%lld", value);
  field(os, text, width);
}

// How %p looks, above all for a null pointer, is up to the C library, so the column's text can
// differ between platforms.
void field(TraceOStream& os, const void* pointer, std::size_t width) {
  char text[24];
  std::snprintf(text, sizeof text, "%p", pointer);
  field(os, text, width);
}

}  // namespace

// The stream is asked for again although the inline caller tested isTraceEnabled, because that
// test passes when only some other level is on. The text comes as an argument since m_parseinfo
// may still be null or belong to the previous prepare.
void PreparedStatementTrace::prepareLines(const EncodedString& sql) const {
  if (TraceOStream* os = connectionTraceStream(m_runtime, kTraceSql)) {
    *os << viz::endl
        << "::PREPARE " << traced(m_cursorname) << " " << internal::currenttime_print() << " "
        << tracepointer(m_statement) << viz::endl
        << "SQL COMMAND: " << tracedSql(sql) << viz::endl;
  }
}

// Dereferences m_parseinfo without a test, so it may only be reached for a prepared statement. The
// statement id is printed as its raw bytes in hex.
void PreparedStatementTrace::executeLines(const StatementID& id, bool autocommit) const {
  if (TraceOStream* os = connectionTraceStream(m_runtime, kTraceSql)) {
    *os << viz::endl
        << "::EXECUTE " << (autocommit ? "WITH COMMIT " : "") << traced(m_cursorname) << " "
        << internal::currenttime_print() << " " << tracepointer(m_statement) << viz::endl
        << "SQL COMMAND : " << tracedSql(m_parseinfo->getSQL()) << viz::endl
        << "STATEMENTID    : " << tracehex(id.m_statementid, sizeof id.m_statementid) << viz::endl;
  }
}

void PreparedStatementTrace::bindingLines(const char* label, unsigned int index) const {
  TraceOStream* os = connectionTraceStream(m_runtime, kTraceSql);
  if (os == nullptr) return;
  *os << viz::endl << label << internal::currenttime_print() << " " << tracepointer(m_statement) << viz::endl;
  *os << "INDEX TYPE       AT LENGTH     INDICATOR          DATA               POSITION" << viz::endl;
  // The index is not checked here: 0 would wrap around to the largest unsigned value, and a
  // position past the end would read outside the vector.
  const Parameter& p = m_parameters[index - 1];
  // For index 1 and INT4 the line starts with "1" and five blanks, then "INT4" and seven: the
  // padding to 5 and 10, plus the one blank that ends each field.
  field(*os, static_cast<long long>(index), 5);
  field(*os, hosttype_tostr(p.m_hosttype), 10);
  // A position whose type is not set has nothing more to show, so its line ends after index and
  // type name.
  if (p.m_hosttype != TROBIX_HOSTTYPE_PARAMETER_NOTSET) {
    *os << (p.m_addrbound ? 'A' : ' ') << (p.m_terminate ? "T " : "  ");
    field(*os, static_cast<long long>(p.getBytesLength()), 10);
    field(*os, static_cast<const void*>(p.m_lengthindicator), 18);
    const void* data = p.m_data;
    // For a binding by address, m_data points to the place that holds the data pointer. One
    // dereference shows where the data is now; a null m_data must be skipped and is printed as it
    // is.
    if (p.m_addrbound && data != nullptr) data = *static_cast<void* const*>(data);
    field(*os, data, 18);
    field(*os, static_cast<const void*>(nullptr), 18);
  }
  *os << viz::endl;
}

// Must not touch m_parseinfo: executeSplit writes this line before it tests whether the statement
// was prepared.
void PreparedStatementTrace::batchLines(std::int64_t rows, bool autocommit) const {
  if (TraceOStream* os = connectionTraceStream(m_runtime, kTraceSql)) {
    *os << viz::endl
        << "::EXECUTE BATCH " << (autocommit ? "WITH COMMIT " : " ") << traced(m_cursorname)
        << " " << internal::currenttime_print() << " " << tracepointer(m_statement) << viz::endl
        << "BATCH SIZE: " << rows << viz::endl;
  }
}

// Any function code other than insert is labelled as an update.
void PreparedStatementTrace::itabExecute() const {
  if (TraceOStream* os = connectionTraceStream(m_runtime, kTraceSql)) {
    *os << viz::endl
        << (m_parseinfo->getFunctionCode() == P::FunctionCode_Insert ? "::EXECUTE INSERT ITAB "
                                                                     : "::EXECUTE UPDATE ITAB ")
        << tracedSql(m_parseinfo->getSQL()) << " " << internal::currenttime_print() << " " << tracepointer(m_statement)
        << viz::endl;
  }
}

// The address in this line is the reader's, unlike the other lines, which name the statement's.
void PreparedStatementTrace::itabSelect(const void* reader) const {
  if (TraceOStream* os = connectionTraceStream(m_runtime, kTraceSql)) {
    *os << viz::endl
        << "::EXECUTE SELECT ITAB " << traced(m_cursorname) << " " << internal::currenttime_print() << " "
        << tracepointer(reader) << viz::endl;
  }
}

void PreparedStatementTrace::itabDescriptor(const BdxItabDescriptor_v0_0& d) const {
  TraceOStream* out = connectionTraceStream(m_runtime, kTraceSql);
  if (out == nullptr) return;
  TraceOStream& os = *out;
  os << "BDX ITAB DESCRIPTOR:" << viz::endl;
  TROBIX::traceItabDescriptor(os, d) << viz::endl;
  os << "INDEX IS_BOX KUVO_TYPE         DEC   FSIZE  OFFSET COL_POS" << viz::endl;
  // A descriptor with a count but a null field list gives the heading alone. Fields are numbered
  // from 1 in the trace, so flist[0] is shown as index 1.
  for (std::uint16_t i = 0; i < d.fcnt && d.flist != nullptr; ++i) {
    const BdxFieldDescriptor_v0_0& f = d.flist[i];
    field(os, static_cast<long long>(i) + 1, 5);
    field(os, f.is_box ? "TRUE" : "FALSE", 6);
    field(os, kuvoTypeName(f.kuvo_type), 17);
    field(os, static_cast<long long>(f.dec), 5);
    field(os, static_cast<long long>(f.fsize), 6);
    field(os, static_cast<long long>(f.offset), 6);
    field(os, static_cast<long long>(f.col_pos), 6);
    os << viz::endl;
  }
}

void PreparedStatementTrace::itabBlock(const ExecuteModifyParamData_v0_0& block) const {
  if (TraceOStream* os = connectionTraceStream(m_runtime, kTraceSql)) traceItabParamData(*os, block);
}

// The value is read through the reference, so the setter has to store the new binding type before
// it calls this. 0 stands for column-wise binding, any other value is the row size.
void PreparedStatementTrace::bindingType() const {
  if (TraceOStream* os = connectionTraceStream(m_runtime, kTraceSql)) {
    *os << viz::endl
        << "::SET BINDING TYPE " << internal::currenttime_print() << " " << tracepointer(m_statement) << viz::endl
        << "BINDING TYPE: " << static_cast<unsigned long long>(m_bindingtype) << viz::endl;
  }
}

void PreparedStatementTrace::reconnect(const char* context, const char* reason) const {
  if (TraceOStream* os = connectionTraceStream(m_runtime, kTraceDistribution))
    *os << "::RECONNECT " << context << " - [" << reason << "] " << internal::currenttime_print() << viz::endl;
}

// The time follows `line` directly, so the caller's text has to bring its own "::RECONNECT" and a
// trailing blank.
void PreparedStatementTrace::reconnectLine(const char* line, bool withAddress) const {
  TraceOStream* os = connectionTraceStream(m_runtime, kTraceDistribution);
  if (os == nullptr) return;
  *os << line << internal::currenttime_print();
  if (withAddress) *os << " " << tracepointer(m_statement);
  *os << viz::endl;
}

void PreparedStatementTrace::nextParameter(bool byIndex, int requested) const {
  TraceOStream* os = connectionTraceStream(m_runtime, kTraceSql);
  if (os == nullptr) return;
  *os << viz::endl;
  // `requested` is shown only for the call by index; the other form ignores it.
  if (byIndex) {
    *os << "::NEXT PARAMETER BY INDEX " << traced(m_cursorname) << " " << requested << " ";
  } else {
    *os << "::NEXT PARAMETER " << traced(m_cursorname) << " " << " ";
  }
  *os << tracepointer(m_statement) << viz::endl;
}

// Starts without an empty line, so that it reads as the continuation of the next-parameter line
// before it.
void PreparedStatementTrace::needData(int index, const void* address) const {
  if (TraceOStream* os = connectionTraceStream(m_runtime, kTraceSql)) {
    *os << "NEED DATA " << viz::endl
        << "  INDEX : " << index << viz::endl
        << "  DATA  : " << tracepointer(address) << viz::endl;
  }
}

void PreparedStatementTrace::putData(int index, const TROBIX_Length* lengthindicator, const void* data,
                                     TROBIX_Length row, std::size_t rows) const {
  TraceOStream* os = connectionTraceStream(m_runtime, kTraceSql);
  if (os == nullptr) return;
  *os << viz::endl
      << "::PUTDATA " << traced(m_cursorname) << " " << " " << tracepointer(m_statement) << viz::endl
      << "INPUT PARAMETER:" << viz::endl
      << "APPLICATION" << viz::endl
      << "INDEX TYPE       AT LENGTH        INDICATOR     DATA" << viz::endl;
  // A row number is given when the array has two or more rows or the row is not the first: row 0
  // of 1 has none, row 0 of 2 gives "ROWNO: 1", and row 4 gives "ROWNO: 5" whatever `rows` says.
  if (row != 0 || rows >= 2) *os << "ROWNO: " << row + 1 << viz::endl;
  const Parameter& p = m_parameters[static_cast<std::size_t>(index - 1)];
  // The piece itself is the value; without an indicator its length comes
  // from the binding, as the conversion takes it.
  *os << TraceParameterData(index, &p, TROBIX_OK, true, data, lengthindicator).mask(hasSecretValues()) << viz::endl;
}

void PreparedStatementTrace::inputValue(TraceOStream& os, unsigned index, TROBIX_Retcode rc,
                                        TROBIX_Length row) const {
  // Here the value is found from the row number and the binding type, whereas putData hands over
  // the address of the piece itself.
  const Parameter& p = m_parameters[index - 1];
  os << TraceParameterData(static_cast<int>(index), &p, rc, true, row, static_cast<TROBIX_Length>(m_bindingtype))
            .mask(hasSecretValues())
     << viz::endl;
}

void PreparedStatementTrace::batchRow(TraceOStream& os, bool& header, std::int64_t row, std::int64_t rows,
                                      std::int64_t maxRows) {
  // The flag lives with the caller, so one heading covers all the rows of an array; a new array
  // needs it set to true again.
  if (header) {
    os << "INPUT PARAMETERS:" << viz::endl
       << "APPLICATION" << viz::endl
       << "INDEX TYPE       AT LENGTH        INDICATOR     DATA" << viz::endl;
    header = false;
  }
  // The tests are joined in one condition, so a row that meets several of them is named once, such
  // as row 10 of 10.
  const std::int64_t number = row + 1;
  if (number == 1 || number % 10 == 0 || number == rows || number == maxRows)
    os << "ROWNO: " << static_cast<long long>(number) << viz::endl;
}

// The pointer is passed on even when it is null, and a statement not yet prepared counts as having
// no secret values.
bool PreparedStatementTrace::hasSecretValues() const { return ParseInfo::valuesAreSecret(m_parseinfo); }

}  // namespace TROBIX
