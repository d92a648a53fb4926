/*
 * Keeps a stream's text in a string and lets the stream read and write directly in that string's
 * memory, or in an array supplied by the caller. The get and put areas are raw pointers over one
 * shared base, so code that replaces the memory clears them and has sync_() rebuild them, from
 * saved offsets where positions must survive. Characters written through the put area do not
 * update the string's length, so the text's end is worked out from the pointers until settle_()
 * brings the string up to date. The stream classes own such a buffer and attach it with init().
 */
#include "viz/base/sstream.hpp"

#include <cstddef>

namespace viz {

typedef basic_stringbuf<char> stringbuf_t;
typedef char_traits<char> traits_t;

namespace {
constexpr size_t kFirstCapacity = 512;
}  // namespace

stringbuf_t::basic_stringbuf(allocator& ma) : mode_(ios_base::in | ios_base::out), string_(ma) {}

stringbuf_t::basic_stringbuf(openmode mode, allocator& ma) : mode_(mode), string_(ma) {}

stringbuf_t::basic_stringbuf(const string_type& s, allocator& ma)
    : mode_(ios_base::in | ios_base::out), string_(s, ma) {
  init_areas_();
}

stringbuf_t::basic_stringbuf(const string_type& s, openmode mode, allocator& ma)
    : mode_(mode), string_(s, ma) {
  init_areas_();
}

stringbuf_t::basic_stringbuf(const char* p, size_t n, allocator& ma)
    : mode_(ios_base::in | ios_base::out), string_(p, n, ma) {
  init_areas_();
}

stringbuf_t::basic_stringbuf(const char* p, size_t n, openmode mode, allocator& ma)
    : mode_(mode), string_(p, n, ma) {
  init_areas_();
}

// Copied pointers would still refer to other's memory, so the base starts without areas and the
// assignment rebuilds them over characters copied into string_, which is already bound to ma.
stringbuf_t::basic_stringbuf(const basic_stringbuf& other, allocator& ma)
    : basic_streambuf<char>(), mode_(other.mode_), string_(ma) {
  *this = other;
}

stringbuf_t& stringbuf_t::operator=(const basic_stringbuf& other) {
  if (this == &other) return *this;
  size_t read_off = 0;
  size_t write_off = 0;
  const char* text = other.string_.c_str();
  size_t len = other.string_.size();
  // The put area is asked first because string_'s length lags behind. After "abc" is written to an
  // empty buffer, string_ has length 1 from the first overflow(), while text_end_() - out_beg_
  // gives 3.
  if (other.out_beg_ != nullptr) {
    text = other.out_beg_;
    len = static_cast<size_t>(other.text_end_() - other.out_beg_);
    write_off = static_cast<size_t>(other.out_cur_ - other.out_beg_);
  } else if (other.in_beg_ != nullptr) {
    text = other.in_beg_;
    len = static_cast<size_t>(other.in_end_ - other.in_beg_);
  }
  if (other.in_beg_ != nullptr) read_off = static_cast<size_t>(other.in_cur_ - other.in_beg_);
  string_.assign(text, len);
  // The mode has to be in place before own_text_() and sync_() run, as both decide by it.
  mode_ = other.mode_;
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  if (len != 0 || other.out_beg_ != nullptr) sync_(own_text_(), read_off, write_off);
  return *this;
}

stringbuf_t::~basic_stringbuf() {}

// Empty text gets no areas, so the first write arrives in overflow(), which allocates. With app or
// ate, writing starts behind the text, at 5 for "base-"; otherwise it starts at 0 and overwrites.
void stringbuf_t::init_areas_() {
  if (string_.empty()) return;
  const size_t w = (mode_ & (ios_base::app | ios_base::ate)) != 0 ? string_.size() : 0;
  sync_(own_text_(), 0, w);
}

char* stringbuf_t::own_text_() {
  // Writing goes straight into the buffer, so it must not be shared with
  // another string.
  if (has_out_()) return string_.nc_str();
  return const_cast<char*>(string_.c_str());
}

// True while the areas lie in an array given to setbuf(). out_beg_ goes first because an
// output-only buffer's in_beg_ marks the end of the text.
bool stringbuf_t::foreign_() const {
  const char* base = out_beg_ != nullptr ? out_beg_ : in_beg_;
  return base != nullptr && base != string_.c_str();
}

// After a seek back the put position lies before the end: with ten characters written and out_cur_
// at 4, in_end_ still says 10.
char* stringbuf_t::text_end_() const { return out_cur_ > in_end_ ? out_cur_ : in_end_; }

void stringbuf_t::raise_get_end_() {
  if (out_cur_ == nullptr || out_cur_ <= in_end_) return;
  if (has_in_()) {
    in_end_ = out_cur_;
  } else {
    setg(out_cur_, out_cur_, out_cur_);
  }
}

// Within the string's memory inp_offset is the read position. For a caller's array it is the
// usable length, and reading starts at the front.
void stringbuf_t::sync_(char* base, size_t inp_offset, size_t out_offset) {
  const bool in = has_in_();
  const bool out = has_out_();
  if (base == string_.c_str()) {
    char* endg = base + string_.size();
    char* endp = base + string_.capacity();
    if (in) setg(base, base + inp_offset, endg);
    if (out) {
      out_beg_ = base;
      out_cur_ = base + out_offset;
      out_end_ = endp;
      // Output-only buffers get an empty get area at the text's end, since text_end_() and the
      // seeks take the end from in_end_.
      if (!in) setg(endg, endg, endg);
    }
    return;
  }
  char* end = base + inp_offset;
  if (in) setg(base, base, end);
  if (out) {
    out_beg_ = base;
    out_cur_ = base + out_offset;
    out_end_ = end;
    if (!in) setg(end, end, end);
  }
}

// The terminator is put behind the text without moving a position, so later writes simply replace
// it. A write that makes the string grow leaves the returned pointer stale.
const char* stringbuf_t::c_str() const {
  if (out_beg_ == nullptr) {
    if (!foreign_()) return string_.c_str();
    // A caller's array read in place; setbuf kept room for the terminator.
    *in_end_ = '\0';
    return in_beg_;
  }
  *text_end_() = '\0';
  return out_beg_;
}

void stringbuf_t::c_str(string_type& s) const {
  if (out_beg_ != nullptr) {
    s.assign(out_beg_, static_cast<size_t>(text_end_() - out_beg_));
  } else if (in_beg_ != nullptr) {
    s.assign(in_beg_, static_cast<size_t>(in_end_ - in_beg_));
  } else {
    s.assign(string_.c_str(), string_.size());
  }
}

stringbuf_t::string_type::retval stringbuf_t::str(allocator& ma) const {
  // A fresh copy: sharing string_'s buffer would let later writes show
  // through the caller's string.
  string_type::retval r(ma);
  c_str(r.str());
  return r;
}

void stringbuf_t::str(const string_type& s) {
  string_type copy(s.c_str(), s.size(), string_.get_allocator());
  string_.swap(copy);
  // The old areas point into memory that now belongs to copy and goes away with it.
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  const size_t w = (mode_ & (ios_base::app | ios_base::ate)) != 0 ? string_.size() : 0;
  sync_(own_text_(), 0, w);
}

size_t stringbuf_t::size() const {
  if (out_beg_ != nullptr) return static_cast<size_t>(text_end_() - out_beg_);
  if (in_beg_ != nullptr) return static_cast<size_t>(in_end_ - in_beg_);
  return string_.size();
}

void stringbuf_t::clear(bool) {
  string_.clear();
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
}

// Positions leave as offsets because pointers would not survive the string swap that follows.
// raw_resize() gives string_ the length that was really written.
void stringbuf_t::settle_(size_t& read_off, size_t& write_off) {
  read_off = in_beg_ != nullptr ? static_cast<size_t>(in_cur_ - in_beg_) : 0;
  write_off = out_beg_ != nullptr ? static_cast<size_t>(out_cur_ - out_beg_) : 0;
  if (out_beg_ == nullptr) return;
  char* end = text_end_();
  const size_t len = static_cast<size_t>(end - out_beg_);
  if (foreign_()) {
    // The text lives in the caller's array; the string receives a copy.
    string_.assign(out_beg_, len);
  } else {
    *end = '\0';
    string_.raw_resize(len, true);
  }
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
}

// The saved offsets belong to the text handed away and are dropped; the new position depends on
// the mode alone. Writing "XY" over a swapped-in "former" gives "XYrmer".
void stringbuf_t::swap(string_type& s) {
  size_t read_off = 0;
  size_t write_off = 0;
  settle_(read_off, write_off);
  string_.swap(s);
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  const size_t w = (mode_ & (ios_base::app | ios_base::ate)) != 0 ? string_.size() : 0;
  sync_(own_text_(), 0, w);
}

void stringbuf_t::swap(basic_stringbuf& other) {
  if (this == &other) return;
  size_t my_read = 0;
  size_t my_write = 0;
  size_t their_read = 0;
  size_t their_write = 0;
  // Noted before settle_() can null the pointers. A side that had no areas passes that on, and its
  // partner's next write begins in overflow().
  const bool my_area = out_beg_ != nullptr || in_beg_ != nullptr;
  const bool their_area = other.out_beg_ != nullptr || other.in_beg_ != nullptr;
  settle_(my_read, my_write);
  other.settle_(their_read, their_write);
  string_.swap(other.string_);
  const openmode m = mode_;
  mode_ = other.mode_;
  other.mode_ = m;
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  other.setg(nullptr, nullptr, nullptr);
  other.setp(nullptr, nullptr);
  if (their_area) sync_(own_text_(), their_read, their_write);
  if (my_area) other.sync_(other.own_text_(), my_read, my_write);
}

basic_streambuf<char>* stringbuf_t::setbuf(char* p, streamsize n) {
  // One character of the caller's array is kept for the terminator that
  // c_str() writes after the text, so n must be at least 1.
  if (p == nullptr || n < 1) return this;
  // overflow() recognises a caller's array by an empty string_ together with foreign areas, and
  // then refuses to grow.
  string_.clear();
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  sync_(p, static_cast<size_t>(n - 1), 0);
  return this;
}

stringbuf_t::int_type stringbuf_t::overflow(int_type c) {
  if (!has_out_()) return traits_t::eof();
  // No character was given to store; 0 reports success because it differs from eof.
  if (c == traits_t::eof()) return 0;
  if (out_cur_ < out_end_) {
    *out_cur_++ = traits_t::to_char_type(c);
    return c;
  }
  const size_t cap = string_.capacity();
  // Doubling could wrap for a huge string, so above half of max_size() the request becomes one
  // more than a string may hold.
  size_t new_cap = cap > string_type::max_size() / 2 ? string_type::max_size() + 1 : 2 * cap;
  if (new_cap < kFirstCapacity) new_cap = kFirstCapacity;
  const size_t read_off = in_beg_ != nullptr ? static_cast<size_t>(in_cur_ - in_beg_) : 0;
  const size_t write_off = out_beg_ != nullptr ? static_cast<size_t>(out_cur_ - out_beg_) : 0;
  string_type tmp(string_.get_allocator());
  if (out_beg_ != nullptr) {
    // A caller's array never grows.
    if (string_.empty() && foreign_()) return traits_t::eof();
    // Nothing in this object has changed yet, so if reserving throws, the text and both positions
    // remain as they were.
    tmp.reserve(new_cap);
    // The put area is full here, so its whole extent is text, including what string_'s length does
    // not cover.
    tmp.append(out_beg_, static_cast<size_t>(out_end_ - out_beg_));
  } else {
    tmp.reserve(new_cap);
  }
  tmp.push_back(traits_t::to_char_type(c));
  string_.swap(tmp);
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  sync_(own_text_(), read_off, write_off);
  // write_off is where push_back() stored c, so the put position steps past it.
  ++out_cur_;
  return c;
}

stringbuf_t::int_type stringbuf_t::underflow() {
  if (!has_in_()) return traits_t::eof();
  raise_get_end_();
  if (in_cur_ < in_end_) return traits_t::to_int_type(*in_cur_);
  return traits_t::eof();
}

streamsize stringbuf_t::showmanyc() {
  if (!has_in_()) return -1;
  raise_get_end_();
  return in_end_ - in_cur_;
}

// An output-only buffer fails at the first test, since its get area is empty. Storing a different
// character changes the text and therefore needs output mode.
stringbuf_t::int_type stringbuf_t::pbackfail(int_type c) {
  if (in_cur_ == in_beg_) return traits_t::eof();
  if (c == traits_t::eof()) {
    --in_cur_;
    return 0;
  }
  if (in_cur_[-1] == traits_t::to_char_type(c)) {
    --in_cur_;
    return c;
  }
  if (!has_out_()) return traits_t::eof();
  --in_cur_;
  *in_cur_ = traits_t::to_char_type(c);
  return c;
}

stringbuf_t::pos_type stringbuf_t::seekoff(off_type off, ios_base::seekdir way,
                                           ios_base::openmode which) {
  bool in_ok = (which & ios_base::in) != 0 && has_in_();
  bool out_ok = (which & ios_base::out) != 0 && has_out_();
  const bool both = in_ok && out_ok && way != ios_base::cur;
  // A request for both areas clears both single flags here and leaves only `both`, which is false
  // for cur: the two positions may differ, and one result could not describe them.
  if ((which & ios_base::out) != 0) in_ok = false;
  if ((which & ios_base::in) != 0) out_ok = false;
  const pos_type fail(off_type(-1));
  char* beg = in_ok ? in_beg_ : out_beg_;
  if ((beg == nullptr && off != 0) || !(in_ok || out_ok || both)) return fail;
  // Has to precede any move of out_cur_; going from 10 back to 0 would otherwise lose the end at
  // 10.
  raise_get_end_();
  off_type read_off = off;
  off_type write_off = off;
  if (way == ios_base::cur) {
    read_off += in_cur_ - beg;
    write_off += out_cur_ - beg;
  } else if (way == ios_base::end) {
    read_off = write_off = off + (in_end_ - beg);
  }
  const off_type limit = in_end_ - beg;
  pos_type result = fail;
  if ((in_ok || both) && read_off >= 0 && read_off <= limit) {
    in_cur_ = beg + read_off;
    result = pos_type(read_off);
  }
  if ((out_ok || both) && write_off >= 0 && write_off <= limit) {
    out_cur_ = beg + write_off;
    result = pos_type(write_off);
  }
  return result;
}

// If both areas are asked for but the mode has only one, that one moves, whereas seekoff() fails.
stringbuf_t::pos_type stringbuf_t::seekpos(pos_type pos, ios_base::openmode which) {
  const bool in_ok = (which & ios_base::in) != 0 && has_in_();
  const bool out_ok = (which & ios_base::out) != 0 && has_out_();
  const pos_type fail(off_type(-1));
  const off_type p = off_type(pos);
  char* beg = in_ok ? in_beg_ : out_beg_;
  if ((beg == nullptr && p != 0) || !(in_ok || out_ok)) return fail;
  raise_get_end_();
  if (p < 0 || p > in_end_ - beg) return fail;
  if (in_ok) in_cur_ = beg + p;
  if (out_ok) out_cur_ = beg + p;
  return pos;
}

// ---- Streams ----

basic_ostringstream<char>::basic_ostringstream(allocator& ma, iostate mask)
    : basic_ostream<char>(), stringbuf_(ios_base::out, ma) {
  // The base is constructed before the member stringbuf_, so the buffer is attached only here,
  // once it exists.
  init(&stringbuf_, mask);
}

basic_ostringstream<char>::basic_ostringstream(openmode mode, allocator& ma, iostate mask)
    : basic_ostream<char>(), stringbuf_(mode | ios_base::out, ma) {
  init(&stringbuf_, mask);
}

basic_ostringstream<char>::basic_ostringstream(const string_type& s, allocator& ma, openmode mode,
                                               iostate mask)
    : basic_ostream<char>(), stringbuf_(s, mode | ios_base::out, ma) {
  init(&stringbuf_, mask);
}

basic_ostringstream<char>::~basic_ostringstream() {}

// The buffers trade contents, not places, so the address each stream gave to init() stays right.
void basic_ostringstream<char>::swap(basic_ostringstream& other) {
  stringbuf_.swap(other.stringbuf_);
  swap_ios_(other);
}

basic_stringstream<char>::basic_stringstream(allocator& ma, iostate mask)
    : basic_iostream<char>(), stringbuf_(ios_base::in | ios_base::out, ma) {
  init(&stringbuf_, mask);
}

basic_stringstream<char>::basic_stringstream(openmode mode, allocator& ma, iostate mask)
    : basic_iostream<char>(), stringbuf_(mode, ma) {
  init(&stringbuf_, mask);
}

basic_stringstream<char>::basic_stringstream(const string_type& s, allocator& ma, openmode mode,
                                             iostate mask)
    : basic_iostream<char>(), stringbuf_(s, mode, ma) {
  init(&stringbuf_, mask);
}

basic_stringstream<char>::~basic_stringstream() {}

void basic_stringstream<char>::swap(basic_stringstream& other) {
  stringbuf_.swap(other.stringbuf_);
  swap_ios_(other);
}

}  // namespace viz
