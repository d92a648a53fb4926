#include "kardo/src/flat/nlsui5.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

// Walks one string, one comparison value per byte, remembering when the next
// byte is the second byte of a two-byte character.
class CaseWalker {
 public:
  CaseWalker(const unsigned char* s, bool multibyte) : m_s(s), m_multibyte(multibyte) {}

  int valueAt(size_t i) {
    const unsigned char b = m_s[i];
    if (m_second_byte) {
      m_second_byte = false;
      return b;
    }
    if (m_multibyte && b >= 0x80 && m_s[i + 1] != 0) {
      mbstate_t state;
      memset(&state, 0, sizeof state);
      if (mbrlen(reinterpret_cast<const char*>(m_s + i), 2, &state) == 2) {
        m_second_byte = true;
        return b;
      }
    }
    return static_cast<unsigned char>(tolower(b));
  }

 private:
  const unsigned char* m_s;
  const bool m_multibyte;
  bool m_second_byte = false;
};

int compare(const char* s1, const char* s2, size_t n, bool bounded) {
  if (s1 == s2) return 0;
  if (bounded && n == 0) return 0;
  const bool multibyte = MB_CUR_MAX > 1;
  CaseWalker w1(reinterpret_cast<const unsigned char*>(s1), multibyte);
  CaseWalker w2(reinterpret_cast<const unsigned char*>(s2), multibyte);
  for (size_t i = 0; !bounded || i < n; ++i) {
    const int v1 = w1.valueAt(i);
    const int v2 = w2.valueAt(i);
    if (v1 == 0 || v1 != v2) return v1 - v2;
  }
  return 0;
}

}  // namespace

extern "C" {

int strcasecmpR(const char* s1, const char* s2) { return compare(s1, s2, 0, false); }

int strncasecmpR(const char* s1, const char* s2, size_t n) { return compare(s1, s2, n, true); }

}  // extern "C"
