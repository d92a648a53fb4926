/*
 * Writes expanded messages to an ostream without letting the stream raise exceptions on the way.
 * While the sink exists, the stream's exception mask is cleared; the destructor puts it back, and
 * failures are reported through return values and the stream state.
 */
#include "viz/base/msg_write_stream.hpp"

#include <cstring>

#include "viz/base/ios.hpp"
#include "viz/base/ostream.hpp"

namespace viz {

namespace {

// basic_ios::exceptions(mask) re-checks the state and may raise; the mask
// goes back with a plain store instead.
struct MaskAccess : basic_ios<char> {
  static void store(basic_ios<char>& s, ios_base::iostate mask) {
    // Naming the protected field through the derived class satisfies the access rule, and the
    // pointer has the base type, so it applies to any stream.
    ios_base::iostate ios_base::*const field = &MaskAccess::exception_;
    s.*field = mask;
  }
};

}  // namespace

// The mask is saved before it is cleared. Old error bits are dropped so that writing can start,
// but a stream without a buffer is left alone, as clear would set badbit.
msg_write_stream::msg_write_stream(ostream& os)
    : out_str_store_{&os, os.exceptions()}, postr_(&os), multiline_remainder_(false) {
  MaskAccess::store(os, ios_base::goodbit);
  if (os.rdbuf() != nullptr) os.clear(ios_base::goodbit);
}

// Restores the mask without a state check, so an error met while writing stays in the state and
// does not throw from the destructor.
msg_write_stream::~msg_write_stream() {
  MaskAccess::store(*out_str_store_.p_stream_,
                    out_str_store_.p_stream_->exceptions() | out_str_store_.mask_);
}

bool msg_write_stream::write(const char* p_src, size_t byte_sz) {
  if (!postr_->good()) return false;
  impl::ostreamWrite(*postr_, p_src, static_cast<streamsize>(byte_sz));
  return postr_->good();
}

// Trailing blanks and line ends are trimmed, but a line feed among them still makes the value
// multi-line. Such a value gets its own lines and ends with a line feed, so a named successor on
// one line starts with "$" instead of "; $".
bool msg_write_stream::remainder(const char* p_name, uint32_t name_sz, const char* p_value,
                                 uint32_t value_sz) {
  size_t len = value_sz;
  while (len > 0 && (p_value[len - 1] == ' ' || p_value[len - 1] == '\n' ||
                     p_value[len - 1] == '\r')) {
    --len;
  }
  const bool multiline = std::memchr(p_value, '\n', value_sz) != nullptr;
  if (name_sz > 0) {
    const char* lead = multiline ? "\n$" : (multiline_remainder_ ? "$" : "; $");
    if (!write(lead, std::strlen(lead)) || !write(p_name, name_sz) || !write("$=", 2)) {
      return false;
    }
    if (multiline && !write("\n", 1)) return false;
  } else if (!write(multiline ? "\n" : ". ", multiline ? 1 : 2)) {
    return false;
  }
  if (!write(p_value, len)) return false;
  if (multiline && !write("\n", 1)) return false;
  multiline_remainder_ = multiline;
  return true;
}

// ---- message_node's stream form ----

ostream& message_node::expand(ostream& os) {
  msg_write_stream sink(os);
  expand(static_cast<msg_parameter::out_ifc&>(sink));
  return os;
}

}  // namespace viz
