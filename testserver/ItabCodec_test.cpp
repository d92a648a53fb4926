// The server's chunk codecs against the streams of the format's own
// examples, written out by hand, and against streams that do not hold up.
#include "ItabCodec.hpp"

#include <gtest/gtest.h>

namespace TestServer {
namespace {

Bytes decodeFill(const Bytes& stream, std::size_t capacity, bool& ok) {
  Bytes out(capacity);
  std::uint64_t written = 0;
  ok = fillDecode(stream.data(), stream.size(), out.data(), out.size(), written);
  out.resize(written);
  return out;
}

Bytes decodeUcs2(const Bytes& stream, std::size_t capacity, bool& ok) {
  Bytes out(capacity);
  std::uint64_t written = 0;
  ok = ucs2Decode(stream.data(), stream.size(), out.data(), out.size(), written);
  out.resize(written);
  return out;
}

TEST(ItabCodec, DecodesTheFormatsExamples) {
  struct Case {
    bool fill;
    Bytes stream;
    Bytes source;
  };
  const Case cases[] = {
      {true, {0x00, 0x01, 0x61, 0x62, 0x20, 0x20}, {0x61, 0x62, 0x20, 0x20}},
      {true, {0x00, 0x00, 0x02, 0x00}, Bytes(8, 0)},
      {true, {0x00, 0x00, 0x02, 0x03, 0x01, 0x61, 0x62, 0x63, 0x64},
       {0x20, 0, 0x20, 0, 0x20, 0, 0x20, 0, 0x61, 0x62, 0x63, 0x64}},
      {true, {0x03, 0x01, 0x02, 0x03}, {0x01, 0x02, 0x03}},
      {false, {0x78, 0x00}, {0x78, 0x00}},
      {false, {0x00, 0x02, 0x61, 0x62, 0x63, 0x00}, {0x61, 0, 0x62, 0, 0x63, 0}},
      {false, {0x02, 0x61, 0x00, 0xE9, 0x00, 0x02, 0x62, 0x63}, {0x61, 0, 0xE9, 0, 0x62, 0, 0x63, 0}},
      {false, {0x00, 0x02, 0x61, 0x62}, {0x61, 0, 0x62, 0}},
  };
  for (const Case& c : cases) {
    bool ok = false;
    const Bytes got = c.fill ? decodeFill(c.stream, 64, ok) : decodeUcs2(c.stream, 64, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(c.source, got);
  }
  // 1,040 zero bytes: runs of 255 and 5 units.
  bool ok = false;
  EXPECT_EQ(Bytes(1040, 0), decodeFill({0x00, 0x00, 0xFF, 0x00, 0x00, 0x05, 0x00}, 2048, ok));
  EXPECT_TRUE(ok);
}

TEST(ItabCodec, EncodesLiteralGroupsThatDecodeToTheSource) {
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 7u, 1016u, 1017u, 1020u, 4096u}) {
    Bytes source(n);
    for (std::size_t i = 0; i < n; ++i) source[i] = static_cast<unsigned char>(i * 7 + 1);
    Bytes fill, ucs2;
    fillEncode(source.data(), source.size(), fill);
    ucs2Encode(source.data(), source.size(), ucs2);
    bool ok = false;
    EXPECT_EQ(source, decodeFill(fill, n, ok)) << n;
    EXPECT_TRUE(ok) << n;
    EXPECT_EQ(Bytes(source.begin(), source.begin() + static_cast<long>(n / 2 * 2)), decodeUcs2(ucs2, n, ok)) << n;
    EXPECT_TRUE(ok) << n;
  }
  Bytes fill;
  fillEncode(Bytes{0x61, 0x62, 0x20, 0x20}.data(), 4, fill);
  EXPECT_EQ((Bytes{0x00, 0x01, 0x61, 0x62, 0x20, 0x20}), fill);
}

TEST(ItabCodec, RefusesStreamsThatDoNotHoldUp) {
  struct Case {
    bool fill;
    Bytes stream;
    std::size_t capacity;
  };
  const Case cases[] = {
      {true, {}, 16},                        // no tail byte
      {true, {0x04}, 16},                    // a tail of 4
      {true, {0x00, 0x02, 0x61}, 16},        // a literal group cut short
      {true, {0x00, 0x00, 0x05, 0x00}, 16},  // a run past the capacity
      {false, {0x61}, 16},                   // one byte
      {false, {0x05, 0x61, 0x00, 0x62, 0x00}, 16},  // a wide group cut short
      {false, {0x00, 0x09, 0x61, 0x62}, 16},        // a narrow group cut short
      {false, {0x00, 0x04, 0x61, 0x62, 0x63, 0x64}, 6},  // past the capacity
  };
  for (const Case& c : cases) {
    bool ok = true;
    if (c.fill) decodeFill(c.stream, c.capacity, ok);
    else decodeUcs2(c.stream, c.capacity, ok);
    EXPECT_FALSE(ok);
  }
}

}  // namespace
}  // namespace TestServer
