#pragma once
// TROBIX::PreparedStatementTrace: the SQL and distribution trace lines of a
// prepared statement (prepare, execute, arrays, bindings, data at execute,
// reconnects, internal tables). It reads only what the lines show, through
// references into its statement, so a line cannot reach anything else of it.
//
// Every value of a statement whose text names a password is masked, in
// every line that shows values, by the rule that also marks the statement's
// requests secret (ParseInfo::valuesAreSecret). Each line is written only
// while its level is traced on the calling thread. One thread at a time, as
// its statement.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/include/TROBIX_Types.hpp"
#include "viz/base/vector.hpp"

namespace TROBIX {

class EncodedString;
struct Parameter;
class ParseInfo;
struct BdxItabDescriptor_v0_0;
struct ExecuteModifyParamData_v0_0;
struct StatementID;

class PreparedStatementTrace {
 public:
  // Every referent belongs to the statement at `statement` (the address the
  // lines name) and must outlive this. `parseinfo` is the statement's own
  // pointer, read anew by each line: it is null before prepare and changes
  // when the statement is prepared again.
  PreparedStatementTrace(Runtime& runtime, const void* statement, const EncodedString& cursorname,
                         ParseInfo* const& parseinfo, const viz::vector<Parameter>& parameters,
                         const std::size_t& bindingtype)
      : m_runtime(runtime),
        m_statement(statement),
        m_cursorname(cursorname),
        m_parseinfo(parseinfo),
        m_parameters(parameters),
        m_bindingtype(bindingtype) {}
  PreparedStatementTrace(const PreparedStatementTrace&) = delete;
  PreparedStatementTrace& operator=(const PreparedStatementTrace&) = delete;

  // The statement's text names a password: its values are traced masked.
  bool hasSecretValues() const;

  // The lines of the calls every execution makes test the trace here, in
  // line: while it is off the caller neither calls nor pays the stack
  // protector's check for what the lines need.
  void prepare(const EncodedString& sql) const {
    if (isTraceEnabled()) prepareLines(sql);
  }
  // `autocommit`: the connection commits each execution.
  void execute(const StatementID& id, bool autocommit) const {
    if (isTraceEnabled()) executeLines(id, autocommit);
  }
  void batch(std::int64_t rows, bool autocommit) const {
    if (isTraceEnabled()) batchLines(rows, autocommit);
  }
  // The binding of position `index` (1-based), which must be bound.
  void binding(const char* label, unsigned int index) const {
    if (isTraceEnabled()) bindingLines(label, index);
  }
  void bindingType() const;

  // The data-at-execute lines: the call, the parameter asked for, a piece
  // of parameter `index` (1-based) for row `row` (0-based) of an array of
  // `rows` rows.
  void nextParameter(bool byIndex, int requested) const;
  void needData(int index, const void* address) const;
  void putData(int index, const TROBIX_Length* lengthindicator, const void* data, TROBIX_Length row,
               std::size_t rows) const;
  // The line of input parameter `index` (1-based) of row `row` (0-based)
  // once its conversion gave `rc`, to `os`, which the caller took for the
  // SQL level.
  void inputValue(TraceOStream& os, unsigned index, TROBIX_Retcode rc, TROBIX_Length row) const;
  // Before row `row` (0-based) of an array of `rows` sent in one stream:
  // the value header once (`header` is cleared then), and "ROWNO: " for
  // the first, every tenth, the last and row number `maxRows`.
  static void batchRow(TraceOStream& os, bool& header, std::int64_t row, std::int64_t rows, std::int64_t maxRows);

  // The reconnect lines go to the distribution trace, which the SQL trace
  // takes over while it is on (connectionTraceStream).
  //
  // "::RECONNECT <context> - [<reason>]".
  void reconnect(const char* context, const char* reason) const;
  // `line`, then the time (and with `withAddress` the statement's address).
  void reconnectLine(const char* line, bool withAddress = false) const;

  // The line that opens an internal-table execution; needs a prepared
  // statement.
  void itabExecute() const;
  // The line that opens an internal-table select by `reader`.
  void itabSelect(const void* reader) const;
  // The table description with one line per field.
  void itabDescriptor(const BdxItabDescriptor_v0_0& descriptor) const;
  // A parameter block's version and area; a read block shares this front.
  void itabBlock(const ExecuteModifyParamData_v0_0& block) const;

 private:
  // The lines of prepare, execute, batch and binding, once some trace is on.
  void prepareLines(const EncodedString& sql) const;
  void executeLines(const StatementID& id, bool autocommit) const;
  void batchLines(std::int64_t rows, bool autocommit) const;
  void bindingLines(const char* label, unsigned int index) const;

  Runtime& m_runtime;
  const void* const m_statement;
  const EncodedString& m_cursorname;
  ParseInfo* const& m_parseinfo;
  const viz::vector<Parameter>& m_parameters;
  const std::size_t& m_bindingtype;
};

}  // namespace TROBIX
