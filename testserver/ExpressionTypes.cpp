#include "ExpressionTypes.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>

#include "SqlText.hpp"
#include "Types.hpp"

namespace TestServer {

namespace {

using Kind = TokenKind;

// A type of TEXT affinity that the type table reads as DECIMAL.
constexpr const char* kDecimalText = "DECIMAL_TEXT";

struct Node {
  enum Type { Integer, Exact, Floating, Text, Null, Column, Paren, Negate, Binary, Call, Collate, Marker, Cast };
  Type type = Null;  // a node made empty is moved and copied before it is filled
  std::size_t begin = 0, end = 0;  // its text in the statement
  std::string name;                // a Binary's operator, a Call's function (upper case), a collation
  bool distinct = false;
  bool star = false;
  std::vector<Node> children;
  std::string declared;  // a Column's, from the look-up
  int height = 1;        // of its tree
  // Its type once asked: the rewrite asks at every level.
  mutable bool typed = false;
  mutable std::string typeName;
};

// The deepest expression typed here. SQLite refuses a deeper one itself
// (its own limit is as deep); below it, the text goes to SQLite as written.
// Parsing, typing, writing out and freeing a tree all recurse, so a text
// must not make them go deeper than this.
constexpr int kDeepest = 1000;

class Parser {
 public:
  Parser(const std::string& sql, const std::vector<Token>& tokens, std::size_t at, std::size_t end)
      : m_sql(sql), m_tokens(tokens), m_at(at), m_end(end) {}

  // An expression of the operators typed here; false for anything else.
  bool expression(Node& out, int level = 0) {
    if (!unary(out)) return false;
    while (m_at < m_end && m_tokens[m_at].kind == Kind::Operator) {
      const std::string& op = m_tokens[m_at].upper;
      const int precedence = op == "||" ? 3 : (op == "*" || op == "/" || op == "%") ? 2 : (op == "+" || op == "-") ? 1 : 0;
      if (precedence == 0 || precedence <= level) break;
      ++m_at;
      Node right;
      if (!expression(right, precedence)) return false;
      Node binary;
      binary.type = Node::Binary;
      binary.name = op;
      binary.begin = out.begin;
      binary.end = right.end;
      binary.height = 1 + std::max(out.height, right.height);
      if (binary.height > kDeepest) return false;
      binary.children.push_back(std::move(out));
      binary.children.push_back(std::move(right));
      out = std::move(binary);
    }
    return true;
  }

  std::size_t at() const { return m_at; }

 private:
  // Every recursion of the parser passes here: its depth is bounded.
  bool unary(Node& out) {
    if (m_at >= m_end || m_nesting >= kDeepest) return false;
    ++m_nesting;
    const bool parsed = unaryAt(out);
    --m_nesting;
    return parsed && out.height <= kDeepest;
  }

  bool unaryAt(Node& out) {
    const Token& t = m_tokens[m_at];
    if (t.kind == Kind::Operator && (t.upper == "-" || t.upper == "+")) {
      ++m_at;
      Node inner;
      if (!unary(inner)) return false;
      if (t.upper == "+") {
        out = std::move(inner);
        return true;
      }
      out.type = Node::Negate;
      out.begin = t.begin;
      out.end = inner.end;
      out.height = inner.height + 1;
      out.children.push_back(std::move(inner));
      return true;
    }
    if (!primary(out)) return false;
    while (m_at + 1 < m_end && m_tokens[m_at].kind == Kind::Word && m_tokens[m_at].upper == "COLLATE") {
      Node collate;
      collate.type = Node::Collate;
      collate.begin = out.begin;
      collate.end = m_tokens[m_at + 1].end;
      collate.name = m_sql.substr(m_tokens[m_at + 1].begin, m_tokens[m_at + 1].end - m_tokens[m_at + 1].begin);
      collate.height = out.height + 1;
      if (collate.height > kDeepest) return false;
      collate.children.push_back(std::move(out));
      out = std::move(collate);
      m_at += 2;
    }
    return true;
  }

