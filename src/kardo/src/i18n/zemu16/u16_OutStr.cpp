/*
 * Sends UTF-16 units to a stream when targetStream is set, otherwise into the array targetString.
 * The counter holds the units accepted so far and is also the next array position, so it moves
 * only after a successful write. The terminator is not counted and must come last, or the next
 * write would replace it.
 */
#include "kardo/src/i18n/zemu16/u16_OutStr.h"

#include <string.h>

#include "kardo/src/i18n/zemu16/u16_put.h"

namespace zemu16_impl {

int OutputStream::writeString(const utf16_t* text, size_t length) {
  if (targetStream != nullptr) {
    // Returns early so that an empty text is not mistaken for a failed write.
    if (length == 0) return 0;
    if (u16_fwriteU16(text, length, 1, targetStream, nullptr) != 1) return -1;
    counter += length;
    return static_cast<int>(length);
  }
  if (isBounded()) {
    // With maxLength 10 and counter 8, a text of 5 units is cut to 2.
    const size_t room = counter < maxLength ? maxLength - counter : 0;
    if (length > room) length = room;
  }
  memcpy(targetString + counter, text, length * sizeof(utf16_t));
  counter += length;
  return static_cast<int>(length);
}

int OutputStream::writeSingleChar(utf16_t unit) {
  if (targetStream != nullptr) {
    if (fputcU16(unit, targetStream) < 0) return -1;
  } else {
    if (isFull()) return -1;
    targetString[counter] = unit;
  }
  ++counter;
  return 1;
}

int OutputStream::writeMultipleChar(utf16_t unit, int count) {
  int written = 0;
  for (; written < count; ++written) {
    // For a stream this condition also does the writing; for an array it only tests for room. A
    // failure shows as a short count, not as -1.
    if (targetStream != nullptr ? fputcU16(unit, targetStream) < 0 : isFull()) break;
    if (targetStream == nullptr) targetString[counter] = unit;
    ++counter;
  }
  return written;
}

void OutputStream::writeNullTermination() {
  if (targetStream != nullptr) return;
  if (isFull()) {
    // The last unit makes way for the terminator; the counter stays at the
    // capacity, which tells the caller the text was cut.
    if (maxLength > 0) targetString[maxLength - 1] = 0;
    return;
  }
  targetString[counter] = 0;
}

}  // namespace zemu16_impl
