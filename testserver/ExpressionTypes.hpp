#pragma once
// The types of a query's computed columns from its text alone, as a server
// derives them: whether the query has parameters or rows does not change
// them. Arithmetic and SUM/AVG over DECIMAL values are rewritten to the
// exact functions of DecimalArithmetic.hpp, and every computed decimal of
// the select list is cast to text of the DECIMAL columns' collation, so that
// ORDER BY, HAVING and WHERE naming it by alias or position compare values.

#include <string>
#include <vector>

struct sqlite3;

namespace TestServer {

struct TypedSelect {
  // The text to prepare: `sql` itself, or with its DECIMAL arithmetic
  // rewritten (column labels kept).
  std::string sql;
  // Per result column, the declared type it has ("BIGINT", "DECIMAL", a
  // column's own declared type); empty for a column not typed here. Empty
  // when the text is not a SELECT of columns this understands (a `*`, a
  // compound or WITH query).
  std::vector<std::string> declared;
};

// Columns are looked up in `db` with the query's FROM clause. Typed: a
// column, integer and decimal literals, COUNT (BIGINT), SUM (BIGINT over
// integers, DECIMAL over decimals, DOUBLE over floating values), AVG
// (DECIMAL, DOUBLE over floating values), MIN and MAX (their argument's
// type, DATE and TIMESTAMP included), + - * / (DOUBLE with a floating
// operand, else DECIMAL with a decimal operand, a parameter beside a
// decimal included, else BIGINT) and parentheses; anything else (a
// parameter otherwise, another function, CASE, CAST) leaves its column
// untyped.
TypedSelect typeSelect(sqlite3* db, const std::string& sql);

}  // namespace TestServer
