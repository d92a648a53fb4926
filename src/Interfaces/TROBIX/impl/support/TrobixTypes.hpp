#pragma once
// The basic types of the exported interface that the encoded string needs:
// the length type, the return codes and the string encoding enumeration.
// The encoding numbers equal those of support::UC::char_encoding.

#include <cstdint>

// A byte or character length; -3 marks a zero-terminated text, -4 a length
// that cannot be told, -1 a null value.
typedef std::int64_t TROBIX_Length;

enum TROBIX_Retcode {
  TROBIX_OK = 0,
  TROBIX_NOT_OK = 1,
  TROBIX_DATA_TRUNC = 2,
  TROBIX_OVERFLOW = 3,
  TROBIX_SUCCESS_WITH_INFO = 4,
  TROBIX_BUFFER_FULL = 5,
  TROBIX_NEED_DATA = 99,
  TROBIX_NO_DATA_FOUND = 100,
  TROBIX_INVALID_OBJECT = -10909,
};

struct TROBIX_StringEncodingType {
  enum Encoding : std::int32_t {
    Unknown = 0,
    Ascii = 1,
    UCS2 = 2,
    UCS2BE = 2,
    UCS2Swapped = 3,
    UCS2LE = 3,
    UTF8 = 4,
    CESU8 = 5,
    UTF16BE = 6,
    UTF16LE = 7,
    UCS4BE = 8,
    UCS4LE = 9,
  };
};
typedef TROBIX_StringEncodingType::Encoding TROBIX_StringEncoding;