  bool primary(Node& out) {
    const Token& t = m_tokens[m_at];
    out.begin = t.begin;
    out.end = t.end;
    switch (t.kind) {
      case Kind::Number: {
        const std::string text = m_sql.substr(t.begin, t.end - t.begin);
        if (text.find_first_of("eExX") != std::string::npos) {
          out.type = text.size() > 1 && (text[1] == 'x' || text[1] == 'X') ? Node::Integer : Node::Floating;
        } else {
          out.type = text.find('.') != std::string::npos ? Node::Exact : Node::Integer;
        }
        ++m_at;
        return true;
      }
      case Kind::String: out.type = Node::Text; ++m_at; return true;
      case Kind::Marker: out.type = Node::Marker; ++m_at; return true;
      case Kind::Operator:
        if (t.upper != "(") return false;
        ++m_at;
        out.type = Node::Paren;
        out.children.emplace_back();
        if (!expression(out.children.back()) || !take(")")) return false;
        out.end = m_tokens[m_at - 1].end;
        out.height = out.children.back().height + 1;
        return true;
      case Kind::Word:
      case Kind::Quoted: break;
    }
    static const char* const kNotTyped[] = {"CASE", "CAST", "NOT", "EXISTS", "SELECT", "CURRENT_DATE",
                                            "CURRENT_TIME", "CURRENT_TIMESTAMP", "TRUE", "FALSE", "DISTINCT"};
    if (t.kind == Kind::Word && t.upper == "CAST") return decimalCast(out);
    if (t.kind == Kind::Word) {
      for (const char* word : kNotTyped)
        if (t.upper == word) return false;
      if (t.upper == "NULL") {
        out.type = Node::Null;
        ++m_at;
        return true;
      }
    }
    ++m_at;
    if (t.kind == Kind::Word && m_at < m_end && m_tokens[m_at].upper == "(") return call(t, out);
    out.type = Node::Column;
    // schema.table.column
    while (m_at + 1 < m_end && m_tokens[m_at].upper == "." &&
           (m_tokens[m_at + 1].kind == Kind::Word || m_tokens[m_at + 1].kind == Kind::Quoted)) {
      out.end = m_tokens[m_at + 1].end;
      m_at += 2;
    }
    return true;
  }

  bool call(const Token& function, Node& out) {
    ++m_at;  // (
    out.type = Node::Call;
    out.name = function.upper;
    if (m_at < m_end && m_tokens[m_at].upper == "*") {
      out.star = true;
      ++m_at;
    } else if (!(m_at < m_end && m_tokens[m_at].upper == ")")) {
      if (m_tokens[m_at].kind == Kind::Word && m_tokens[m_at].upper == "DISTINCT") {
        out.distinct = true;
        ++m_at;
      }
      do {
        out.children.emplace_back();
        if (!expression(out.children.back())) return false;
        out.height = std::max(out.height, out.children.back().height + 1);
      } while (take(","));
    }
    if (!take(")")) return false;
    out.end = m_tokens[m_at - 1].end;
    // FILTER and OVER are not typed here.
    return !(m_at < m_end && m_tokens[m_at].kind == Kind::Word &&
             (m_tokens[m_at].upper == "FILTER" || m_tokens[m_at].upper == "OVER"));
  }

  // The form a computed decimal of the select list is given below: its
  // value kept as text, compared by value. Other casts are not typed.
  bool decimalCast(Node& out) {
    ++m_at;
    out.type = Node::Cast;
    out.children.emplace_back();
    if (!take("(") || !expression(out.children.back()) || !takeWord("AS") || !takeWord(kDecimalText) || !take(")"))
      return false;
    out.height = out.children.back().height + 1;
    out.end = m_tokens[m_at - 1].end;
    return true;
  }

  bool takeWord(const char* word) {
    if (m_at >= m_end || m_tokens[m_at].kind != Kind::Word || m_tokens[m_at].upper != word) return false;
    ++m_at;
    return true;
  }

  bool take(const char* op) {
    if (m_at >= m_end || m_tokens[m_at].kind != Kind::Operator || m_tokens[m_at].upper != op) return false;
    ++m_at;
    return true;
  }

