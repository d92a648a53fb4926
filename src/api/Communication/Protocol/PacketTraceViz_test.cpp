/*
 * Traces a reply and a marked request to a VizOstream over a collecting buffer and checks the
 * collected text, for the reply against what a standard stream gets from the same packet.
 */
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
  // The value lies in the buffer low byte first, as 44 43 42 41, so the text column of the dump
  // reads DCBA.
  segment.addRowsAffectedPart(0x41424344);

  std::ostringstream standard;
  standard << packet;
  CollectingBuf buf;
  VizOstream os(&buf);
  os << packet;
  EXPECT_EQ(standard.str(), buf.text);
  EXPECT_NE(std::string::npos, buf.text.find("|DCBA"));
}

// The mark of a request whose values are secret holds on the toolkit stream.
TEST(PacketTrace, ToolkitStreamMasksTheValuesOfAMarkedRequest) {
  std::vector<unsigned char> bytes(128, 0);
  RequestPacket packet(reinterpret_cast<RawPacket*>(bytes.data()));
  packet.reset(128);
  RequestSegment segment = packet.addSegment(MessageType_Execute);
  Part parameters = segment.AddPart(PartKind_Parameters);
  ASSERT_EQ(PI_OK, parameters.AddArgument("Hidden42", 8));
  segment.ClosePart(parameters);

  CollectingBuf buf;
  VizOstream os(&buf);
  os << SecretValuesRequest{packet, true};
  EXPECT_NE(std::string::npos, buf.text.find("        DATA:\n          ***\n</REQUEST>\n")) << buf.text;
  EXPECT_EQ(std::string::npos, buf.text.find("Hidden")) << buf.text;
  // 48 69 is "Hi" in hex: the value could show in the hex column as well as in the text column, so
  // both are searched.
  EXPECT_EQ(std::string::npos, buf.text.find("48 69")) << buf.text;
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
