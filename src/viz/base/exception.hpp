#pragma once
// viz::exception, the one exception type of the system, and its throw protocol.
//
// An exception object is small: it points to shared data (allocated from an
// allocator) holding a chain of message records (file, line, error number,
// message template, named arguments), the throw site's return addresses and
// links to nested exceptions. Copies share the data through a reference count.
// An exception whose last copy goes away while nobody looked at it (dump,
// begin, printing, mark_processed) is reported to the host as forgotten.
//
// Every throw site does, in this order:
//   viz::out_of_range e(__FILE__, __LINE__, viz__ERR_VIZ_OUTOFRANGE());
//   e << viz::msgarg_text("WHAT", text);
//   viz::tThrow(e);
// and every handler that deals with an exception calls dump().
//
// Copies may live on several threads; the count and the chain links change
// atomically. Adding arguments or messages to one object is not thread-safe.
//
// Printing (print, the allocator form of what), serialisation of a whole
// chain (serialize / deserialize, the byte layout is described above
// serialize) and exception-valued arguments are defined with the stream code.

#include <cstddef>
#include <cstdint>

#include "viz/base/auto_object.hpp"
#include "viz/base/auto_ptr.hpp"
#include "viz/base/error_code.hpp"
#include "viz/base/import.hpp"
#include "viz/base/message_argument.hpp"
#include "viz/base/message_list.hpp"

namespace viz {

class allocator;
class exception;
template <class C>
struct char_traits;
template <class C, class Traits>
class basic_ostream;
template <class C, class Traits>
class basic_istream;
template <class C, class Traits>
class basic_string_retval;

// The reference count and predecessor link of a shared exception data,
// changed only as a whole (emulated double-word compare-and-swap).
struct alignas(16) pointer_counter_combination {
  void* pointer_;
  uintptr_t counter_;
};

// Value of pointer_counter_combination::pointer_ while a data is being linked
// into a chain.
extern void* const PREV_LINK_LOCK;

// One message record of an exception.
class exception_node {
 public:
  // Failure codes of a node (bad_alloc_).
  enum failure_code {
    NO_FAILURE = 0,
    PARAM_FAILED = 1,    // an argument could not be stored
    STACK_FAILED = 2,    // no memory for the stack buffer
    MESSAGE_FAILED = 3,  // a further message could not be stored
    STACK_SUPPRESS = 4,  // no stack wanted
    STACK_ERROR = 8      // the host saved no stack
  };

  // Size of a block holding a node with an owned text of len bytes (the text
  // area in whole 8-byte words, one word without text).
  static size_t block_size(size_t len);

  // Sets up a node that owns a copy of msg (blanks for a null msg) and an
  // empty argument list. file is reduced by stdFileName.
  void init(const char* file, int line, int err_no, const char* msg);

  exception_node* next() const { return p_next_; }
  const char* file() const { return file_.get(); }
  int line() const { return line_; }
  int error_no() const { return err_no_; }
  int failure() const { return bad_alloc_; }
  bool owns_message() const { return msg_owner_; }
  // The stored text, not expanded.
  const char* message() const { return msg_owner_ ? msg_param_.message() : align_; }
  // Null when the node has no argument list.
  message_node* arguments() { return msg_owner_ ? &msg_param_ : nullptr; }
  const message_node* arguments() const { return msg_owner_ ? &msg_param_ : nullptr; }

  // The text with its arguments filled in (a node that does not own its text
  // writes it unchanged), terminated inside buffer (size >= 1). Returns the
  // number of characters written.
  size_t expand(char* buffer, size_t size);
  // The same into a stream; stream failures set its state but never raise.
  basic_ostream<char, char_traits<char>>& expand(basic_ostream<char, char_traits<char>>& os);

  exception_node* p_next_;
  faultprot_cstring file_;
  int32_t line_;
  int32_t err_no_;
  int32_t bad_alloc_;
  bool file_owner_;
  bool msg_owner_;
  union {
    const char* align_;
    message_node msg_param_;
  };
};

// The shared data of one element of an exception chain.
class exception_data {
 public:
  // Bits of flags_.
  enum : uint32_t { done_flag = 1, stack_flag = 2 };

