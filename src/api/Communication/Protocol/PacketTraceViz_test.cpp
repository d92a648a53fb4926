#include "api/Communication/Protocol/PacketTrace.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "api/Communication/Protocol/Packet.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/streambuf.hpp"

namespace Communication {
namespace Protocol {
namespace {

// Collects what the toolkit stream writes.
class CollectingBuf : public viz::basic_streambuf<char, viz::char_traits<char>> {
 public:
  std::string text;

 protected:
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    text.push_back(static_cast<char>(c));
    return c;
  }
};

TEST(PacketTrace, ToolkitStreamWritesTheSameTextAsTheStandardOne) {
  std::vector<unsigned char> bytes(128, 0);
  ReplyPacket packet(reinterpret_cast<RawPacket*>(bytes.data()), 128);
  packet.Init(7, -3);
  ReplySegment segment = packet.AddSegment(false);
  segment.addRowsAffectedPart(0x41424344);

  std::ostringstream standard;
  standard << packet;
  CollectingBuf buf;
  VizOstream os(&buf);
  os << packet;
  EXPECT_EQ(standard.str(), buf.text);
  EXPECT_NE(std::string::npos, buf.text.find("|DCBA"));
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
