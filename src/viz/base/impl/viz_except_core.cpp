/*
 * Implements exception objects as light handles: copies share one counted exception_data block
 * with messages, arguments and stack trace. Blocks can be nested by linking one behind another; a
 * nested block lives until its handles and its predecessor are gone. A done bit records whether
 * the data was looked at, and when the last handle of a head goes with the bit clear, the host is
 * told of a forgotten exception. Throwing puts the object on the thread's list of registered
 * exceptions, and the copy constructor moves that registration to the copy. Without memory for the
 * block, a handle works from its own few fields.
 */
#include "viz/base/exception.hpp"

#include <atomic>
#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <utility>

#include "viz/base/allocator.hpp"
#include "viz/base/impl/import_impl.hpp"
#include "viz/base/import.hpp"
#include "viz/base/number_text.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/viz_error_codes.hpp"

namespace viz {

namespace {

constexpr const char kThisFile[] = "viz/base/impl/viz_except";
// Set once the data counts as looked at; release_data() reports a head whose bit is still clear.
// New handles, arguments and messages clear it again, so the last change decides.
constexpr uint32_t kDoneBit = 1;
constexpr uint32_t kStackBit = 2;
constexpr size_t kStackBufferBytes = exception::max_stack_frames * sizeof(void*);
constexpr size_t kHashLockCount = 701;

// Spin words of the emulated double-word compare-and-swap. Constant
// initialised, so they are ready before any static constructor runs.
std::atomic<int32_t> g_hash_locks[kHashLockCount];

// 8 stays 8, while 9 becomes (9 + 7) & ~7 = 16.
size_t roundUp8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// Runs f on the pair under its hash lock; answers f's result. The lock is
// held only for the few instructions of f.
template <class F>
auto withPair(pointer_counter_combination* pc, F f) -> decltype(f(*pc)) {
  // Different pairs can fall on the same lock, and the lock is not recursive, so f must not call
  // withPair() itself or it could spin forever.
  std::atomic<int32_t>& lock = g_hash_locks[reinterpret_cast<uintptr_t>(pc) % kHashLockCount];
  int32_t expected = 0;
  while (!lock.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
    // A failed exchange has stored the value it saw in expected. Without this reset the next try
    // could match 1 and enter while another thread holds the lock.
    expected = 0;
    // Waiters read and give way instead of hammering the word with writes,
    // which can starve the holder's release (seen under the thread sanitizer).
    while (lock.load(std::memory_order_relaxed) != 0) std::this_thread::yield();
  }
  // The result is kept across the release of the lock, so f has to return a value; callers with
  // nothing to say return 0.
  auto result = f(*pc);
  lock.store(0, std::memory_order_release);
  return result;
}

uint32_t* flagWord(exception_data* d) { return &d->flags_; }

// The atomic operations change one bit without losing a simultaneous change of the other. Being
// relaxed, they publish no other data.
void setFlag(exception_data* d, uint32_t bit) { __atomic_fetch_or(flagWord(d), bit, __ATOMIC_RELAXED); }
void clearFlag(exception_data* d, uint32_t bit) {
  __atomic_fetch_and(flagWord(d), ~bit, __ATOMIC_RELAXED);
}
bool testFlag(exception_data* d, uint32_t bit) {
  return (__atomic_load_n(flagWord(d), __ATOMIC_RELAXED) & bit) != 0;
}

// Acquire pairs with the exchange in append_exp(), so a block reached through the link is seen
// with the contents written before it was linked.
exception_data* loadNext(exception_data* d) { return __atomic_load_n(&d->p_next_, __ATOMIC_ACQUIRE); }

// Used for each new handle on existing data. As the done bit is cleared, a copy has to be looked
// at again even if its source was already processed.
void increment(exception_data* d) {
  withPair(&d->pc_, [](pointer_counter_combination& pc) {
    ++pc.counter_;
    return 0;
  });
  clearFlag(d, kDoneBit);
}

// True when the data is now a head without references.
bool decrement(exception_data* d) {
  return withPair(&d->pc_, [](pointer_counter_combination& pc) {
    --pc.counter_;
    // A nested block stays alive at count 0, because its predecessor still owns it; the release of
    // the head frees it later through unlinkPred().
    return pc.pointer_ == nullptr && pc.counter_ == 0;
  });
}

// Claims the predecessor link for append_exp(). It fails if a predecessor or another claim is
// already there, so a block gets at most one predecessor. The non-null marker also keeps
// decrement() from answering true in the meantime.
bool lockChain(exception_data* d) {
  return withPair(&d->pc_, [](pointer_counter_combination& pc) {
    if (pc.pointer_ != nullptr) return false;
    pc.pointer_ = PREV_LINK_LOCK;
    return true;
  });
}

void unlockChain(exception_data* d) {
  withPair(&d->pc_, [](pointer_counter_combination& pc) {
    pc.pointer_ = nullptr;
    return 0;
  });
}

// Completes lockChain() by swapping the marker for the real predecessor. Any other value means
// that the claim was broken.
void updatePred(exception_data* d, exception_data* pred) {
  void* seen = withPair(&d->pc_, [pred](pointer_counter_combination& pc) {
    void* old = pc.pointer_;
    if (old == PREV_LINK_LOCK) pc.pointer_ = pred;
    return old;
  });
  if (seen != PREV_LINK_LOCK) {
    viz_extern::import::abort(kThisFile, __LINE__, "Unexpected link, aborting: ",
                              reinterpret_cast<std::ptrdiff_t>(seen));
  }
}

// True when nothing but the predecessor link owned the data.
bool unlinkPred(exception_data* d) {
  return withPair(&d->pc_, [](pointer_counter_combination& pc) {
    pc.pointer_ = nullptr;
    return pc.counter_ == 0;
  });
}

void setPair(exception_data* d, void* pointer, uintptr_t counter) {
  withPair(&d->pc_, [pointer, counter](pointer_counter_combination& pc) {
    pc.pointer_ = pointer;
    pc.counter_ = counter;
    return 0;
  });
}

// Frees one block with its messages, but not the nested block behind p_next_. The first node lies
// inside the exception_data block, so only later nodes are returned singly. Each next pointer is
// read before its node is freed.
void freeNodes(exception_data* d) {
  allocator& a = *d->p_ma_;
  exception_node* n = &d->node_;
  while (n != nullptr) {
    exception_node* next = n->p_next_;
    if (n->msg_owner_) n->msg_param_.destroy(a);
    if (n->file_owner_) a.deallocate(const_cast<char*>(n->file_.get()));
    if (n != &d->node_) a.deallocate(n);
    n = next;
  }
  if (d->p_buff_ != nullptr) a.deallocate(d->p_buff_);
  a.deallocate(d);
}

// Fallback text of an exception without data, per thread so that it stays
// valid after what() returns and two threads never mix their fields.
constexpr const char kFallbackTemplate[] =
    "exception: no.             (                                                                :"
    "      ). No further info because of bad allocation in exception object.";

// Zero leaves the field blank. A number that is too long keeps its last digits: 1234567 in a field
// of 6 becomes 234567.
void writeRightAligned(char* field, int width, long value) {
  std::memset(field, ' ', static_cast<size_t>(width));
  if (value == 0) return;
  char digits[80];
  viz::itoa(value, digits, 10, 0);
  const size_t len = std::strlen(digits);
  const size_t keep = len > static_cast<size_t>(width) ? static_cast<size_t>(width) : len;
  std::memcpy(field + width - keep, digits + len - keep, keep);
}

// The offsets follow the spacing of kFallbackTemplate and have to change with it: error number in
// 15 to 25, file in 28 to 91, colon at 92, line in 93 to 98. The next call on the same thread
// overwrites the text.
const char* badAllocMessage(int err_no, const char* file, int line) {
  thread_local char text[sizeof kFallbackTemplate];
  std::memcpy(text, kFallbackTemplate, sizeof kFallbackTemplate);
  writeRightAligned(text + 15, 11, err_no);
  writeRightAligned(text + 93, 6, line);
  if (file != nullptr && *file != 0) {
    const size_t len = std::strlen(file);
    // A long file name loses its start; one of 14 characters fills 78 to 91.
    const size_t keep = len > 64 ? 64 : len;
    std::memcpy(text + 92 - keep, file + len - keep, keep);
  }
  return text;
}

const char* const kHexDigitsLower = "0123456789abcdef";
const char* const kHexDigitsUpper = "0123456789ABCDEF";

const char* renderHexUnsigned(unsigned long v, char* buf) {
  buf[0] = '0';
  buf[1] = 'x';
  viz::itoa(v, buf + 2, 16, 0);
  return buf;
}

}  // namespace

// An aligned exception_data cannot lie at address 1, so the marker differs from null and from a
// real predecessor.
void* const PREV_LINK_LOCK = reinterpret_cast<void*>(1);
const void* const exception::CALLER_SUPPRESS_STACK_TRACE = reinterpret_cast<const void*>(~uintptr_t{0});
// Null is a valid link for the last object of the list, so being off the list needs a value of its
// own.
const exception* const exception::kNotRegistered = reinterpret_cast<const exception*>(1);

// ---- exception_node ----

size_t exception_node::block_size(size_t len) {
  // Reserves room for the text and its terminator behind the node: length 7 adds 8 bytes, length 8
  // adds 16.
  return sizeof(exception_node) + (len == 0 ? 8 : roundUp8(len + 1));
}

void exception_node::init(const char* file, int line, int err_no, const char* msg) {
  p_next_ = nullptr;
  file_ = faultprot_cstring(viz_extern::import::stdFileName(file));
  line_ = line;
  err_no_ = err_no;
  bad_alloc_ = NO_FAILURE;
  file_owner_ = false;
  msg_owner_ = true;
  msg_param_.init(msg, msg != nullptr ? std::strlen(msg) : 0);
}

// A node that does not own its message writes the text at align_ instead, with null taken as
// empty. The count is read before terminate(), so a terminator cannot enter it.
size_t exception_node::expand(char* buffer, size_t size) {
  if (msg_owner_) return msg_param_.expand(buffer, size);
  msg_byte_stream sink(buffer, size);
  const char* t = align_ != nullptr ? align_ : "";
  sink.write(t, std::strlen(t));
  const size_t n = sink.written();
  sink.terminate();
  return n;
}

// ---- construction and destruction ----

exception::exception(const char* file, int line, const error_code& code)
    : p_fst_(nullptr), p_next_reg_(kNotRegistered), p_lst_(nullptr), line_(0), err_no_(0),
      f_print_(nullptr) {
  // The return address has to be taken here: inside init_() it would name this constructor and not
  // the code that creates the exception.
  init_(default_allocator(), file, line, code.error_no(), code.message(),
        __builtin_return_address(0));
}

exception::exception(const char* file, int line, const error_code& code, const void* caller)
    : p_fst_(nullptr), p_next_reg_(kNotRegistered), p_lst_(nullptr), line_(0), err_no_(0),
      f_print_(nullptr) {
  init_(default_allocator(), file, line, code.error_no(), code.message(), caller);
}

exception::exception(allocator& alloc, const char* file, int line, const error_code& code,
                     const void* caller)
    : p_fst_(nullptr), p_next_reg_(kNotRegistered), p_lst_(nullptr), line_(0), err_no_(0),
      f_print_(nullptr) {
  init_(alloc, file, line, code.error_no(), code.message(), caller);
}

exception::exception(const char* file, int line, int err_no, const char* message,
                     const void* caller)
    : p_fst_(nullptr), p_next_reg_(kNotRegistered), p_lst_(nullptr), line_(0), err_no_(0),
      f_print_(nullptr) {
  init_(default_allocator(), file, line, err_no, message, caller);
}

// Adds a handle to data that already exists, as get_next() needs it. Null data gives an empty
// handle with line -1 and error number -2.
exception::exception(exception_data* data)
    : p_fst_(data), p_next_reg_(kNotRegistered), p_lst_(nullptr), file_("UNDEFINED FILE NAME"),
      line_(-1), err_no_(-2), f_print_(nullptr) {
  if (data == nullptr) return;
  increment(data);
  exception_node* n = &data->node_;
  err_no_ = n->err_no_;
  line_ = n->line_;
  if (n->file_.get() != nullptr) file_ = n->file_;
  while (n->p_next_ != nullptr) n = n->p_next_;
  // define_argument() adds to the message p_lst_ points at, so it has to be the last one.
  p_lst_ = n;
}

exception::exception(const exception& other)
    : p_fst_(other.p_fst_), p_next_reg_(kNotRegistered), p_lst_(other.p_lst_),
      file_(other.file_), line_(other.line_), err_no_(other.err_no_), f_print_(other.f_print_) {
  if (p_fst_ != nullptr) increment(p_fst_);
  // The registration moves to the copy, so a thrown copy replaces the object it came from. The
  // copy first registers on top of the list, then the source is cut out from behind it.
  if (other.is_registered()) {
    register_on_thread();
    other.unregister_on_thread();
  }
}

exception::exception(const exception& other, unregistered_copy_tag)
    : p_fst_(other.p_fst_), p_next_reg_(kNotRegistered), p_lst_(other.p_lst_),
      file_(other.file_), line_(other.line_), err_no_(other.err_no_), f_print_(other.f_print_) {
  if (p_fst_ != nullptr) increment(p_fst_);
}

// Leaves the registration with the source. The slot is emptied first because the new handle is
// built in its space.
void exception::copy(auto_object<exception>& slot) const {
  slot.reset();
  slot.adopt_(new (slot.space()) exception(*this, unregistered_copy_tag()));
}

// tmp takes its reference before anything changes, then carries the old data away and drops it on
// return. Marking the old data as done keeps an overwritten exception from being reported as
// forgotten.
exception& exception::operator=(const exception& other) {
  if (this == &other) return *this;
  exception tmp(other);
  if (p_fst_ != nullptr) setFlag(p_fst_, kDoneBit);
  std::swap(p_fst_, tmp.p_fst_);
  std::swap(p_lst_, tmp.p_lst_);
  std::swap(f_print_, tmp.f_print_);
  std::swap(file_, tmp.file_);
  std::swap(line_, tmp.line_);
  std::swap(err_no_, tmp.err_no_);
  return *this;
}

// Leaving the list comes first: it must not keep a dead object, and if the search there fails,
// *this goes to the host with its data still in place.
exception::~exception() {
  unregister_on_thread();
  release_data();
}

// The handle's own fields are filled before allocating, since what(), file(), line() and
// error_no() fall back on them when there is no block. A missing stack trace is not fatal: the
// reason goes into bad_alloc_ and the message is kept.
void exception::init_(allocator& alloc, const char* file, int line, int err_no,
                      const char* message, const void* caller) {
  file_ = faultprot_cstring(viz_extern::import::stdFileName(file));
  line_ = line;
  err_no_ = err_no;
  const size_t len = message != nullptr ? std::strlen(message) : 0;
  const size_t size = offsetof(exception_data, node_) + exception_node::block_size(len);
  void* block = alloc.allocateNoThrow(size, caller);
  if (block == nullptr) return;
  exception_data* d = new (block) exception_data;
  d->p_next_ = nullptr;
  d->pc_.pointer_ = nullptr;
  // Counts the handle under construction, so p_fst_ is set below without increment().
  d->pc_.counter_ = 1;
  d->p_ma_ = &alloc;
  d->err_no_ = err_no;
  d->buff_sz_ = 0;
  *flagWord(d) = kStackBit;
  d->p_buff_ = nullptr;
  d->node_.init(file, line, err_no, message);
  if (caller == CALLER_SUPPRESS_STACK_TRACE) {
    d->node_.bad_alloc_ = exception_node::STACK_SUPPRESS;
  } else {
    void* buf = alloc.allocateNoThrow(kStackBufferBytes, caller);
    if (buf == nullptr) {
      d->node_.bad_alloc_ = exception_node::STACK_FAILED;
    } else {
      const unsigned n =
          viz_extern::import::save_stack_trace(static_cast<void**>(buf), max_stack_frames, caller);
      // Without frames the buffer goes back at once, so a non-null p_buff_ means at least one
      // saved frame.
      if (n == 0) {
        alloc.deallocate(buf);
        d->node_.bad_alloc_ = exception_node::STACK_ERROR;
      } else {
        d->p_buff_ = buf;
        d->buff_sz_ = n;
      }
    }
  }
  p_fst_ = d;
  p_lst_ = &d->node_;
}

// Gives up this handle's reference. Only the handle that brings a head to zero goes on to report
// and free; nested data is left to its predecessor.
void exception::release_data() {
  p_lst_ = nullptr;
  exception_data* d = p_fst_;
  if (d != nullptr && decrement(d)) {
    // The counter is put back to 1 for the hook, so a short-lived copy made there goes from 1 to 2
    // and back and does not start a second release. If the hook keeps a copy, the decrement
    // afterwards answers false and that copy takes over the data.
    if (!testFlag(d, kDoneBit)) {
      // Report while the data is still whole; a hook that keeps a copy keeps
      // the data alive.
      setPair(d, nullptr, 1);
      viz_extern::import::forgotten_exception(*this);
      if (!decrement(d)) d = nullptr;
    }
    // Goes down the chain block by block, reading each link before its block is freed.
    // unlinkPred() turns the next block into a head; if handles still hold it, the walk ends and
    // they free the rest later.
    while (d != nullptr) {
      exception_data* next = loadNext(d);
      freeNodes(d);
      d = (next != nullptr && unlinkPred(next)) ? next : nullptr;
    }
  }
  p_fst_ = nullptr;
}

allocator& exception::default_allocator() { return impl::getExceptionDefaultAllocator(); }

// ---- access ----

const char* exception::what() const noexcept {
  if (p_fst_ == nullptr) return badAllocMessage(err_no_, file_.get(), line_);
  return p_fst_->node_.message();
}

// With data this is the number of the first message; append_message() leaves it unchanged.
int exception::error_no() const { return p_fst_ != nullptr ? p_fst_->err_no_ : err_no_; }

const char* exception::file() const {
  if (p_fst_ != nullptr && p_fst_->node_.file_.get() != nullptr) return p_fst_->node_.file_.get();
  return file_.get();
}

int exception::line() const { return p_fst_ != nullptr ? p_fst_->node_.line_ : line_; }

const exception_node* exception::first_node() const {
  return p_fst_ != nullptr ? &p_fst_->node_ : nullptr;
}
exception_node* exception::first_node() { return p_fst_ != nullptr ? &p_fst_->node_ : nullptr; }

message_iterator exception::begin() const {
  if (p_fst_ == nullptr) return message_iterator();
  setFlag(p_fst_, kDoneBit);
  return message_iterator(&p_fst_->node_);
}

// Marks this data as done, while the new handle clears the bit of the nested data.
exception exception::get_next() const {
  if (p_fst_ == nullptr) return exception(static_cast<exception_data*>(nullptr));
  setFlag(p_fst_, kDoneBit);
  return exception(loadNext(p_fst_));
}

// out may be null if only the count is wanted, and is left alone when the answer is 0. The frames
// lie in the shared data and end with it.
size_t exception::stack_trace(void*** out) const {
  if (p_fst_ == nullptr || !testFlag(p_fst_, kStackBit) || p_fst_->p_buff_ == nullptr) return 0;
  if (out != nullptr) *out = static_cast<void**>(p_fst_->p_buff_);
  return p_fst_->buff_sz_;
}

// Searches the first message of each block down the chain and marks the blocks it reaches as done.
// Within a block a forced argument wins over plain ones, else the first plain one counts: X=1
// followed by a forced X=2 gives 2. A nested block is tried only if those before it have no match.
const char* exception::get_msgarg_by_name(const char* name) const {
  if (name == nullptr || *name == 0) return "";
  for (exception_data* d = p_fst_; d != nullptr; d = loadNext(d)) {
    setFlag(d, kDoneBit);
    const message_node* args = d->node_.arguments();
    if (args == nullptr) continue;
    const char* plain = nullptr;
    for (const msg_parameter* p = args->first(); p != nullptr; p = p->next()) {
      const char* v = p->get_value_by_name(name);
      if (v == nullptr) continue;
      if (p->is_forced()) return v;
      if (plain == nullptr) plain = v;
    }
    if (plain != nullptr) return plain;
  }
  return "";
}

void exception::mark_processed() const {
  if (p_fst_ != nullptr) setFlag(p_fst_, kDoneBit);
}

bool exception::is_processed() const { return p_fst_ != nullptr && testFlag(p_fst_, kDoneBit); }

// Equality means shared data, so handles without data are unequal, even one compared with itself.
bool exception::operator==(const exception& other) const {
  return p_fst_ != nullptr && other.p_fst_ != nullptr && p_fst_ == other.p_fst_;
}

bool exception::operator!=(const exception& other) const { return !(*this == other); }

void exception::dump() const {
  viz_extern::import::caught_exception(*this);
  // Comes after the hook, because a copy made inside the hook would clear the bit again.
  mark_processed();
}

// ---- adding ----

exception& exception::define_argument(const char* name, const char* text, bool force) {
  if (p_fst_ == nullptr || name == nullptr || p_lst_ == nullptr) return *this;
  // The bit is cleared even if the argument is refused below or cannot be stored.
  clearFlag(p_fst_, kDoneBit);
  exception_node* node = p_lst_;
  if (!node->msg_owner_) return *this;
  // One failure in this range blocks later additions, so its code is not overwritten. STACK_FAILED
  // lies in the range too: an exception that got no memory for its trace takes no more arguments
  // or messages.
  if (node->bad_alloc_ >= exception_node::PARAM_FAILED &&
      node->bad_alloc_ <= exception_node::MESSAGE_FAILED) {
    return *this;
  }
  if (!node->msg_param_.new_param(*p_fst_->p_ma_, name, text, force)) {
    node->bad_alloc_ = exception_node::PARAM_FAILED;
  }
  return *this;
}

exception& exception::append_message(const char* file, int line, int err_no, const char* message) {
  if (p_fst_ == nullptr || p_lst_ == nullptr) return *this;
  // Another copy may have appended since this object last looked.
  exception_node* last = p_lst_;
  while (last->p_next_ != nullptr) last = last->p_next_;
  p_lst_ = last;
  if (last->bad_alloc_ >= exception_node::PARAM_FAILED &&
      last->bad_alloc_ <= exception_node::MESSAGE_FAILED) {
    return *this;
  }
  clearFlag(p_fst_, kDoneBit);
  const size_t len = message != nullptr ? std::strlen(message) : 0;
  void* block = p_fst_->p_ma_->allocateNoThrow(exception_node::block_size(len),
                                               __builtin_return_address(0));
  if (block == nullptr) {
    // Noted at the last message that exists, where later calls will find it.
    last->bad_alloc_ = exception_node::MESSAGE_FAILED;
    return *this;
  }
  exception_node* n = new (block) exception_node;
  n->init(file, line, err_no, message);
  last->p_next_ = n;
  p_lst_ = n;
  return *this;
}

// Links the other data behind the end of this chain. No count is taken; the predecessor link alone
// keeps the block alive once its handles are gone. The call does nothing, without telling the
// caller, if either side has no data, both share it, the other is already nested or a cycle would
// result.
exception& exception::append_exp(const exception& other) {
  if (&other == this) return *this;
  // The other exception leaves the thread's list even if the link is refused below.
  other.unregister_on_thread();
  exception_data* theirs = other.p_fst_;
  if (p_fst_ == nullptr || theirs == nullptr || p_fst_ == theirs) return *this;
  if (!lockChain(theirs)) return *this;
  // Appending a chain that already holds this one would close a cycle.
  for (exception_data* d = loadNext(theirs); d != nullptr; d = loadNext(d)) {
    if (d == p_fst_) {
      unlockChain(theirs);
      return *this;
    }
  }
  exception_data* last;
  for (;;) {
    last = p_fst_;
    for (exception_data* n = loadNext(last); n != nullptr; n = loadNext(n)) last = n;
    exception_data* expected = nullptr;
    // Replaces only a null link. If another thread has appended in the meantime, the exchange
    // fails and the walk to the end starts again, so that thread's block is not lost.
    if (__atomic_compare_exchange_n(&last->p_next_, &expected, theirs, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
      break;
    }
  }
  updatePred(theirs, last);
  clearFlag(p_fst_, kDoneBit);
  return *this;
}

// ---- registration ----

void exception::register_on_thread() const {
  if (is_registered()) return;
  viz_extern::unhandled& hook = viz_extern::import::get_unhandled_callback();
  const exception* head = hook.get_registered_exception();
  // Registered objects returned above, so finding this one as the head means that the list and
  // p_next_reg_ disagree. Linking it to itself would make the list endless.
  if (head == this) viz_extern::import::abort(kThisFile, __LINE__, "Infinite recursion on exc");
  if (head == kNotRegistered) return;  // the host tracks no registrations
  // Null marks the end of the list and still counts as registered.
  p_next_reg_ = head;
  hook.register_exception(*this);
  hook.add_recent_exception(*this);
}

void exception::unregister_on_thread() const {
  if (!is_registered()) return;
  viz_extern::unhandled& hook = viz_extern::import::get_unhandled_callback();
  const exception* head = hook.get_registered_exception();
  if (head == this) {
    // The successor becomes the new head; only the last object empties the list.
    if (p_next_reg_ != nullptr) {
      hook.register_exception(*p_next_reg_);
    } else {
      hook.unregister_exception(*this);
    }
    p_next_reg_ = kNotRegistered;
    return;
  }
  if (head != nullptr && head != kNotRegistered) {
    // An object further down is cut out by linking its predecessor past it.
    for (const exception* e = head; e != nullptr; e = e->p_next_reg_) {
      if (e->p_next_reg_ == this) {
        e->p_next_reg_ = p_next_reg_;
        p_next_reg_ = kNotRegistered;
        return;
      }
      if (e->p_next_reg_ == kNotRegistered) break;
    }
  }
  // This thread's list does not hold the object although it counts as registered. The mark is
  // removed before the reports, so the destructor does not search again.
  p_next_reg_ = kNotRegistered;
  {
    // Nothing here marks lost as done, so its release at the end of the block sends it to
    // forgotten_exception(). Then this exception itself is reported as unhandled.
    logic_error lost(kThisFile, __LINE__, viz__ERR_VIZ_NOT_REGISTERED());
    lost.register_on_thread();
  }
  viz_extern::import::unhandled_exception(*this);
}

const exception* exception::get_first_registered() {
  const exception* e = viz_extern::import::get_unhandled_callback().get_registered_exception();
  return e == kNotRegistered ? nullptr : e;
}

const exception* exception::get_next_registered() const {
  return p_next_reg_ == kNotRegistered ? nullptr : p_next_reg_;
}

// ---- throwing ----

void exception::prepare_throw() {
  register_on_thread();
  // Data looked at before the throw has to be handled anew by whoever catches it.
  if (p_fst_ != nullptr) clearFlag(p_fst_, kDoneBit);
}

void exception::do_throw() {
  prepare_throw();
  // The thrown copy takes the registration from this object, so a handler finds the caught object
  // itself on the list.
  throw exception(*this);
}

size_t exception::type_record(uint32_t* words) const {
  words[0] = bais_typeid;
  words[1] = nodata_flag;
  return 2;
}

// Puts the highest byte first whatever the byte order of the host: 0x01020304 gives 01 02 03 04.
// out needs four bytes for each word.
size_t exception::type_record_bytes(unsigned char* out) const {
  uint32_t words[max_type_record_words];
  const size_t n = type_record(words);
  for (size_t i = 0; i < n; ++i) {
    out[4 * i] = static_cast<unsigned char>(words[i] >> 24);
    out[4 * i + 1] = static_cast<unsigned char>(words[i] >> 16);
    out[4 * i + 2] = static_cast<unsigned char>(words[i] >> 8);
    out[4 * i + 3] = static_cast<unsigned char>(words[i]);
  }
  return 4 * n;
}

void exception::check_type_marker(uint32_t marker, const char* file, int line) {
  if (marker == nodata_flag) return;
  runtime_error e(file, line, viz__ERR_VIZ_MEM_ERROR(), __builtin_return_address(0));
  e << msgarg_uint("CURRENT", marker) << msgarg_uint("EXPECT", nodata_flag);
  tThrow(e);
}

void impl::throw_check_base::throw_returned() {
  viz_extern::import::abort(kThisFile, __LINE__, "Throwing an exception returned, aborting");
}

// ---- argument rendering ----

const char* exception::render_argument(char value, bool hex, char* buf) {
  // The cast to unsigned char keeps a negative char from being sign-extended into a long row of f
  // digits.
  if (hex) return renderHexUnsigned(static_cast<unsigned char>(value), buf);
  buf[0] = value;
  buf[1] = 0;
  return buf;
}

const char* exception::render_argument(unsigned char value, bool hex, char* buf) {
  return render_argument(static_cast<char>(value), hex, buf);
}

// Answers a literal and leaves buf untouched, so callers must use the returned pointer and not
// buf.
const char* exception::render_argument(bool value, bool hex, char*) {
  if (hex) return value ? "1" : "0";
  return value ? "true" : "false";
}

const char* exception::render_argument(int value, bool hex, char* buf) {
  // Going through unsigned int keeps the width of int: -1 gives 0xffffffff.
  if (hex) return renderHexUnsigned(static_cast<unsigned int>(value), buf);
  viz::itoa(value, buf, 10, 0);
  return buf;
}

const char* exception::render_argument(unsigned int value, bool hex, char* buf) {
  if (hex) return renderHexUnsigned(value, buf);
  viz::itoa(value, buf, 10, 0);
  return buf;
}

const char* exception::render_argument(long value, bool hex, char* buf) {
  if (hex) return renderHexUnsigned(static_cast<unsigned long>(value), buf);
  viz::itoa(value, buf, 10, 0);
  return buf;
}

const char* exception::render_argument(unsigned long value, bool hex, char* buf) {
  if (hex) return renderHexUnsigned(value, buf);
  viz::itoa(value, buf, 10, 0);
  return buf;
}

const char* exception::render_argument(float value, bool hex, char* buf) {
  return render_argument(static_cast<double>(value), hex, buf);
}

const char* exception::render_argument(double value, bool, char* buf) {
  if (viz::dtoa(value, 12, buf, 64) == nullptr) return "NaN";
  return buf;
}

const char* exception::render_argument(const char* value, bool hex, char* buf) {
  if (value == nullptr) return nullptr;
  // Plain text is handed back as it is, without a copy or a length limit.
  if (!hex) return value;
  // 341 bytes take 341 * 3 = 1023 characters; the last blank then becomes the terminator, which
  // leaves 1022. Longer text is cut.
  constexpr size_t kMaxBytes = 341;
  size_t k = 0;
  for (size_t i = 0; i < kMaxBytes && value[i] != 0; ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    buf[k++] = kHexDigitsUpper[c >> 4];
    buf[k++] = kHexDigitsUpper[c & 15];
    buf[k++] = ' ';
  }
  // Drops the trailing blank; for empty text there is none, and k must not wrap below 0.
  if (k != 0) --k;
  buf[k] = 0;
  return buf;
}

// Fills 16 digits from the right, so 0x1234 gives 0x0000000000001234. With prefix and terminator
// buf needs 19 bytes.
const char* exception::render_argument(const void* value, bool, char* buf) {
  uintptr_t v = reinterpret_cast<uintptr_t>(value);
  buf[0] = '0';
  buf[1] = 'x';
  for (int i = 17; i >= 2; --i) {
    buf[i] = kHexDigitsLower[v & 15];
    v >>= 4;
  }
  buf[18] = 0;
  return buf;
}

// ---- scope checks ----

bool uncaught_exception() { return std::uncaught_exceptions() > 0; }

// Reports the registered exception if there is one, otherwise an unknown one if the stack is being
// unwound. With checkAlways a registered exception is reported outside of unwinding too.
void uncaught_exception_check(bool checkAlways) {
  if (!checkAlways && !uncaught_exception()) return;
  const exception* e = viz_extern::import::get_unhandled_callback().get_registered_exception();
  if (e != nullptr && e != reinterpret_cast<const exception*>(1)) {
    viz_extern::import::unhandled_exception(*e);
  } else if (uncaught_exception()) {
    // The fixed line number 48 shows up in the report, and the death test matches it.
    exception unknown(kThisFile, 48, viz__ERR_VIZ_UNHANDLED_EXC());
    viz_extern::import::unhandled_exception(unknown);
    // Already reported as unhandled, so its release must not report it as forgotten as well.
    unknown.mark_processed();
  }
}

void exception_scope_helper<true>::save_state() {
  saved_count_ = std::uncaught_exceptions();
  if (saved_count_ == 0) {
    saved_state_ = nullptr;
    return;
  }
  const exception* e = viz_extern::import::get_unhandled_callback().get_registered_exception();
  // With an exception in flight but none registered, 1 keeps the state non-null; null stands for
  // nothing in flight.
  saved_state_ = e != nullptr ? static_cast<const void*>(e) : reinterpret_cast<const void*>(1);
}

// One in flight on entry and two now gives true; going from 0 to 1 gives false.
bool exception_scope_helper<true>::is_new_exception_pending() const {
  // Only a new exception started while another one was already in flight
  // counts; an ordinary exception leaving the scope reaches its caller.
  return saved_count_ > 0 && std::uncaught_exceptions() > saved_count_;
}

}  // namespace viz

namespace viz_extern {
namespace impl {

FirstMessage firstMessageOf(const viz::exception& e) {
  const viz::exception_node* n = e.first_node();
  if (n != nullptr) return FirstMessage{n->file(), n->line(), n->message(), e.error_no()};
  return FirstMessage{e.file(), e.line(), e.what(), e.error_no()};
}

}  // namespace impl
}  // namespace viz_extern
