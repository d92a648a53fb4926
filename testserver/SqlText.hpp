#pragma once
// How the server reads a statement's text: its tokens, with comments and
// blanks left out. Whatever asks what a text is (its function, its types,
// whether a second statement follows) reads it here, so that a comment or
// a quoted word never counts in one place and not in another.

#include <cstddef>
#include <string>
#include <vector>

namespace TestServer {

enum class TokenKind { Word, Quoted, Number, String, Marker, Operator };

struct Token {
  TokenKind kind;
  std::size_t begin;
  std::size_t end;
  std::string upper;  // a Word's text in upper case; an Operator's text
};

// Reads the tokens of a text one at a time: a caller that needs its first
// words stops there, whatever the text's length.
class TokenReader {
 public:
  explicit TokenReader(const std::string& sql) : m_sql(sql) {}
  // False at the end of the text, and for a literal or block comment that
  // does not end (then `broken()`).
  bool next(Token& out);
  bool broken() const { return m_broken; }

 private:
  std::size_t closing(char close, std::size_t from) const;
  bool take(Token& out, TokenKind kind, std::size_t end);
  bool fail();

  const std::string& m_sql;
  std::size_t m_at = 0;
  bool m_broken = false;
};

// The tokens of `sql`; false for a text that does not end its literals or
// block comments (the tokens before it are in `out`).
bool tokenize(const std::string& sql, std::vector<Token>& out);

// The name a Word or Quoted token of `sql` gives: a word upper-cased, a
// quoted name as written, its doubled quotes single ("a""b" is a"b).
std::string nameOf(const std::string& sql, const Token& t);

// The words of `sql` in upper case as they stand outside comments, literals
// and quoted names, up to `count` of them.
std::vector<std::string> leadingWords(const std::string& sql, std::size_t count);

}  // namespace TestServer
