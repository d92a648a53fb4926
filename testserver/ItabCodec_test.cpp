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

TEST(ItabCodec, EncodesTheFormatsExamples) {
  struct Case {
    bool fill;
    Bytes source;
    Bytes stream;
  };
  const Case cases[] = {
      {true, {0x61, 0x62, 0x20, 0x20}, {0x00, 0x01, 0x61, 0x62, 0x20, 0x20}},  // not a fill unit
      {true, Bytes(8, 0), {0x00, 0x00, 0x02, 0x00}},
      {true, {0x20, 0, 0x20, 0, 0x20, 0, 0x20, 0, 0x61, 0x62, 0x63, 0x64},
       {0x00, 0x00, 0x02, 0x03, 0x01, 0x61, 0x62, 0x63, 0x64}},
      {true, {0x20, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0x20, 0},  // codes 1, 1, 2: a run ends where the code changes
       {0x00, 0x00, 0x02, 0x01, 0x00, 0x01, 0x02}},
      {true, Bytes(1040, 0), {0x00, 0x00, 0xFF, 0x00, 0x00, 0x05, 0x00}},
      {true, {0x01, 0x02, 0x03}, {0x03, 0x01, 0x02, 0x03}},
      {false, {0x78, 0x00}, {0x78, 0x00}},
      {false, {0x61, 0, 0xE9, 0, 0x62, 0, 0x63, 0}, {0x02, 0x61, 0x00, 0xE9, 0x00, 0x02, 0x62, 0x63}},
      {false, {0x61, 0, 0x62, 0, 0x00, 0x01}, {0x00, 0x02, 0x61, 0x62, 0x00, 0x01}},  // a wide last unit raw
      {false, {0x61, 0, 0xE9, 0, 0x62, 0}, {0x02, 0x61, 0x00, 0xE9, 0x00, 0x62, 0x00}},  // a lone narrow one
  };
  for (const Case& c : cases) {
    Bytes stream;
    if (c.fill) fillEncode(c.source.data(), c.source.size(), stream);
    else ucs2Encode(c.source.data(), c.source.size(), stream);
    EXPECT_EQ(c.stream, stream) << c.source.size();
  }
}

TEST(ItabCodec, EncodesGroupsThatDecodeToTheSource) {
  // Shapes: counting bytes, blanks and zeros in runs around text, narrow
  // text with a wide code unit now and then.
  for (int shape = 0; shape < 3; ++shape) {
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 7u, 1016u, 1017u, 1020u, 4096u}) {
      Bytes source(n);
      for (std::size_t i = 0; i < n; ++i) {
        if (shape == 0) source[i] = static_cast<unsigned char>(i * 7 + 1);
        else if (shape == 1) source[i] = i % 2 == 1 ? 0 : (i / 2) % 300 < 20 ? static_cast<unsigned char>('a' + i % 26)
                                                      : (i / 600) % 2 == 0 ? 0x20 : 0;
        else source[i] = i % 2 == 1 ? ((i / 2) % 97 == 0 ? 0x04 : 0) : static_cast<unsigned char>(0x20 + i % 90);
      }
      Bytes fill, ucs2;
      fillEncode(source.data(), source.size(), fill);
      ucs2Encode(source.data(), source.size(), ucs2);
      EXPECT_LE(fill.size(), n + n / 1016 + 2) << shape << " " << n;
      EXPECT_LE(ucs2.size(), n + n / 508 + 1) << shape << " " << n;
      bool ok = false;
      EXPECT_EQ(source, decodeFill(fill, n, ok)) << shape << " " << n;
      EXPECT_TRUE(ok) << shape << " " << n;
      EXPECT_EQ(Bytes(source.begin(), source.begin() + static_cast<long>(n / 2 * 2)), decodeUcs2(ucs2, n, ok))
          << shape << " " << n;
      EXPECT_TRUE(ok) << shape << " " << n;
    }
  }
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
