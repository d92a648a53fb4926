#pragma once
// The target of the UTF-16 printf engine: a C stream (as UTF-8, each piece
// under the stream's lock) or a UTF-16 buffer, bounded or not. Results of
// the writes are units written, or negative on failure; the counter counts
// units, not bytes.

#include <stddef.h>
#include <stdio.h>

#include "kardo/src/krn/zemtypes.h"

namespace zemu16_impl {

class OutputStream {
 public:
  // The buffer, when given, must hold `capacity` units (all ones: unbounded)
  // and outlive the object.
  OutputStream(FILE* stream, utf16_t* string, size_t capacity)
      : targetStream(stream), targetString(string), maxLength(capacity) {}

  bool isFileOutputStream() const { return targetStream != nullptr; }
  bool isBounded() const { return targetStream == nullptr && maxLength != static_cast<size_t>(-1); }
  bool isFull() const { return isBounded() && counter >= maxLength; }
  size_t getMaxLength() const { return maxLength; }
  size_t getWrittenChars() const { return counter; }

  // A piece of text. A stream must take it whole (else -1); a bounded buffer
  // takes what fits (0 when full).
  int writeString(const utf16_t* text, size_t length);
  // One unit; -1 when it fails or finds no room.
  int writeSingleChar(utf16_t unit);
  // Padding; stops quietly where the target fails or is full.
  int writeMultipleChar(utf16_t unit, int count);
  void writeNullTermination();

 private:
  FILE* const targetStream;
  utf16_t* const targetString;
  const size_t maxLength;
  size_t counter = 0;
};

}  // namespace zemu16_impl