  const std::string& m_sql;
  const std::vector<Token>& m_tokens;
  std::size_t m_at;
  std::size_t m_end;
  int m_nesting = 0;
};

enum class Class { None, Integer, Exact, Floating, Other };

Class classOf(const std::string& declared) {
  if (declared.empty()) return Class::None;
  const ColumnType t = columnTypeOf(declared.c_str(), 7);
  if (t.code >= 1 && t.code <= 4) return Class::Integer;
  if (t.code == 5) return Class::Exact;
  if (t.code == 6 || t.code == 7) return Class::Floating;
  return Class::Other;
}

std::string arithmeticType(Class a, Class b) {
  const auto numeric = [](Class c) { return c == Class::Integer || c == Class::Exact || c == Class::Floating; };
  if (!numeric(a) || !numeric(b)) return std::string();
  if (a == Class::Floating || b == Class::Floating) return "DOUBLE";
  if (a == Class::Exact || b == Class::Exact) return "DECIMAL";
  return "BIGINT";
}

bool marker(const Node& node) {
  return node.type == Node::Marker || (node.type == Node::Paren && marker(node.children[0]));
}

std::string typeOfNode(const Node& node);

std::string typeOf(const Node& node) {
  if (!node.typed) {
    node.typeName = typeOfNode(node);
    node.typed = true;
  }
  return node.typeName;
}

std::string typeOfNode(const Node& node) {
  switch (node.type) {
    case Node::Integer: return "BIGINT";
    case Node::Exact: return "DECIMAL";
    case Node::Floating: return "DOUBLE";
    case Node::Column: return node.declared;
    case Node::Cast: {
      const std::string inner = typeOf(node.children[0]);
      return classOf(inner) == Class::Exact ? inner : "DECIMAL";
    }
    case Node::Paren:
    case Node::Collate: return typeOf(node.children[0]);
    case Node::Negate: {
      const std::string inner = typeOf(node.children[0]);
      const Class c = classOf(inner);
      return c == Class::Integer ? "BIGINT" : c == Class::Exact ? "DECIMAL" : c == Class::Floating ? "DOUBLE" : "";
    }
    case Node::Binary: {
      Class a = classOf(typeOf(node.children[0]));
      Class b = classOf(typeOf(node.children[1]));
      // A parameter takes its other operand's type (its value is converted
      // to it), so the two compute as that type.
      if (marker(node.children[0])) a = b;
      if (marker(node.children[1])) b = a;
      if (node.name == "%") return a == Class::Integer && b == Class::Integer ? "BIGINT" : "";
      return node.name == "||" ? "" : arithmeticType(a, b);
    }
    case Node::Call: {
      const std::string& f = node.name;
      if (f == "COUNT") return "BIGINT";
      // Written for exact results only.
      if (f == "TROBIX_ADD" || f == "TROBIX_SUB" || f == "TROBIX_MUL" || f == "TROBIX_DIV" || f == "TROBIX_SUM" ||
          f == "TROBIX_AVG")
        return "DECIMAL";
      if (node.children.size() != 1) return "";
      const std::string argument = typeOf(node.children[0]);
      const Class c = classOf(argument);
      if (f == "MIN" || f == "MAX") return argument;
      if (f == "SUM")
        return c == Class::Integer ? "BIGINT" : c == Class::Floating ? "DOUBLE" : c == Class::Exact ? "DECIMAL" : "";
      if (f == "AVG")
        return c == Class::Floating ? "DOUBLE" : c == Class::None || c == Class::Other ? "" : "DECIMAL";
      return "";
    }
    default: return "";
  }
}

class Emitter {
 public:
  explicit Emitter(const std::string& sql) : m_sql(sql) {}
  bool rewrote() const { return m_rewrote; }

