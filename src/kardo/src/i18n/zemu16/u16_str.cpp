#include "kardo/src/i18n/zemu16/u16_str.h"

#include <errno.h>
#include <string.h>

extern "C" {

char* strtok_rRFB(char* s, const char* delim, char** save_ptr) {
  if (s == nullptr) {
    s = *save_ptr;
    if (s == nullptr) {
      errno = EINVAL;
      return nullptr;
    }
  }
  s += strspn(s, delim);
  if (*s == '\0') {
    *save_ptr = nullptr;
    return nullptr;
  }
  char* end = s + strcspn(s, delim);
  if (*end == '\0') {
    *save_ptr = nullptr;
  } else {
    *end = '\0';
    *save_ptr = end + 1;
  }
  return s;
}

}  // extern "C"
