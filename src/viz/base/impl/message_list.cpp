/*
 * Keeps error messages as templates with $NAME$ placeholders and fills them in on demand. A
 * message_list stacks its messages newest first; each message has a chain of separately allocated
 * parameters that grows at the end. Expansion scans the text once, moves the parameters it uses to
 * the front of the chain and passes text, values and leftovers to an output sink. msg_byte_stream
 * is the sink for a fixed buffer and shortens long values to leave room for what follows.
 * Parameters must be destroyed with the allocator that created them.
 */
#include "viz/base/message_list.hpp"

#include <cstring>

#include "viz/base/allocator.hpp"
#include "viz/base/new.hpp"
#include "viz/base/stdexcept.hpp"

namespace viz {

namespace {

constexpr const char kThisFile[] = "viz/impl/message_list";

// Rounds up to a multiple of 8: 8 stays 8 and 9 becomes 16.
size_t roundUp8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

}  // namespace

// ---- msg_parameter ----

size_t msg_parameter::block_size(size_t val_len) {
  size_t area = val_len + 1;
  if (area < sizeof(void*)) area = sizeof(void*);
  return offsetof(msg_parameter, value_area_) + area;
}

// Copies the value into the block, which must have been sized with block_size(val_len), but keeps
// just the pointer to the name. The name must therefore outlive the parameter. A null name gets
// length 0 and is treated like an empty one in expansion.
void msg_parameter::init(const char* name, const char* val_str, uint32_t val_len, bool force) {
  p_next_ = nullptr;
  name_ = name;
  name_len_ = name != nullptr ? static_cast<uint32_t>(std::strlen(name)) : 0;
  if (val_str == nullptr) val_len = 0;
  val_size_ = val_len;
  force_ = force;
  char* v = value_ptr();
  // The test also keeps a null val_str away from memcpy, since its length was set to 0 above.
  if (val_len != 0) std::memcpy(v, val_str, val_len);
  v[val_len] = 0;
}

void msg_parameter::destroy(msg_parameter* first, allocator& alloc) {
  while (first != nullptr) {
    // The link lies inside the block, so it has to be read before the block is released.
    msg_parameter* next = first->p_next_;
    alloc.deallocate(first);
    first = next;
  }
}

// Compares by length because the name sought is a piece of the message text and has no terminator
// of its own.
bool msg_parameter::has_name(const char* name, size_t len) const {
  return name_len_ == len && (len == 0 || std::memcmp(name_, name, len) == 0);
}

// A match with an empty value returns a pointer to an empty string, so null clearly means that the
// name did not match.
const char* msg_parameter::get_value_by_name(const char* name) const {
  if (name == nullptr || name_ == nullptr) return nullptr;
  return std::strcmp(name_, name) == 0 ? value() : nullptr;
}

// Each placeholder consumes one parameter, so a repeated name needs a further parameter of that
// name. With the text "$B$-$A$" and the chain A, B, the search finds B, moves it to the front and
// then takes A; the chain ends as B, A. A refused write ends the text, but the leftovers are still
// offered to the sink.
void msg_parameter::expand(const char* text, size_t length, out_ifc& out, msg_parameter** pp_fst,
                           msg_parameter** pp_lst) {
  // The chain is kept as: consumed parameters in order of use, then the
  // pending ones starting at cur. last is the most recently consumed one, so
  // last->p_next_ == cur (or cur is the head while nothing was consumed).
  msg_parameter* cur = *pp_fst;
  msg_parameter* last = nullptr;
  bool escaped = false;
  size_t i = 0;
  while (text != nullptr && i < length) {
    const char c = text[i];
    // The backslash itself is not written; it makes the next character plain, be it a dollar or
    // another backslash.
    if (c == '\\' && !escaped) {
      escaped = true;
      ++i;
      continue;
    }
    if (c != start_tag || escaped) {
      escaped = false;
      // Plain text goes out one byte at a time, so a sink that fills up keeps the part that
      // fitted.
      if (!out.write(text + i, 1)) break;
      ++i;
      continue;
    }
    size_t k = i + 1;
    while (k < length && text[k] != end_tag) ++k;
    // No partner, or an empty name: the rest of the text is not written.
    if (k >= length || k == i + 1) break;
    const char* name = text + i + 1;
    const size_t name_len = k - i - 1;

    msg_parameter* prev = last;
    msg_parameter* p = cur;
    while (p != nullptr && !p->has_name(name, name_len)) {
      prev = p;
      p = p->p_next_;
    }
    if (p == nullptr) {
      // An unknown placeholder is written literally; k - i + 1 covers the name and both tags.
      if (!out.write(text + i, k - i + 1)) break;
      i = k + 1;
      continue;
    }
    if (p != cur) {
      // p lies after cur, so prev is a real parameter; move p in front of cur.
      prev->p_next_ = p->p_next_;
      // Without this, a parameter moved away from the end would still count as the last one, and
      // the next new_param would attach behind it in the middle of the chain.
      if (p == *pp_lst) *pp_lst = prev;
      p->p_next_ = cur;
      if (last != nullptr) {
        last->p_next_ = p;
      } else {
        *pp_fst = p;
      }
    }
    msg_parameter* chosen = p;
    if (!p->force_) {
      // A later forcing parameter of the same name overrides a plain one.
      msg_parameter* prev_q = p;
      msg_parameter* q = p->p_next_;
      while (q != nullptr && !(q->force_ && q->has_name(name, name_len))) {
        prev_q = q;
        q = q->p_next_;
      }
      if (q != nullptr) {
        // The forcing parameter is placed right behind the plain one, and cur then starts after
        // both, so the overridden value does not come out as a leftover. The chain X=1, Y, forcing
        // X=2 becomes X=1, X=2, Y.
        if (prev_q != p) {
          prev_q->p_next_ = q->p_next_;
          if (q == *pp_lst) *pp_lst = prev_q;
          q->p_next_ = p->p_next_;
          p->p_next_ = q;
        }
        chosen = q;
      }
    }
    last = chosen;
    cur = chosen->p_next_;
    // Room asked for what follows: the rest of the text and, at most, every
    // value not yet written (and its name, should it end up a remainder).
    size_t after = length - k - 1;
    // The 5 covers the "; $" and "$=" that msg_byte_stream::remainder puts around a name.
    for (const msg_parameter* r = cur; r != nullptr; r = r->p_next_) after += r->val_size_ + r->name_len_ + 5;
    if (!out.write_value(chosen->value(), chosen->val_size_, after)) break;
    i = k + 1;
  }
  // Offers the unused parameters in chain order and stops at the first one the sink refuses.
  for (msg_parameter* r = cur; r != nullptr; r = r->p_next_) {
    if (!out.remainder(r->name_, r->name_len_, r->value(), r->val_size_)) break;
  }
}

// ---- message_node ----

size_t message_node::block_size(size_t len) { return sizeof(message_node) + roundUp8(len + 1); }

// The caller provides block_size(len) bytes. A null msg fills the text with len blanks, which the
// caller can overwrite through the returned pointer.
char* message_node::init(const char* msg, size_t len) {
  prm_first_ = nullptr;
  prm_last_ = nullptr;
  length_ = len;
  char* t = text();
  if (msg != nullptr) {
    if (len != 0) std::memcpy(t, msg, len);
  } else {
    std::memset(t, ' ', len);
  }
  t[len] = 0;
  return t;
}

// Returns false and leaves the chain as it was when the value is too long for the 32-bit length
// field or no memory is available. The caller decides whether to throw.
bool message_node::new_param(allocator& alloc, const char* name, const char* val_str, bool force) {
  const size_t len = val_str != nullptr ? std::strlen(val_str) : 0;
  if (len > UINT32_MAX - 1) return false;
  void* block = alloc.allocateNoThrow(msg_parameter::block_size(len), __builtin_return_address(0));
  if (block == nullptr) return false;
  msg_parameter* p = static_cast<msg_parameter*>(block);
  p->init(name, val_str, static_cast<uint32_t>(len), force);
  if (prm_last_ != nullptr) {
    prm_last_->set_next(p);
  } else {
    prm_first_ = p;
  }
  prm_last_ = p;
  return true;
}

// Returns the first match in chain order and ignores the force flag. Expansion reorders the chain,
// so it can change which of several equal names comes first.
const char* message_node::get_param_value_by_name(const char* arg_name) const {
  for (const msg_parameter* p = prm_first_; p != nullptr; p = p->next()) {
    const char* v = p->get_value_by_name(arg_name);
    if (v != nullptr) return v;
  }
  return nullptr;
}

void message_node::expand(msg_parameter::out_ifc& out) {
  msg_parameter::expand(text(), length_, out, &prm_first_, &prm_last_);
}

// The result is the number of bytes written. If the buffer was filled completely it equals
// buf_size, and the string is one byte shorter because the terminator replaces the last byte.
size_t message_node::expand(char* buffer, size_t buf_size) {
  msg_byte_stream sink(buffer, buf_size);
  expand(sink);
  const size_t n = sink.written();
  sink.terminate();
  return n;
}

// Frees the parameters but not the node's own block. The cleared pointers make a second call do
// nothing.
void message_node::destroy(allocator& alloc) {
  msg_parameter::destroy(prm_first_, alloc);
  prm_first_ = nullptr;
  prm_last_ = nullptr;
}

// ---- msg_byte_stream ----

msg_byte_stream::msg_byte_stream(char* buffer, size_t buf_size)
    : buffer_(buffer), buf_lim_(buffer + buf_size), buf_ptr_(buffer) {}

msg_byte_stream::~msg_byte_stream() { terminate(); }

// Puts the terminator behind the text or, in a full buffer, over its last byte. A buffer of size 0
// is not touched.
void msg_byte_stream::terminate() {
  if (buf_ptr_ < buf_lim_) {
    *buf_ptr_ = 0;
  } else if (buf_lim_ > buffer_) {
    buf_lim_[-1] = 0;
  }
}

// Writes all of the bytes or none. It may use the very last byte, which terminate then overwrites.
bool msg_byte_stream::write(const char* p_src, size_t byte_sz) {
  if (static_cast<size_t>(buf_lim_ - buf_ptr_) < byte_sz) return false;
  if (byte_sz != 0) std::memcpy(buf_ptr_, p_src, byte_sz);
  buf_ptr_ += byte_sz;
  return true;
}

// Shortens a value that would crowd out what follows. The requested reserve is honoured up to half
// the room: with room 100 and reserve 80, the tail is 50, so a 60-byte value keeps 47 bytes plus
// the three dots.
bool msg_byte_stream::write_value(const char* p_src, size_t byte_sz, size_t reserve) {
  static constexpr char kCut[] = "...";
  static constexpr size_t kCutSize = sizeof kCut - 1;
  // The last byte is the terminator's.
  const size_t room = buf_lim_ > buf_ptr_ ? static_cast<size_t>(buf_lim_ - buf_ptr_) - 1 : 0;
  const size_t tail = reserve < room / 2 ? reserve : room / 2;
  if (byte_sz + tail <= room) return write(p_src, byte_sz);
  // Without space for the mark there is no cutting: the value goes out whole if it still fits,
  // otherwise not at all.
  if (room - tail < kCutSize) return write(p_src, byte_sz);
  // If the first byte dropped is a continuation byte, the cut lies inside a character and moves
  // back: for the bytes C3 A9 C3 A9, a keep of 3 becomes 2.
  size_t keep = room - tail - kCutSize;
  // Never end inside a multi-byte character: back off its continuation bytes
  // and its lead byte.
  if (keep < byte_sz && (static_cast<unsigned char>(p_src[keep]) & 0xC0) == 0x80) {
    while (keep > 0 && (static_cast<unsigned char>(p_src[keep]) & 0xC0) == 0x80) --keep;
  }
  return write(p_src, keep) && write(kCut, kCutSize);
}

// Named leftovers read "; $NAME$=value" and unnamed ones ". value". The pieces are written
// separately, so a nearly full buffer can end after the name.
bool msg_byte_stream::remainder(const char* p_name, uint32_t name_sz, const char* p_value,
                                uint32_t value_sz) {
  if (name_sz > 0) {
    return write("; $", 3) && write(p_name, name_sz) && write("$=", 2) && write(p_value, value_sz);
  }
  return write(". ", 2) && write(p_value, value_sz);
}

// ---- message_list ----

message_list::message_list(allocator& alloc) : p_ma_(&alloc), p_node_(nullptr) {}

// The parameters go first because their chain hangs off the node that is released next.
message_list::~message_list() {
  while (p_node_ != nullptr) {
    node* older = p_node_->p_next_;
    p_node_->msg_param_.destroy(*p_ma_);
    p_ma_->deallocate(p_node_);
    p_node_ = older;
  }
}

const message_node* message_list::head() const {
  return p_node_ != nullptr ? &p_node_->msg_param_ : nullptr;
}

message_node* message_list::head() { return p_node_ != nullptr ? &p_node_->msg_param_ : nullptr; }

// Null or empty text adds no message, so a parameter that follows goes to the previous message, if
// there is one. The node and a copy of the text share one block.
void message_list::new_message(const char* text) {
  if (text == nullptr || *text == 0) return;
  const size_t len = std::strlen(text);
  const size_t size = roundUp8(sizeof(node) + len + 1);
  node* n = static_cast<node*>(p_ma_->allocate(size, __builtin_return_address(0)));
  n->p_next_ = p_node_;
  n->msg_param_.init(text, len);
  p_node_ = n;
}

// Adds to the newest message; older ones can no longer receive parameters. Throws null_pointer
// when the list is empty and bad_alloc when the parameter could not be created.
void message_list::new_param(const char* name, const char* val_str, bool force) {
  if (p_node_ == nullptr) {
    null_pointer e(kThisFile, __LINE__, "Message is does not exist. Cannot create parameter");
    tThrow(e);
  }
  if (!p_node_->msg_param_.new_param(*p_ma_, name, val_str, force)) {
    bad_alloc e(kThisFile, __LINE__, false);
    tThrow(e);
  }
}

}  // namespace viz