  exception_data* p_next_;
  pointer_counter_combination pc_;
  allocator* p_ma_;
  int32_t err_no_;
  uint32_t buff_sz_;
  // Bit 0 done_ (processed), bit 1 stack_ (p_buff_ holds return addresses,
  // else stored text); changed atomically, advisory only.
  uint32_t flags_;
  void* p_buff_;
  exception_node node_;  // owned message text follows
};

// A further message to append to an exception.
struct error_message {
  error_message(const char* file, int line, int err_no, const char* format)
      : file_(file), line_(line), err_no_(err_no), format_(format) {}
  error_message(const char* file, int line, const error_code& code)
      : file_(file), line_(line), err_no_(code.error_no()), format_(code.message()) {}
  const char* file_;
  int line_;
  int err_no_;
  const char* format_;
};

// Iterates over the message nodes of one exception's own data.
class message_iterator {
 public:
  explicit message_iterator(const exception_node* p = nullptr) : p_(p) {}
  const exception_node& operator*() const { return *p_; }
  const exception_node* operator->() const { return p_; }
  message_iterator& operator++() {
    p_ = p_->next();
    return *this;
  }
  bool operator==(const message_iterator& o) const { return p_ == o.p_; }
  bool operator!=(const message_iterator& o) const { return p_ != o.p_; }

 private:
  const exception_node* p_;
};

class exception {
 public:
  using ostream_type = basic_ostream<char, char_traits<char>>;
  using istream_type = basic_istream<char, char_traits<char>>;

  // Type word of the plain class and the marker that ends a type record.
  enum : uint32_t { bais_typeid = 0xFACE0000u, nodata_flag = 0xFACADE01u };
  // Capacity of the stack buffer, in return addresses.
  enum { max_stack_frames = 32 };

  // Passed as caller, suppresses the stack capture.
  static const void* const CALLER_SUPPRESS_STACK_TRACE;

  // Optional print function replacing the default printing.
  typedef void (*print_function)(const exception&, ostream_type&);

  // The forms without caller record the code that constructs the exception.
  exception(const char* file, int line, const error_code& code);
  exception(const char* file, int line, const error_code& code, const void* caller);
  exception(allocator& alloc, const char* file, int line, const error_code& code,
            const void* caller);
  exception(const char* file, int line, int err_no, const char* message, const void* caller);
  exception(const exception& other);
  exception& operator=(const exception& other);
  virtual ~exception();

  // The first message's stored template, not expanded; for an exception
  // without data a fixed fallback text.
  virtual const char* what() const noexcept;
  // Throws a copy of this object typed as its own class. Never returns.
  virtual void do_throw();
  // The words of the serialised type record of the dynamic class: the type
  // word (0xFACE0000 plus the type number), the class's own fields, then
  // nodata_flag. Writes at most max_type_record_words words; answers how many.
  // The stream form store_type writes each with write_int.
  virtual size_t type_record(uint32_t* words) const;
  enum { max_type_record_words = 4 };
  // The type record as big-endian bytes (4 per word); answers the byte count.
  size_t type_record_bytes(unsigned char* out) const;

  // The allocator of exception data.
  static allocator& default_allocator();

  // ---- Printing; each marks every exception of the chain processed ----
  // The installed print function, else print_default(os, false, false).
  void print(ostream_type& os) const;
  // The long form: per message "exception<level>: no.<n>  (<file>:<line>)",
  // then the indented expanded text; after each exception its throw
  // location unless suppressed (suppress_nested_stacks: only for level 1).
  // The stream's format and exception mask are kept; nothing is raised.
  void print_default(ostream_type& os, bool suppress_stack, bool suppress_nested_stacks) const;
  // The short form of the whole chain ("exception <n>: <text>" per message)
  // as a string under alloc.
  basic_string_retval<char, char_traits<char>> what(allocator& alloc, bool suppress_stack) const;

