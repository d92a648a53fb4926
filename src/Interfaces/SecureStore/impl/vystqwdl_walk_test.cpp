/*
 * Damages the data file by hand and checks how readers and writers of the store react. Both tests
 * write records through the fixture, keep the file's bytes, and put an altered copy back before
 * each trial, so no trial builds on what the previous one left. A record cut short at the end must
 * neither hide the records before it nor block the next write, while damage inside a record is
 * reported.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/SecureStore/impl/vystqwdl_test_support.hpp"

namespace vystqwdl_test {
namespace {

TEST_F(StoreTest, TornTailEveryLength) {
  ASSERT_EQ(0, put("ZYR/A", "first"));
  ASSERT_EQ(0, put("ZYR/B", "second", false));
  const std::size_t good = readFile(data()).size();
  ASSERT_EQ(0, put("ZYR/C", "third"));
  const Bytes full = readFile(data());
  // "third" takes 176 + 5 = 181 bytes, so the cuts leave fragments of 1 to 180 bytes, ending in
  // the header as well as in the payload.
  for (std::size_t cut = good + 1; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    writeFile(data(), Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_EQ("first", get("ZYR/A").value);
    EXPECT_EQ("second", get("ZYR/B").value);
    const int rc = get("ZYR/C").rc;
    EXPECT_TRUE(rc == 1 || rc == -6) << rc;
    ASSERT_EQ(0, put("ZYR/D", "fourth"));
    // The fragment has to be gone: the new record starts at `good` and takes 176 bytes plus the
    // six of "fourth".
    EXPECT_EQ(good + 176 + 6, readFile(data()).size());
    EXPECT_EQ("first", get("ZYR/A").value);
    EXPECT_EQ("second", get("ZYR/B").value);
    EXPECT_EQ("fourth", get("ZYR/D").value);
  }
}

TEST_F(StoreTest, DamagedRecords) {
  ASSERT_EQ(0, put("ZYR/A", "value"));
  const Bytes good = readFile(data());
  struct Case {
    const char* name;
    std::size_t offset;
    unsigned char byte;
    const char* text;
  };
  // The file holds a single record, so these are offsets into that record. The length is
  // big-endian: 0xFF in its first byte makes it at least 4,278,190,080.
  const Case cases[] = {
      {"preamble", 0, 'X', "does not start with preamble"},
      {"length above the limit", 12, 0xFF, "exceeds the maximum expected record length"},
      {"type", 16, 2, "Record type indicator 2"},
      {"payload byte", 176, 'X', "Checksum over data header and payload incorrect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = good;
    b[c.offset] = c.byte;
    writeFile(data(), b);
    const ReadResult r = get("ZYR/A");
    EXPECT_EQ(-6, r.rc);
    EXPECT_NE(std::string::npos, r.text.find(c.text)) << r.text;
    std::string text;
    if (c.offset < 176) {
      EXPECT_EQ(-6, put("ZYR/B", "x", true, &text));  // writers keep damage as damage
    }
  }
  // 98,641 in the length field.
  Bytes b = good;
  b[12] = 0x00, b[13] = 0x01, b[14] = 0x81, b[15] = 0x51;
  writeFile(data(), b);
  EXPECT_NE(std::string::npos, get("ZYR/A").text.find("(98641) exceeds the maximum expected record length (98640)"));
  // Stray trailing bytes are ignored by readers.
  b = good;
  b.insert(b.end(), 23, 'z');
  writeFile(data(), b);
  EXPECT_EQ("value", get("ZYR/A").value);
}

}  // namespace
}  // namespace vystqwdl_test
