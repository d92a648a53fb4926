/*
 * Checks the trace text of named encodings and the numeric fallback in decimal and hexadecimal.
 */
#include "Interfaces/TROBIX/impl/support/StringEncodingTrace.hpp"

#include <string>

#include <gtest/gtest.h>

#include "testsupport/CollectingStreambuf.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {
namespace {

using CollectingBuf = testsupport::CollectingStreambuf;

std::string traced(TROBIX_StringEncodingType::Encoding e, bool hex = false) {
  CollectingBuf buf;
  viz::basic_ostream<char> os(&buf);
  // The mask clears the other base bits; a decimal bit left beside hex would fail the operator's
  // comparison with hex.
  if (hex) os.setf(viz::ios_base::hex, viz::ios_base::basefield);
  os << e;
  return buf.text;
}

TEST(StringEncodingTrace, Names) {
  using Enc = TROBIX_StringEncodingType;
  EXPECT_EQ("ASCII", traced(Enc::Ascii));
  EXPECT_EQ("UCS2 (BE)", traced(Enc::UCS2BE));
  EXPECT_EQ("UCS2 (LE) (native)", traced(Enc::UCS2LE));
  EXPECT_EQ("UTF8", traced(Enc::UTF8));
  EXPECT_EQ("CESU8", traced(Enc::CESU8));
  EXPECT_EQ("UCS4 (BE)", traced(Enc::UCS4BE));
  EXPECT_EQ("UCS4 (LE) (native)", traced(Enc::UCS4LE));
  // Unknown and UTF16LE are enumerators without a case in the switch, so their numbers 0 and 7
  // appear.
  EXPECT_EQ("(unknown 0)", traced(Enc::Unknown));
  EXPECT_EQ("(unknown 7)", traced(Enc::UTF16LE));
  EXPECT_EQ("(unknown -1)", traced(static_cast<Enc::Encoding>(-1)));
  // The same value as above, now unsigned: -1 becomes 0xffffffff.
  EXPECT_EQ("(unknown ffffffff)", traced(static_cast<Enc::Encoding>(-1), true));
}

}  // namespace
}  // namespace TROBIX