  // ---- Serialisation of a chain ----
  // Byte layout, every integer 4 bytes, most significant first; a text is
  // its length and its bytes (no terminator), length 0 for none:
  //   type record   type word 0xFACE0000 + type number, the class's fields,
  //                 0xFACADE01 (store_type)
  //   with data     per exception of the chain, per message: 0xADDDEED2,
  //                 error number, failure code, line, file (text), expanded
  //                 message (text); after its messages the printed throw
  //                 location (text; length 0 when suppressed); after the
  //                 chain 0xADDEDCAB
  //   without data  0xDEFACED2, error number, line, file (text)
  // Example, a plain exception without data, number 7, line 9, file "f":
  //   FA CE 00 00  FA CA DE 01  DE FA CE D2  00 00 00 07  00 00 00 09
  //   00 00 00 01  66
  enum : uint32_t {
    node_flag = 0xADDDEED2u,
    end_flag = 0xADDEDCABu,
    nodata_body_flag = 0xDEFACED2u
  };
  void serialize(ostream_type& os, bool suppress_stack) const;
  // Reads a serialised chain: the creator registered for the type number
  // (default_creator when none) reads the rest of the type record, then the
  // body is read with memory of default_allocator(). The object itself lives
  // in alloc. Corrupt data raises viz::exception ERR_VIZ_RUNTIME with the
  // message "Exception deserialization. Bad data pattern: $CURRENT$,
  // expected: $EXPECT$" (data that ends early: CURRENT = bytes found, EXPECT
  // = bytes wanted); no memory raises viz::bad_alloc. The result is not
  // registered and not processed.
  static auto_ptr<exception> deserialize(istream_type& is, allocator& alloc);
  // Writes the words of type_record.
  void store_type(ostream_type& os) const;
  // The creator of the plain class: reads 0xFACADE01 and makes an exception
  // without data in memory of alloc.
  static auto_ptr<exception> default_creator(istream_type& is, allocator& alloc);
  static void write_int(ostream_type& os, uint32_t value);
  // Raises the error above when fewer than 4 bytes are left.
  static uint32_t read_int(istream_type& is);

  int error_no() const;
  const char* file() const;
  int line() const;
  bool is_identified_by(const error_code& code) const { return error_no() == code.error_no(); }

  // Message nodes of this exception's own data; begin marks it processed.
  message_iterator begin() const;
  message_iterator end() const { return message_iterator(); }
  // A new exception viewing the next data of the chain (no data at the end);
  // marks this one processed.
  exception get_next() const;
  // Stores the buffer address in *out (when out is not null) and returns the
  // number of saved return addresses; 0 when none were saved.
  size_t stack_trace(void*** out) const;
  // The value of the named argument in the first message of this exception
  // or of a nested one ("" when not found); marks them processed.
  const char* get_msgarg_by_name(const char* name) const;

  // Replaces what the slot holds by a plain viz::exception sharing this data
  // (not registered on the thread).
  void copy(auto_object<exception>& slot) const;

  void mark_processed() const;
  bool is_processed() const;
  bool has_data() const { return p_fst_ != nullptr; }
  bool operator==(const exception& other) const;
  bool operator!=(const exception& other) const;

  // Hands the exception to the host's caught hook and marks it processed.
  // Every handler that deals with an exception calls it.
  void dump() const;

  // ---- Adding to an exception ----
  template <class T>
  exception& operator<<(const message_arg_base<T>& arg) {
    char buf[kRenderBufferSize];
    const char* text = render_argument(arg.value_, arg.hex_, buf);
    if (text != nullptr) define_argument(arg.name_, text, arg.force_);
    return *this;
  }
  // Defined with the exception printing.
  exception& operator<<(const message_arg_base<exception>& arg);
  exception& define_argument(const char* name, const char* text, bool force);
  exception& operator<<(const error_message& msg) {
    return append_message(msg.file_, msg.line_, msg.err_no_, msg.format_);
  }
  exception& append_message(const char* file, int line, int err_no, const char* message);
  exception& operator<<(const exception& other) { return append_exp(other); }
  exception& append_exp(const exception& other);

  // ---- Registration on the thread ----
  void register_on_thread() const;
  void unregister_on_thread() const;
  static const exception* get_first_registered();
  const exception* get_next_registered() const;
  bool is_registered() const { return p_next_reg_ != kNotRegistered; }

