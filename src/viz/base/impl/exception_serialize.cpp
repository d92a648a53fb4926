// Serialisation of exception chains (the layout is described in
// exception.hpp) and the registration of the creators that rebuild each
// exception class from its type record.

#include <cstring>

#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/exception_types.hpp"
#include "viz/base/impl/exception_print.hpp"
#include "viz/base/istream.hpp"
#include "viz/base/new.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/strstream.hpp"
#include "viz/base/viz_error_codes.hpp"
#include "viz/base/viz_except.hpp"

namespace viz {

namespace {

constexpr const char kThisFile[] = "viz/base/impl/viz_except";
// Texts are read in pieces of this size, so that a length field that lies
// costs no more memory than the bytes that really follow.
constexpr size_t kReadChunk = 64 * 1024;
const char kImportedNoData[] = "Bad allocation in exception object (imported)";

// Raises the error that the reader uses for bad input. The pattern text goes in as a second
// message behind the one from the error code, and both arguments attach to that second message, so
// a handler looking for them has to step past the first. The line is a parameter, so some callers
// report a fixed number that does not move when the code does.
[[noreturn]] void throwBadPattern(int line, uint32_t found, uint32_t expected) {
  exception e(kThisFile, line, viz__ERR_VIZ_RUNTIME());
  e << error_message(kThisFile, line, viz__ERR_VIZ_RUNTIME().error_no(),
                     "Exception deserialization. Bad data pattern: $CURRENT$, expected: $EXPECT$");
  e << msgarg_uint("CURRENT", found) << msgarg_uint("EXPECT", expected);
  tThrow(e);
}

// Writes a length word and then the bytes, without a terminator. p may be null when n is 0, since
// the stream is then not handed the pointer.
void writeText(ostream& os, const char* p, size_t n) {
  exception::write_int(os, static_cast<uint32_t>(n));
  if (n != 0) os.write(p, static_cast<streamsize>(n));
}

// A block of the exception allocator that is freed unless released.
class PendingBlock {
 public:
  explicit PendingBlock(allocator& ma) : ma_(ma), p_(nullptr) {}
  PendingBlock(const PendingBlock&) = delete;
  PendingBlock& operator=(const PendingBlock&) = delete;
  ~PendingBlock() { ma_.deallocate(p_); }
  char* get() const { return p_; }
  // Replaces the pointer without freeing the old block, which suits the result of a realloc that
  // has already taken the old block over.
  void reset(char* p) { p_ = p; }
  char* release() {
    char* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  allocator& ma_;
  char* p_;
};

// Reads len bytes into out (len + 1 bytes, terminated).
void readText(istream& is, uint32_t len, PendingBlock& out, allocator& ma) {
  // have counts the bytes read so far, and each round grows the block by one piece plus room for
  // the terminator. A length of 150000 gives blocks of 65537, 131073 and 150001 bytes. If the
  // stream ends early, the error carries the bytes received and the length promised, while out
  // still owns the block and frees it.
  size_t have = 0;
  while (have < len) {
    const size_t piece = len - have < kReadChunk ? len - have : kReadChunk;
    out.reset(static_cast<char*>(ma.reallocThrow(out.get(), have + piece + 1)));
    is.read(out.get() + have, static_cast<streamsize>(piece));
    have += static_cast<size_t>(is.gcount());
    if (static_cast<size_t>(is.gcount()) != piece) {
      throwBadPattern(__LINE__, static_cast<uint32_t>(have), len);
    }
  }
  // An empty text still gets a block of one byte, so the caller receives an empty string and not
  // null.
  if (out.get() == nullptr) out.reset(static_cast<char*>(ma.allocate(1)));
  out.get()[len] = 0;
}

// Takes one block for the data, its first node and that node's text, which is why the size is
// counted from the offset of node_ and not from the size of the struct. The fields of the node are
// left for the caller to fill. The count of 1 stands for the exception object that will hold the
// data.
exception_data* newData(allocator& ma, size_t text_len) {
  void* block = ma.allocate(offsetof(exception_data, node_) + exception_node::block_size(text_len));
  exception_data* d = new (block) exception_data;
  d->p_next_ = nullptr;
  d->pc_.pointer_ = nullptr;
  d->pc_.counter_ = 1;
  d->p_ma_ = &ma;
  d->err_no_ = 0;
  d->buff_sz_ = 0;
  d->flags_ = 0;  // stack_ clear: a buffer holds text
  d->p_buff_ = nullptr;
  return d;
}

// Creator of a class whose type record holds no fields.
template <class E>
auto_ptr<exception> createPlain(istream& is, allocator& alloc) {
  // Without fields the marker follows the type word directly, so it is simply the next word in the
  // stream.
  return E::from_marker(exception::read_int(is), alloc);
}

auto_ptr<exception> createRegexError(istream& is, allocator& alloc) {
  // The kind is read in a statement of its own because C++ does not fix the order in which
  // function arguments are evaluated; two reads in one call could swap kind and marker.
  const uint32_t kind = exception::read_int(is);
  return regex_error::from_marker(kind, exception::read_int(is), alloc);
}

}  // namespace

// Builds the body of a deserialised exception into its object.
struct exception_body_reader {
  static void read(exception& e, istream& is);
  static void readNoData(exception& e, istream& is, allocator& ma);
  static void readChain(exception& e, istream& is, allocator& ma);
};

void exception_body_reader::read(exception& e, istream& is) {
  // The body is built with the default allocator, while the object itself came from the allocator
  // given to deserialize.
  allocator& ma = exception::default_allocator();
  const uint32_t tag = exception::read_int(is);
  if (tag == exception::nodata_body_flag) {
    readNoData(e, is, ma);
  } else if (tag == exception::node_flag) {
    readChain(e, is, ma);
  } else {
    throwBadPattern(1581, tag, exception::node_flag);
  }
}

void exception_body_reader::readNoData(exception& e, istream& is, allocator& ma) {
  // Number and line go into the object first, so they survive even when the file name is empty and
  // no data is built.
  e.err_no_ = static_cast<int32_t>(exception::read_int(is));
  e.line_ = static_cast<int32_t>(exception::read_int(is));
  const uint32_t len = exception::read_int(is);
  if (len == 0) return;
  PendingBlock file(ma);
  readText(is, len, file, ma);
  exception_data* d = newData(ma, 0);
  d->err_no_ = e.err_no_;
  exception_node& n = d->node_;
  n.p_next_ = nullptr;
  n.file_ = faultprot_cstring(file.release());
  n.line_ = e.line_;
  n.err_no_ = e.err_no_;
  n.bad_alloc_ = exception_node::NO_FAILURE;
  n.file_owner_ = true;
  n.msg_owner_ = false;
  // The text is a static array, so msg_owner_ is false and no message node is constructed. The
  // file name, in contrast, came from the allocator and now belongs to the node.
  n.align_ = kImportedNoData;
  e.p_fst_ = d;
  e.p_lst_ = &n;
  e.file_ = n.file_;
}

// Rebuilds the chain: the outer loop takes one exception per round, the inner one its messages.
// The caller has already consumed the first node_flag, and later ones are consumed by the read
// that finds them, so a round starts directly at the error number. An exception with two messages
// and a nested one with a single message give two outer rounds, with two inner rounds and then
// one.
void exception_body_reader::readChain(exception& e, istream& is, allocator& ma) {
  exception_data* prev = nullptr;
  for (;;) {
    // One exception of the chain; its first node was announced.
    exception_data* d = nullptr;
    exception_node* last = nullptr;
    uint32_t next;
    do {
      const int32_t err_no = static_cast<int32_t>(exception::read_int(is));
      const int32_t failure = static_cast<int32_t>(exception::read_int(is));
      const int32_t line = static_cast<int32_t>(exception::read_int(is));
      // Holds the name until the node takes it over, so a failure in the reads below frees it. An
      // empty name leaves the block null, and the node then owns no file.
      PendingBlock file(ma);
      const uint32_t file_len = exception::read_int(is);
      if (file_len != 0) readText(is, file_len, file, ma);
      PendingBlock text(ma);
      const uint32_t text_len = exception::read_int(is);
      readText(is, text_len, text, ma);
      exception_node* n;
      if (d == nullptr) {
        d = newData(ma, text_len);
        d->err_no_ = err_no;
        // Linked at once, so that a later failure frees it with the chain.
        if (prev == nullptr) {
          e.p_fst_ = d;
        } else {
          // Later exceptions have a count of 0: they hang on p_next_ of their predecessor and
          // point back to it.
          d->pc_.pointer_ = prev;
          d->pc_.counter_ = 0;
          prev->p_next_ = d;
        }
        n = &d->node_;
      } else {
        // Only the first node lies inside the data block. Each following one gets a block of its
        // own with room for its text.
        n = static_cast<exception_node*>(ma.allocate(exception_node::block_size(text_len)));
      }
      n->p_next_ = nullptr;
      n->line_ = line;
      n->err_no_ = err_no;
      n->bad_alloc_ = failure;
      n->file_owner_ = file.get() != nullptr;
      n->file_ = faultprot_cstring(file.release());
      n->msg_owner_ = true;
      // The message node has to be constructed in the raw block before init is called on it. The
      // text is then copied in, and the block it was read into is freed at the end of the round.
      new (&n->msg_param_) message_node;
      std::memcpy(n->msg_param_.init(nullptr, text_len), text.get(), text_len);
      if (last != nullptr) last->p_next_ = n;
      last = n;
      // The object's own file, line and number repeat those of the very first node, while p_lst_
      // stops at the last node of the first exception, not of the whole chain.
      if (prev == nullptr && n == &d->node_) {
        e.file_ = n->file_;
        e.line_ = line;
        e.err_no_ = err_no;
      }
      if (prev == nullptr) e.p_lst_ = n;
      // This word has two readings: node_flag announces another message of the same exception, and
      // a different value is the length of its throw location.
      next = exception::read_int(is);
    } while (next == exception::node_flag);
    // next is the length of the throw location text.
    if (next != 0) {
      PendingBlock stack(ma);
      readText(is, next, stack, ma);
      d->p_buff_ = stack.release();
      // The size leaves out the terminator that readText adds.
      d->buff_sz_ = next;
    }
    prev = d;
    const uint32_t tag = exception::read_int(is);
    if (tag == exception::end_flag) return;
    if (tag != exception::node_flag) throwBadPattern(1576, tag, exception::end_flag);
  }
}

// ---- exception ----

void exception::write_int(ostream_type& os, uint32_t value) {
  // The highest byte goes first whatever the byte order of the machine: 1000013 is written as 00
  // 0F 42 4D.
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8), static_cast<char>(value)};
  os.write(bytes, 4);
}

