#include "Procedures.hpp"

#include <cctype>

namespace TestServer {

namespace {

typedef ProcedureParameter Param;

std::vector<Procedure> makeBuiltins() {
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
      {"OUT_TABLE",
       {{"N", Param::In, "INTEGER"}, {"T", Param::Out, "TABLE"}},
       {"SELECT ?1 * 16"}},
      // Declares a table input, which a client on a data format version
      // other than 0 cannot send.
      {"IN_TABLE", {{"T", Param::In, "TABLE"}}, {"SELECT 1"}},
  };
}

bool isNameByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The upper-case word starting at `at` after blanks; `at` moves past it.
std::string wordAt(const std::string& sql, std::size_t& at) {
  while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at]))) ++at;
  std::string word;
  while (at < sql.size() && isNameByte(sql[at])) word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[at++])));
  return word;
}

}  // namespace

const std::vector<Procedure>& builtinProcedures() {
  static const std::vector<Procedure> builtins = makeBuiltins();
  return builtins;
}

const Procedure* findProcedure(const std::vector<Procedure>& procedures, const std::string& sql, bool& isCall) {
  std::size_t at = 0;
  isCall = wordAt(sql, at) == "CALL";
  if (!isCall) return nullptr;
  const std::string name = wordAt(sql, at);
  for (const Procedure& p : procedures)
    if (p.name == name) return &p;
  for (const Procedure& p : builtinProcedures())
    if (p.name == name) return &p;
  return nullptr;
}

int callMarkers(const std::string& sql) {
  const std::size_t open = sql.find('(');
  const std::size_t close = sql.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return -1;
  int markers = 0;
  bool inArgument = false;  // a marker seen since the last comma
  for (std::size_t i = open + 1; i < close; ++i) {
    const char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (c == '?' && !inArgument) {
      ++markers;
      inArgument = true;
    } else if (c == ',' && inArgument) {
      inArgument = false;
    } else {
      return -1;
    }
  }
  // A trailing comma leaves an empty argument.
  if (markers > 0 && !inArgument) return -1;
  for (std::size_t i = close + 1; i < sql.size(); ++i)
    if (!std::isspace(static_cast<unsigned char>(sql[i])) && sql[i] != ';') return -1;
  return markers;
}

std::vector<ColumnType> procedureParameterTypes(const Procedure& procedure, int level) {
  std::vector<ColumnType> types;
  for (const ProcedureParameter& p : procedure.parameters) types.push_back(columnTypeOf(p.type.c_str(), level));
  return types;
}

}  // namespace TestServer
