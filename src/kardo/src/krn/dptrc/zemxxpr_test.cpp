#include "kardo/src/krn/dptrc/zemxxpr.h"

#include <stdio.h>
#include <string.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "kardo/src/krn/dptrc/dptrace.h"

namespace {

std::string captured;
void capture(const char* text, int length, void*) { captured.append(text, static_cast<size_t>(length)); }

// The dump lines without their thread numbers.
std::vector<std::string> dumpLines() {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl = captured.find('\n'); nl != std::string::npos; nl = captured.find('\n', start)) {
    std::string line = captured.substr(start, nl - start);
    line = std::regex_replace(line, std::regex("^\\[Thr +[0-9]+\\] "), "");
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

// The part of a data line after the address and offset.
std::string body(const std::string& line) { return line.substr(line.find("  ", line.find("  ") + 2) + 2); }

class HexDump : public testing::Test {
 protected:
  void SetUp() override {
    captured.clear();
    CTrcSetOutputMethod(capture, nullptr);
  }
  void TearDown() override {
    CTrcSetOutputMethod(nullptr, nullptr);
    CTrcSetHiding(1);
  }
};

TEST_F(HexDump, LineLayout) {
  unsigned char area[20];
  for (int i = 0; i < 20; ++i) area[i] = static_cast<unsigned char>('A' + i);
  area[3] = 0x01;
  PrBinAll(stdout, "title", area, 20, 0);
  const std::vector<std::string> lines = dumpLines();
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("Adresse   Offset  title", lines[0]);
  EXPECT_EQ(std::string(72, '-'), lines[1]);
  char first[64];
  snprintf(first, sizeof first, "%p  000000  ", static_cast<void*>(area));
  EXPECT_EQ(std::string(first) + "41424301 45464748 494a4b4c 4d4e4f50 |ABC.EFGHIJKLMNOP|", lines[2]);
  char second[64];
  snprintf(second, sizeof second, "%p  000016  ", static_cast<void*>(area + 16));
  EXPECT_EQ(std::string(second) + "51525354" + std::string(28, ' ') + "|QRST            |", lines[3]);
  EXPECT_EQ(std::string(72, '-'), lines[4]);
}

TEST_F(HexDump, HiddenSessionMarkers) {
  const char text[] = "SID:ANON:1234-ATTx";
  PrBinAll(stdout, "t", text, 18, 0);
  std::vector<std::string> lines = dumpLines();
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("xxxxxxxx xxxxxxxx xxxxxxxx xxxxxxxx |................|", body(lines[2]));
  EXPECT_EQ("xx78                                |.x              |", body(lines[3]));

  captured.clear();
  const char atEnd[] = "abcSID:ANON:";  // nothing follows the marker: no hiding
  PrBinAll(stdout, "t", atEnd, 12, 0);
  lines = dumpLines();
  EXPECT_EQ("|abcSID:ANON:    |", body(lines[2]).substr(36));

  captured.clear();
  CTrcSetHiding(0);
  PrBinAll(stdout, "t", text, 18, 0);
  EXPECT_EQ("SID:ANON:1234-AT|", dumpLines()[2].substr(dumpLines()[2].size() - 17));
}

TEST_F(HexDump, ConversionsAndRefusedConversion) {
  const unsigned char ebcdic[] = {0xC1, 0xC2, 0xC3, 0x25, 0x8E};
  PrBinAll(stdout, "t", ebcdic, 5, 1);
  EXPECT_EQ("c1c2c325 8e", body(dumpLines()[2]).substr(0, 11));
  EXPECT_EQ("|ABC..           |", body(dumpLines()[2]).substr(36));
  EXPECT_EQ('A', PrToAscii(0xC1));
  EXPECT_EQ(0xC1, PrToEbcdic('A'));
  EXPECT_EQ(0x0A, PrToAscii(0x25));
  EXPECT_EQ(0x40, PrToEbcdic(0x0A));
  EXPECT_EQ(0x09, PrToAscii(0x05));
  EXPECT_EQ(0x20, PrToAscii(0xCA));  // soft hyphen
  EXPECT_EQ(0xDE, PrToAscii(0x8E));  // thorns exchanged
  EXPECT_EQ(0xAE, PrToEbcdic(0xFE));
  captured.clear();
  PrBinAll(stdout, "t", ebcdic, 5, 3);
  EXPECT_TRUE(captured.empty());
  PrBinAll(stdout, "t", nullptr, 5, 0);
  PrBinAll(stdout, "t", ebcdic, 0, 0);
  EXPECT_TRUE(captured.empty());
}

TEST_F(HexDump, ConnectPasswordIsMaskedInACopy) {
  unsigned char data[48];
  memset(data, 0xF1, sizeof data);  // EBCDIC '1'
  const unsigned char conn[4] = {0xC3, 0xD6, 0xD5, 0xD5};
  memcpy(data, conn, 4);
  unsigned char before[48];
  memcpy(before, data, sizeof data);
  PrAppc2All(stdout, "conn", data, sizeof data, 1);
  EXPECT_EQ(0, memcmp(before, data, sizeof data));  // the caller's bytes are untouched
  const std::vector<std::string> lines = dumpLines();
  // Offsets 27 to 34: the last five bytes of the second line, three of the
  // third; the mask byte E7 shows as X after the conversion.
  EXPECT_EQ("|CONN111111111111|", body(lines[2]).substr(36));
  EXPECT_EQ("f1f1f1f1 f1f1f1f1 f1f1f1e7 e7e7e7e7 |11111111111XXXXX|", body(lines[3]));
  EXPECT_EQ("|XXX1111111111111|", body(lines[4]).substr(36));
}

TEST_F(HexDump, GatewayHeaderPasswords) {
  std::vector<unsigned char> area(120, 0x40);
  area[0] = 4;
  area[1] = 0xC9;
  const std::vector<unsigned char> before = area;
  PrAppcAll(stdout, "hdr", area.data(), static_cast<unsigned>(area.size()), 1);
  EXPECT_EQ(before, area);
  const std::vector<std::string> lines = dumpLines();
  // Offset 80 starts the sixth data line: the allocation password is X
  // (58) in the hex part.
  EXPECT_EQ("58585858 58585858 40404040 40404040 |........        |", body(lines[7]));

  // A short header area is dumped unconverted, its conversation password
  // masked.
  captured.clear();
  std::vector<unsigned char> shortArea(60, 0x41);
  shortArea[1] = 0x11;
  PrAppcAll(stdout, "hdr", shortArea.data(), 60, 1);
  EXPECT_EQ("|XXXXXXXXAAAA    |", body(dumpLines()[5]).substr(36));
}

}  // namespace