  void set_print_function(print_function f) { f_print_ = f; }
  print_function get_print_function() const { return f_print_; }

  // The first node of this exception's data, or null.
  const exception_node* first_node() const;
  exception_node* first_node();

  // Renders an argument value into buf (kRenderBufferSize bytes); answers
  // the text, or null when no argument is to be defined.
  static const size_t kRenderBufferSize = 1032;
  static const char* render_argument(char value, bool hex, char* buf);
  static const char* render_argument(unsigned char value, bool hex, char* buf);
  static const char* render_argument(bool value, bool hex, char* buf);
  static const char* render_argument(int value, bool hex, char* buf);
  static const char* render_argument(unsigned int value, bool hex, char* buf);
  static const char* render_argument(long value, bool hex, char* buf);
  static const char* render_argument(unsigned long value, bool hex, char* buf);
  static const char* render_argument(float value, bool hex, char* buf);
  static const char* render_argument(double value, bool hex, char* buf);
  static const char* render_argument(const char* value, bool hex, char* buf);
  static const char* render_argument(const void* value, bool hex, char* buf);

 protected:
  // A view of existing data (which may be null): takes a reference.
  explicit exception(exception_data* data);

  // The first half of every do_throw: registers the exception on the thread
  // (when not yet registered) and clears the processed bit.
  void prepare_throw();
  // Creators: throws viz::runtime_error ERR_VIZ_MEM_ERROR (CURRENT = marker,
  // EXPECT = nodata_flag) unless marker is nodata_flag.
  static void check_type_marker(uint32_t marker, const char* file, int line);

  exception_data* data() const { return p_fst_; }

 private:
  friend struct exception_body_reader;
  void print_(ostream_type& os, bool long_form, bool suppress_stack,
              bool suppress_nested_stacks) const;

  static const exception* const kNotRegistered;
  struct unregistered_copy_tag {};
  // Shares other's data without taking its registration.
  exception(const exception& other, unregistered_copy_tag);

  void init_(allocator& alloc, const char* file, int line, int err_no, const char* message,
             const void* caller);
  void release_data();

  exception_data* p_fst_;
  mutable const exception* p_next_reg_;
  exception_node* p_lst_;
  faultprot_cstring file_;
  int32_t line_;
  int32_t err_no_;
  print_function f_print_;
};

// Prints e (its print).
exception::ostream_type& operator<<(exception::ostream_type& os, const exception& e);

// ---- Throw protocol ----

namespace impl {
struct throw_check_base {
  // Ends the process: a do_throw returned.
  [[noreturn]] static void throw_returned();
};
}  // namespace impl

// Registers e on the thread and throws it through its do_throw.
template <class E>
[[noreturn]] void tThrow(E& e) {
  e.register_on_thread();
  e.do_throw();
  impl::throw_check_base::throw_returned();
}
template <class E>
[[noreturn]] void tThrow(const E& e) {
  E copy(e);
  tThrow(copy);
}

// ---- Scope checks ----

// True while a language exception is being unwound.
bool uncaught_exception();

// Reports the exception registered on the thread (or, failing that, an
// "unknown unhandled exception") to the host's unhandled hook, which with the
// built-in hooks ends the process. Does nothing when checkAlways is false and
// nothing is being unwound.
void uncaught_exception_check(bool checkAlways);

template <bool Critical>
class exception_scope_helper;

// Guard of a critical scope. A new exception that starts inside the scope
// while another one was already in flight when the scope was entered is
// reported through uncaught_exception_check (which ends the process with the
// built-in hooks). An ordinary exception leaving the scope passes through.
template <>
class exception_scope_helper<true> {
 public:
  exception_scope_helper() { save_state(); }
  void save_state();
  bool is_new_exception_pending() const;
  void check_state() {
    if (is_new_exception_pending()) uncaught_exception_check(true);
  }

 private:
  const void* saved_state_;
  int saved_count_;  // exceptions in flight at entry
};

template <>
class exception_scope_helper<false> {
 public:
  void save_state() {}
  bool is_new_exception_pending() const { return false; }
  void check_state() {}
};

}  // namespace viz
