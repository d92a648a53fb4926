/*
 * Buffers characters for the standard descriptors, using the one array buffer_ as a write area or
 * a read area according to the stream name given at construction. Output collects until the buffer
 * is full or flushed. In text mode, overflow and sync then send complete lines through out_lines_,
 * and checkPrefix_ puts a prefix and a tab before the first piece of a line. new_prefix_ remembers
 * between calls whether the next text starts a line. Text that a descriptor did not take moves to
 * the front of the buffer and stays pending.
 */
#include "viz/base/std_streambuf.hpp"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "viz/base/import.hpp"

namespace viz {

namespace {

constexpr size_t kPrefixBytes = 128;

// Writes until everything is taken or a write fails (EINTR is retried);
// answers how many characters were taken.
size_t writeChars(int fd, const char* first, const char* last) {
  size_t done = 0;
  const size_t total = static_cast<size_t>(last - first);
  while (done < total) {
    const ssize_t n = ::write(fd, first + done, total - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return done;
}

}  // namespace

std_streambuf::std_streambuf(StreamName nm)
    : basic_streambuf<char>(),
      name_(nm),
      mode_(nm == std_in ? ios_base::in : ios_base::out),
      unbuf_(nm == std_err),
      new_prefix_(true),
      text_(true) {
  if (output_()) {
    setp(buffer_, buffer_ + buf_size_());
  } else {
    setg(buffer_, buffer_, buffer_);
  }
}

std_streambuf::~std_streambuf() = default;

// setp puts the write position back at the start, so pbump has to restore the off characters that
// are still pending. For input, off is the end of the readable characters.
void std_streambuf::sync_(size_t off) {
  if (output_()) {
    setp(buffer_, buffer_ + buf_size_());
    pbump(static_cast<int>(off));
  } else {
    setg(buffer_, buffer_, buffer_ + off);
  }
}

bool std_streambuf::checkPrefix_() {
  if (!new_prefix_) return true;
  char prefix[kPrefixBytes];
  // One byte is held back for the tab, so a prefix has at most 127 characters. The function may
  // answer with a pointer other than the array, hence the move below.
  const char* answer = getStandardPrefix(prefix, kPrefixBytes - 1);
  if (answer != nullptr) {
    const size_t len = strnlen(answer, kPrefixBytes - 1);
    if (answer != prefix) std::memmove(prefix, answer, len);
    prefix[len] = '\t';
    if (writeChars(fd_(), prefix, prefix + len + 1) != len + 1) return false;
  }
  // Also cleared when there is no prefix, so the function is not asked again within the same line.
  new_prefix_ = false;
  return true;
}

void std_streambuf::keep_rest_(const char* rest) {
  const size_t n = static_cast<size_t>(pptr() - rest);
  if (rest != buffer_) std::memmove(buffer_, rest, n);
  sync_(n);
}

char* std_streambuf::out_lines_() {
  char* line = pbase();
  for (char* p = pbase(); p < pptr(); ++p) {
    if (*p != '\n') continue;
    if (!checkPrefix_()) {
      keep_rest_(line);
      return nullptr;
    }
    const size_t len = static_cast<size_t>(p + 1 - line);
    const size_t taken = writeChars(fd_(), line, p + 1);
    if (taken != len) {
      // What the descriptor took is not offered again.
      keep_rest_(line + taken);
      return nullptr;
    }
    new_prefix_ = true;
    line = p + 1;
  }
  return line;
}

std_streambuf::int_type std_streambuf::overflow(int_type ch) {
  if (!output_()) return traits_type::eof();
  if (ch == traits_type::eof()) return 0;
  if (pptr() < epptr()) {
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
  }
  if (text_) {
    char* rest = out_lines_();
    if (rest == nullptr) return traits_type::eof();
    // A line that left has made room for ch. With 1000 characters, a newline and 23 more in a 1024
    // byte buffer, 1001 go out and 23 move to the front.
    if (rest != pbase()) {
      keep_rest_(rest);
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
      return ch;
    }
    // One line fills the whole buffer: it goes out as a piece, the prefix
    // only before the first piece.
    if (!checkPrefix_()) return traits_type::eof();
  }
  const size_t pending = static_cast<size_t>(pptr() - pbase());
  const size_t taken = writeChars(fd_(), pbase(), pptr());
  // A partial write is enough here, since one freed place suffices for ch.
  if (taken == 0 && pending != 0) return traits_type::eof();
  keep_rest_(pbase() + taken);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

int std_streambuf::sync() {
  if (!output_() || pbase() == nullptr || pptr() == pbase()) return 0;
  char* rest = pbase();
  if (text_) {
    rest = out_lines_();
    if (rest == nullptr) return -1;
    // A flush that ends on a newline must not print a prefix for a line that has no text yet.
    if (rest != pptr() && !checkPrefix_()) {
      keep_rest_(rest);
      return -1;
    }
  }
  if (rest != pptr()) {
    const size_t pending = static_cast<size_t>(pptr() - rest);
    const size_t taken = writeChars(fd_(), rest, pptr());
    if (taken != pending) {
      keep_rest_(rest + taken);
      return -1;
    }
  }
  sync_(0);
  return 0;
}

std_streambuf::int_type std_streambuf::underflow() {
  if (output_()) return traits_type::eof();
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // Emptied before the read, so that after a failure or end of input the next call reads again.
  setg(buffer_, buffer_, buffer_);
  return underflow_impl(buffer_, buf_size);
}

std_streambuf::int_type std_streambuf::underflow_impl(char* buffer, size_t size) {
  ssize_t n;
  do {
    n = ::read(fd_(), buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return traits_type::eof();
  setg(buffer, buffer, buffer + n);
  return traits_type::to_int_type(*buffer);
}

// Asks by filling the buffer, so this can wait in read.
streamsize std_streambuf::showmanyc() {
  if (output_()) return -1;
  if (gptr() < egptr()) return egptr() - gptr();
  if (underflow() == traits_type::eof()) return -1;
  return egptr() - gptr();
}

}  // namespace viz
