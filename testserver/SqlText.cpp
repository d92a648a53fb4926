/*
 * Splits SQL text into tokens, one per call, without parsing the grammar. The reader keeps its
 * position between calls, drops white space and comments, and gives each token as a byte range of
 * the text. Only words and operators also carry their text, words in upper case. The free
 * functions below each run a reader of their own over the text.
 */
#include "SqlText.hpp"

#include <cctype>
#include <cstring>

namespace TestServer {

namespace {

// Bytes from 0x80 up count as word characters, so a UTF-8 name stays in one token.
bool wordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

}  // namespace

// False means either the end of the text or an unclosed quote or comment; broken() tells them
// apart.
bool TokenReader::next(Token& out) {
  const std::string& sql = m_sql;
  const std::size_t n = sql.size();
  std::size_t& i = m_at;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(sql[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      const std::size_t eol = sql.find('\n', i);
      i = eol == std::string::npos ? n : eol + 1;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const std::size_t close = sql.find("*/", i + 2);
      if (close == std::string::npos) return fail();
      i = close + 2;
    } else if ((c == 'x' || c == 'X') && i + 1 < n && sql[i + 1] == '\'') {
      // Tested before words, or the x of x'0A' would come out as a word of its own.
      const std::size_t end = closing('\'', i + 2);
      if (end == std::string::npos) return fail();
      return take(out, TokenKind::String, end);
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const std::size_t end = closing(c == '[' ? ']' : static_cast<char>(c), i + 1);
      if (end == std::string::npos) return fail();
      return take(out, c == '\'' ? TokenKind::String : TokenKind::Quoted, end);
    } else if (std::isdigit(c) ||
               (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
      std::size_t j = i;
      // A sign belongs to the number only right after an e: 1e-5 is one token, 1-5 is three.
      while (j < n && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '.' ||
                       ((sql[j] == '+' || sql[j] == '-') && (sql[j - 1] == 'e' || sql[j - 1] == 'E'))))
        ++j;
      return take(out, TokenKind::Number, j);
    } else if (wordChar(c)) {
      std::size_t j = i;
      while (j < n && wordChar(static_cast<unsigned char>(sql[j]))) ++j;
      std::string upper;
      upper.reserve(j - i);
      for (std::size_t k = i; k < j; ++k)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[k])));
      take(out, TokenKind::Word, j);
      // Set after take(), which clears it.
      out.upper = std::move(upper);
      return true;
    } else if (c == '?' || c == ':' || c == '@') {
      std::size_t j = i + 1;
      while (j < n && wordChar(static_cast<unsigned char>(sql[j]))) ++j;
      return take(out, TokenKind::Marker, j);
    } else {
      static const char* const kLong[] = {"||", "<=", ">=", "<>", "!=", "==", "<<", ">>", "->>", "->"};
      std::size_t length = 1;
      // The longest match wins whatever the order of the list: ->> is not cut to ->.
      for (const char* op : kLong)
        if (sql.compare(i, std::strlen(op), op) == 0 && std::strlen(op) > length) length = std::strlen(op);
      take(out, TokenKind::Operator, i + length);
      out.upper = sql.substr(out.begin, length);
      return true;
    }
  }
  return false;
}

// Returns the index just past the closing character, or npos. A doubled quote is skipped as
// content, but ] has no such escape: for 'a''b' from 1 the result is 6.
std::size_t TokenReader::closing(char close, std::size_t from) const {
  const std::size_t n = m_sql.size();
  for (std::size_t j = from; j < n; ++j) {
    if (m_sql[j] != close) continue;
    if (close != ']' && j + 1 < n && m_sql[j + 1] == close) {
      ++j;
      continue;
    }
    return j + 1;
  }
  return std::string::npos;
}

bool TokenReader::take(Token& out, TokenKind kind, std::size_t end) {
  out.kind = kind;
  out.begin = m_at;
  out.end = end;
  out.upper.clear();
  m_at = end;
  return true;
}

bool TokenReader::fail() {
  m_broken = true;
  // Moving to the end makes later calls of next() return false too.
  m_at = m_sql.size();
  return false;
}

// Appends to `out`; on false it still holds the tokens read before the break.
bool tokenize(const std::string& sql, std::vector<Token>& out) {
  TokenReader reader(sql);
  Token t{TokenKind::Word, 0, 0, std::string()};
  while (reader.next(t)) out.push_back(t);
  return !reader.broken();
}

// A quoted name keeps its case and loses its doubling: "a""b" gives a"b. Strings, numbers and
// markers give an empty name.
std::string nameOf(const std::string& sql, const Token& t) {
  if (t.kind != TokenKind::Quoted) return t.upper;
  const char close = sql[t.end - 1];
  std::string name;
  for (std::size_t i = t.begin + 1; i + 1 < t.end; ++i) {
    name += sql[i];
    if (sql[i] == close && close != ']') ++i;
  }
  return name;
}

std::vector<std::string> leadingWords(const std::string& sql, std::size_t count) {
  std::vector<std::string> words;
  TokenReader reader(sql);
  Token t{TokenKind::Word, 0, 0, std::string()};
  // Other tokens are passed over, and reading stops at `count` words, so a break further on goes
  // unnoticed.
  while (words.size() < count && reader.next(t))
    if (t.kind == TokenKind::Word) words.push_back(std::move(t.upper));
  return words;
}

}  // namespace TestServer
