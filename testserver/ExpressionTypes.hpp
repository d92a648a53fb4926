#pragma once
// The types of a query's computed columns from its text alone, as a server
// derives them: whether the query has parameters or rows does not change
// them. Arithmetic and SUM/AVG over DECIMAL values are rewritten to the
// exact functions of DecimalArithmetic.hpp, and every computed decimal of
// the select list is cast to text of the DECIMAL columns' collation, so that
// ORDER BY, HAVING and WHERE naming it by alias or position compare values.

#include <functional>
#include <string>
#include <vector>

#include "SqlText.hpp"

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
// operand, else DECIMAL with a decimal operand, else BIGINT; a parameter
// counts as its other operand) and parentheses; anything else (a parameter
// alone, another function, CASE, CAST) leaves its column untyped.
TypedSelect typeSelect(sqlite3* db, const std::string& sql);

// What a parameter marker is compared with or computed with: the other
// operand of its comparison (= < > <= >= <> !=) or arithmetic (+ - * / %),
// typed as above. A server converts the value bound to the marker to that
// operand's type, so the value compares and computes as the same value
// written as a literal would.
struct MarkerOperand {
  // The operand's declared type: a column's own where it is a column of a
  // comparison, else BIGINT, DECIMAL, DOUBLE or the type MIN or MAX keep;
  // empty when the operand is not typed here.
  std::string declared;
  bool column = false;      // the operand is a column as it stands
  bool comparison = false;  // of a comparison, not of arithmetic
};

// Whether a token's text (an operator, or a word in upper case) compares
// two values: = == < > <= >= <> != and LIKE. Whatever types a marker by
// what it is compared with asks here, so no comparison counts in one place
// and not in another.
bool isComparison(const std::string& upper);

// The operand of the marker `tokens[at]` of `sql`. `declaredOf` gives the
// declared type of the column a name token stands for (empty if none).
// Besides comparisons and arithmetic, a marker in parentheses of its own
// ("(?) = 1"), the operand and the bounds of BETWEEN ("? BETWEEN 0 AND 2",
// "X BETWEEN ? AND ?"), the operand of an IN list ("? IN (1, 2)", typed by
// its first typed element) and either side of IS [NOT] take the type of what
// they meet.
MarkerOperand markerOperand(const std::string& sql, const std::vector<Token>& tokens, std::size_t at,
                            const std::function<std::string(const Token&)>& declaredOf);

// X of "X [NOT] IN (...)", the IN being `tokens[in]`, typed as the operand
// of a comparison: what the markers of the list take.
MarkerOperand inListOperand(const std::string& sql, const std::vector<Token>& tokens, std::size_t in,
                            const std::function<std::string(const Token&)>& declaredOf);

}  // namespace TestServer