  // `operand`: the node is an operand of exact arithmetic, where a decimal
  // literal goes as text (SQLite would read it as a double).
  std::string emit(const Node& node, bool operand = false) {
    const bool exact = typeOf(node) == "DECIMAL";
    switch (node.type) {
      case Node::Exact:
        if (!operand) return slice(node);
        m_rewrote = true;
        return "'" + slice(node) + "'";
      case Node::Paren: return "(" + emit(node.children[0], operand) + ")";
      case Node::Collate: return emit(node.children[0], operand) + " COLLATE " + node.name;
      case Node::Negate:
        if (!exact) return "-" + emit(node.children[0]);
        m_rewrote = true;
        return "trobix_sub(0, " + emit(node.children[0], true) + ")";
      case Node::Binary: {
        const std::string left = emit(node.children[0], exact);
        const std::string right = emit(node.children[1], exact);
        static const char* const kFunctions[][2] = {
            {"+", "trobix_add"}, {"-", "trobix_sub"}, {"*", "trobix_mul"}, {"/", "trobix_div"}};
        if (exact) {
          for (const auto& f : kFunctions) {
            if (node.name != f[0]) continue;
            m_rewrote = true;
            return std::string(f[1]) + "(" + left + ", " + right + ")";
          }
        }
        return left + " " + node.name + " " + right;
      }
      case Node::Call: return call(node);
      default: return slice(node);  // a Cast too: already written so
    }
  }

 private:
  std::string call(const Node& node) {
    std::string name = m_sql.substr(node.begin, m_sql.find('(', node.begin) - node.begin);
    const std::string type = typeOf(node);
    const bool exact = (node.name == "SUM" || node.name == "AVG") && type == "DECIMAL";
    std::string arguments;
    for (const Node& child : node.children) arguments += (arguments.empty() ? "" : ", ") + emit(child, exact);
    if (node.star) arguments = "*";
    if (exact) {
      m_rewrote = true;
      name = node.name == "SUM" ? "trobix_sum" : "trobix_avg";
    } else if ((node.name == "MIN" || node.name == "MAX") && node.children.size() == 1 &&
               classOf(type) == Class::Exact && node.children[0].type != Node::Column &&
               node.children[0].type != Node::Collate) {
      // Computed decimals are texts: they compare by value as columns do.
      arguments += " COLLATE DECIMAL_VALUE";
    }
    return name + "(" + (node.distinct ? "DISTINCT " : "") + arguments + ")";
  }

  std::string slice(const Node& node) const { return m_sql.substr(node.begin, node.end - node.begin); }

