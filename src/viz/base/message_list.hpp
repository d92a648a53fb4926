#pragma once
// Parameterised messages: a text with named placeholders ($name$) plus a list
// of named parameters whose values are kept as text. Expanding a message writes
// the text with every placeholder replaced by the value of the first pending
// parameter of that name, then appends every parameter no placeholder used, so
// no argument given to an error is lost.
//
// Nothing here locks: expansion reorders a node's parameter chain, so one node
// must not be expanded, or given parameters, on two threads at the same time.
// Parameter names are not copied; they must outlive the parameter (literals).

#include <cstddef>
#include <cstdint>

namespace viz {

class allocator;
template <class C>
struct char_traits;
template <class C, class Traits>
class basic_ostream;

// One named value, allocated as one block: the fields, then the value and a
// terminating 0 byte (at least one pointer's worth of room).
class msg_parameter {
 public:
  // The character that opens and closes a placeholder.
  enum { start_tag = '$', end_tag = '$' };

  // The sink of an expansion. Both operations answer false when the sink
  // cannot take the data; the expansion then stops its current step.
  class out_ifc {
   public:
    out_ifc() = default;
    out_ifc(const out_ifc&) = delete;
    out_ifc& operator=(const out_ifc&) = delete;
    virtual ~out_ifc() = default;
    virtual bool write(const char* p_src, size_t byte_sz) = 0;
    virtual bool remainder(const char* p_name, uint32_t name_sz, const char* p_value,
                           uint32_t value_sz) = 0;
    // A placeholder's value, followed by about `reserve` bytes of the
    // message's own text. A sink of bounded room shortens the value rather
    // than drop it; by default it is written like any other piece.
    virtual bool write_value(const char* p_src, size_t byte_sz, size_t reserve) {
      (void)reserve;  // unbounded sinks have room for the text after it
      return write(p_src, byte_sz);
    }
  };

  // Size of the block that holds a parameter with a value of val_len bytes.
  static size_t block_size(size_t val_len);

  // Sets all fields; copies val_len bytes of val_str (none when it is null)
  // and ends the value with a 0 byte. The block must be block_size(val_len).
  void init(const char* name, const char* val_str, uint32_t val_len, bool force);

  // Returns the chain starting at first to the allocator; null does nothing.
  static void destroy(msg_parameter* first, allocator& alloc);

  // The value when this parameter is called name, else null.
  const char* get_value_by_name(const char* name) const;

  // Writes text (length bytes) to out with placeholders filled from the chain
  // *pp_fst .. *pp_lst, then the unused parameters through out.remainder.
  // Reorders the chain (consumed parameters first) and updates both pointers.
  static void expand(const char* text, size_t length, out_ifc& out, msg_parameter** pp_fst,
                     msg_parameter** pp_lst);

  msg_parameter* next() const { return p_next_; }
  void set_next(msg_parameter* p) { p_next_ = p; }
  const char* name() const { return name_; }
  uint32_t name_len() const { return name_len_; }
  const char* value() const { return reinterpret_cast<const char*>(&value_area_); }
  uint32_t value_size() const { return val_size_; }
  bool is_forced() const { return force_; }

 private:
  char* value_ptr() { return reinterpret_cast<char*>(&value_area_); }
  bool has_name(const char* name, size_t len) const;

  msg_parameter* p_next_;
  const char* name_;
  uint32_t name_len_;
  uint32_t val_size_;
  bool force_;
  // The value starts here and runs on past the end of the class.
  union {
    void* align_;
    char value_[sizeof(void*)];
  } value_area_;
};

// The head of one message; the text follows the node in the same block.
class message_node {
 public:
  // Size of a block that holds a node with a text of len bytes.
  static size_t block_size(size_t len);

  // Copies len bytes of msg (or writes len blanks for a null msg, for callers
  // that fill the text in place), ends it with a 0 byte, empties the
  // parameter list. Returns the text's address.
  char* init(const char* msg, size_t len);

  // Adds a parameter at the end of the chain. The value is copied. Never
  // throws: answers false and leaves the chain unchanged when the parameter
  // block cannot be allocated.
  bool new_param(allocator& alloc, const char* name, const char* val_str, bool force);

  const char* message() const volatile {
    return reinterpret_cast<const char*>(const_cast<const message_node*>(this) + 1);
  }
  size_t msg_length() const volatile { return length_; }
  msg_parameter* first() const { return prm_first_; }

  // Value of the first parameter (chain order) called arg_name, else null.
  const char* get_param_value_by_name(const char* arg_name) const;

  void expand(msg_parameter::out_ifc& out);

  // Expands into buffer (buf_size >= 1) and terminates the text inside the
  // buffer. Returns the bytes the sink accepted, the terminator not counted.
  size_t expand(char* buffer, size_t buf_size);
  // Expands into os through a msg_write_stream (msg_write_stream.hpp);
  // returns os.
  basic_ostream<char, char_traits<char>>& expand(basic_ostream<char, char_traits<char>>& os);

  // Returns all parameters to alloc; the node's own block stays its owner's.
  void destroy(allocator& alloc);

 private:
  char* text() { return reinterpret_cast<char*>(this + 1); }

  msg_parameter* prm_first_;
  msg_parameter* prm_last_;
  size_t length_;
};

// Expansion sink into a caller's buffer. Each piece is written whole or not
// at all, but for a placeholder's value (write_value). The destructor terminates the text like message_node::expand does.
class msg_byte_stream : public msg_parameter::out_ifc {
 public:
  // buffer must hold buf_size >= 1 bytes and outlive the sink.
  msg_byte_stream(char* buffer, size_t buf_size);
  ~msg_byte_stream() override;

  bool write(const char* p_src, size_t byte_sz) override;
  bool remainder(const char* p_name, uint32_t name_sz, const char* p_value,
                 uint32_t value_sz) override;
  // A value that does not fit with the text after it is cut on a whole UTF-8
  // character and marked with "...", leaving room for that text where half
  // the free room still holds the value's start; never dropped.
  bool write_value(const char* p_src, size_t byte_sz, size_t reserve) override;

  size_t written() const { return static_cast<size_t>(buf_ptr_ - buffer_); }
  // Writes the 0 byte at the next free position, or over the last byte when
  // the buffer is full.
  void terminate();

 private:
  char* buffer_;
  char* buf_lim_;
  char* buf_ptr_;
};

// A stand-alone list of messages over one allocator, newest first.
class message_list {
 public:
  // alloc must outlive the list.
  explicit message_list(allocator& alloc);
  message_list(const message_list&) = delete;
  message_list& operator=(const message_list&) = delete;
  ~message_list();

  // The newest message, null when the list is empty.
  const message_node* head() const;
  message_node* head();

  // Adds a message; a null or empty text does nothing. Throws viz::bad_alloc
  // (the list unchanged) when no memory is left.
  void new_message(const char* text);

  // Adds a parameter to the newest message. Throws viz::null_pointer when
  // there is no message and viz::bad_alloc when no memory is left.
  void new_param(const char* name, const char* val_str, bool force = false);

 private:
  struct node {
    node* p_next_;
    message_node msg_param_;
    // the text follows
  };

  allocator* const p_ma_;
  node* p_node_;
};

}  // namespace viz
