#pragma once
// Named arguments of toolkit exceptions: `e << viz::msgarg_text("NAME", text)`
// adds an argument that fills the placeholder $NAME$ of the message (or is
// appended after it); the msgrpl_ forms replace an earlier argument of the
// same name. The value is rendered to text when it is added (see
// viz::exception::render_argument); names must be literals or otherwise
// outlive the exception.

#include <cstdint>

namespace viz {

template <class T>
struct message_arg_base {
  message_arg_base(const char* name, const T& value, bool hex, bool force)
      : name_(name), value_(value), hex_(hex), force_(force) {}
  const char* name_;
  T value_;
  bool hex_;
  bool force_;
};

// A named argument; several arguments may share a name.
template <class T>
struct message_argument : message_arg_base<T> {
  message_argument(const char* name, const T& value, bool hex = false)
      : message_arg_base<T>(name, value, hex, false) {}
};

// A named argument that overrides an earlier argument of the same name.
template <class T>
struct message_replace : message_arg_base<T> {
  message_replace(const char* name, const T& value, bool hex = false)
      : message_arg_base<T>(name, value, hex, true) {}
};

struct msgarg_text : message_argument<const char*> {
  explicit msgarg_text(const char* value, bool hex = false)
      : message_argument<const char*>("", value, hex) {}
  msgarg_text(const char* name, const char* value, bool hex = false)
      : message_argument<const char*>(name, value, hex) {}
};
struct msgrpl_text : message_replace<const char*> {
  explicit msgrpl_text(const char* value, bool hex = false)
      : message_replace<const char*>("", value, hex) {}
  msgrpl_text(const char* name, const char* value, bool hex = false)
      : message_replace<const char*>(name, value, hex) {}
};
struct msgarg_ptr : message_argument<const void*> {
  msgarg_ptr(const char* name, const void* value) : message_argument<const void*>(name, value) {}
};
struct msgrpl_ptr : message_replace<const void*> {
  msgrpl_ptr(const char* name, const void* value) : message_replace<const void*>(name, value) {}
};
struct msgarg_uint : message_argument<unsigned int> {
  msgarg_uint(const char* name, uint32_t value, bool hex = false)
      : message_argument<unsigned int>(name, value, hex) {}
};
struct msgrpl_uint : message_replace<unsigned int> {
  msgrpl_uint(const char* name, uint32_t value, bool hex = false)
      : message_replace<unsigned int>(name, value, hex) {}
};
struct msgarg_uint64 : message_argument<unsigned long> {
  msgarg_uint64(const char* name, uint64_t value, bool hex = false)
      : message_argument<unsigned long>(name, value, hex) {}
};
struct msgrpl_uint64 : message_replace<unsigned long> {
  msgrpl_uint64(const char* name, uint64_t value, bool hex = false)
      : message_replace<unsigned long>(name, value, hex) {}
};

}  // namespace viz
