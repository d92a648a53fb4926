#include "api/Communication/Protocol/PacketTrace.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "api/Communication/Protocol/Packet.hpp"
#include "testsupport/CollectingStreambuf.hpp"
#include "viz/base/ostream.hpp"

namespace Communication {
namespace Protocol {
namespace {

using CollectingBuf = testsupport::CollectingStreambuf;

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
