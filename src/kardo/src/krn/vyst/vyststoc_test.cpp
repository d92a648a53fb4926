/*
 * Checks the Base64 length calculators and the encoder and decoder that convert inside the
 * caller's buffer. The length tests pin down sizes and argument codes, the conversion tests
 * compare text and bytes both ways, and the rest probe rejected input. Return codes belong to a
 * single function: 2 is a null result pointer for the decoder but an unusable input length for the
 * encoder.
 */
#include "kardo/src/krn/vyst/vyststoc.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

ZEM_RAW* u(char* s) { return reinterpret_cast<ZEM_RAW*>(s); }

TEST(VystBase64Length, Values) {
  unsigned int n = 0;
  EXPECT_EQ(0, vysteb64l_encbase64_length(4, &n));
  EXPECT_EQ(8u, n);
  EXPECT_EQ(0, vysteb64l_encbase64_length(3, &n));
  EXPECT_EQ(4u, n);
  EXPECT_EQ(1, vysteb64l_encbase64_length(0, &n));
  EXPECT_EQ(2, vysteb64l_encbase64_length(4, nullptr));
  // 4294967295 / 3 * 4 is 5726623060, above the largest 32-bit value.
  EXPECT_EQ(3, vysteb64l_encbase64_length(0xFFFFFFFFu, &n));  // would not fit 32 bits

  // Eight characters stand for 6 bytes, less one for each "=": two signs leave 4 bytes, one leaves
  // 5.
  const ZEM_RAW two[] = "TWFuTQ==";
  EXPECT_EQ(0, vystdb64l_decbase64_length(8, two, &n));
  EXPECT_EQ(4u, n);
  const ZEM_RAW one[] = "TWFuTWE=";
  EXPECT_EQ(0, vystdb64l_decbase64_length(8, one, &n));
  EXPECT_EQ(5u, n);
  EXPECT_EQ(1, vystdb64l_decbase64_length(3, one, &n));
  EXPECT_EQ(2, vystdb64l_decbase64_length(8, nullptr, &n));
  EXPECT_EQ(3, vystdb64l_decbase64_length(8, one, nullptr));
}

TEST(VystBase64, EncodeInPlace) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"foobar", "Zm9vYmFy"}, {"fooba", "Zm9vYmE="}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const unsigned n = static_cast<unsigned>(strlen(c.in));
    const unsigned cap = static_cast<unsigned>(strlen(c.out));
    char buf[16];
    memset(buf, '#', sizeof buf);
    memcpy(buf, c.in, n);
    unsigned int out = 0;
    ASSERT_EQ(0, vysteb64_encode_base64(u(buf), n, cap, &out));
    EXPECT_EQ(cap, out);
    EXPECT_EQ(c.out, std::string(buf, out));
    // The byte just past the capacity must keep its fill, so the encoder may not append a
    // terminator.
    EXPECT_EQ('#', buf[cap]);
  }
  // 57 bytes in a buffer of exactly 76.
  char big[76];
  // 57 / 3 * 4 is 76, so there is no spare byte. The multiples of 7 run up to 392 and wrap, which
  // brings in bytes with the high bit set.
  for (int i = 0; i < 57; ++i) big[i] = static_cast<char>(i * 7);
  unsigned int out = 0;
  ASSERT_EQ(0, vysteb64_encode_base64(u(big), 57, 76, &out));
  unsigned int back = 0;
  ASSERT_EQ(0, vystdb64_decode_base64(u(big), 76, &back));
  ASSERT_EQ(57u, back);
  for (int i = 0; i < 57; ++i) EXPECT_EQ(static_cast<char>(i * 7), big[i]);
}

TEST(VystBase64, EncodeErrors) {
  char buf[8] = "Man";
  unsigned int out = 0;
  EXPECT_EQ(1, vysteb64_encode_base64(nullptr, 3, 8, &out));
  EXPECT_EQ(1, vysteb64_encode_base64(u(buf), 3, 3, &out));
  EXPECT_EQ(2, vysteb64_encode_base64(u(buf), 0, 8, &out));
  // Six bytes cannot lie in a buffer of 5. In the next case 5 bytes do fit in 7, but their
  // encoding needs 8.
  EXPECT_EQ(2, vysteb64_encode_base64(u(buf), 6, 5, &out));
  EXPECT_EQ(3, vysteb64_encode_base64(u(buf), 5, 7, &out));
  EXPECT_EQ(4, vysteb64_encode_base64(u(buf), 3, 8, nullptr));
}

TEST(VystBase64, DecodeInPlace) {
  char buf[] = "TWFuTQ==";
  unsigned int out = 0;
  ASSERT_EQ(0, vystdb64_decode_base64(u(buf), 8, &out));
  EXPECT_EQ("ManM", std::string(buf, out));

  char early[] = "TQ==TWFu";  // "=" ends decoding
  ASSERT_EQ(0, vystdb64_decode_base64(u(early), 8, &out));
  EXPECT_EQ("M", std::string(early, out));

  // The length of 4 passes "TW F", so the space is inside the decoded part.
  char bad[] = "TW Fu";
  EXPECT_EQ(3, vystdb64_decode_base64(u(bad), 4, &out));  // whitespace is not allowed
  char odd[] = "TWFuT";
  EXPECT_EQ(3, vystdb64_decode_base64(u(odd), 5, &out));
  EXPECT_EQ(1, vystdb64_decode_base64(u(buf), 3, &out));
  EXPECT_EQ(1, vystdb64_decode_base64(nullptr, 8, &out));
  EXPECT_EQ(2, vystdb64_decode_base64(u(buf), 8, nullptr));
}

}  // namespace
