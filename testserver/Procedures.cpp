/*
 * Supplies the procedures a CALL statement can reach and recognises such statements in SQL text. A
 * procedure is plain data: a parameter list plus SQL in which the inputs appear as ?1, ?2 and so
 * on. readCall tokenizes the statement, resolves the name against the caller's procedures and then
 * the built-in ones, and counts the markers in the argument list. It runs nothing; the result only
 * points at the procedure found.
 */
#include "Procedures.hpp"

#include <cctype>

#include "SqlText.hpp"

namespace TestServer {

namespace {

typedef ProcedureParameter Param;

// In these entries the input parameters come before the pure outputs, so ?n is the nth parameter.
// Where a body yields output values, its columns follow the order of the InOut and Out parameters;
// keep the two in step when editing.
std::vector<Procedure> makeBuiltins() {
  // ROWS_AND_TOTAL with 4 totals 4 * 5 / 2 = 10 and lists rows 1 to 4; its outer WHERE drops the
  // seed row when N is 0. OUT_LOBS repeats its text N times through the zeroblob replacement, then
  // cuts it to N characters. INOUT_DATETIME moves only the date of S, keeping the rest from
  // character 11: 2024-02-29 13:14:15 becomes 2024-03-01 13:14:15.
  return {
      {"INOUT_INTEGER",
       {{"A", Param::InOut, "INTEGER"}, {"A_WAS_NULL", Param::Out, "INTEGER"}},
       {"SELECT ?1 + 1, ?1 IS NULL"}},
      {"OUT_VALUES",
       {{"A", Param::In, "INTEGER"},
        {"B", Param::Out, "BIGINT"},
        {"C", Param::Out, "DOUBLE"},
        {"D", Param::Out, "NVARCHAR(40)"},
        {"E", Param::Out, "TIMESTAMP"}},
       {"SELECT ?1 * 1000000000000, ?1 / 4.0, 'value ' || ?1, '2024-02-29 13:14:15'"}},
      {"INOUT_DECIMAL",
       {{"D", Param::InOut, "DECIMAL(28,6)"}, {"D_TEXT", Param::Out, "NVARCHAR(64)"}},
       {"SELECT ?1, CAST(?1 AS TEXT)"}},
      {"OUT_NUMBERS",
       {{"N", Param::In, "INTEGER"},
        {"HALF", Param::Out, "DOUBLE"},
        {"QUARTER", Param::Out, "DOUBLE"},
        {"BIG", Param::Out, "BIGINT"}},
       {"SELECT ?1 / 2.0, ?1 / 4.0, ?1 * 1000000000"}},
      {"INOUT_DATETIME",
       {{"D", Param::InOut, "DATE"},
        {"T", Param::InOut, "TIME"},
        {"S", Param::InOut, "TIMESTAMP"},
        {"ARRIVED", Param::Out, "NVARCHAR(100)"}},
       {"SELECT date(?1, '+1 day'), time(?2, '+1 second'), date(?3, '+1 day') || substr(?3, 11), "
        "coalesce(?1, 'NULL') || '|' || coalesce(?2, 'NULL') || '|' || coalesce(?3, 'NULL')"}},
      {"INOUT_TEXT",
       {{"N", Param::InOut, "NVARCHAR(40)"}, {"V", Param::InOut, "VARCHAR(40)"}, {"C", Param::InOut, "NCLOB"}},
       {"SELECT ?1 || '!', ?2 || '!', ?3 || '!'"}},
      {"OUT_DATETIME_OF_TEXT",
       {{"D_TEXT", Param::In, "NVARCHAR(40)"},
        {"T_TEXT", Param::In, "NVARCHAR(40)"},
        {"S_TEXT", Param::In, "NVARCHAR(40)"},
        {"D", Param::Out, "DATE"},
        {"T", Param::Out, "TIME"},
        {"S", Param::Out, "TIMESTAMP"}},
       {"SELECT ?1, ?2, ?3"}},
      {"OUT_BYTES",
       {{"N", Param::In, "INTEGER"}, {"B", Param::Out, "VARBINARY(32)"}},
       {"SELECT substr(X'000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F', 1, ?1)"}},
      {"ROWS_AND_TOTAL",
       {{"N", Param::In, "INTEGER"}, {"TOTAL", Param::Out, "INTEGER"}},
       {"SELECT ?1 * (?1 + 1) / 2"},
       "WITH RECURSIVE R(K) AS (SELECT 1 UNION ALL SELECT K + 1 FROM R WHERE K < ?1) "
       "SELECT K, 'row ' || K AS NAME FROM R WHERE K <= ?1"},
      {"OUT_TABLE",
       {{"N", Param::In, "INTEGER"}, {"T", Param::Out, "TABLE"}},
       {"SELECT ?1 * 16"}},
      {"OUT_LOBS",
       {{"N", Param::In, "INTEGER"}, {"B", Param::Out, "BLOB"}, {"C", Param::Out, "NCLOB"}},
       {"SELECT CAST(substr(replace(hex(zeroblob(?1)), '00', 'Lob bytes 0123456789!'), 1, ?1) AS BLOB), "
        "substr(replace(hex(zeroblob(?1)), '00', 'Nclob \u00e9 text 0123456789 '), 1, ?1)"}},
      // Declares a table input, which a client on a data format version
      // other than 0 cannot send.
      {"IN_TABLE", {{"T", Param::In, "TABLE"}}, {"SELECT 1"}},
      {"IN_LOB", {{"B", Param::In, "BLOB"}, {"N", Param::Out, "INTEGER"}}, {"SELECT length(?1)"}},
  };
}

// The tokens of `sql` (comments left out), when CALL is its first word;
// `name` is then the index of the name after it, or 0 when none follows.
bool callTokens(const std::string& sql, std::vector<Token>& tokens, std::size_t& name) {
  if (!tokenize(sql, tokens) || tokens.empty() || tokens[0].kind != TokenKind::Word || tokens[0].upper != "CALL")
    return false;
  // Index 0 can mean "no name" because that token is CALL itself.
  const bool named = tokens.size() > 1 && (tokens[1].kind == TokenKind::Word || tokens[1].kind == TokenKind::Quoted);
  name = named ? 1 : 0;
  return true;
}

}  // namespace

const std::vector<Procedure>& builtinProcedures() {
  // Built on the first call and kept until the program ends, so pointers into it stay valid.
  static const std::vector<Procedure> builtins = makeBuiltins();
  return builtins;
}

// For table T and two types, the body becomes SELECT V1, V2 FROM T, so the table needs columns
// with exactly these names.
Procedure rowOfTable(const std::string& name, const std::string& table, const std::vector<std::string>& types) {
  Procedure procedure;
  procedure.name = name;
  std::string select = "SELECT ";
  for (std::size_t i = 0; i < types.size(); ++i) {
    const std::string column = "V" + std::to_string(i + 1);
    procedure.parameters.push_back({column, ProcedureParameter::Out, types[i]});
    select += (i == 0 ? "" : ", ") + column;
  }
  procedure.body.push_back(select + " FROM " + table);
  return procedure;
}

namespace {

// The number of `?` markers in the argument list that opens at `at` (the
// index of the token before it), or -1 when an argument is anything else.
int callMarkers(const std::vector<Token>& tokens, std::size_t at) {
  // An index past the end gives false, which lets the code below look ahead without its own bounds
  // checks.
  const auto is = [&](std::size_t i, const char* op) {
    return i < tokens.size() && tokens[i].kind == TokenKind::Operator && tokens[i].upper == op;
  };
  if (!is(++at, "(")) return -1;
  int markers = 0;
  ++at;
  // Markers separated by commas; none at all is an empty list.
  while (!is(at, ")")) {
    // The length test accepts a bare ? and rejects a longer marker such as ?1. Running out of
    // tokens before the closing parenthesis also ends here.
    if (at >= tokens.size() || tokens[at].kind != TokenKind::Marker || tokens[at].end - tokens[at].begin != 1)
      return -1;
    ++markers;
    // A comma is consumed only if no closing parenthesis follows, so (?, ) falls through to the -1
    // below, while (?, ?) gives 2.
    if (is(++at, ",") && !is(at + 1, ")")) {
      ++at;
    } else if (!is(at, ")")) {
      return -1;
    }
  }
  // Only semicolons may follow the list.
  for (++at; at < tokens.size(); ++at)
    if (!is(at, ";")) return -1;
  return markers;
}

}  // namespace

// The returned procedure pointer may point into `procedures`, so that vector must outlive the
// result and stay unmodified while it is used.
CallText readCall(const std::vector<Procedure>& procedures, const std::string& sql) {
  CallText call;
  std::vector<Token> tokens;
  std::size_t at = 0;
  call.isCall = callTokens(sql, tokens, at);
  if (!call.isCall || at == 0) return call;
  const std::string name = nameOf(sql, tokens[at]);
  // The null test keeps the first match, so a caller's procedure hides a built-in one of the same
  // name.
  for (const Procedure& p : procedures)
    if (call.procedure == nullptr && p.name == name) call.procedure = &p;
  for (const Procedure& p : builtinProcedures())
    if (call.procedure == nullptr && p.name == name) call.procedure = &p;
  // Counted even when no procedure matched, so the two results must be checked separately.
  call.markers = callMarkers(tokens, at);
  return call;
}

// Covers inputs and outputs alike, so result index i belongs to parameter i.
std::vector<ColumnType> procedureParameterTypes(const Procedure& procedure, int level) {
  std::vector<ColumnType> types;
  for (const ProcedureParameter& p : procedure.parameters) types.push_back(columnTypeOf(p.type.c_str(), level));
  return types;
}

}  // namespace TestServer
