/*
 * Checks the option parts, and the topology and client info parts, against literal little-endian
 * bytes. Writer tests give a PartBuffer a limited room, call the writer and compare the bytes,
 * often with the argument count or length, since these must agree even after a failed write.
 * Reader tests start from ready-made bytes and a declared count, which may be wrong on purpose,
 * and look at the values and at how a walk ends. Two tests go through a RequestPacket to show that
 * options written or changed by the packet code read back through the same part classes.
 */
#include "api/Communication/Protocol/OptionParts.hpp"

#include <gtest/gtest.h>

#include <string>

#include "api/Communication/Protocol/ClientInfoPart.hpp"
#include "api/Communication/Protocol/MultiLineOptionsPart.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"

namespace Communication {
namespace Protocol {
namespace {

using testing::Bytes;
using testing::PartBuffer;

// Takes the length explicitly because texts inside a part have no terminator.
std::string text(const void* p, unsigned length) { return std::string(static_cast<const char*>(p), length); }

// Calls a reader that sets a length and returns the bytes, then builds the
// text (the length must be read after the call).
template <class Reader>
std::string readText(Reader reader) {
  unsigned length = 0;
  // Kept as a statement of its own: in a single call such as text(reader(length), length) the
  // order in which the arguments are evaluated is not fixed, and the old length could be passed.
  const void* p = reader(length);
  // A null result gets its own marker so that a missing text cannot be mistaken for an empty one.
  return p ? text(p, length) : "<null>";
}

// The 64 bytes of room are more than the 36 needed, so this covers the single-pass path. The
// numbers are little-endian: 30015 is 0x753F and is stored as 3F 75 00 00.
TEST(SessionContextPart, AddPrimarySessionInfoWritesSixCountedOptions) {
  PartBuffer b(64, PartKind_SessionContext);
  SessionContextPart part(b.raw());
  ASSERT_EQ(PI_OK, part.addPrimarySessionInfo(7, "h1", 2, 30015, 9, "h2", 2, 30041));
  const Bytes expected = {
      0x01, 0x03, 0x07, 0x00, 0x00, 0x00,  // PrimaryConnectionID, INT, 7
      0x02, 0x1D, 0x02, 0x00, 'h', '1',    // PrimaryHostName, STRING, "h1"
      0x03, 0x03, 0x3F, 0x75, 0x00, 0x00,  // PrimaryHostPortNumber, INT, 30015
      0x04, 0x03, 0x09, 0x00, 0x00, 0x00,  // AnchorConnectionID, INT, 9
      0x05, 0x1D, 0x02, 0x00, 'h', '2',    // AnchorHostName, STRING, "h2"
      0x06, 0x03, 0x59, 0x75, 0x00, 0x00,  // AnchorHostPortNumber, INT, 30041
  };
  EXPECT_EQ(expected, b.data());
  EXPECT_EQ(6, part.getArgumentCount());
}

// The six options need 36 bytes, so the writer goes one by one. The first two take 6 + 6 = 12 of
// the 14 bytes, and the 2 left cannot hold the third.
TEST(SessionContextPart, StopsAtTheFirstOptionThatDoesNotFit) {
  PartBuffer b(14, PartKind_SessionContext);
  SessionContextPart part(b.raw());
  EXPECT_EQ(PI_BUFFER_FULL, part.addPrimarySessionInfo(7, "h1", 2, 30015, 9, "h2", 2, 30041));
  EXPECT_EQ(2, part.getArgumentCount());
  EXPECT_EQ(12u, part.getLength());
}

// The six options take 32 bytes and the two host names: a part of exactly
// that room takes them all, one byte less stops before the anchor's port,
// and options already in the part stay in front and are counted on.
TEST(SessionContextPart, FillsTheRoomItIsGivenExactly) {
  const Bytes all = {
      0x01, 0x03, 0x07, 0x00, 0x00, 0x00,  // PrimaryConnectionID, INT, 7
      0x02, 0x1D, 0x02, 0x00, 'h', '1',    // PrimaryHostName, STRING, "h1"
      0x03, 0x03, 0x3F, 0x75, 0x00, 0x00,  // PrimaryHostPortNumber, INT, 30015
      0x04, 0x03, 0x09, 0x00, 0x00, 0x00,  // AnchorConnectionID, INT, 9
      0x05, 0x1D, 0x00, 0x00,              // AnchorHostName, STRING, empty
      0x06, 0x03, 0x59, 0x75, 0x00, 0x00,  // AnchorHostPortNumber, INT, 30041
  };
  // Drops the last option, a 6-byte INT, which leaves 28 bytes. With 33 bytes of room only 5
  // remain at that point, one too few.
  const Bytes five(all.begin(), all.end() - 6);
  const Bytes before = {0x01, 0x03, 0x01, 0x00, 0x00, 0x00};  // an option written earlier
  Bytes afterOne = before;
  afterOne.insert(afterOne.end(), all.begin(), all.end());
  // The data member refers to the vectors above, so they must stay alive and unchanged while the
  // cases run. The room of 40 is the 6 bytes of the earlier option plus the 34 of the full set.
  struct Case {
    unsigned room;
    bool earlier;
    PI_Retcode rc;
    const Bytes& data;
    int count;
  } cases[] = {
      {34, false, PI_OK, all, 6},
      {33, false, PI_BUFFER_FULL, five, 5},
      {40, true, PI_OK, afterOne, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    PartBuffer b(c.room, PartKind_SessionContext);
    SessionContextPart part(b.raw());
    if (c.earlier) {
      ASSERT_EQ(PI_OK, part.addIntOption(SessionContext_PrimaryConnectionID, 1));
      // addIntOption by itself does not count the option, unlike the writers of the part classes,
      // so the test has to do it.
      part.incrementArgumentCount();
    }
    // A null anchor name with length 0 is valid and becomes an empty STRING option of 4 bytes.
    EXPECT_EQ(c.rc, part.addPrimarySessionInfo(7, "h1", 2, 30015, 9, nullptr, 0, 30041));
    EXPECT_EQ(c.data, b.data());
    EXPECT_EQ(c.count, part.getArgumentCount());
  }
}

// 0x8000 is 32768, one more than a signed 16-bit length can hold. The room of 40000 bytes would be
// enough for the name, so the refusal comes from the length alone. The connection ID written
// before it stays, with its 6 bytes and a count of 1.
TEST(SessionContextPart, RefusesAHostNameTooLongForItsLengthField) {
  PartBuffer b(40000, PartKind_SessionContext);
  SessionContextPart part(b.raw());
  const std::string longName(0x8000, 'h');
  EXPECT_EQ(PI_NOT_OK, part.addPrimarySessionInfo(7, longName.c_str(), 0x8000, 30015, 9, "h2", 2, 30041));
  EXPECT_EQ(1, part.getArgumentCount());
  EXPECT_EQ(6u, part.getLength());
}

// The lengths come from the texts themselves: "1.0" gives 03 00 and three characters, with no zero
// byte after them.
TEST(ClientContextPart, WritesTheThreeTextsWithoutTerminators) {
  PartBuffer b(64, PartKind_ClientContext);
  ClientContextPart part(b.raw());
  ASSERT_EQ(PI_OK, part.addClientContext("1.0", "C", "py"));
  const Bytes expected = {
      0x01, 0x1D, 0x03, 0x00, '1', '.', '0',  // ClientVersion
      0x02, 0x1D, 0x01, 0x00, 'C',            // ClientType
      0x03, 0x1D, 0x02, 0x00, 'p', 'y',       // ClientApplicationProgramm
  };
  EXPECT_EQ(expected, b.data());
  EXPECT_EQ(3, part.getArgumentCount());
}

// Two kinds of false are covered: WriteTransactionStarted is present with value 0, while
// RolledBack and two others are absent. The options differ in size, 3 bytes for a BOOLEAN and 6
// for an INT, so a lookup has to step by type.
TEST(TransactionFlagPart, ReadsEachFlagByItsKey) {
  const Bytes data = {
      0x01, 0x1C, 0x01,                    // Committed, true
      0x02, 0x03, 0x03, 0x00, 0x00, 0x00,  // NewIsolationLevel, INT, 3
      0x04, 0x1C, 0x00,                    // WriteTransactionStarted, false
      0x06, 0x1C, 0x01,                    // SessionClosingTransactionErrror, true
  };
  PartBuffer b(PartKind_TransactionFlags, 4, data);
  TransactionFlagPart part(b.raw());
  EXPECT_FALSE(part.isRolledBack());
  EXPECT_TRUE(part.isCommitted());
  EXPECT_EQ(3, part.getNewIsolationLevel());
  EXPECT_FALSE(part.getDDLAutoCommit());
  EXPECT_FALSE(part.isWriteTransactionStarted());
  EXPECT_FALSE(part.isNoWriteTransactionStarted());
  EXPECT_TRUE(part.isSessionClosingTransactionErrror());
}

// The data ends after the key and type bytes. The value byte at offset 2 would lie outside it, so
// the reader must report false instead of reading on.
TEST(TransactionFlagPart, AFlagWhoseValueByteIsMissingIsFalse) {
  PartBuffer b(PartKind_TransactionFlags, 1, {0x00, 0x1C});  // RolledBack, BOOLEAN, value cut off
  EXPECT_FALSE(TransactionFlagPart(b.raw()).isRolledBack());
}

// Covers a value with a length prefix, a fixed 8-byte value and a text in one part. The time bytes
// 10 27 are 0x2710, which is 10000.
TEST(StatementContextPart, ReadsSequenceInfoTimeAndSchema) {
  const Bytes data = {
      0x01, 0x21, 0x03, 0x00, 0xA1, 0xA2, 0xA3,                    // StatementSequenceInfo, BSTRING
      0x02, 0x04, 0x10, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // ServerProcessingTime, BIGINT, 10000
      0x03, 0x1D, 0x03, 0x00, 'S', 'Y', 'S',                       // SchemaName, STRING
  };
  PartBuffer b(PartKind_StatementContext, 3, data);
  StatementContextPart part(b.raw());
  unsigned length = 0;
  const unsigned char* info = part.getStatementSequenceInfo(length);
  ASSERT_NE(nullptr, info);
  // Uses length in a later statement than the call that sets it.
  EXPECT_EQ(Bytes({0xA1, 0xA2, 0xA3}), Bytes(info, info + length));
  EXPECT_EQ(10000, part.getServerProcessingTime());
  EXPECT_EQ("SYS", readText([&](unsigned& n) { return part.getSchemaName(n); }));
}

// -1 fills all 8 value bytes with 0xFF, so the two options take 20 bytes. Reading back
// ReceiveTime, the second one, shows that the lookup gets past SendTime.
TEST(ProfilePart, WritesBothTimesAsMinusOne) {
  PartBuffer b(32, PartKind_Profile);
  ProfilePart part(b.raw());
  ASSERT_EQ(PI_OK, part.addProfileElements());
  const Bytes expected = {
      0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // SendTime, BIGINT, -1
      0x01, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // ReceiveTime, BIGINT, -1
  };
  EXPECT_EQ(expected, b.data());
  long value = 0;
  ASSERT_EQ(PI_OK, part.getProfileElement(ProfileElement_ReceiveTime, value));
  EXPECT_EQ(-1, value);
}

// The placeholders are written through the part and later replaced through the packet. The same
// part object then sees the new values, because it reads from the packet's buffer and holds no
// copy of them.
TEST(ProfilePart, TheRequestPacketOverwritesBothTimesInPlace) {
  // This vector is the packet's memory and must outlive the packet, segment and part that work on
  // it.
  Bytes bytes(128, 0);
  RequestPacket packet(reinterpret_cast<RawPacket*>(bytes.data()));
  packet.reset(128);
  RequestSegment segment = packet.addSegment(MessageType_Execute);
  ProfilePart part(segment.AddPart(PartKind_Profile));
  ASSERT_EQ(PI_OK, part.addProfileElements());
  ASSERT_EQ(PI_OK, segment.ClosePart(part));
  ASSERT_EQ(0, packet.storeProfile(1234, 5678));
  long send = 0;
  long receive = 0;
  ASSERT_EQ(PI_OK, part.getProfileElement(ProfileElement_SendTime, send));
  ASSERT_EQ(PI_OK, part.getProfileElement(ProfileElement_ReceiveTime, receive));
  EXPECT_EQ(1234, send);
  EXPECT_EQ(5678, receive);
}

TEST(FetchOptionsPart, ReadsThePosition) {
  PartBuffer b(PartKind_FetchOptions, 1, {0x01, 0x04, 0x05, 0, 0, 0, 0, 0, 0, 0});  // ResultSetPosition 5
  long position = 0;
  EXPECT_EQ(PI_OK, FetchOptionsPart(b.raw()).getFetchPosition(position));
  EXPECT_EQ(5, position);
  // The segment's own fetch-offset writer produces the same option.
  Bytes bytes(96, 0);
  RequestPacket packet(reinterpret_cast<RawPacket*>(bytes.data()));
  packet.reset(96);
  RequestSegment segment = packet.addSegment(MessageType_FetchAbsolute);
  // A negative offset shows that the sign survives the 8-byte value.
  ASSERT_EQ(PI_OK, segment.addFetchOffset(-77));
  ASSERT_EQ(PI_OK, FetchOptionsPart(segment.FindPart(PartKind_FetchOptions)).getFetchPosition(position));
  EXPECT_EQ(-77, position);
  // With no option in the part the reader has to report PI_NO_DATA_FOUND; a position of 0 would
  // look like a real one.
  PartBuffer empty(PartKind_FetchOptions, 0, {});
  EXPECT_EQ(PI_NO_DATA_FOUND, FetchOptionsPart(empty.raw()).getFetchPosition(position));
}

// The order of the bytes is part of the check: the line number comes first, then the source. The
// text takes 4 + 4 bytes, which makes 14 in all.
TEST(CommandInfoPart, WritesLineThenSourceAndReadsThemBack) {
  PartBuffer b(32, PartKind_CommandInfo);
  CommandInfoPart part(b.raw());
  ASSERT_EQ(PI_OK, part.addCommandInfo("m.py", 4, 12));
  const Bytes expected = {
      0x01, 0x03, 0x0C, 0x00, 0x00, 0x00,         // LineNumber, INT, 12
      0x02, 0x1D, 0x04, 0x00, 'm', '.', 'p', 'y',  // SourceModul, STRING
  };
  EXPECT_EQ(expected, b.data());
  const unsigned char* source = nullptr;
  unsigned length = 0;
  int line = 0;
  ASSERT_EQ(PI_OK, part.getCommandInfo(source, length, line));
  EXPECT_EQ("m.py", text(source, length));
  EXPECT_EQ(12, line);
}

TEST(DBConnectInfoPart, WritesTheDatabaseNameAndRefusesOverlongNames) {
  PartBuffer b(32, PartKind_DBConnectInfo);
  DBConnectInfoPart part(b.raw());
  // The pointer leads to a single character, so the length has to be refused before any text is
  // read. The expected bytes further down also show that this call left nothing in the part.
  EXPECT_EQ(PI_NOT_OK, part.addDatabaseName("x", 0x80000000ul));
  ASSERT_EQ(PI_OK, part.addDatabaseName("DB1", 3));
  ASSERT_EQ(PI_OK, part.addOnCorrectDatabase(true));
  const Bytes expected = {
      0x01, 0x1D, 0x03, 0x00, 'D', 'B', '1',  // DatabaseName, STRING
      0x04, 0x1C, 0x01,                       // OnCorrectDatabase, BOOLEAN, true
  };
  EXPECT_EQ(expected, b.data());
  EXPECT_EQ(2, part.getArgumentCount());
}

// A BOOLEAN option is 3 bytes long: key, type and one value byte.
TEST(LOBFlagPart, WritesImplicitStreaming) {
  PartBuffer b(8, PartKind_LOBFlags);
  LOBFlagPart part(b.raw());
  ASSERT_EQ(PI_OK, part.addImplicitStreaming(true));
  EXPECT_EQ(Bytes({0x00, 0x1C, 0x01}), b.data());  // ImplicitStreaming, BOOLEAN, true
  EXPECT_TRUE(part.getImplicitStreaming());
}

// ---- Topology ----

const Bytes kTopologyLine = {
    0x08, 0x00,                                                  // 8 options
    0x05, 0x03, 0x02, 0x00, 0x00, 0x00,                          // VolumeID, INT, 2
    0x01, 0x1D, 0x02, 0x00, 'h', 'a',                            // HostName, STRING, "ha"
    0x02, 0x03, 0x3F, 0x75, 0x00, 0x00,                          // HostPortNumber, INT, 30015
    0x03, 0x1D, 0x00, 0x00,                                      // TenantName, STRING, ""
    0x04, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F,  // LoadFactor, DOUBLE, 0.5
    0x06, 0x1C, 0x01,                                            // IsMaster, true
    0x07, 0x1C, 0x01,                                            // IsCurrentSession, true
    0x08, 0x03, 0x03, 0x00, 0x00, 0x00,                          // ServiceType, INT, SqlEngine
};

// The line takes 46 bytes, 2 for its option count and 44 for the eight options. The flag passed as
// false adds no option. The argument count is 1 because this part counts lines, not options.
TEST(TopologyInformationPart, AMasterThatIsTheCurrentSessionHasEightOptions) {
  PartBuffer b(128, PartKind_TopologyInformation);
  TopologyInformationPart part(b.raw());
  ASSERT_EQ(PI_OK, part.addHostInfo(2, "ha", 2, 30015, "", 0, 0.5, true, false, true, ServiceType_SqlEngine));
  EXPECT_EQ(kTopologyLine, b.data());
  EXPECT_EQ(1, part.getArgumentCount());
}

TEST(TopologyInformationPart, WalksLinesAndOptions) {
  Bytes data = kTopologyLine;
  const Bytes second = {
      0x01, 0x00,                          // 1 option
      0x05, 0x03, 0x04, 0x00, 0x00, 0x00,  // VolumeID, INT, 4
  };
  data.insert(data.end(), second.begin(), second.end());
  PartBuffer b(PartKind_TopologyInformation, 2, data);
  TopologyInformationPart part(b.raw());
  // A fresh part already stands on the first option of the first line, so values can be read
  // before any call to nextOption.
  ASSERT_TRUE(part.hasCurrentOption());
  EXPECT_EQ(TopologyInformation_VolumeID, part.getOptionName());
  EXPECT_EQ(2, part.getOptionIntValue());
  ASSERT_EQ(PI_OK, part.nextOption());
  EXPECT_EQ("ha", readText([&](unsigned& n) { return part.getOptionStringValue(n); }));
  // VolumeID and HostName have been visited by now; six more steps reach the eighth option.
  int options = 2;
  while (part.nextOption() == PI_OK) ++options;
  EXPECT_EQ(8, options);
  // The step that failed left the walk on the last option, whose name can still be read.
  EXPECT_EQ(TopologyInformation_ServiceType, part.getOptionName());
  ASSERT_EQ(PI_OK, part.nextLine());
  EXPECT_EQ(4, part.getOptionIntValue());
  EXPECT_EQ(PI_NO_DATA_FOUND, part.nextOption());
  // Once the declared lines are used up, nextLine fails as well.
  EXPECT_EQ(PI_NO_DATA_FOUND, part.nextLine());
  // nextLine from the start of line 1 skips the options not yet visited.
  part.rewind();
  ASSERT_EQ(PI_OK, part.nextLine());
  EXPECT_EQ(4, part.getOptionIntValue());
}

// Each tail follows one good line, and the part declares two lines. 0xFFFF is -1 as a signed
// 16-bit count, and 0x0009 claims nine options where one is present.
TEST(TopologyInformationPart, MalformedLinesEndTheWalk) {
  struct Case {
    const char* name;
    Bytes tail;
  };
  const Case cases[] = {
      {"second line count negative", {0xFF, 0xFF, 0x05, 0x03, 0x04, 0x00, 0x00, 0x00}},
      {"second line missing its tail", {0x01, 0x00}},
      {"second line count too large", {0x09, 0x00, 0x05, 0x03, 0x04, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = kTopologyLine;
    data.insert(data.end(), c.tail.begin(), c.tail.end());
    PartBuffer b(PartKind_TopologyInformation, 2, data);
    TopologyInformationPart part(b.raw());
    // nextLine may refuse the bad line or accept it. If it accepts, the option walk still has to
    // end and no third line may appear.
    if (part.nextLine() == PI_OK) {
      while (part.nextOption() == PI_OK) {
      }
      // The result does not matter here; the call only has to cope with the state left after the
      // last failed step.
      part.getOptionIntValue();
      EXPECT_EQ(PI_NO_DATA_FOUND, part.nextLine());
    }
  }
  // A first line claiming more options than the data holds.
  PartBuffer b(PartKind_TopologyInformation, 0x7FFFFFFF, {0x10, 0x00, 0x05, 0x03, 0x04, 0x00});
  // The count 0x10 claims 16 options, but the 4 bytes after it hold just a key, a type and two of
  // the INT's four value bytes. The walk has to stop at the end of the data, whatever the two
  // counts say.
  TopologyInformationPart part(b.raw());
  EXPECT_EQ(0, part.getOptionIntValue());  // the value is cut short
  EXPECT_EQ(PI_NO_DATA_FOUND, part.nextOption());
  EXPECT_EQ(PI_NO_DATA_FOUND, part.nextLine());
}

// The same line needs 46 bytes and the part has 40. Unlike addPrimarySessionInfo, which keeps the
// options that fit, addHostInfo leaves length and count at 0, so a reader never meets a line with
// fewer options than its count.
TEST(TopologyInformationPart, AFullPartKeepsNoHalfLine) {
  PartBuffer b(40, PartKind_TopologyInformation);
  TopologyInformationPart part(b.raw());
  EXPECT_EQ(PI_BUFFER_FULL, part.addHostInfo(2, "ha", 2, 30015, "", 0, 0.5, true, false, true, 3));
  EXPECT_EQ(0u, part.getLength());
  EXPECT_EQ(0, part.getArgumentCount());
}

// ---- Client info ----

const Bytes kClientInfo = {
    0x03, 'A', 'P', 'P',       // name "APP"
    0x01, 'x',                 // value "x"
    0x04, 'U', 'S', 'E', 'R',  // name "USER"
    0xFF,                      // value NULL
};

// A short field is one length byte followed by its text, so "APP" takes 4 bytes. A null value
// pointer is written as the single byte 0xFF, which differs from an empty text. The argument count
// goes up once for a pair, not for a field.
TEST(ClientInfoPart, WritesPairsOfVariableLengthFields) {
  PartBuffer b(32, PartKind_ClientInfo);
  ClientInfoPart part(b.raw());
  ASSERT_EQ(PI_OK, part.addClientInfo("APP", 3, "x", 1));
  ASSERT_EQ(PI_OK, part.addClientInfo("USER", 4, nullptr, 0));
  EXPECT_EQ(kClientInfo, b.data());
  EXPECT_EQ(2, part.getArgumentCount());
}

TEST(ClientInfoPart, ReadsThePairsBack) {
  PartBuffer b(PartKind_ClientInfo, 2, kClientInfo);
  ClientInfoPart part(b.raw());
  unsigned length = 0;
  // The part starts before the first pair, so nextClientInfo has to be called before anything is
  // read.
  ASSERT_EQ(PI_OK, part.nextClientInfo());
  EXPECT_EQ("APP", readText([&](unsigned& n) { return part.getClientInfoName(n); }));
  EXPECT_EQ("x", readText([&](unsigned& n) { return part.getClientInfoValue(n); }));
  EXPECT_FALSE(part.isClientInfoValueNull());
  ASSERT_EQ(PI_OK, part.nextClientInfo());
  EXPECT_EQ("USER", readText([&](unsigned& n) { return part.getClientInfoName(n); }));
  // A NULL value comes back as a null pointer, and isClientInfoValueNull tells the same without a
  // length.
  EXPECT_EQ(nullptr, part.getClientInfoValue(length));
  EXPECT_TRUE(part.isClientInfoValueNull());
  EXPECT_EQ(PI_NO_DATA_FOUND, part.nextClientInfo());
}

// In the first case the name swallows the byte 0x01, and 'x' (120) is then taken for the length of
// a value that is not there. The 0xFFFFFFFF case has one whole pair, so the walk may pass it but
// must stop where the data ends.
TEST(ClientInfoPart, MalformedPairsAreRefused) {
  struct Case {
    const char* name;
    Bytes data;
    // 64 bits wide so that 0xFFFFFFFF stays a positive count in the table.
    std::int64_t count;
  };
  const Case cases[] = {
      {"name length one too large", {0x04, 'A', 'P', 'P', 0x01, 'x'}, 1},
      {"value missing", {0x03, 'A', 'P', 'P'}, 1},
      {"NULL name", {0xFF, 0x01, 'x'}, 1},
      {"count 0xFFFFFFFF", {0x03, 'A', 'P', 'P', 0x01, 'x'}, 0xFFFFFFFF},
      {"4-byte length past the end", {0xF7, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 'x'}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartBuffer b(PartKind_ClientInfo, c.count, c.data);
    ClientInfoPart part(b.raw());
    PI_Retcode rc = part.nextClientInfo();
    while (rc == PI_OK) rc = part.nextClientInfo();
    // Any failure code will do. What matters is that the loop ends, which it would not if the
    // reader trusted the declared count or length.
    EXPECT_NE(PI_OK, rc);
  }
}

TEST(ClientInfoPart, AFullPartKeepsNoHalfPair) {
  PartBuffer b(10, PartKind_ClientInfo);
  ClientInfoPart part(b.raw());
  EXPECT_EQ(PI_BUFFER_FULL, part.addClientInfo("APP", 3, "xy", 2));
  EXPECT_EQ(0u, part.getLength());
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
