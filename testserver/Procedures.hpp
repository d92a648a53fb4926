#pragma once
// Database procedures of the loopback server. SQLite has none, so the
// server keeps a registry: each procedure has a name, parameters with a
// mode (IN, INOUT, OUT) and a declared SQL type, and a body of SQLite
// statements. "CALL NAME(?, ..., ?)" prepares as a procedure call (one `?`
// per parameter); executing it binds the IN and INOUT values to `?1` ..
// `?n` of every body statement by parameter position (OUT positions are
// NULL), runs the statements in order, and reads the INOUT and OUT values,
// in parameter order, from the first row of the last statement. A procedure
// with a result query prepares as a call with a result set: the query runs
// after the body, bound alike, and its rows come back as a result set beside
// the output values.
//
// The built-in procedures are always there; tests add their own.

#include <memory>
#include <string>
#include <vector>

#include "Types.hpp"

namespace TestServer {

struct ProcedureParameter {
  enum Mode { In = 1, InOut = 2, Out = 4 };  // the wire's parameter modes
  std::string name;
  Mode mode;
  std::string type;  // a declared SQL type, as in CREATE TABLE
};

struct KuvoScript;

struct Procedure {
  std::string name;  // as a call names it: a word in upper case, a quoted name as written
  std::vector<ProcedureParameter> parameters;
  std::vector<std::string> body;
  std::string resultQuery{};  // empty: the call returns no result set
  // The Kuvo dialogues of the call (StreamScripts.hpp); null: none.
  std::shared_ptr<const KuvoScript> kuvo{};
};

// The procedures every server knows:
//   INOUT_INTEGER(INOUT A INTEGER, OUT A_WAS_NULL INTEGER): A + 1, and 1
//     when A arrived NULL (A stays NULL), else 0.
//   OUT_VALUES(IN A INTEGER, OUT B BIGINT, OUT C DOUBLE, OUT D NVARCHAR(40),
//     OUT E TIMESTAMP): A * 1000000000000, A / 4.0, 'value ' || A, and the
//     timestamp 2024-02-29 13:14:15.
//   INOUT_DECIMAL(INOUT D DECIMAL(28,6), OUT D_TEXT NVARCHAR(64)): D as it
//     came, and the text it arrived as.
//   OUT_NUMBERS(IN N INTEGER, OUT HALF DOUBLE, OUT QUARTER DOUBLE,
//     OUT BIG BIGINT): N / 2, N / 4 and N * 1000000000.
//   INOUT_DATETIME(INOUT D DATE, INOUT T TIME, INOUT S TIMESTAMP,
//     OUT ARRIVED NVARCHAR(100)): D and S a day later (S keeps its time and
//     fraction), T a second later, and "D|T|S" as they arrived ("NULL" for
//     a NULL).
//   OUT_DATETIME_OF_TEXT(IN D_TEXT, T_TEXT, S_TEXT NVARCHAR(40), OUT D DATE,
//     OUT T TIME, OUT S TIMESTAMP): the three texts sent back as the OUT
//     types, so a test can have any stored text come out as a value.
//   OUT_BYTES(IN N INTEGER, OUT B VARBINARY(32)): the N bytes 00 01 02 ...
//   OUT_LOBS(IN N INTEGER, OUT B BLOB, OUT C NCLOB): the first N bytes of
//     "Lob bytes 0123456789!" repeated, and the first N characters of
//     "Nclob \u00e9 text 0123456789 " repeated, as LOB values read by locator.
//   IN_LOB(IN B BLOB, OUT N INTEGER): the length of B.
//   ROWS_AND_TOTAL(IN N INTEGER, OUT TOTAL INTEGER): the result set
//     (K, NAME) of the rows 1 .. N with NAME 'row K', and TOTAL 1 + ... + N.
const std::vector<Procedure>& builtinProcedures();

// A procedure NAME whose OUT parameters V1, V2, ... of the declared `types`
// return the columns V1, V2, ... of the first row of `table`: a test stores
// values once and reads them both as columns and as output parameters.
Procedure rowOfTable(const std::string& name, const std::string& table, const std::vector<std::string>& types);

// What `sql` is as a call ("CALL NAME(...)", any case), read once.
struct CallText {
  // Whether the text is a call at all.
  bool isCall = false;
  // The procedure it names, among the `procedures` given and then the
  // built-in ones (a quoted name as written, its doubled quotes single);
  // null when it calls none of them.
  const Procedure* procedure = nullptr;
  // The number of `?` markers in its argument list, or -1 when an argument
  // is anything else.
  int markers = -1;
};
CallText readCall(const std::vector<Procedure>& procedures, const std::string& sql);

// The wire types of a procedure's parameters, at data format `level`.
std::vector<ColumnType> procedureParameterTypes(const Procedure& procedure, int level);

}  // namespace TestServer