  const std::string& m_sql;
  bool m_rewrote = false;
};

bool topLevelWord(const Token& t, std::initializer_list<const char*> words) {
  if (t.kind != Kind::Word) return false;
  for (const char* w : words)
    if (t.upper == w) return true;
  return false;
}

// A column (its affinity and collation its own) or a computed decimal
// already given them.
bool columnOrCast(const Node& node) {
  if (node.type == Node::Paren) return columnOrCast(node.children[0]);
  return node.type == Node::Column || (node.type == Node::Collate && node.children[0].type == Node::Cast);
}

void collectColumns(Node& node, std::vector<Node*>& out) {
  if (node.type == Node::Column) out.push_back(&node);
  for (Node& child : node.children) collectColumns(child, out);
}

struct Item {
  Item(std::size_t b, std::size_t e) : begin(b), end(e) {}
  std::size_t begin, end;  // its tokens
  bool parsed = false;
  Node expression;
  std::size_t aliasToken = 0;  // 0: none
};

}  // namespace

TypedSelect typeSelect(sqlite3* db, const std::string& sql) {
  TypedSelect result{sql, {}};
  std::vector<Token> tokens;
  if (!tokenize(sql, tokens) || tokens.empty() || !topLevelWord(tokens[0], {"SELECT"})) return result;
  std::size_t at = 1;
  if (at < tokens.size() && topLevelWord(tokens[at], {"DISTINCT", "ALL"})) ++at;
  std::vector<Item> items;
  std::size_t from = 0, tailEnd = tokens.size();
  int depth = 0;
  std::size_t itemBegin = at;
  bool inList = true;
  for (std::size_t i = at; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == Kind::Operator && t.upper == "(") ++depth;
    if (t.kind == Kind::Operator && t.upper == ")") --depth;
    if (depth != 0) continue;
    if (topLevelWord(t, {"UNION", "INTERSECT", "EXCEPT"})) return result;
    const bool clause = topLevelWord(t, {"FROM", "WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "WINDOW"}) ||
                        (t.kind == Kind::Operator && t.upper == ";");
    if (inList && (clause || (t.kind == Kind::Operator && t.upper == ","))) {
      items.emplace_back(itemBegin, i);
      itemBegin = i + 1;
      if (clause) inList = false;
    }
    if (topLevelWord(t, {"FROM"}) && from == 0) from = i;
    if (from != 0 && tailEnd == tokens.size() &&
        (topLevelWord(t, {"WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "WINDOW"}) ||
         (t.kind == Kind::Operator && t.upper == ";")))
      tailEnd = i;
  }
  if (inList) items.emplace_back(itemBegin, tokens.size());
  std::vector<Node*> columns;
  for (Item& item : items) {
    if (item.begin >= item.end) return result;
    const Token& last = tokens[item.end - 1];
    if (last.kind == Kind::Operator && last.upper == "*") return result;  // columns of a table
    Parser parser(sql, tokens, item.begin, item.end);
    if (!parser.expression(item.expression)) continue;
    std::size_t rest = parser.at();
    if (rest < item.end && topLevelWord(tokens[rest], {"AS"})) ++rest;
    if (rest + 1 == item.end && (tokens[rest].kind == Kind::Word || tokens[rest].kind == Kind::Quoted ||
                                 tokens[rest].kind == Kind::String)) {
      item.aliasToken = rest;
    } else if (rest != item.end) {
      continue;
    }
    item.parsed = true;
    collectColumns(item.expression, columns);
  }
  // The columns' declared types, from a query of them alone over the same
  // tables (without the WHERE clause, which may name an alias).
  if (!columns.empty() && from != 0) {
    std::string probe = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i)
      probe += (i == 0 ? "" : ", ") + sql.substr(columns[i]->begin, columns[i]->end - columns[i]->begin);
    probe += " " + sql.substr(tokens[from].begin, (tailEnd < tokens.size() ? tokens[tailEnd].begin : sql.size()) -
                                                      tokens[from].begin);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, probe.c_str(), static_cast<int>(probe.size()), &statement, nullptr) == SQLITE_OK &&
        statement != nullptr && sqlite3_column_count(statement) == static_cast<int>(columns.size())) {
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const char* declared = sqlite3_column_decltype(statement, static_cast<int>(i));
        if (declared != nullptr) columns[i]->declared = declared;
      }
    }
    sqlite3_finalize(statement);
  }
  std::string rewritten = sql;
  for (std::size_t k = items.size(); k-- > 0;) {
    const Item& item = items[k];
    result.declared.insert(result.declared.begin(), item.parsed ? typeOf(item.expression) : std::string());
    if (!item.parsed || result.declared.front().empty()) continue;
    const Node& e = item.expression;
    const bool decimal = classOf(result.declared.front()) == Class::Exact;
    Emitter emitter(sql);
    // A decimal literal of its own goes as text too: its digits, not a double's.
    std::string text = emitter.emit(e, decimal);
    // A computed decimal is a text: ORDER BY, HAVING and WHERE that name it
    // by alias or position would compare it as one, byte by byte or against
    // a number. Text affinity and the collation of DECIMAL columns make them
    // compare it by value, as a column's.
    const bool wrapped = decimal && !columnOrCast(e);
    if (wrapped) text = "CAST(" + text + " AS " + kDecimalText + ") COLLATE DECIMAL_VALUE";
    if (!emitter.rewrote() && !wrapped) continue;
    std::string label;
    if (item.aliasToken != 0) {
      label = sql.substr(tokens[item.aliasToken].begin, tokens[item.aliasToken].end - tokens[item.aliasToken].begin);
    } else {
      // The label the column had: its expression's text.
      label = "\"";
      for (char c : sql.substr(e.begin, e.end - e.begin)) label += c == '"' ? std::string("\"\"") : std::string(1, c);
      label += "\"";
    }
    const std::size_t begin = tokens[item.begin].begin;
    const std::size_t end = tokens[item.end - 1].end;
    rewritten.replace(begin, end - begin, text + " AS " + label);
  }
  result.sql = rewritten;
  return result;
}

