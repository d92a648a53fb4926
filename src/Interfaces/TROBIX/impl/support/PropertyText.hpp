#pragma once
// How the texts of connect properties and client settings are compared. The
// keywords are ASCII, and so is their case: the application's locale (a
// Turkish one lowers "I" to a dotless i) does not change what they mean.

namespace support {

// Whether `value` is `text` but for the case of ASCII letters; false for
// no value.
inline bool equalsIgnoringAsciiCase(const char* value, const char* text) {
  if (value == nullptr) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (; *value != '\0' && *text != '\0'; ++value, ++text) {
    if (lower(*value) != lower(*text)) return false;
  }
  return *value == *text;
}

// Whether a property's value turns it on: "1", "TRUE" or "YES" in any case.
// False for no value.
inline bool isTrueText(const char* value) {
  return value != nullptr && ((value[0] == '1' && value[1] == '\0') || equalsIgnoringAsciiCase(value, "TRUE") ||
                              equalsIgnoringAsciiCase(value, "YES"));
}

}  // namespace support