uint32_t exception::read_int(istream_type& is) {
  // Unsigned bytes, widened before the shift, keep a high byte such as 0xFA from turning into a
  // negative value.
  unsigned char bytes[4];
  is.read(reinterpret_cast<char*>(bytes), 4);
  if (is.gcount() != 4) throwBadPattern(__LINE__, static_cast<uint32_t>(is.gcount()), 4);
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

void exception::store_type(ostream_type& os) const {
  uint32_t words[max_type_record_words];
  const size_t n = type_record(words);
  for (size_t i = 0; i < n; ++i) write_int(os, words[i]);
}

void exception::serialize(ostream_type& os, bool suppress_stack) const {
  store_type(os);
  exception view(*this, unregistered_copy_tag());
  // Without data there are no messages to walk through, so number, line and file are taken from
  // the object itself.
  if (!view.has_data()) {
    write_int(os, nodata_body_flag);
    write_int(os, static_cast<uint32_t>(err_no_));
    write_int(os, static_cast<uint32_t>(line_));
    const char* file = file_.get();
    writeText(os, file, file != nullptr ? std::strlen(file) : 0);
    return;
  }
  allocator& ma = default_allocator();
  for (exception cur(view, unregistered_copy_tag()); cur.has_data(); cur = cur.get_next()) {
    for (message_iterator it = cur.begin(); it != cur.end(); ++it) {
      exception_node& node = const_cast<exception_node&>(*it);
      write_int(os, node_flag);
      write_int(os, static_cast<uint32_t>(node.err_no_));
      write_int(os, static_cast<uint32_t>(node.bad_alloc_));
      write_int(os, static_cast<uint32_t>(node.line_));
      const char* file = node.file();
      writeText(os, file, file != nullptr ? std::strlen(file) : 0);
      ostrstream text(ma);
      // The arguments are merged into the text here, and the reader gets finished text without
      // arguments: "hi $X$" with X set to 1 is stored as "hi 1".
      node.expand(text);
      writeText(os, text.rdbuf()->str(), static_cast<size_t>(text.pcount()));
      // str() freezes the buffer and leaves it to the caller. Unfreezing gives it back to the
      // stream, whose destructor would otherwise not free it.
      text.rdbuf()->freeze(false);
    }
    if (suppress_stack) {
      // A length of 0 stands for no location; the reader then leaves the buffer null.
      write_int(os, 0);
    } else {
      ostrstream where(ma);
      impl::printThrowLocation(where, cur.p_fst_);
      writeText(os, where.rdbuf()->str(), static_cast<size_t>(where.pcount()));
      where.rdbuf()->freeze(false);
    }
  }
  write_int(os, end_flag);
}

auto_ptr<exception> exception::default_creator(istream_type& is, allocator& alloc) {
  // Serves the plain class and type numbers without a creator. The marker has to follow the type
  // word at once, so an unregistered class without fields comes back as a plain exception, while a
  // field in its place is taken for a bad marker.
  const uint32_t marker = read_int(is);
  if (marker != nodata_flag) throwBadPattern(1596, marker, nodata_flag);
  void* mem = alloc.allocate(sizeof(exception));
  return auto_ptr<exception>(new (mem) exception(static_cast<exception_data*>(nullptr)), alloc);
}

auto_ptr<exception> exception::deserialize(istream_type& is, allocator& alloc) {
  const uint32_t t = read_int(is);
  // The low 16 bits carry the type number and the bits of bais_typeid must be set above them:
  // 0xFACE0000 is type number 0.
  if ((t & bais_typeid) != bais_typeid) throwBadPattern(1615, t, bais_typeid);
  exception_creator creator = exception_by_type(static_cast<uint16_t>(t & 0xFFFF));
  if (creator == nullptr) creator = &default_creator;
  auto_ptr<exception> e = creator(is, alloc);
  // If a creator returns nothing, the body stays unread in the stream.
  if (!e.is_valid()) return e;
  try {
    exception_body_reader::read(*e, is);
  } catch (...) {
    // The half-built exception was never seen by anybody; it is not to be
    // reported as forgotten.
    e->mark_processed();
    throw;
  }
  return e;
}

namespace {

// Registers the creators of the toolkit's exception classes while the
// module's static objects are built. It lives with the reader, which is the
// only user of the table.
struct TypeRegistrator {
  // Type numbers are cut to their low 16 bits, the same part that deserialize looks up.
  // regex_error is registered by hand because its record has a field before the marker; through
  // reg that field would be taken for the marker.
  TypeRegistrator() {
    reg<logic_error>();
    reg<domain_error>();
    reg<invalid_argument>();
    reg<length_error>();
    reg<out_of_range>();
    reg<runtime_error>();
    reg<overflow_error>();
    reg<range_error>();
    reg<underflow_error>();
    reg<null_pointer>();
    reg<bad_alloc>();
    reg<bad_numa_alloc>();
    reg<bad_cast>();
    reg<bad_typeid>();
    reg<bad_exception>();
    reg<ios_base_failure>();
    reg<invalid_iterator_error>();
    reg<rvalue_error>();
    reg<incomparable_iterators>();
    reg<bad_weak_ptr>();
    reg<invalid_unicode_symbol>();
    register_exception_type(static_cast<uint16_t>(regex_error::type_no & 0xFFFF),
                            &createRegexError);
    reg<wrong_enum_type>();
    reg<time_overflow_error>();
    reg<time_conversion_error>();
  }
  template <class E>
  static void reg() {
    register_exception_type(static_cast<uint16_t>(E::type_no & 0xFFFF), &createPlain<E>);
  }
};
const TypeRegistrator g_type_registrator;

}  // namespace

}  // namespace viz
