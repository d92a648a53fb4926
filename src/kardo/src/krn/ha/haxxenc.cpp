/*
 * Turns bytes into Base64 text, and Base64 or hexadecimal text back into bytes, in buffers the
 * caller supplies. Each exported function maps its alphabet selector to an encoding alphabet or a
 * 256-entry decoding table and passes it to a shared worker, which answers a null one with -2. The
 * Base64 tables are built from the strings the encoder uses, so both directions agree. The encoder
 * checks all space before writing, while the decoders check as they go, so a failed decode may
 * leave bytes in the buffer although the length is 0.
 */
#include "kardo/src/krn/ha/haxxenc.h"

#include <string.h>

namespace {

const char kBase64[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kBase64Url[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Decoding table entries besides digit values.
constexpr signed char kForeign = -1;
// The marks are negative so that one test, c >= 0, picks out the digits. Plain char is unsigned on
// some platforms, hence the explicit signed char.
constexpr signed char kWhitespace = -2;
constexpr signed char kPad = -3;

// One decoding table per alphabet and character kind. With 8-bit text the
// 7-bit, UTF-8 and character tables of an alphabet are equal.
struct RTables {
  signed char rtable_b64_b7[256];
  signed char rtable_b64_uc[256];
  signed char rtable_b64_utf8[256];
  signed char rtable_b64url_b7[256];
  signed char rtable_b64url_uc[256];
  signed char rtable_b64url_utf8[256];
  signed char rtable_b16_b7[256];
  signed char rtable_b16_uc[256];
  signed char rtable_b16_utf8[256];
};

// Sets all 256 entries, so a caller may pass an uninitialised table but must write its digits
// after this call, not before.
void fillBase(signed char* t, bool base64) {
  for (int i = 0; i < 256; ++i) t[i] = kForeign;
  static const unsigned char kSpaces[] = {' ', '\t', '\r', '\n'};
  for (unsigned char c : kSpaces) t[c] = kWhitespace;
  // Base16 has no padding, so there '=' stays foreign and is skipped only when both flags are set.
  if (base64) t[static_cast<unsigned char>('=')] = kPad;
}

void fillBase64(signed char* t, const char* alphabet) {
  fillBase(t, true);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
}

void fillBase16(signed char* t) {
  fillBase(t, false);
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<signed char>(i);
  for (int i = 0; i < 6; ++i) {
    t['A' + i] = static_cast<signed char>(10 + i);
    t['a' + i] = static_cast<signed char>(10 + i);
  }
}

// Built once on first use; the function-local static makes a concurrent first
// use wait for the one build instead of racing it.
const RTables& ha_initialize_rtables() {
  static const RTables tables = [] {
    // Uninitialised at this point: the nine calls below must cover all nine tables, as each fills
    // just one.
    RTables t;
    fillBase64(t.rtable_b64_b7, kBase64);
    fillBase64(t.rtable_b64_uc, kBase64);
    fillBase64(t.rtable_b64_utf8, kBase64);
    fillBase64(t.rtable_b64url_b7, kBase64Url);
    fillBase64(t.rtable_b64url_uc, kBase64Url);
    fillBase64(t.rtable_b64url_utf8, kBase64Url);
    fillBase16(t.rtable_b16_b7);
    fillBase16(t.rtable_b16_uc);
    fillBase16(t.rtable_b16_utf8);
    return t;
  }();
  return tables;
}

// Serves only to check the selector: the tables are equal, but a selector of the other kind is
// still refused.
enum class Kind { kSB, kUC };

// The encoding alphabet of a selector, or null when the function kind does
// not serve it.
const char* encodeAlphabet(ha_alphabet_et alphabet, Kind kind) {
  switch (alphabet) {
    case ALPHABET_B7_BASE64:
    case ALPHABET_UTF8_BASE64:
      return kind == Kind::kSB ? kBase64 : nullptr;
    case ALPHABET_B7_BASE64URL:
    case ALPHABET_UTF8_BASE64URL:
      return kind == Kind::kSB ? kBase64Url : nullptr;
    case ALPHABET_UC_BASE64:
      return kind == Kind::kUC ? kBase64 : nullptr;
    case ALPHABET_UC_BASE64URL:
      return kind == Kind::kUC ? kBase64Url : nullptr;
    default:
      return nullptr;
  }
}

const signed char* base64Table(ha_alphabet_et alphabet, Kind kind) {
  const RTables& t = ha_initialize_rtables();
  switch (alphabet) {
    case ALPHABET_B7_BASE64:
      return kind == Kind::kSB ? t.rtable_b64_b7 : nullptr;
    case ALPHABET_UTF8_BASE64:
      return kind == Kind::kSB ? t.rtable_b64_utf8 : nullptr;
    case ALPHABET_B7_BASE64URL:
      return kind == Kind::kSB ? t.rtable_b64url_b7 : nullptr;
    case ALPHABET_UTF8_BASE64URL:
      return kind == Kind::kSB ? t.rtable_b64url_utf8 : nullptr;
    case ALPHABET_UC_BASE64:
      return kind == Kind::kUC ? t.rtable_b64_uc : nullptr;
    case ALPHABET_UC_BASE64URL:
      return kind == Kind::kUC ? t.rtable_b64url_uc : nullptr;
    default:
      return nullptr;
  }
}

const signed char* base16Table(ha_alphabet_et alphabet, Kind kind) {
  const RTables& t = ha_initialize_rtables();
  switch (alphabet) {
    case ALPHABET_B7_BASE16:
      return kind == Kind::kSB ? t.rtable_b16_b7 : nullptr;
    case ALPHABET_UTF8_BASE16:
      return kind == Kind::kSB ? t.rtable_b16_utf8 : nullptr;
    case ALPHABET_UC_BASE16:
      return kind == Kind::kUC ? t.rtable_b16_uc : nullptr;
    default:
      return nullptr;
  }
}

// Does all checks on arguments and space first, then writes groups without further checks, so a
// failure leaves out untouched.
int encodeBase64(const unsigned char* src, size_t n, const char* alphabet,
                 size_t linelen, const unsigned char* linebreak,
                 unsigned char* out, size_t outcap, size_t* outlen) {
  if (outlen == nullptr) return -1;
  *outlen = 0;
  // Comes before the alphabet check, so an empty null source succeeds with any selector.
  if (src == nullptr) return n == 0 ? 0 : -1;
  if (alphabet == nullptr) return -2;
  // Rounds up without computing n + 2, which could wrap. For 13 bytes it gives 5 groups, hence 20
  // characters.
  const size_t groups = n / 3 + (n % 3 != 0 ? 1 : 0);
  if (groups > (static_cast<size_t>(-1) / 4)) return -3;
  const size_t enclen = groups * 4;
  if (outcap < enclen) return -3;
  size_t breaklen = 0;
  if (linelen > 0) {
    if (linebreak == nullptr) return -1;
    breaklen = strlen(reinterpret_cast<const char*>(linebreak));
    // An upper bound, since lines really end at a multiple of 4 characters. For 20 characters and
    // linelen 6 it counts 4 breaks where 3 are written, and outcap must have room for the 4.
    const size_t breaks = enclen / linelen + (enclen % linelen != 0 ? 1 : 0);
    // Divides the spare room because breaks * breaklen could overflow; the test for an empty break
    // string prevents a division by zero.
    if (breaklen != 0 && breaks > (outcap - enclen) / breaklen) return -3;
  }
  if (enclen > 0 && out == nullptr) return -1;

  size_t w = 0;
  size_t lineCount = 0;
  size_t i = 0;
  for (; n - i >= 3; i += 3) {
    // Cuts 24 bits into four six-bit digits from the top: "Man" is 0x4D616E, digits 19, 22, 5, 46,
    // text "TWFu".
    const unsigned v = (unsigned(src[i]) << 16) | (unsigned(src[i + 1]) << 8) | src[i + 2];
    out[w++] = static_cast<unsigned char>(alphabet[(v >> 18) & 63]);
    out[w++] = static_cast<unsigned char>(alphabet[(v >> 12) & 63]);
    out[w++] = static_cast<unsigned char>(alphabet[(v >> 6) & 63]);
    out[w++] = static_cast<unsigned char>(alphabet[v & 63]);
    if (linelen > 0) {
      lineCount += 4;
      // Tested only after a whole group, so no group is split: with linelen 6 the count goes 4, 8
      // and the break follows character 8.
      if (lineCount >= linelen) {
        memcpy(out + w, linebreak, breaklen);
        w += breaklen;
        lineCount = 0;
      }
    }
  }
  if (i < n) {
    // The final short group is padded but not checked against the line length.
    const size_t rest = n - i;
    unsigned v = unsigned(src[i]) << 16;
    if (rest == 2) v |= unsigned(src[i + 1]) << 8;
    out[w++] = static_cast<unsigned char>(alphabet[(v >> 18) & 63]);
    out[w++] = static_cast<unsigned char>(alphabet[(v >> 12) & 63]);
    out[w++] = rest == 2 ? static_cast<unsigned char>(alphabet[(v >> 6) & 63]) : '=';
    out[w++] = '=';
    lineCount += 4;
  }
  // A count of 0 means that a break was just written or nothing was encoded, so no break is added.
  if (linelen > 0 && lineCount > 0) {
    memcpy(out + w, linebreak, breaklen);
    w += breaklen;
  }
  *outlen = w;
  return 0;
}

// Collects digits in acc and writes three bytes per full group. Skipped characters leave acc and
// digits alone, so a group may continue after them.
int decodeBase64(const unsigned char* src, size_t n, const signed char* table,
                 int flags, unsigned char* out, size_t outcap, size_t* outlen,
                 size_t* stoppos) {
  if (outlen == nullptr) return -1;
  *outlen = 0;
  if (stoppos != nullptr) *stoppos = 0;
  if (table == nullptr) return -2;
  if (src == nullptr && n != 0) return -1;
  if (out == nullptr && outcap != 0) return -1;

  size_t w = 0;
  // Input offset after the last group of four digits. A padded group does not move it, so an error
  // after "TQ==" reports the offset before that group.
  size_t lastGood = 0;
  unsigned acc = 0;
  int digits = 0;
  size_t i = 0;
  bool padded = false;
  auto fail = [&](int rc) {
    if (stoppos != nullptr) *stoppos = lastGood;
    return rc;
  };
  while (i < n) {
    const signed char c = table[src[i]];
    if (c >= 0) {
      acc = (acc << 6) | unsigned(c);
      if (++digits == 4) {
        // w never exceeds outcap, so the subtraction cannot wrap. Room for the whole group is
        // required before its first byte is written.
        if (outcap - w < 3) return fail(-3);
        out[w++] = static_cast<unsigned char>(acc >> 16);
        out[w++] = static_cast<unsigned char>(acc >> 8);
        out[w++] = static_cast<unsigned char>(acc);
        digits = 0;
        acc = 0;
        lastGood = i + 1;
      }
      ++i;
      continue;
    }
    if (c == kWhitespace) {
      if ((flags & HA_DEC_SKIP_WHITESPACE) == 0) return fail(-4);
      ++i;
      continue;
    }
    if (c == kForeign) {
      if ((flags & (HA_DEC_SKIP_WHITESPACE | HA_DEC_SKIP_FOREIGN)) !=
          (HA_DEC_SKIP_WHITESPACE | HA_DEC_SKIP_FOREIGN)) {
        return fail(-4);
      }
      ++i;
      continue;
    }
    // Padding ends decoding.
    ++i;
    // Two digits hold 12 bits, of which the low 4 are dropped: "TQ" is 19 and 16, acc is 1232, and
    // 1232 >> 4 is 77, 'M'.
    if (digits == 2) {
      // The second '=' must follow at once, even when the flags skip whitespace.
      if (i >= n || table[src[i]] != kPad) return fail(-5);
      ++i;
      if (outcap - w < 1) return fail(-3);
      out[w++] = static_cast<unsigned char>(acc >> 4);
    } else if (digits == 3) {
      if (outcap - w < 2) return fail(-3);
      out[w++] = static_cast<unsigned char>(acc >> 10);
      out[w++] = static_cast<unsigned char>(acc >> 2);
    } else if (digits == 1 && (flags & HA_DEC_SKIP_WHITESPACE) == 0) {
      // Six bits make no byte: a strict decoder cannot pass the digit over.
      return fail(-5);
    }
    padded = true;
    break;
  }
  // Holds in lenient mode too: without padding, an unfinished group is an error.
  if (!padded && digits != 0) return fail(-5);
  // Unpadded input has been read to its end by now, so this catches only characters after the
  // padding.
  if ((flags & HA_DEC_SKIP_WHITESPACE) == 0 && i < n) return fail(-4);
  *outlen = w;
  if (stoppos != nullptr) *stoppos = i;
  return 0;
}

int decodeBase16(const unsigned char* src, size_t n, const signed char* table,
                 int flags, unsigned char* out, size_t outcap, size_t* outlen,
                 size_t* stoppos) {
  if (outlen == nullptr) return -1;
  *outlen = 0;
  if (stoppos != nullptr) *stoppos = 0;
  if (table == nullptr) return -2;
  if (src == nullptr && n != 0) return -1;
  if (out == nullptr && outcap != 0) return -1;

  size_t w = 0;
  size_t lastGood = 0;
  unsigned high = 0;
  bool half = false;
  auto fail = [&](int rc) {
    if (stoppos != nullptr) *stoppos = lastGood;
    return rc;
  };
  for (size_t i = 0; i < n; ++i) {
    const signed char c = table[src[i]];
    if (c >= 0) {
      if (!half) {
        // Room is checked at the first digit of a pair, so the second can be written unchecked,
        // and lastGood still marks the last pair that fitted.
        if (w >= outcap) return fail(-3);
        high = unsigned(c);
        half = true;
      } else {
        out[w++] = static_cast<unsigned char>((high << 4) | unsigned(c));
        half = false;
        lastGood = i + 1;
      }
      continue;
    }
    if (c == kWhitespace) {
      if ((flags & HA_DEC_SKIP_WHITESPACE) == 0) return fail(-4);
      continue;
    }
    if ((flags & (HA_DEC_SKIP_WHITESPACE | HA_DEC_SKIP_FOREIGN)) !=
        (HA_DEC_SKIP_WHITESPACE | HA_DEC_SKIP_FOREIGN)) {
      return fail(-4);
    }
  }
  if (half) return fail(-5);
  *outlen = w;
  // Unlike decodeBase64, success also reports the end of the last pair, so skipped characters
  // after it are not counted.
  if (stoppos != nullptr) *stoppos = lastGood;
  return 0;
}

// Makes characters unsigned before they index a table; a byte above 127 in a signed char would be
// a negative index.
const unsigned char* bytes(const ZEM_UC* p) { return reinterpret_cast<const unsigned char*>(p); }

}  // namespace

extern "C" {

// Relies on ZEM_UC being one byte wide: the casts treat characters as bytes, and outcap and
// *outlen count both alike.
int haEncBase64UC(const ZEM_RAW* src, size_t srclen, ha_alphabet_et alphabet,
                  size_t linelen, const ZEM_UC* linebreak, ZEM_UC* out,
                  size_t outcap, size_t* outlen) {
  return encodeBase64(src, srclen, encodeAlphabet(alphabet, Kind::kUC), linelen,
                      bytes(linebreak), reinterpret_cast<unsigned char*>(out), outcap,
                      outlen);
}

int haEncBase64SB(const ZEM_RAW* src, size_t srclen, ha_alphabet_et alphabet,
                  size_t linelen, const ZEM_RAW* linebreak, ZEM_RAW* out,
                  size_t outcap, size_t* outlen) {
  return encodeBase64(src, srclen, encodeAlphabet(alphabet, Kind::kSB), linelen,
                      linebreak, out, outcap, outlen);
}

// A selector that is not served arrives as a null table, which decodeBase64 reports after zeroing
// *outlen and *stoppos, so both are set with -2 as well.
int haDecBase64UC(const ZEM_UC* src, size_t srclen, ha_alphabet_et alphabet,
                  int flags, ZEM_RAW* out, size_t outcap, size_t* outlen,
                  size_t* stoppos) {
  return decodeBase64(bytes(src), srclen, base64Table(alphabet, Kind::kUC), flags, out,
                      outcap, outlen, stoppos);
}

int haDecBase64SB(const ZEM_RAW* src, size_t srclen, ha_alphabet_et alphabet,
                  int flags, ZEM_RAW* out, size_t outcap, size_t* outlen,
                  size_t* stoppos) {
  return decodeBase64(src, srclen, base64Table(alphabet, Kind::kSB), flags, out, outcap,
                      outlen, stoppos);
}

int haDecBase16UC(const ZEM_UC* src, size_t srclen, ha_alphabet_et alphabet,
                  int flags, ZEM_RAW* out, size_t outcap, size_t* outlen,
                  size_t* stoppos) {
  return decodeBase16(bytes(src), srclen, base16Table(alphabet, Kind::kUC), flags, out,
                      outcap, outlen, stoppos);
}

int haDecBase16SB(const ZEM_RAW* src, size_t srclen, ha_alphabet_et alphabet,
                  int flags, ZEM_RAW* out, size_t outcap, size_t* outlen,
                  size_t* stoppos) {
  return decodeBase16(src, srclen, base16Table(alphabet, Kind::kSB), flags, out, outcap,
                      outlen, stoppos);
}

}  // extern "C"