namespace {

// A binary operator's precedence: 0 for a comparison, 1 to 3 for
// arithmetic (higher binds tighter), -1 for any other token.
int binaryPrecedence(const Token& t) {
  if (t.kind != Kind::Operator) return -1;
  const std::string& op = t.upper;
  if (isComparison(op)) return 0;
  if (op == "+" || op == "-") return 1;
  if (op == "*" || op == "/" || op == "%") return 2;
  return -1;
}

bool endsOperand(const Token& t) {
  return t.kind != Kind::Operator || t.upper == ")";
}

// Words that end an expression to their right: a clause, a logical or
// other operator written as a word.
bool clauseWord(const Token& t) {
  static const char* const kWords[] = {"SELECT", "WHERE", "HAVING", "ON", "AND", "OR", "NOT", "WHEN", "THEN",
                                       "ELSE", "SET", "BY", "IS", "BETWEEN", "CASE", "LIKE", "IN", "ESCAPE",
                                       "GLOB", "MATCH", "REGEXP", "LIMIT", "OFFSET", "DISTINCT", "ALL",
                                       "RETURN", "VALUES", "AS", "USING", "FROM"};
  if (t.kind != Kind::Word) return false;
  for (const char* w : kWords)
    if (t.upper == w) return true;
  return false;
}

// The most tokens an operand that types a marker may have: a longer one
// leaves the marker untyped, so that a text of many markers in one long
// expression is read in time that grows with its length alone.
constexpr std::size_t kOperandTokens = 256;

// The first token of the operand that ends at `last`, left of a binary
// operator of precedence `p`; false when there is none.
bool operandStart(const std::vector<Token>& tokens, std::size_t last, int p, std::size_t& first) {
  if (!endsOperand(tokens[last])) return false;
  int depth = 0;
  first = last + 1;
  // The operand reaches left over tokens of its own and operators binding
  // tighter (or as tight: they group from the left) than its operator.
  for (std::size_t i = last + 1; i-- > 0;) {
    const Token& t = tokens[i];
    if (last - i >= kOperandTokens) return false;
    if (t.kind == Kind::Operator && t.upper == ")") {
      ++depth;
    } else if (t.kind == Kind::Operator && t.upper == "(") {
      if (depth == 0) break;
      --depth;
    } else if (depth == 0) {
      if (t.kind == Kind::Operator && t.upper != ".") {
        const int q = binaryPrecedence(t);
        if (q <= 0 || q < p) break;
      } else if (t.kind != Kind::Operator) {
        // Two operands side by side: the left one is not of this expression.
        if (clauseWord(t) || (i < last && tokens[i + 1].kind != Kind::Operator)) break;
      }
    }
    first = i;
  }
  return depth == 0 && first <= last;
}

const Node& bare(const Node& node) { return node.type == Node::Paren ? bare(node.children[0]) : node; }

}  // namespace

bool isComparison(const std::string& upper) {
  static const char* const kComparisons[] = {"=", "==", "<", ">", "<=", ">=", "<>", "!=", "LIKE"};
  for (const char* op : kComparisons)
    if (upper == op) return true;
  return false;
}

