#include "api/Communication/Protocol/EnumerationsTrace.hpp"

#include <gtest/gtest.h>

#include <string>

#include "viz/base/ostream.hpp"
#include "viz/base/streambuf.hpp"

namespace Communication {
namespace Protocol {
namespace {

// Collects what the toolkit stream writes.
class StringBuf : public viz::basic_streambuf<char, viz::char_traits<char>> {
 public:
  std::string text;

 protected:
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    text.push_back(static_cast<char>(c));
    return c;
  }
};

TEST(EnumerationsTrace, ToolkitStreamPrintsTheSameTexts) {
  StringBuf buf;
  viz::basic_ostream<char, viz::char_traits<char>> os(&buf);
  os << PartKind_DBConnectInfo << ' ' << PartAttributes(0x18) << ' ' << FunctionCode_Select << ' '
     << ServiceType___reserved__6;
  EXPECT_EQ("INVALID(67) (RESULTSET_CLOSED|ROW_NOT_FOUND) SELECT 6", buf.text);
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
