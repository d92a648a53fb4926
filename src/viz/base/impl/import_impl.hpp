#pragma once

// Internals of the host import shared with its tests and with the bridge to
// the exception classes.

#include <cstddef>

#include "viz/base/import.hpp"

namespace viz_extern {
namespace impl {

// Replaces the host import (null: none) and forgets every cached hook, so the
// next calls fetch them again. For tests only; answers the previous import.
// The process-wide allocators keep what they fetched.
import_provider* replaceImportForTesting(import_provider* replacement);
// Forgets which stream functions the standard stream accessors fixed; part
// of replaceImportForTesting. The built-in streams stay.
void forgetStandardStreamsForTesting();

// Writes "ABORT[<file>:<line>]: <message>", ends the line with viz::endl and
// flushes once more. A null file or message leaves its place empty; a bad
// state left by earlier writes is cleared first. Stream failures become
// state bits; the stream's exception mask may still raise them.
void writeAbortLine(ostream_type& os, const char* file, int line, const char* message);

// Writes message (or "UNKNOWN ERROR"), cut to 256 bytes, then ": 0x" and
// value in lowercase hexadecimal, into buf of at least kAbortValueTextSize.
constexpr std::size_t kAbortValueTextSize = 256 + 4 + 64;
void formatAbortValueText(char* buf, const char* message, std::ptrdiff_t value);

// The two directory names that stdFileName strips.
struct MakeSubdirs {
  char buffer[96];
  const char* first_begin;
  const char* first_end;
  const char* second_begin;
  const char* second_end;
};
// Derives the names from the compiled-in path of a file under viz/base/impl.
void computeMakeSubdirs(const char* own_path, MakeSubdirs* out);
// stdFileName with explicit directory names.
const char* reduceFileName(const char* path, const MakeSubdirs& dirs);

// What unhandled_exception needs of an exception's first message. Supplied
// by the exception classes.
struct FirstMessage {
  const char* file;
  int line;
  const char* text;
  int err_no;
};
FirstMessage firstMessageOf(const viz::exception& e);

}  // namespace impl
}  // namespace viz_extern
