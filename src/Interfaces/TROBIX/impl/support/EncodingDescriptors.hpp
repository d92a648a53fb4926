#pragma once
// Encoding descriptors: one constant record per supported encoding (ASCII,
// UCS-2 and UCS-4 in both byte orders, UTF-8, CESU-8) naming it, giving its
// legacy type code, character and terminator sizes, special characters, and
// its elementary operations. The formatted-output engine writes through them
// and the conversion matrix picks its converter by their type codes. There is
// no descriptor for UTF-16.
//
// The descriptors are constant data for the life of the process; every
// operation is reentrant. Lengths are unsigned 32-bit byte counts.

#include <cstdint>

namespace support {
namespace legacy {

// One character of an encoding as bytes (the first `byteCount` are used).
struct t_sp77charConst {
  int byteCount;
  unsigned char bytes[4];
};
using tsp77charConst = t_sp77charConst;

struct t_sp77charTable {
  tsp77charConst indicator;  // byte-order mark; empty for ASCII
  tsp77charConst terminator;
  tsp77charConst nl;
  tsp77charConst cr;
  tsp77charConst blank;
  tsp77charConst dosEOF;
};
using tsp77charTable = t_sp77charTable;

// Copies an ASCII literal to *target, advancing it and reducing *remaining by
// the bytes written; returns 0 on success, non-zero on failure.
using sp77AsciiCopyFn = int (*)(void** target, std::uint32_t* remaining, const char* literal,
                                std::uint32_t literalLength);
// Measures a text (length in bytes or characters by the flag); non-zero when
// it is corrupted or exhausted.
using sp77StringInfoFn = int (*)(const void* buffer, std::uint32_t length, bool lengthInBytes,
                                 std::uint32_t* charLength, std::uint32_t* byteLength, bool* isTerminated,
                                 bool* isCorrupted, bool* isExhausted);
// The length of the complete characters at the start; non-zero when a
// partial character was cut off.
using sp77StringCompleteFn = int (*)(const void* buffer, std::uint32_t length, std::uint32_t* completeLength);
// Writes min(count, characters that fit) pad characters and advances.
using sp77FillStringFn = void (*)(void** target, std::uint32_t* remaining, std::uint32_t count, char padChar);
// The number of trailing pad characters.
using sp77CountPadCharsFn = std::uint32_t (*)(const void* buffer, std::uint32_t length, char padChar);
// A test of the one character at `c`; non-zero for true.
using sp77CharTestFn = int (*)(const void* c);

struct tsp77encoding {
  const char* const* encodingClass;  // the class marker shared by all descriptors
  const char* whichEncodingClass;
  int EncodingType;
  sp77AsciiCopyFn asciiCopy;
  sp77StringInfoFn stringInfo;
  sp77StringCompleteFn stringComplete;
  sp77FillStringFn fillString;
  sp77CountPadCharsFn countPadChars;
  sp77CharTestFn isAscii7;
  sp77CharTestFn isBlank;
  sp77CharTestFn isSpace;
  sp77CharTestFn isControl;
  int fixedCharacterSize;  // 0 for the variable-length encodings
  int terminatorSize;
  const tsp77charTable* charTable;
};

// Legacy type codes of the descriptors.
constexpr int kSp77TypeAscii = 0;
constexpr int kSp77TypeUCS2Swapped = 19;
constexpr int kSp77TypeUCS2 = 20;
constexpr int kSp77TypeUTF8 = 22;
constexpr int kSp77TypeUCS4 = 23;
constexpr int kSp77TypeUCS4Swapped = 24;
constexpr int kSp77TypeCESU8 = 25;

extern const tsp77encoding* const sp77encodingAscii;
extern const tsp77encoding* const sp77encodingUCS2;         // big endian
extern const tsp77encoding* const sp77encodingUCS2Swapped;  // little endian
extern const tsp77encoding* const sp77encodingUTF8;
extern const tsp77encoding* const sp77encodingUCS4;         // big endian
extern const tsp77encoding* const sp77encodingUCS4Swapped;  // little endian
extern const tsp77encoding* const sp77encodingCESU8;
extern const tsp77encoding* const sp77encodingUCS2Native;
extern const tsp77encoding* const sp77encodingUCS4Native;

// True when `encoding` is not null and carries the class marker.
bool sp77isValidEncoding(const tsp77encoding* encoding);
// The UCS-2 descriptor of the processor's byte order.
const tsp77encoding* sp77nativeUnicodeEncoding();
// Copies the constant's bytes into the buffer and returns their count; 0 and
// nothing written when the constant is empty or the buffer too short.
int sp77charMove(void* buffer, std::uint32_t bufferLength, const tsp77charConst& charConst);
// Whether the buffer starts with the constant's bytes (false when shorter).
bool sp77charIsEqual(const tsp77charConst& charConst, const void* buffer, std::uint32_t bufferLength);

// The descriptor of a character-encoding number (1 ASCII, 2 UCS-2 BE, 3 UCS-2
// LE, 4 UTF-8, 5 CESU-8, 8 UCS-4 BE, 9 UCS-4 LE); null for UTF-16 (6, 7) and
// every other number.
const tsp77encoding* get_legacy_encoding(int charEncoding);

}  // namespace legacy
}  // namespace support