namespace {

bool isWordAt(const std::vector<Token>& tokens, std::size_t i, const char* word) {
  return i < tokens.size() && tokens[i].kind == Kind::Word && tokens[i].upper == word;
}

bool isOperatorAt(const std::vector<Token>& tokens, std::size_t i, const char* op) {
  return i < tokens.size() && tokens[i].kind == Kind::Operator && tokens[i].upper == op;
}

// Whether the "(" at `open` groups an expression, as in "(?) = 1": not a
// function's arguments, an IN list or a row of VALUES.
bool groups(const std::vector<Token>& tokens, std::size_t open) {
  if (open == 0) return true;
  const Token& before = tokens[open - 1];
  if (before.kind == Kind::Operator) return before.upper != ")";
  return clauseWord(before) && before.upper != "IN" && before.upper != "VALUES" && before.upper != "AS" &&
         before.upper != "USING";
}

// Types `out` by the operand that starts at tokens[first]: all of
// [first, end) when `whole`, else as much as parses before an operator
// binding no tighter than `level`. False when it is not typed here.
bool typeBy(const std::string& sql, const std::vector<Token>& tokens, std::size_t first, std::size_t end, bool whole,
            int level, bool comparison, const std::function<std::string(const Token&)>& declaredOf,
            MarkerOperand& out) {
  out = MarkerOperand();
  if (first >= end) return false;
  Parser parser(sql, tokens, first, end);
  Node operand;
  if (!parser.expression(operand, level) ||
      (whole ? parser.at() != end : parser.at() == end && end != tokens.size()))
    return false;
  const std::size_t stop = parser.at();
  std::vector<Node*> columns;
  collectColumns(operand, columns);
  for (Node* column : columns) {
    // The name is the last token of a schema.table.column.
    for (std::size_t i = first; i < stop; ++i)
      if (tokens[i].end == column->end) column->declared = declaredOf(tokens[i]);
  }
  const Node& value = bare(operand);
  out.comparison = comparison;
  out.column = comparison && value.type == Node::Column;
  out.declared = typeOf(operand);
  if (out.column) return !out.declared.empty();
  // Computed values are of their class: the column's narrower integer or
  // fixed decimal would refuse or round values the literal keeps.
  const Class c = classOf(out.declared);
  if (c == Class::Integer || c == Class::Exact || c == Class::Floating) out.declared = arithmeticType(c, c);
  if (!comparison && c != Class::Integer && c != Class::Exact && c != Class::Floating) out.declared.clear();
  return !out.declared.empty();
}

// Types `out` by the operand of a comparison that ends at tokens[last].
bool typeByLeft(const std::string& sql, const std::vector<Token>& tokens, std::size_t last,
                const std::function<std::string(const Token&)>& declaredOf, MarkerOperand& out) {
  std::size_t first = 0;
  out = MarkerOperand();
  return operandStart(tokens, last, 0, first) && typeBy(sql, tokens, first, last + 1, true, 0, true, declaredOf, out);
}

// The BETWEEN whose AND is tokens[at]; npos when that AND is another.
std::size_t betweenOfAnd(const std::vector<Token>& tokens, std::size_t at) {
  int depth = 0;
  for (std::size_t i = at; i-- > 0 && at - i <= kOperandTokens;) {
    const Token& t = tokens[i];
    if (t.kind == Kind::Operator && t.upper == ")") {
      ++depth;
    } else if (t.kind == Kind::Operator && t.upper == "(") {
      if (depth-- == 0) break;
    } else if (depth == 0 && clauseWord(t)) {
      return t.upper == "BETWEEN" ? i : std::string::npos;
    }
  }
  return std::string::npos;
}

// The end of the operand left of the operator at tokens[op], past a NOT
// before it ("X NOT BETWEEN"); npos when there is no room for one.
std::size_t beforeOperator(const std::vector<Token>& tokens, std::size_t op) {
  const std::size_t last = op >= 1 && isWordAt(tokens, op - 1, "NOT") ? op - 1 : op;
  return last >= 1 ? last - 1 : std::string::npos;
}

}  // namespace

MarkerOperand inListOperand(const std::string& sql, const std::vector<Token>& tokens, std::size_t in,
                            const std::function<std::string(const Token&)>& declaredOf) {
  MarkerOperand out;
  const std::size_t last = beforeOperator(tokens, in);
  if (last != std::string::npos) (void)typeByLeft(sql, tokens, last, declaredOf, out);  // untyped: empty
  return out;
}

