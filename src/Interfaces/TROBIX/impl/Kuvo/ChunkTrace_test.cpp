/*
 * Compares the trace text of a sent and a received chunk with the expected lines. Each test fills
 * an image with marked bytes, traces it into a string stream, checks the header block literally
 * and then examines the hex dump behind it.
 */
#include "Interfaces/TROBIX/impl/Kuvo/ChunkTrace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "viz/base/sstream.hpp"

namespace TROBIX {
namespace {

TEST(ChunkTrace, HeaderLinesThenTheImageUpToItsFurthestSegment) {
  unsigned char image[96] = {};
  BdxChunkHeader_v0_0 h{};
  h.row_cnt = 3;
  h.box_complete = true;
  h.table_seg_offset = 64;
  h.table_seg_size = 8;
  h.string_seg_offset = 76;
  h.string_seg_size = 4;
  // Nine digits fill the whole column, while the shorter numbers show the padding.
  h.string_total_size = 123456789;
  h.box_seg_offset = 90;  // empty: its offset does not widen the dump
  std::memcpy(image, &h, sizeof h);
  std::memset(image + 64, 0x41, 16);
  // Marks what lies behind the strings, which end at 76 + 4 = 80. The header's own bytes contain
  // no 42 hex, so finding one in the dump means it ran too far.
  std::memset(image + 80, 0x42, 16);

  viz::basic_ostringstream<char, viz::char_traits<char>> os(viz::allocator::global_allocator());
  traceItabChunk(os, h, image);
  const std::string text = os.c_str();
  const std::string head =
      "ITAB INPUT CHUNK:\n"
      "    ROWCNT:            3    BOX_COMPL: YES    STR_COMPL: NO \n"
      "    TAB_OFF:          64    TAB_LEN:           8\n"
      "    STR_OFF:          76    STR_LEN:           4    STR_TOTAL: 123456789\n"
      "    BOX OFF:          90    BOX_LEN:           0\n"
      "        DATA:\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  // 80 bytes: five dump lines of 16, the last starting at offset 40 hex.
  const std::string dump = text.substr(head.size());
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 5);
  // 40 hex is 64, where the table starts.
  EXPECT_NE(dump.find("             40|41 41 41 41"), std::string::npos);
  EXPECT_EQ(dump.find("42"), std::string::npos);
  EXPECT_EQ(chunkImageEnd(h), 80u);
}

TEST(ChunkTrace, AResultChunkShowsItsAddressHeaderAndThePlacedBytes) {
  unsigned char area[112] = {};
  BdxChunkHeader_v0_0 h{};
  h.row_cnt = 2;
  h.string_complete = true;
  h.table_seg_offset = 64;
  h.table_seg_size = 8;
  h.box_seg_offset = 104;
  h.box_seg_size = 4;
  std::memcpy(area, &h, sizeof h);
  std::memset(area + 64, 0x41, 48);

  // 108 is the end of the boxes, 104 + 4. With 0 the header lines must still appear, followed by
  // an empty dump.
  for (const std::uint64_t placed : {std::uint64_t{108}, std::uint64_t{0}}) {
    viz::basic_ostringstream<char, viz::char_traits<char>> os(viz::allocator::global_allocator());
    traceItabResultChunk(os, area, placed);
    const std::string text = os.c_str();
    const std::string first = "ITAB RESULT CHUNK:";
    ASSERT_EQ(text.substr(0, first.size()), first);
    // The address differs from run to run, so the rest of the first line is skipped rather than
    // compared.
    const std::string rest = text.substr(text.find('\n') + 1);
    const std::string head =
        "        HEADER: \n"
        "    ROWCNT:            2    BOX_COMPL: NO     STR_COMPL: YES\n"
        "    TAB_OFF:          64    TAB_LEN:           8\n"
        "    STR_OFF:           0    STR_LEN:           0    STR_TOTAL:         0\n"
        "    BOX OFF:         104    BOX_LEN:           4\n"
        "\n"
        "        DATA:\n";
    ASSERT_EQ(rest.substr(0, head.size()), head);
    // 108 bytes: seven dump lines, the last holding the twelve bytes from 60 hex.
    const std::string dump = rest.substr(head.size());
    // 108 bytes make six full lines of 16 and one of 12.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), placed == 0 ? 0 : 7);
    if (placed != 0) {
      EXPECT_NE(dump.find("             60|41 41 41 41 41 41 41 41 41 41 41 41            |"), std::string::npos)
          << dump;
    }
  }
}

}  // namespace
}  // namespace TROBIX
