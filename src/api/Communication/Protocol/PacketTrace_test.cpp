/*
 * Builds packets and single parts in byte buffers, traces them to a string stream and compares the
 * text with what is expected. Packet, segment and part objects are views into the buffer, so
 * several tests build a request first and then patch header bytes in place. The patch offsets add
 * up from 32 for the packet header, 24 for the segment header and the byte within the header that
 * follows. The later tests check what is masked: authentication fields, password literals and the
 * values sent along with them.
 */
#include "api/Communication/Protocol/PacketTrace.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"

namespace Communication {
namespace Protocol {
namespace {

using testing::Bytes;

// Fills up the fixed columns of a dump line: 47 characters of hex for 16 bytes, then 16 of text.
// Eight bytes take 24 hex characters, which leaves 23 spaces, and 8 more in the text column.
std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// A request with one EXECUTE segment: a statement-id part (ids bytes 1..8)
// and a command part "AB", built in a 128-byte buffer.
struct TwoPartRequest {
  TwoPartRequest() : bytes(128, 0), packet(reinterpret_cast<RawPacket*>(bytes.data())) {
    packet.reset(128);
    segment = packet.addSegment(MessageType_Execute);
    const unsigned char id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    segment.AddStatementIDPart(id);
    CommandPart command(segment.AddPart(PartKind_Command));
    command.addCommand("AB", 2);
    // Closing the part brings the lengths up to date, with data padded to 8 bytes: 24 for the
    // segment header, 16 + 8 for the id part and 16 + 8 for the 2-byte command make the 72 in the
    // trace.
    segment.ClosePart(command);
  }
  // Stands before packet because members are initialised in declaration order and packet takes the
  // address of these bytes.
  Bytes bytes;
  RequestPacket packet;
  RequestSegment segment;
};

TEST(PacketTrace, RequestWithOneSegmentOfTwoParts) {
  TwoPartRequest r;
  std::ostringstream os;
  os << r.packet;
  const std::string expected =
      "<REQUEST>\n"
      "  SESSION ID: 0 PACKET COUNT: 0\n"
      "  VARPART LENGTH: 72 VARPART SIZE: 96\n"
      "  NO OF SEGMENTS: 1\n"
      "    SEGMENT 1 OF 1 MESSAGE TYPE: EXECUTE\n"
      "      LENGTH: 72 OFFSET: 0\n"
      "      NO OF PARTS: 2 NUMBER: 1\n"
      "      KIND: CMD AUTCOMMIT: 0\n"
      "      OPTIONS: ()\n"
      "      PART 1 STATEMENTID\n"
      "        LENGTH: 8 SIZE: 56\n"
      "        ARGUMENTS: 1\n"
      "        ATTRIBUTES: ()\n"
      "        DATA:\n"
      "      0|01 02 03 04 05 06 07 08 " + spaces(23) + "|........" + spaces(8) + "|" + spaces(7) + "\n"
      "      PART 2 COMMAND\n"
      "        LENGTH: 2 SIZE: 32\n"
      "        ARGUMENTS: 1\n"
      "        ATTRIBUTES: ()\n"
      "        DATA:\n"
      "      0|41 42 " + spaces(41) + "|AB" + spaces(14) + "|" + spaces(7) + "\n"
      "</REQUEST>\n";
  EXPECT_EQ(expected, os.str());
}

TEST(PacketTrace, RequestSegmentOptionsAndUnknownMessageType) {
  TwoPartRequest r;
  // Bytes 8 to 15 of the segment header are the part count (two bytes), the segment number (two),
  // the kind, the message type, the commit flag and the options. The segment view reads them from
  // the buffer, so the patches show in the trace.
  r.bytes[32 + 13] = 82;    // MessageType_DBConnectInfo has no label
  r.bytes[32 + 14] = 1;     // commit immediately
  r.bytes[32 + 15] = 0x2A;  // bits 1, 3, 5: bit 1 has no label
  r.bytes[32 + 10] = 2;     // segment number 2 printed as the first segment
  std::ostringstream os;
  trace_segment(os, r.segment, 1, 1, false);
  const std::string text = os.str();
  EXPECT_NE(std::string::npos, text.find("    SEGMENT 1 OF 1 MESSAGE TYPE: INVALID(82)\n"));
  EXPECT_NE(std::string::npos, text.find("      NO OF PARTS: 2 NUMBER: 2(!)\n"));
  EXPECT_NE(std::string::npos, text.find("      KIND: CMD AUTCOMMIT: 1\n"));
  EXPECT_NE(std::string::npos, text.find("      OPTIONS: (SCROLLABLE_CURSOR|HOLD_OVER_COMMIT)\n"));
}

TEST(PacketTrace, PartLabelsForUnknownKindsAndAttributeSets) {
  struct Case {
    std::uint8_t kind;
    std::uint8_t attributes;
    const char* firstLine;
    const char* attributesLine;
  };
  // 0x18 and 0x05 set two labelled bits each, and 0xE0 sets bits 5 to 7, which have no label and
  // leave the brackets empty. An unknown kind is printed by its number.
  const Case cases[] = {
      {67, 0x18, "      PART 3 INVALID(67)\n", "        ATTRIBUTES: (RESULTSET_CLOSED|ROW_NOT_FOUND)\n"},
      {5, 0x05, "      PART 3 RESULTSET\n", "        ATTRIBUTES: (FIRST_PACKET|LAST_PACKET)\n"},
      {5, 0xE0, "      PART 3 RESULTSET\n", "        ATTRIBUTES: ()\n"},
      {14, 0x02, "      PART 3 INVALID(14)\n", "        ATTRIBUTES: (NEXT_PACKET)\n"},
  };
  for (const Case& c : cases) {
    testing::PartBuffer b(0, static_cast<PartKindEnum>(c.kind));
    Part part(b.raw());
    // The attributes are the second byte of the part header. Writing them after part was made
    // works because part reads the buffer when it is traced.
    reinterpret_cast<unsigned char*>(b.raw())[1] = c.attributes;
    std::ostringstream os;
    trace_part(os, 3, part, false);
    // An empty part prints its DATA line and no dump.
    EXPECT_EQ(std::string(c.firstLine) + "        LENGTH: 0 SIZE: 0\n        ARGUMENTS: 0\n" + c.attributesLine +
                  "        DATA:\n",
              os.str());
  }
}

TEST(PacketTrace, BigArgumentCountAndItabChunks) {
  // 40000 is above 32767, the limit of a signed two-byte count, and must still be printed as it
  // is. The part has four data bytes, but for this kind a note takes the place of the dump.
  testing::PartBuffer b(PartKind_Itab_ResultChunk, 40000, Bytes(4, 0));
  std::ostringstream os;
  trace_part(os, 1, Part(b.raw()), false);
  EXPECT_EQ(
      "      PART 1 ITAB RESULT CHUNK\n"
      "        LENGTH: 4 SIZE: 4\n"
      "        ARGUMENTS: 40000\n"
      "        ATTRIBUTES: ()\n"
      "        DATA:\n"
      "        skip tracing of compressed itab result chunk\n",
      os.str());
}

TEST(PacketTrace, DumpOf17BytesTakesTwoLines) {
  Bytes bytes;
  for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<std::uint8_t>('a' + i));
  bytes.push_back(0x80);  // negative as a signed char: printed as '.'
  std::ostringstream os;
  // The last member indents each line by two spaces. Offsets are in hex, so the second line, which
  // starts at byte 16, is labelled 10.
  os << _tracebuffer{bytes.data(), bytes.size(), 2};
  const std::string expected =
      "  " "      0|61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70|abcdefghijklmnop|" + spaces(7) + "\n"
      "  " "     10|80 " + spaces(44) + "|." + spaces(15) + "|" + spaces(7) + "\n";
  EXPECT_EQ(expected, os.str());
}

TEST(PacketTrace, ReplySegmentOfAnotherKindPrintsOneLine) {
  Bytes bytes(128, 0);
  ReplyPacket packet(reinterpret_cast<RawPacket*>(bytes.data()), 128);
  packet.Init(7, 3);
  ReplySegment segment = packet.AddSegment(false);
  segment.SetFunctionCode(FunctionCode_Select);
  segment.addRowsAffectedPart(1);
  {
    std::ostringstream os;
    trace_segment(os, segment, 1, 1, false);
    EXPECT_EQ(
        "    SEGMENT 1\n"
        "      LENGTH: 48 OFFSET: 0\n"
        "      NO OF PARTS: 1 NUMBER: 1\n"
        "      KIND: RETURN\n"
        "      FUNCTION CODE: 5\n"
        "      PART 1 ROWSAFFECTED\n"
        "        LENGTH: 4 SIZE: 56\n"
        "        ARGUMENTS: 1\n"
        "        ATTRIBUTES: ()\n"
        "        DATA:\n"
        "      0|01 00 00 00 " + spaces(35) + "|...." + spaces(12) + "|" + spaces(7) + "\n",
        os.str());
  }
  // Byte 12 of the segment header is its kind. With this kind the trace ends the segment after
  // naming it: no lengths and no part are printed, though the part is still in the buffer.
  bytes[32 + 12] = sp1sk_proccall;
  std::ostringstream os;
  os << packet;
  EXPECT_EQ(
      "<REPLY>\n"
      "  SESSION ID: 7 PACKET COUNT: 3\n"
      "  VARPART LENGTH: 48 VARPART SIZE: 96\n"
      "  NO OF SEGMENTS: 1\n"
      "    SEGMENT 1      KIND: PROCCALL\n"
      "</REPLY>\n",
      os.str());
}

TEST(PacketTrace, InvalidPacket) {
  std::ostringstream os;
  os << RequestPacket() << ReplyPacket();
  EXPECT_EQ("<REQUEST>\n  ***INVALID***\n</REQUEST>\n<REPLY>\n  ***INVALID***\n</REPLY>\n", os.str());
}

TEST(PacketTrace, UnreachableSegmentsAndPartsEndTheirLevel) {
  {
    TwoPartRequest r;
    r.bytes[20] = 2;  // two segments announced, one present
    std::ostringstream os;
    os << r.packet;
    const std::string text = os.str();
    EXPECT_NE(std::string::npos, text.find("      PART 2 COMMAND\n"));
    // 27 is the length of this line, so it must be the last one: a segment that cannot be reached
    // ends the trace without the closing tag.
    EXPECT_EQ("    SEGMENT 2 OF 2 INVALID\n", text.substr(text.size() - 27));
  }
  {
    TwoPartRequest r;
    r.bytes[32 + 8] = 3;  // three parts announced, two present
    std::ostringstream os;
    os << r.packet;
    const std::string text = os.str();
    // An unreachable part ends only the list of its segment, so the closing tag still follows.
    EXPECT_NE(std::string::npos, text.find("        PART ***INVALID ***\n</REQUEST>\n"));
  }
  {
    // A first part claiming 0xFFFF0000 bytes: the dump stops at the var-part end.
    TwoPartRequest r;
    // The length field is bytes 8 to 11 of the part header, low byte first, so these two are its
    // high half. The dump is held to what the segment has left, 72 - 24 - 16 = 32 bytes.
    r.bytes[32 + 24 + 10] = 0xFF;
    r.bytes[32 + 24 + 11] = 0xFF;
    std::ostringstream os;
    os << r.packet;
    const std::string text = os.str();
    EXPECT_NE(std::string::npos, text.find("     10|"));  // 32 bytes up to the segment end: 2 lines
    EXPECT_EQ(std::string::npos, text.find("     20|"));
    EXPECT_EQ(std::string::npos, text.find("PART 2"));  // the next part lies beyond the segment
  }
}

TEST(PacketTrace, ByteSwappedHeadersAreReadReversed) {
  Bytes bytes(64, 0);
  // Each multi-byte field in these two headers is stored high byte first, and the packet is told
  // so at construction. Read the other way round, the length 24 would be 0x18000000.
  const Bytes header = {
      0, 0, 0, 0, 0, 0, 0x01, 0x02,  // session id 0x102
      0xFF, 0xFF, 0xFF, 0xFE,        // packet count -2
      0x00, 0x00, 0x00, 0x18,        // var-part length 24
      0x00, 0x00, 0x00, 0x20,        // var-part size 32
      0x00, 0x01,                    // one segment
  };
  std::copy(header.begin(), header.end(), bytes.begin());
  const Bytes segment = {
      0x00, 0x00, 0x00, 0x18,  // length 24
      0x00, 0x00, 0x00, 0x00,  // offset 0
      0x00, 0x00,              // no parts
      0x00, 0x01,              // number 1
      0x01, 0x03,              // CMD, PREPARE
  };
  std::copy(segment.begin(), segment.end(), bytes.begin() + 32);
  RequestPacket packet(reinterpret_cast<RawPacket*>(bytes.data()), Endianness_BigEndian);
  std::ostringstream os;
  // Numbers follow the base set on the stream: 24 is printed as 18, 32 as 20 and the packet count
  // -2 as fffffffe.
  os << std::hex << packet;
  EXPECT_EQ(
      "<REQUEST>\n"
      "  SESSION ID: 102 PACKET COUNT: fffffffe\n"
      "  VARPART LENGTH: 18 VARPART SIZE: 20\n"
      "  NO OF SEGMENTS: 1\n"
      "    SEGMENT 1 OF 1 MESSAGE TYPE: PREPARE\n"
      "      LENGTH: 18 OFFSET: 0\n"
      "      NO OF PARTS: 0 NUMBER: 1\n"
      "      KIND: CMD AUTCOMMIT: 0\n"
      "      OPTIONS: ()\n"
      "</REQUEST>\n",
      os.str());
}

// The authentication part's fields are listed with the mask in place of
// their bytes, whatever length prefix a field has; a list that does not
// parse is masked whole. No byte of the exchange reaches the text.
TEST(PacketTrace, AuthenticationPartShowsItsFieldsMasked) {
  const auto secret = [](std::size_t n) { return Bytes(n, 0xC7); };
  const auto join = [](std::initializer_list<Bytes> pieces) {
    Bytes all;
    for (const Bytes& p : pieces) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::string fields3 =
      "        FIELDS: 3\n"
      "          FIELD 1: ***\n"
      "          FIELD 2: ***\n"
      "          FIELD 3: ***\n";
  const std::string whole = "          ***\n";
  struct Case {
    const char* name;
    Bytes data;
    std::string body;
  };
  // The data is a two-byte field count, low byte first, then fields that each follow their length.
  // In the long row, 00 01 after 0xF6 is 256 and 01 02 after 0xFF is 258. The rows masked whole
  // fail by little: three fields announced and two present, a length of 40 with 39 bytes left, one
  // byte too many, two of four length bytes, one of two count bytes.
  const Case cases[] = {
      // user "AB", method "SC", a 64-byte challenge behind a one-byte length
      {"one-byte lengths", join({{3, 0, 2, 'A', 'B', 2, 'S', 'C', 64}, secret(64)}), fields3},
      // the prefixes 0xF6 (two bytes, little endian), 0xFF (two bytes, big
      // endian) and 0xF7 (four bytes, little endian)
      {"long lengths",
       join({{3, 0, 0xF6, 0x00, 0x01}, secret(256), {0xFF, 0x01, 0x02}, secret(258), {0xF7, 3, 0, 0, 0}, secret(3)}),
       fields3},
      {"no fields", {0, 0}, "        FIELDS: 0\n"},
      {"count beyond the fields", join({{3, 0, 2, 'A', 'B', 32}, secret(32)}), whole},
      {"field beyond the data", join({{1, 0, 40}, secret(39)}), whole},
      {"bytes after the fields", join({{1, 0, 4}, secret(5)}), whole},
      {"prefix cut short", {1, 0, 0xF7, 1, 0}, whole},
      {"half a count", {1}, whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::PartBuffer b(PartKind_Authentication, 1, c.data);
    std::ostringstream os;
    trace_part(os, 1, Part(b.raw()), false);
    EXPECT_EQ("      PART 1 AUTHENTICATION\n"
              "        LENGTH: " + std::to_string(c.data.size()) + " SIZE: " + std::to_string(c.data.size()) +
                  "\n"
                  "        ARGUMENTS: 1\n"
                  "        ATTRIBUTES: ()\n"
                  "        DATA:\n" +
                  c.body,
              os.str());
  }
}

// Inside a packet the part is masked the same way, and the parts around it
// keep their dumps.
TEST(PacketTrace, AuthenticationPartInAPacketIsMasked) {
  Bytes bytes(256, 0);
  RequestPacket packet(reinterpret_cast<RawPacket*>(bytes.data()));
  packet.reset(256);
  RequestSegment segment = packet.addSegment(MessageType_Authenticate);
  Part auth = segment.AddPart(PartKind_Authentication);
  // Two fields, the first of 3 bytes and the second of 4: 2 + 1 + 3 + 1 + 4 gives the LENGTH of
  // 11.
  const unsigned char token[] = {2, 0, 3, 'S', 'I', 'R', 4, 0xC7, 0xC8, 0xC9, 0xCA};
  ASSERT_EQ(PI_OK, auth.AddArgument(token, sizeof token));
  segment.ClosePart(auth);
  CommandPart command(segment.AddPart(PartKind_Command));
  command.addCommand("AB", 2);
  segment.ClosePart(command);
  std::ostringstream os;
  os << packet;
  const std::string text = os.str();
  EXPECT_NE(std::string::npos,
            text.find("      PART 1 AUTHENTICATION\n"
                      "        LENGTH: 11 SIZE: ")) << text;
  EXPECT_NE(std::string::npos,
            text.find("        DATA:\n"
                      "        FIELDS: 2\n"
                      "          FIELD 1: ***\n"
                      "          FIELD 2: ***\n"
                      "      PART 2 COMMAND\n")) << text;
  EXPECT_NE(std::string::npos, text.find("      0|41 42 ")) << text;
  // The bytes are looked for in hex and as text, and 03 53 would show a length prefix followed by
  // the first byte of its field.
  for (const char* secret : {"C7", "SIR", "53 49 52", "03 53"}) EXPECT_EQ(std::string::npos, text.find(secret)) << text;
}

// A request of `sql` (empty: no Command part) with a statement id, a
// Parameters part holding `value` and a WriteLOB part holding it again.
struct ValuesRequest {
  ValuesRequest(const std::string& sql, const std::string& value)
      : bytes(512, 0), packet(reinterpret_cast<RawPacket*>(bytes.data())) {
    packet.reset(512);
    RequestSegment segment = packet.addSegment(MessageType_Execute);
    const unsigned char id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    segment.AddStatementIDPart(id);
    // Without a command the value parts become parts 2 and 3 instead of 3 and 4, and no text is
    // left to tell the trace that the values are secret.
    if (!sql.empty()) {
      CommandPart command(segment.AddPart(PartKind_Command));
      command.addCommand(sql.data(), static_cast<int>(sql.size()));
      segment.ClosePart(command);
    }
    for (PartKindEnum kind : {PartKind_Parameters, PartKind_WriteLOBRequest}) {
      Part part = segment.AddPart(kind);
      part.AddArgument(value.data(), static_cast<int>(value.size()));
      segment.ClosePart(part);
    }
  }
  Bytes bytes;
  RequestPacket packet;
};

// A text that names a password is dumped with its literal masked, and the
// values in the same segment are masked whole; the statement id stays.
TEST(PacketTrace, CommandNamingAPasswordMasksItsLiteralAndTheValues) {
  ValuesRequest r("ALTER USER U PASSWORD Secret1", "Hidden42");
  std::ostringstream os;
  os << r.packet;
  const std::string text = os.str();
  // LENGTH stays 29, the length of the text sent, while the dump shows 25 bytes: 22 up to the
  // literal and three stars.
  EXPECT_NE(std::string::npos,
            text.find("      PART 2 COMMAND\n"
                      "        LENGTH: 29 SIZE: ")) << text;
  EXPECT_NE(std::string::npos,
            text.find("        DATA:\n"
                      "      0|41 4C 54 45 52 20 55 53 45 52 20 55 20 50 41 53|ALTER USER U PAS|" + spaces(7) + "\n"
                      "     10|53 57 4F 52 44 20 2A 2A 2A " + spaces(20) + "|SWORD ***" + spaces(7) + "|" +
                      spaces(7) + "\n"
                      "      PART 3 PARAMETERS\n")) << text;
  EXPECT_NE(std::string::npos, text.find("      PART 3 PARAMETERS\n        LENGTH: 8 SIZE: ")) << text;
  EXPECT_NE(std::string::npos, text.find("        DATA:\n          ***\n      PART 4 WRITELOB REQUEST\n")) << text;
  EXPECT_NE(std::string::npos, text.find("        DATA:\n          ***\n</REQUEST>\n")) << text;
  EXPECT_NE(std::string::npos, text.find("      0|01 02 03 04 05 06 07 08 ")) << text;
  // Beside the full values, their first letters are searched in hex and as text, so a value that
  // is masked only in part is found too.
  for (const char* secret : {"Secret1", "Hidden42", "53 65 63", "48 69 64", "Secre", "Hidde"})
    EXPECT_EQ(std::string::npos, text.find(secret)) << text;
}

// Without a password in the request, the values are dumped; a request the
// statement marked as secret masks them though it carries no text.
TEST(PacketTrace, ValuesAreMaskedWhenTheTextOrTheMarkSaysSo) {
  struct Case {
    const char* sql;
    bool marked;
    bool masked;
  };
  // An unmarked request is masked as soon as its text names a password, in a column name such as
  // USER_PASSWORD and in lower case as well. The mark alone is enough when there is no text.
  const Case cases[] = {
      {"", false, false},
      {"INSERT INTO T VALUES (?)", false, false},
      {"", true, true},
      {"INSERT INTO T (NAME, USER_PASSWORD) VALUES ('U', ?)", false, true},
      {"insert into t (password) values (?)", false, true},
  };
  for (const Case& c : cases) {
    ValuesRequest r(c.sql, "Hidden42");
    std::ostringstream os;
    os << SecretValuesRequest{r.packet, c.marked};
    const std::string text = os.str();
    // The hex is Hidden42. The check after this one looks at the last part, the WriteLOB one,
    // which stands directly before the closing tag.
    EXPECT_EQ(!c.masked, text.find("48 69 64 64 65 6E 34 32") != std::string::npos) << c.sql << "\n" << text;
    EXPECT_EQ(c.masked, text.find("        DATA:\n          ***\n</REQUEST>\n") != std::string::npos)
        << c.sql << "\n" << text;
    EXPECT_NE(std::string::npos, text.find("      0|01 02 03 04 05 06 07 08 ")) << text;
  }
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