MarkerOperand markerOperand(const std::string& sql, const std::vector<Token>& tokens, std::size_t at,
                            const std::function<std::string(const Token&)>& declaredOf) {
  MarkerOperand out;
  const std::size_t n = tokens.size();
  // The marker as an operand: itself, or in parentheses of its own.
  std::size_t lo = at, hi = at;
  while (lo >= 1 && isOperatorAt(tokens, lo - 1, "(") && isOperatorAt(tokens, hi + 1, ")") && groups(tokens, lo - 1)) {
    --lo;
    ++hi;
  }
  const auto bound = [&](std::size_t first) { return std::min(n, first + kOperandTokens); };
  // The marker left of a word operator: X [NOT] BETWEEN A AND B, X [NOT]
  // IN (list), X IS [NOT] Y. It takes the type of what it is compared with.
  const std::size_t op = isWordAt(tokens, hi + 1, "NOT") ? hi + 2 : hi + 1;
  if (isWordAt(tokens, op, "BETWEEN")) {
    if (typeBy(sql, tokens, op + 1, bound(op + 1), false, 0, true, declaredOf, out)) return out;
    // A bound that is not typed (a marker too): the other one.
    for (std::size_t i = op + 1; i < bound(op + 1); ++i)
      if (isWordAt(tokens, i, "AND") && betweenOfAnd(tokens, i) == op) {
        (void)typeBy(sql, tokens, i + 1, bound(i + 1), false, 0, true, declaredOf, out);  // untyped: empty
        break;
      }
    return out;
  }
  if (isWordAt(tokens, op, "IN") && isOperatorAt(tokens, op + 1, "(") && !isWordAt(tokens, op + 2, "SELECT")) {
    // The list's first typed element.
    int depth = 0;
    bool start = true;
    for (std::size_t i = op + 2; i < bound(op + 2); ++i) {
      if (start && typeBy(sql, tokens, i, bound(i), false, 0, true, declaredOf, out)) return out;
      start = false;
      if (isOperatorAt(tokens, i, "(")) ++depth;
      if (isOperatorAt(tokens, i, ")") && depth-- == 0) break;
      start = depth == 0 && isOperatorAt(tokens, i, ",");
    }
    return MarkerOperand();
  }
  if (isWordAt(tokens, hi + 1, "IS")) {
    const std::size_t first = isWordAt(tokens, hi + 2, "NOT") ? hi + 3 : hi + 2;
    (void)typeBy(sql, tokens, first, bound(first), false, 0, true, declaredOf, out);  // untyped: empty
    return out;
  }
  // The marker right of one: a bound of BETWEEN, or X IS [NOT] ?.
  if (lo >= 1) {
    const std::size_t prev = lo - 1;
    const std::size_t between = isWordAt(tokens, prev, "BETWEEN") ? prev
                                : isWordAt(tokens, prev, "AND") ? betweenOfAnd(tokens, prev)
                                                                 : std::string::npos;
    const std::size_t is = isWordAt(tokens, prev, "IS")                                     ? prev
                           : isWordAt(tokens, prev, "NOT") && isWordAt(tokens, prev - 1, "IS") ? prev - 1
                                                                                            : std::string::npos;
    if (between != std::string::npos || is != std::string::npos) {
      const std::size_t last = between != std::string::npos ? beforeOperator(tokens, between)
                                                            : (is >= 1 ? is - 1 : std::string::npos);
      if (last != std::string::npos) (void)typeByLeft(sql, tokens, last, declaredOf, out);  // untyped: empty
      return out;
    }
  }
  const int left = lo >= 2 ? binaryPrecedence(tokens[lo - 1]) : -1;
  const int right = hi + 2 < n ? binaryPrecedence(tokens[hi + 1]) : -1;
  if (left < 0 && right < 0) return out;
  // The marker is an operand of the operator that binds it tighter; of the
  // left one at a tie (operators group from the left).
  const bool ofLeft = left >= right;
  const int p = ofLeft ? left : right;
  std::size_t first = hi + 2, end = bound(first);
  if (ofLeft) {
    if (!operandStart(tokens, lo - 2, p, first)) return out;
    end = lo - 1;
  }
  // A left operand is all that operandStart found; a right one ends at an
  // operator binding no tighter than the marker's, within its bound.
  (void)typeBy(sql, tokens, first, end, ofLeft, ofLeft ? 0 : p, p == 0, declaredOf, out);  // untyped: empty
  return out;
}

}  // namespace TestServer
