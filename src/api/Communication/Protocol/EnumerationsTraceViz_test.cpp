/*
 * Checks that the toolkit-stream operators give the expected labels, fallbacks and bit-set text,
 * with the output collected in a string buffer.
 */
#include "api/Communication/Protocol/EnumerationsTrace.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/CollectingStreambuf.hpp"
#include "viz/base/ostream.hpp"

namespace Communication {
namespace Protocol {
namespace {

using StringBuf = testsupport::CollectingStreambuf;

TEST(EnumerationsTrace, ToolkitStreamPrintsTheSameTexts) {
  StringBuf buf;
  viz::basic_ostream<char, viz::char_traits<char>> os(&buf);
  // One chained expression also shows that each operator returns the stream. DBConnectInfo and the
  // reserved service type have no label, so they exercise two different fallbacks.
  os << PartKind_DBConnectInfo << ' ' << PartAttributes(0x18) << ' ' << FunctionCode_Select << ' '
     << ServiceType___reserved__6;
  EXPECT_EQ("INVALID(67) (RESULTSET_CLOSED|ROW_NOT_FOUND) SELECT 6", buf.text);
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
