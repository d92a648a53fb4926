/*
 * Runs short byte sequences in UTF-8, CESU-8, UCS-2 and UCS-4 through checkWellFormed and compares
 * the verdict. The cases sit at the borders between the three verdicts, above all between text
 * that is merely cut and text that is wrong.
 */
#include "Interfaces/TROBIX/impl/support/WellFormedText.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace support {
namespace UC {
namespace {

using Bytes = std::vector<unsigned char>;

TEST(WellFormedText, Table) {
  struct Case {
    const char* name;
    char_encoding encoding;
    Bytes text;
    TextForm form;
  };
  // cut is for text that more bytes could still complete, bad for text that no further bytes can
  // mend.
  const TextForm ok = TextForm::WellFormed;
  const TextForm cut = TextForm::Incomplete;
  const TextForm bad = TextForm::Malformed;
  // Overlong forms fail on their decoded value: E0 80 AF gives 0x2F, below the 0x800 that three
  // bytes must reach. Bytes are judged in order, so E2 41 is bad although it is also short. A
  // four-byte lead is bad in CESU-8 even when cut, since no continuation could make it valid
  // there. The same pair of halves is good in CESU-8 and bad in UTF-8, and UCS-4 refuses halves
  // even when paired. D7FF and E000 are the direct neighbours of the surrogate range and must
  // pass. ASCII falls to the default branch, which accepts without reading the bytes.
  const Case cases[] = {
      {"empty", CHAR_ENCODING_UTF8, {}, ok},
      {"ascii", CHAR_ENCODING_UTF8, {'a', '/'}, ok},
      {"e acute", CHAR_ENCODING_UTF8, {0x61, 0xC3, 0xA9, 0x62}, ok},
      {"euro", CHAR_ENCODING_UTF8, {0xE2, 0x82, 0xAC}, ok},
      {"U+1F600", CHAR_ENCODING_UTF8, {0xF0, 0x9F, 0x98, 0x80}, ok},
      {"U+10FFFF", CHAR_ENCODING_UTF8, {0xF4, 0x8F, 0xBF, 0xBF}, ok},
      {"overlong slash", CHAR_ENCODING_UTF8, {0xC0, 0xAF}, bad},
      {"overlong five", CHAR_ENCODING_UTF8, {'1', 0xC0, 0xB5}, bad},
      {"overlong C1", CHAR_ENCODING_UTF8, {0xC1, 0xBF}, bad},
      {"overlong three bytes", CHAR_ENCODING_UTF8, {0xE0, 0x80, 0xAF}, bad},
      {"overlong four bytes", CHAR_ENCODING_UTF8, {0xF0, 0x8F, 0xBF, 0xBF}, bad},
      {"high surrogate", CHAR_ENCODING_UTF8, {0xED, 0xA0, 0x80}, bad},
      {"low surrogate", CHAR_ENCODING_UTF8, {0xED, 0xB0, 0x80}, bad},
      {"surrogate pair", CHAR_ENCODING_UTF8, {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, bad},
      {"beyond U+10FFFF", CHAR_ENCODING_UTF8, {0xF4, 0x90, 0x80, 0x80}, bad},
      {"five bytes", CHAR_ENCODING_UTF8, {0xF8, 0x88, 0x80, 0x80, 0x80}, bad},
      {"lone continuation", CHAR_ENCODING_UTF8, {'a', 0x80}, bad},
      {"latin-1 byte", CHAR_ENCODING_UTF8, {'a', 0xE9, 'b'}, bad},
      {"cut two of three", CHAR_ENCODING_UTF8, {'a', 0xE2, 0x82}, cut},
      {"cut bad continuation", CHAR_ENCODING_UTF8, {0xE2, 0x41}, bad},
      {"cesu8 pair", CHAR_ENCODING_CESU8, {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, ok},
      {"cesu8 e acute", CHAR_ENCODING_CESU8, {0xC3, 0xA9}, ok},
      {"cesu8 four bytes", CHAR_ENCODING_CESU8, {0xF0, 0x9F, 0x98, 0x80}, bad},
      {"cesu8 four-byte lead alone", CHAR_ENCODING_CESU8, {'a', 0xF0}, bad},
      {"cesu8 four-byte lead cut", CHAR_ENCODING_CESU8, {0xF0, 0x9F, 0x98}, bad},
      {"cesu8 overlong", CHAR_ENCODING_CESU8, {0xC0, 0xAF}, bad},
      {"cesu8 lone high at end", CHAR_ENCODING_CESU8, {'a', 0xED, 0xA0, 0x80}, cut},
      {"cesu8 high then text", CHAR_ENCODING_CESU8, {0xED, 0xA0, 0x80, 'a'}, bad},
      {"cesu8 high, low cut", CHAR_ENCODING_CESU8, {0xED, 0xA0, 0x80, 0xED, 0xB0}, cut},
      {"cesu8 lone low", CHAR_ENCODING_CESU8, {0xED, 0xB0, 0x80}, bad},
      {"cesu8 two highs", CHAR_ENCODING_CESU8, {0xED, 0xA0, 0x80, 0xED, 0xA0, 0x80}, bad},
      {"ucs2le pair", CHAR_ENCODING_UCS2_LE, {0x3D, 0xD8, 0x00, 0xDE}, ok},
      {"ucs2le lone low first", CHAR_ENCODING_UCS2_LE, {0x00, 0xDE, 'a', 0x00}, bad},
      {"ucs2le high at end", CHAR_ENCODING_UCS2_LE, {'a', 0x00, 0x3D, 0xD8}, cut},
      {"ucs2le high then letter", CHAR_ENCODING_UCS2_LE, {0x3D, 0xD8, 'a', 0x00}, bad},
      {"ucs2le odd byte", CHAR_ENCODING_UCS2_LE, {'a', 0x00, 'b'}, cut},
      {"ucs2be pair", CHAR_ENCODING_UCS2_BE, {0xD8, 0x3D, 0xDE, 0x00}, ok},
      {"ucs2be lone low", CHAR_ENCODING_UCS2_BE, {0xDE, 0x00}, bad},
      {"ucs4be U+1F600", CHAR_ENCODING_UCS4_BE, {0x00, 0x01, 0xF6, 0x00}, ok},
      {"ucs4be U+10FFFF", CHAR_ENCODING_UCS4_BE, {0x00, 0x10, 0xFF, 0xFF}, ok},
      {"ucs4be high half", CHAR_ENCODING_UCS4_BE, {0x00, 0x00, 0xD8, 0x3D, 0x00, 0x00, 0xDE, 0x00}, bad},
      {"ucs4be beyond U+10FFFF", CHAR_ENCODING_UCS4_BE, {0x00, 0x11, 0x00, 0x00}, bad},
      {"ucs4le next to the halves", CHAR_ENCODING_UCS4_LE, {0xFF, 0xD7, 0x00, 0x00, 0x00, 0xE0, 0x00, 0x00}, ok},
      {"ucs4le low half after a letter", CHAR_ENCODING_UCS4_LE, {'a', 0x00, 0x00, 0x00, 0xFF, 0xDF, 0x00, 0x00}, bad},
      {"ucs4le cut unit", CHAR_ENCODING_UCS4_LE, {'a', 0x00, 0x00}, cut},
      {"ascii is not looked at", CHAR_ENCODING_ASCII, {0xFF, 0xC0}, ok},
  };
  for (const Case& c : cases) {
    // The empty case may pass a null pointer, as an empty vector's data() can be null; the check
    // returns on length 0 before it reads the text. The name is printed with a failure, and the
    // remaining cases still run.
    EXPECT_EQ(c.form, checkWellFormed(c.encoding, c.text.data(), c.text.size())) << c.name;
  }
}

}  // namespace
}  // namespace UC
}  // namespace support
